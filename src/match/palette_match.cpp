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

int nearest_in_xterm(const cell_palette& palette, const std::array<int, 3>& sum, int n) {
    const int cube = nearest_cube(sum, n), grey = nearest_grey(sum, n);
    // The cube comes first (codes 16..231), the ramp after (232..255): a tie keeps the cube.
    return spread(sum, n, palette.colours[216 + grey]) < spread(sum, n, palette.colours[cube]) ? 216 + grey : cube;
}

palette_tables::palette_tables(const cell_palette& p) : palette(p) {
    if (p.layout == cell_palette::kind::listed) {
        const std::size_t n = p.colours.size();
        for (std::size_t i = 0; i < max_tried; ++i) {
            const colour c = i < n ? p.colours[i] : colour{};
            red[i] = c.r, green[i] = c.g, blue[i] = c.b, square[i] = c.r * c.r + c.g * c.g + c.b * c.b;
            past[i] = i < n ? 0 : -1;
            not_ground_lanes[i] = static_cast<int>(i) < p.grounds ? 0 : -1;
            real_red[i] = c.r, real_green[i] = c.g, real_blue[i] = c.b, real_square[i] = square[i];
            unused[i] = i < n ? 0.0 : __builtin_inf();
            not_ground[i] = static_cast<int>(i) < p.grounds ? 0.0 : __builtin_inf();
            for (std::size_t j = 0; j < max_tried; ++j) {
                const colour d = j < n ? p.colours[j] : colour{};
                dot[i][j] = c.r * d.r + c.g * d.g + c.b * d.b;
                only[i][j] = i == j ? 0.0 : __builtin_inf();
            }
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
// and the error 128·(Q + f(a) + g(b)) + w·|T − n·a − m·b|². Under one ground (black, mean) each
// glyph has at most 16 paintings, all measured, a vector of glyphs at a time. Under the best
// ground the pairs are pruned: Q + f(a) + g(b), never negative, bounds a pair's error from
// below (in 128ths), Q + f(a) + least g an ink's and Q + least f + least g a glyph's. f of all
// the colours of a glyph is one row of int32 lanes (n·|a|² and 2·a·S are at most
// 2·128·3·255² < 2^26, exact), and the inks within a bound are found as bits of lane
// comparisons; each such ink is then measured over all the grounds at once, in doubles.

using ints16 = std::int32_t __attribute__((vector_size(64)));
using ints8 = std::int32_t __attribute__((vector_size(32)));
using ints4 = std::int32_t __attribute__((vector_size(16)));
using bytes16 = std::uint8_t __attribute__((vector_size(16)));
static_assert(max_tried == 16, "a palette's colours fill one row of 16 lanes");

// Above any bound: a lane that is never chosen (a colour past the palette, a ground not tried).
constexpr std::int32_t never = INT32_MAX / 4;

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

// `base` + the index of each bit set, in order, written to `out` (which has room for 16); returns how many.
[[gnu::always_inline]] inline int list_bits(unsigned bits, std::int32_t base, std::int32_t* out) {
    int count = 0;
    for (; bits != 0; bits &= bits - 1) out[count++] = base + std::countr_zero(bits);
    return count;
}

// The lanes of a row (16 aligned lanes) at most `limit`, as bits: one comparison per instruction set; and the
// list of the bits set (list_bits), in one instruction where there is one.
struct sse2_lanes {
    using real = double __attribute__((vector_size(16)));
    using ints = std::int32_t __attribute__((vector_size(8)));
    using row_ints = std::int32_t __attribute__((vector_size(16)));
    static unsigned at_most(const std::int32_t* row, std::int32_t limit) {
        const __m128i l = _mm_set1_epi32(limit);
        unsigned above = 0;
        for (int q = 0; q < 4; ++q) {
            __m128i part;
            __builtin_memcpy(&part, row + 4 * q, sizeof part);
            above |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(part, l)))) << (4 * q);
        }
        return ~above & 0xFFFF;
    }
    static int list(unsigned bits, std::int32_t base, std::int32_t* out) { return list_bits(bits, base, out); }
};
struct avx2_lanes {
    using real = double __attribute__((vector_size(32)));
    using ints = std::int32_t __attribute__((vector_size(16)));
    using row_ints = std::int32_t __attribute__((vector_size(32)));
    [[gnu::target("avx2")]] static unsigned at_most(const std::int32_t* row, std::int32_t limit) {
        const __m256i l = _mm256_set1_epi32(limit);
        __m256i low, high;
        __builtin_memcpy(&low, row, sizeof low);
        __builtin_memcpy(&high, row + 8, sizeof high);
        const unsigned above = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(low, l)))) |
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(high, l)))) << 8;
        return ~above & 0xFFFF;
    }
    // Eight bits at a time, their lanes from a table: the bits' indices, in order, in 8 bytes.
    [[gnu::target("avx2,popcnt")]] static int list(unsigned bits, std::int32_t base, std::int32_t* out) {
        static constexpr auto indices = [] {
            std::array<std::uint64_t, 256> t{};
            for (unsigned b = 0; b < 256; ++b)
                for (unsigned i = 0, k = 0; i < 8; ++i)
                    if (b >> i & 1) t[b] |= std::uint64_t{i} << (8 * k++);
            return t;
        }();
        int count = 0;
        for (int half = 0; half < 2; ++half) {
            const unsigned byte = bits >> (8 * half) & 0xFF;
            const __m256i lanes = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(indices[byte])));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + count), _mm256_add_epi32(lanes, _mm256_set1_epi32(base + 8 * half)));
            count += std::popcount(byte);
        }
        return count;
    }
};
struct avx512_lanes {
    using real = double __attribute__((vector_size(64)));
    using ints = std::int32_t __attribute__((vector_size(32)));
    using row_ints = std::int32_t __attribute__((vector_size(64)));
    [[gnu::target("avx512f")]] static unsigned at_most(const std::int32_t* row, std::int32_t limit) {
        __m512i v;
        __builtin_memcpy(&v, row, sizeof v);
        return _mm512_cmple_epi32_mask(v, _mm512_set1_epi32(limit));
    }
    [[gnu::target("avx512f,popcnt")]] static int list(unsigned bits, std::int32_t base, std::int32_t* out) {
        const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // Compressed in a register and stored whole (`out` has room for 16): a compressing store
        // to memory is slow on some processors.
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(static_cast<__mmask16>(bits), _mm512_add_epi32(lanes, _mm512_set1_epi32(base))));
        return std::popcount(bits);
    }
};

