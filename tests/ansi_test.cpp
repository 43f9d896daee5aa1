// blockweave-ansi: the pure code (record decoding, terminal text, ANSI art, SAUCE), the program
// run whole, and what real clients make of its output: ansilove's rendering compared pixel for
// pixel with the converter's saved picture, and a terminal (tmux) showing the text.
#include "ansi.h"
#include "fixtures.h"
#include "page.h"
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
    std::ostringstream out;
    for (const auto& c : cells) write_cell_record(out, c);
    return out.str();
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
        c.cell_mean = pick();
        c.ink_mean = rng() % 3 == 0 ? c.cell_mean : pick();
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

// --- a plain reader of the ANSI art body: what a viewer sees -----------------------------------

struct shown_cell {
    int code = 0;
    colour fore, back;
    friend bool operator==(const shown_cell&, const shown_cell&) = default;
};

struct ans_reading {
    std::vector<shown_cell> cells;
    int fore_escapes = 0, back_escapes = 0;
    int idle_escapes = 0;   // escapes that changed nothing
    std::string problem;    // anything this reader does not expect
};

ans_reading read_ans_body(const std::string& body) {
    ans_reading r;
    std::optional<colour> fore, back;
    for (std::size_t i = 0; i < body.size();) {
        const auto byte = static_cast<std::uint8_t>(body[i]);
        if (byte != 0x1b) {
            if (!fore || !back) return r.problem = "a character before both colours are set", r;
            if (byte < 0x20 || byte == 0x7f) return r.problem = "control byte " + std::to_string(byte), r;
            r.cells.push_back({byte, *fore, *back});
            ++i;
            continue;
        }
        if (i + 1 >= body.size() || body[i + 1] != '[') return r.problem = "ESC without [", r;
        std::size_t end = i + 2;
        while (end < body.size() && (std::isdigit(static_cast<unsigned char>(body[end])) || body[end] == ';')) ++end;
        if (end >= body.size()) return r.problem = "unfinished escape", r;
        std::vector<int> p;
        std::stringstream params(body.substr(i + 2, end - i - 2));
        for (std::string part; std::getline(params, part, ';');) p.push_back(std::stoi(part));
        std::optional<colour>* target = nullptr;
        colour value;
        if (body[end] == 't' && p.size() == 4 && (p[0] == 0 || p[0] == 1)) {
            target = p[0] == 0 ? &back : &fore;
            value = {p[1], p[2], p[3]};
        } else if (body[end] == 'm' && p == std::vector<int>{30}) {
            target = &fore;
        } else if (body[end] == 'm' && p == std::vector<int>{40}) {
            target = &back;
        } else {
            return r.problem = "unexpected escape " + body.substr(i + 1, end - i), r;
        }
        ++(target == &fore ? r.fore_escapes : r.back_escapes);
        if (*target == value) ++r.idle_escapes;
        *target = value;
        i = end + 1;
    }
    return r;
}

// --- a plain reader of terminal text: SGR colours and UTF-8 characters, row by row ----------------

struct terminal_cell {
    int code_point = 0;
    std::optional<colour> fore, back;  // empty: the terminal's default
    friend bool operator==(const terminal_cell&, const terminal_cell&) = default;
};

struct terminal_reading {
    std::vector<std::vector<terminal_cell>> rows;
    int idle_escapes = 0;
    bool reset_before_each_line_break = true;
    std::string problem;
};

