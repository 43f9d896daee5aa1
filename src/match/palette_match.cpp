#include "palette_match.h"

#include "xterm_match.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>

#include <immintrin.h>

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

palette_tables::palette_tables(const cell_palette& p) : palette(p) {
    for (const colour& c : p.colours) {
        r.push_back(c.r), g.push_back(c.g), b.push_back(c.b);
        squares.push_back(double{1.0} * c.r * c.r + double{1.0} * c.g * c.g + double{1.0} * c.b * c.b);
    }
    if (p.layout == cell_palette::kind::listed) {
        const std::size_t n = p.colours.size();
        for (std::size_t i = 0; i < max_tried; ++i) {
            const colour c = i < n ? p.colours[i] : colour{};
            red[i] = c.r, green[i] = c.g, blue[i] = c.b, square[i] = c.r * c.r + c.g * c.g + c.b * c.b;
            past[i] = i < n ? 0 : -1;
        }
    }
}

namespace {

// --- A listed palette -------------------------------------------------------------------------
//
// With S and R the sums of the pixels under and outside a glyph's n ink pixels (m = 128 − n), Q
// the sum of the squares of the cell's components and T its sum, painting ink a and ground b
// has the squared error
//   Σ|p − painted|² = Q + f(a) + g(b),   f(a) = n·|a|² − 2·a·S,   g(b) = m·|b|² − 2·b·R,
// and the error 128·(Q + f(a) + g(b)) + w·|T − n·a − m·b|². f and g of all the colours of a glyph
// are one row of int32 lanes each: n·|a|² and 2·a·S are at most 2·128·3·255² < 2^26, exact.
// Q + f(a) + g(b), never negative, bounds a pair's error from below, Q + least f + g(b) a
// ground's, Q + f(a) + least g an ink's and Q + least f + least g a glyph's. Only the pairs
// whose bound does not exceed the best error so far are measured, found as bits of lane
// comparisons; the best error only falls, so a bit set too early is checked again.

using ints16 = std::int32_t __attribute__((vector_size(64)));
using ints8 = std::int32_t __attribute__((vector_size(32)));
using ints4 = std::int32_t __attribute__((vector_size(16)));
static_assert(max_tried == 16, "a palette's colours fill one row of 16 lanes");

// Above any bound: a lane that is never chosen (a colour past the palette, a ground not tried).
constexpr std::int32_t never = INT32_MAX / 4;

struct listed_rows {
    alignas(64) std::array<ints16, glyph_count> f, g;  // g holds `never` outside the grounds tried
    std::array<std::int32_t, glyph_count> least_f, least_g;
};

[[gnu::always_inline]] inline std::int32_t least_lane(const ints16& v) {
    ints8 a = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), b = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    a = a < b ? a : b;
    ints4 c = __builtin_shufflevector(a, a, 0, 1, 2, 3), d = __builtin_shufflevector(a, a, 4, 5, 6, 7);
    c = c < d ? c : d;
    d = __builtin_shufflevector(c, c, 2, 3, 0, 1);
    c = c < d ? c : d;
    d = __builtin_shufflevector(c, c, 1, 0, 3, 2);
    c = c < d ? c : d;
    return c[0];
}

// The lanes of a row at most `limit`, as bits: one comparison per instruction set.
struct sse2_lanes {
    static unsigned at_most(const ints16& row, std::int32_t limit) {
        const __m128i l = _mm_set1_epi32(limit);
        unsigned above = 0;
        for (int q = 0; q < 4; ++q) {
            __m128i part;
            __builtin_memcpy(&part, reinterpret_cast<const char*>(&row) + 16 * q, sizeof part);
            above |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(part, l)))) << (4 * q);
        }
        return ~above & 0xFFFF;
    }
};
struct avx2_lanes {
    [[gnu::target("avx2")]] static unsigned at_most(const ints16& row, std::int32_t limit) {
        const __m256i l = _mm256_set1_epi32(limit);
        __m256i low, high;
        __builtin_memcpy(&low, &row, sizeof low);
        __builtin_memcpy(&high, reinterpret_cast<const char*>(&row) + 32, sizeof high);
        const unsigned above = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(low, l)))) |
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(high, l)))) << 8;
        return ~above & 0xFFFF;
    }
};
struct avx512_lanes {
    [[gnu::target("avx512f")]] static unsigned at_most(const ints16& row, std::int32_t limit) {
        __m512i v;
        __builtin_memcpy(&v, &row, sizeof v);
        return _mm512_cmple_epi32_mask(v, _mm512_set1_epi32(limit));
    }
};

