// The fixed geometry of the art: the screen, its cells and the grid; the candidate glyphs and
// where they lie on a glyph sheet; and the names of the files a run reads and writes by default.
#pragma once

#include <array>
#include <cstdint>

namespace blockweave {

// Screen and grid: 640×400 pixels, 80×25 cells of 8×16.
constexpr int screen_width = 640;
constexpr int screen_height = 400;
constexpr int cell_width = 8;
constexpr int cell_height = 16;
constexpr int cell_pixels = cell_width * cell_height;    // 128
constexpr int grid_columns = screen_width / cell_width;  // 80
constexpr int grid_rows = screen_height / cell_height;   // 25
constexpr int grid_cells = grid_columns * grid_rows;     // 2000

// Candidate glyphs: the shade, box-drawing and block characters of code page 437.
constexpr int first_glyph = 176;
constexpr int last_glyph = 223;
constexpr int glyph_count = last_glyph - first_glyph + 1;  // 48

// The glyph sheet: 256 glyphs of 8×16 in 32 columns and 8 rows; code g has its top-left pixel at
// x = (g mod 32)·8, y = (g div 32)·16.
constexpr int sheet_columns = 32;
constexpr int sheet_width = sheet_columns * cell_width;  // 256
constexpr int sheet_height = 8 * cell_height;            // 128

// A candidate's shape as rows of ink from the top: bit 0x80 >> i is column i.
using glyph_bitmap = std::array<std::uint8_t, cell_height>;
using glyph_bitmaps = std::array<glyph_bitmap, glyph_count>;  // codes 176..223

// File names, in the working directory unless options say otherwise.
constexpr const char* glyph_sheet_name = "pdcfont.bmp";
constexpr const char* record_file_name = "ascii";
constexpr const char* page_file_name = "ascii.html";

}  // namespace blockweave
