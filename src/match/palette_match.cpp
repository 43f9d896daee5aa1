#include "palette_match.h"

#include <algorithm>
#include <cstdint>

namespace blockweave {

namespace {

using wide = std::int64_t;

// n²·|m − c|² for the mean m = sum / n: |sum − n·c|².
wide spread(const std::array<int, 3>& sum, int n, const colour& c) {
    const wide dr = sum[0] - wide{n} * c.r, dg = sum[1] - wide{n} * c.g, db = sum[2] - wide{n} * c.b;
    return dr * dr + dg * dg + db * db;
}

constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

// The cube's nearest: each component's nearest level on its own, the cube being a product of
// levels; ties to the lower level (the lower code).
int nearest_cube(const std::array<int, 3>& sum, int n) {
    int code = 0;
    for (int ch = 0; ch < 3; ++ch) {
        int best = 0;
        wide best_d = -1;
        for (int l = 0; l < 6; ++l) {
            const wide d = sum[ch] - wide{n} * cube_levels[l];
            if (best_d < 0 || d * d < best_d) best_d = d * d, best = l;
        }
        code = code * 6 + best;
    }
    return code;  // 0..215: xterm code 16 + code
}

// The grey ramp's nearest: grey 8 + 10·k, k = 0..23. The squared distance is a parabola in the
// grey level with its lowest point at the mean of the three component means, so the nearest step
// is one of the two around it.
int nearest_grey(const std::array<int, 3>& sum, int n) {
    const wide total = wide{sum[0]} + sum[1] + sum[2];
    // k ≈ (total / (3n) − 8) / 10, floored.
    wide k = (total - 24 * wide{n}) / (30 * wide{n});
    if (total < 24 * wide{n}) k = 0;
    int best = 0;
    wide best_d = -1;
    for (wide j = k - 1; j <= k + 1; ++j) {
        if (j < 0 || j > 23) continue;
        const int g = 8 + 10 * static_cast<int>(j);
        const wide d = spread(sum, n, colour{g, g, g});
        if (best_d < 0 || d < best_d) best_d = d, best = static_cast<int>(j);
    }
    return best;
}

}  // namespace

int nearest_in_palette(const cell_palette& palette, const std::array<int, 3>& sum, int n, int count) {
    if (palette.layout == cell_palette::kind::xterm) {
        const int cube = nearest_cube(sum, n), grey = nearest_grey(sum, n);
        // The cube comes first (codes 16..231), the ramp after (232..255): a tie keeps the cube.
        return spread(sum, n, palette.colours[216 + grey]) < spread(sum, n, palette.colours[cube]) ? 216 + grey : cube;
    }
    int best = 0;
    wide best_d = spread(sum, n, palette.colours[0]);
    for (int i = 1; i < count; ++i) {
        const wide d = spread(sum, n, palette.colours[i]);
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

int palette_candidates(const cell_palette& palette, const std::array<int, 3>& sum, int n, int count,
                       std::array<std::uint8_t, max_tried>& out) {
    int k = 0;
    if (palette.layout == cell_palette::kind::listed) {
        for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(k++)] = static_cast<std::uint8_t>(i);
        return k;
    }
    // Per component, the cube levels just below and just above the mean (one when it is a
    // level); every combination of those.
    int around[3][2], sizes[3];
    for (int ch = 0; ch < 3; ++ch) {
        int low = 0;
        while (low < 5 && wide{cube_levels[low + 1]} * n <= sum[ch]) ++low;
        around[ch][0] = low;
        sizes[ch] = wide{cube_levels[low]} * n == sum[ch] || low == 5 ? 1 : 2;
        around[ch][1] = low + 1;
    }
    for (int r = 0; r < sizes[0]; ++r)
        for (int g = 0; g < sizes[1]; ++g)
            for (int b = 0; b < sizes[2]; ++b)
                out[static_cast<std::size_t>(k++)] = static_cast<std::uint8_t>(36 * around[0][r] + 6 * around[1][g] + around[2][b]);
    // The grey steps just below and above the mean of the three components.
    const wide total = wide{sum[0]} + sum[1] + sum[2];
    int step = 0;
    while (step < 23 && wide{8 + 10 * (step + 1)} * 3 * n <= total) ++step;
    out[static_cast<std::size_t>(k++)] = static_cast<std::uint8_t>(216 + step);
    if (step < 23 && wide{8 + 10 * step} * 3 * n < total) out[static_cast<std::size_t>(k++)] = static_cast<std::uint8_t>(217 + step);
    return k;  // in increasing order: the cube's codes come out so, the ramp's after them
}

palette_tables::palette_tables(const cell_palette& p) : palette(p) {
    for (const colour& c : p.colours) {
        r.push_back(c.r), g.push_back(c.g), b.push_back(c.b);
        squares.push_back(double{1.0} * c.r * c.r + double{1.0} * c.g * c.g + double{1.0} * c.b * c.b);
    }
    if (p.layout == cell_palette::kind::listed) {
        const std::size_t n = p.colours.size();
        dots.resize(n * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) dots[i * n + j] = r[i] * r[j] + g[i] * g[j] + b[i] * b[j];
    }
}

cell_result match_block_in_palette(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                   const palette_tables& tables) {
    const cell_palette& palette = tables.palette;
    ink_component_sums sums;
    sum_ink_components(cell, glyphs, sums);
    wide squares = 0;  // Σ|p|² over the cell
    for (const std::uint32_t p : cell.pixels) {
        const wide r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        squares += r * r + g * g + b * b;
    }
    const auto& c = palette.colours;
    const int colour_count = static_cast<int>(c.size());
    const bool listed = palette.layout == cell_palette::kind::listed;
    const int ground_count = listed ? palette.grounds : colour_count;
    const int cell_ground = nearest_in_palette(palette, sums.whole, cell_pixels, ground_count);
    const double w = palette.mean_weight;
    const std::array<int, 3>& T = sums.whole;
    // The error of painting colour a over the n ink pixels (summing to S) and b over the
    // m = 128 − n others (summing to R) splits into a part of a, a part of b and a cross term:
    //   E = 128·Q + w·|T|² + f(a) + g(b) + 2·w·n·m·(a·b),
    //   f(a) = (128·n + w·n²)·|a|² − 2·a·(128·S + w·n·T),  g(b) likewise with m and R.
    // Every term is a whole number below 2^53, so doubles hold them exactly.
    const double constant = 128.0 * static_cast<double>(squares) +
        w * (double{1.0} * T[0] * T[0] + double{1.0} * T[1] * T[1] + double{1.0} * T[2] * T[2]);

    // Each glyph's candidates and their parts: the inks and the grounds tried (palette indices,
    // increasing), f and g of each, and a bound of the least error the glyph can reach.
    struct glyph_parts {
        int ink_count, back_count;
        std::array<std::uint8_t, max_tried> inks, backs;
        std::array<double, max_tried> f, g;
        double bound;
    };
    std::array<glyph_parts, glyph_count> parts_of;
    // Fills the parts of the candidates; returns the least of their squared-error parts alone,
    // 128·(n|a|² − 2a·S), and the least of the parts themselves (see the bounds below).
    auto parts = [&](const std::array<int, 3>& sum, int n, const std::array<std::uint8_t, max_tried>& which, int count,
                     std::array<double, max_tried>& out) {
        const double wn = w * n;
        double least = 0, least_whole = 0;
        for (int i = 0; i < count; ++i) {
            const std::size_t x = which[static_cast<std::size_t>(i)];
            const double as = tables.r[x] * sum[0] + tables.g[x] * sum[1] + tables.b[x] * sum[2];
            const double at = tables.r[x] * T[0] + tables.g[x] * T[1] + tables.b[x] * T[2];
            const double squared = 128.0 * (n * tables.squares[x] - 2 * as);
            const double whole = squared + wn * (n * tables.squares[x] - 2 * at);
            out[static_cast<std::size_t>(i)] = whole;
            least = i == 0 ? squared : std::min(least, squared);
            least_whole = i == 0 ? whole : std::min(least_whole, whole);
        }
        return std::make_pair(least, least_whole);
    };
    std::array<int, glyph_count> order;
    int ordered = 0;
    for (int k = 0; k < glyph_count; ++k) {
        if (glyphs.repeats_earlier[k]) continue;
        glyph_parts& p = parts_of[static_cast<std::size_t>(k)];
        const int n = glyphs.ink_count[k], m = cell_pixels - n;
        const std::array<int, 3>& S = sums.under_ink[k];
        const std::array<int, 3> R = {T[0] - S[0], T[1] - S[1], T[2] - S[2]};
        // The grounds tried: black, the cell's, or (best ground) those near the others' mean; a
        // part with no pixels takes the other part's colours (it is not seen).
        p.back_count = 1;
        p.backs[0] = static_cast<std::uint8_t>(ground == ground_model::black ? palette.black : cell_ground);
        if (ground == ground_model::best && m > 0) p.back_count = palette_candidates(palette, R, m, ground_count, p.backs);
        p.ink_count = p.back_count, p.inks = p.backs;
        if (n > 0) p.ink_count = palette_candidates(palette, S, n, colour_count, p.inks);
        const auto [ink_squared, ink_whole] = parts(S, n, p.inks, p.ink_count, p.f);
        const auto [back_squared, back_whole] = parts(R, m, p.backs, p.back_count, p.g);
        // Two bounds, the larger kept: the squared error alone, each part in its nearest colour
        // (the weighted term is never negative); and the parts without their cross term (which
        // is never negative either).
        p.bound = std::max(128.0 * static_cast<double>(squares) + ink_squared + back_squared,
                           constant + ink_whole + back_whole);
        order[static_cast<std::size_t>(ordered++)] = k;
    }
    // The glyphs by their bounds, least first (code order among equal ones); once a bound exceeds
    // the best error no glyph after it can win.
    std::stable_sort(order.begin(), order.begin() + ordered, [&](int x, int y) {
        return parts_of[static_cast<std::size_t>(x)].bound < parts_of[static_cast<std::size_t>(y)].bound;
    });

    int best_k = -1, best_ink = 0, best_ground = 0;
    double best_error = 0;
    const std::size_t stride = c.size();
    auto measure = [&](int k) {
        const glyph_parts& p = parts_of[static_cast<std::size_t>(k)];
        const int n = glyphs.ink_count[k], m = cell_pixels - n;
        auto beats = [&](double e) { return best_k < 0 || e < best_error || (e == best_error && k < best_k); };
        if (best_k >= 0 && !beats(p.bound)) return;
        const double cross = 2 * w * n * m;
        double least_g = p.g[0];
        for (int j = 1; j < p.back_count; ++j) least_g = std::min(least_g, p.g[static_cast<std::size_t>(j)]);
        for (int i = 0; i < p.ink_count; ++i) {
            const double from_ink = constant + p.f[static_cast<std::size_t>(i)];
            if (best_k >= 0 && !beats(from_ink + least_g)) continue;
            const std::size_t a = p.inks[static_cast<std::size_t>(i)];
            // The least error over the grounds for this ink: the first of equal ones (the lower
            // ground) stays. A listed palette's dot products are in its table.
            double least = 0;
            int least_j = -1;
            for (int j = 0; j < p.back_count; ++j) {
                const std::size_t b = p.backs[static_cast<std::size_t>(j)];
                const double dot = listed ? tables.dots[a * stride + b]
                                          : tables.r[a] * tables.r[b] + tables.g[a] * tables.g[b] + tables.b[a] * tables.b[b];
                const double e = p.g[static_cast<std::size_t>(j)] + cross * dot;
                if (least_j < 0 || e < least) least = e, least_j = j;
            }
            const double e = from_ink + least;
            // Within a glyph the first of equal errors stays (lower ink, then lower ground).
            if (best_k < 0 || e < best_error || (e == best_error && k < best_k))
                best_error = e, best_k = k, best_ink = static_cast<int>(a), best_ground = p.backs[static_cast<std::size_t>(least_j)];
        }
    };
    for (int o = 0; o < ordered; ++o) {
        const int k = order[static_cast<std::size_t>(o)];
        if (best_k >= 0 && parts_of[static_cast<std::size_t>(k)].bound > best_error) break;
        measure(k);
    }
    cell_result result;
    result.code = first_glyph + best_k;
    result.ink = c[static_cast<std::size_t>(best_ink)];
    result.mean_or_ground = c[static_cast<std::size_t>(ground == ground_model::best ? best_ground : cell_ground)];
    // Flat: the full block, in the one colour painted.
    if (result.ink == c[static_cast<std::size_t>(best_ground)]) result.code = full_block;
    return result;
}

cell_result match_block_in_palette(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                   const cell_palette& palette) {
    return match_block_in_palette(cell, glyphs, ground, palette_tables(palette));
}

}  // namespace blockweave
