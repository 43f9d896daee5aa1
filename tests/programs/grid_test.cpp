// Grids of any size, run whole: the record file, the page, the saved picture and the .ans file
// agree cell for cell with the plain model and with each other; the terminal mode; the sizes
// refused; a window larger than the display.
#include "ansi_models.h"
#include "fixtures.h"
#include "placement.h"
#include "record.h"
#include "reference.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace blockweave;

namespace {

class Grid : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp"); }

    temp_dir dir;
    const picture sheet = fixtures::decode24(read_file(program_path("pdcfont.bmp")));
};

// What a run must leave for a grid, from the plain model: the cells matched over the picture as
// placed on that grid, the record file and page spelt out, the art painted.
struct expected_art {
    std::vector<cell_result> cells;
    std::string record, page;
    picture shown;
};

expected_art model(const picture& placed, const picture& sheet, grid_size grid, ground_model ground) {
    expected_art e{{}, "", reference::page_head, fixtures::blank(grid.columns * 8, grid.rows * 16)};
    for (int r = 0; r < grid.rows; ++r) {
        e.page += "<tr>\n";
        for (int c = 0; c < grid.columns; ++c) {
            const cell_result cell = reference::match(placed, sheet, c * 8, r * 16, ground);
            e.cells.push_back(cell);
            e.record += reference::record(cell);
            e.page += reference::page_cell(cell, ground);
            const colour back = ground == ground_model::black ? colour{} : cell.mean_or_ground;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i)
                    e.shown.pixels[static_cast<std::size_t>(r * 16 + j) * e.shown.width + c * 8 + i] =
                        pack(reference::ink_at(sheet, cell.code, i, j) ? cell.ink : back);
        }
        e.page += "</tr>\n";
    }
    e.page += reference::page_tail;
    return e;
}

// The SAUCE record's width and height (TInfo1, TInfo2) of an .ans file.
std::pair<int, int> sauce_size(const std::string& ans) {
    const auto* s = reinterpret_cast<const unsigned char*>(ans.data() + ans.size() - 128);
    return {s[96] | s[97] << 8, s[98] | s[99] << 8};
}

TEST_F(Grid, EveryOutputFollowsTheGrid) {
    const struct {
        std::vector<std::string> options;
        int width, height;  // the input picture
        placement place;
        int aspect;
        grid_size want;
        ground_model ground;
    } cases[] = {
        {{"--size", "1x1"}, 300, 200, placement::corner, 1000, {1, 1}, ground_model::black},
        {{"--size", "40x12", "--fit", "--ground", "mean"}, 500, 300, placement::fit, 1000, {40, 12}, ground_model::mean},
        {{}, 700, 450, placement::corner, 1000, {80, 25}, ground_model::black},
        // A portrait: 80 columns and as many rows as it needs, no bars.
        {{"--size", "80", "--fit"}, 256, 640, placement::fit, 1000, {80, 100}, ground_model::black},
        {{"--size", "132x50", "--fill", "--ground", "best"}, 700, 500, placement::fill, 1000, {132, 50}, ground_model::best},
        // A panorama on a 4:3 text screen: 2000×250 as if 2000×300; 960 px wide: 144 px, 9 rows.
        {{"--size", "120", "--fit", "--pixel-aspect", "dos", "--ground", "mean"}, 2000, 250, placement::fit, 1200,
         {120, 9}, ground_model::mean},
        // At full scale the rows cover the picture: 1000 px in 63 rows.
        {{"--size", "50"}, 300, 1000, placement::corner, 1000, {50, 63}, ground_model::black},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& o : c.options) trace += o + " ";
        SCOPED_TRACE(trace + std::to_string(c.width) + "×" + std::to_string(c.height));
        const picture input = fixtures::photo_like(c.width, c.height, static_cast<unsigned>(c.width + c.height));
        write_file(dir / "in.bmp", fixtures::encode24(input));

        // The model places the picture as the library does (its scaling is held to its own model in
        // the placement tests) on the grid the table expects.
        decoded_picture decoded;
        std::string error;
        ASSERT_TRUE(load_picture((dir / "in.bmp").string(), request_for(c.place, c.want, c.aspect), decoded, error)) << error;
        const picture placed = place_picture(decoded, c.place, colour{255, 255, 255}, c.want, c.aspect);
        const expected_art want = model(placed, sheet, c.want, c.ground);

        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "--no-window");
        args.insert(args.end(), {"in.bmp", "saved.bmp"});
        const run_result r = run_program("blockweave", args, dir.path);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_file(dir / "ascii"), want.record);
        EXPECT_EQ(read_file(dir / "ascii.html"), want.page);
        const picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
        ASSERT_EQ(saved.width, c.want.columns * 8);
        ASSERT_EQ(saved.height, c.want.rows * 16);
        EXPECT_TRUE(saved.pixels == want.shown.pixels);

        // The .ans of the same run: the same cells in reading order, the grid in SAUCE.
        args.back() = "art.ans";
        ASSERT_EQ(run_program("blockweave", args, dir.path).status, 0);
        const std::string ans = read_file(dir / "art.ans");
        EXPECT_EQ(sauce_size(ans), std::make_pair(c.want.columns, c.want.rows));
        const models::ans_reading shown = models::read_ans(ans.substr(0, ans.rfind('\x1a')));
        ASSERT_EQ(shown.problem, "");
        ASSERT_EQ(shown.cells.size(), want.cells.size());
        for (std::size_t i = 0; i < want.cells.size(); ++i) {
            const cell_result& cell = want.cells[i];
            const colour back = c.ground == ground_model::black ? colour{} : cell.mean_or_ground;
            ASSERT_EQ(shown.cells[i], (models::shown_cell{cell.code, cell.ink, back})) << "cell " << i;
        }

        // The exporter reads the record back on the same grid.
        const run_result exported = run_program(
            "blockweave-ansi", {"--columns", std::to_string(c.want.columns), "--ground", ground_name(c.ground), "-o", "again.ans"},
            dir.path);
        ASSERT_EQ(exported.status, 0) << exported.out;
        const std::string again = read_file(dir / "again.ans");
        EXPECT_EQ(again.substr(0, again.size() - 128), ans.substr(0, ans.size() - 128));
        EXPECT_EQ(sauce_size(again), sauce_size(ans));
    }
}

