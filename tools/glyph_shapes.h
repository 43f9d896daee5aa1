#pragma once
#include <array>
#include <cstdint>

// The 8x16 shape of code page 437 glyph `code`: 16 row bytes, row 0 at the
// top, bit 7 = leftmost column. Codes 176..223 (shades, box drawing and
// blocks) are drawn; every other code is blank.
std::array<std::uint8_t, 16> glyph_rows(int code);
