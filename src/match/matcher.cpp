#include "matcher.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace blockweave {

cell_block fetch_cell(const picture& input, int x, int y) {
    cell_block cell;
    if (x >= 0 && y >= 0 && x + cell_width <= input.width && y + cell_height <= input.height) {
        const std::uint32_t* top_left = input.pixels.data() + static_cast<std::size_t>(y) * input.width + x;
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i) cell.pixels[pixel_index(i, j)] = top_left[j * input.width + i];
    } else {
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i) cell.pixels[pixel_index(i, j)] = input.at(x + i, y + j);
    }
    return cell;
}

// How a cell is matched, with the same result as measuring all 48 candidates in full:
//
//  - Each pixel's distance from the ground is taken once. A candidate predicts the ground on
//    every pixel outside its ink, so its error starts at the sum of those distances (its
//    "outside"), and that start is also a lower bound of its error.
//  - The sums under all 48 masks (components for the ink means, ground distances for the
//    starts) come from one pass over classes of pixels, see sum_under_ink.
//  - The candidate with the lowest start is measured first. Every other one is skipped when its
//    start already reaches the best error, and its measuring stops as soon as the running error
//    does: the error only grows. Ties go to the lower code, as if measured in code order.
//  - Repeated shapes are never measured: the earlier code wins every tie with them.
//  - A candidate is measured only over the runs of 8 pixels that hold some of its ink.
namespace {

// Eight lanes: one AVX register, or two SSE registers. Bit patterns move between the vector
// types unchanged with a cast, numbers with __builtin_convertvector.
using floats8 = float __attribute__((vector_size(32)));
using ints8 = std::int32_t __attribute__((vector_size(32)));
using floats4 = float __attribute__((vector_size(16)));
using ints4 = std::int32_t __attribute__((vector_size(16)));
using bytes16 = std::uint8_t __attribute__((vector_size(16)));
using words16 = std::uint16_t __attribute__((vector_size(32)));

// Four sums of up to 65535 in one 64-bit word: 16-bit fields blue | green << 16 | red << 32 |
// distance << 48, which is a pixel's bytes 0x00RRGGBB widened to 16 bits each, with a distance
// in the top field. Adding words adds every field at once, and no sum over a cell can carry
// into the next field (128·255 and 128·441 are below 2^16).
using fields = std::uint64_t;
using fields4 = std::uint64_t __attribute__((vector_size(32)));
enum field_name { blue_field, green_field, red_field, distance_field };
static_assert(std::endian::native == std::endian::little, "fields are read back as four 16-bit numbers");

// The cell as three planes of components, one run of 8 pixels per vector. The distance loops
// work on whole-number floats: differences, their squares and sums of squares stay below 2^24,
// so they are exact (fused or not). The float square root then truncates to the exact integer
// part of the distance: it is correctly rounded, and no non-square whole number up to 3·255²
// (the largest squared distance of two colours) has a root within float precision of the next
// integer; squares give their roots exactly. Sums of up to 128 components are exact too.
struct planes {
    std::array<floats8, run_count> r, g, b;
};

[[gnu::always_inline]] inline void to_planes(const cell_block& cell, planes& out) {
    for (int run = 0; run < run_count; ++run) {
        ints8 v;
        __builtin_memcpy(&v, &cell.pixels[run * run_length], sizeof v);
        out.r[run] = __builtin_convertvector(v >> 16 & 0xFF, floats8);
        out.g[run] = __builtin_convertvector(v >> 8 & 0xFF, floats8);
        out.b[run] = __builtin_convertvector(v & 0xFF, floats8);
    }
}

// The integer distances of the eight pixels of a run from the colour (r, g, b). This file is
// built without errno for maths functions (see CMakeLists.txt), so the square roots are one
// vector instruction.
[[gnu::always_inline]] inline void run_distances(const planes& cell, int run, float r, float g, float b, ints8& out) {
    const floats8 dr = cell.r[run] - r, dg = cell.g[run] - g, db = cell.b[run] - b;
    floats8 d2 = dr * dr + dg * dg + db * db;
    for (int l = 0; l < run_length; ++l) d2[l] = std::sqrt(d2[l]);
    out = __builtin_convertvector(d2, ints8);
}

[[gnu::always_inline]] inline int lane_sum(const ints8& v) {
    ints4 s = __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
    s += __builtin_shufflevector(s, s, 2, 3, 0, 1);
    s += __builtin_shufflevector(s, s, 1, 0, 3, 2);
    return s[0];
}

[[gnu::always_inline]] inline float lane_sum(const floats8& v) {
    floats4 s = __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
    s += __builtin_shufflevector(s, s, 2, 3, 0, 1);
    s += __builtin_shufflevector(s, s, 1, 0, 3, 2);
    return s[0];
}

// The truncated mean of a sum of up to 128 components over a count of 1 to 128, in floats. It
// is exact: a quotient that is not whole lies at least 1/128 below the next whole number, and
// the division rounds the quotient (at most 255) by less than 255·2^-24.
[[gnu::always_inline]] inline int mean(float sum, float count) { return static_cast<int>(sum / count); }

// Candidate k's error, starting from its outside: adds the integer distance of each ink pixel
// from the ink colour (r, g, b), over the runs that hold ink. Stops once the error reaches
// `limit`; the check is made every few runs, as it costs about as much as a run.
constexpr int runs_between_checks = 4;

[[gnu::always_inline]] inline int candidate_error(const planes& cell, const glyph_set& glyphs, int k, float r, float g,
                                                  float b, int outside, int limit) {
    int error = outside;
    const int runs = glyphs.ink_run_count[k];
    for (int n = 0; n < runs && error < limit; n += runs_between_checks) {
        ints8 part{};
        for (int m = n; m < std::min(n + runs_between_checks, runs); ++m) {
            const int run = glyphs.ink_runs[k][m];
            ints8 distance, mask;
            run_distances(cell, run, r, g, b, distance);
            __builtin_memcpy(&mask, &glyphs.mask[k][run * run_length], sizeof mask);
            part += distance & mask;
        }
        error += lane_sum(part);
    }
    return error;
}

// Sums under each candidate's ink.
struct ink_sums {
    alignas(32) std::array<std::uint16_t, glyph_count> r, g, b, ground_distance;
};

// Sums the cell's components, and with_distance its ground distances, under all 48 masks. The
// pixels are summed class by class (see glyph_set), then each class's sums are added into the
// lanes of the candidates with ink there, sixteen candidates at a time. The sums fit 16 bits.
template <bool with_distance>
[[gnu::always_inline]] inline void sum_under_ink(const cell_block& cell, const std::int32_t* ground_distance,
                                                 const glyph_set& glyphs, ink_sums& out) {
    alignas(32) std::array<fields, cell_pixels> pixel_fields;
    for (int p = 0; p < cell_pixels; p += 4) {
        ints4 pixels;
        __builtin_memcpy(&pixels, &cell.pixels[p], sizeof pixels);
        const auto bytes = reinterpret_cast<bytes16>(pixels & 0xFFFFFF);  // nothing above the colour
        fields4 four = reinterpret_cast<fields4>(__builtin_convertvector(bytes, words16));
        if constexpr (with_distance) {
            ints4 distance;
            __builtin_memcpy(&distance, &ground_distance[p], sizeof distance);
            four |= __builtin_convertvector(distance, fields4) << 48;
        }
        __builtin_memcpy(&pixel_fields[p], &four, sizeof four);
    }

    // A class's sums are the difference of two running sums over the pixels listed class by
    // class. Every field of a running sum only grows, so no field borrows from the next.
    std::array<fields, cell_pixels + 1> running;
    running[0] = 0;
    for (int n = 0; n < cell_pixels; ++n) running[n + 1] = running[n] + pixel_fields[glyphs.class_pixels[n]];
    std::array<std::array<std::uint16_t, 4>, cell_pixels> class_sums;
    for (int c = 0; c < glyphs.class_count; ++c) {
        const fields sum = running[glyphs.class_start[c + 1]] - running[glyphs.class_start[c]];
        __builtin_memcpy(&class_sums[c], &sum, sizeof sum);
    }

    static_assert(glyph_count % 16 == 0);
    for (int k = 0; k < glyph_count; k += 16) {
        words16 r{}, g{}, b{}, d{};
        for (int c = 0; c < glyphs.class_count; ++c) {
            words16 lanes;
            __builtin_memcpy(&lanes, &glyphs.class_lanes[c][k], sizeof lanes);
            const auto& sums = class_sums[c];
            r += lanes & sums[red_field];
            g += lanes & sums[green_field];
            b += lanes & sums[blue_field];
            if constexpr (with_distance) d += lanes & sums[distance_field];
        }
        __builtin_memcpy(&out.r[k], &r, sizeof r);
        __builtin_memcpy(&out.g[k], &g, sizeof g);
        __builtin_memcpy(&out.b[k], &b, sizeof b);
        if constexpr (with_distance) __builtin_memcpy(&out.ground_distance[k], &d, sizeof d);
    }
}

// The best ground: each candidate paints its ink in the truncated mean a of the pixels under
// its ink and the rest in the truncated mean b of the others. Its error, the exact sum of
// squared differences of the painted cell, needs no pass over the pixels: per component, with
// Q the sum of the squares of the cell's 128 components, S the sum of the n under the ink and
// T the sum of the other 128 − n,
//   Σ(p − a)² + Σ(p − b)² = Q − (2·a·S − n·a²) − (2·b·T − (128 − n)·b²).
// Both bracketed gains lie between 0 and Q, and Q summed over the components is below 2^25, so
// int32 lanes hold everything exactly, eight candidates at a time. A glyph without ink paints
// the whole cell in b, one all ink in a: both are flat.
struct fitted {
    alignas(32) std::array<std::int32_t, glyph_count> error;
    alignas(32) std::array<std::int32_t, glyph_count> ink_r, ink_g, ink_b, ground_r, ground_g, ground_b;
};

[[gnu::always_inline]] inline cell_result match_best_with(const cell_block& cell, const glyph_set& glyphs) {
    ints8 total_r{}, total_g{}, total_b{}, squares{};
    for (int run = 0; run < run_count; ++run) {
        ints8 v;
        __builtin_memcpy(&v, &cell.pixels[run * run_length], sizeof v);
        const ints8 r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
        total_r += r, total_g += g, total_b += b;
        squares += r * r + g * g + b * b;
    }
    const int cell_r = lane_sum(total_r), cell_g = lane_sum(total_g), cell_b = lane_sum(total_b);
    const int cell_squares = lane_sum(squares);

    ink_sums sums;
    sum_under_ink<false>(cell, nullptr, glyphs, sums);

    using halfwords8 = std::uint16_t __attribute__((vector_size(16)));
    fitted fit;
    static_assert(glyph_count % run_length == 0);
    for (int k = 0; k < glyph_count; k += run_length) {
        ints8 n;
        __builtin_memcpy(&n, &glyphs.ink_count[k], sizeof n);
        const ints8 m = cell_pixels - n;
        const ints8 no_ink = n == 0, all_ink = m == 0;                                 // lanes of -1 where true
        const floats8 ink_count = __builtin_convertvector(n | (no_ink & 1), floats8);  // 0 counts as 1
        const floats8 other_count = __builtin_convertvector(m | (all_ink & 1), floats8);
        ints8 gain{};
        auto component = [&](const std::array<std::uint16_t, glyph_count>& under_ink, int cell_sum,
                             std::array<std::int32_t, glyph_count>& ink_out,
                             std::array<std::int32_t, glyph_count>& ground_out) {
            halfwords8 s16;
            __builtin_memcpy(&s16, &under_ink[k], sizeof s16);
            const ints8 s = __builtin_convertvector(s16, ints8), t = cell_sum - s;
            // Truncated means, exact in floats (see mean).
            ints8 a = __builtin_convertvector(__builtin_convertvector(s, floats8) / ink_count, ints8);
            ints8 b = __builtin_convertvector(__builtin_convertvector(t, floats8) / other_count, ints8);
            a = (no_ink & b) | (~no_ink & a);
            b = (all_ink & a) | (~all_ink & b);
            gain += 2 * a * s - n * a * a + 2 * b * t - m * b * b;
            __builtin_memcpy(&ink_out[k], &a, sizeof a);
            __builtin_memcpy(&ground_out[k], &b, sizeof b);
        };
        component(sums.r, cell_r, fit.ink_r, fit.ground_r);
        component(sums.g, cell_g, fit.ink_g, fit.ground_g);
        component(sums.b, cell_b, fit.ink_b, fit.ground_b);
        const ints8 error = cell_squares - gain;
        __builtin_memcpy(&fit.error[k], &error, sizeof error);
    }

    // The smallest error, ties to the lower code; repeated shapes give their earlier code's
    // result. If any candidate reaching it paints one flat colour, the cell is that colour,
    // shown as the full block 219 (the first such candidate's colour).
    int best_k = 0;
    for (int k = 1; k < glyph_count; ++k)
        if (!glyphs.repeats_earlier[k] && fit.error[k] < fit.error[best_k]) best_k = k;
    for (int k = 0; k < glyph_count; ++k) {
        if (glyphs.repeats_earlier[k] || fit.error[k] != fit.error[best_k]) continue;
        if (fit.ink_r[k] == fit.ground_r[k] && fit.ink_g[k] == fit.ground_g[k] && fit.ink_b[k] == fit.ground_b[k]) {
            const colour flat{fit.ink_r[k], fit.ink_g[k], fit.ink_b[k]};
            return cell_result{full_block, flat, flat};
        }
    }
    return cell_result{first_glyph + best_k,
                       {fit.ground_r[best_k], fit.ground_g[best_k], fit.ground_b[best_k]},
                       {fit.ink_r[best_k], fit.ink_g[best_k], fit.ink_b[best_k]}};
}

// The whole match of one cell. It is inlined into one function per instruction set, so that
// its vector code is compiled for each.
[[gnu::always_inline]] inline cell_result match_with(const cell_block& cell, const glyph_set& glyphs,
                                                     ground_model ground) {
    if (ground == ground_model::best) return match_best_with(cell, glyphs);
    planes pl;
    to_planes(cell, pl);
    floats8 cell_r{}, cell_g{}, cell_b{};
    for (int run = 0; run < run_count; ++run) cell_r += pl.r[run], cell_g += pl.g[run], cell_b += pl.b[run];
    cell_result best;
    best.mean_or_ground = {mean(lane_sum(cell_r), cell_pixels), mean(lane_sum(cell_g), cell_pixels),
                           mean(lane_sum(cell_b), cell_pixels)};
    const colour back = ground == ground_model::mean ? best.mean_or_ground : colour{};

    alignas(32) std::array<std::int32_t, cell_pixels> ground_distance;
    int ground_error = 0;
    for (int run = 0; run < run_count; ++run) {
        ints8 d;
        run_distances(pl, run, static_cast<float>(back.r), static_cast<float>(back.g), static_cast<float>(back.b), d);
        ground_error += lane_sum(d);
        __builtin_memcpy(&ground_distance[run * run_length], &d, sizeof d);
    }

    ink_sums sums;
    sum_under_ink<true>(cell, ground_distance.data(), glyphs, sums);
    alignas(32) std::array<float, glyph_count> ink_r, ink_g, ink_b;  // the ink means
    std::array<int, glyph_count> outside;
    for (int k = 0; k < glyph_count; ++k) {
        const auto count = static_cast<float>(std::max(glyphs.ink_count[k], 1));  // no ink: black
        ink_r[k] = static_cast<float>(mean(sums.r[k], count));
        ink_g[k] = static_cast<float>(mean(sums.g[k], count));
        ink_b[k] = static_cast<float>(mean(sums.b[k], count));
        outside[k] = ground_error - sums.ground_distance[k];
    }

    int first = 0;
    for (int k = 1; k < glyph_count; ++k)
        if (!glyphs.repeats_earlier[k] && outside[k] < outside[first]) first = k;
    constexpr int no_limit = cell_pixels * 1000;  // above any error (128·441)
    int best_k = first;
    int best_error =
        candidate_error(pl, glyphs, first, ink_r[first], ink_g[first], ink_b[first], outside[first], no_limit);

    for (int k = 0; k < glyph_count; ++k) {
        if (glyphs.repeats_earlier[k] || k == first) continue;
        // A candidate above the best code so far must beat its error, one below may equal it.
        const int limit = best_error + (k < best_k ? 1 : 0);
        if (outside[k] >= limit) continue;
        const int error = candidate_error(pl, glyphs, k, ink_r[k], ink_g[k], ink_b[k], outside[k], limit);
        if (error < limit) {
            best_error = error;
            best_k = k;
        }
    }
    best.code = first_glyph + best_k;
    best.ink = {static_cast<int>(ink_r[best_k]), static_cast<int>(ink_g[best_k]), static_cast<int>(ink_b[best_k])};
    return best;
}

cell_result match_sse2(const cell_block& cell, const glyph_set& glyphs, ground_model ground) {
    return match_with(cell, glyphs, ground);
}

[[gnu::target("avx2,fma")]] cell_result match_avx2(const cell_block& cell, const glyph_set& glyphs,
                                                   ground_model ground) {
    return match_with(cell, glyphs, ground);
}

[[gnu::always_inline]] inline void ink_components_with(const cell_block& cell, const glyph_set& glyphs,
                                                       ink_component_sums& out) {
    ints8 total_r{}, total_g{}, total_b{}, squares{};
    for (int run = 0; run < run_count; ++run) {
        ints8 v;
        __builtin_memcpy(&v, &cell.pixels[run * run_length], sizeof v);
        const ints8 r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
        total_r += r, total_g += g, total_b += b;
        squares += r * r + g * g + b * b;
    }
    out.whole = {lane_sum(total_r), lane_sum(total_g), lane_sum(total_b)};
    out.squares = lane_sum(squares);
    ink_sums sums;
    sum_under_ink<false>(cell, nullptr, glyphs, sums);
    for (int k = 0; k < glyph_count; ++k) out.r[k] = sums.r[k], out.g[k] = sums.g[k], out.b[k] = sums.b[k];
}

void ink_components_sse2(const cell_block& cell, const glyph_set& glyphs, ink_component_sums& out) {
    ink_components_with(cell, glyphs, out);
}

[[gnu::target("avx2,fma")]] void ink_components_avx2(const cell_block& cell, const glyph_set& glyphs,
                                                     ink_component_sums& out) {
    ink_components_with(cell, glyphs, out);
}

}  // namespace

