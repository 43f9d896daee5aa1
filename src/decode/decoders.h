// The decoders, one file each, listed in the registry (registry.cpp). Each throws decode_error or
// std::bad_alloc when it cannot deliver (support.h).
#pragma once

#include "decode.h"

namespace blockweave {

decoded_picture decode_bmp(const byte_source& in, const decode_request& request);
decoded_picture decode_png(const byte_source& in, const decode_request& request);
decoded_picture decode_jpeg(const byte_source& in, const decode_request& request);
decoded_picture decode_webp(const byte_source& in, const decode_request& request);
decoded_picture decode_tiff(const byte_source& in, const decode_request& request);
decoded_picture decode_gif(const byte_source& in, const decode_request& request);
decoded_picture decode_pnm(const byte_source& in, const decode_request& request);
decoded_picture decode_heif(const byte_source& in, const decode_request& request);

}  // namespace blockweave
