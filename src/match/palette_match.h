// Matching a cell in the colours of a palette: the glyph, its ink and its ground chosen together.
//
// A painting's error is its sum of squared differences from the cell plus a weighted term for how
// far the painting's mean colour lies from the cell's: seen from a distance a cell is its mean, and
// shade glyphs mix two palette colours into a third there. With T the sum of the cell's pixels and
// P the painted cell's, per component,
//   error · 128 = 128 · Σ|p − painted|² + weight · |T − P|²,
// exact in 64-bit integers. For each candidate glyph every pair of an ink and a ground is tried
// (all the colours of a listed palette; of xterm's, those around each part's mean: the cube
// colours whose components are the levels just below and above the mean in each component, one
// where it is a level, and the grey steps just below and above the mean of its three components,
// see xterm_match.cpp), and the glyph and pair of least error win; ties keep the lower code, then the
// lower ink index, then the lower ground index. Under the black ground the ground is black; under
// the mean ground it is the ground colour nearest to the cell's mean. A painting whose ink is its
// ground is flat, and is shown as the full block in that colour.
//
// The record's second colour is the ground painted: the chosen ground under the best ground, the
// ground colour nearest to the cell's mean under the others (what the mean ground paints).
#pragma once

#include "cell.h"
#include "glyphs.h"
#include "matcher.h"

#include <vector>

namespace blockweave {

// The most colours tried for a part of a cell: all of a listed palette, which has at most this
// many colours, or those around a part's mean in xterm's (at most 10).
constexpr int max_tried = 16;

struct cell_palette {
    enum class kind {
        listed,  // `colours`, searched one by one
        xterm,   // xterm's 6×6×6 cube and grey ramp (codes 16..255), searched by their layout
    };
    kind layout = kind::listed;
    std::vector<colour> colours;  // at most max_tried when listed; for `xterm`: its 240, code 16 first
    int grounds = 0;              // colours[0 .. grounds) may be grounds
    int black = 0;                // the index of black, the black ground
    int mean_weight = 0;          // the weight of the mean term
};

// The index of xterm's colour (`xterm` palette) nearest to the mean of `n` pixels summing to
// `sum` (n > 0), found by its layout; ties keep the lower index. (A listed palette's nearest
// ground is found in lanes while matching.)
int nearest_in_xterm(const cell_palette& palette, const std::array<int, 3>& sum, int n);

// What matching in a listed palette reads for every cell, made once: its colours' components and
// squared lengths (xterm's are found by its layout).
struct palette_tables {
    explicit palette_tables(const cell_palette& palette);
    const cell_palette& palette;
    // A listed palette's components and squared lengths in lanes, one a colour; `past` is -1 in
    // the lanes past its colours, `not_ground_lanes` in those and in the lanes of colours that
    // are not grounds.
    using lanes = std::int32_t __attribute__((vector_size(64)));
    alignas(64) lanes red{}, green{}, blue{}, square{}, past{}, not_ground_lanes{};
    // The same in doubles, and rows of +∞ and 0 added to a row of errors to leave some colours
    // out: `unused` +∞ in the lanes past the palette's colours, `not_ground` also in those of the
    // colours that are not grounds, `only[x]` in every lane but x's; and the dot products a·b of
    // every two of its colours, row a lane b.
    using real_row = std::array<double, max_tried>;
    alignas(64) real_row real_red{}, real_green{}, real_blue{}, real_square{}, unused{}, not_ground{};
    alignas(64) std::array<real_row, max_tried> dot{}, only{};
};

cell_result match_block_in_palette(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                   const palette_tables& tables);
// The same with a chosen instruction set, which must be available. All give the same results.
cell_result match_block_in_palette(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                   const palette_tables& tables, vector_unit unit);
// The same, the tables made for this cell alone.
cell_result match_block_in_palette(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                   const cell_palette& palette);

}  // namespace blockweave
