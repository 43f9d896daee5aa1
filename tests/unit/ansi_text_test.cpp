// The exporter's text in process: record files read back, the escapes of each colour depth, ANSI
// art and terminal text read back by plain models of a viewer and a terminal, and the SAUCE
// record.
#include "ansi_art.h"
#include "ansi_cells.h"
#include "ansi_models.h"
#include "pieces.h"
#include "record.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

using namespace blockweave;

namespace {

using models::read_ans;
using models::read_terminal;
using models::shown_cell;

// The sizes sit on both sides of a row boundary (79, 80, 81 at 80 columns) and of a full screen of
// 25 rows (1999, 2000), plus the empty file, which has to decode to no cells instead of being
// refused.
TEST(Records, DecodeWhatTheConverterEncodes) {
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{79}, std::size_t{80}, std::size_t{81},
                              std::size_t{1999}, std::size_t{2000}}) {
        SCOPED_TRACE(count);
        // Seeding from the count keeps a failure repeatable and gives each size its own cells.
        const auto cells = random_cells(count, static_cast<unsigned>(count) + 1);
        std::vector<cell_result> back;
        std::string problem;
        // A failed decode ends the test here and prints the decoder's own message, so the
        // comparison below runs only on a result that was accepted.
        ASSERT_TRUE(decode_records(record_bytes(cells), back, problem)) << problem;
        EXPECT_EQ(back, cells);
    }
}

