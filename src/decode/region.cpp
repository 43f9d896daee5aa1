#include "region.h"

#include <algorithm>

namespace blockweave {

pixel_size scaled_size(const decode_request& request, int upright_width, int upright_height) {
    if (!request.whole || upright_width < 1 || upright_height < 1) return {upright_width, upright_height};
    // Both sides in thousandths of a pixel, the height stretched by the pixel aspect.
    const std::int64_t w = std::int64_t{upright_width} * 1000, h = std::int64_t{upright_height} * request.pixel_aspect,
                       bw = request.box_width, bh = request.box_height;
    // Wider than the box (in proportion): fitting takes the box's width, covering its height.
    const bool wider = w * bh >= h * bw;
    auto in_proportion = [](std::int64_t side, std::int64_t to, std::int64_t from) {
        return static_cast<int>(std::max<std::int64_t>(1, (2 * side * to + from) / (2 * from)));
    };
    if (wider != request.cover) return {static_cast<int>(bw), in_proportion(h, bw, w)};
    return {in_proportion(w, bh, h), static_cast<int>(bh)};
}

stored_region needed_region(const decode_request& request, int w, int h, int orientation) {
    if (request.whole) return {w, h};
    const int bw = request.box_width, bh = request.box_height;
    switch (orientation) {
        case 1: return {std::min(bw, w), std::min(bh, h)};  // as stored
        case 2: return {w, std::min(bh, h)};                // mirrored: the right of the top rows
        case 5: return {std::min(bh, w), std::min(bw, h)};  // transposed: the same corner
        case 8: return {w, std::min(bw, h)};                // turned left: the right of the top rows
        case 6: return {std::min(bh, w), h};                // turned right: the left of the bottom rows
        default: return {w, h};                             // 3, 4, 7: the bottom rows
    }
}

int allowed_shrink(const decode_request& request, int w, int h, int orientation) {
    if (!request.whole || w < 1 || h < 1) return 1;
    const pixel_size upright = upright_size(w, h, orientation);
    const pixel_size target = scaled_size(request, upright.width, upright.height);
    int d = 1;
    while (d < 64 && (upright.width + d) / (d + 1) >= target.width && (upright.height + d) / (d + 1) >= target.height)
        ++d;
    return d;
}

bool within_limits(std::int64_t stored_width, std::int64_t stored_height, std::int64_t decoded_width,
                   std::int64_t decoded_height, std::string& problem) {
    if (stored_width < 1 || stored_height < 1 || stored_width > max_picture_side || stored_height > max_picture_side) {
        problem = "is " + std::to_string(stored_width) + "×" + std::to_string(stored_height) +
            " pixels, outside the limits (1 to " + std::to_string(max_picture_side) + " pixels a side)";
        return false;
    }
    if (decoded_width * decoded_height > max_decoded_pixels) {
        problem = "is " + std::to_string(stored_width) + "×" + std::to_string(stored_height) + " pixels; decoding " +
            std::to_string(decoded_width) + "×" + std::to_string(decoded_height) + " of it is over the limit of " +
            std::to_string(max_decoded_pixels) + " pixels";
        return false;
    }
    return true;
}

}  // namespace blockweave