// With --output-dir each picture gets the grid its own shape needs.
TEST_F(Grid, EachPictureOfABatchGetsItsOwnRows) {
    write_file(dir / "tall.bmp", fixtures::encode24(fixtures::photo_like(300, 600, 3)));  // 320×640 px: 40 rows
    write_file(dir / "wide.bmp", fixtures::encode24(fixtures::photo_like(800, 200, 4)));  // 320×80 px: 5 rows
    const run_result r =
        run_program("blockweave", {"--quiet", "--size", "40", "--fit", "--output-dir", "out", "tall.bmp", "wide.bmp"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fs::file_size(dir / "out" / "tall.ascii"), 40u * 40 * 7);
    EXPECT_EQ(fs::file_size(dir / "out" / "wide.ascii"), 40u * 5 * 7);
    // The saved picture's size, from its PNG header.
    const std::string png = read_file(dir / "out" / "wide.png");
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&](std::size_t at) {
        return static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
            static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 320);
    EXPECT_EQ(be32(20), 80);
}

// OUTPUT "-": the art on standard output as terminal text, sized to the terminal (here told by
// COLUMNS and LINES, standard output being a pipe), and no files unless named.
TEST_F(Grid, TerminalModeShowsTheArtAndLeavesNoFiles) {
    write_file(dir / "portrait.bmp", fixtures::encode24(fixtures::photo_like(600, 900, 5)));
    write_file(dir / "wide.bmp", fixtures::encode24(fixtures::photo_like(900, 300, 6)));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::size_t columns, rows;
        const char* marker;  // the colour escapes of the depth expected
    } cases[] = {
        // 19 rows (the last line is the prompt's) of 16 px: 304 px high, 202.7 px wide: 25 columns.
        {{"portrait.bmp", "-"}, {"COLUMNS=60", "LINES=20", "COLORTERM=truecolor"}, 25, 19, "38;2;"},
        // As wide as the terminal: 960 px by 320 px, 20 rows of the 39 there are.
        {{"wide.bmp", "-"}, {"COLUMNS=120", "LINES=40"}, 120, 20, "38;5;"},
        // Unknown rows: as many as the shape needs (640 px by 213 px).
        {{"wide.bmp", "-"}, {}, 80, 13, "38;5;"},
        {{"--size", "30x7", "portrait.bmp", "-"}, {"COLUMNS=60", "LINES=20"}, 30, 7, "38;5;"},
        {{"--fill", "--size", "20x20", "wide.bmp", "-"}, {"COLORTERM=24bit"}, 20, 20, "38;2;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1] + " " + std::to_string(c.columns));
        run_options options;
        options.environment = c.environment;
        for (const char* name : {"COLUMNS", "LINES", "COLORTERM"}) {
            bool given = false;
            for (const auto& e : c.environment) given = given || e.rfind(std::string(name) + "=", 0) == 0;
            if (!given) options.unset.emplace_back(name);
        }
        options.error_file = (dir / "errors").string();
        const run_result r = run_program("blockweave", c.args, dir.path, options);
        ASSERT_EQ(r.status, 0) << read_file(dir / "errors");
        EXPECT_EQ(read_file(dir / "errors"), "");
        const models::terminal_reading t = models::read_terminal(r.out);
        ASSERT_EQ(t.problem, "");
        ASSERT_EQ(t.rows.size(), c.rows);
        for (const auto& row : t.rows) ASSERT_EQ(row.size(), c.columns);
        EXPECT_NE(r.out.find(c.marker), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "ascii"));
        EXPECT_FALSE(fs::exists(dir / "ascii.html"));
    }

    // Named, the record file and page are written; the record holds the cells shown.
    run_options options;
    options.environment = {"COLUMNS=50", "LINES=30", "COLORTERM=truecolor"};
    const run_result r = run_program("blockweave", {"--record", "r", "--page", "p.html", "wide.bmp", "-"}, dir.path, options);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<cell_result> cells;
    std::string problem;
    ASSERT_TRUE(decode_records(read_file(dir / "r"), cells, problem, 50)) << problem;
    const models::terminal_reading t = models::read_terminal(r.out);
    ASSERT_EQ(t.problem, "");
    ASSERT_EQ(cells.size(), 50 * t.rows.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const models::terminal_cell& shown = t.rows[i / 50][i % 50];
        ASSERT_EQ(shown.code_point, reference::unicode(cells[i].code)) << i;
        ASSERT_EQ(shown.fore, cells[i].ink) << i;
    }
    EXPECT_NE(read_file(dir / "p.html").find("<tr>"), std::string::npos);

    // Errors go to standard error: standard output is the art's.
    options.error_file = (dir / "errors").string();
    const run_result missing = run_program("blockweave", {"missing.png", "-"}, dir.path, options);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(read_file(dir / "errors").find("ERROR: Picture file (missing.png)"), std::string::npos);
}

