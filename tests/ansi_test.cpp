// blockweave-ansi: the pure code (record decoding, terminal text, ANSI art, SAUCE), the program
// run whole, and what real clients make of its output: ansilove's rendering compared pixel for
// pixel with the converter's saved picture, and a terminal (tmux) showing the text.
#include "ansi_art.h"
#include "terminal.h"
#include "ansi_models.h"
#include "options.h"
#include "fixtures.h"
#include "record.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <sys/stat.h>

using namespace blockweave;

namespace {

// --- records, dates and commands for the tests ----------------------------------------------

std::string record_bytes(const std::vector<cell_result>& cells) {
    return encode_records(cells);
}

// Cells with colours drawn from a few that repeat (so runs of equal colours occur), black, the
// small blues some viewers misread, and anything at all.
std::vector<cell_result> random_cells(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    const colour few[] = {{0, 0, 0}, {0, 0, 5}, {255, 255, 255}, {12, 200, 7}, {0, 0, 16}, {1, 0, 0}};
    auto pick = [&] {
        const unsigned k = rng() % 4;
        if (k < 2) return few[rng() % std::size(few)];
        return colour{static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)};
    };
    std::vector<cell_result> cells(count);
    for (auto& c : cells) {
        c.code = first_glyph + static_cast<int>(rng() % glyph_count);
        c.mean_or_ground = pick();
        c.ink = rng() % 3 == 0 ? c.mean_or_ground : pick();
    }
    return cells;
}

// A colour that ansilove 4.1.6 cannot show from a 24-bit sequence: it reads a packed value below
// 16 as a palette index. Black has a classic sequence; (0,0,1)..(0,0,15) have none.
bool unshowable(const colour& c) { return c.r == 0 && c.g == 0 && c.b >= 1 && c.b <= 15; }

// Runs a tool found on PATH in `dir`, standard error captured with standard output.
run_result run_tool(const std::vector<std::string>& args, const fs::path& dir,
                    const std::vector<std::string>& env = {}) {
    run_options options;
    options.merge_stderr = true;
    options.environment = env;
    return run_command(args[0], {args.begin() + 1, args.end()}, dir, options);
}

using models::read_ans;
using models::read_terminal;
using models::shown_cell;
using models::terminal_cell;

// The colour a viewer shows for `c` at `depth`: the palette entry the exporter chose, in the
// palette written out by hand.
colour shown_at(const colour& c, colour_depth depth) {
    switch (depth) {
        case colour_depth::xterm256: return models::xterm(nearest_xterm256(c));
        case colour_depth::ansi16: return models::vga[nearest_ansi16(c)];
        case colour_depth::truecolor: break;
    }
    return c;
}

// What a terminal must show for `cells`.
std::vector<std::vector<terminal_cell>> terminal_rows(const std::vector<cell_result>& cells, ground_model ground,
                                                      colour_depth depth = colour_depth::truecolor) {
    std::vector<std::vector<terminal_cell>> rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i % 80 == 0) rows.emplace_back();
        rows.back().push_back({glyph_to_unicode(cells[i].code), shown_at(cells[i].ink, depth),
                               shown_at(ground == ground_model::black ? colour{} : cells[i].mean_or_ground, depth)});
    }
    return rows;
}

const colour_depth depths[] = {colour_depth::truecolor, colour_depth::xterm256, colour_depth::ansi16};
const char* depth_name(colour_depth d) {
    return d == colour_depth::truecolor ? "truecolor" : d == colour_depth::xterm256 ? "256" : "16";
}

const ground_model grounds[] = {ground_model::black, ground_model::mean, ground_model::best};
// ================================================================================================
// Pure code
// ================================================================================================

TEST(Records, DecodeWhatTheConverterEncodes) {
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{79}, std::size_t{80}, std::size_t{81},
                              std::size_t{1999}, std::size_t{2000}}) {
        SCOPED_TRACE(count);
        const auto cells = random_cells(count, static_cast<unsigned>(count) + 1);
        std::vector<cell_result> back;
        std::string problem;
        ASSERT_TRUE(decode_records(record_bytes(cells), back, problem)) << problem;
        EXPECT_EQ(back, cells);
    }
}

