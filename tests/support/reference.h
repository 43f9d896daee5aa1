// A deliberately plain model of the matcher and of the two writers, read straight from their
// descriptions and sharing no code with them: every pixel fetched through a getpixel-like
// accessor for every candidate. Black and mean ground: the square root taken in double precision
// and added to the running total, which is then truncated. Best ground: both colours fitted, the
// squared error summed pixel by pixel. The record and the page spelt out byte by byte.
#pragma once

#include "matcher.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace reference {

using namespace blockweave;

// Pixels beyond the picture's edge read as white.
inline colour get(const picture& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return {255, 255, 255};
    const std::uint32_t v = p.pixels[static_cast<std::size_t>(y) * p.width + x];
    return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}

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
        if (ink_pixels == 0) ink[code] = ground[code];     // no ink: the whole cell is ground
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
    best.mean_or_ground = {sr / 128, sg / 128, sb / 128};
    const colour back = ground == ground_model::mean ? best.mean_or_ground : colour{0, 0, 0};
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
            best.ink = ink;
        }
    }
    return best;
}

// The record file's 7 bytes for a cell: glyph code, cell mean, ink mean.
inline std::string record(const cell_result& c) {
    const int fields[] = {c.code, c.mean_or_ground.r, c.mean_or_ground.g, c.mean_or_ground.b, c.ink.r, c.ink.g,
                          c.ink.b};
    std::string out;
    for (int f : fields) out += static_cast<char>(static_cast<unsigned char>(f));
    return out;
}

inline std::string hex(const colour& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// The glyph's character on the page: code page 437's box-drawing, shade and block characters.
inline int unicode(int code) {
    static const int table[48] = {9617, 9618, 9619, 9474, 9508, 9569, 9570, 9558, 9557, 9571, 9553, 9559,
                                  9565, 9564, 9563, 9488, 9492, 9524, 9516, 9500, 9472, 9532, 9566, 9567,
                                  9562, 9556, 9577, 9574, 9568, 9552, 9580, 9575, 9576, 9572, 9573, 9561,
                                  9560, 9554, 9555, 9579, 9578, 9496, 9484, 9608, 9604, 9612, 9616, 9600};
    return table[code - 176];
}

// The page's line for a cell, with its line break.
inline std::string page_cell(const cell_result& c, ground_model ground) {
    std::string line = "  <td style=\"";
    if (ground != ground_model::black) line += "BACKGROUND-COLOR: " + hex(c.mean_or_ground) + "; ";
    line += "COLOR: " + hex(c.ink);
    if (ground == ground_model::black && c.ink == colour{0, 0, 0})
        line += ";\"><b></b></td>";
    else
        line += ";\"><b>&#" + std::to_string(unicode(c.code)) + ";</b></td>";
    return line + "\n";
}

const char* const page_head =
    "<HTML><HEAD><TITLE>BLOCKWEAVE</TITLE>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-cp866\" >\n"
    "</HEAD><BODY>\n"
    "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n";
const char* const page_tail = "</TABLE>\n</BODY></HTML>\n";

}  // namespace reference
