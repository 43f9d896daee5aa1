// What real clients make of the exporter's output: ansilove's rendering compared pixel for pixel
// with the converter's saved picture and with the cells painted in the palette's colours, the
// SAUCE record as ansilove reads it, and a terminal (tmux) showing the text.
#include "ansi_art.h"
#include "ansi_cells.h"
#include "ansi_models.h"
#include "ansi_runs.h"
#include "fixtures.h"
#include "record.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace blockweave;

namespace {

// A colour that ansilove 4.1.6 cannot show from a 24-bit sequence: it reads a packed value below
// 16 as a palette index. Black has a classic sequence; (0,0,1)..(0,0,15) have none.
bool unshowable(const colour& c) { return c.r == 0 && c.g == 0 && c.b >= 1 && c.b <= 15; }

using models::read_terminal;

// ansilove's picture "shown.png", read back through ImageMagick.
picture read_rendering(const fs::path& dir, const run_result& shown) {
    EXPECT_EQ(shown.status, 0) << "ansilove (scripts/setup.sh installs it): " << shown.out;
    const run_result bmp = run_tool({"convert", "shown.png", "-type", "TrueColor", "BMP3:shown.bmp"}, dir);
    EXPECT_EQ(bmp.status, 0) << "convert (ImageMagick; scripts/setup.sh installs it): " << bmp.out;
    return fixtures::decode24(read_file(dir / "shown.bmp"));
}

// Renders an ANSI art file with ansilove (80 columns, 8-pixel cells, the 8×16 VGA font) and reads
// the result back through ImageMagick.
picture render_with_ansilove(const fs::path& dir, const std::string& ans) {
    const run_result shown =
        run_tool({"ansilove", "-q", "-c", "80", "-b", "8", "-f", "80x25", "-o", "shown.png", ans}, dir);
    return read_rendering(dir, shown);
}

// The same as the SAUCE record asks (ansilove -S): its columns, letter spacing and iCE colours.
picture render_with_ansilove_by_sauce(const fs::path& dir, const std::string& ans) {
    return read_rendering(dir, run_tool({"ansilove", "-q", "-S", "-o", "shown.png", ans}, dir));
}

struct cell_comparison {
    int compared = 0, skipped = 0;
    std::vector<std::string> differences;
};

// Compares the cells of the rendering with the saved picture, leaving out cells whose colours
// ansilove cannot show. The cells fill rows of `columns`.
cell_comparison compare_cells(const picture& shown, const picture& saved, const std::vector<cell_result>& cells,
                              ground_model ground, colour_depth depth = colour_depth::truecolor, int columns = 80) {
    cell_comparison c;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (depth == colour_depth::truecolor &&
            (unshowable(cells[i].ink) || (ground != ground_model::black && unshowable(cells[i].mean_or_ground)))) {
            ++c.skipped;
            continue;
        }
        const int x0 = static_cast<int>(i % columns) * 8, y0 = static_cast<int>(i / columns) * 16;
        bool same = true;
        for (int y = y0; y < y0 + 16; ++y)
            for (int x = x0; x < x0 + 8; ++x)
                if (shown.pixels[y * shown.width + x] != saved.pixels[y * saved.width + x]) same = false;
        ++c.compared;
        if (!same && c.differences.size() < 10)
            c.differences.push_back("row " + std::to_string(i / columns) + " column " + std::to_string(i % columns) + " code " +
                                    std::to_string(cells[i].code));
    }
    return c;
}

class Clients : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp"); }
    temp_dir dir;
};