TEST(Records, RejectedFiles) {
    const std::string good = record_bytes(random_cells(100, 7));
    auto with_code = [&](std::size_t record, int code) {
        std::string b = good;
        b[record * 7] = static_cast<char>(code);
        return b;
    };
    const struct {
        const char* what;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"one byte", good.substr(0, 1), "1 bytes is not a whole number of 7-byte records"},
        {"a record cut short", good.substr(0, 6 * 7 + 3), "45 bytes is not a whole number of 7-byte records"},
        {"a byte too many", good + "x", "701 bytes is not a whole number of 7-byte records"},
        {"2001 records", record_bytes(random_cells(2001, 3)), "2001 records, more than the 2000 cells of the grid"},
        {"code 175 first", with_code(0, 175), "byte 0 (the cell at row 0, column 0) holds glyph code 175, outside 176..223"},
        {"code 224 in row 1", with_code(81, 224), "byte 567 (the cell at row 1, column 1) holds glyph code 224, outside 176..223"},
        {"code 0 last", with_code(99, 0), "byte 693 (the cell at row 1, column 19) holds glyph code 0, outside 176..223"},
        {"code 255", with_code(50, 255), "byte 350 (the cell at row 0, column 50) holds glyph code 255, outside 176..223"},
        {"code 32", with_code(3, 32), "byte 21 (the cell at row 0, column 3) holds glyph code 32, outside 176..223"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<cell_result> cells = random_cells(3, 1);
        std::string problem;
        EXPECT_FALSE(decode_records(c.bytes, cells, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_TRUE(cells.empty());
    }
    // The edges of the glyph range are accepted.
    std::vector<cell_result> cells;
    std::string problem;
    EXPECT_TRUE(decode_records(with_code(0, 176), cells, problem)) << problem;
    EXPECT_TRUE(decode_records(with_code(0, 223), cells, problem)) << problem;
}

TEST(Escapes, Table) {
    const struct {
        colour c;
        std::string fore_ans, back_ans, fore_term, back_term;
        int xterm, classic;  // the nearest codes, worked out by hand from the CIELAB distances
    } cases[] = {
        {{0, 0, 0}, "\x1b[30m", "\x1b[40m", "\x1b[38;2;0;0;0m", "\x1b[48;2;0;0;0m", 16, 0},
        {{255, 255, 255}, "\x1b[1;255;255;255t", "\x1b[0;255;255;255t", "\x1b[38;2;255;255;255m", "\x1b[48;2;255;255;255m", 231, 15},
        {{1, 2, 3}, "\x1b[1;1;2;3t", "\x1b[0;1;2;3t", "\x1b[38;2;1;2;3m", "\x1b[48;2;1;2;3m", 16, 0},
        {{0, 0, 5}, "\x1b[1;0;0;5t", "\x1b[0;0;0;5t", "\x1b[38;2;0;0;5m", "\x1b[48;2;0;0;5m", 16, 0},
        {{200, 0, 0}, "\x1b[1;200;0;0t", "\x1b[0;200;0;0t", "\x1b[38;2;200;0;0m", "\x1b[48;2;200;0;0m", 160, 1},
        {{128, 128, 128}, "\x1b[1;128;128;128t", "\x1b[0;128;128;128t", "\x1b[38;2;128;128;128m", "\x1b[48;2;128;128;128m", 244, 7},
        {{255, 85, 85}, "\x1b[1;255;85;85t", "\x1b[0;255;85;85t", "\x1b[38;2;255;85;85m", "\x1b[48;2;255;85;85m", 203, 9},
        {{40, 50, 60}, "\x1b[1;40;50;60t", "\x1b[0;40;50;60t", "\x1b[38;2;40;50;60m", "\x1b[48;2;40;50;60m", 236, 8},
        // Raw RGB distance would take 94 (135,95,0) for this brown.
        {{120, 60, 30}, "\x1b[1;120;60;30t", "\x1b[0;120;60;30t", "\x1b[38;2;120;60;30m", "\x1b[48;2;120;60;30m", 52, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.c.r) + "," + std::to_string(c.c.g) + "," + std::to_string(c.c.b));
        EXPECT_EQ(ans_foreground(c.c), c.fore_ans);
        EXPECT_EQ(ans_background(c.c), c.back_ans);
        EXPECT_EQ(terminal_foreground(c.c), c.fore_term);
        EXPECT_EQ(terminal_background(c.c), c.back_term);
        const std::string n = std::to_string(c.xterm);
        EXPECT_EQ(terminal_foreground(c.c, colour_depth::xterm256), "\x1b[38;5;" + n + "m");
        EXPECT_EQ(terminal_background(c.c, colour_depth::xterm256), "\x1b[48;5;" + n + "m");
        EXPECT_EQ(ans_foreground(c.c, colour_depth::xterm256), "\x1b[38;5;" + n + "m");
        EXPECT_EQ(ans_background(c.c, colour_depth::xterm256), "\x1b[48;5;" + n + "m");
        const int k = c.classic;
        EXPECT_EQ(terminal_foreground(c.c, colour_depth::ansi16), "\x1b[" + std::to_string(k < 8 ? 30 + k : 82 + k) + "m");
        EXPECT_EQ(terminal_background(c.c, colour_depth::ansi16), "\x1b[" + std::to_string(k < 8 ? 40 + k : 92 + k) + "m");
    }
}

TEST(Escapes, Utf8) {
    const struct {
        int cp;
        std::string bytes;
    } cases[] = {{0x41, "A"}, {0xE9, "\xC3\xA9"}, {0x7FF, "\xDF\xBF"}, {0x2591, "\xE2\x96\x91"},
                 {0x2588, "\xE2\x96\x88"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x1F600, "\xF0\x9F\x98\x80"}};
    for (const auto& c : cases) EXPECT_EQ(utf8(c.cp), c.bytes) << c.cp;
}

// The art read back by a plain viewer model is the cells, colour for colour (at each depth, the
// palette entries chosen), with no escape that changes nothing, and no line breaks.
TEST(AnsiArt, ReadsBackAsTheCells) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        const auto cells = random_cells(seed % 7 == 0 ? 2000 : seed * 9 % 2001, seed);
        for (ground_model ground : grounds) {
            for (colour_depth depth : depths) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", ground " + ground_name(ground) + ", colours " +
                             depth_name(depth));
                const std::string body = ans_body(cells, ground, depth);
                const models::ans_reading r = read_ans(body);
                ASSERT_EQ(r.problem, "");
                ASSERT_EQ(r.cells.size(), cells.size());
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    const shown_cell want{cells[i].code, shown_at(cells[i].ink, depth),
                                          shown_at(ground == ground_model::black ? colour{} : cells[i].mean_or_ground, depth)};
                    ASSERT_EQ(r.cells[i], want) << "cell " << i;
                }
                EXPECT_EQ(r.idle_escapes, 0);
                // Under the black ground the background is set once, first.
                if (ground == ground_model::black && !cells.empty()) {
                    EXPECT_EQ(r.back_changes, 1);
                }
                if (depth == colour_depth::truecolor) {
                    if (ground == ground_model::black && !cells.empty()) {
                        EXPECT_EQ(body.rfind("\x1b[40m", 0), 0u);
                    }
                    // No 24-bit black: it has its classic escapes.
                    EXPECT_EQ(body.find(";0;0;0t"), std::string::npos);
                }
            }
        }
    }
}

