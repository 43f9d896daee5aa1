// The 48 candidate glyphs as read from a glyph sheet, reduced once per run to ink masks and a few
// tables drawn from them, so that the matcher's loops over the candidates touch only dense data.
#pragma once

#include "grid.h"
#include "picture.h"

#include <array>
#include <cstdint>

namespace blockweave {

// A sheet pixel is ink when all three of its components are non-zero.
constexpr bool is_ink(std::uint32_t p) { return (p >> 16 & 0xFF) != 0 && (p >> 8 & 0xFF) != 0 && (p & 0xFF) != 0; }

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

// Reads the candidates' ink from a glyph sheet (32 glyphs per row; code g at
// x = (g mod 32)·8, y = (g div 32)·16). Pixels beyond the sheet's edge read as white: ink.
glyph_set read_glyphs(const picture& sheet);

// The candidates' ink as rows of bits.
glyph_bitmaps ink_bitmaps(const glyph_set& glyphs);

// All 256 glyphs of a sheet as rows of bits (code g at index g), as a font carries them.
std::array<glyph_bitmap, 256> sheet_font_rows(const picture& sheet);

}  // namespace blockweave
