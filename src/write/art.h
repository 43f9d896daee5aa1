// The art as a picture: each cell's glyph painted in its ink colour over its ground colour. What
// the window shows and the saved picture holds.
#pragma once

#include "cell.h"
#include "grid.h"
#include "picture.h"

namespace blockweave {

// The art of `grid` (8·columns × 16·rows pixels) before any cell is painted: black.
picture blank_art(grid_size grid = {});

// Paints a cell at its place in the grid: its ink colour on the glyph's ink (`ink`: the glyphs'
// ink rows, codes 176..223), its ground colour elsewhere. Every one of the cell's 128 pixels is
// written.
void paint_cell(picture& art, const glyph_bitmaps& ink, const cell_result& cell, int column, int row,
                ground_model ground);

}  // namespace blockweave