// Our glyph sheet's codes 176..223 against the PC's font as ansilove draws it: every glyph once,
// white on black, and its pixels compared with the sheet the converter reads.
TEST_F(Clients, GlyphSheetIsThePcFont) {
    std::vector<cell_result> cells;
    for (int code = first_glyph; code <= last_glyph; ++code) cells.push_back({code, {}, {255, 255, 255}});
    write_file(dir / "glyphs.ans", ans_file(cells, ground_model::black, "glyphs", "20000101"));
    const picture shown = render_with_ansilove(dir.path, "glyphs.ans");
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 16);
    const picture sheet = fixtures::decode24(read_file(dir / "pdcfont.bmp"));
    ASSERT_EQ(sheet.width, 256);
    for (int code = first_glyph; code <= last_glyph; ++code) {
        std::string ours, theirs;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                const colour s = unpack(sheet.pixels[(code / 32 * 16 + y) * 256 + code % 32 * 8 + x]);
                const std::uint32_t a = shown.pixels[y * 640 + (code - first_glyph) * 8 + x];
                ours += s.r && s.g && s.b ? '#' : '.';
                theirs += a == 0xFFFFFF ? '#' : a == 0 ? '.' : '?';
            }
            ours += '\n', theirs += '\n';
        }
        EXPECT_EQ(ours, theirs) << "glyph " << code;
    }
}

// Cells of every kind of colour, painted the way the converter paints them (ink mean on the
// glyph's ink, the ground elsewhere), against ansilove's rendering of the art.
TEST_F(Clients, AnsiloveShowsTheColoursAsWritten) {
    const picture sheet = fixtures::decode24(read_file(dir / "pdcfont.bmp"));
    ASSERT_EQ(sheet.width, 256);
    for (colour_depth depth : {colour_depth::truecolor, colour_depth::ansi16}) {
        for (ground_model ground : grounds) {
            SCOPED_TRACE(std::string(ground_name(ground)) + ", colours " + depth_name(depth));
            const auto cells = random_cells(2000, 50 + static_cast<unsigned>(ground));
            // The cells painted as the converter paints them, in the colours the depth gives (the
            // palette written out by hand).
            picture painted = fixtures::blank(640, 400);
            for (std::size_t i = 0; i < cells.size(); ++i)
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const int code = cells[i].code;
                        const colour s = unpack(sheet.pixels[(code / 32 * 16 + y) * 256 + code % 32 * 8 + x]);
                        const bool ink = s.r && s.g && s.b;
                        painted.pixels[(i / 80 * 16 + y) * 640 + i % 80 * 8 + x] =
                            pack(shown_at(ink ? cells[i].ink : ground_colour(cells[i], ground), depth));
                    }
            write_file(dir / "art.ans", ans_file(cells, ground, "colours", "20000101", depth));
            // As the SAUCE record asks: with the 16 colours, iCE colours give the bright backgrounds.
            const picture shown = render_with_ansilove_by_sauce(dir.path, "art.ans");
            ASSERT_EQ(shown.width, 640);
            ASSERT_EQ(shown.height, 400);
            const cell_comparison c = compare_cells(shown, painted, cells, ground, depth);
            EXPECT_EQ(c.differences, std::vector<std::string>{});
            EXPECT_GE(c.compared, depth == colour_depth::ansi16 ? 2000 : 1500);
        }
    }
}

