// The library edge in process: a real window, the library's own loader and key buffer.
#include "allegro_edge.h"
#include "fixtures.h"
#include "page.h"
#include "record.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace blockweave;

namespace {

// The window is opened once for the suite and shared, so each test starts by emptying the key
// buffer and repainting the screen. Tests that walk the grid several times call SetUp() again
// between walks for the same reason.
class AllegroEdge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(start_allegro()) << "no display: run under xvfb-run";
        ASSERT_TRUE(open_window());
    }
    void SetUp() override {
        clear_keybuf();
        // A near-black that differs from true black, so a cell painted black can be told from one
        // never painted.
        clear_to_color(screen, makecol(1, 2, 3));
    }
    void TearDown() override { clear_keybuf(); }

    // `glyphs` is read from `sheet`, so `sheet` must stay declared first: members are initialised
    // in declaration order.
    const picture sheet = fixtures::font_sheet();
    const glyph_set glyphs = read_glyphs(sheet);
    const picture input = fixtures::photo_like(640, 400, 11);
};

// A newline at the very end adds no empty entry, so the size is the number of lines written.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The colour the window shows at (x, y).
colour shown(int x, int y) {
    // getpixel returns a colour packed in the screen's own format, hence the unpacking by
    // component.
    const int p = getpixel(screen, x, y);
    return {getr(p), getg(p), getb(p)};
}

}  // namespace

TEST_F(AllegroEdge, KeyEndsTheWalkAfterTheCellItFollows) {
    struct row {
        int column, row;  // the key arrives after this cell
    } table[] = {{0, 0}, {6, 0}, {79, 0}, {0, 3}, {41, 12}, {78, 24}};
    for (const auto& t : table) {
        SetUp();
        std::ostringstream record, page;
        const int converted = walk_grid(input, glyphs, ground_model::black, screen, record, page, [&](int c, int r) {
            // Allegro packs a key as scan code in the high byte and ASCII in the low byte.
            if (c == t.column && r == t.row) simulate_keypress(KEY_A << 8 | 'a');
        });
        // Cells are counted in reading order, the one before the key included: column 41 of row 12
        // gives 12 × 80 + 41 + 1 = 1002.
        const int want = t.row * grid_columns + t.column + 1;
        SCOPED_TRACE("key after cell " + std::to_string(t.column) + "," + std::to_string(t.row));
        EXPECT_EQ(converted, want);
        EXPECT_EQ(record.str().size(), static_cast<std::size_t>(want * record_size));
        // Rows 0..r-1 complete, row r with c+1 cells, every row closed.
        const auto page_lines = lines(page.str());
        // A full row is 82 lines: its opening tag, 80 cells and its closing tag. For column 0 of
        // row 3 that is 3 × 82 + 1 cell + 2 tags = 249.
        ASSERT_EQ(page_lines.size(), static_cast<std::size_t>(t.row * 82 + t.column + 1 + 2));
        EXPECT_EQ(page_lines.front(), "<tr>");
        EXPECT_EQ(page_lines.back(), "</tr>");
        EXPECT_TRUE(keypressed());  // the key stays in the buffer
        // The last converted cell is painted; the next cell of the grid is untouched.
        const cell_result last = match_cell(input, glyphs, t.column * 8, t.row * 16, ground_model::black);
        // The bottom-right pixel of the cell, to show that painting reached its far corner before
        // the walk stopped.
        EXPECT_EQ(shown(t.column * 8 + 7, t.row * 16 + 15),
                  glyphs.ink(last.code, 7, 15) ? last.ink_mean : colour{});
        // The count of converted cells is also the zero-based index of the next one: after column
        // 79 of row 0 it is 80, whose top-left pixel is (0, 16).
        const int next = want;
        if (next < grid_cells) {
            EXPECT_EQ(shown(next % 80 * 8, next / 80 * 16), (colour{1, 2, 3}));
        }
    }
}

