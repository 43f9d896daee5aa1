#include "placement.h"

#include "grid.h"

#include <algorithm>
#include <cmath>

namespace blockweave {

namespace {

// The stored pixel shown at upright (u, v), for a stored picture of w × h under `orientation`.
struct upright_view {
    const decoded_picture& in;
    int w, h;  // the stored picture's full size at the scale it was delivered
    colour background;

    std::uint32_t at(int u, int v) const {
        int x = u, y = v;
        switch (in.orientation) {
            case 2: x = w - 1 - u; break;
            case 3: x = w - 1 - u, y = h - 1 - v; break;
            case 4: y = h - 1 - v; break;
            case 5: x = v, y = u; break;
            case 6: x = v, y = h - 1 - u; break;
            case 7: x = w - 1 - v, y = h - 1 - u; break;
            case 8: x = w - 1 - v, y = u; break;
            default: break;
        }
        if (x < 0 || y < 0 || x >= in.width || y >= in.height) return pack(background);
        return composite(in.pixels[static_cast<std::size_t>(y) * in.width + x], background);
    }
};

// The weights by which source pixels make up destination pixels first .. first + count - 1 of
// an axis scaled from n to m pixels: destination pixel i covers source [i·n/m, (i+1)·n/m).
struct tap {
    int source;
    float weight;
};
struct axis {
    std::vector<int> start;  // taps of pixel k: taps[start[k] .. start[k + 1])
    std::vector<tap> taps;
};

axis area_weights(int n, int m, int first, int count) {
    axis a;
    const double f = static_cast<double>(n) / m;
    for (int k = 0; k < count; ++k) {
        a.start.push_back(static_cast<int>(a.taps.size()));
        const double lo = (first + k) * f, hi = (first + k + 1) * f;
        const int from = std::max(0, static_cast<int>(std::floor(lo)));
        const int to = std::min(n, static_cast<int>(std::ceil(hi)));
        for (int j = from; j < to; ++j) {
            const double w = (std::min<double>(j + 1, hi) - std::max<double>(j, lo)) / f;
            if (w > 0) a.taps.push_back({j, static_cast<float>(w)});
        }
    }
    a.start.push_back(static_cast<int>(a.taps.size()));
    return a;
}

// v rounded to the nearest whole number, halves away from zero, and held to 0..255: what
// clamp(lround(v), 0, 255) gives, without a call. For 0 < v < 256 the fraction v − trunc(v) is
// exact in single precision, so comparing it with one half decides as lround does.
std::uint32_t to_byte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    const auto whole = static_cast<std::uint32_t>(v);
    return whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

// The corner at full scale into `out`: the decoder delivered at least the part of the stored
// picture that the corner shows.
void place_corner(const decoded_picture& in, colour background, picture& out) {
    if (in.orientation == 1) {  // as stored: row by row
        const int rows = std::min(in.height, out.height), columns = std::min(in.width, out.width);
        for (int v = 0; v < rows; ++v) {
            const std::uint32_t* from = in.pixels.data() + static_cast<std::size_t>(v) * in.width;
            std::uint32_t* to = out.pixels.data() + static_cast<std::size_t>(v) * out.width;
            std::uint32_t opaque = 0xFF000000u;
            for (int u = 0; u < columns; ++u) opaque &= from[u];
            if (opaque == 0xFF000000u) {
                for (int u = 0; u < columns; ++u) to[u] = from[u] & 0xFFFFFF;
            } else {
                for (int u = 0; u < columns; ++u) to[u] = composite(from[u], background);
            }
        }
        return;
    }
    const upright_view view{in, in.stored_width, in.stored_height, background};
    const pixel_size size = upright_size(in);
    for (int v = 0; v < std::min(size.height, out.height); ++v)
        for (int u = 0; u < std::min(size.width, out.width); ++u)
            out.pixels[static_cast<std::size_t>(v) * out.width + u] = view.at(u, v);
}

// The whole picture, delivered at 1/shrink, scaled from its delivered upright size to `scaled`
// (the size the full picture scales to) and centred in `out`, by area averaging: each source row
// a shown row needs is first reduced to the shown columns, then the shown row is the weighted sum
// of those. Only the reduced rows the current shown row needs are kept (a few rows of the grid's
// width), so the memory this takes grows with the grid, not with the picture.
void place_scaled(const decoded_picture& in, pixel_size scaled, colour background, picture& out) {
    const upright_view view{in, in.width, in.height, background};
    const pixel_size delivered = upright_size(in.width, in.height, in.orientation);
    const int uw = delivered.width, uh = delivered.height;
    // The part of the scaled picture that shows, and where it lands in the box.
    const int show_w = std::min(scaled.width, out.width), show_h = std::min(scaled.height, out.height);
    const int from_x = (scaled.width - show_w) / 2, from_y = (scaled.height - show_h) / 2;
    const int to_x = (out.width - show_w) / 2, to_y = (out.height - show_h) / 2;
    const axis across = area_weights(uw, scaled.width, from_x, show_w);
    const axis down = area_weights(uh, scaled.height, from_y, show_h);

    // Every sum starts at 0 and adds weight × value tap by tap, in the taps' order, in single
    // precision: the passes below are laid out for speed (channels apart, the columns' pass a
    // whole row at a time), the arithmetic is the same for every pixel.
    const std::size_t row_floats = static_cast<std::size_t>(show_w) * 3;
    // Reduced source rows in a ring: row v in slot v mod slots. A shown row's taps are consecutive
    // source rows, at most `slots` − 1 of them, so none it needs is overwritten while it is summed.
    int most_taps = 0;
    for (int k = 0; k < show_h; ++k) most_taps = std::max(most_taps, down.start[k + 1] - down.start[k]);
    const int slots = most_taps + 1;
    std::vector<float> ring(static_cast<std::size_t>(slots) * row_floats);
    std::vector<int> held(static_cast<std::size_t>(slots), -1);  // the source row in each slot
    std::vector<float> line(static_cast<std::size_t>(uw) * 3);   // a source row, R G B apart
    auto reduced_row = [&](int v) -> const float* {
        float* dst = &ring[static_cast<std::size_t>(v % slots) * row_floats];
        if (held[static_cast<std::size_t>(v % slots)] == v) return dst;
        held[static_cast<std::size_t>(v % slots)] = v;
        for (int u = 0; u < uw; ++u) {
            // Upright as stored: the row as it is, over the background.
            const std::uint32_t p = in.orientation == 1
                ? composite(in.pixels[static_cast<std::size_t>(v) * in.width + u], background)
                : view.at(u, v);
            line[3 * u] = static_cast<float>(p >> 16 & 0xFF);
            line[3 * u + 1] = static_cast<float>(p >> 8 & 0xFF);
            line[3 * u + 2] = static_cast<float>(p & 0xFF);
        }
        for (int k = 0; k < show_w; ++k) {
            float r = 0, g = 0, b = 0;
            for (int t = across.start[k]; t < across.start[k + 1]; ++t) {
                const float* s = &line[3 * static_cast<std::size_t>(across.taps[t].source)];
                const float w = across.taps[t].weight;
                r += w * s[0];
                g += w * s[1];
                b += w * s[2];
            }
            dst[k * 3] = r, dst[k * 3 + 1] = g, dst[k * 3 + 2] = b;
        }
        return dst;
    };
    std::vector<float> sum(row_floats);
    for (int k = 0; k < show_h; ++k) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int t = down.start[k]; t < down.start[k + 1]; ++t) {
            const float* src = reduced_row(down.taps[t].source);
            const float w = down.taps[t].weight;
            for (std::size_t i = 0; i < row_floats; ++i) sum[i] += w * src[i];
        }
        std::uint32_t* to = &out.pixels[static_cast<std::size_t>(to_y + k) * out.width + to_x];
        for (int c = 0; c < show_w; ++c) to[c] = to_byte(sum[3 * c]) << 16 | to_byte(sum[3 * c + 1]) << 8 | to_byte(sum[3 * c + 2]);
    }
}

}  // namespace

