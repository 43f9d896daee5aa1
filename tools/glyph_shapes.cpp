#include "glyph_shapes.h"

#include <algorithm>

// Cells are 8 columns by 16 rows.
//
// Shades are two alternating row patterns. Blocks fill a half or the whole
// cell. Box-drawing glyphs are described by four arms (up, down, left, right),
// each of kind 0 (none), 1 (single) or 2 (double), and drawn from those:
//
//  - A vertical line is a column band: single = columns 3-4; double = a left
//    track at columns 2-3 and a right track at columns 5-6. A horizontal line
//    is a row: single = row 7; double = a top track at row 5 and a bottom
//    track at row 7.
//  - Each track of an arm runs from the cell edge up to and including the far
//    side of a track of the perpendicular line, P being the perpendicular
//    kind (the larger of the two perpendicular arms):
//      P < 2          -> the single perpendicular track (the centre);
//      single, P = 2  -> the far double track if the arm's own line goes
//                        straight through or the double line does not;
//                        otherwise the near one (it ends on the double line);
//      double, P = 2  -> the near double track if the arm on the track's own
//                        side exists (inner corner), else the far one.

namespace {

using Rows = std::array<std::uint8_t, 16>;

constexpr int kHeight = 16;
constexpr int kWidth = 8;

enum Arm { Up, Down, Left, Right };

// Arms of codes 179..218, as {up, down, left, right}.
constexpr int kFirstBox = 179;
constexpr int kLastBox = 218;
constexpr std::uint8_t kArms[kLastBox - kFirstBox + 1][4] = {
    {1, 1, 0, 0},  // 179 │
    {1, 1, 1, 0},  // 180 ┤
    {1, 1, 2, 0},  // 181 ╡
    {2, 2, 1, 0},  // 182 ╢
    {0, 2, 1, 0},  // 183 ╖
    {0, 1, 2, 0},  // 184 ╕
    {2, 2, 2, 0},  // 185 ╣
    {2, 2, 0, 0},  // 186 ║
    {0, 2, 2, 0},  // 187 ╗
    {2, 0, 2, 0},  // 188 ╝
    {2, 0, 1, 0},  // 189 ╜
    {1, 0, 2, 0},  // 190 ╛
    {0, 1, 1, 0},  // 191 ┐
    {1, 0, 0, 1},  // 192 └
    {1, 0, 1, 1},  // 193 ┴
    {0, 1, 1, 1},  // 194 ┬
    {1, 1, 0, 1},  // 195 ├
    {0, 0, 1, 1},  // 196 ─
    {1, 1, 1, 1},  // 197 ┼
    {1, 1, 0, 2},  // 198 ╞
    {2, 2, 0, 1},  // 199 ╟
    {2, 0, 0, 2},  // 200 ╚
    {0, 2, 0, 2},  // 201 ╔
    {2, 0, 2, 2},  // 202 ╩
    {0, 2, 2, 2},  // 203 ╦
    {2, 2, 0, 2},  // 204 ╠
    {0, 0, 2, 2},  // 205 ═
    {2, 2, 2, 2},  // 206 ╬
    {1, 0, 2, 2},  // 207 ╧
    {2, 0, 1, 1},  // 208 ╨
    {0, 1, 2, 2},  // 209 ╤
    {0, 2, 1, 1},  // 210 ╥
    {2, 0, 0, 1},  // 211 ╙
    {1, 0, 0, 2},  // 212 ╘
    {0, 1, 0, 2},  // 213 ╒
    {0, 2, 0, 1},  // 214 ╓
    {2, 2, 1, 1},  // 215 ╫
    {1, 1, 2, 2},  // 216 ╪
    {1, 0, 1, 0},  // 217 ┘
    {0, 1, 0, 1},  // 218 ┌
};

// An inclusive range of rows or columns.
struct Band {
    int lo, hi;
};

// Track `i` of a line of the given kind: columns for a vertical line, rows for
// a horizontal one. Double lines have track 0 (left/top) and track 1
// (right/bottom).
Band track(int kind, bool vertical, int i) {
    if (vertical) return kind == 1 ? Band{3, 4} : (i == 0 ? Band{2, 3} : Band{5, 6});
    return kind == 1 ? Band{7, 7} : (i == 0 ? Band{5, 5} : Band{7, 7});
}

void fill(Rows& rows, Band r, Band c) {
    for (int y = r.lo; y <= r.hi; ++y)
        for (int x = c.lo; x <= c.hi; ++x) rows[y] |= static_cast<std::uint8_t>(0x80 >> x);
}

void draw_arm(Rows& rows, const std::uint8_t (&arms)[4], Arm arm) {
    const int kind = arms[arm];
    if (kind == 0) return;
    const bool vertical = arm == Up || arm == Down;  // the arm's own line
    const bool forward = arm == Up || arm == Left;   // runs towards higher rows/columns
    const Arm opposite = static_cast<Arm>(arm ^ 1);
    const Arm side_a = vertical ? Left : Up;     // perpendicular arms; side of track 0
    const Arm side_b = vertical ? Right : Down;  // side of track 1
    const int perpendicular = std::max(arms[side_a], arms[side_b]);

    // Where the arm stops when it runs through perpendicular track t.
    auto through = [forward](Band t) { return forward ? t.hi : t.lo; };
    const int centre = through(track(1, !vertical, 0));
    const int near = through(track(2, !vertical, forward ? 0 : 1));
    const int far = through(track(2, !vertical, forward ? 1 : 0));
    const int edge = forward ? 0 : (vertical ? kHeight - 1 : kWidth - 1);

    for (int i = 0; i < kind; ++i) {
        int stop = centre;
        if (perpendicular == 2) {
            if (kind == 1) {
                const bool own_straight = arms[opposite] != 0;
                const bool double_straight = arms[side_a] != 0 && arms[side_b] != 0;
                stop = (!own_straight && double_straight) ? near : far;
            } else {
                stop = arms[i == 0 ? side_a : side_b] != 0 ? near : far;
            }
        }
        const Band along{std::min(edge, stop), std::max(edge, stop)};
        const Band across = track(kind, vertical, i);
        if (vertical)
            fill(rows, along, across);
        else
            fill(rows, across, along);
    }
}

Rows box(int code) {
    Rows rows{};
    const auto& arms = kArms[code - kFirstBox];
    for (Arm arm : {Up, Down, Left, Right}) draw_arm(rows, arms, arm);
    return rows;
}

Rows shade(std::uint8_t even, std::uint8_t odd) {
    Rows rows{};
    for (int y = 0; y < kHeight; ++y) rows[y] = (y % 2 == 0) ? even : odd;
    return rows;
}

Rows block(Band r, Band c) {
    Rows rows{};
    fill(rows, r, c);
    return rows;
}

}  // namespace

std::array<std::uint8_t, 16> glyph_rows(int code) {
    switch (code) {
        case 176: return shade(0x11, 0x44);                         // light shade
        case 177: return shade(0x55, 0xAA);                         // medium shade
        case 178: return shade(0xDD, 0x77);                         // dark shade
        case 219: return block({0, kHeight - 1}, {0, kWidth - 1});  // full block
        case 220: return block({7, kHeight - 1}, {0, kWidth - 1});  // lower half
        case 221: return block({0, kHeight - 1}, {0, 3});           // left half
        case 222: return block({0, kHeight - 1}, {4, kWidth - 1});  // right half
        case 223: return block({0, 6}, {0, kWidth - 1});            // upper half
        default: break;
    }
    if (code >= kFirstBox && code <= kLastBox) return box(code);
    return Rows{};
}