// Under --ground best the record's second colour is the fitted ground: it is painted like the mean.
TEST(AnsiArt, BestGroundPaintsTheRecordsSecondColour) {
    const auto cells = random_cells(2000, 5);
    for (colour_depth depth : depths) {
        EXPECT_EQ(ans_body(cells, ground_model::best, depth), ans_body(cells, ground_model::mean, depth));
        std::ostringstream best, mean;
        best << terminal_text(cells, ground_model::best, depth);
        mean << terminal_text(cells, ground_model::mean, depth);
        EXPECT_EQ(best.str(), mean.str());
    }
}

// The classic 16 colours byte for byte: bold and blink switched on alone, dropped by a reset.
TEST(AnsiArt, ClassicColoursByteForByte) {
    const std::vector<cell_result> cells = {
        {219, {0, 0, 0}, {170, 0, 0}},      // red on black
        {219, {0, 0, 0}, {255, 85, 85}},    // bright red: bold
        {219, {0, 0, 170}, {255, 85, 85}},  // blue background
        {219, {85, 85, 255}, {255, 85, 85}},  // bright blue background: blink
        {219, {85, 85, 255}, {0, 170, 0}},  // green: bold off, so a reset
        {219, {0, 0, 0}, {0, 170, 0}},      // black background: blink off, so a reset
        {219, {0, 0, 0}, {0, 170, 0}},      // nothing changes
    };
    EXPECT_EQ(ans_body(cells, ground_model::mean, colour_depth::ansi16),
              "\x1b[0;31;40m\xDB\x1b[1m\xDB\x1b[44m\xDB\x1b[5m\xDB\x1b[0;5;32;44m\xDB\x1b[0;32;40m\xDB\xDB");
    const std::string file = ans_file(cells, ground_model::mean, "t", "20240229", colour_depth::ansi16);
    EXPECT_EQ(static_cast<std::uint8_t>(file[file.size() - 128 + 105]), 0x03);  // iCE colours, 8-pixel spacing
    for (colour_depth depth : {colour_depth::truecolor, colour_depth::xterm256}) {
        const std::string other = ans_file(cells, ground_model::mean, "t", "20240229", depth);
        EXPECT_EQ(static_cast<std::uint8_t>(other[other.size() - 128 + 105]), 0x02);
    }
}

TEST(TerminalText, ReadsBackAsTheCells) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        const auto cells = random_cells(seed % 7 == 0 ? 2000 : seed * 9 % 2001, seed + 1000);
        for (ground_model ground : grounds) {
            for (colour_depth depth : depths) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", ground " + ground_name(ground) + ", colours " +
                             depth_name(depth));
                std::ostringstream out;
                out << terminal_text(cells, ground, depth);
                const models::terminal_reading r = read_terminal(out.str());
                ASSERT_EQ(r.problem, "");
                EXPECT_EQ(r.rows, terminal_rows(cells, ground, depth));
                EXPECT_EQ(r.rows.size(), static_cast<std::size_t>(rows_of(cells.size())));
                EXPECT_TRUE(r.reset_before_each_line_break);
                EXPECT_EQ(r.idle_escapes, 0);
            }
        }
    }
}

TEST(TerminalText, PartialLastRow) {
    std::vector<cell_result> cells(83);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i].code = i < 80 ? 219 : 176 + static_cast<int>(i - 80);
        cells[i].ink = i < 80 ? colour{10, 20, 30} : colour{40, 50, 60};
        cells[i].mean_or_ground = {70, 80, 90};
    }
    std::ostringstream black, mean;
    black << terminal_text(cells, ground_model::black);
    mean << terminal_text(cells, ground_model::mean);
    std::string full_row;
    for (int i = 0; i < 80; ++i) full_row += "\xE2\x96\x88";
    EXPECT_EQ(black.str(), "\x1b[48;2;0;0;0m\x1b[38;2;10;20;30m" + full_row + "\x1b[0m\n" +
                               "\x1b[48;2;0;0;0m\x1b[38;2;40;50;60m\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\x1b[0m\n");
    EXPECT_EQ(mean.str(), "\x1b[48;2;70;80;90m\x1b[38;2;10;20;30m" + full_row + "\x1b[0m\n" +
                              "\x1b[48;2;70;80;90m\x1b[38;2;40;50;60m\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\x1b[0m\n");
    std::ostringstream none;
    none << terminal_text({}, ground_model::mean);
    EXPECT_EQ(none.str(), "");
}