TEST(Records, RejectedFiles) {
    const std::string good = record_bytes(random_cells(100, 7));
    // Gives a copy of the good file with one glyph code replaced. A record is 7 bytes with the
    // code in front, so record 81 has its code at byte 567, which is row 1, column 1. Codes above
    // 127 may turn negative as a char, yet the messages expect 175 or 224, so the decoder has to
    // read the byte as unsigned.
    auto with_code = [&](std::size_t record, int code) {
        std::string b = good;
        b[record * 7] = static_cast<char>(code);
        return b;
    };
    // The messages are compared whole, so the numbers in them are part of the contract: six
    // records and three bytes make 45, a hundred records and one byte make 701. The limit of 80000
    // cells is 1000 rows of 80, and 80001 is the first count past it. The bad codes stand first,
    // last and in between, so a check of the first record alone would not pass.
    const struct {
        const char* what;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"one byte", good.substr(0, 1), "1 bytes is not a whole number of 7-byte records"},
        {"a record cut short", good.substr(0, 6 * 7 + 3), "45 bytes is not a whole number of 7-byte records"},
        {"a byte too many", good + "x", "701 bytes is not a whole number of 7-byte records"},
        {"80001 records", record_bytes(random_cells(80001, 3)),
         "80001 records, more than the 80000 cells of the largest grid 80 columns wide"},
        {"code 175 first", with_code(0, 175),
         "byte 0 (the cell at row 0, column 0) holds glyph code 175, outside 176..223"},
        {"code 224 in row 1", with_code(81, 224),
         "byte 567 (the cell at row 1, column 1) holds glyph code 224, outside 176..223"},
        {"code 0 last", with_code(99, 0),
         "byte 693 (the cell at row 1, column 19) holds glyph code 0, outside 176..223"},
        {"code 255", with_code(50, 255),
         "byte 350 (the cell at row 0, column 50) holds glyph code 255, outside 176..223"},
        {"code 32", with_code(3, 32), "byte 21 (the cell at row 0, column 3) holds glyph code 32, outside 176..223"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The vector starts with three cells so that the emptiness check below shows a refusal
        // clearing the output. An initially empty vector would pass even if the decoder left old
        // cells in place.
        std::vector<cell_result> cells = random_cells(3, 1);
        std::string problem;
        EXPECT_FALSE(decode_records(c.bytes, cells, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_TRUE(cells.empty());
    }
    // The edges of the glyph range are accepted.
    std::vector<cell_result> cells;
    std::string problem;
    // Together with the refusals of 175 and 224 this pins both ends of the range as inclusive: 48
    // codes from 176 to 223.
    EXPECT_TRUE(decode_records(with_code(0, 176), cells, problem)) << problem;
    EXPECT_TRUE(decode_records(with_code(0, 223), cells, problem)) << problem;
}

// Runs each colour through the foreground and background writers for art and for terminals. In the
// art's 24-bit form a leading 1 selects the foreground and 0 the background, while exact black
// takes the classic 30 and 40. The terminal writers have no such exception and spell black out as
// 0;0;0.
TEST(Escapes, Table) {
    const struct {
        colour c;
        std::string fore_ans, back_ans, fore_term, back_term;
        int xterm, classic;  // the nearest codes, worked out by hand from the CIELAB distances
    } cases[] = {
        {{0, 0, 0}, "\x1b[30m", "\x1b[40m", "\x1b[38;2;0;0;0m", "\x1b[48;2;0;0;0m", 16, 0},
        {{255, 255, 255},
         "\x1b[1;255;255;255t",
         "\x1b[0;255;255;255t",
         "\x1b[38;2;255;255;255m",
         "\x1b[48;2;255;255;255m",
         231,
         15},
        {{1, 2, 3}, "\x1b[1;1;2;3t", "\x1b[0;1;2;3t", "\x1b[38;2;1;2;3m", "\x1b[48;2;1;2;3m", 16, 0},
        {{0, 0, 5}, "\x1b[1;0;0;5t", "\x1b[0;0;0;5t", "\x1b[38;2;0;0;5m", "\x1b[48;2;0;0;5m", 16, 0},
        {{200, 0, 0}, "\x1b[1;200;0;0t", "\x1b[0;200;0;0t", "\x1b[38;2;200;0;0m", "\x1b[48;2;200;0;0m", 160, 1},
        {{128, 128, 128},
         "\x1b[1;128;128;128t",
         "\x1b[0;128;128;128t",
         "\x1b[38;2;128;128;128m",
         "\x1b[48;2;128;128;128m",
         244,
         7},
        {{255, 85, 85},
         "\x1b[1;255;85;85t",
         "\x1b[0;255;85;85t",
         "\x1b[38;2;255;85;85m",
         "\x1b[48;2;255;85;85m",
         203,
         9},
        {{40, 50, 60}, "\x1b[1;40;50;60t", "\x1b[0;40;50;60t", "\x1b[38;2;40;50;60m", "\x1b[48;2;40;50;60m", 236, 8},
        // Raw RGB distance would take 94 (135,95,0) for this brown.
        {{120, 60, 30},
         "\x1b[1;120;60;30t",
         "\x1b[0;120;60;30t",
         "\x1b[38;2;120;60;30m",
         "\x1b[48;2;120;60;30m",
         52,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.c.r) + "," + std::to_string(c.c.g) + "," + std::to_string(c.c.b));
        // Called without a depth, the four functions give their 24-bit forms.
        EXPECT_EQ(ans_foreground(c.c), c.fore_ans);
        EXPECT_EQ(ans_background(c.c), c.back_ans);
        EXPECT_EQ(terminal_foreground(c.c), c.fore_term);
        EXPECT_EQ(terminal_background(c.c), c.back_term);
        const std::string n = std::to_string(c.xterm);
        // At 256 colours art and terminal text share one form, with the palette code written
        // unchanged: (200,0,0) has 160 as its nearest entry, so the foreground is 38;5;160.
        EXPECT_EQ(terminal_foreground(c.c, colour_depth::xterm256), "\x1b[38;5;" + n + "m");
        EXPECT_EQ(terminal_background(c.c, colour_depth::xterm256), "\x1b[48;5;" + n + "m");
        EXPECT_EQ(ans_foreground(c.c, colour_depth::xterm256), "\x1b[38;5;" + n + "m");
        EXPECT_EQ(ans_background(c.c, colour_depth::xterm256), "\x1b[48;5;" + n + "m");
        const int k = c.classic;
        // Codes 0 to 7 map to 30 to 37 and the bright codes 8 to 15 to 90 to 97, hence the 82:
        // code 9 gives 91. Backgrounds lie ten higher, so code 9 gives 101. The art writers are
        // left out here because the art expresses bright colours through bold and blink, which
        // depend on the cell before.
        EXPECT_EQ(terminal_foreground(c.c, colour_depth::ansi16),
                  "\x1b[" + std::to_string(k < 8 ? 30 + k : 82 + k) + "m");
        EXPECT_EQ(terminal_background(c.c, colour_depth::ansi16),
                  "\x1b[" + std::to_string(k < 8 ? 40 + k : 92 + k) + "m");
    }
}

// Covers sequences of one to four bytes. 0x7FF and 0xFFFF are the last code points that fit in two
// and three bytes, where an off-by-one in the length choice would show.
TEST(Escapes, Utf8) {
    const struct {
        int cp;
        std::string bytes;
    } cases[] = {{0x41, "A"},
                 {0xE9, "\xC3\xA9"},
                 {0x7FF, "\xDF\xBF"},
                 {0x2591, "\xE2\x96\x91"},
                 {0x2588, "\xE2\x96\x88"},
                 {0xFFFF, "\xEF\xBF\xBF"},
                 {0x1F600, "\xF0\x9F\x98\x80"}};
    for (const auto& c : cases) EXPECT_EQ(utf8(c.cp), c.bytes) << c.cp;
}

// The art read back by a plain viewer model is the cells, colour for colour (at each depth, the
// palette entries chosen), with no escape that changes nothing, and no line breaks.
TEST(AnsiArt, ReadsBackAsTheCells) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        // Every seventh seed fills a whole screen of 2000 cells; the others grow by nine cells a
        // seed, so most end in a partial row. Seed 10, for example, gives 90 cells: one full row
        // and ten more.
        const auto cells = random_cells(seed % 7 == 0 ? 2000 : seed * 9 % 2001, seed);
        for (ground_model ground : grounds) {
            for (colour_depth depth : depths) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", ground " + ground_name(ground) + ", colours " +
                             depth_name(depth));
                const std::string body = ans_body(cells, ground, depth);
                const models::ans_reading r = read_ans(body);
                // The viewer model reports sequences it cannot accept as a problem, so this is
                // checked before its cells are used.
                ASSERT_EQ(r.problem, "");
                // Equal sizes are required before the loop, which indexes both vectors with the
                // same i.
                ASSERT_EQ(r.cells.size(), cells.size());
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    // The expected colours go through the same reduction to the depth as the
                    // written ones. Under the black ground the record's second colour is ignored
                    // and black is expected behind each glyph.
                    const shown_cell want{
                        cells[i].code, shown_at(cells[i].ink, depth),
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
                        // Searching backwards from position 0 can match only at the start, so this
                        // asks whether the body begins with the classic black background, before
                        // any ink or glyph.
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
        // Byte equality is stronger than equal cells: the choice and order of the escapes must not
        // depend on which of the two grounds was named.
        EXPECT_EQ(ans_body(cells, ground_model::best, depth), ans_body(cells, ground_model::mean, depth));
        std::ostringstream best, mean;
        // The terminal text is something to be streamed, so both versions are collected in string
        // streams before they can be compared.
        best << terminal_text(cells, ground_model::best, depth);
        mean << terminal_text(cells, ground_model::mean, depth);
        EXPECT_EQ(best.str(), mean.str());
    }
}

