// Placing a decoded picture on the pixels the grid sees, 8·columns × 16·rows (640×400 for the
// classic 80×25 cells): turned upright, transparent pixels composited over the background, then
// either its top-left corner as it is (the default) or the whole picture scaled to fit inside or
// to cover the box.
//
// Scaling is area averaging, both when shrinking and when enlarging: each pixel of the result is
// the mean of the source area it covers, every source pixel weighted by the part of it that lies
// inside. It neither rings nor overshoots, keeps drawings and icons crisp, and is what a photo
// needs when it shrinks.
#pragma once

#include "colour.h"
#include "decode.h"
#include "grid.h"
#include "picture.h"

#include <algorithm>

namespace blockweave {

// Which part of the picture the grid sees.
enum class placement {
    corner,  // the top-left of the picture as stored (upright), as large as the grid
    fit,     // the whole picture scaled to fit inside the grid, centred, on the background
    fill,    // the whole picture scaled to cover the grid, centred, the overflow cut
};

// The picture's size once upright (orientations 5 to 8 swap its sides), at full scale.
pixel_size upright_size(const decoded_picture& in);

// What the decoders are asked for under a placement, for a grid of `box` and pixels of
// `pixel_aspect` thousandths (the default placement takes classic BMPs in their classic colours,
// see decode_request).
decode_request request_for(placement place, grid_size box = {}, int pixel_aspect = 1000);

// The pixels (0xRRGGBB) that `grid` sees: 8·columns × 16·rows.
picture place_picture(const decoded_picture& in, placement place, colour background, grid_size grid = {},
                      int pixel_aspect = 1000);

// The grid a run asks for: a fixed size, or one that follows the picture's shape.
struct grid_request {
    enum class shape {
        fixed,        // exactly `size`
        rows_follow,  // size.columns, and as many rows as the picture's shape needs
        within,       // the largest grid within `size` that keeps the picture's shape
    };
    shape kind = shape::fixed;
    grid_size size;
};

// The most rows a grid of `columns` may have.
constexpr int max_rows_for(int columns) { return std::min(max_grid_side, max_grid_cells / columns); }

// The largest grid the request may come to: what the decoders are asked for before the picture's
// size is known.
grid_size largest_grid(const grid_request& request);

// The grid for a picture of `upright` size (after its orientation). Scaled placements keep the
// picture's shape (its height stretched by the pixel aspect): every cell covered, with at most
// half a cell of background at either side. In the default placement the rows (or, within a
// size, the columns too) cover the picture at full scale, cut at the limits.
grid_size choose_grid(const grid_request& request, placement place, int pixel_aspect, pixel_size upright);

// A pixel 0xAARRGGBB over `background`, rounded to the nearest.
constexpr std::uint32_t composite(std::uint32_t argb, colour background) {
    const std::uint32_t a = argb >> 24;
    if (a == 255) return argb & 0xFFFFFF;
    auto mix = [a](std::uint32_t c, int b) { return (c * a + static_cast<std::uint32_t>(b) * (255 - a) + 127) / 255; };
    return mix(argb >> 16 & 0xFF, background.r) << 16 | mix(argb >> 8 & 0xFF, background.g) << 8 |
        mix(argb & 0xFF, background.b);
}

}  // namespace blockweave