TEST(AnsiArt, SmallFileByteForByte) {
    const std::vector<cell_result> cells = {
        {219, {9, 9, 9}, {0, 0, 0}},
        {220, {9, 9, 9}, {0, 0, 0}},
        {176, {9, 9, 9}, {100, 0, 7}},
        {177, {0, 0, 0}, {100, 0, 7}},
    };
    EXPECT_EQ(ans_body(cells, ground_model::black), "\x1b[40m\x1b[30m\xDB\xDC\x1b[1;100;0;7t\xB0\xB1");
    EXPECT_EQ(ans_body(cells, ground_model::mean),
              "\x1b[0;9;9;9t\x1b[30m\xDB\xDC\x1b[1;100;0;7t\xB0\x1b[40m\xB1");
    const std::string file = ans_file(cells, ground_model::mean, "t", "20240229");
    const std::string body = ans_body(cells, ground_model::mean);
    ASSERT_EQ(file.size(), body.size() + 1 + 128);
    EXPECT_EQ(file.substr(0, body.size()), body);
    EXPECT_EQ(file[body.size()], '\x1a');
    const auto sauce = sauce_record({"t", "20240229", static_cast<std::uint32_t>(body.size()), 1});
    EXPECT_EQ(file.substr(body.size() + 1), std::string(sauce.begin(), sauce.end()));
}

TEST(Sauce, RecordBytes) {
    auto ice = sauce_record({"my title", "20240229", 0x0A0B0C0D, 14, true});
    EXPECT_EQ(ice[105], 0x03);
    ice[105] = 0x02;
    EXPECT_EQ(ice, sauce_record({"my title", "20240229", 0x0A0B0C0D, 14}));
    const auto got = sauce_record({"my title", "20240229", 0x0A0B0C0D, 14});
    const std::string want = std::string("SAUCE") + "00" + "my title" + std::string(27, ' ') +  // title
                             std::string(20, ' ') + std::string(20, ' ') +                     // author, group
                             "20240229" + std::string("\x0D\x0C\x0B\x0A", 4) +                 // date, size
                             std::string("\x01\x01", 2) +                                      // character, ANSi
                             std::string("\x50\x00\x0E\x00", 4) +                              // 80 × 14
                             std::string(4, '\0') + std::string("\x00\x02", 2) +               // comments, flags
                             "IBM VGA" + std::string(15, '\0');
    ASSERT_EQ(want.size(), 128u);
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
}

TEST(Sauce, TitleIsCutToItsField) {
    const std::string long_name(50, 'n');
    const auto got = sauce_record({long_name + "-end", "20000101", 1, 1});
    EXPECT_EQ(std::string(got.begin() + 7, got.begin() + 42), std::string(35, 'n'));
    EXPECT_EQ(std::string(got.begin() + 42, got.begin() + 62), std::string(20, ' '));
    const auto exact = sauce_record({std::string(35, 'x'), "20000101", 1, 1});
    EXPECT_EQ(std::string(exact.begin() + 7, exact.begin() + 42), std::string(35, 'x'));
}

TEST(Sauce, RowsOfPartialFiles) {
    const struct {
        std::size_t cells;
        int rows;
    } cases[] = {{0, 0}, {1, 1}, {79, 1}, {80, 1}, {81, 2}, {1999, 25}, {2000, 25}};
    for (const auto& c : cases) {
        EXPECT_EQ(rows_of(c.cells), c.rows) << c.cells;
        const std::string file = ans_file(random_cells(c.cells, 5), ground_model::mean, "a", "20000101");
        const std::size_t s = file.size() - 128;
        EXPECT_EQ(static_cast<std::uint8_t>(file[s + 98]) | static_cast<std::uint8_t>(file[s + 99]) << 8, c.rows);
        const std::uint32_t size = static_cast<std::uint8_t>(file[s + 90]) | static_cast<std::uint8_t>(file[s + 91]) << 8 |
                                   static_cast<std::uint8_t>(file[s + 92]) << 16 |
                                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[s + 93])) << 24;
        EXPECT_EQ(size, s - 1);
    }
}

// ================================================================================================
// The program
// ================================================================================================

class Exporter : public ::testing::Test {
protected:
    temp_dir dir;
};

// The day as `date` formats it: an ANSI file written between two calls is dated one of them.
std::string date_now(const fs::path& dir) {
    const run_result r = run_tool({"date", "+%Y%m%d"}, dir);
    return r.out.substr(0, r.out.find('\n'));
}

// `file` is the ANSI art of `cells` dated `before` or `after`; its date field (bytes 82..89 of
// the SAUCE record) is compared on its own too, so a date in another order is named as such.
void expect_ans_file(const std::string& file, const std::vector<cell_result>& cells, ground_model ground,
                     const std::string& title, colour_depth depth, const std::string& before, const std::string& after) {
    ASSERT_GE(file.size(), 128u);
    const std::string date = file.substr(file.size() - 128 + 82, 8);
    EXPECT_TRUE(date == before || date == after) << "dated " << date << ", today is " << before;
    EXPECT_TRUE(file == ans_file(cells, ground, title, before, depth) || file == ans_file(cells, ground, title, after, depth));
}