// A bound as a lane limit. Real lanes lie within ±2^26, so a limit above them all stays below
// `never`, and one below them all at -2^27.
std::int32_t as_limit(wide v) { return static_cast<std::int32_t>(std::clamp<wide>(v, -(1 << 27), never - 1)); }

template <class lanes>
cell_result match_in_listed(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                            const palette_tables& tables) {
    const cell_palette& palette = tables.palette;
    const auto& c = palette.colours;
    ink_component_sums sums;
    sum_ink_components(cell, glyphs, sums);
    const std::int32_t squares = sums.squares;  // Q
    const auto& T = sums.whole;
    const int cell_ground = nearest_in_palette(palette, T, cell_pixels, palette.grounds);
    // The grounds tried by a glyph with pixels outside its ink: all under the best ground, else one.
    const int fixed = ground == ground_model::black ? palette.black : cell_ground;
    const int ground_from = ground == ground_model::best ? 0 : fixed;
    const int ground_to = ground == ground_model::best ? palette.grounds : fixed + 1;

    // The rows: 128·|x|² − 2·x·T for each colour x is g(x) + n·|x|² − 2·x·S.
    const ints16 base = 128 * tables.square - 2 * (tables.red * T[0] + tables.green * T[1] + tables.blue * T[2]);
    ints16 not_tried;  // lanes of -1 for the colours that are not grounds tried
    for (int x = 0; x < max_tried; ++x) not_tried[x] = x >= ground_from && x < ground_to ? 0 : -1;
    listed_rows rows;
    for (int k = 0; k < glyph_count; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        const int n = glyphs.ink_count[kk];
        const ints16 dot = tables.red * sums.r[kk] + tables.green * sums.g[kk] + tables.blue * sums.b[kk];
        const ints16 n_square = tables.square * n;
        const ints16 f = n_square - 2 * dot, g = base - n_square + 2 * dot;
        rows.f[kk] = (tables.past & never) | (~tables.past & f);
        rows.g[kk] = (not_tried & never) | (~not_tried & g);
        rows.least_f[kk] = least_lane(rows.f[kk]);
        rows.least_g[kk] = least_lane(rows.g[kk]);
    }

    const wide w = palette.mean_weight;
    // The best so far: error, glyph, ink, ground. It starts as the flat painting in the one colour
    // every glyph can paint flat (black, or the cell's ground), by the first glyph: a pair of the
    // search, so the search ends with it or with a better one.
    int best_k = 0;
    while (glyphs.repeats_earlier[static_cast<std::size_t>(best_k)]) ++best_k;
    int best_ink = fixed, best_ground = fixed;
    wide best_error;
    {
        const colour& f = c[static_cast<std::size_t>(fixed)];
        const wide dr = T[0] - wide{128} * f.r, dg = T[1] - wide{128} * f.g, db = T[2] - wide{128} * f.b;
        const wide flat = wide{squares} - 2 * (wide{f.r} * T[0] + wide{f.g} * T[1] + wide{f.b} * T[2]) +
                          128 * (wide{f.r} * f.r + wide{f.g} * f.g + wide{f.b} * f.b);
        best_error = 128 * flat + w * (dr * dr + dg * dg + db * db);
    }
    const unsigned grounds_tried = ((1u << ground_to) - 1) & ~((1u << ground_from) - 1);
    const int all_ink_ground = ground == ground_model::black ? fixed : cell_ground;
    // Glyph k: its pairs in the search's order (ink, then ground), each replacing the best when
    // its error is lower, or equal with a lower code. A glyph without ink takes its inks from
    // the grounds tried (its ink is not seen); a glyph all ink paints its ground in black or the
    // cell's ground (not seen either).
    auto measure = [&](int k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        const int n = glyphs.ink_count[kk], m = cell_pixels - n;
        const wide least_g = m == 0 ? 0 : rows.least_g[kk];
        if (squares + rows.least_f[kk] + least_g > best_error >> 7) return;
        unsigned inks = n == 0 ? grounds_tried : lanes::at_most(rows.f[kk], as_limit((best_error >> 7) - squares - least_g));
        while (inks != 0) {
            const int a = std::countr_zero(inks);
            inks &= inks - 1;
            const wide from_ink = squares + (n == 0 ? 0 : rows.f[kk][a]);
            if (from_ink + least_g > best_error >> 7) continue;
            unsigned backs = m == 0 ? 1u << all_ink_ground : lanes::at_most(rows.g[kk], as_limit((best_error >> 7) - from_ink));
            const colour& ink = c[static_cast<std::size_t>(a)];
            const wide ur = T[0] - wide{n} * ink.r, ug = T[1] - wide{n} * ink.g, ub = T[2] - wide{n} * ink.b;
            while (backs != 0) {
                const int b = std::countr_zero(backs);
                backs &= backs - 1;
                const wide squared = from_ink + (m == 0 ? 0 : rows.g[kk][b]);
                const colour& back = c[static_cast<std::size_t>(b)];
                const wide dr = ur - wide{m} * back.r, dg = ug - wide{m} * back.g, db = ub - wide{m} * back.b;
                const wide e = 128 * squared + w * (dr * dr + dg * dg + db * db);
                if (e < best_error || (e == best_error && k < best_k)) best_error = e, best_k = k, best_ink = a, best_ground = b;
            }
        }
    };
    // The glyph of the least bound first, for a low best error early; then the others in code order.
    int first = best_k;
    for (int k = 0; k < glyph_count; ++k)
        if (!glyphs.repeats_earlier[static_cast<std::size_t>(k)] &&
            rows.least_f[static_cast<std::size_t>(k)] + rows.least_g[static_cast<std::size_t>(k)] <
                rows.least_f[static_cast<std::size_t>(first)] + rows.least_g[static_cast<std::size_t>(first)])
            first = k;
    measure(first);
    for (int k = 0; k < glyph_count; ++k)
        if (k != first && !glyphs.repeats_earlier[static_cast<std::size_t>(k)]) measure(k);

    cell_result result;
    result.code = first_glyph + best_k;
    result.ink = c[static_cast<std::size_t>(best_ink)];
    result.mean_or_ground = c[static_cast<std::size_t>(ground == ground_model::best ? best_ground : cell_ground)];
    if (result.ink == c[static_cast<std::size_t>(best_ground)]) result.code = full_block;  // flat
    return result;
}