// Photos converted by both programs, exported with the matching ground and rendered by ansilove,
// look exactly like the pictures the programs saved.
TEST_F(Clients, AnsiloveShowsWhatTheConverterSaved) {
    write_file(dir / "coffee.bmp", read_file(std::string(BLOCKWEAVE_SAMPLES_DIR) + "/coffee.bmp"));
    write_file(dir / "gradient.bmp", fixtures::encode24(fixtures::photo_like(640, 400, 31)));
    write_file(dir / "small.bmp", fixtures::encode24(fixtures::photo_like(300, 250, 32)));
    picture dark = fixtures::photo_like(640, 400, 34);  // its left half black
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x) dark.pixels[y * 640 + x] = 0;
    write_file(dir / "dark.bmp", fixtures::encode24(dark));
    const struct {
        const char* program;
        ground_model ground;
    } programs[] = {{"blockweave", ground_model::black},
                    {"blockweave-mean", ground_model::mean},
                    {"blockweave", ground_model::best}};
    for (const char* photo : {"coffee.bmp", "gradient.bmp", "small.bmp", "dark.bmp"}) {
        for (const auto& p : programs) {
            SCOPED_TRACE(std::string(p.program) + " --ground " + ground_name(p.ground) + " " + photo);
            ASSERT_EQ(run_program(p.program, {"--ground", ground_name(p.ground), photo, "saved.bmp"}, dir.path).status,
                      0);
            const run_result exported =
                run_program("blockweave-ansi", {"--ground", ground_name(p.ground), "-o", "art.ans"}, dir.path);
            ASSERT_EQ(exported.status, 0) << exported.out;
            // The converter's own .ans output is the same art.
            ASSERT_EQ(run_program(p.program, {"--ground", ground_name(p.ground), photo, "own.ans"}, dir.path).status,
                      0);
            const std::string own = read_file(dir / "own.ans"), art = read_file(dir / "art.ans");
            ASSERT_EQ(own.size(), art.size());
            EXPECT_EQ(own.substr(0, own.size() - 128), art.substr(0, art.size() - 128));
            const picture shown = render_with_ansilove(dir.path, "art.ans");
            const picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
            ASSERT_EQ(shown.width, 640);
            ASSERT_EQ(shown.height, 400);
            ASSERT_EQ(saved.width, 640);
            ASSERT_EQ(saved.height, 400);
            std::vector<cell_result> cells;
            std::string problem;
            ASSERT_TRUE(decode_records(read_file(dir / "ascii"), cells, problem)) << problem;
            const cell_comparison c = compare_cells(shown, saved, cells, p.ground);
            EXPECT_EQ(c.differences, std::vector<std::string>{});
            EXPECT_GE(c.compared, 1950) << c.skipped << " cells skipped";
        }
    }
}

// Grids of other sizes: ansilove, told the width by the SAUCE record (-S), shows the converter's
// .ans exactly as the converter saved the art, every row where it belongs.
TEST_F(Clients, AnsiloveShowsEveryGridAsSaved) {
    write_file(dir / "photo.bmp", fixtures::encode24(fixtures::photo_like(700, 500, 41)));
    write_file(dir / "portrait.bmp", fixtures::encode24(fixtures::photo_like(300, 750, 42)));
    write_file(dir / "panorama.bmp", fixtures::encode24(fixtures::photo_like(2400, 300, 43)));
    const struct {
        std::vector<std::string> options;
        const char* photo;
        int columns, rows;
        ground_model ground;
    } cases[] = {
        {{"--size", "40x12", "--fit"}, "photo.bmp", 40, 12, ground_model::black},
        {{"--size", "132x50", "--fill", "--ground", "mean"}, "photo.bmp", 132, 50, ground_model::mean},
        {{"--size", "80", "--fit", "--ground", "best"}, "portrait.bmp", 80, 100, ground_model::best},
        {{"--size", "160", "--fit", "--ground", "mean"}, "panorama.bmp", 160, 10, ground_model::mean},
        {{"--size", "3x2"}, "photo.bmp", 3, 2, ground_model::black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " " + std::to_string(c.columns) + "x" + std::to_string(c.rows));
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "--no-window");
        args.insert(args.end(), {c.photo, "saved.bmp"});
        ASSERT_EQ(run_program("blockweave", args, dir.path).status, 0);
        args.back() = "art.ans";
        ASSERT_EQ(run_program("blockweave", args, dir.path).status, 0);
        const picture shown = render_with_ansilove_by_sauce(dir.path, "art.ans");
        const picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
        ASSERT_EQ(saved.width, c.columns * 8);
        ASSERT_EQ(saved.height, c.rows * 16);
        ASSERT_EQ(shown.width, saved.width);
        ASSERT_EQ(shown.height, saved.height);
        std::vector<cell_result> cells;
        std::string problem;
        ASSERT_TRUE(decode_records(read_file(dir / "ascii"), cells, problem, c.columns)) << problem;
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(c.columns * c.rows));
        const cell_comparison compared =
            compare_cells(shown, saved, cells, c.ground, colour_depth::truecolor, c.columns);
        EXPECT_EQ(compared.differences, std::vector<std::string>{});
        EXPECT_GE(compared.compared, c.columns * c.rows * 9 / 10) << compared.skipped << " cells skipped";
    }
}

