// The art as a JPEG (baseline, 4:4:4, the given quality).
#pragma once

#include "picture.h"

#include <string>

namespace blockweave {

// On failure sets `error` ("cannot be encoded as JPEG: ...").
bool encode_jpeg(const picture& p, int quality, std::string& out, std::string& error);

}  // namespace blockweave
