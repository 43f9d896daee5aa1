// The saved picture as an uncompressed 24-bit BMP, byte for byte as the library's own writer
// makes it, built in memory so that it goes to disk in one write.
#pragma once

#include "picture.h"

#include <cstdint>
#include <functional>
#include <string>

namespace blockweave {

std::string encode_bmp24(const picture& p);

// The same from rows of 0x??RRGGBB pixels, `row(y)` giving row y (top row 0).
std::string encode_bmp24(int width, int height, const std::function<const std::uint32_t*(int y)>& row);

}  // namespace blockweave