// The classic 16 colours byte for byte: bold and blink switched on alone, dropped by a reset.
TEST(AnsiArt, ClassicColoursByteForByte) {
    // The fields are glyph code, second colour, ink. Each cell differs from the one before in at
    // most one colour, so each step of the expected text shows the cost of a single change.
    const std::vector<cell_result> cells = {
        {219, {0, 0, 0}, {170, 0, 0}},        // red on black
        {219, {0, 0, 0}, {255, 85, 85}},      // bright red: bold
        {219, {0, 0, 170}, {255, 85, 85}},    // blue background
        {219, {85, 85, 255}, {255, 85, 85}},  // bright blue background: blink
        {219, {85, 85, 255}, {0, 170, 0}},    // green: bold off, so a reset
        {219, {0, 0, 0}, {0, 170, 0}},        // black background: blink off, so a reset
        {219, {0, 0, 0}, {0, 170, 0}},        // nothing changes
    };
    // Bold stands for a bright ink and blink for a bright background, so bright red is 1 on top of
    // 31 and bright blue is 5 on top of 44. A reset drops both attributes and both colours, which
    // is why the fifth cell has to repeat blink and the blue background although only its ink
    // changed. The last cell needs no escape.
    EXPECT_EQ(ans_body(cells, ground_model::mean, colour_depth::ansi16),
              "\x1b[0;31;40m\xDB\x1b[1m\xDB\x1b[44m\xDB\x1b[5m\xDB\x1b[0;5;32;44m\xDB\x1b[0;32;40m\xDB\xDB");
    const std::string file = ans_file(cells, ground_model::mean, "t", "20240229", colour_depth::ansi16);
    // The SAUCE record is the last 128 bytes of the file and its flags are at offset 105. The low
    // bit tells a viewer to show blink as a bright background; without it the fourth and fifth
    // cells would flash on a dark blue.
    EXPECT_EQ(static_cast<std::uint8_t>(file[file.size() - 128 + 105]), 0x03);  // iCE colours, 8-pixel spacing
    // The other depths name their backgrounds directly and do not use blink for brightness, so the
    // low bit stays clear.
    for (colour_depth depth : {colour_depth::truecolor, colour_depth::xterm256}) {
        const std::string other = ans_file(cells, ground_model::mean, "t", "20240229", depth);
        EXPECT_EQ(static_cast<std::uint8_t>(other[other.size() - 128 + 105]), 0x02);
    }
}

