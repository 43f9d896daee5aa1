#include "webp_encode.h"

#include <webp/encode.h>

#include <vector>

namespace blockweave {

bool encode_webp(const picture& p, std::string& out, std::string& error) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(p.width) * p.height * 3);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(p.pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(p.pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(p.pixels[i]);
    }
    std::uint8_t* bytes = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), p.width, p.height, p.width * 3, &bytes);
    if (size == 0) {
        WebPFree(bytes);
        error = "cannot be encoded as WebP: the library refused it";
        return false;
    }
    out.assign(reinterpret_cast<const char*>(bytes), size);
    WebPFree(bytes);
    return true;
}

}  // namespace blockweave
