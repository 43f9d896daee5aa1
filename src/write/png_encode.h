// The output picture as PNG.
#pragma once

#include "picture.h"

#include <string>

namespace blockweave {

// A lossless 24-bit PNG of the picture: IHDR (8 bits a sample, RGB, not interlaced), the pixels
// in IDAT chunks of at most 32 KiB (zlib level 7, filtered strategy, every row filter tried),
// IEND. On failure sets `error`.
bool encode_png(const picture& p, std::string& out, std::string& error);

}  // namespace blockweave