TEST(TerminalText, ReadsBackAsTheCells) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        // The sizes are those of the art test, but the shifted seeds give different cells.
        const auto cells = random_cells(seed % 7 == 0 ? 2000 : seed * 9 % 2001, seed + 1000);
        for (ground_model ground : grounds) {
            for (colour_depth depth : depths) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", ground " + ground_name(ground) + ", colours " +
                             depth_name(depth));
                std::ostringstream out;
                out << terminal_text(cells, ground, depth);
                const models::terminal_reading r = read_terminal(out.str());
                ASSERT_EQ(r.problem, "");
                // The expected rows come from the cells directly, already reduced to the depth and
                // laid out 80 to a row.
                EXPECT_EQ(r.rows, terminal_rows(cells, ground, depth));
                // A partial row counts as a row: 90 cells make two.
                EXPECT_EQ(r.rows.size(), static_cast<std::size_t>(rows_of(cells.size())));
                // With a background still set at the line break, a terminal may paint the rest of
                // the line or the next one in that colour.
                EXPECT_TRUE(r.reset_before_each_line_break);
                EXPECT_EQ(r.idle_escapes, 0);
            }
        }
    }
}

// Pins the exact bytes for one full row and a row of three cells, which gets no padding to 80
// columns.
TEST(TerminalText, PartialLastRow) {
    std::vector<cell_result> cells(83);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The last three cells take codes 176, 177 and 178, the three shades, so their order in
        // the output can be seen.
        cells[i].code = i < 80 ? 219 : 176 + static_cast<int>(i - 80);
        cells[i].ink = i < 80 ? colour{10, 20, 30} : colour{40, 50, 60};
        cells[i].mean_or_ground = {70, 80, 90};
    }
    std::ostringstream black, mean;
    black << terminal_text(cells, ground_model::black);
    mean << terminal_text(cells, ground_model::mean);
    std::string full_row;
    // The UTF-8 form of U+2588, the solid block that code 219 stands for.
    for (int i = 0; i < 80; ++i) full_row += "\xE2\x96\x88";
    // The reset at the end of a row clears both colours, so the second row sends its background
    // again although it is the same as before. The short row ends in a reset and a line break too.
    // Under the black ground the cells' 70;80;90 does not appear.
    EXPECT_EQ(black.str(),
              "\x1b[48;2;0;0;0m\x1b[38;2;10;20;30m" + full_row + "\x1b[0m\n" +
                  "\x1b[48;2;0;0;0m\x1b[38;2;40;50;60m\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\x1b[0m\n");
    EXPECT_EQ(mean.str(),
              "\x1b[48;2;70;80;90m\x1b[38;2;10;20;30m" + full_row + "\x1b[0m\n" +
                  "\x1b[48;2;70;80;90m\x1b[38;2;40;50;60m\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\x1b[0m\n");
    std::ostringstream none;
    // No cells give no bytes at all, not even a reset or a line break.
    none << terminal_text({}, ground_model::mean);
    EXPECT_EQ(none.str(), "");
}

