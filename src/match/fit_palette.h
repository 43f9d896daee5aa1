// A palette of the picture's own: the 16 colours that make its art's error least, for formats
// that carry their palette (XBin).
//
// Start: the ink and ground colours of every cell as the true-colour best ground paints them,
// each weighted by the pixels it paints, gathered into 16 clusters (k-means from well-spread
// seeds: the first the most painted colour, each next the one farthest from those chosen). Then,
// `rounds` times: the cells matched in the palette (palette_match.h), and each palette colour
// moved to the mean of the pixels it painted. Every colour is held to the steps the format
// stores (`snap`, per component); under the black ground colour 0 is black and stays so.
#pragma once

#include "cell.h"
#include "glyphs.h"
#include "picture.h"

#include <array>

namespace blockweave {

using component_snap = int (*)(int component);

std::array<colour, 16> fit_palette(const picture& placed, const glyph_set& glyphs, ground_model ground, int mean_weight,
                                   component_snap snap, int rounds = 2);

}  // namespace blockweave
