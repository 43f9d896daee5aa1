/*
 * Reduces a glyph sheet to ink masks, then searches them for the shape that, painted in one mean
 * colour over the ground, lies nearest to a cell. The masks, ink counts and repeat flags from
 * read_glyphs drive each search, so it has to run first. match_cell fetches the pixels and
 * match_block tries the candidates in code order, handing its best error so far to candidate_error
 * as the limit.
 */
#include "matcher.h"

namespace blockweave {

glyph_set read_glyphs(const picture& sheet) {
    glyph_set set;
    for (int k = 0; k < glyph_count; ++k) {
        const int code = first_glyph + k;
        // With 32 glyphs a row, code 176 is column 16 of row 5, so its corner is (128, 80).
        // Positions outside the sheet read as white and so count as ink.
        const int gx = code % sheet_columns * cell_width;
        const int gy = code / sheet_columns * cell_height;
        int count = 0;
        for (int j = 0; j < cell_height; ++j) {
            for (int i = 0; i < cell_width; ++i) {
                const bool ink = is_ink(sheet.at(gx + i, gy + j));
                // -1 has every bit set, so `value & mask` keeps a component or zeroes it without a
                // branch.
                set.mask[k][j * cell_width + i] = ink ? -1 : 0;
                count += ink;
            }
        }
        set.ink_count[k] = count;
        for (int e = 0; e < k; ++e) {
            if (set.mask[e] == set.mask[k]) set.repeats_earlier[k] = true;
        }
    }
    return set;
}

cell_block fetch_cell(const picture& input, int x, int y) {
    cell_block cell;
    for (int j = 0; j < cell_height; ++j) {
        for (int i = 0; i < cell_width; ++i) {
            const std::uint32_t p = input.at(x + i, y + j);
            // Must number pixels as read_glyphs does, or masks and pixels no longer line up.
            const int n = j * cell_width + i;
            cell.r[n] = static_cast<int>(p >> 16 & 0xFF);
            cell.g[n] = static_cast<int>(p >> 8 & 0xFF);
            cell.b[n] = static_cast<int>(p & 0xFF);
        }
    }
    return cell;
}

namespace {

// Sum of the components of the pixels under a mask.
colour masked_sum(const cell_block& cell, const std::array<std::int32_t, cell_pixels>& mask) {
    int r = 0, g = 0, b = 0;
    for (int n = 0; n < cell_pixels; ++n) {
        r += cell.r[n] & mask[n];
        g += cell.g[n] & mask[n];
        b += cell.b[n] & mask[n];
    }
    return {r, g, b};
}

// The error of one candidate: each pixel adds the integer part of its distance from the
// predicted colour (the ink mean on ink, the ground elsewhere). Stops early once the running
// total reaches `limit`, since it can only grow and a candidate must be strictly better.
int candidate_error(const cell_block& cell, const std::array<std::int32_t, cell_pixels>& mask, colour ink,
                    colour ground, int limit) {
    // The limit is tested once per 32 pixels; cell_pixels must stay a multiple of this, or the
    // inner loop runs past the arrays.
    constexpr int block = 32;
    int error = 0;
    for (int start = 0; start < cell_pixels; start += block) {
        int part = 0;
        for (int n = start; n < start + block; ++n) {
            const int pr = (ink.r & mask[n]) | (ground.r & ~mask[n]);
            const int pg = (ink.g & mask[n]) | (ground.g & ~mask[n]);
            const int pb = (ink.b & mask[n]) | (ground.b & ~mask[n]);
            const int dr = cell.r[n] - pr, dg = cell.g[n] - pg, db = cell.b[n] - pb;
            // Differences of 3, 4 and 5 square to 50 and add 7.
            part += distance_from_squared(dr * dr + dg * dg + db * db);
        }
        error += part;
        if (error >= limit) break;
    }
    // After an early stop this is a partial sum, fit only for comparing with `limit`.
    return error;
}

}  // namespace

cell_result match_block(const cell_block& cell, const glyph_set& glyphs, ground_model ground) {
    static constexpr std::array<std::int32_t, cell_pixels> everywhere = [] {
        std::array<std::int32_t, cell_pixels> m{};
        for (auto& v : m) v = -1;
        return m;
    }();
    const colour sum = masked_sum(cell, everywhere);
    cell_result best;
    best.cell_mean = {sum.r / cell_pixels, sum.g / cell_pixels, sum.b / cell_pixels};
    const colour ground_colour = ground == ground_model::mean ? best.cell_mean : colour{};

    // Above the largest possible error, about 128 · 441, so the first candidate is always
    // accepted.
    int best_error = 100000000;
    for (int k = 0; k < glyph_count; ++k) {
        if (glyphs.repeats_earlier[k]) continue;
        const int count = glyphs.ink_count[k];
        colour ink{};
        // A glyph without ink skips the division by zero and keeps the value-initialised ink.
        if (count != 0) {
            const colour s = masked_sum(cell, glyphs.mask[k]);
            ink = {s.r / count, s.g / count, s.b / count};
        }
        const int error = candidate_error(cell, glyphs.mask[k], ink, ground_colour, best_error);
        if (error < best_error) {
            best_error = error;
            best.code = first_glyph + k;
            best.ink_mean = ink;
        }
    }
    return best;
}

cell_result match_cell(const picture& input, const glyph_set& glyphs, int x, int y, ground_model ground) {
    return match_block(fetch_cell(input, x, y), glyphs, ground);
}

}  // namespace blockweave
