// Placing a decoded picture on the 640×400 pixels the grid sees: turned upright, transparent
// pixels composited over the background, then either its top-left corner as it is (the default)
// or the whole picture scaled to fit inside or to cover the box.
//
// Scaling is area averaging, both when shrinking and when enlarging: each pixel of the result is
// the mean of the source area it covers, every source pixel weighted by the part of it that lies
// inside. It neither rings nor overshoots, keeps drawings and icons crisp, and is what a photo
// needs when it shrinks.
#pragma once

#include "colour.h"
#include "decode.h"
#include "picture.h"

namespace blockweave {

// Which part of the picture the grid sees.
enum class placement {
    corner,  // the top-left 640×400, as stored (upright)
    fit,     // the whole picture scaled to fit inside 640×400, centred, on the background
    fill,    // the whole picture scaled to cover 640×400, centred, the overflow cut
};

// The picture's size once upright (orientations 5 to 8 swap its sides), at full scale.
pixel_size upright_size(const decoded_picture& in);

// What the decoders are asked for under a placement (the default placement takes classic BMPs in
// their classic colours, see decode_request).
decode_request request_for(placement place);

// The 640×400 pixels (0xRRGGBB) that the grid sees.
picture place_picture(const decoded_picture& in, placement place, colour background);

// A pixel 0xAARRGGBB over `background`, rounded to the nearest.
constexpr std::uint32_t composite(std::uint32_t argb, colour background) {
    const std::uint32_t a = argb >> 24;
    if (a == 255) return argb & 0xFFFFFF;
    auto mix = [a](std::uint32_t c, int b) { return (c * a + static_cast<std::uint32_t>(b) * (255 - a) + 127) / 255; };
    return mix(argb >> 16 & 0xFF, background.r) << 16 | mix(argb >> 8 & 0xFF, background.g) << 8 |
        mix(argb & 0xFF, background.b);
}

}  // namespace blockweave
