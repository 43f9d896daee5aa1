// Pixels (0xRRGGBB) into a line of a 32-bit memory bitmap, in the library's pixel format. Inside
// the window layer only: it needs the library's header.
#pragma once

#include <allegro.h>

#include <cstdint>

namespace blockweave {

// Pixels from[0 .. count) into line `y` of `b`, from its left edge.
inline void put_bitmap_line(BITMAP* b, int y, const std::uint32_t* from, int count) {
    auto* line = reinterpret_cast<std::uint32_t*>(b->line[y]);
    for (int x = 0; x < count; ++x)
        line[x] = static_cast<std::uint32_t>(makecol32(static_cast<int>(from[x] >> 16 & 0xFF),
                                                       static_cast<int>(from[x] >> 8 & 0xFF),
                                                       static_cast<int>(from[x] & 0xFF)));
}

}  // namespace blockweave
