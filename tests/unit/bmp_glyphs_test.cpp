/*
 * Checks two independent pieces: the 16-row glyph bitmaps drawn for character codes 176 to 223,
 * and the encoder that turns pixels into BMP bytes. Glyph tests compare what glyph_rows returns
 * with rows written out by hand from spans, then check properties of the whole range. Bitmap tests
 * encode tiny images into strings, read header fields back through small little-endian readers,
 * and compare pixel bytes with literal arrays. Only the last test touches the disk.
 */
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp.h"
#include "glyph_shapes.h"

namespace {

using Rows = std::array<std::uint8_t, 16>;

// Rows first..last (inclusive) hold value.
struct Span {
    int first, last;
    std::uint8_t value;
};

// Starts from all-zero rows, so uncovered rows are blank. Spans apply in order and a later one
// overwrites an earlier one: {0, 15, 0x18} then {7, 7, 0xF8} leaves 0xF8 in row 7 and 0x18
// elsewhere. Bounds aren't checked, so they must stay within 0 to 15.
Rows shape(std::initializer_list<Span> spans) {
    Rows rows{};
    for (const Span& s : spans)
        for (int y = s.first; y <= s.last; ++y) rows[y] = s.value;
    return rows;
}

struct GlyphCase {
    int code;
    Rows rows;
};

// The high bit of a row is the leftmost pixel: 0xF0 fills the left half of code 221. The table is
// built on the first call and lives until exit, so the returned reference stays valid.
const std::vector<GlyphCase>& glyph_cases() {
    static const std::vector<GlyphCase> cases = {
        // blocks
        {219, shape({{0, 15, 0xFF}})},
        {220, shape({{7, 15, 0xFF}})},
        {221, shape({{0, 15, 0xF0}})},
        {222, shape({{0, 15, 0x0F}})},
        {223, shape({{0, 6, 0xFF}})},
        // single lines
        {196, shape({{7, 7, 0xFF}})},
        {179, shape({{0, 15, 0x18}})},
        {218, shape({{7, 7, 0x1F}, {8, 15, 0x18}})},
        {180, shape({{0, 15, 0x18}, {7, 7, 0xF8}})},
        // double lines
        {205, shape({{5, 5, 0xFF}, {7, 7, 0xFF}})},
        {186, shape({{0, 15, 0x36}})},
        {201, shape({{5, 5, 0x3F}, {6, 6, 0x30}, {7, 7, 0x37}, {8, 15, 0x36}})},
        {187, shape({{5, 5, 0xFE}, {6, 6, 0x06}, {7, 7, 0xF6}, {8, 15, 0x36}})},
        {206, shape({{0, 4, 0x36}, {5, 5, 0xF7}, {7, 7, 0xF7}, {8, 15, 0x36}})},
        {204, shape({{0, 15, 0x36}, {5, 5, 0x37}, {6, 6, 0x30}, {7, 7, 0x37}})},
        {203, shape({{5, 5, 0xFF}, {7, 7, 0xF7}, {8, 15, 0x36}})},
        // single meeting double
        {216, shape({{0, 15, 0x18}, {5, 5, 0xFF}, {7, 7, 0xFF}})},
        {215, shape({{0, 15, 0x36}, {7, 7, 0xFF}})},
        {207, shape({{0, 4, 0x18}, {5, 5, 0xFF}, {7, 7, 0xFF}})},
        {209, shape({{5, 5, 0xFF}, {7, 7, 0xFF}, {8, 15, 0x18}})},
        {184, shape({{5, 5, 0xF8}, {6, 6, 0x18}, {7, 7, 0xF8}, {8, 15, 0x18}})},
        {183, shape({{7, 7, 0xFE}, {8, 15, 0x36}})},
        {199, shape({{0, 15, 0x36}, {7, 7, 0x37}})},
        {182, shape({{0, 15, 0x36}, {7, 7, 0xF6}})},
    };
    return cases;
}

TEST(GlyphShapes, KnownGlyphs) {
    for (const GlyphCase& c : glyph_cases()) {
        const Rows got = glyph_rows(c.code);
        // Widening to int makes a failure print numbers instead of characters. EXPECT rather than
        // ASSERT lets one run show every wrong row.
        for (int y = 0; y < 16; ++y) EXPECT_EQ(int{got[y]}, int{c.rows[y]}) << "code " << c.code << " row " << y;
    }
}

// Row parity picks the pattern. Inked pixels per row rise from 2 of 8 (0x11, 0x44) through 4 to 6
// (0xDD, 0x77).
TEST(GlyphShapes, ShadesAlternate) {
    const struct {
        int code;
        std::uint8_t even, odd;
    } shades[] = {{176, 0x11, 0x44}, {177, 0x55, 0xAA}, {178, 0xDD, 0x77}};
    for (const auto& s : shades) {
        const Rows got = glyph_rows(s.code);
        for (int y = 0; y < 16; ++y)
            EXPECT_EQ(int{got[y]}, int{y % 2 == 0 ? s.even : s.odd}) << "code " << s.code << " row " << y;
    }
}

TEST(GlyphShapes, DrawnCodesHaveInkAndDiffer) {
    std::set<Rows> seen;
    for (int code = 176; code <= 223; ++code) {
        const Rows rows = glyph_rows(code);
        EXPECT_NE(rows, Rows{}) << "code " << code << " is blank";
        // insert reports false when an equal bitmap is already in the set, so the message names
        // the later code of a matching pair.
        EXPECT_TRUE(seen.insert(rows).second) << "code " << code << " repeats an earlier glyph";
    }
}

TEST(GlyphShapes, OtherCodesAreBlank) {
    // 175 and 224 sit just outside the drawn range; -1 and 256 don't even fit a byte.
    for (int code : {-1, 0, 65, 175, 224, 255, 256}) EXPECT_EQ(glyph_rows(code), Rows{}) << "code " << code;
}

// --- bitmap writer ---------------------------------------------------------

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // Goes from the highest byte down, so bytes 36 00 00 00 (hex) give 54. The cast stops a signed
    // char above 0x7F from setting the upper bits, and at() throws if the string is too short.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b.at(at + i));
    return v;
}

