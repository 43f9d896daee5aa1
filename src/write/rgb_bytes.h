// Pixels (0xRRGGBB) as the R, G, B bytes that the codec libraries take.
#pragma once

#include <cstddef>
#include <cstdint>

namespace blockweave {

// Writes `count` pixels from `pixels` to `out` (3 × count bytes), red first.
inline void rgb_bytes(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
        out[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        out[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
}

}  // namespace blockweave
