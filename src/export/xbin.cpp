/*
 * Writes cells as an XBin file held in a string. xbin_file turns each cell into a (character,
 * attribute) pair by looking its colours up in the palette, pads the last row, then appends
 * header, palette, font and the pairs as packed by xbin_compress. The 6-bit conversions serve the
 * palette block and let callers learn which shades the format can show. Nothing is kept between
 * calls.
 */
#include "xbin.h"

#include <algorithm>

namespace blockweave {

// A colour's position here is the index stored in attributes, so the order matters: blue is 1 and
// red is 4.
xbin_palette vga_xbin_palette() {
    return {colour{0, 0, 0},       {0, 0, 170},   {0, 170, 0},   {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
            {170, 85, 0},          {170, 170, 170}, {85, 85, 85}, {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
            {255, 85, 85},         {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
}

// Copies the top two of the six bits into the low end, so the range reaches 255: 21 gives 84 | 1 =
// 85 and 63 gives 252 | 3 = 255.
int from_six_bits(int value) { return value << 2 | value >> 4; }

int to_six_bits_shown(int component) { return from_six_bits(to_six_bits(component)); }

// Tries all 64 values because dropping two bits is not always nearest: 3 gives 1 (shown as 4), not
// 0. On a tie the lower value stays, so 2 gives 0.
int to_six_bits(int component) {
    int best = 0;
    for (int v = 1; v < 64; ++v)
        if (std::abs(from_six_bits(v) - component) < std::abs(from_six_bits(best) - component)) best = v;
    return best;
}

namespace {

// How many cells from `at` on (within the row, at most 64) share what `same` compares.
template <typename Same>
int run_from(const std::vector<std::array<std::uint8_t, 2>>& cells, std::size_t at, std::size_t row_end, Same same) {
    // The cell at `at` counts itself, so the result is at least 1 and callers always advance. 64
    // is the most that fits in six bits as length - 1.
    int n = 1;
    while (at + static_cast<std::size_t>(n) < row_end && n < 64 && same(cells[at], cells[at + static_cast<std::size_t>(n)])) ++n;
    return n;
}

}  // namespace

// `columns` must be at least 1. Runs are measured against the row's end, so each row can be
// unpacked by itself.
std::string xbin_compress(const std::vector<std::array<std::uint8_t, 2>>& cells, int columns) {
    std::string out;
    auto both = [](const auto& a, const auto& b) { return a == b; };
    auto character = [](const auto& a, const auto& b) { return a[0] == b[0]; };
    auto attribute = [](const auto& a, const auto& b) { return a[1] == b[1]; };
    for (std::size_t row = 0; row < cells.size(); row += static_cast<std::size_t>(columns)) {
        const std::size_t end = std::min(cells.size(), row + static_cast<std::size_t>(columns));
        std::size_t at = row;
        while (at < end) {
            // A run of one cell repeated costs 2 bytes; of one character or one attribute,
            // 2 + length; cells as they are, 1 + 2·length. Greedy: the longest that saves bytes.
            const int same = run_from(cells, at, end, both);
            const int chars = run_from(cells, at, end, character), attrs = run_from(cells, at, end, attribute);
            // Two equal cells already pay: 3 bytes against 4 for the bare pairs. A row of 80 equal
            // cells becomes a run of 64 (0xFF) and one of 16 (0xCF).
            if (same >= 2) {
                out += static_cast<char>(0xC0 | (same - 1));
                out += static_cast<char>(cells[at][0]);
                out += static_cast<char>(cells[at][1]);
                at += static_cast<std::size_t>(same);
            } else if (std::max(chars, attrs) >= 3) {
                // Three is the least that pays, 5 bytes against 6 for the bare pairs; two would
                // cost 4 either way. The counts cannot tie here, since a next cell matching in
                // both would have been taken above.
                const bool by_char = chars >= attrs;
                const int n = by_char ? chars : attrs;
                out += static_cast<char>((by_char ? 0x40 : 0x80) | (n - 1));
                out += static_cast<char>(cells[at][by_char ? 0 : 1]);
                for (int i = 0; i < n; ++i) out += static_cast<char>(cells[at + static_cast<std::size_t>(i)][by_char ? 1 : 0]);
                at += static_cast<std::size_t>(n);
            } else {
                // Cells as they are, up to where a saving run starts.
                int n = 1;
                // These thresholds must match the branches above, so that the run which stops this
                // one is taken on the next turn. The first cell needs no test, having just failed
                // them.
                while (at + static_cast<std::size_t>(n) < end && n < 64) {
                    const std::size_t next = at + static_cast<std::size_t>(n);
                    if (run_from(cells, next, end, both) >= 2 || run_from(cells, next, end, character) >= 3 ||
                        run_from(cells, next, end, attribute) >= 3)
                        break;
                    ++n;
                }
                out += static_cast<char>(n - 1);
                for (int i = 0; i < n; ++i) {
                    out += static_cast<char>(cells[at + static_cast<std::size_t>(i)][0]);
                    out += static_cast<char>(cells[at + static_cast<std::size_t>(i)][1]);
                }
                at += static_cast<std::size_t>(n);
            }
        }
    }
    return out;
}

std::string xbin_file(const std::vector<cell_result>& cells, int columns, ground_model ground,
                      const xbin_palette& palette, const std::array<glyph_bitmap, 256>& font) {
    // A colour's index; one outside the palette (which callers do not pass) its nearest's.
    auto index_of = [&](const colour& c) {
        // A negative `best_d` means nothing has been compared yet. The strict comparison keeps the
        // first of equal entries.
        int best = 0, best_d = -1;
        for (int i = 0; i < 16; ++i) {
            const colour& p = palette[static_cast<std::size_t>(i)];
            const int d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
            if (best_d < 0 || d < best_d) best = i, best_d = d;
        }
        return static_cast<std::uint8_t>(best);
    };
    // Rounds up, so 81 cells at 80 columns make 2 rows.
    const int rows = static_cast<int>((cells.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    std::vector<std::array<std::uint8_t, 2>> pairs;
    pairs.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    // Ink goes in the low four bits and ground in the high four: ink 15 on ground 1 is 0x1F.
    for (const cell_result& cell : cells)
        pairs.push_back({static_cast<std::uint8_t>(cell.code),
                         static_cast<std::uint8_t>(index_of(cell.ink) | index_of(ground_colour(cell, ground)) << 4)});
    // A partial last row: blank cells, the full block in black on black.
    const std::uint8_t black = index_of(colour{});
    // Brings the pairs to exactly columns × rows, the size the header announces.
    pairs.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                 {static_cast<std::uint8_t>(full_block), static_cast<std::uint8_t>(black | black << 4)});

    std::string file = "XBIN\x1a";
    // Low byte first: 300 is written as 2C 01. `v` must fit in 16 bits.
    auto put16 = [&](int v) {
        file += static_cast<char>(v & 0xFF);
        file += static_cast<char>(v >> 8 & 0xFF);
    };
    put16(columns);
    put16(rows);
    file += static_cast<char>(cell_height);
    file += static_cast<char>(0x01 | 0x02 | 0x04 | 0x08);
    for (const colour& c : palette)
        for (const int component : {c.r, c.g, c.b}) file += static_cast<char>(to_six_bits(component));
    for (const glyph_bitmap& glyph : font)
        for (const std::uint8_t row : glyph) file += static_cast<char>(row);
    file += xbin_compress(pairs, columns);
    return file;
}

}  // namespace blockweave