// A bound as a lane limit. Real lanes lie within ±2^26, so a limit above them all stays below
// `never`, and one below them all at -2^27.
std::int32_t as_limit(wide v) { return static_cast<std::int32_t>(std::clamp<wide>(v, -(1 << 27), never - 1)); }

// A row of doubles, one lane a colour, in the processor's widest vectors: `parts` of them.
template <class real>
constexpr int parts = max_tried * sizeof(double) / sizeof(real);
template <class real>
using real_row = std::array<real, parts<real>>;
constexpr double unreachable = __builtin_inf();

// Part p of a row of the tables (a plain load: the tables are aligned to whole vectors).
template <class real>
[[gnu::always_inline]] inline void get(const palette_tables::real_row& r, int p, real& out) {
    __builtin_memcpy(&out, r.data() + p * (sizeof(real) / sizeof(double)), sizeof out);
}

// The least lane of a vector, and of a row.
template <class real>
[[gnu::always_inline]] inline double least_lane(real v) {
    using reals4 = double __attribute__((vector_size(32)));
    using reals2 = double __attribute__((vector_size(16)));
    reals2 pair;
    if constexpr (sizeof(real) == 64) {
        const reals4 a = __builtin_shufflevector(v, v, 0, 1, 2, 3), b = __builtin_shufflevector(v, v, 4, 5, 6, 7);
        const reals4 c = a < b ? a : b;
        const reals2 d = __builtin_shufflevector(c, c, 0, 1), e = __builtin_shufflevector(c, c, 2, 3);
        pair = d < e ? d : e;
    } else if constexpr (sizeof(real) == 32) {
        const reals2 d = __builtin_shufflevector(v, v, 0, 1), e = __builtin_shufflevector(v, v, 2, 3);
        pair = d < e ? d : e;
    } else {
        pair = v;
    }
    return pair[0] < pair[1] ? pair[0] : pair[1];
}
template <class real>
[[gnu::always_inline]] inline double least_lane(const real_row<real>& row) {
    real least = row[0];
    for (int p = 1; p < parts<real>; ++p) least = row[p] < least ? row[p] : least;
    return least_lane(least);
}