// Terminal text, standard output's ANSI art ("-o -") and an .ans file, for each ground and
// depth; the depth by --colors, else by COLORTERM for terminal text and truecolor for files.
TEST_F(Exporter, WritesTheTerminalTextAndTheAnsiFile) {
    const auto cells = random_cells(1234, 99);
    write_file(dir / "ascii", record_bytes(cells));
    write_file(dir / "other", record_bytes(random_cells(2000, 98)));
    const colour_depth truecolor = colour_depth::truecolor, xterm = colour_depth::xterm256, classic = colour_depth::ansi16;
    const struct {
        std::vector<std::string> args;
        const char* colorterm;  // "" unset
        ground_model ground;
        std::string record;
        colour_depth text_depth, file_depth;
    } cases[] = {
        {{}, "truecolor", ground_model::black, "ascii", truecolor, truecolor},
        {{}, "24bit", ground_model::black, "ascii", truecolor, truecolor},
        {{}, "", ground_model::black, "ascii", xterm, truecolor},
        {{}, "yes", ground_model::black, "ascii", xterm, truecolor},
        {{"--ground", "black"}, "truecolor", ground_model::black, "ascii", truecolor, truecolor},
        {{"--ground", "mean"}, "truecolor", ground_model::mean, "ascii", truecolor, truecolor},
        {{"--ground=best"}, "truecolor", ground_model::best, "ascii", truecolor, truecolor},
        {{"other", "--ground", "mean"}, "truecolor", ground_model::mean, "other", truecolor, truecolor},
        {{"--", "other"}, "truecolor", ground_model::black, "other", truecolor, truecolor},
        {{"--colors", "256"}, "truecolor", ground_model::black, "ascii", xterm, xterm},
        {{"--colors", "16", "--ground", "mean"}, "", ground_model::mean, "ascii", classic, classic},
        {{"--colors", "truecolor"}, "", ground_model::black, "ascii", truecolor, truecolor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " COLORTERM=" + c.colorterm);
        std::vector<cell_result> want_cells;
        std::string problem;
        ASSERT_TRUE(decode_records(read_file(dir / c.record), want_cells, problem));
        run_options env;
        env.environment = {*c.colorterm ? std::string("COLORTERM=") + c.colorterm : "COLORTERM"};  // no "=": unset
        const run_result text = run_program("blockweave-ansi", c.args, dir.path, env);
        EXPECT_EQ(text.status, 0);
        std::ostringstream want;
        want << terminal_text(want_cells, c.ground, c.text_depth);
        EXPECT_EQ(text.out, want.str());

        for (const std::string output : {"art.ans", "-"}) {
            auto args = c.args;
            args.insert(args.begin(), {"-o", output});
            const std::string before = date_now(dir.path);
            const run_result art = run_program("blockweave-ansi", args, dir.path, env);
            const std::string after = date_now(dir.path);
            EXPECT_EQ(art.status, 0);
            expect_ans_file(output == "-" ? art.out : read_file(dir / "art.ans"), want_cells, c.ground, c.record,
                            c.file_depth, before, after);
            if (output != "-") {
                EXPECT_EQ(art.out, "");
            }
        }
        EXPECT_EQ(stray_files(dir.path, {"ascii", "other", "art.ans"}), std::vector<std::string>{});
    }
}

// The date's form on its own, on a day whose month and day differ in every digit.
TEST(Sauce, DateIsYearMonthDay) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(sauce_date(1709208000), "20240229");  // 2024-02-29 12:00 UTC
    EXPECT_EQ(sauce_date(1704067199), "20231231");  // 2023-12-31 23:59:59 UTC
}

TEST_F(Exporter, TitleIsTheRecordFilesName) {
    fs::create_directories(dir / "sub");
    write_file(dir / "sub" / "run-7", record_bytes(random_cells(5, 1)));
    ASSERT_EQ(run_program("blockweave-ansi", {"-o", "x.ans", "sub/run-7"}, dir.path).status, 0);
    const std::string file = read_file(dir / "x.ans");
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(file.substr(file.size() - 128 + 7, 35), "run-7" + std::string(30, ' '));
}