// A record file cut short, as by a key: the art goes as far as the record file, the rest of the
// window is black.
TEST_F(Clients, PartialRecordFileShowsAsFarAsItGoes) {
    write_file(dir / "in.bmp", fixtures::encode24(fixtures::photo_like(640, 400, 33)));
    ASSERT_EQ(run_program("blockweave-mean", {"in.bmp", "saved.bmp"}, dir.path).status, 0);
    const std::size_t kept = 13 * 80 + 37;
    write_file(dir / "ascii", read_file(dir / "ascii").substr(0, kept * record_size));
    ASSERT_EQ(run_program("blockweave-ansi", {"--ground", "mean", "-o", "art.ans"}, dir.path).status, 0);
    const picture shown = render_with_ansilove(dir.path, "art.ans");
    picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 14 * 16);
    // What the window held when the key stopped the walk: nothing past the last converted cell.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            if (static_cast<std::size_t>(y / 16 * 80 + x / 8) >= kept) saved.pixels[y * 640 + x] = 0;
    saved.height = shown.height;
    saved.pixels.resize(static_cast<std::size_t>(640) * shown.height);
    std::vector<cell_result> cells;
    std::string problem;
    ASSERT_TRUE(decode_records(read_file(dir / "ascii"), cells, problem)) << problem;
    cells.resize(14 * 80, cell_result{219, {}, {}});  // the blank rest of the last row
    const cell_comparison c = compare_cells(shown, saved, cells, ground_model::mean);
    EXPECT_EQ(c.differences, std::vector<std::string>{});
    EXPECT_GE(c.compared, 1050);
}

