// The art as text for a modern terminal: each cell is its glyph in UTF-8 (the table page's
// characters), foreground the ink colour and background the ground (black, or the record's second
// colour), each sent only when it changes within a row; every row ends with a reset (ESC[0m) and
// "\n". Colours by depth:
//   truecolor  ESC[38;2;R;G;Bm and ESC[48;2;R;G;Bm
//   256        ESC[38;5;Nm and ESC[48;5;Nm, N the nearest xterm code 16..255
//   16         ESC[30..37m / ESC[90..97m and ESC[40..47m / ESC[100..107m, the nearest VGA colour
#pragma once

#include "cell.h"
#include "grid.h"
#include "palette.h"

#include <string>
#include <vector>

namespace blockweave {

// The cells as terminal text, rows of `columns` cells; a partial last row ends like the others.
std::string terminal_text(const std::vector<cell_result>& cells, ground_model ground,
                          colour_depth depth = colour_depth::truecolor, int columns = grid_columns);

}  // namespace blockweave