TEST_F(Exporter, HelpAndVersion) {
    for (const char* option : {"-h", "--help"}) {
        const run_result r = run_program("blockweave-ansi", {option}, dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, export_help_text());
        EXPECT_EQ(r.out.rfind(export_usage_line(), 0), 0u);
        for (const char* word : {"--ground black|mean|best", "--colors truecolor|256|16", "--font FILE", "-o FILE",
                                 "COLORTERM", ".html", ".ans", "--version"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
    const run_result v = run_program("blockweave-ansi", {"--version"}, dir.path);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("blockweave-ansi ") + BLOCKWEAVE_VERSION + "\n");
}

// A wrong command line: the usage line on standard output, what was wrong on standard error,
// status 1, nothing read or written.
TEST_F(Exporter, UsageErrors) {
    write_file(dir / "ascii", record_bytes(random_cells(10, 1)));
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"--ground"}, "--ground needs a value"},
        {{"--ground", "grey"}, "--ground takes black, mean or best, not \"grey\""},
        {{"--ground", "mean", "--ground", "black"}, "--ground is given twice"},
        {{"--colors", "8"}, "--colors takes truecolor, 256 or 16, not \"8\""},
        {{"--colors", "16", "--colors", "16"}, "--colors is given twice"},
        {{"--font"}, "--font needs a value"},
        {{"--font", ""}, "--font needs a file name"},
        {{"--font", "a.bmp", "--font", "b.bmp"}, "--font is given twice"},
        {{"-o"}, "-o needs a value"},
        {{"-o", ""}, "-o needs a file name"},
        {{"-o", "a.ans", "-o", "b.ans"}, "-o is given twice"},
        {{"ascii", "ascii"}, "more than one record file: \"ascii\", \"ascii\""},
        {{"-x"}, "unknown option -x"},
        {{"--colours=16"}, "unknown option --colours"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--vers=2"}, "--version takes no value"},
        {{""}, "the record file's name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const run_result r = run_program("blockweave-ansi", c.args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, export_usage_line());
        run_options both;
        both.merge_stderr = true;
        EXPECT_EQ(run_program("blockweave-ansi", c.args, dir.path, both).out,
                  "blockweave-ansi: " + c.problem + "\n" + export_usage_line());
        EXPECT_EQ(stray_files(dir.path, {"ascii"}), std::vector<std::string>{});
    }
}

// The output's name chooses its form, whatever the case of its extension; any other name is an
// error before the record file is read (it does not exist here).
TEST_F(Exporter, OutputNames) {
    const struct {
        std::string name;
        bool known;
    } cases[] = {{"a.ANS", true}, {"a.Html", true}, {"a.HTM", true}, {"a.txt", false}, {"a", false},
                 {".ans", false}, {"a.ans.bak", false}, {"dir.ans/a", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_program("blockweave-ansi", {"-o", c.name, "missing"}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.known ? "ERROR: missing: No such file or directory\n"
                                 : "ERROR: " + c.name + ": the name must end in .ans (ANSI art) or .html or .htm (a page)\n");
    }
    write_file(dir / "ascii", record_bytes(random_cells(100, 2)));
    fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp");
    ASSERT_EQ(run_program("blockweave-ansi", {"-o", "Art.ANS"}, dir.path).status, 0);
    EXPECT_EQ(read_file(dir / "Art.ANS").substr(0, 2), "\x1b[");
    ASSERT_EQ(run_program("blockweave-ansi", {"-o", "Page.HTM"}, dir.path).status, 0);
    EXPECT_EQ(read_file(dir / "Page.HTM").substr(0, 15), "<!DOCTYPE html>");
}

// A device or FIFO given to -o is written into, never replaced; a name without an extension
// takes the ANSI art there. Symbolic links in the test's folder stand for the devices, so no
// fault can touch the real ones.
TEST_F(Exporter, DevicesAndFifosAreWrittenInto) {
    const auto cells = random_cells(300, 8);
    write_file(dir / "ascii", record_bytes(cells));
    fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp");
    fs::create_symlink("/dev/null", dir / "null");
    fs::create_symlink("/dev/full", dir / "full");
    fs::create_symlink("/dev/full", dir / "full.html");
    fs::create_symlink("/dev/stdout", dir / "stdout");
    ASSERT_EQ(mkfifo((dir / "pipe.ans").c_str(), 0600), 0);
    const struct {
        std::string name;
        int status;
        std::string out;  // "art": the ANSI art
    } cases[] = {
        {"null", 0, ""},
        {"full", 1, "ERROR: Cannot write full: No space left on device\n"},
        {"full.html", 1, "ERROR: Cannot write full.html: No space left on device\n"},
        {"stdout", 0, "art"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = date_now(dir.path);
        const run_result r = run_program("blockweave-ansi", {"-o", c.name}, dir.path);
        const std::string after = date_now(dir.path);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status);
        if (c.out == "art")
            expect_ans_file(r.out, cells, ground_model::black, "ascii", colour_depth::truecolor, before, after);
        else
            EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(fs::is_symlink(dir / c.name));
    }
    // The FIFO: opened here for reading and writing, so the program's open does not wait for a
    // reader and its bytes (fewer than a pipe holds) wait in the pipe.
    const int fifo = open((dir / "pipe.ans").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    const std::string before = date_now(dir.path);
    const run_result r = run_program("blockweave-ansi", {"-o", "pipe.ans"}, dir.path);
    const std::string after = date_now(dir.path);
    EXPECT_EQ(r.status, 0);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fifo, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    close(fifo);
    expect_ans_file(got, cells, ground_model::black, "ascii", colour_depth::truecolor, before, after);
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.ans"));
    EXPECT_EQ(stray_files(dir.path, {"ascii", "pdcfont.bmp", "null", "full", "full.html", "stdout", "pipe.ans"}),
              std::vector<std::string>{});
}

// Standard output that fails: full (reported on standard error), a reader that is gone or a
// closed descriptor (quiet). Always status 1, never a signal.
TEST_F(Exporter, StandardOutputThatFails) {
    const auto cells = random_cells(2000, 12);
    write_file(dir / "ascii", record_bytes(cells));
    std::ostringstream text;
    text << terminal_text(cells, ground_model::mean, colour_depth::truecolor);
    ASSERT_GT(text.str().size(), 65536u) << "more than a pipe holds, so the reader leaves before the end";
    const std::string full = "ERROR: standard output: No space left on device\n";
    const struct {
        std::vector<std::string> args;
        std::string redirection;
        std::string errors;  // standard error
    } cases[] = {
        {{"--ground", "mean"}, "> /dev/full", full},
        {{"-o", "-"}, "> /dev/full", full},
        {{"--help"}, "> /dev/full", full},
        {{"--ground", "mean"}, "| head -c 10 > /dev/null", ""},
        {{"--ground", "mean"}, "| true", ""},
        {{"--ground", "mean"}, ">&-", ""},
        {{"-o", "-"}, ">&-", ""},
        {{"--version"}, ">&-", ""},
        // An error line goes to standard error when standard output cannot take it.
        {{"missing"}, ">&-", "ERROR: missing: No such file or directory\n"},
        {{"missing"}, "> /dev/full", "ERROR: missing: No such file or directory\n"},
    };
    run_options env;
    env.environment = {"COLORTERM=truecolor"};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.redirection);
        std::vector<std::string> args = {"-c", "\"$0\" \"$@\" 2> errors " + c.redirection + "; exit ${PIPESTATUS[0]}",
                                         program_path("blockweave-ansi")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run_command("bash", args, dir.path, env);
        EXPECT_EQ(r.status, 1) << "141 is the end by SIGPIPE";
        EXPECT_EQ(read_file(dir / "errors"), c.errors);
    }
}

// Files that are not record files: one "ERROR: " line naming the file, status 1, nothing written
// (an earlier ANSI file stays as it was).
TEST_F(Exporter, RecordFileErrors) {
    const std::string good = record_bytes(random_cells(200, 4));
    std::string bad_code = good;
    bad_code[7 * 161] = static_cast<char>(224);
    write_file(dir / "short", good.substr(0, 13));
    write_file(dir / "badcode", bad_code);
    write_file(dir / "toolong", record_bytes(random_cells(2001, 5)));
    write_file(dir / "huge", std::string(1 << 20, '\xB0'));
    write_file(dir / "locked", good);
    chmod((dir / "locked").c_str(), 0);
    fs::create_directories(dir / "adir");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        std::string record;
        std::string message;
    } cases[] = {
        {"short", "short: 13 bytes is not a whole number of 7-byte records"},
        {"badcode", "badcode: byte 1127 (the cell at row 2, column 1) holds glyph code 224, outside 176..223"},
        {"toolong", "toolong: 14007 bytes, more than 2000 records (14000 bytes)"},
        {"huge", "huge: 1048576 bytes, more than 2000 records (14000 bytes)"},
        {"missing", "missing: No such file or directory"},
        {"locked", "locked: Permission denied"},
        {"adir", "adir: not a regular file"},
        {"fifo", "fifo: not a regular file"},
    };
    run_options unprivileged;
    unprivileged.obey_permissions = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        for (bool to_file : {false, true}) {
            write_file(dir / "art.ans", "earlier art");
            std::vector<std::string> args = {c.record};
            if (to_file) args.insert(args.begin(), {"-o", "art.ans"});
            const run_result r = run_program("blockweave-ansi", args, dir.path, unprivileged);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "ERROR: " + c.message + "\n");
            EXPECT_EQ(read_file(dir / "art.ans"), "earlier art");
            EXPECT_EQ(stray_files(dir.path, {"short", "badcode", "toolong", "huge", "locked", "adir", "fifo", "art.ans"}),
                      std::vector<std::string>{});
        }
    }
}