TEST_F(Clients, AnsiloveReadsTheSauce) {
    write_file(dir / "my-run", record_bytes(random_cells(1000, 40)));
    for (const std::string flags : {"0b00000010", "0b00000011"}) {
        SCOPED_TRACE(flags);
        std::vector<std::string> args = {"-o", "art.ans", "my-run"};
        if (flags == "0b00000011") args.insert(args.begin(), {"--colors", "16"});  // iCE colours
        const std::string before = date_now(dir.path);
        ASSERT_EQ(run_program("blockweave-ansi", args, dir.path).status, 0);
        const std::string after = date_now(dir.path);
        const run_result r = run_tool({"ansilove", "-s", "art.ans"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.out;
        // ansilove prints each field as "Name: value", character fields with their padding.
        auto field = [&](const std::string& name) {
            const auto at = r.out.find("\n" + name + ": ");
            if (at == std::string::npos) return std::string("(missing)");
            const auto start = at + name.size() + 3;
            return r.out.substr(start, r.out.find('\n', start) - start);
        };
        EXPECT_EQ(field("Id"), "SAUCE v00");
        EXPECT_EQ(field("Title"), "my-run" + std::string(29, ' '));
        EXPECT_EQ(field("Author"), std::string(20, ' '));
        EXPECT_EQ(field("Group"), std::string(20, ' '));
        EXPECT_TRUE(field("Date") == before || field("Date") == after) << field("Date") << ", today is " << before;
        EXPECT_EQ(field("Datatype"), "1");
        EXPECT_EQ(field("Filetype"), "1");
        EXPECT_EQ(field("Flags"), flags);
        EXPECT_EQ(field("Tinfo1"), "80");
        EXPECT_EQ(field("Tinfo2"), "13");
        EXPECT_EQ(field("Tinfos"), "IBM VGA");
    }
}

// The screen of a tmux pane of `width` × `height` that ran the shell command `command`, with its
// colours, and "exit STATUS" after what the command wrote (on the line a prompt would take, with
// no line break that would scroll the screen). `run` names the server's socket: a
// server of its own for each run, since one just told to stop may still hold its socket.
std::string in_tmux(const fs::path& dir, const std::string& command, int width, int height, int run) {
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
    const std::string socket = (dir / ("tmux-" + std::to_string(run) + ".sock")).string();
    // The pane tells the test that the command is done through a wait-for channel.
    const std::string script =
        command + "; printf 'exit %s' $?; tmux -S '" + socket + "' wait-for -S done; exec sleep 600";
    const run_result started = run_tool({"tmux", "-u", "-f", "/dev/null", "-S", socket, "new-session", "-d", "-x",
                                         std::to_string(width), "-y", std::to_string(height), script},
                                        dir, env);
    EXPECT_EQ(started.status, 0) << "tmux: " << started.out;
    if (started.status != 0) return "";
    run_tool({"tmux", "-S", socket, "wait-for", "done"}, dir, env);
    // The pane's last output may still be on its way into tmux's screen.
    run_result screen;
    for (int tries = 0; tries < 1000 && screen.out.find("exit ") == std::string::npos; ++tries)
        screen = run_tool({"tmux", "-u", "-S", socket, "capture-pane", "-p", "-e"}, dir, env);
    run_tool({"tmux", "-S", socket, "kill-server"}, dir, env);
    return screen.out;
}

// The terminal text in a real terminal: tmux runs the exporter in a 100×40 pane and hands back
// the screen with its colours, as 24-bit, 256-colour or classic codes as chosen.
TEST_F(Clients, TerminalShowsTheGlyphsAndColours) {
    const auto cells = random_cells(1234, 77);
    write_file(dir / "ascii", record_bytes(cells));
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
    const struct {
        std::string options, environment;
        ground_model ground;
        colour_depth depth;
    } cases[] = {
        {"--ground black", "COLORTERM=truecolor", ground_model::black, colour_depth::truecolor},
        {"--ground mean", "-u COLORTERM", ground_model::mean, colour_depth::xterm256},
        {"--ground mean --colors truecolor", "-u COLORTERM", ground_model::mean, colour_depth::truecolor},
        {"--colors 256 --ground best", "COLORTERM=24bit", ground_model::best, colour_depth::xterm256},
        {"--colors 16 --ground mean", "COLORTERM=truecolor", ground_model::mean, colour_depth::ansi16},
        {"--colors 16", "-u COLORTERM", ground_model::black, colour_depth::ansi16},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options + " (env " + c.environment + ")");
        const std::string screen = in_tmux(
            dir.path, "env " + c.environment + " '" + program_path("blockweave-ansi") + "' " + c.options, 100, 40, run++);
        ASSERT_NE(screen.find("exit 0"), std::string::npos) << screen;
        const std::string art = screen.substr(0, screen.find("exit "));
        const models::terminal_reading r = read_terminal(art);
        ASSERT_EQ(r.problem, "");
        const auto want = terminal_rows(cells, c.ground, c.depth);
        ASSERT_EQ(r.rows.size(), want.size());
        int checked = 0;
        for (std::size_t row = 0; row < want.size(); ++row) {
            ASSERT_EQ(r.rows[row].size(), want[row].size()) << "row " << row;
            for (std::size_t col = 0; col < want[row].size(); ++col, ++checked)
                ASSERT_EQ(r.rows[row][col], want[row][col]) << "row " << row << " column " << col;
        }
        EXPECT_EQ(checked, 1234);
        // The codes arrived as written: tmux keeps a colour's kind.
        const char* marker = c.depth == colour_depth::truecolor ? "38;2;"
            : c.depth == colour_depth::xterm256                 ? "38;5;"
                                                                : "\x1b[3";
        EXPECT_NE(art.find(marker), std::string::npos);
    }
}

// The converter's terminal mode in a real terminal: in a 100×40 pane a wide photo fills the
// width, a tall one the height (all but the prompt's line), each cell the record's glyph in its
// colours.
TEST_F(Clients, ConverterFillsTheTerminal) {
    write_file(dir / "wide.bmp", fixtures::encode24(fixtures::photo_like(900, 300, 51)));
    write_file(dir / "tall.bmp", fixtures::encode24(fixtures::photo_like(400, 900, 52)));
    const struct {
        const char* photo;
        std::size_t columns, rows;
    } cases[] = {{"wide.bmp", 100, 17}, {"tall.bmp", 35, 39}};  // 800×267 px; 277×624 px
    int run = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        fs::remove(dir / "r");
        const std::string screen =
            in_tmux(dir.path, "COLORTERM=truecolor '" + program_path("blockweave") + "' --record r " + c.photo + " -", 100,
                    40, run++);
        ASSERT_NE(screen.find("exit 0"), std::string::npos) << screen;
        const models::terminal_reading r = read_terminal(screen.substr(0, screen.find("exit ")));
        ASSERT_EQ(r.problem, "");
        ASSERT_EQ(r.rows.size(), c.rows);
        std::vector<cell_result> cells;
        std::string problem;
        ASSERT_TRUE(decode_records(read_file(dir / "r"), cells, problem, static_cast<int>(c.columns))) << problem;
        ASSERT_EQ(cells.size(), c.columns * c.rows);
        const auto want = terminal_rows(cells, ground_model::black, colour_depth::truecolor, static_cast<int>(c.columns));
        for (std::size_t row = 0; row < c.rows; ++row) {
            ASSERT_EQ(r.rows[row].size(), c.columns) << "row " << row;
            for (std::size_t col = 0; col < c.columns; ++col)
                ASSERT_EQ(r.rows[row][col], want[row][col]) << "row " << row << " column " << col;
        }
    }
}

