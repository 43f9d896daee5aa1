// Plain models for the exporter's tests, written apart from the code they check: the palettes
// written out by hand, the nearest colour (CIELAB distance) found by brute force in double
// precision, and readers of ANSI art and terminal text that keep the state a viewer or a
// terminal keeps.
#pragma once

#include "cell.h"

#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace models {

using blockweave::colour;

// The classic VGA palette, as ANSI art viewers and the Linux console paint it.
inline const std::array<colour, 16> vga = {{
    {0x00, 0x00, 0x00},
    {0xAA, 0x00, 0x00},
    {0x00, 0xAA, 0x00},
    {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA},
    {0xAA, 0x00, 0xAA},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0xFF, 0x55, 0x55},
    {0x55, 0xFF, 0x55},
    {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF},
    {0xFF, 0x55, 0xFF},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

// xterm's codes 16..255: the 6×6×6 cube, then 24 greys.
inline colour xterm(int code) {
    // Codes 16..231 count in base 6 with red as the highest digit. Code 110 gives n = 94, digits
    // 2, 3, 4, so the colour {0x87, 0xAF, 0xD7}.
    static const int level[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
    // The grey ramp runs from 0x08 at code 232 to 0xEE at code 255, so it holds neither pure black
    // nor pure white; those come from the cube.
    if (code >= 232) return {0x08 + 0x0A * (code - 232), 0x08 + 0x0A * (code - 232), 0x08 + 0x0A * (code - 232)};
    const int n = code - 16;
    return {level[n / 36], level[(n / 6) % 6], level[n % 6]};
}

struct lab {
    double l, a, b;
};

// CIELAB straight from its definition: sRGB → linear light → XYZ (D65) → L*a*b*.
inline lab cielab(const colour& c) {
    // Undoes the sRGB transfer curve for one channel, 0..255 in and 0..1 out; the matrix below is
    // only valid on linear light.
    auto lin = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    const double r = lin(c.r), g = lin(c.g), b = lin(c.b);
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    auto f = [](double t) {
        const double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
        // The two branches meet at t = e: the cube root of 216/24389 is 6/29, and (8 + 16) / 116
        // is the same, so distances do not jump for dark colours.
        return t > e ? std::pow(t, 1.0 / 3.0) : (k * t + 16.0) / 116.0;
    };
    // The divisors are the sums of the matrix rows, that is the XYZ of white. {255, 255, 255}
    // therefore gives about 1 for all three and comes out as L = 100, a = b = 0.
    const double fx = f(x / 0.95047), fy = f(y / 1.0), fz = f(z / 1.08883);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Left squared: the root would not change which entry is nearest, but any tolerance applied to
// these values must be in squared units.
inline double distance2(const lab& p, const lab& q) {
    return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

// Every entry's distance; the nearest is the lowest code of the smallest distance.
struct nearest_choice {
    // Stays -1 when the palette is empty.
    int code = -1;
    std::vector<double> distances;  // by code - first
};

// Brute force over the palette, where entry i stands for code first + i. All distances are kept,
// so a caller can see how close the other entries came, not just which one won.
inline nearest_choice nearest(const colour& c, int first, const std::vector<lab>& palette) {
    const lab p = cielab(c);
    nearest_choice n;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        n.distances.push_back(distance2(p, palette[i]));
        // The test for a negative code comes first, so the distances are never indexed before a
        // choice exists. The strict comparison keeps the earlier code on a tie.
        if (n.code < 0 || n.distances.back() < n.distances[n.code - first]) n.code = first + static_cast<int>(i);
    }
    return n;
}

// Searches codes 16..255 only, 240 entries with distances[0] belonging to code 16. Codes 0..15 are
// left out, and read_ans and read_terminal refuse them after 38;5 or 48;5 too. The Lab palette is
// computed once, on the first call.
inline nearest_choice nearest256(const colour& c) {
    static const std::vector<lab> palette = [] {
        std::vector<lab> p;
        for (int code = 16; code < 256; ++code) p.push_back(cielab(xterm(code)));
        return p;
    }();
    return nearest(c, 16, palette);
}

inline nearest_choice nearest16(const colour& c) {
    static const std::vector<lab> palette = [] {
        std::vector<lab> p;
        for (const colour& entry : vga) p.push_back(cielab(entry));
        return p;
    }();
    return nearest(c, 0, palette);
}

// The parameters of an escape ESC [ params final, starting at `at`; `end` is the final byte's place.
inline bool escape_at(const std::string& text, std::size_t at, std::vector<int>& params, std::size_t& end,
                      std::string& problem) {
    // The comma expression stores the message and then returns false, a form the readers below use
    // as well, there returning the reading itself.
    if (at + 1 >= text.size() || text[at + 1] != '[') return problem = "ESC without [", false;
    // Scans over digits and semicolons only, so the first other character is taken as the final
    // byte, and the caller decides whether it is one it accepts.
    end = at + 2;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';')) ++end;
    if (end >= text.size()) return problem = "unfinished escape", false;
    params.clear();
    std::stringstream in(text.substr(at + 2, end - at - 2));
    // An empty parameter counts as 0, so ";5" reads as 0, 5. A trailing semicolon adds nothing,
    // because getline yields no part after the last separator: "5;" is just 5.
    for (std::string part; std::getline(in, part, ';');) params.push_back(part.empty() ? 0 : std::stoi(part));
    // ESC[m has no parameters at all and means the same as ESC[0m.
    if (params.empty()) params.push_back(0);
    return true;
}

// --- ANSI art as a viewer with iCE colours reads it ------------------------------------------

struct shown_cell {
    int code = 0;
    colour fore, back;
    friend bool operator==(const shown_cell&, const shown_cell&) = default;
};

// Reading stops at the first problem, so when problem is not empty the cells and counts cover only
// the text before it.
struct ans_reading {
    std::vector<shown_cell> cells;
    int back_changes = 0;  // escapes that changed the background
    int idle_escapes = 0;  // escapes that changed nothing shown
    std::string problem;   // anything this reader does not expect
};

// A viewer's state: classic colours 0..7 with bold (bright foreground) and blink (bright
// background, iCE colours), or a direct colour from a 24-bit or 256-colour sequence. ESC[0m
// goes back to grey on black.
inline ans_reading read_ans(const std::string& body) {
    ans_reading r;
    int fore_base = 7, back_base = 0;
    bool bold = false, blink = false, fore_set = false, back_set = false;
    std::optional<colour> fore_direct, back_direct;
    // A direct colour hides the classic one without erasing it; the base and the bold flag stay
    // underneath and show again once the direct colour is dropped.
    auto fore = [&] { return fore_direct ? *fore_direct : vga[fore_base + (bold ? 8 : 0)]; };
    auto back = [&] { return back_direct ? *back_direct : vga[back_base + (blink ? 8 : 0)]; };
    for (std::size_t i = 0; i < body.size();) {
        const auto byte = static_cast<std::uint8_t>(body[i]);
        if (byte != 0x1b) {
            // Text may not lean on the viewer's default grey on black: an explicit foreground and
            // background must both have come first.
            if (!fore_set || !back_set) return r.problem = "a character before both colours are set", r;
            if (byte < 0x20 || byte == 0x7f) return r.problem = "control byte " + std::to_string(byte), r;
            // Cells form one flat list. Line breaks are refused as control bytes, so dividing the
            // list into rows is left to the caller.
            r.cells.push_back({byte, fore(), back()});
            ++i;
            continue;
        }
        std::vector<int> p;
        std::size_t end = 0;
        if (!escape_at(body, i, p, end, r.problem)) return r;
        // Shown colours are compared before and after the whole escape, not parameter by
        // parameter, so "0;1;37" is judged by its end result.
        const colour fore_before = fore(), back_before = back();
        const bool was_set = fore_set && back_set, back_was_set = back_set;
        if (body[end] == 't') {
            // The t escape carries exactly four numbers: 0 for background or 1 for foreground,
            // then red, green and blue. The conditional picks the variable to assign.
            if (p.size() != 4 || (p[0] != 0 && p[0] != 1)) return r.problem = "unexpected t escape", r;
            (p[0] == 0 ? back_direct : fore_direct) = colour{p[1], p[2], p[3]};
            (p[0] == 0 ? back_set : fore_set) = true;
        } else if (body[end] == 'm') {
            for (std::size_t k = 0; k < p.size(); ++k) {
                const int v = p[k];
                if (v == 0) {
                    fore_base = 7, back_base = 0, bold = blink = false, fore_direct.reset(), back_direct.reset();
                } else if (v == 1) {
                    bold = true;
                } else if (v == 5) {
                    blink = true;
                } else if (v >= 30 && v <= 37) {
                    // Bold is kept apart from the base colour, so "1;34" and "34;1" both end at
                    // vga[4 + 8], the bright blue. Choosing a classic colour drops a direct one.
                    fore_base = v - 30, fore_direct.reset(), fore_set = true;
                } else if (v >= 40 && v <= 47) {
                    back_base = v - 40, back_direct.reset(), back_set = true;
                } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5 && p[k + 2] >= 16 &&
                           p[k + 2] <= 255) {
                    (v == 38 ? fore_direct : back_direct) = xterm(p[k + 2]);
                    (v == 38 ? fore_set : back_set) = true;
                    // Steps over the 5 and the colour number; the loop's own increment then passes
                    // the 38 or 48.
                    k += 2;
                } else {
                    return r.problem = "unexpected SGR " + body.substr(i + 1, end - i), r;
                }
            }
        } else {
            return r.problem = "unexpected escape " + body.substr(i + 1, end - i), r;
        }
        // Escapes are not counted as idle until both colours have been set, since the first ones
        // are needed even if they repeat the defaults.
        if (was_set && fore() == fore_before && back() == back_before) ++r.idle_escapes;
        // The first background set counts as a change even when it is black, the colour already
        // showing.
        if (back_set && (!back_was_set || back() != back_before)) ++r.back_changes;
        i = end + 1;
    }
    return r;
}

