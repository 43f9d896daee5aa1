// The output picture as PNG.
#pragma once

#include "picture.h"

#include <string>

namespace blockweave {

// A lossless 24-bit PNG of the picture: IHDR (8 bits a sample, RGB, not interlaced), the pixels
// in IDAT chunks of at most 32 KiB, IEND. Every row takes the Up filter and zlib compresses at
// level 3: art is rows of glyphs whose cells repeat down the rows, so Up leaves runs of zeros
// that deflate's fast matcher takes in. On the art of photos this was 3 to 5 times faster than
// level 7 with every filter tried (about 2.5 ms against 12 ms a 640×400 picture) for files
// about a third larger (12 KB against 9 KB). On failure sets `error`.
bool encode_png(const picture& p, std::string& out, std::string& error);

}  // namespace blockweave
