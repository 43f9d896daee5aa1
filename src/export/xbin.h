// The art as an XBin file (.xb): a text-mode picture that carries its own 16-colour palette and its
// own font beside the cells, so that a viewer shows exactly these glyphs in exactly these colours.
//
// Format (all numbers little-endian):
//   "XBIN" 0x1A
//   width, height            2 bytes each: the grid's columns and rows
//   font height              1 byte: 16
//   flags                    1 byte: 0x01 palette, 0x02 font, 0x04 compressed, 0x08 non-blink
//                            (the attribute's bit 7 picks a bright background: 16 grounds, the
//                            iCE colours); this writer sets all four
//   palette                  16 × red, green, blue, each 0..63 (a viewer shows v as
//                            v·4 + v div 16, so 0, 21, 42 and 63 are 0, 85, 170 and 255)
//   font                     256 glyphs × 16 rows, one byte a row, bit 7 the leftmost pixel
//   cells                    compressed, a row at a time (no run crosses the end of a row). Each
//                            run starts with a byte: bits 7-6 its kind, bits 5-0 its length − 1
//                            (1..64 cells), then
//                              00  length × (character, attribute)
//                              01  one character, then length attributes
//                              10  one attribute, then length characters
//                              11  one character and one attribute, for all length cells
//                            An attribute is the ink's palette index | the ground's index << 4.
#pragma once

#include "cell.h"
#include "grid.h"

#include <array>
#include <string>
#include <vector>

namespace blockweave {

// A palette of 16 colours stored at 6 bits a component: each component is one a 6-bit value
// shows as (v·4 + v div 16).
using xbin_palette = std::array<colour, 16>;

// The VGA palette, which 6 bits hold exactly.
xbin_palette vga_xbin_palette();

// A component as the 6-bit value that shows nearest to it, and as what that value shows.
int to_six_bits(int component);
int from_six_bits(int value);
// A component as what its 6-bit value shows: from_six_bits(to_six_bits(component)).
int to_six_bits_shown(int component);

// The whole file for `cells` (reading order, `columns` to a row; a partial last row is padded
// with blank cells in black), painted under `ground`, with the 256 glyphs of `font`. Every colour
// should be one of `palette`'s: each is written as the index of the palette's nearest (its own,
// the first of equal ones).
std::string xbin_file(const std::vector<cell_result>& cells, int columns, ground_model ground,
                      const xbin_palette& palette, const std::array<glyph_bitmap, 256>& font);

// The cells as XBin's run-length form, row by row: `cells` holds (character, attribute) pairs.
std::string xbin_compress(const std::vector<std::array<std::uint8_t, 2>>& cells, int columns);

}  // namespace blockweave
