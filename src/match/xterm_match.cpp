#include "xterm_match.h"

#include <array>
#include <cstdint>
#include <limits>

namespace blockweave {

// How a cell is matched in xterm's colours, with the same result as measuring every tried pair of
// every glyph (palette_match.h):
//
// A glyph has n ink pixels summing to S and m = 128 − n others summing to R; T = S + R is the
// cell's sum and Q the sum of the squares of its components. Painting ink a over ground b costs
//   128·Q + Σ_c e_c(a_c, b_c),
//   e_c(x, y) = 128·(n·x² − 2·x·S_c + m·y² − 2·y·R_c) + w·(T_c − n·x − m·y)²
//             = F_c(x) + G_c(y) + K·x·y,
//   F_c(x) = 128·x·(n·x − 2·S_c) + w·(T_c − n·x)²,
//   G_c(y) = y·(128·(m·y − 2·R_c) + w·m·(m·y − 2·T_c)),   K = 2·w·n·m,
// one term a component. The cube colours tried for a part are every combination of a level set
// per component, so the least error of a cube ink over a cube ground is the sum over the
// components of each one's least e_c over its (at most 2×2) pairs of levels; a grey ink (v, v, v)
// over a cube ground has Σ_c F_c(v) + Σ_c least_y (G_c(y) + K·v·y), a cube ink over a grey
// ground likewise, and grey over grey is one of at most 4 sums. The least of these is the glyph's
// least error; under the black and the mean ground only the ink varies. 128·Q is the same for
// every glyph and is left out of the comparison.
//
// The least errors of all 48 glyphs come from lanes of doubles, a glyph a lane, without branches.
// Every value is a whole number: with weights up to 1024 (the options allow 64) all stay below
// 2^46 in size, so doubles hold them exactly, however the multiplications and additions are
// grouped or fused. The glyph of least error wins, the lower code among equal ones. Then its ink
// and ground are found again in 64-bit integers, ties settled as in the full search: the first
// pair in the search's order is the one of lower ink index, then lower ground index. Among cube
// pairs that is the lowest ink level then the lowest ground level, component by component (the
// index is 36·r + 6·g + b, and the pairs of least error are the combinations of each component's
// pairs of least error); across the four kinds, (error, ink index, ground index) is compared.
namespace {

using wide = std::int64_t;

// xterm's cube: palette index 36·r + 6·g + b (code 16 + that), each component one of six levels,
// 0 and then 55 + 40·l for l = 1..5. Its grey ramp: index 216 + k (code 232 + k), grey 8 + 10·k.
constexpr int cube_level[6] = {0, 95, 135, 175, 215, 255};
constexpr int first_grey = 216, last_step = 23;
constexpr int grey_of(int step) { return 8 + 10 * step; }

// --- The winning glyph's ink and ground, in integers --------------------------------------------

// The levels and grey steps tried for a part of n > 0 pixels summing to `sum`: per component the
// level at or below the mean and the one above it, and the grey steps at or below and above the
// mean of the three components; `high` repeats `low` where the mean is on it or above the last.
struct tried_levels {
    int low[3], high[3];
    int grey_low, grey_high;
};

tried_levels tried_around(const std::array<int, 3>& sum, int n) {
    tried_levels t;
    for (int ch = 0; ch < 3; ++ch) {
        int l = 0;
        while (l < 5 && wide{cube_level[l + 1]} * n <= sum[ch]) ++l;
        t.low[ch] = l;
        t.high[ch] = wide{cube_level[l]} * n == sum[ch] || l == 5 ? l : l + 1;
    }
    const wide total = wide{sum[0]} + sum[1] + sum[2];
    int s = 0;
    while (s < last_step && wide{grey_of(s + 1)} * 3 * n <= total) ++s;
    t.grey_low = s;
    t.grey_high = s < last_step && wide{grey_of(s)} * 3 * n < total ? s + 1 : s;
    return t;
}

struct glyph_part {
    wide n, m, w;
    std::array<int, 3> S, R, T;
};

// e_c(x, y) of the comment above, for component values x of the ink and y of the ground.
wide component_error(const glyph_part& p, int ch, int x, int y) {
    const wide d = p.T[ch] - p.n * x - p.m * y;
    return 128 * (p.n * x * x - 2 * wide{x} * p.S[ch] + p.m * y * y - 2 * wide{y} * p.R[ch]) + p.w * d * d;
}

struct pair_choice {
    wide error;
    int ink, ground;
    bool before(const pair_choice& o) const {
        if (error != o.error) return error < o.error;
        return ink != o.ink ? ink < o.ink : ground < o.ground;
    }
};

// The pair of least error, inks and grounds both tried around their parts' means.
pair_choice best_pair(const glyph_part& p, const tried_levels& inks, const tried_levels& grounds) {
    const int ink_steps[2] = {inks.grey_low, inks.grey_high}, ground_steps[2] = {grounds.grey_low, grounds.grey_high};
    pair_choice best{0, -1, -1};
    auto offer = [&](const pair_choice& c) {
        if (best.ink < 0 || c.before(best)) best = c;
    };
    // Cube over cube.
    {
        pair_choice c{0, 0, 0};
        for (int ch = 0; ch < 3; ++ch) {
            wide least = 0;
            int lx = -1, ly = -1;
            for (const int x : {inks.low[ch], inks.high[ch]})
                for (const int y : {grounds.low[ch], grounds.high[ch]}) {
                    const wide e = component_error(p, ch, cube_level[x], cube_level[y]);
                    if (lx < 0 || e < least) least = e, lx = x, ly = y;
                }
            c.error += least, c.ink = 6 * c.ink + lx, c.ground = 6 * c.ground + ly;
        }
        offer(c);
    }
    // Cube over grey.
    for (const int u : ground_steps) {
        pair_choice c{0, 0, first_grey + u};
        for (int ch = 0; ch < 3; ++ch) {
            wide least = 0;
            int lx = -1;
            for (const int x : {inks.low[ch], inks.high[ch]}) {
                const wide e = component_error(p, ch, cube_level[x], grey_of(u));
                if (lx < 0 || e < least) least = e, lx = x;
            }
            c.error += least, c.ink = 6 * c.ink + lx;
        }
        offer(c);
    }
    // Grey over cube.
    for (const int v : ink_steps) {
        pair_choice c{0, first_grey + v, 0};
        for (int ch = 0; ch < 3; ++ch) {
            wide least = 0;
            int ly = -1;
            for (const int y : {grounds.low[ch], grounds.high[ch]}) {
                const wide e = component_error(p, ch, grey_of(v), cube_level[y]);
                if (ly < 0 || e < least) least = e, ly = y;
            }
            c.error += least, c.ground = 6 * c.ground + ly;
        }
        offer(c);
    }
    // Grey over grey.
    for (const int v : ink_steps)
        for (const int u : ground_steps) {
            pair_choice c{0, first_grey + v, first_grey + u};
            for (int ch = 0; ch < 3; ++ch) c.error += component_error(p, ch, grey_of(v), grey_of(u));
            offer(c);
        }
    return best;
}

// The ink of least error over the one ground `back` (index `ground`), tried around the ink's mean.
pair_choice best_ink_over(const glyph_part& p, const tried_levels& inks, const colour& back, int ground) {
    const int z[3] = {back.r, back.g, back.b};
    pair_choice best{0, 0, ground};
    for (int ch = 0; ch < 3; ++ch) {
        wide least = 0;
        int lx = -1;
        for (const int x : {inks.low[ch], inks.high[ch]}) {
            const wide e = component_error(p, ch, cube_level[x], z[ch]);
            if (lx < 0 || e < least) least = e, lx = x;
        }
        best.error += least, best.ink = 6 * best.ink + lx;
    }
    for (const int v : {inks.grey_low, inks.grey_high}) {
        pair_choice c{0, first_grey + v, ground};
        for (int ch = 0; ch < 3; ++ch) c.error += component_error(p, ch, grey_of(v), z[ch]);
        if (c.before(best)) best = c;
    }
    return best;
}

// --- Every glyph's least error, in lanes ----------------------------------------------------------

template <int lanes>
struct lane_types;
template <>
struct lane_types<2> {
    using real = double __attribute__((vector_size(16)));
    using whole = std::int32_t __attribute__((vector_size(8)));
};
template <>
struct lane_types<4> {
    using real = double __attribute__((vector_size(32)));
    using whole = std::int32_t __attribute__((vector_size(16)));
};
template <>
struct lane_types<8> {
    using real = double __attribute__((vector_size(64)));
    using whole = std::int32_t __attribute__((vector_size(32)));
};

// The helpers take and give vectors by reference: vectors passed by value would be passed
// differently by the builds for different instruction sets.

// a = the least of a and b, lane by lane.
template <class real>
[[gnu::always_inline]] inline void keep_least(real& a, const real& b) {
    a = b < a ? b : a;
}

template <class types>
[[gnu::always_inline]] inline void load(const std::int32_t* from, typename types::real& out) {
    typename types::whole v;
    __builtin_memcpy(&v, from, sizeof v);
    out = __builtin_convertvector(v, typename types::real);
}

// A value v within ±2^51, rounded to the nearest whole number, is (v + 1.5·2^52) − 1.5·2^52:
// the sum lies between 2^52 and 2^53, where doubles are the whole numbers, so the addition
// rounds, and the subtraction is exact.
constexpr double past_fractions = 0x1.8p52;

// The level at or below the mean and the one above, from the whole number ⌊(sum − 55·count) /
// (40·count)⌋ (0 below the level 95), computed from the mean sum·inverse with inverse ≈ 1 /
// count. The quotient (whole numbers over a divisor 40·count ≤ 5120) is either whole or at least
// 1/5120 from the whole numbers around it; the computed one is off by less than 2^-40 (a few
// roundings, each of relative size 2^-53, of numbers below 2^10). Shifted by `slack` − 1/2, with
// 2^-40 < slack < 1/5120, it rounds to its floor. The same holds for the grey steps, (total −
// 24·count) / (30·count) with a divisor ≤ 3840. A part without pixels sums to 0 and comes with
// inverse 1: it gets level 0 and grey 8, and its colour changes no error.
constexpr double slack = 0x1p-14;

template <class real>
struct level_pair {
    real low, high;              // the component levels
    real count_low, count_high;  // count · level
};

template <class real>
[[gnu::always_inline]] inline void levels_around(const real& sum, const real& count, const real& inverse,
                                                 level_pair<real>& out) {
    const real zero{};
    real over_first = sum * inverse - 55.0;
    over_first = over_first > zero ? over_first : zero;
    const real l = (over_first * 0.025 + (slack - 0.5) + past_fractions) - past_fractions;
    out.low = l > 0.5 ? l * 40.0 + 55.0 : zero;
    out.count_low = count * out.low;
    out.high = out.count_low == sum ? out.low : l * 40.0 + 95.0;  // a mean of 255 is on the last level
    out.count_high = count * out.high;
}

template <class real>
struct grey_pair {
    real low, high;
};

template <class real>
[[gnu::always_inline]] inline void greys_around(const real& total, const real& count, const real& inverse,
                                                grey_pair<real>& out) {
    const real zero{}, last = zero + last_step, last_grey = zero + grey_of(last_step);
    real over_first = total * inverse - 24.0;
    over_first = over_first > zero ? over_first : zero;
    real step = (over_first * (1.0 / 30) + (slack - 0.5) + past_fractions) - past_fractions;
    keep_least(step, last);
    out.low = step * 10.0 + 8.0;
    // Below the first grey (3·count·8 > total) and at or above the last there is one.
    out.high = out.low + 10.0;
    keep_least(out.high, last_grey);
    out.high = 3.0 * count * out.low >= total ? out.low : out.high;
}

// What the lanes read of the cell: T per component, Σ_c T_c, Σ_c T_c², the weight; for the
// black and mean grounds the ground's components and their sum.
struct cell_terms {
    double T[3], total, squares, w;
    double z[3], z_total;
};

// A glyph's lanes: n, m, S per component and its total, 1/n and 1/m (1 for a part without
// pixels), K and w·m.
template <class real>
struct glyph_lanes {
    real n, m, S[3], total_S, inverse_n, inverse_m, K, wm;
};

template <class types>
[[gnu::always_inline]] inline void load_glyphs(const ink_component_sums& sums, const glyph_set& glyphs, int k0,
                                               const cell_terms& c, glyph_lanes<typename types::real>& g) {
    using real = typename types::real;
    const std::size_t k = static_cast<std::size_t>(k0);
    const real one = real{} + 1.0;
    load<types>(&glyphs.ink_count[k], g.n);
    g.m = cell_pixels - g.n;
    load<types>(&sums.r[k], g.S[0]);
    load<types>(&sums.g[k], g.S[1]);
    load<types>(&sums.b[k], g.S[2]);
    g.total_S = g.S[0] + g.S[1] + g.S[2];
    g.inverse_n = 1.0 / (g.n > one ? g.n : one);
    g.inverse_m = 1.0 / (g.m > one ? g.m : one);
    g.K = 2.0 * c.w * g.n * g.m;
    g.wm = c.w * g.m;
}

// F_c(x) with count_x = n·x, into `out`.
template <class real>
[[gnu::always_inline]] inline void ink_term(const level_pair<real>& x, bool high, const real& S, double T, double w,
                                            real& out) {
    const real& level = high ? x.high : x.low;
    const real& count_level = high ? x.count_high : x.count_low;
    const real d = T - count_level;
    out = 128.0 * level * (count_level - 2.0 * S) + w * d * d;
}

// G_c(y) with count_y = m·y, into `out`.
template <class real>
[[gnu::always_inline]] inline void ground_term(const real& y, const real& count_y, const real& R, double T, const real& wm,
                                               real& out) {
    out = y * (128.0 * (count_y - 2.0 * R) + wm * (count_y - 2.0 * T));
}

// Σ_c F_c(v) for the grey v, and Σ_c G_c(u) for the grey u, into `out`.
template <class real>
[[gnu::always_inline]] inline void grey_ink_terms(const real& v, const glyph_lanes<real>& g, const cell_terms& c, real& out) {
    const real count_v = g.n * v;
    out = 128.0 * v * (3.0 * count_v - 2.0 * g.total_S) + c.w * (c.squares + count_v * (3.0 * count_v - 2.0 * c.total));
}
template <class real>
[[gnu::always_inline]] inline void grey_ground_terms(const real& u, const glyph_lanes<real>& g, const cell_terms& c,
                                                     real& out) {
    const real count_u = g.m * u, total_R = c.total - g.total_S;
    out = u * (128.0 * (3.0 * count_u - 2.0 * total_R) + g.wm * (3.0 * count_u - 2.0 * c.total));
}

// For each of two factors K0 and K1, the lesser of X0 + K·low and X1 + K·high: one level of a
// part against the other part's two, into `a` (K0) and `b` (K1).
template <class real>
[[gnu::always_inline]] inline void lesser_of_two(const real& X0, const real& X1, const real& low, const real& high,
                                                 const real& K0, const real& K1, real& a, real& b) {
    a = X0 + K0 * low, b = X0 + K1 * low;
    keep_least(a, X1 + K0 * high);
    keep_least(b, X1 + K1 * high);
}

// The least error (less 128·Q) of each glyph k0 .. k0 + lanes − 1 under the best ground, into
// `out`.
template <class types>
[[gnu::always_inline]] inline void least_errors_best(const ink_component_sums& sums, const glyph_set& glyphs, int k0,
                                                     const cell_terms& c, typename types::real& out) {
    using real = typename types::real;
    glyph_lanes<real> g;
    load_glyphs<types>(sums, glyphs, k0, c, g);
    grey_pair<real> v, u;
    greys_around(g.total_S, g.n, g.inverse_n, v);
    greys_around(c.total - g.total_S, g.m, g.inverse_m, u);
    const real Kv0 = g.K * v.low, Kv1 = g.K * v.high, Ku0 = g.K * u.low, Ku1 = g.K * u.high;

    real cube_cube{}, cube_u0{}, cube_u1{}, v0_cube{}, v1_cube{};
    for (int ch = 0; ch < 3; ++ch) {
        const real R = c.T[ch] - g.S[ch];
        level_pair<real> x, y;
        levels_around(g.S[ch], g.n, g.inverse_n, x);
        levels_around(R, g.m, g.inverse_m, y);
        real F0, F1, G0, G1;
        ink_term(x, false, g.S[ch], c.T[ch], c.w, F0);
        ink_term(x, true, g.S[ch], c.T[ch], c.w, F1);
        ground_term(y.low, y.count_low, R, c.T[ch], g.wm, G0);
        ground_term(y.high, y.count_high, R, c.T[ch], g.wm, G1);
        const real Kx0 = g.K * x.low, Kx1 = g.K * x.high;
        // Cube over cube: the least of the four pairs of levels.
        real a, b;
        lesser_of_two(G0, G1, y.low, y.high, Kx0, Kx1, a, b);
        a += F0, b += F1;
        keep_least(a, b);
        cube_cube += a;
        // Cube over the two greys of the ground, and the two greys of the ink over cube.
        lesser_of_two(F0, F1, x.low, x.high, Ku0, Ku1, a, b);
        cube_u0 += a, cube_u1 += b;
        lesser_of_two(G0, G1, y.low, y.high, Kv0, Kv1, a, b);
        v0_cube += a, v1_cube += b;
    }
    real Fv0, Fv1, Gu0, Gu1;
    grey_ink_terms(v.low, g, c, Fv0);
    grey_ink_terms(v.high, g, c, Fv1);
    grey_ground_terms(u.low, g, c, Gu0);
    grey_ground_terms(u.high, g, c, Gu1);
    real e = cube_cube;
    keep_least(e, Gu0 + cube_u0);
    keep_least(e, Gu1 + cube_u1);
    keep_least(e, Fv0 + v0_cube);
    keep_least(e, Fv1 + v1_cube);
    keep_least(e, Fv0 + Gu0 + 3.0 * Kv0 * u.low);
    keep_least(e, Fv0 + Gu1 + 3.0 * Kv0 * u.high);
    keep_least(e, Fv1 + Gu0 + 3.0 * Kv1 * u.low);
    keep_least(e, Fv1 + Gu1 + 3.0 * Kv1 * u.high);
    out = e;
}

// The same under one ground for every glyph, c.z.
template <class types>
[[gnu::always_inline]] inline void least_errors_over(const ink_component_sums& sums, const glyph_set& glyphs, int k0,
                                                     const cell_terms& c, typename types::real& out) {
    using real = typename types::real;
    glyph_lanes<real> g;
    load_glyphs<types>(sums, glyphs, k0, c, g);
    grey_pair<real> v;
    greys_around(g.total_S, g.n, g.inverse_n, v);

    real cube{}, ground{};
    for (int ch = 0; ch < 3; ++ch) {
        const real R = c.T[ch] - g.S[ch];
        level_pair<real> x;
        levels_around(g.S[ch], g.n, g.inverse_n, x);
        real F0, F1, G;
        ink_term(x, false, g.S[ch], c.T[ch], c.w, F0);
        ink_term(x, true, g.S[ch], c.T[ch], c.w, F1);
        const real Kz = g.K * c.z[ch];
        real a = F0 + Kz * x.low;
        keep_least(a, F1 + Kz * x.high);
        cube += a;
        ground_term(real{} + c.z[ch], g.m * c.z[ch], R, c.T[ch], g.wm, G);
        ground += G;
    }
    const real Kz = g.K * c.z_total;
    real grey0, grey1;
    grey_ink_terms(v.low, g, c, grey0);
    grey_ink_terms(v.high, g, c, grey1);
    keep_least(cube, grey0 + Kz * v.low);
    keep_least(cube, grey1 + Kz * v.high);
    out = cube + ground;
}

template <class types>
[[gnu::always_inline]] inline cell_result match_in_xterm_with(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                                              const palette_tables& tables) {
    using real = typename types::real;
    constexpr int lanes = sizeof(real) / sizeof(double);
    static_assert(glyph_count % lanes == 0);
    const cell_palette& palette = tables.palette;
    const std::vector<colour>& colours = palette.colours;
    ink_component_sums sums;
    sum_ink_components(cell, glyphs, sums);
    const std::array<int, 3>& T = sums.whole;
    // The ground colour nearest to the cell's mean: under the mean ground the ground, under the
    // black ground the record's, under the best ground the ground of a glyph all ink.
    int cell_ground = -1;
    auto the_cell_ground = [&] {
        if (cell_ground < 0) cell_ground = nearest_in_xterm(palette, T, cell_pixels);
        return cell_ground;
    };
    const int fixed = ground == ground_model::black ? palette.black : ground == ground_model::mean ? the_cell_ground() : -1;

    cell_terms terms{};
    for (int ch = 0; ch < 3; ++ch) {
        terms.T[ch] = T[static_cast<std::size_t>(ch)];
        terms.total += terms.T[ch];
        terms.squares += terms.T[ch] * terms.T[ch];
    }
    terms.w = palette.mean_weight;
    // Each glyph's least error, and the least of the glyphs' lane by lane.
    alignas(64) std::array<double, glyph_count> errors;
    real e, least_seen = real{} + std::numeric_limits<double>::infinity();
    if (fixed < 0) {
        for (int k = 0; k < glyph_count; k += lanes) {
            least_errors_best<types>(sums, glyphs, k, terms, e);
            __builtin_memcpy(&errors[static_cast<std::size_t>(k)], &e, sizeof e);
            keep_least(least_seen, e);
        }
    } else {
        const colour& z = colours[static_cast<std::size_t>(fixed)];
        terms.z[0] = z.r, terms.z[1] = z.g, terms.z[2] = z.b;
        terms.z_total = double{1.0} * z.r + z.g + z.b;
        for (int k = 0; k < glyph_count; k += lanes) {
            least_errors_over<types>(sums, glyphs, k, terms, e);
            __builtin_memcpy(&errors[static_cast<std::size_t>(k)], &e, sizeof e);
            keep_least(least_seen, e);
        }
    }
    // The first glyph of the least error. A repeated shape never is: its error is its earlier
    // twin's, whose sums are the same.
    double least = least_seen[0];
    for (int l = 1; l < lanes; ++l) least = least_seen[l] < least ? least_seen[l] : least;
    int best_k = 0;
    while (errors[static_cast<std::size_t>(best_k)] != least) ++best_k;

    // Its ink and ground. A glyph without ink takes its inks from the grounds tried, and one all
    // ink has the black ground or the cell's (neither is seen).
    const std::size_t kk = static_cast<std::size_t>(best_k);
    const int n = glyphs.ink_count[kk], m = cell_pixels - n;
    const std::array<int, 3> S = sums.under_ink(best_k);
    const glyph_part part{n, m, palette.mean_weight, S, {T[0] - S[0], T[1] - S[1], T[2] - S[2]}, T};
    pair_choice chosen;
    if (ground == ground_model::best && m > 0) {
        const tried_levels grounds = tried_around(part.R, m);
        chosen = best_pair(part, n > 0 ? tried_around(S, n) : grounds, grounds);
    } else {
        const int back = ground == ground_model::black ? palette.black : the_cell_ground();
        chosen = n > 0 ? best_ink_over(part, tried_around(S, n), colours[static_cast<std::size_t>(back)], back)
                       : pair_choice{0, back, back};
    }
    cell_result result;
    result.code = first_glyph + best_k;
    result.ink = colours[static_cast<std::size_t>(chosen.ink)];
    result.mean_or_ground = colours[static_cast<std::size_t>(ground == ground_model::best ? chosen.ground : the_cell_ground())];
    if (result.ink == colours[static_cast<std::size_t>(chosen.ground)]) result.code = full_block;  // flat
    return result;
}

cell_result match_in_xterm_sse2(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                                const palette_tables& tables) {
    return match_in_xterm_with<lane_types<2>>(cell, glyphs, ground, tables);
}

[[gnu::target("avx2,fma,bmi,popcnt"), gnu::flatten]] cell_result match_in_xterm_avx2(
    const cell_block& cell, const glyph_set& glyphs, ground_model ground, const palette_tables& tables) {
    return match_in_xterm_with<lane_types<4>>(cell, glyphs, ground, tables);
}

[[gnu::target("avx512f,avx2,fma,bmi,popcnt"), gnu::flatten]] cell_result match_in_xterm_avx512(
    const cell_block& cell, const glyph_set& glyphs, ground_model ground, const palette_tables& tables) {
    return match_in_xterm_with<lane_types<8>>(cell, glyphs, ground, tables);
}

template <class types>
[[gnu::always_inline]] inline levels_found found_with(int sum, int count, bool grey) {
    using real = typename types::real;
    const real one = real{} + 1.0, n = real{} + count, inverse = 1.0 / (n > one ? n : one), s = real{} + sum;
    if (grey) {
        grey_pair<real> g;
        greys_around(s, n, inverse, g);
        return {static_cast<int>(g.low[0]), static_cast<int>(g.high[0])};
    }
    level_pair<real> l;
    levels_around(s, n, inverse, l);
    return {static_cast<int>(l.low[0]), static_cast<int>(l.high[0])};
}

levels_found found_sse2(int sum, int count, bool grey) { return found_with<lane_types<2>>(sum, count, grey); }

[[gnu::target("avx2,fma,bmi,popcnt"), gnu::flatten]] levels_found found_avx2(int sum, int count, bool grey) {
    return found_with<lane_types<4>>(sum, count, grey);
}

[[gnu::target("avx512f,avx2,fma,bmi,popcnt"), gnu::flatten]] levels_found found_avx512(int sum, int count, bool grey) {
    return found_with<lane_types<8>>(sum, count, grey);
}

levels_found found_in_lanes(int sum, int count, bool grey, vector_unit unit) {
    switch (unit) {
        case vector_unit::avx512: return found_avx512(sum, count, grey);
        case vector_unit::avx2: return found_avx2(sum, count, grey);
        case vector_unit::sse2: break;
    }
    return found_sse2(sum, count, grey);
}

}  // namespace

levels_found xterm_levels_in_lanes(int sum, int count, vector_unit unit) { return found_in_lanes(sum, count, false, unit); }
levels_found xterm_greys_in_lanes(int total, int count, vector_unit unit) { return found_in_lanes(total, count, true, unit); }

cell_result match_in_xterm(const cell_block& cell, const glyph_set& glyphs, ground_model ground,
                           const palette_tables& tables, vector_unit unit) {
    switch (unit) {
        case vector_unit::avx512: return match_in_xterm_avx512(cell, glyphs, ground, tables);
        case vector_unit::avx2: return match_in_xterm_avx2(cell, glyphs, ground, tables);
        case vector_unit::sse2: break;
    }
    return match_in_xterm_sse2(cell, glyphs, ground, tables);
}

}  // namespace blockweave