TEST_F(Exporter, FileThatCannotBeWritten) {
    write_file(dir / "ascii", record_bytes(random_cells(2000, 6)));
    fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp");
    for (const std::string name : {"art.ans", "art.html"}) {
        SCOPED_TRACE(name);
        write_file(dir / name, "earlier art");
        // A file size limit below the art's size: the write fails as on a full disk.
        run_options small_disk;
        small_disk.file_size_limit = 1000;
        const run_result full = run_program("blockweave-ansi", {"-o", name}, dir.path, small_disk);
        EXPECT_EQ(full.signal, 0);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.out, "ERROR: Cannot write " + name + ": File too large\n");
        EXPECT_EQ(read_file(dir / name), "earlier art");
        EXPECT_EQ(stray_files(dir.path, {"ascii", "pdcfont.bmp", "art.ans", "art.html"}), std::vector<std::string>{});

        const run_result nowhere = run_program("blockweave-ansi", {"-o", "no/such/" + name}, dir.path);
        EXPECT_EQ(nowhere.status, 1);
        EXPECT_EQ(nowhere.out, "ERROR: Cannot create no/such/" + name + ": No such file or directory\n");

        const run_result ro = run_program_in_read_only_folder("blockweave-ansi", {"-o", name}, dir.path);
        EXPECT_EQ(ro.status, 1);
        EXPECT_EQ(ro.out, "ERROR: Cannot create " + name + ": Permission denied\n");
        EXPECT_EQ(read_file(dir / name), "earlier art");
    }
}

// The page's glyph sheet: --font, else pdcfont.bmp in the working directory, else the one
// installed with the program; an "ERROR: " line naming the places looked at when there is none,
// or naming the sheet that cannot be loaded. An earlier page stays.
TEST_F(Exporter, PageGlyphSheet) {
    write_file(dir / "ascii", record_bytes(random_cells(100, 3)));
    write_file(dir / "notes.bmp", "not a picture at all");
    // A copy of the program in a folder of its own, as if installed in PREFIX/bin.
    fs::create_directories(dir / "bin");
    fs::copy_file(program_path("blockweave-ansi"), dir / "bin" / "blockweave-ansi");
    const std::string program = (dir / "bin" / "blockweave-ansi").string();
    const std::string installed = (dir / "bin").string() + "/../share/blockweave/pdcfont.bmp";
    auto page = [&](std::vector<std::string> args) {
        write_file(dir / "art.html", "earlier page");
        args.insert(args.begin(), {"-o", "art.html"});
        return run_command(program, args, dir.path);
    };
    const struct {
        std::vector<std::string> args;
        std::string message;  // a message ending in ": " is only a beginning
    } failures[] = {
        {{}, "Font file (pdcfont.bmp) not found! Looked at: pdcfont.bmp, " + installed},
        {{"--font", "missing.bmp"}, "Font file (missing.bmp) not found! Looked at: missing.bmp"},
        {{"--font", "notes.bmp"}, "Font file (notes.bmp) cannot be loaded: "},
        {{"--font", "bin"}, "Font file (bin) cannot be loaded: "},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const run_result r = page(c.args);
        EXPECT_EQ(r.status, 1);
        if (c.message.back() == ' ')
            EXPECT_EQ(r.out.rfind("ERROR: " + c.message, 0), 0u) << r.out;
        else
            EXPECT_EQ(r.out, "ERROR: " + c.message + "\n");
        EXPECT_EQ(read_file(dir / "art.html"), "earlier page");
    }
    // The sheet installed with the program, then one in the working directory before it, then
    // --font before both. Each is told apart by the font it puts in the page.
    fs::create_directories(dir / "share" / "blockweave");
    picture sheet = fixtures::font_sheet();
    write_file(dir / "share" / "blockweave" / "pdcfont.bmp", fixtures::encode24(sheet));
    ASSERT_EQ(page({}).status, 0);
    const std::string from_installed = read_file(dir / "art.html");
    sheet.pixels[(176 / 32 * 16) * 256 + 176 % 32 * 8] ^= 0xFFFFFF;  // one pixel of code 176 changed
    write_file(dir / "pdcfont.bmp", fixtures::encode24(sheet));
    ASSERT_EQ(page({}).status, 0);
    const std::string from_working = read_file(dir / "art.html");
    EXPECT_NE(from_working, from_installed);
    ASSERT_EQ(page({"--font", "share/blockweave/pdcfont.bmp"}).status, 0);
    EXPECT_EQ(read_file(dir / "art.html"), from_installed);
}