std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b.at(at)) |
                                      static_cast<std::uint8_t>(b.at(at + 1)) << 8);
}

std::uint8_t byte(const std::string& b, std::size_t at) { return static_cast<std::uint8_t>(b.at(at)); }

// row_bytes includes padding, and palette is the number of entries, 0 for 24-bit images.
void expect_headers(const std::string& b, int width, int height, int bits, std::uint32_t palette,
                    std::uint32_t row_bytes) {
    // 14 bytes of file header, 40 of info header, then 4 per palette entry: 3 entries put the
    // pixels at 66.
    const std::uint32_t offset = 54 + 4 * palette;
    // Stops before any field is read if the size is wrong, but returns only from this helper; the
    // calling test carries on.
    ASSERT_EQ(b.size(), offset + row_bytes * height);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32(b, 2), b.size());
    EXPECT_EQ(u32(b, 10), offset);
    EXPECT_EQ(u32(b, 14), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(u32(b, 18)), width);
    // A positive height means rows are stored bottom up.
    EXPECT_EQ(static_cast<std::int32_t>(u32(b, 22)), height);
    EXPECT_EQ(u16(b, 26), 1);
    EXPECT_EQ(u16(b, 28), bits);
    EXPECT_EQ(u32(b, 30), 0u);
    EXPECT_EQ(u32(b, 34), row_bytes * height);
    EXPECT_EQ(u32(b, 46), palette);
}

TEST(Bmp, Encode24Layout) {
    // 3x2, top row red/green/blue, bottom row black/white/(1,2,3).
    const std::vector<bmp::rgb> px = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}, {255, 255, 255}, {1, 2, 3}};
    const std::string b = bmp::encode24(3, 2, px);
    // Three pixels take 9 bytes, padded to 12.
    expect_headers(b, 3, 2, 24, 0, 12);
    // Bottom row first, B,G,R per pixel, 3 padding bytes per row.
    const std::uint8_t data[24] = {0, 0, 0, 255, 255, 255, 3, 2, 1, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < std::size(data); ++i) EXPECT_EQ(int{byte(b, 54 + i)}, int{data[i]}) << "byte " << i;
}