cell_result match_in_listed_sse2(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                 const palette_tables& tables) {
    return match_in_listed<sse2_lanes>(cell, glyphs, ground, tables);
}

[[gnu::target("avx2,fma,bmi,popcnt"), gnu::flatten]] cell_result match_in_listed_avx2(
    const cell_block& cell, const glyph_set& glyphs, ground_model ground, const palette_tables& tables) {
    return match_in_listed<avx2_lanes>(cell, glyphs, ground, tables);
}

[[gnu::target("avx512f,avx2,fma,bmi,popcnt"), gnu::flatten]] cell_result match_in_listed_avx512(
    const cell_block& cell, const glyph_set& glyphs, ground_model ground, const palette_tables& tables) {
    return match_in_listed<avx512_lanes>(cell, glyphs, ground, tables);
}

}  // namespace

cell_result match_block_in_palette(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                   const palette_tables& tables) {
    static const vector_unit widest = vector_unit_available(vector_unit::avx512) ? vector_unit::avx512
                                      : vector_unit_available(vector_unit::avx2)   ? vector_unit::avx2
                                                                                   : vector_unit::sse2;
    return match_block_in_palette(cell, glyphs, ground, tables, widest);
}

cell_result match_block_in_palette(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                   const palette_tables& tables, vector_unit unit) {
    if (tables.palette.layout == cell_palette::kind::xterm) return match_in_xterm(cell, glyphs, ground, tables, unit);
    switch (unit) {
        case vector_unit::avx512: return match_in_listed_avx512(cell, glyphs, ground, tables);
        case vector_unit::avx2: return match_in_listed_avx2(cell, glyphs, ground, tables);
        case vector_unit::sse2: break;
    }
    return match_in_listed_sse2(cell, glyphs, ground, tables);
}

cell_result match_block_in_palette(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                   const cell_palette& palette) {
    return match_block_in_palette(cell, glyphs, ground, palette_tables(palette));
}

}  // namespace blockweave