// Installed with the build's install rules: the program finds the installed glyph sheet, and its
// manual page is there.
TEST_F(Exporter, Installed) {
    const fs::path prefix = dir / "prefix";
    run_options quiet;
    quiet.merge_stderr = true;
    const run_result install =
        run_command("cmake", {"--install", std::string(BLOCKWEAVE_BIN_DIR), "--prefix", prefix.string()}, dir.path, quiet);
    ASSERT_EQ(install.status, 0) << install.out;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "man" / "man1" / "blockweave-ansi.1"));
    write_file(dir / "ascii", record_bytes(random_cells(2000, 13)));
    const run_result r = run_command((prefix / "bin" / "blockweave-ansi").string(), {"-o", "art.html"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(read_file(dir / "art.html").find("data:font/ttf;base64,"), std::string::npos);
}

// ================================================================================================
// Real clients: ansilove and a terminal
// ================================================================================================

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
// ansilove cannot show.
cell_comparison compare_cells(const picture& shown, const picture& saved, const std::vector<cell_result>& cells,
                              ground_model ground, colour_depth depth = colour_depth::truecolor) {
    cell_comparison c;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (depth == colour_depth::truecolor &&
            (unshowable(cells[i].ink) || (ground != ground_model::black && unshowable(cells[i].mean_or_ground)))) {
            ++c.skipped;
            continue;
        }
        const int x0 = static_cast<int>(i % 80) * 8, y0 = static_cast<int>(i / 80) * 16;
        bool same = true;
        for (int y = y0; y < y0 + 16; ++y)
            for (int x = x0; x < x0 + 8; ++x)
                if (shown.pixels[y * shown.width + x] != saved.pixels[y * saved.width + x]) same = false;
        ++c.compared;
        if (!same && c.differences.size() < 10)
            c.differences.push_back("row " + std::to_string(i / 80) + " column " + std::to_string(i % 80) + " code " +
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
    } programs[] = {{"blockweave", ground_model::black}, {"blockweave-mean", ground_model::mean}, {"blockweave", ground_model::best}};
    for (const char* photo : {"coffee.bmp", "gradient.bmp", "small.bmp", "dark.bmp"}) {
        for (const auto& p : programs) {
            SCOPED_TRACE(std::string(p.program) + " --ground " + ground_name(p.ground) + " " + photo);
            ASSERT_EQ(run_program(p.program, {"--ground", ground_name(p.ground), photo, "saved.bmp"}, dir.path).status, 0);
            const run_result exported =
                run_program("blockweave-ansi", {"--ground", ground_name(p.ground), "-o", "art.ans"}, dir.path);
            ASSERT_EQ(exported.status, 0) << exported.out;
            // The converter's own .ans output is the same art.
            ASSERT_EQ(run_program(p.program, {"--ground", ground_name(p.ground), photo, "own.ans"}, dir.path).status, 0);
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
        // A server of its own for each run: a server just told to stop may still hold a socket.
        const std::string socket = (dir / ("tmux-" + std::to_string(run++) + ".sock")).string();
        // The pane tells the test that the exporter is done through a wait-for channel.
        const std::string command = "env " + c.environment + " '" + program_path("blockweave-ansi") + "' " + c.options +
                                    "; echo \"exit $?\"; tmux -S '" + socket + "' wait-for -S done; exec sleep 600";
        const run_result started = run_tool(
            {"tmux", "-u", "-f", "/dev/null", "-S", socket, "new-session", "-d", "-x", "100", "-y", "40", command},
            dir.path, env);
        ASSERT_EQ(started.status, 0) << "tmux: " << started.out;
        run_tool({"tmux", "-S", socket, "wait-for", "done"}, dir.path, env);
        // The pane's last output may still be on its way into tmux's screen.
        run_result screen;
        for (int tries = 0; tries < 1000 && screen.out.find("exit ") == std::string::npos; ++tries)
            screen = run_tool({"tmux", "-u", "-S", socket, "capture-pane", "-p", "-e"}, dir.path, env);
        run_tool({"tmux", "-S", socket, "kill-server"}, dir.path, env);
        ASSERT_NE(screen.out.find("exit 0"), std::string::npos) << screen.out;
        const std::string art = screen.out.substr(0, screen.out.find("exit "));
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
        const char* marker = c.depth == colour_depth::truecolor ? "38;2;" : c.depth == colour_depth::xterm256 ? "38;5;" : "\x1b[3";
        EXPECT_NE(art.find(marker), std::string::npos);
    }
}

}  // namespace
