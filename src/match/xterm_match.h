// Matching a cell in xterm's 240 colours (codes 16..255), one build per instruction set; the
// palette matcher (palette_match.h) sends xterm's palette here.
#pragma once

#include "palette_match.h"

namespace blockweave {

// The same result as the search of every tried pair described in palette_match.h; `unit` must be
// available.
cell_result match_in_xterm(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                           const palette_tables& tables, vector_unit unit);

}  // namespace blockweave
