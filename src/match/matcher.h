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
// glyph sheet is reduced once per run to 48 ink masks and a few tables drawn from them
// (glyphs.h). A cell's pixels are fetched once into a small array, so the loops over the 48
// candidates touch only dense data.
#pragma once

#include "cell.h"
#include "glyphs.h"
#include "picture.h"

#include <array>
#include <cstdint>
#include <vector>

namespace blockweave {

// A cell's 128 pixels, 0xRRGGBB, by pixel_index.
struct cell_block {
    alignas(32) std::array<std::uint32_t, cell_pixels> pixels;
};

cell_block fetch_cell(const picture& input, int x, int y);

// The matcher is compiled for more than one instruction set; by default it uses the widest
// that the processor has. All of them give the same results.
enum class vector_unit { sse2, avx2, avx512 };
bool vector_unit_available(vector_unit unit);

cell_result match_block(const cell_block& cell, const glyph_set& glyphs, ground_model ground);
// The same with a chosen instruction set, which must be available (this matcher has no code of
// its own for AVX-512 and runs its AVX2 code there).
cell_result match_block(const cell_block& cell, const glyph_set& glyphs, ground_model ground, vector_unit unit);

// The cell whose top-left pixel is (x, y).
cell_result match_cell(const picture& input, const glyph_set& glyphs, int x, int y, ground_model ground);

// The sums of a cell's red, green and blue components: under each candidate's ink (candidate k
// is code 176 + k), and over the whole cell; and the sum of the squares of its components.
struct ink_component_sums {
    alignas(32) std::array<std::int32_t, glyph_count> r, g, b;  // under candidate k's ink
    std::array<int, 3> whole;
    std::int32_t squares;  // at most 128·3·255²
    std::array<int, 3> under_ink(int k) const { return {r[k], g[k], b[k]}; }
};
void sum_ink_components(const cell_block& cell, const glyph_set& glyphs, ink_component_sums& out);

}  // namespace blockweave