TEST_F(Grid, SizesOutsideTheLimitsAreRefused) {
    write_file(dir / "in.bmp", fixtures::encode24(fixtures::photo_like(64, 64, 1)));
    const std::string size_problem =
        "--size takes COLUMNSxROWS or COLUMNS, from 1 to 1000 cells a side and 262144 cells in all, not ";
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"--size", "0"}, size_problem + "\"0\""},
        {{"--size", "x"}, size_problem + "\"x\""},
        {{"--size", "80x0"}, size_problem + "\"80x0\""},
        {{"--size", "-80"}, size_problem + "\"-80\""},
        {{"--size", "eighty"}, size_problem + "\"eighty\""},
        {{"--size", "80x25x2"}, size_problem + "\"80x25x2\""},
        {{"--size", "1001x1"}, size_problem + "\"1001x1\""},
        {{"--size", "600x600"}, size_problem + "\"600x600\""},
        {{"--size", " 80"}, size_problem + "\" 80\""},
        {{"--fit", "--pixel-aspect", "0.2"},
         "--pixel-aspect takes a number from 0.25 to 4 (at most three decimals), square or dos, not \"0.2\""},
        {{"--fit", "--pixel-aspect", "1.2345"},
         "--pixel-aspect takes a number from 0.25 to 4 (at most three decimals), square or dos, not \"1.2345\""},
        {{"--pixel-aspect", "1.2"}, "--pixel-aspect scales the picture: it goes with --fit or --fill"},
        {{"--hold"}, "--hold keeps the art in the window; OUTPUT - shows it in the terminal, without one"},
        {{"--colors", "8"}, "--colors takes truecolor, 256 or 16, not \"8\""},
        {{"--colors", "256", "--no-ice"}, "--ice and --no-ice choose the grounds of 16 colours: they go with --colors 16"},
        {{"--mean-weight", "3"}, "--mean-weight is for art in a palette: it goes with --colors 256 or 16"},
        {{"--colors", "16", "--mean-weight", "65"}, "--mean-weight takes a number from 0 to 64, not \"65\""},
        {{"--palette", "ega"}, "--palette takes vga or fitted, not \"ega\""},
        {{"--palette", "fitted", "--no-ice"}, "--no-ice keeps the grounds to the first 8 VGA colours: --palette fitted grounds with all 16 of its own"},
        {{"--palette", "fitted", "--colors", "256"}, "--palette fitted chooses 16 colours: it goes with --colors 16, or without --colors"},
        {{"--colors", "truecolor", "--xb"}, "XBin (.xb) holds 16 colours: its art is matched in them (--colors 16, the default for it)"},
        {{"--palette", "fitted", "--terminal"}, "--palette fitted is for saved art: a terminal shows its own colours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // "--xb" and "--terminal" stand for an OUTPUT of that kind.
        std::vector<std::string> args;
        const char* output = c.args.front() == "--hold" ? "-" : "out.png";
        for (const std::string& a : c.args) {
            if (a == "--xb")
                output = "out.xb";
            else if (a == "--terminal")
                output = "-";
            else
                args.push_back(a);
        }
        args.emplace_back("in.bmp");
        args.emplace_back(output);
        run_options options;
        options.merge_stderr = true;
        const run_result r = run_program("blockweave", args, dir.path, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("blockweave: " + c.problem + " (see --help)"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / "ascii"));
    }
    // The largest grids are taken.
    for (const char* size : {"1000x262", "262x1000", "512x512"}) {
        SCOPED_TRACE(size);
        const run_result r = run_program("blockweave", {"--no-window", "--quiet", "--size", size, "in.bmp", "out.png"}, dir.path);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(fs::file_size(dir / "ascii"), 262000u * 7 + (std::string(size) == "512x512" ? 144u * 7 : 0u));
    }

    // The exporter's --columns, and a record that does not fill its rows.
    write_file(dir / "ascii", std::string(7 * 30, '\xDB'));
    for (const char* bad : {"0", "1001", "x", "-5", ""}) {
        const run_result r = run_program("blockweave-ansi", {"--columns", bad}, dir.path);
        EXPECT_EQ(r.status, 1) << bad;
    }
    const run_result partial = run_program("blockweave-ansi", {"--columns", "7"}, dir.path);
    EXPECT_EQ(partial.status, 1);
    EXPECT_EQ(partial.out,
              "ERROR: ascii: 30 cells do not fill rows of 7 columns (--columns is the width of the grid it was made with)\n");
    EXPECT_EQ(run_program("blockweave-ansi", {"--columns", "6"}, dir.path).status, 0);
}

// A grid larger than the display: the run says so and names the way out; one that fits opens.
TEST_F(Grid, WindowLargerThanTheDisplayIsRefused) {
    write_file(dir / "in.bmp", fixtures::encode24(fixtures::photo_like(300, 200, 2)));
    run_options options;
    options.unset = {"DISPLAY"};
    const run_result large = run_command(
        "xvfb-run", {"-a", "-s", "-screen 0 800x600x24", program_path("blockweave"), "--size", "132x50", "in.bmp", "out.png"},
        dir.path, options);
    EXPECT_EQ(large.status, 1);
    EXPECT_NE(large.out.find("ERROR: The art is 1056×800 pixels, larger than the display (800×600): convert without a "
                             "window with --no-window, or choose a smaller --size\n"),
              std::string::npos)
        << large.out;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    const run_result fits = run_command(
        "xvfb-run", {"-a", "-s", "-screen 0 800x600x24", program_path("blockweave"), "--size", "100x37", "in.bmp", "out.png"},
        dir.path, options);
    EXPECT_EQ(fits.status, 0) << fits.out;
    EXPECT_EQ(fs::file_size(dir / "ascii"), 100u * 37 * 7);
}

}  // namespace
