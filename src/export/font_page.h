// The art as a page that a browser shows exactly as the converter's saved picture, and that
// stays text.
//
// Format (HTML5, UTF-8, self-contained): a <style> that embeds the glyph sheet as a TrueType
// font (sheet_font.h) in a data URI, then one <pre> 8 CSS pixels a column wide (640 for 80 columns)
// holding a line per row of the grid: each cell's glyph as its Unicode character (the mapping of "ascii.html"),
// cells of the same colours together in one <span style="color:#rrggbb;background:#rrggbb">,
// the background left out where the ground is black. The font's glyphs are 8×16 pixels at
// 16 px, the line height is 16 px and the page is black, so each character fills its cell
// exactly: ink in the ink colour, the rest in the ground colour. Rows are separated by "\n" (a
// copy of the page's text gives one line per row), and the outlines scale with the zoom.
#pragma once

#include "cell.h"
#include "grid.h"
#include "sheet_font.h"

#include <string>
#include <string_view>
#include <vector>

namespace blockweave {

// The whole page for `cells`, `columns` to a row (a partial last row ends early), its glyphs
// drawn from `glyphs`, titled `title`.
std::string font_page(const std::vector<cell_result>& cells, ground_model ground, const glyph_bitmaps& glyphs,
                      const std::string& title, int columns = grid_columns);

}  // namespace blockweave