TEST(Bmp, Encode8Layout) {
    const std::vector<bmp::rgb> palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    const std::vector<std::uint8_t> idx = {0, 1, 2, 2, 2, 1};
    const std::string b = bmp::encode8(3, 2, palette, idx);
    expect_headers(b, 3, 2, 8, 3, 4);
    // Entries are stored blue, green, red, then a zero byte.
    const std::uint8_t pal[12] = {30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0};
    for (std::size_t i = 0; i < std::size(pal); ++i)
        EXPECT_EQ(int{byte(b, 54 + i)}, int{pal[i]}) << "palette byte " << i;
    // Bottom row 2, 2, 1 comes first; each row ends in one padding byte.
    const std::uint8_t data[8] = {2, 2, 1, 0, 0, 1, 2, 0};
    for (std::size_t i = 0; i < std::size(data); ++i) EXPECT_EQ(int{byte(b, 66 + i)}, int{data[i]}) << "byte " << i;
}

// Width 4 needs no padding in either format, while width 5 rounds 15 up to 16 and 5 up to 8.
TEST(Bmp, RowsArePaddedToFourBytes) {
    const struct {
        int width;
        std::uint32_t row24, row8;
    } cases[] = {{1, 4, 4}, {2, 8, 4}, {3, 12, 4}, {4, 12, 4}, {5, 16, 8}, {8, 24, 8}};
    for (const auto& c : cases) {
        // Failures are raised inside the shared helper, so the trace is what tells which width was
        // being tried.
        SCOPED_TRACE("width " + std::to_string(c.width));
        expect_headers(bmp::encode24(c.width, 1, std::vector<bmp::rgb>(c.width, {9, 9, 9})), c.width, 1, 24, 0,
                       c.row24);
        expect_headers(bmp::encode8(c.width, 1, {{9, 9, 9}}, std::vector<std::uint8_t>(c.width, 0)), c.width, 1, 8, 1,
                       c.row8);
    }
}

TEST(Bmp, FullPaletteIsAccepted) {
    const std::vector<bmp::rgb> palette(256, {1, 2, 3});
    const std::string b = bmp::encode8(1, 1, palette, {255});
    expect_headers(b, 1, 1, 8, 256, 4);
    // The largest index an 8-bit pixel can hold is valid only with all 256 entries present.
    EXPECT_EQ(int{byte(b, 54 + 4 * 256)}, 255);
}

TEST(Bmp, RejectsInconsistentInput) {
    const std::vector<bmp::rgb> two(2, {0, 0, 0});
    EXPECT_THROW(bmp::encode24(3, 1, two), std::invalid_argument);
    // No pixels is the right count for 0x1, so only the zero width can be refused.
    EXPECT_THROW(bmp::encode24(0, 1, {}), std::invalid_argument);
    EXPECT_THROW(bmp::encode8(2, 1, two, {0}), std::invalid_argument);
    // The count is right here, but index 2 is one past the end of a two-colour palette.
    EXPECT_THROW(bmp::encode8(2, 1, two, {0, 2}), std::invalid_argument);
    EXPECT_THROW(bmp::encode8(1, 1, {}, {0}), std::invalid_argument);
    // Index and pixel count are both valid, leaving the 257 entries as the only reason to throw.
    EXPECT_THROW(bmp::encode8(1, 1, std::vector<bmp::rgb>(257, {0, 0, 0}), {0}), std::invalid_argument);
}

TEST(Bmp, WriteFileRoundTripsAndReportsFailure) {
    const std::string path = ::testing::TempDir() + "bmp_glyphs_test_out.bmp";
    const std::string bytes = bmp::encode24(2, 2, std::vector<bmp::rgb>(4, {7, 8, 9}));
    ASSERT_TRUE(bmp::write_file(path, bytes));
    // Binary mode keeps newline translation from altering bytes on platforms that do it.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, bytes);
    std::remove(path.c_str());
    // The parent directory doesn't exist, and the failure must come back as false, not as an
    // exception.
    EXPECT_FALSE(bmp::write_file(::testing::TempDir() + "no_such_dir/x/out.bmp", bytes));
}

}  // namespace
