// Matching a cell in xterm's 240 colours (codes 16..255), one build per instruction set; the
// palette matcher (palette_match.h) sends xterm's palette here.
#pragma once

#include "palette_match.h"

namespace blockweave {

// The same result as the search of every tried pair described in palette_match.h; `unit` must be
// available.
cell_result match_in_xterm(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                           const palette_tables& tables, vector_unit unit);

// What the lanes of `unit`'s build find around a part's mean, for the tests: the cube levels at
// or below and above sum / count in one component, and the grey values at or below and above
// total / (3·count) (both the same where there is one); 1 ≤ count ≤ 128.
struct levels_found {
    int low, high;
};
levels_found xterm_levels_in_lanes(int sum, int count, vector_unit unit);
levels_found xterm_greys_in_lanes(int total, int count, vector_unit unit);

}  // namespace blockweave