// Art matched in 16 or 256 colours: every colour in the record is the palette's own, so the
// exporter's reduction to that palette changes none, and ansilove (as SAUCE asks, with iCE
// colours) shows the converter's 16-colour .ans exactly as the converter saved it.
TEST_F(Clients, ArtInAPaletteShowsAsSaved) {
    write_file(dir / "coffee.bmp", read_file(std::string(BLOCKWEAVE_SAMPLES_DIR) + "/coffee.bmp"));
    const struct {
        std::vector<std::string> options;
        colour_depth depth;
        ground_model ground;
    } cases[] = {
        {{"--colors", "16", "--ground", "best"}, colour_depth::ansi16, ground_model::best},
        {{"--colors", "16", "--no-ice", "--ground", "best"}, colour_depth::ansi16, ground_model::best},
        {{"--colors", "16", "--ground", "mean", "--size", "50x20", "--fit"}, colour_depth::ansi16, ground_model::mean},
        {{"--colors", "256", "--ground", "best"}, colour_depth::xterm256, ground_model::best},
        {{"--colors", "256"}, colour_depth::xterm256, ground_model::black},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& o : c.options) trace += o + " ";
        SCOPED_TRACE(trace);
        auto args = c.options;
        args.insert(args.begin(), "--no-window");
        args.insert(args.end(), {"coffee.bmp", "saved.bmp"});
        ASSERT_EQ(run_program("blockweave", args, dir.path).status, 0);
        const picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
        const int columns = saved.width / 8;
        std::vector<cell_result> cells;
        std::string problem;
        ASSERT_TRUE(decode_records(read_file(dir / "ascii"), cells, problem, columns)) << problem;
        bool grounds_dark = true;
        for (const cell_result& cell : cells) {
            ASSERT_EQ(reduce_colour(cell.ink, c.depth), cell.ink);
            ASSERT_EQ(reduce_colour(cell.mean_or_ground, c.depth), cell.mean_or_ground);
            if (c.ground != ground_model::black) grounds_dark = grounds_dark && nearest_ansi16(cell.mean_or_ground) < 8;
        }
        if (std::find(c.options.begin(), c.options.end(), "--no-ice") != c.options.end()) {
            EXPECT_TRUE(grounds_dark);
        }
        // Every pixel of the saved picture is one of the palette's colours.
        for (const std::uint32_t p : saved.pixels) {
            ASSERT_EQ(pack(reduce_colour(unpack(p), c.depth)), p);
        }
        if (c.depth != colour_depth::ansi16) continue;  // ansilove 4.1.6 reads no 256-colour escapes
        args.back() = "art.ans";
        ASSERT_EQ(run_program("blockweave", args, dir.path).status, 0);
        const picture shown = render_with_ansilove_by_sauce(dir.path, "art.ans");
        ASSERT_EQ(shown.width, saved.width);
        ASSERT_EQ(shown.height, saved.height);
        const cell_comparison compared = compare_cells(shown, saved, cells, c.ground, c.depth, columns);
        EXPECT_EQ(compared.differences, std::vector<std::string>{});
        EXPECT_EQ(compared.compared, static_cast<int>(cells.size()));
    }
}

