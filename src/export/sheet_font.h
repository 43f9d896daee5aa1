// The glyph sheet's 48 glyphs as a TrueType font, so that a page can draw the art as text.
//
// Format (TrueType, sfnt version 1.0, all numbers big-endian): the table directory, then the
// tables OS/2, cmap, glyf, head, hhea, hmtx, loca, maxp, name and post in that order, each
// starting on a 4-byte boundary, with their checksums and head's checkSumAdjustment. 1024
// units per em: at a font size of 16 px one pixel is 64 units. Every glyph is 8 pixels wide
// (advance 512); its 16 rows run from y = 768 (the top, the ascender) down to y = -256 (the
// descender), so at 16 px a line of 16 px holds the rows exactly. Ink is drawn as rectangles of
// whole pixels, clockwise, none overlapping: each row's runs of ink, joined with the same runs
// in the rows below. Glyph 0 is an empty .notdef; glyph 1 + k is code 176 + k, reached from its
// Unicode character (glyph_to_unicode) through a format 4 cmap with one segment per character.
// No hinting instructions.
#pragma once

#include "grid.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace blockweave {

constexpr int font_units_per_em = 1024;
constexpr int font_units_per_pixel = font_units_per_em / cell_height;  // 64
constexpr int font_ascender = 12 * font_units_per_pixel;               // 768
constexpr int font_descender = font_ascender - font_units_per_em;      // -256

// A rectangle of ink in font units, x0 < x1 and y0 < y1.
struct font_rectangle {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const font_rectangle&, const font_rectangle&) = default;
};

// The rectangles that draw `glyph`.
std::vector<font_rectangle> glyph_rectangles(const glyph_bitmap& glyph);

// The whole font file; `family` names it in its name table (ASCII).
std::string sheet_font(const glyph_bitmaps& glyphs, const std::string& family);

}  // namespace blockweave