pixel_size upright_size(const decoded_picture& in) {
    return upright_size(in.stored_width, in.stored_height, in.orientation);
}

decode_request request_for(placement place, grid_size box, int pixel_aspect) {
    decode_request request;
    request.whole = place != placement::corner;
    request.cover = place == placement::fill;
    request.box_width = box.pixel_width();
    request.box_height = box.pixel_height();
    request.pixel_aspect = pixel_aspect;
    request.classic_bmp_colours = place == placement::corner;
    return request;
}

picture place_picture(const decoded_picture& in, placement place, colour background, grid_size grid,
                      int pixel_aspect) {
    const int width = grid.pixel_width(), height = grid.pixel_height();
    picture out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, pack(background))};
    if (place == placement::corner) {
        place_corner(in, background, out);
        return out;
    }
    const pixel_size full = upright_size(in);
    if (in.width < 1 || in.height < 1 || full.width < 1 || full.height < 1) return out;
    place_scaled(in, scaled_size(request_for(place, grid, pixel_aspect), full.width, full.height), background, out);
    return out;
}

grid_size largest_grid(const grid_request& request) {
    switch (request.kind) {
        case grid_request::shape::fixed:
        case grid_request::shape::within: return request.size;
        case grid_request::shape::rows_follow: return {request.size.columns, max_rows_for(request.size.columns)};
    }
    return request.size;
}

grid_size choose_grid(const grid_request& request, placement place, int pixel_aspect, pixel_size upright) {
    if (request.kind == grid_request::shape::fixed) return request.size;
    const grid_size most = largest_grid(request);
    if (upright.width < 1 || upright.height < 1) return most;
    // Cells that cover `pixels`, from 1 to `limit`: rounded to the nearest when scaled (the
    // picture's shape kept within half a cell), rounded up at full scale (none of it cut).
    const bool scaled = place != placement::corner;
    auto cells = [scaled](int pixels, int cell, int limit) {
        const int n = scaled ? (2 * pixels + cell) / (2 * cell) : (pixels + cell - 1) / cell;
        return std::clamp(n, 1, limit);
    };
    pixel_size shown = upright;
    if (scaled) shown = scaled_size(request_for(placement::fit, most, pixel_aspect), upright.width, upright.height);
    const int columns =
        request.kind == grid_request::shape::within ? cells(shown.width, cell_width, most.columns) : most.columns;
    return {columns, cells(shown.height, cell_height, std::min(most.rows, max_rows_for(columns)))};
}

}  // namespace blockweave
