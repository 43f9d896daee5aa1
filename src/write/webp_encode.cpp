/*
 * Unpacks the picture to RGB bytes, has libwebp compress them losslessly, and copies the result
 * into `out`, which stays untouched on failure.
 */
#include "webp_encode.h"

#include "rgb_bytes.h"

#include <webp/encode.h>

#include <vector>

namespace blockweave {

bool encode_webp(const picture& p, std::string& out, std::string& error) {
    // The buffer is sized from width × height but filled from `pixels.size()`, so the two must
    // agree.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(p.width) * p.height * 3);
    rgb_bytes(p.pixels.data(), p.pixels.size(), rgb.data());
    std::uint8_t* bytes = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), p.width, p.height, p.width * 3, &bytes);
    if (size == 0) {
        WebPFree(bytes);
        error = "cannot be encoded as WebP: the library refused it";
        return false;
    }
    // Copy before freeing: the library allocated `bytes`.
    out.assign(reinterpret_cast<const char*>(bytes), size);
    WebPFree(bytes);
    return true;
}

}  // namespace blockweave