// The part of a fixed ground f of a glyph's error: 128·g(f) + w·(m²·|f|² − 2·m·f·T) for the m =
// 128 − n pixels outside the ink, whose sum is T − S (doubles, or vectors of them for several
// glyphs).
template <class number>
[[gnu::always_inline]] inline void fixed_ground_part(const number& n, const number& sr, const number& sg, const number& sb,
                                                     const std::array<int, 3>& T, const std::array<double, 3>& f,
                                                     double f_square, double w, number& out) {
    const number m = cell_pixels - n, wm = w * m;
    out = (128.0 * m + wm * m) * f_square - 2 * ((128.0 * (T[0] - sr) + wm * T[0]) * f[0] +
                                                 (128.0 * (T[1] - sg) + wm * T[1]) * f[1] +
                                                 (128.0 * (T[2] - sb) + wm * T[2]) * f[2]);
}

template <class lanes>
[[gnu::always_inline]] inline cell_result match_in_listed(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                                          const palette_tables& tables) {
    using real = typename lanes::real;
    using row = real_row<real>;
    const cell_palette& palette = tables.palette;
    const auto& c = palette.colours;
    ink_component_sums sums;
    sum_ink_components(cell, glyphs, sums);
    const std::int32_t squares = sums.squares;  // Q
    const auto& T = sums.whole;
    // 128·|x|² − 2·x·T for each colour x: with |T|², 128 times the squared distance of x from the
    // cell's mean, times 128². The cell's ground is the ground of least, the first of equal ones.
    const ints16 base = 128 * tables.square - 2 * (tables.red * T[0] + tables.green * T[1] + tables.blue * T[2]);
    const ints16 base_of_grounds = (tables.not_ground_lanes & never) | (~tables.not_ground_lanes & base);
    const std::int32_t least_base = least_lane(base_of_grounds);
    int cell_ground = 0;
    while (base_of_grounds[cell_ground] != least_base) ++cell_ground;
    // The ground of a glyph with pixels outside its ink under the black and mean grounds, and
    // the ground of a glyph all ink under every model (it is not seen).
    const int fixed = ground == ground_model::black ? palette.black : cell_ground;
    const double w = palette.mean_weight;
    // Painting ink a over a glyph's n ink pixels (summing to S) and ground b over the m others
    // (summing to R = T − S) has the error
    //   E = 128·Q + w·|T|² + F(a) + G(b) + 2·w·n·m·(a·b),
    //   F(a) = (128·n + w·n²)·|a|² − 2·a·(128·S + w·n·T),  G(b) likewise with m and R:
    // 128·(Q + f(a) + g(b)) + w·|T − n·a − m·b|² expanded. Every product and sum on the way is a
    // whole number below 2^40, so doubles hold them exactly, fused or not, in any order.
    const double constant =
        128.0 * squares + w * (double{1.0} * T[0] * T[0] + double{1.0} * T[1] * T[1] + double{1.0} * T[2] * T[2]);

    // The best: its error, glyph, ink and ground.
    double best_error = unreachable;
    int best_k = -1, best_ink = fixed, best_ground = fixed;

    if (ground != ground_model::best) {
        // One ground: every glyph's least error over all the inks, a vector of glyphs at a time,
        // colour by colour; then the least of those, the lowest code first, and its lowest ink
        // from the glyph's row. A glyph without ink paints the ground alone, its ink taken to be
        // the ground (not seen).
        const colour& f = c[static_cast<std::size_t>(fixed)];
        const double fixed_square = double{1.0} * f.r * f.r + double{1.0} * f.g * f.g + double{1.0} * f.b * f.b;
        // The ground's components, for its part of each glyph's error (fixed_ground_part).
        const std::array<double, 3> fc = {double{1.0} * f.r, double{1.0} * f.g, double{1.0} * f.b};
        constexpr int width = sizeof(real) / sizeof(double);
        using ints = typename lanes::ints;
        static_assert(glyph_count % width == 0);
        alignas(64) std::array<double, glyph_count> least;
        const double* dot_f = tables.dot[static_cast<std::size_t>(fixed)].data();
        for (int k = 0; k < glyph_count; k += width) {
            ints ni, ri, gi, bi;
            __builtin_memcpy(&ni, &glyphs.ink_count[static_cast<std::size_t>(k)], sizeof ni);
            __builtin_memcpy(&ri, &sums.r[static_cast<std::size_t>(k)], sizeof ri);
            __builtin_memcpy(&gi, &sums.g[static_cast<std::size_t>(k)], sizeof gi);
            __builtin_memcpy(&bi, &sums.b[static_cast<std::size_t>(k)], sizeof bi);
            const real n = __builtin_convertvector(ni, real), sr = __builtin_convertvector(ri, real),
                       sg = __builtin_convertvector(gi, real), sb = __builtin_convertvector(bi, real);
            real from_ground;
            fixed_ground_part(n, sr, sg, sb, T, fc, fixed_square, w, from_ground);
            from_ground += constant;
            const real scale = 128.0 * n + w * n * n, wn = w * n, cross = 2 * w * n * (cell_pixels - n);
            const real vr = 128.0 * sr + wn * T[0], vg = 128.0 * sg + wn * T[1], vb = 128.0 * sb + wn * T[2];
            real low = unreachable + real{};
            for (std::size_t x = 0; x < c.size(); ++x) {
                const real e = from_ground + (scale * tables.real_square[x] -
                                              2 * (vr * tables.real_red[x] + vg * tables.real_green[x] + vb * tables.real_blue[x]) +
                                              cross * dot_f[x]);
                low = e < low ? e : low;
            }
            low = n == 0 ? from_ground : low;
            __builtin_memcpy(&least[static_cast<std::size_t>(k)], &low, sizeof low);
        }
        for (int k = 0; k < glyph_count; ++k)
            if (!glyphs.repeats_earlier[static_cast<std::size_t>(k)]) best_error = std::min(best_error, least[static_cast<std::size_t>(k)]);
        best_k = 0;
        while (glyphs.repeats_earlier[static_cast<std::size_t>(best_k)] || least[static_cast<std::size_t>(best_k)] != best_error) ++best_k;
        const int n = glyphs.ink_count[static_cast<std::size_t>(best_k)];
        if (n > 0) {
            const std::array<int, 3> S = sums.under_ink(best_k);
            double from_ground;
            fixed_ground_part(double{1.0} * n, double{1.0} * S[0], double{1.0} * S[1], double{1.0} * S[2], T, fc, fixed_square,
                              w, from_ground);
            from_ground += constant;
            const double scale = 128.0 * n + w * n * n, wn = w * n, cross = 2 * w * n * (cell_pixels - n);
            const double vr = 128.0 * S[0] + wn * T[0], vg = 128.0 * S[1] + wn * T[1], vb = 128.0 * S[2] + wn * T[2];
            best_ink = 0;  // the lowest ink of the least error
            while (from_ground + (scale * tables.real_square[static_cast<std::size_t>(best_ink)] -
                                  2 * (vr * tables.real_red[static_cast<std::size_t>(best_ink)] +
                                       vg * tables.real_green[static_cast<std::size_t>(best_ink)] +
                                       vb * tables.real_blue[static_cast<std::size_t>(best_ink)]) +
                                  cross * dot_f[best_ink]) != best_error)
                ++best_ink;
        }
    } else {
        // Every pair of an ink and a ground, pruned by the squared error alone. With S the sum of
        // a glyph's n ink pixels and R of its m = 128 − n others, the squared error of a pair is
        //   Σ|p − painted|² = Q + f(a) + g(b),   f(a) = n·|a|² − 2·a·S,   g(b) = m·|b|² − 2·b·R,
        // and 128 times it bounds the pair's error from below (the weighted term is never
        // negative). f and g of all the colours of a glyph are one row of int32 lanes each: n·|a|²
        // and 2·a·S are at most 2·128·3·255² < 2^26, exact. Q + least f + least g bounds a
        // glyph's error, Q + f(a) + least g an ink's; the inks within the best error so far are
        // found as bits of lane comparisons. For each such ink the errors over all the grounds
        // are one row of doubles, and a glyph's least error, lowest ink and lowest ground first,
        // is compared with the best once the glyph is done.
        // The least f and least g of every glyph, sixteen glyphs a vector, colour by colour:
        // g(x) = m·|x|² − 2·x·R is 128·|x|² − 2·x·T − f(x).
        alignas(64) std::array<std::int32_t, glyph_count> least_f, least_g;
        static_assert(glyph_count % 16 == 0);
        std::array<ints16, glyph_count / 16> bounds;  // least f + least g
        ints16 least_bound = never + ints16{};
        for (int k = 0; k < glyph_count; k += 16) {
            ints16 n, sr, sg, sb;
            __builtin_memcpy(&n, &glyphs.ink_count[static_cast<std::size_t>(k)], sizeof n);
            __builtin_memcpy(&sr, &sums.r[static_cast<std::size_t>(k)], sizeof sr);
            __builtin_memcpy(&sg, &sums.g[static_cast<std::size_t>(k)], sizeof sg);
            __builtin_memcpy(&sb, &sums.b[static_cast<std::size_t>(k)], sizeof sb);
            ints16 lf = never + ints16{}, lg = never + ints16{};
            for (int x = 0; x < static_cast<int>(c.size()); ++x) {
                const ints16 f = n * tables.square[x] - 2 * (sr * tables.red[x] + sg * tables.green[x] + sb * tables.blue[x]);
                lf = f < lf ? f : lf;
                const ints16 g = base[x] - f;
                if (x < palette.grounds) lg = g < lg ? g : lg;
            }
            __builtin_memcpy(&least_f[static_cast<std::size_t>(k)], &lf, sizeof lf);
            __builtin_memcpy(&least_g[static_cast<std::size_t>(k)], &lg, sizeof lg);
            // The glyph's bound, `never` for a repeated shape.
            bytes16 repeats;
            __builtin_memcpy(&repeats, &glyphs.repeats_earlier[static_cast<std::size_t>(k)], sizeof repeats);
            static_assert(sizeof(bool) == 1);
            const ints16 bound = __builtin_convertvector(repeats, ints16) != 0 ? never + ints16{} : lf + lg;
            least_bound = least_bound < bound ? least_bound : bound;
            bounds[static_cast<std::size_t>(k / 16)] = bound;
        }
        // The limit at first: the flat painting in the cell's ground, which the first glyph
        // paints with that colour as its ink and its ground (a pair of the search), so that the
        // search ends with it or a better pair.
        {
            const colour& f = c[static_cast<std::size_t>(fixed)];
            const wide dr = T[0] - wide{128} * f.r, dg = T[1] - wide{128} * f.g, db = T[2] - wide{128} * f.b;
            const wide flat = wide{squares} - 2 * (wide{f.r} * T[0] + wide{f.g} * T[1] + wide{f.b} * T[2]) +
                              128 * (wide{f.r} * f.r + wide{f.g} * f.g + wide{f.b} * f.b);
            best_error = static_cast<double>(128 * flat + palette.mean_weight * (dr * dr + dg * dg + db * db));
        }
        const unsigned grounds_tried = (1u << palette.grounds) - 1;
        row not_a_ground, all_ink_ground, dot_t;  // dot_t: x·T
        for (int p = 0; p < parts<real>; ++p) {
            real r, g, b;
            get(tables.real_red, p, r), get(tables.real_green, p, g), get(tables.real_blue, p, b);
            dot_t[p] = T[0] * r + T[1] * g + T[2] * b;
        }
        for (int p = 0; p < parts<real>; ++p)
            get(tables.not_ground, p, not_a_ground[p]), get(tables.only[static_cast<std::size_t>(fixed)], p, all_ink_ground[p]);
        // The search goes in two rounds, the glyph of the least bound alone first (for a low best
        // error early), then the others within the bound of its error, each in three steps with
        // no branch on the data for each ink: each glyph within the bound gives the rows of its
        // parts and lists its inks within it (16·k + ink, in order); each listed ink gives its
        // errors over all the grounds, and each ground keeps its least error and the first listed
        // ink reaching it; the least of those, the first listed ink of equal ones (the lowest
        // code, then ink) and its lowest ground, is set against the best so far.
        alignas(64) std::array<row, glyph_count> ground_rows, ink_rows;
        std::array<double, glyph_count> cross_of;
        alignas(64) std::array<std::int32_t, glyph_count * max_tried + max_tried> listed;  // room for a whole row
        int count = 0;
        auto list = [&](int k, wide limit) {  // limit: the squared error within the best
            const std::size_t kk = static_cast<std::size_t>(k);
            const int n = glyphs.ink_count[kk], m = cell_pixels - n;
            const wide least_g_k = m == 0 ? 0 : least_g[kk];
            if (squares + least_f[kk] + least_g_k > limit) return;
            const std::array<int, 3> S = sums.under_ink(k);
            // A glyph without ink takes its inks from the grounds (its ink is not seen); a glyph all
            // ink paints its ground in the cell's ground (not seen either).
            // f of every colour (`never` past the palette), in the instruction set's own vectors.
            alignas(64) std::array<std::int32_t, max_tried> f;
            {
                using part = typename lanes::row_ints;
                constexpr int width = sizeof(part) / sizeof(std::int32_t);
                for (int q = 0; q < max_tried / width; ++q) {
                    part square, r, g, b, past;
                    __builtin_memcpy(&square, reinterpret_cast<const std::int32_t*>(&tables.square) + q * width, sizeof square);
                    __builtin_memcpy(&r, reinterpret_cast<const std::int32_t*>(&tables.red) + q * width, sizeof r);
                    __builtin_memcpy(&g, reinterpret_cast<const std::int32_t*>(&tables.green) + q * width, sizeof g);
                    __builtin_memcpy(&b, reinterpret_cast<const std::int32_t*>(&tables.blue) + q * width, sizeof b);
                    __builtin_memcpy(&past, reinterpret_cast<const std::int32_t*>(&tables.past) + q * width, sizeof past);
                    const part v = (past & never) | (~past & (square * n - 2 * (r * S[0] + g * S[1] + b * S[2])));
                    __builtin_memcpy(f.data() + q * width, &v, sizeof v);
                }
            }
            const unsigned inks = n == 0 ? grounds_tried : lanes::at_most(f.data(), as_limit(limit - squares - least_g_k));
            // F(x) = (128·n + w·n²)·|x|² − 256·x·S − 2·w·n·x·T and
            // G(x) = (128·m + w·m²)·|x|² + 256·x·S − 2·(128 + w·m)·x·T (R = T − S).
            const double ink_scale = 128.0 * n + w * n * n, ground_scale = 128.0 * m + w * m * m;
            const double ink_t = 2 * w * n, ground_t = 2 * (128 + w * m);
            for (int p = 0; p < parts<real>; ++p) {
                real r, g, b, square;
                get(tables.real_red, p, r), get(tables.real_green, p, g), get(tables.real_blue, p, b);
                get(tables.real_square, p, square);
                const real dot_s = S[0] * r + S[1] * g + S[2] * b;
                ground_rows[kk][p] = ground_scale * square + 256 * dot_s - ground_t * dot_t[p] +
                                     (m == 0 ? all_ink_ground[p] : not_a_ground[p]);
                ink_rows[kk][p] = constant + (ink_scale * square - 256 * dot_s - ink_t * dot_t[p]);
            }
            cross_of[kk] = 2 * w * n * m;
            count += lanes::list(inks, 16 * k, &listed[static_cast<std::size_t>(count)]);
        };
        auto measure_listed = [&] {
            row least, which;
            least.fill(unreachable + real{});
            which.fill(real{});
            for (int i = 0; i < count; ++i) {
                const std::size_t k = static_cast<std::size_t>(listed[static_cast<std::size_t>(i)] >> 4);
                const std::size_t a = static_cast<std::size_t>(listed[static_cast<std::size_t>(i)] & 15);
                const double from_a = reinterpret_cast<const double*>(ink_rows[k].data())[a];
                for (int p = 0; p < parts<real>; ++p) {
                    real dot;
                    get(tables.dot[a], p, dot);
                    const real e = from_a + (ground_rows[k][p] + cross_of[k] * dot);
                    const auto lower = e < least[p];
                    least[p] = lower ? e : least[p];
                    which[p] = lower ? static_cast<double>(i) + real{} : which[p];
                }
            }
            const double lowest = least_lane<real>(least);
            if (count == 0 || lowest > best_error) return;
            alignas(64) const row lane_least = least, lane_which = which;
            const double* le = reinterpret_cast<const double*>(lane_least.data());
            const double* lw = reinterpret_cast<const double*>(lane_which.data());
            int b = -1;
            for (int x = 0; x < max_tried; ++x)
                if (le[x] == lowest && (b < 0 || lw[x] < lw[b])) b = x;
            const std::int32_t pair = listed[static_cast<std::size_t>(lw[b])];
            if (lowest < best_error || best_k < 0 || pair >> 4 < best_k)
                best_error = lowest, best_k = pair >> 4, best_ink = pair & 15, best_ground = b;
        };
        int first = 0;  // the glyph of the least bound, the lowest code of equal ones
        {
            const std::int32_t lowest = least_lane(least_bound);
            while (bounds[static_cast<std::size_t>(first / 16)][first % 16] != lowest) ++first;
        }
        list(first, static_cast<wide>(best_error) >> 7);
        measure_listed();
        count = 0;
        const wide limit = static_cast<wide>(best_error) >> 7;
        for (int k = 0; k < glyph_count; ++k)
            if (k != first && !glyphs.repeats_earlier[static_cast<std::size_t>(k)]) list(k, limit);
        measure_listed();
    }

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
