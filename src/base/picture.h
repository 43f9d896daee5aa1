// A picture as plain pixels: 0xRRGGBB, row-major, top row first. Pixels outside it read as white,
// as the library's getpixel answers -1 beyond a bitmap's edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace blockweave {

struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFF;
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

}  // namespace blockweave
