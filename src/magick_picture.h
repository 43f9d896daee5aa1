// Pictures the library's own BMP loader cannot take (other BMP variants, PNG, JPEG, GIF, TIFF,
// WebP, PNM), decoded through GraphicsMagick; and PNG output.
#pragma once

#include "matcher.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace blockweave {

// The format a file's first bytes name, as GraphicsMagick calls it ("PNG", "JPEG", ...), or
// "" when it is none that we read. Only these formats are ever handed to GraphicsMagick.
std::string sniff_format(const std::uint8_t* data, std::size_t size);

// Decodes a file held in memory, after reading its dimensions and checking them against the
// same hard limits as for BMP files. Delivers the top-left keep_width × keep_height pixels
// (fewer for a smaller picture) as 8-bit components; alpha is ignored.
bool magick_decode(const std::uint8_t* data, std::size_t size, int keep_width, int keep_height, picture& out,
                   std::string& error);

// A lossless 24-bit PNG of the picture.
bool magick_encode_png(const picture& p, std::string& out, std::string& error);

}  // namespace blockweave
