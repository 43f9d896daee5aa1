// Shared types of the converter: colours, the result of matching one cell, the ground model,
// and the fixed sizes of the grid.
#pragma once

#include <cstdint>

namespace blockweave {

// Window and grid: 640×400 pixels, 80×25 cells of 8×16.
constexpr int screen_width = 640;
constexpr int screen_height = 400;
constexpr int cell_width = 8;
constexpr int cell_height = 16;
constexpr int cell_pixels = cell_width * cell_height;  // 128
constexpr int grid_columns = screen_width / cell_width;   // 80
constexpr int grid_rows = screen_height / cell_height;    // 25
constexpr int grid_cells = grid_columns * grid_rows;      // 2000

// Candidate glyphs: the shade, box-drawing and block characters of code page 437.
constexpr int first_glyph = 176;
constexpr int last_glyph = 223;
constexpr int glyph_count = last_glyph - first_glyph + 1;  // 48

// Glyph sheet: 256 glyphs of 8×16 in 32 columns and 8 rows.
constexpr int sheet_columns = 32;
constexpr int sheet_width = sheet_columns * cell_width;  // 256
constexpr int sheet_height = 8 * cell_height;            // 128

// Fixed file names in the working directory.
constexpr const char* glyph_sheet_name = "pdcfont.bmp";
constexpr const char* record_file_name = "ascii";
constexpr const char* page_file_name = "ascii.html";

struct colour {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const colour&, const colour&) = default;
};

struct cell_result {
    int code = first_glyph;  // 176..223
    // The mean of the cell's 128 pixels; under the best ground model, the fitted ground colour
    // (the mean of the pixels outside the chosen glyph's ink). The record file's second colour.
    colour cell_mean;
    colour ink_mean;  // mean of the pixels under the chosen glyph's ink
    friend bool operator==(const cell_result&, const cell_result&) = default;
};

// The colour assumed and painted behind a glyph's shape: black; the cell's mean colour; or, for
// each candidate, the mean of the pixels outside its ink, fitted together with the ink colour.
enum class ground_model { black, mean, best };

// The colour painted behind a cell's glyph.
constexpr colour ground_colour(const cell_result& cell, ground_model ground) {
    return ground == ground_model::black ? colour{} : cell.cell_mean;
}

#ifdef BLOCKWEAVE_MEAN_GROUND
constexpr ground_model build_ground = ground_model::mean;
#else
constexpr ground_model build_ground = ground_model::black;
#endif

}  // namespace blockweave