// --- terminal text: SGR colours and UTF-8 characters, row by row ----------------------------------

struct terminal_cell {
    int code_point = 0;
    std::optional<colour> fore, back;  // empty: the terminal's default
    friend bool operator==(const terminal_cell&, const terminal_cell&) = default;
};

struct terminal_reading {
    std::vector<std::vector<terminal_cell>> rows;
    int idle_escapes = 0;
    // Turns false if a line break arrives while a cell has been written since the last reset, or
    // before any reset at all.
    bool reset_before_each_line_break = true;
    std::string problem;
};

// Colours as a terminal with the VGA palette for its 16 colours takes them: 24-bit, 256-colour
// (38;5;N), classic (30..37, 40..47) and bright (90..97, 100..107).
inline terminal_reading read_terminal(const std::string& text) {
    // Colours carry over from row to row, as in a terminal; a line break ends the row but does not
    // touch them.
    terminal_reading r;
    std::optional<colour> fore, back;
    std::vector<terminal_cell> row;
    bool reset_since_last_cell = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte == '\n') {
            if (!reset_since_last_cell) r.reset_before_each_line_break = false;
            r.rows.push_back(row);
            row.clear();
            ++i;
            continue;
        }
        if (byte == 0x1b) {
            std::vector<int> p;
            std::size_t end = 0;
            if (!escape_at(text, i, p, end, r.problem)) return r;
            if (text[end] != 'm') return r.problem = "not an SGR escape", r;
            // No increment here: each branch advances k past the parameters it used, one for a
            // classic code, three for 38;5;N and five for 38;2;R;G;B.
            for (std::size_t k = 0; k < p.size();) {
                auto set = [&](std::optional<colour>& target, const colour& value) {
                    // Counted per colour set, not per escape as in read_ans. An empty optional
                    // equals no colour, so the first colour after a reset is never idle.
                    if (target == value) ++r.idle_escapes;
                    target = value;
                };
                const int v = p[k];
                if (v == 0) {
                    fore.reset(), back.reset(), reset_since_last_cell = true, ++k;
                } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                    set(v == 38 ? fore : back, colour{p[k + 2], p[k + 3], p[k + 4]});
                    k += 5;
                } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5 && p[k + 2] >= 16) {
                    set(v == 38 ? fore : back, xterm(p[k + 2]));
                    k += 3;
                } else if (v >= 30 && v <= 37) {
                    set(fore, vga[v - 30]), ++k;
                } else if (v >= 90 && v <= 97) {
                    set(fore, vga[v - 90 + 8]), ++k;
                } else if (v >= 40 && v <= 47) {
                    set(back, vga[v - 40]), ++k;
                } else if (v >= 100 && v <= 107) {
                    set(back, vga[v - 100 + 8]), ++k;
                } else if (v == 39) {
                    fore.reset(), ++k;
                } else if (v == 49) {
                    back.reset(), ++k;
                } else {
                    return r.problem = "unexpected SGR " + text.substr(i + 1, end - i), r;
                }
            }
            i = end + 1;
            continue;
        }
        // The lead byte gives the top bits of the code point and, in more, how many continuation
        // bytes must follow.
        int cp = 0, more = 0;
        if (byte < 0x80)
            cp = byte;
        else if ((byte & 0xE0) == 0xC0)
            cp = byte & 0x1F, more = 1;
        else if ((byte & 0xF0) == 0xE0)
            cp = byte & 0x0F, more = 2;
        else if ((byte & 0xF8) == 0xF0)
            cp = byte & 0x07, more = 3;
        else
            return r.problem = "bad UTF-8 lead byte", r;
        // Checked before the loop below, which reads up to text[i + more].
        if (i + more >= text.size()) return r.problem = "cut UTF-8", r;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return r.problem = "bad UTF-8 continuation", r;
            // Each continuation byte adds six bits: E2 96 88 goes 0x2, 0x96, 0x2588, the full
            // block.
            cp = cp << 6 | (next & 0x3F);
        }
        row.push_back({cp, fore, back});
        reset_since_last_cell = false;
        i += static_cast<std::size_t>(more) + 1;
    }
    // An unfinished last row is reported and not added to rows, so every row must end in a line
    // break.
    if (!row.empty()) r.problem = "text after the last line break";
    return r;
}

}  // namespace models