TEST(AnsiArt, SmallFileByteForByte) {
    // Each step differs on purpose: the second cell changes only the glyph, the third only the
    // ink, and the fourth only the second colour, which matters under the mean ground alone.
    const std::vector<cell_result> cells = {
        {219, {9, 9, 9}, {0, 0, 0}},
        {220, {9, 9, 9}, {0, 0, 0}},
        {176, {9, 9, 9}, {100, 0, 7}},
        {177, {0, 0, 0}, {100, 0, 7}},
    };
    // The background comes once at the front, the classic black ink follows, and the next escape
    // appears only when the ink changes at the third cell.
    EXPECT_EQ(ans_body(cells, ground_model::black), "\x1b[40m\x1b[30m\xDB\xDC\x1b[1;100;0;7t\xB0\xB1");
    // The background is written before the ink. At the fourth cell it turns black, which uses the
    // classic 40 instead of a 24-bit escape.
    EXPECT_EQ(ans_body(cells, ground_model::mean), "\x1b[0;9;9;9t\x1b[30m\xDB\xDC\x1b[1;100;0;7t\xB0\x1b[40m\xB1");
    const std::string file = ans_file(cells, ground_model::mean, "t", "20240229");
    const std::string body = ans_body(cells, ground_model::mean);
    // The extra byte is the end-of-file mark between the art and the 128-byte record.
    ASSERT_EQ(file.size(), body.size() + 1 + 128);
    EXPECT_EQ(file.substr(0, body.size()), body);
    // 0x1A is the DOS end-of-file character, at which a viewer stops before it would print the
    // record as text.
    EXPECT_EQ(file[body.size()], '\x1a');
    // The record holds the length of the art without the mark, and one row for the four cells.
    const auto sauce = sauce_record({"t", "20240229", static_cast<std::uint32_t>(body.size()), 1});
    EXPECT_EQ(file.substr(body.size() + 1), std::string(sauce.begin(), sauce.end()));
}

