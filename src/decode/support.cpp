/*
 * Checks a picture's claimed size before memory is taken for its pixels: a decoder calls
 * start_picture first, then allocate_pixels with the region it returned.
 */
#include "support.h"

#include <algorithm>

namespace blockweave {

stored_region start_picture(std::int64_t stored_width, std::int64_t stored_height, int orientation,
                            const decode_request& request, decoded_picture& out) {
    // Clamped only to fit needed_region's int parameters: 5,000,000,000 becomes 32,769, still over
    // the limit. within_limits gets the unclamped stored sizes, so its message shows the real
    // ones.
    const stored_region region =
        needed_region(request, static_cast<int>(std::clamp<std::int64_t>(stored_width, 0, max_picture_side + 1)),
                      static_cast<int>(std::clamp<std::int64_t>(stored_height, 0, max_picture_side + 1)), orientation);
    std::string problem;
    if (!within_limits(stored_width, stored_height, region.width, region.height, problem)) throw decode_error(problem);
    out.stored_width = static_cast<int>(stored_width);
    out.stored_height = static_cast<int>(stored_height);
    out.orientation = orientation;
    out.shrink = 1;
    return region;
}

void allocate_pixels(decoded_picture& out, int width, int height, std::uint32_t fill) {
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
}

}  // namespace blockweave