void sum_ink_components(const cell_block& cell, const glyph_set& glyphs, ink_component_sums& out) {
    static const bool avx2 = vector_unit_available(vector_unit::avx2);
    if (avx2)
        ink_components_avx2(cell, glyphs, out);
    else
        ink_components_sse2(cell, glyphs, out);
}

bool vector_unit_available(vector_unit unit) {
    switch (unit) {
        case vector_unit::sse2: return true;
        case vector_unit::avx2:
            // Processors with AVX2 have BMI1 and POPCNT as well; the palette matcher uses them.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
                   __builtin_cpu_supports("popcnt");
        case vector_unit::avx512: return vector_unit_available(vector_unit::avx2) && __builtin_cpu_supports("avx512f");
    }
    return false;
}

cell_result match_block(const cell_block& cell, const glyph_set& glyphs, ground_model ground, vector_unit unit) {
    return unit == vector_unit::sse2 ? match_sse2(cell, glyphs, ground) : match_avx2(cell, glyphs, ground);
}

cell_result match_block(const cell_block& cell, const glyph_set& glyphs, ground_model ground) {
    static const vector_unit widest = vector_unit_available(vector_unit::avx2) ? vector_unit::avx2 : vector_unit::sse2;
    return match_block(cell, glyphs, ground, widest);
}

cell_result match_cell(const picture& input, const glyph_set& glyphs, int x, int y, ground_model ground) {
    return match_block(fetch_cell(input, x, y), glyphs, ground);
}

}  // namespace blockweave