// The walk looks for a key after a cell, not before it, so even a key already waiting lets one
// cell through: one 7-byte record, and one table cell between its row tags.
TEST_F(AllegroEdge, KeyWaitingBeforeTheWalkConvertsOneCell) {
    simulate_keypress(KEY_SPACE << 8 | ' ');
    std::ostringstream record, page;
    EXPECT_EQ(walk_grid(input, glyphs, ground_model::mean, screen, record, page), 1);
    EXPECT_EQ(record.str().size(), 7u);
    const auto page_lines = lines(page.str());
    ASSERT_EQ(page_lines.size(), 3u);
    EXPECT_EQ(page_lines[0], "<tr>");
    EXPECT_EQ(page_lines[2], "</tr>");
}

// Checks the screen against the record the same walk wrote, pixel by pixel, so the two outputs
// must agree on glyph and colours for each cell.
TEST_F(AllegroEdge, FullWalkPaintsEveryCell) {
    for (ground_model ground : {ground_model::black, ground_model::mean}) {
        SetUp();
        std::ostringstream record, page;
        ASSERT_EQ(walk_grid(input, glyphs, ground, screen, record, page), grid_cells);
        EXPECT_EQ(lines(page.str()).size(), 25u * 82u);
        const std::string bytes = record.str();
        ASSERT_EQ(bytes.size(), 14000u);
        for (int n = 0; n < grid_cells; ++n) {
            cell_result r;
            ASSERT_TRUE(decode_record(reinterpret_cast<const std::uint8_t*>(bytes.data()) + n * 7, r));
            // The record holds the cell mean under either ground, but it is painted only under the
            // mean one.
            const colour back = ground == ground_model::mean ? r.cell_mean : colour{};
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i)
                    ASSERT_EQ(shown(n % 80 * 8 + i, n / 80 * 16 + j), glyphs.ink(r.code, i, j) ? r.ink_mean : back)
                        << "cell " << n << " pixel " << i << "," << j;
        }
    }
}

// Writes bitmaps to disk, loads them through Allegro and compares the converted pictures with
// known pixels.
TEST_F(AllegroEdge, LoadedPicturesAsTheLibraryConvertsThem) {
    temp_dir dir;
    // 8-bit: the library's 6-bit palette turns c into (c & 0xFC) | (c >> 6).
    const std::vector<bmp::rgb> palette = {{128, 64, 255}, {1, 2, 3}, {4, 7, 200}, {0, 0, 0}};
    bmp::write_file((dir / "p8.bmp").string(), bmp::encode8(2, 2, palette, {0, 1, 2, 3}));
    PALETTE pal;
    BITMAP* b8 = load_bmp((dir / "p8.bmp").c_str(), pal);
    ASSERT_NE(b8, nullptr);
    // 640×400 is a limit, not a target size: the 2×2 picture keeps its width.
    const picture p8 = picture_from_bitmap(b8, 640, 400);
    EXPECT_EQ(p8.width, 2);
    // First entry: 128 becomes 128 | 2 = 0x82, 64 becomes 64 | 1 = 0x41, and 255 stays 0xFF.
    // Components below 4 drop to 0, so (1, 2, 3) turns black.
    const std::uint32_t want8[] = {0x8241FF, 0x000000, 0x0404CB, 0x000000};
    for (int n = 0; n < 4; ++n) EXPECT_EQ(p8.pixels[n], want8[n]) << n;
    // 24-bit keeps every component; only the top-left 640×400 are taken.
    const picture big = fixtures::noise(700, 410, 5);
    bmp::write_file((dir / "p24.bmp").string(), fixtures::encode24(big));
    BITMAP* b24 = load_bmp((dir / "p24.bmp").c_str(), pal);
    ASSERT_NE(b24, nullptr);
    const picture p24 = picture_from_bitmap(b24, 640, 400);
    ASSERT_EQ(p24.width, 640);
    ASSERT_EQ(p24.height, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(p24.at(x, y), big.at(x, y)) << x << "," << y;
    // load_bmp hands its bitmaps to the caller, who must destroy them.
    destroy_bitmap(b8);
    destroy_bitmap(b24);
}