terminal_reading read_terminal(const std::string& text) {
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
            if (i + 1 >= text.size() || text[i + 1] != '[') return r.problem = "ESC without [", r;
            std::size_t end = i + 2;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';')) ++end;
            if (end >= text.size() || text[end] != 'm') return r.problem = "not an SGR escape", r;
            std::vector<int> p;
            std::stringstream params(text.substr(i + 2, end - i - 2));
            for (std::string part; std::getline(params, part, ';');) p.push_back(part.empty() ? 0 : std::stoi(part));
            if (p.empty()) p.push_back(0);
            for (std::size_t k = 0; k < p.size();) {
                if (p[k] == 0) {
                    fore.reset(), back.reset(), reset_since_last_cell = true, ++k;
                } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                    auto& target = p[k] == 38 ? fore : back;
                    const colour value{p[k + 2], p[k + 3], p[k + 4]};
                    if (target == value) ++r.idle_escapes;
                    target = value;
                    k += 5;
                } else if (p[k] == 39) {
                    fore.reset(), ++k;
                } else if (p[k] == 49) {
                    back.reset(), ++k;
                } else {
                    return r.problem = "unexpected SGR " + text.substr(i + 1, end - i), r;
                }
            }
            i = end + 1;
            continue;
        }
        int cp = 0, more = 0;
        if (byte < 0x80) cp = byte;
        else if ((byte & 0xE0) == 0xC0) cp = byte & 0x1F, more = 1;
        else if ((byte & 0xF0) == 0xE0) cp = byte & 0x0F, more = 2;
        else if ((byte & 0xF8) == 0xF0) cp = byte & 0x07, more = 3;
        else return r.problem = "bad UTF-8 lead byte", r;
        if (i + more >= text.size()) return r.problem = "cut UTF-8", r;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return r.problem = "bad UTF-8 continuation", r;
            cp = cp << 6 | (next & 0x3F);
        }
        row.push_back({cp, fore, back});
        reset_since_last_cell = false;
        i += static_cast<std::size_t>(more) + 1;
    }
    if (!row.empty()) r.problem = "text after the last line break";
    return r;
}

// What a terminal must show for `cells`.
std::vector<std::vector<terminal_cell>> terminal_rows(const std::vector<cell_result>& cells, ground_model ground) {
    std::vector<std::vector<terminal_cell>> rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i % 80 == 0) rows.emplace_back();
        rows.back().push_back({glyph_to_unicode(cells[i].code), cells[i].ink_mean,
                               ground == ground_model::mean ? cells[i].cell_mean : colour{}});
    }
    return rows;
}

const ground_model grounds[] = {ground_model::black, ground_model::mean};
const char* ground_name(ground_model g) { return g == ground_model::mean ? "mean" : "black"; }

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
    } cases[] = {
        {{0, 0, 0}, "\x1b[30m", "\x1b[40m", "\x1b[38;2;0;0;0m", "\x1b[48;2;0;0;0m"},
        {{255, 255, 255}, "\x1b[1;255;255;255t", "\x1b[0;255;255;255t", "\x1b[38;2;255;255;255m", "\x1b[48;2;255;255;255m"},
        {{1, 2, 3}, "\x1b[1;1;2;3t", "\x1b[0;1;2;3t", "\x1b[38;2;1;2;3m", "\x1b[48;2;1;2;3m"},
        {{0, 0, 5}, "\x1b[1;0;0;5t", "\x1b[0;0;0;5t", "\x1b[38;2;0;0;5m", "\x1b[48;2;0;0;5m"},
        {{200, 0, 0}, "\x1b[1;200;0;0t", "\x1b[0;200;0;0t", "\x1b[38;2;200;0;0m", "\x1b[48;2;200;0;0m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.c.r) + "," + std::to_string(c.c.g) + "," + std::to_string(c.c.b));
        EXPECT_EQ(ans_foreground(c.c), c.fore_ans);
        EXPECT_EQ(ans_background(c.c), c.back_ans);
        EXPECT_EQ(terminal_foreground(c.c), c.fore_term);
        EXPECT_EQ(terminal_background(c.c), c.back_term);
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

// The art read back by a plain viewer model is the cells, colour for colour, with no escape that
// changes nothing, and no line breaks.
TEST(AnsiArt, ReadsBackAsTheCells) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        const auto cells = random_cells(seed % 7 == 0 ? 2000 : seed * 9 % 2001, seed);
        for (ground_model ground : grounds) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", ground " + ground_name(ground));
            const std::string body = ans_body(cells, ground);
            const ans_reading r = read_ans_body(body);
            ASSERT_EQ(r.problem, "");
            ASSERT_EQ(r.cells.size(), cells.size());
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const shown_cell want{cells[i].code, cells[i].ink_mean,
                                      ground == ground_model::mean ? cells[i].cell_mean : colour{}};
                ASSERT_EQ(r.cells[i], want) << "cell " << i;
            }
            EXPECT_EQ(r.idle_escapes, 0);
            // Under the black ground the background is set once, first.
            if (ground == ground_model::black && !cells.empty()) {
                EXPECT_EQ(r.back_escapes, 1);
                EXPECT_EQ(body.rfind("\x1b[40m", 0), 0u);
            }
            // No 24-bit black: it has its classic escapes.
            EXPECT_EQ(body.find(";0;0;0t"), std::string::npos);
        }
    }
}

