// The geometry of the art: the cells, the classic screen and grid and the grids a run may choose;
// the candidate glyphs and where they lie on a glyph sheet; and the names of the files a run reads
// and writes by default.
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

// A grid of columns × rows cells, covering 8·columns × 16·rows pixels; 80×25 unless a run asks
// for another size.
struct grid_size {
    int columns = grid_columns;
    int rows = grid_rows;

    constexpr int cells() const { return columns * rows; }
    constexpr int pixel_width() const { return columns * cell_width; }
    constexpr int pixel_height() const { return rows * cell_height; }
    friend constexpr bool operator==(const grid_size&, const grid_size&) = default;
};

// The grids a run may choose: 1 to 1,000 cells a side, and no more cells than make a picture of
// 2^25 pixels (the decoders' own limit), so that the art and the pixels it is matched against
// stay within 128 MiB each.
constexpr int max_grid_side = 1000;
constexpr int max_grid_cells = (1 << 25) / cell_pixels;  // 262,144
constexpr bool grid_allowed(int columns, int rows) {
    return columns >= 1 && rows >= 1 && columns <= max_grid_side && rows <= max_grid_side &&
        columns * rows <= max_grid_cells;
}

// Candidate glyphs: the shade, box-drawing and block characters of code page 437.
constexpr int first_glyph = 176;
constexpr int last_glyph = 223;
constexpr int glyph_count = last_glyph - first_glyph + 1;  // 48
// The glyph shown for a cell of one flat colour: the full block.
constexpr int full_block = 219;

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
