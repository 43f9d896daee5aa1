// Cell matcher: for one 8×16 cell, the glyph among codes 176..223 whose shape, painted in one
// colour over the ground colour, comes nearest to the cell.
//
// Black and mean ground: the ink colour is the mean of the pixels under the glyph's ink, the
// ground black or the cell's mean, and the error the sum over the pixels of the integer part of
// each one's distance from the colour painted there. Ties keep the lower code.
//
// Best ground: the ink colour is the mean of the pixels under the ink, the ground colour the
// mean of the others (a glyph without ink takes the ground colour for its ink, a glyph all ink
// the ink colour for its ground), and the error the exact sum of squared component differences
// of the painted cell. Ties keep the lower code, except that a cell whose smallest error is
// reached by a flat painting (ink colour = ground colour) is that colour: the full block 219
// with ink and ground both that colour (the lowest such code's colour when several are).
// All means are of integer components, truncated.
//
// Everything here works on plain data: a picture is an array of packed 0xRRGGBB pixels, and the
// glyph sheet is reduced once per run to 48 ink masks and a few tables drawn from them. A
// cell's pixels are fetched once into a small array, so the loops over the 48 candidates touch
// only dense data.
#pragma once

#include "cell.h"

#include <array>
#include <cstdint>
#include <vector>

namespace blockweave {

// A picture as plain pixels, 0xRRGGBB, row-major. Pixels outside it read as white, as the
// library's getpixel answers -1 there.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFF;
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

constexpr std::uint32_t pack(colour c) {
    return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
           static_cast<std::uint32_t>(c.b);
}
constexpr colour unpack(std::uint32_t p) {
    return colour{static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                  static_cast<int>(p & 0xFF)};
}

// A sheet pixel is ink when all three of its components are non-zero.
constexpr bool is_ink(std::uint32_t p) {
    return (p >> 16 & 0xFF) != 0 && (p >> 8 & 0xFF) != 0 && (p & 0xFF) != 0;
}

// The matcher keeps a cell's pixels column by column: the pixel at column i, row j of a cell
// is number i·16 + j. Vertical strokes then fill whole runs of 8 pixels and the rest of a
// glyph leaves many runs empty, so each candidate visits only the runs where it has ink.
constexpr int pixel_index(int i, int j) { return i * cell_height + j; }
constexpr int run_length = 8;
constexpr int run_count = cell_pixels / run_length;  // 16

// The 48 candidates as read from a glyph sheet; candidate k is code 176 + k.
struct glyph_set {
    // -1 where the glyph has ink, 0 elsewhere, by pixel_index.
    alignas(32) std::array<std::array<std::int32_t, cell_pixels>, glyph_count> mask{};
    std::array<int, glyph_count> ink_count{};
    // True when an earlier candidate has the same shape: it can never win (ties keep the
    // lower code), so the matcher skips it.
    std::array<bool, glyph_count> repeats_earlier{};
    // The runs of 8 pixels in which each candidate has ink, in order.
    std::array<std::array<std::uint8_t, run_count>, glyph_count> ink_runs{};
    std::array<int, glyph_count> ink_run_count{};
    // Pixels under the ink of exactly the same candidates form a class, and sums under all 48
    // masks are taken class by class. Class c holds the pixels
    // class_pixels[class_start[c] .. class_start[c + 1]), and its lanes hold 0xFFFF for each
    // candidate k with ink there, so one pass over the classes fills the sums of all 48.
    int class_count = 0;
    std::array<std::uint8_t, cell_pixels> class_pixels{};
    std::array<int, cell_pixels + 1> class_start{};
    alignas(32) std::array<std::array<std::uint16_t, glyph_count>, cell_pixels> class_lanes{};

    bool ink(int code, int i, int j) const { return mask[code - first_glyph][pixel_index(i, j)] != 0; }
};

// The glyph shown for a cell of one flat colour under the best ground: the full block.
constexpr int full_block = 219;

// Reads the candidates' ink from a glyph sheet (32 glyphs per row; code g at
// x = (g mod 32)·8, y = (g div 32)·16).
glyph_set read_glyphs(const picture& sheet);

// A cell's 128 pixels, 0xRRGGBB, by pixel_index.
struct cell_block {
    alignas(32) std::array<std::uint32_t, cell_pixels> pixels;
};

cell_block fetch_cell(const picture& input, int x, int y);

// The matcher is compiled for more than one instruction set; by default it uses the widest
// that the processor has. All of them give the same results.
enum class vector_unit { sse2, avx2 };
bool vector_unit_available(vector_unit unit);

cell_result match_block(const cell_block& cell, const glyph_set& glyphs, ground_model ground);
// The same with a chosen instruction set, which must be available.
cell_result match_block(const cell_block& cell, const glyph_set& glyphs, ground_model ground, vector_unit unit);

// The cell whose top-left pixel is (x, y).
cell_result match_cell(const picture& input, const glyph_set& glyphs, int x, int y, ground_model ground);

}  // namespace blockweave
