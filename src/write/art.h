// The art as a picture: each cell's glyph painted in its ink colour over its ground colour. What
// the window shows and the saved picture holds.
#pragma once

#include "cell.h"
#include "picture.h"

namespace blockweave {

// The 640×400 art before any cell is painted: black.
picture blank_art();

// Paints a cell at its place in the grid: its ink colour on the glyph's ink (`ink`: the glyphs'
// ink rows, codes 176..223), its ground colour elsewhere. Every one of the cell's 128 pixels is
// written.
void paint_cell(picture& art, const glyph_bitmaps& ink, const cell_result& cell, int column, int row,
                ground_model ground);

}  // namespace blockweave
