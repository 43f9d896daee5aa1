// A deliberately plain model of the matcher, read straight from its description: every pixel
// fetched through a getpixel-like accessor for every candidate. Black and mean ground: the
// square root taken in double precision and added to the running total, which is then
// truncated. Best ground: both colours fitted, the squared error summed pixel by pixel.
#pragma once

#include "matcher.h"

#include <cmath>

namespace reference {

using namespace blockweave;

inline colour get(const picture& p, int x, int y) { return unpack(p.at(x, y)); }

inline bool ink_at(const picture& sheet, int code, int i, int j) {
    const colour c = get(sheet, code % 32 * 8 + i, code / 32 * 16 + j);
    return c.r != 0 && c.g != 0 && c.b != 0;
}

inline cell_result match_best(const picture& input, const picture& sheet, int x, int y) {
    // Every candidate's colours and error, then the choice.
    colour ink[224], ground[224];
    long long error[224];
    for (int code = 176; code <= 223; ++code) {
        int ir = 0, ig = 0, ib = 0, ink_pixels = 0, gr = 0, gg = 0, gb = 0, ground_pixels = 0;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 16; ++j) {
                const colour c = get(input, x + i, y + j);
                if (ink_at(sheet, code, i, j))
                    ir += c.r, ig += c.g, ib += c.b, ++ink_pixels;
                else
                    gr += c.r, gg += c.g, gb += c.b, ++ground_pixels;
            }
        if (ink_pixels != 0) ink[code] = {ir / ink_pixels, ig / ink_pixels, ib / ink_pixels};
        if (ground_pixels != 0) ground[code] = {gr / ground_pixels, gg / ground_pixels, gb / ground_pixels};
        if (ink_pixels == 0) ink[code] = ground[code];  // no ink: the whole cell is ground
        if (ground_pixels == 0) ground[code] = ink[code];  // all ink: the whole cell is ink
        error[code] = 0;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 16; ++j) {
                const colour c = get(input, x + i, y + j);
                const colour p = ink_at(sheet, code, i, j) ? ink[code] : ground[code];
                error[code] += (c.r - p.r) * (c.r - p.r) + (c.g - p.g) * (c.g - p.g) + (c.b - p.b) * (c.b - p.b);
            }
    }
    int best = 176;
    for (int code = 177; code <= 223; ++code)
        if (error[code] < error[best]) best = code;
    // A flat painting among the best: the full block in its colour.
    for (int code = 176; code <= 223; ++code)
        if (error[code] == error[best] && ink[code] == ground[code]) return cell_result{219, ink[code], ink[code]};
    return cell_result{best, ground[best], ink[best]};
}

inline cell_result match(const picture& input, const picture& sheet, int x, int y, ground_model ground) {
    if (ground == ground_model::best) return match_best(input, sheet, x, y);
    int sr = 0, sg = 0, sb = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 16; ++j) {
            const colour c = get(input, x + i, y + j);
            sr += c.r, sg += c.g, sb += c.b;
        }
    cell_result best;
    best.cell_mean = {sr / 128, sg / 128, sb / 128};
    const colour back = ground == ground_model::mean ? best.cell_mean : colour{0, 0, 0};
    int best_error = 100000000;
    for (int code = 176; code <= 223; ++code) {
        int ir = 0, ig = 0, ib = 0, count = 0;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 16; ++j)
                if (ink_at(sheet, code, i, j)) {
                    const colour c = get(input, x + i, y + j);
                    ir += c.r, ig += c.g, ib += c.b, ++count;
                }
        colour ink{0, 0, 0};
        if (count != 0) ink = {ir / count, ig / count, ib / count};
        int error = 0;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 16; ++j) {
                const colour c = get(input, x + i, y + j);
                const colour p = ink_at(sheet, code, i, j) ? ink : back;
                const int d2 = (c.r - p.r) * (c.r - p.r) + (c.g - p.g) * (c.g - p.g) + (c.b - p.b) * (c.b - p.b);
                error = static_cast<int>(std::sqrt(static_cast<double>(d2)) + error);
            }
        if (error < best_error) {
            best_error = error;
            best.code = code;
            best.ink_mean = ink;
        }
    }
    return best;
}

}  // namespace reference
