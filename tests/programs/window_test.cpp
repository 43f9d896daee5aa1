// The window in process: a real window, the library's key buffer, the art painted and shown cell
// by cell as the walk over the grid goes.
#include "window.h"
#include "art.h"
#include "convert.h"
#include "fixtures.h"
#include "matcher.h"
#include "record.h"
#include "table_page.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace blockweave;

namespace {

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(start_library(true)) << "no display: run under xvfb-run";
        ASSERT_EQ(open_window(), window_status::opened);
    }
    void SetUp() override {
        clear_keybuf();
        clear_to_color(screen, makecol(1, 2, 3));
    }
    void TearDown() override { clear_keybuf(); }

    const picture sheet = fixtures::font_sheet();
    const glyph_set glyphs = read_glyphs(sheet);
    const glyph_bitmaps ink = ink_bitmaps(glyphs);
    const picture input = fixtures::photo_like(640, 400, 11);
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The colour the window shows at (x, y).
colour shown(int x, int y) {
    const int p = getpixel(screen, x, y);
    return {getr(p), getg(p), getb(p)};
}

// The walk as the converter makes it: each cell painted and shown, a waiting key ends it;
// `after_cell` runs after each cell is shown.
std::vector<cell_result> walk(picture& art, const picture& input, const glyph_set& glyphs, const glyph_bitmaps& ink,
                              ground_model ground, const std::function<void(int, int)>& after_cell = {}) {
    grid_walk w;
    w.cell_done = [&](const cell_result& cell, int column, int row) {
        paint_cell(art, ink, cell, column, row, ground);
        show_cell(art, column, row);
        if (after_cell) after_cell(column, row);
    };
    w.stop = key_waiting;
    return convert_grid(input, glyphs, ground, w);
}

}  // namespace

TEST_F(Window, KeyEndsTheWalkAfterTheCellItFollows) {
    struct row {
        int column, row;  // the key arrives after this cell
    } table[] = {{0, 0}, {6, 0}, {79, 0}, {0, 3}, {41, 12}, {78, 24}};
    for (const auto& t : table) {
        SetUp();
        picture art = blank_art();
        const auto cells = walk(art, input, glyphs, ink, ground_model::black, [&](int c, int r) {
            if (c == t.column && r == t.row) simulate_keypress(KEY_A << 8 | 'a');
        });
        const int want = t.row * grid_columns + t.column + 1;
        SCOPED_TRACE("key after cell " + std::to_string(t.column) + "," + std::to_string(t.row));
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(want));
        EXPECT_EQ(encode_records(cells).size(), static_cast<std::size_t>(want * record_size));
        // Rows 0..r-1 complete, row r with c+1 cells, every row closed.
        const auto page_lines = lines(table_page(cells, ground_model::black));
        ASSERT_EQ(page_lines.size(), static_cast<std::size_t>(4 + t.row * 82 + t.column + 1 + 2 + 2));
        EXPECT_EQ(page_lines[page_lines.size() - 3], "</tr>");
        EXPECT_TRUE(keypressed());  // the key stays in the buffer
        // The last converted cell is painted and shown; the next cell of the grid is not.
        const cell_result last = match_cell(input, glyphs, t.column * 8, t.row * 16, ground_model::black);
        EXPECT_EQ(cells.back(), last);
        const colour corner = glyphs.ink(last.code, 7, 15) ? last.ink : colour{};
        EXPECT_EQ(shown(t.column * 8 + 7, t.row * 16 + 15), corner);
        EXPECT_EQ(art.at(t.column * 8 + 7, t.row * 16 + 15), pack(corner));
        if (want < grid_cells) {
            EXPECT_EQ(shown(want % 80 * 8, want / 80 * 16), (colour{1, 2, 3}));
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i) EXPECT_EQ(art.at(want % 80 * 8 + i, want / 80 * 16 + j), 0u);
        }
    }
}

TEST_F(Window, KeyWaitingBeforeTheWalkConvertsOneCell) {
    picture art = blank_art();
    simulate_keypress(KEY_SPACE << 8 | ' ');
    const auto cells = walk(art, input, glyphs, ink, ground_model::mean);
    ASSERT_EQ(cells.size(), 1u);
    const auto page_lines = lines(table_page(cells, ground_model::mean));
    ASSERT_EQ(page_lines.size(), 9u);
    EXPECT_EQ(page_lines[4], "<tr>");
    EXPECT_EQ(page_lines[6], "</tr>");
}

// What the converter does before its walk: a key waiting then is forgotten and ends nothing.
TEST_F(Window, ForgottenKeyEndsNothing) {
    picture art = blank_art();
    simulate_keypress(KEY_SPACE << 8 | ' ');
    ASSERT_TRUE(key_waiting());
    forget_keys();
    EXPECT_EQ(walk(art, input, glyphs, ink, ground_model::black).size(), 2000u);
}

TEST_F(Window, FullWalkPaintsAndShowsEveryCell) {
    for (ground_model ground : {ground_model::black, ground_model::mean, ground_model::best}) {
        SCOPED_TRACE(ground_name(ground));
        SetUp();
        picture art = blank_art();
        const auto cells = walk(art, input, glyphs, ink, ground);
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(grid_cells));
        for (int n = 0; n < grid_cells; ++n) {
            const cell_result& r = cells[static_cast<std::size_t>(n)];
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i) {
                    const colour want = glyphs.ink(r.code, i, j) ? r.ink : ground_colour(r, ground);
                    const int x = n % 80 * 8 + i, y = n / 80 * 16 + j;
                    ASSERT_EQ(art.at(x, y), pack(want)) << "cell " << n << " pixel " << i << "," << j;
                    ASSERT_EQ(shown(x, y), want) << "cell " << n << " pixel " << i << "," << j;
                }
        }
    }
}

// The library's own PCX writer, given the art: a picture the library reads back as the same pixels.
TEST_F(Window, TheLibrarysPcxWriterTakesTheArt) {
    picture art = blank_art();
    walk(art, input, glyphs, ink, ground_model::best);
    for (const char* extension : {".pcx"}) {
        SCOPED_TRACE(extension);
        std::string bytes;
        ASSERT_TRUE(encode_pcx(art, bytes));
        const std::string name = std::string("/tmp/blockweave-window-test-") + std::to_string(getpid()) + extension;
        std::FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        PALETTE palette;
        BITMAP* b = load_bitmap(name.c_str(), palette);
        std::remove(name.c_str());
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->w, 640);
        ASSERT_EQ(b->h, 400);
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                const int p = getpixel(b, x, y);
                if (pack({getr(p), getg(p), getb(p)}) != art.at(x, y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        destroy_bitmap(b);
    }
}
