// The saved picture as an uncompressed 24-bit BMP, byte for byte as the library's own writer
// makes it, built in memory so that it goes to disk in one write.
#pragma once

#include "picture.h"

#include <string>

namespace blockweave {

std::string encode_bmp24(const picture& p);

}  // namespace blockweave
