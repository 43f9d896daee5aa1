// The conversion: the grid walked in reading order, every cell matched.
#pragma once

#include "cell.h"
#include "glyphs.h"
#include "palette_match.h"
#include "picture.h"

#include <functional>
#include <vector>

namespace blockweave {

// What the walk tells and asks as it goes; either may be left empty.
struct grid_walk {
    // Called after each cell is matched, with its place in the grid.
    std::function<void(const cell_result& cell, int column, int row)> cell_done;
    // Asked after each cell and again after each row: true ends the walk there (the cells matched
    // so far are the result).
    std::function<bool()> stop;
};

// Matches the cells of the grid that covers `input` (input.width / 8 columns, input.height / 16
// rows: 80×25 over 640×400), row by row and left to right, and returns them in that order. With a
// palette, in its colours (palette_match.h).
std::vector<cell_result> convert_grid(const picture& input, const glyph_set& glyphs, ground_model ground,
                                      const grid_walk& walk = {}, const cell_palette* palette = nullptr);

}  // namespace blockweave
