// The XBin writer: its header, palette and font against bytes written out by hand, its run-length
// form read back by a decoder written here from the format's description, on many generated rows.
#include "xbin.h"

#include <gtest/gtest.h>

#include <random>

using namespace blockweave;

namespace {

using pair = std::array<std::uint8_t, 2>;

// Reads XBin's run-length cells: kind in bits 7-6, length − 1 in bits 5-0. A run must stay within
// its row (`columns`); returns false for anything else.
bool decompress(const std::string& data, std::size_t cells, int columns, std::vector<pair>& out) {
    out.clear();
    std::size_t at = 0;
    auto byte = [&](std::uint8_t& b) {
        if (at >= data.size()) return false;
        b = static_cast<std::uint8_t>(data[at++]);
        return true;
    };
    while (out.size() < cells) {
        std::uint8_t head = 0, c = 0, a = 0;
        if (!byte(head)) return false;
        const int kind = head >> 6, n = (head & 0x3F) + 1;
        const std::size_t row_left = static_cast<std::size_t>(columns) - out.size() % static_cast<std::size_t>(columns);
        if (static_cast<std::size_t>(n) > row_left) return false;
        if (kind == 3 && !(byte(c) && byte(a))) return false;
        if (kind == 1 && !byte(c)) return false;
        if (kind == 2 && !byte(a)) return false;
        for (int i = 0; i < n; ++i) {
            std::uint8_t ci = c, ai = a;
            if (kind == 0 && !(byte(ci) && byte(ai))) return false;
            if (kind == 1 && !byte(ai)) return false;
            if (kind == 2 && !byte(ci)) return false;
            out.push_back({ci, ai});
        }
    }
    return at == data.size();
}

}  // namespace

TEST(XBin, RunsReadBackAsTheCells) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 400; ++trial) {
        const int columns = 1 + static_cast<int>(rng() % 150), rows = 1 + static_cast<int>(rng() % 6);
        // Rows of few distinct characters and attributes, in runs of every length: every kind of
        // run, runs longer than 64, runs that would cross a row's end.
        std::vector<pair> cells;
        const int variety = 1 + static_cast<int>(rng() % 4);
        while (cells.size() < static_cast<std::size_t>(columns * rows)) {
            const pair p{static_cast<std::uint8_t>(176 + rng() % variety), static_cast<std::uint8_t>(rng() % variety)};
            const int length = static_cast<int>(rng() % 90) + 1;
            for (int i = 0; i < length; ++i) {
                pair q = p;
                if (rng() % 3 == 0) q[rng() % 2] = static_cast<std::uint8_t>(rng());
                cells.push_back(q);
            }
        }
        cells.resize(static_cast<std::size_t>(columns * rows));
        const std::string packed = xbin_compress(cells, columns);
        std::vector<pair> back;
        ASSERT_TRUE(decompress(packed, cells.size(), columns, back)) << "trial " << trial;
        ASSERT_EQ(back, cells) << "trial " << trial;
        EXPECT_LE(packed.size(), cells.size() * 2 + (cells.size() + 63) / 64 + static_cast<std::size_t>(rows));
    }
}

TEST(XBin, HeaderPaletteFontAndRunsAsWritten) {
    // Three cells in a row of 2 (the last row padded): two the same, one other.
    const std::vector<cell_result> cells = {
        {219, {0, 0, 0}, {255, 255, 85}},  // yellow on black
        {219, {0, 0, 0}, {255, 255, 85}},
        {176, {0, 0, 170}, {170, 85, 0}},  // brown on blue (the mean ground)
    };
    std::array<glyph_bitmap, 256> font{};
    font[65][0] = 0x81;
    font[255][15] = 0x7E;
    const std::string file = xbin_file(cells, 2, ground_model::mean, vga_xbin_palette(), font);
    std::string want = "XBIN\x1a";
    want += std::string("\x02\x00\x02\x00", 4);  // 2 columns, 2 rows
    want += "\x10\x0f";                          // 16-pixel font; palette, font, compressed, non-blink
    const int six[16][3] = {{0, 0, 0},   {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
                            {42, 21, 0}, {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                            {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (const auto& c : six)
        for (int v : c) want += static_cast<char>(v);
    std::string font_bytes(256 * 16, '\0');
    font_bytes[65 * 16] = '\x81';
    font_bytes[255 * 16 + 15] = '\x7e';
    want += font_bytes;
    want += "\xc1\xdb\x0e";          // row 0: both cells the same: 219, yellow (14) on black (0)
    want += std::string("\x01\xb0\x16\xdb\x00", 5);  // row 1 as it is: 176 brown (6) on blue (1); the padding
    EXPECT_EQ(file, want);
}

TEST(XBin, SixBitComponents) {
    for (int v = 0; v < 64; ++v) EXPECT_EQ(to_six_bits(from_six_bits(v)), v);
    // Each component goes to the step shown nearest to it.
    for (int c = 0; c < 256; ++c) {
        const int shown = to_six_bits_shown(c);
        for (int v = 0; v < 64; ++v) ASSERT_LE(std::abs(shown - c), std::abs(from_six_bits(v) - c)) << c;
    }
    for (const colour& c : vga_xbin_palette())
        EXPECT_EQ((colour{to_six_bits_shown(c.r), to_six_bits_shown(c.g), to_six_bits_shown(c.b)}), c);
}