TEST(TerminalText, ReadsBackAsTheCells) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        const auto cells = random_cells(seed % 7 == 0 ? 2000 : seed * 9 % 2001, seed + 1000);
        for (ground_model ground : grounds) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", ground " + ground_name(ground));
            std::ostringstream out;
            write_terminal_text(out, cells, ground);
            const terminal_reading r = read_terminal(out.str());
            ASSERT_EQ(r.problem, "");
            EXPECT_EQ(r.rows, terminal_rows(cells, ground));
            EXPECT_EQ(r.rows.size(), static_cast<std::size_t>(rows_of(cells.size())));
            EXPECT_TRUE(r.reset_before_each_line_break);
            EXPECT_EQ(r.idle_escapes, 0);
        }
    }
}

TEST(TerminalText, PartialLastRow) {
    std::vector<cell_result> cells(83);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i].code = i < 80 ? 219 : 176 + static_cast<int>(i - 80);
        cells[i].ink_mean = i < 80 ? colour{10, 20, 30} : colour{40, 50, 60};
        cells[i].cell_mean = {70, 80, 90};
    }
    std::ostringstream black, mean;
    write_terminal_text(black, cells, ground_model::black);
    write_terminal_text(mean, cells, ground_model::mean);
    std::string full_row;
    for (int i = 0; i < 80; ++i) full_row += "\xE2\x96\x88";
    EXPECT_EQ(black.str(), "\x1b[48;2;0;0;0m\x1b[38;2;10;20;30m" + full_row + "\x1b[0m\n" +
                               "\x1b[48;2;0;0;0m\x1b[38;2;40;50;60m\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\x1b[0m\n");
    EXPECT_EQ(mean.str(), "\x1b[48;2;70;80;90m\x1b[38;2;10;20;30m" + full_row + "\x1b[0m\n" +
                              "\x1b[48;2;70;80;90m\x1b[38;2;40;50;60m\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\x1b[0m\n");
    std::ostringstream none;
    write_terminal_text(none, {}, ground_model::mean);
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