TEST(Sauce, RecordBytes) {
    // The last member switches on the low flag bit. Setting that byte back and comparing the whole
    // record shows that nothing else depends on it.
    auto ice = sauce_record({"my title", "20240229", 0x0A0B0C0D, 14, true});
    EXPECT_EQ(ice[105], 0x03);
    ice[105] = 0x02;
    EXPECT_EQ(ice, sauce_record({"my title", "20240229", 0x0A0B0C0D, 14}));
    const auto got = sauce_record({"my title", "20240229", 0x0A0B0C0D, 14});
    // Built field by field: 5 + 2 + 35 + 20 + 20 + 8 + 4 + 2 + 4 + 4 + 2 + 22 = 128 bytes. Numbers
    // are little-endian, so the size 0x0A0B0C0D starts with 0D. Text fields are padded with spaces
    // but the font name with zeros. Literals holding a zero byte need their length given, or the
    // string would end there.
    const std::string want = std::string("SAUCE") + "00" + "my title" + std::string(27, ' ') +  // title
        std::string(20, ' ') + std::string(20, ' ') +                                           // author, group
        "20240229" + std::string("\x0D\x0C\x0B\x0A", 4) +                                       // date, size
        std::string("\x01\x01", 2) +                                                            // character, ANSi
        std::string("\x50\x00\x0E\x00", 4) +                                                    // 80 × 14
        std::string(4, '\0') + std::string("\x00\x02", 2) +                                     // comments, flags
        "IBM VGA" + std::string(15, '\0');
    // Checks the expected text itself, so a miscounted literal is reported as such and not as a
    // wrong record.
    ASSERT_EQ(want.size(), 128u);
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
}

TEST(Sauce, TitleIsCutToItsField) {
    const std::string long_name(50, 'n');
    const auto got = sauce_record({long_name + "-end", "20000101", 1, 1});
    // The title takes bytes 7 to 41. The author field right behind it must still be blank, which
    // shows that the 54-character title did not run over.
    EXPECT_EQ(std::string(got.begin() + 7, got.begin() + 42), std::string(35, 'n'));
    EXPECT_EQ(std::string(got.begin() + 42, got.begin() + 62), std::string(20, ' '));
    // A title of exactly 35 characters fills the field, with no room kept for a space or a
    // terminator.
    const auto exact = sauce_record({std::string(35, 'x'), "20000101", 1, 1});
    EXPECT_EQ(std::string(exact.begin() + 7, exact.begin() + 42), std::string(35, 'x'));
}

// Follows the rounding up of rows from the function into the finished file, including zero rows
// for no cells.
TEST(Sauce, RowsOfPartialFiles) {
    const struct {
        std::size_t cells;
        int rows;
    } cases[] = {{0, 0}, {1, 1}, {79, 1}, {80, 1}, {81, 2}, {1999, 25}, {2000, 25}};
    for (const auto& c : cases) {
        EXPECT_EQ(rows_of(c.cells), c.rows) << c.cells;
        const std::string file = ans_file(random_cells(c.cells, 5), ground_model::mean, "a", "20000101");
        const std::size_t s = file.size() - 128;
        // The height is a little-endian 16-bit number at offset 98 of the record. The bytes are
        // made unsigned first, since a negative char would set the upper bits of the result.
        EXPECT_EQ(static_cast<std::uint8_t>(file[s + 98]) | static_cast<std::uint8_t>(file[s + 99]) << 8, c.rows);
        // The size is a little-endian 32-bit number at offset 90. The top byte is widened to
        // unsigned before the shift by 24, which could otherwise reach the sign bit of an int.
        const std::uint32_t size = static_cast<std::uint8_t>(file[s + 90]) |
            static_cast<std::uint8_t>(file[s + 91]) << 8 | static_cast<std::uint8_t>(file[s + 92]) << 16 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[s + 93])) << 24;
        // The record starts at s and the end-of-file mark sits just before it, so the art is s - 1
        // bytes long.
        EXPECT_EQ(size, s - 1);
    }
}

// The date's form on its own, on a day whose month and day differ in every digit.
TEST(Sauce, DateIsYearMonthDay) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The zone is fixed to UTC above, so the expected dates do not depend on where the test runs.
    EXPECT_EQ(sauce_date(1709208000), "20240229");  // 2024-02-29 12:00 UTC
    // One second later it would be 20240101, so a shift in time or a wrong year boundary shows
    // here.
    EXPECT_EQ(sauce_date(1704067199), "20231231");  // 2023-12-31 23:59:59 UTC
}

}  // namespace
