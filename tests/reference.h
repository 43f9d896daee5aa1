// A deliberately plain model of the matcher, read straight from its description: every pixel
// fetched through a getpixel-like accessor for every candidate, the square root taken in double
// precision and added to the running total, which is then truncated.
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

inline cell_result match(const picture& input, const picture& sheet, int x, int y, ground_model ground) {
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
