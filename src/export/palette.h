// Fewer colours for terminals and viewers that cannot show 24-bit colour.
//
// 256 colours: the xterm 6×6×6 cube (codes 16..231, levels 0, 95, 135, 175, 215, 255) and its
// 24-step grey ramp (codes 232..255, grey 8 + 10·k); codes 0..15 are left out, since every
// terminal paints them its own way. 16 colours: the classic VGA palette (codes 0..7 the normal
// colours, 8..15 the bright ones), which ANSI art viewers and the Linux console use.
//
// A colour goes to the palette entry nearest to it in CIELAB (D65 white, distance ΔE*ab), a
// space in which equal distances look about equally different: raw RGB distances overrate green
// and underrate blue. (OKLab weighs lightness so much more than hue that against the 16
// colours it sends mid-grey to cyan and browns to dark grey.)
#pragma once

#include "cell.h"
#include "colour.h"

#include <array>
#include <optional>
#include <string>
#include <cstdint>
#include <vector>

namespace blockweave {

enum class colour_depth { truecolor, xterm256, ansi16 };

// The depth named "truecolor", "256" or "16"; none for any other text.
std::optional<colour_depth> parse_colour_depth(const std::string& name);

// The depth a terminal takes by default, from its COLORTERM variable (nullptr when unset):
// truecolor when it is "truecolor" or "24bit", 256 colours otherwise.
colour_depth terminal_depth(const char* colorterm);

// The xterm palette's colour for codes 16..255.
colour xterm_colour(int code);

// The VGA palette, codes 0..15.
extern const std::array<colour, 16> vga_palette;

// The code of the palette entry nearest to `c`: 16..255 for xterm256, 0..15 for ansi16. Of
// entries equally near, the lowest code.
int nearest_xterm256(const colour& c);
int nearest_ansi16(const colour& c);

// The colour a cell's colour becomes at `depth` (unchanged for truecolor).
colour reduce_colour(const colour& c, colour_depth depth);

// The cells with both colours reduced to `depth`'s palette.
std::vector<cell_result> reduce_cells(const std::vector<cell_result>& cells, colour_depth depth);

}  // namespace blockweave
