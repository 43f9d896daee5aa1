// The art as a lossless WebP: every pixel exact, as small as block art compresses.
#pragma once

#include "picture.h"

#include <string>

namespace blockweave {

// On failure sets `error` ("cannot be encoded as WebP: ...").
bool encode_webp(const picture& p, std::string& out, std::string& error);

}  // namespace blockweave