TEST_F(Exporter, WritesTheTerminalTextAndTheAnsiFile) {
    const auto cells = random_cells(1234, 99);
    write_file(dir / "ascii", record_bytes(cells));
    write_file(dir / "other", record_bytes(random_cells(2000, 98)));
    const struct {
        std::vector<std::string> args;
        ground_model ground;
        std::string record;
    } cases[] = {
        {{}, ground_model::black, "ascii"},
        {{"--ground", "black"}, ground_model::black, "ascii"},
        {{"--ground", "mean"}, ground_model::mean, "ascii"},
        {{"other", "--ground", "mean"}, ground_model::mean, "other"},
        {{"--", "other"}, ground_model::black, "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<cell_result> want_cells;
        std::string problem;
        ASSERT_TRUE(decode_records(read_file(dir / c.record), want_cells, problem));
        const run_result text = run_program("blockweave-ansi", c.args, dir.path);
        EXPECT_EQ(text.status, 0);
        std::ostringstream want;
        write_terminal_text(want, want_cells, c.ground);
        EXPECT_EQ(text.out, want.str());

        auto args = c.args;
        args.insert(args.begin(), {"-o", "art.ans"});
        const std::string before = local_date();
        const run_result art = run_program("blockweave-ansi", args, dir.path);
        const std::string after = local_date();
        EXPECT_EQ(art.status, 0);
        EXPECT_EQ(art.out, "");
        const std::string file = read_file(dir / "art.ans");
        EXPECT_TRUE(file == ans_file(want_cells, c.ground, c.record, before) ||
                    file == ans_file(want_cells, c.ground, c.record, after));
        EXPECT_EQ(stray_files(dir.path, {"ascii", "other", "art.ans"}), std::vector<std::string>{});
    }
}

TEST_F(Exporter, TitleIsTheRecordFilesName) {
    fs::create_directories(dir / "sub");
    write_file(dir / "sub" / "run-7", record_bytes(random_cells(5, 1)));
    ASSERT_EQ(run_program("blockweave-ansi", {"-o", "x.ans", "sub/run-7"}, dir.path).status, 0);
    const std::string file = read_file(dir / "x.ans");
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(file.substr(file.size() - 128 + 7, 35), "run-7" + std::string(30, ' '));
}

TEST_F(Exporter, UsageErrors) {
    write_file(dir / "ascii", record_bytes(random_cells(10, 1)));
    const std::vector<std::string> cases[] = {
        {"--ground"}, {"--ground", "grey"}, {"--ground", "mean", "--ground", "black"}, {"-o"}, {"-o", ""},
        {"-o", "a.ans", "-o", "b.ans"}, {"ascii", "ascii"}, {"-x"}, {"--help"}, {""},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const run_result r = run_program("blockweave-ansi", args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Use: blockweave-ansi [--ground black|mean] [-o FILE.ans] [RECORD]\n");
        EXPECT_EQ(stray_files(dir.path, {"ascii"}), std::vector<std::string>{});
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

TEST_F(Exporter, AnsiFileThatCannotBeWritten) {
    write_file(dir / "ascii", record_bytes(random_cells(2000, 6)));
    write_file(dir / "art.ans", "earlier art");
    // A file size limit below the art's size: the write fails as on a full disk.
    run_options small_disk;
    small_disk.file_size_limit = 1000;
    const run_result full = run_program("blockweave-ansi", {"-o", "art.ans"}, dir.path, small_disk);
    EXPECT_EQ(full.signal, 0);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "ERROR: Cannot write art.ans: File too large\n");
    EXPECT_EQ(read_file(dir / "art.ans"), "earlier art");
    EXPECT_EQ(stray_files(dir.path, {"ascii", "art.ans"}), std::vector<std::string>{});

    const run_result nowhere = run_program("blockweave-ansi", {"-o", "no/such/art.ans"}, dir.path);
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.out, "ERROR: Cannot create no/such/art.ans: No such file or directory\n");

    const run_result ro = run_program_in_read_only_folder("blockweave-ansi", {"-o", "art.ans"}, dir.path);
    EXPECT_EQ(ro.status, 1);
    EXPECT_EQ(ro.out, "ERROR: Cannot create art.ans: Permission denied\n");
    EXPECT_EQ(read_file(dir / "art.ans"), "earlier art");
}

// ================================================================================================
// Real clients: ansilove and a terminal
// ================================================================================================

// Renders an ANSI art file with ansilove (80 columns, 8-pixel cells, the 8×16 VGA font) and reads
// the result back through ImageMagick.
picture render_with_ansilove(const fs::path& dir, const std::string& ans) {
    const run_result shown =
        run_tool({"ansilove", "-q", "-c", "80", "-b", "8", "-f", "80x25", "-o", "shown.png", ans}, dir);
    EXPECT_EQ(shown.status, 0) << "ansilove (scripts/setup.sh installs it): " << shown.out;
    const run_result bmp = run_tool({"convert", "shown.png", "-type", "TrueColor", "BMP3:shown.bmp"}, dir);
    EXPECT_EQ(bmp.status, 0) << "convert (ImageMagick; scripts/setup.sh installs it): " << bmp.out;
    return fixtures::decode24(read_file(dir / "shown.bmp"));
}

struct cell_comparison {
    int compared = 0, skipped = 0;
    std::vector<std::string> differences;
};

// Compares the cells of the rendering with the saved picture, leaving out cells whose colours
// ansilove cannot show.
cell_comparison compare_cells(const picture& shown, const picture& saved, const std::vector<cell_result>& cells,
                              ground_model ground) {
    cell_comparison c;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (unshowable(cells[i].ink_mean) || (ground == ground_model::mean && unshowable(cells[i].cell_mean))) {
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
    for (ground_model ground : grounds) {
        SCOPED_TRACE(ground_name(ground));
        const auto cells = random_cells(2000, ground == ground_model::mean ? 51 : 52);
        picture painted = fixtures::blank(640, 400);
        for (std::size_t i = 0; i < cells.size(); ++i)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int code = cells[i].code;
                    const colour s = unpack(sheet.pixels[(code / 32 * 16 + y) * 256 + code % 32 * 8 + x]);
                    const bool ink = s.r && s.g && s.b;
                    painted.pixels[(i / 80 * 16 + y) * 640 + i % 80 * 8 + x] =
                        pack(ink ? cells[i].ink_mean : ground_colour(cells[i], ground));
                }
        write_file(dir / "art.ans", ans_file(cells, ground, "colours", "20000101"));
        const picture shown = render_with_ansilove(dir.path, "art.ans");
        ASSERT_EQ(shown.width, 640);
        ASSERT_EQ(shown.height, 400);
        const cell_comparison c = compare_cells(shown, painted, cells, ground);
        EXPECT_EQ(c.differences, std::vector<std::string>{});
        EXPECT_GE(c.compared, 1500);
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
    } programs[] = {{"blockweave", ground_model::black}, {"blockweave-mean", ground_model::mean}};
    for (const char* photo : {"coffee.bmp", "gradient.bmp", "small.bmp", "dark.bmp"}) {
        for (const auto& p : programs) {
            SCOPED_TRACE(std::string(p.program) + " " + photo);
            ASSERT_EQ(run_program(p.program, {photo, "saved.bmp"}, dir.path).status, 0);
            const run_result exported =
                run_program("blockweave-ansi", {"--ground", ground_name(p.ground), "-o", "art.ans"}, dir.path);
            ASSERT_EQ(exported.status, 0) << exported.out;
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
    ASSERT_EQ(run_program("blockweave-ansi", {"-o", "art.ans", "my-run"}, dir.path).status, 0);
    const std::string before = local_date();
    const run_result r = run_tool({"ansilove", "-s", "art.ans"}, dir.path);
    const std::string after = local_date();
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
    EXPECT_TRUE(field("Date") == before || field("Date") == after) << field("Date");
    EXPECT_EQ(field("Datatype"), "1");
    EXPECT_EQ(field("Filetype"), "1");
    EXPECT_EQ(field("Flags"), "0b00000010");
    EXPECT_EQ(field("Tinfo1"), "80");
    EXPECT_EQ(field("Tinfo2"), "13");
    EXPECT_EQ(field("Tinfos"), "IBM VGA");
}

// The terminal text in a real terminal: tmux runs the exporter in a 100×40 pane and hands back
// the screen with its colours.
TEST_F(Clients, TerminalShowsTheGlyphsAndColours) {
    const auto cells = random_cells(1234, 77);
    write_file(dir / "ascii", record_bytes(cells));
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
    for (ground_model ground : grounds) {
        SCOPED_TRACE(ground_name(ground));
        // A server of its own for each run: a server just told to stop may still hold a socket.
        const std::string socket = (dir / ("tmux-" + std::string(ground_name(ground)) + ".sock")).string();
        const std::string command = "'" + program_path("blockweave-ansi") + "' --ground " + ground_name(ground) +
                                    "; echo \"exit $?\"; exec sleep 600";
        const run_result started = run_tool(
            {"tmux", "-u", "-f", "/dev/null", "-S", socket, "new-session", "-d", "-x", "100", "-y", "40", command},
            dir.path, env);
        ASSERT_EQ(started.status, 0) << "tmux: " << started.out;
        run_result screen;
        for (int tries = 0; tries < 100; ++tries) {
            screen = run_tool({"tmux", "-u", "-S", socket, "capture-pane", "-p", "-e"}, dir.path, env);
            if (screen.out.find("exit ") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        run_tool({"tmux", "-S", socket, "kill-server"}, dir.path, env);
        ASSERT_NE(screen.out.find("exit 0"), std::string::npos) << screen.out;
        const std::string art = screen.out.substr(0, screen.out.find("exit "));
        terminal_reading r = read_terminal(art);
        ASSERT_EQ(r.problem, "");
        const auto want = terminal_rows(cells, ground);
        ASSERT_EQ(r.rows.size(), want.size());
        int checked = 0;
        for (std::size_t row = 0; row < want.size(); ++row) {
            ASSERT_EQ(r.rows[row].size(), want[row].size()) << "row " << row;
            for (std::size_t col = 0; col < want[row].size(); ++col, ++checked)
                ASSERT_EQ(r.rows[row][col], want[row][col]) << "row " << row << " column " << col;
        }
        EXPECT_EQ(checked, 1234);
    }
}

}  // namespace