// XBin: ansilove shows the converter's .xb exactly as the converter saves the same art as a
// picture, with the VGA palette and with the picture's own, on several grids and grounds; and the
// exporter's .xb of a 16-colour record the same.
TEST_F(Clients, AnsiloveShowsXBinAsSaved) {
    write_file(dir / "coffee.bmp", read_file(std::string(BLOCKWEAVE_SAMPLES_DIR) + "/coffee.bmp"));
    write_file(dir / "photo.bmp", fixtures::encode24(fixtures::photo_like(500, 700, 71)));
    const struct {
        std::vector<std::string> options;
        const char* photo;
    } cases[] = {
        {{"--ground", "best"}, "coffee.bmp"},
        {{"--ground", "best", "--palette", "fitted"}, "coffee.bmp"},
        {{"--ground", "mean", "--palette", "fitted", "--size", "60", "--fit"}, "photo.bmp"},
        {{"--palette", "fitted", "--size", "100x30", "--fill"}, "photo.bmp"},
        {{"--ground", "mean", "--no-ice", "--size", "33x9", "--fit"}, "coffee.bmp"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& o : c.options) trace += o + " ";
        SCOPED_TRACE(trace + c.photo);
        for (const char* output : {"saved.bmp", "art.xb"}) {
            auto args = c.options;
            args.insert(args.begin(), {"--no-window", "--colors", "16"});
            args.insert(args.end(), {c.photo, output});
            const run_result r = run_program("blockweave", args, dir.path);
            ASSERT_EQ(r.status, 0) << r.out;
        }
        const picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
        const run_result shown = run_tool({"ansilove", "-q", "-o", "shown.png", "art.xb"}, dir.path);
        const picture rendered = read_rendering(dir.path, shown);
        ASSERT_EQ(rendered.width, saved.width);
        ASSERT_EQ(rendered.height, saved.height);
        EXPECT_TRUE(rendered.pixels == saved.pixels);
    }
    // The exporter: the record of 16-colour art, as XBin, with the glyph sheet as its font.
    ASSERT_EQ(run_program("blockweave", {"--no-window", "--colors", "16", "--ground", "mean", "coffee.bmp", "saved.bmp"},
                          dir.path).status,
              0);
    ASSERT_EQ(run_program("blockweave-ansi", {"--ground", "mean", "-o", "exported.xb"}, dir.path).status, 0);
    const picture rendered = read_rendering(dir.path, run_tool({"ansilove", "-q", "-o", "shown.png", "exported.xb"}, dir.path));
    EXPECT_TRUE(rendered.pixels == fixtures::decode24(read_file(dir / "saved.bmp")).pixels);
}

}  // namespace
