/*
 * Checks two outputs made from a list of cells: the packed byte record and the HTML table page.
 * Records are compared with hand-written bytes, read back, and then spoiled with bad glyph codes.
 * Pages are cut into lines, so the fixed head and tail, the row marks and single cell lines can be
 * checked by position. The tests share no state; each builds its own cells.
 */
#include "record.h"
#include "table_page.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace blockweave;

namespace {

// getline drops the line ends, and a final newline adds no empty last element: "a\nb\n" gives two
// lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(Record, BytesInFieldOrder) {
    // Seven bytes a cell: glyph code, background, then text colour, so 219 and 31, 138, 64 begin
    // DB 1F 8A 40. The length 14 is spelled out because the literal holds zero bytes, at which a
    // string made from the bare literal would end.
    EXPECT_EQ(encode_records({{219, {31, 138, 64}, {255, 0, 7}}, {176, {0, 0, 0}, {0, 0, 0}}}),
              std::string("\xDB\x1F\x8A\x40\xFF\x00\x07\xB0\0\0\0\0\0\0", 14));
}

TEST(Record, DecodeRoundTripAndRange) {
    const std::vector<cell_result> cells = {{200, {1, 2, 3}, {250, 251, 252}}, {176, {0, 0, 0}, {255, 255, 255}}};
    std::vector<cell_result> back;
    std::string problem;
    ASSERT_TRUE(decode_records(encode_records(cells), back, problem)) << problem;
    EXPECT_EQ(back, cells);
    for (int code : {0, 175, 224, 255}) {
        // The bad cell is complete, seven bytes after two good cells, so its code is what gets
        // refused. The output must come back empty, without the good cells before it.
        const std::string bytes =
            encode_records(cells) + std::string(1, static_cast<char>(code)) + std::string(6, '\0');
        EXPECT_FALSE(decode_records(bytes, back, problem)) << code;
        EXPECT_TRUE(back.empty());
        EXPECT_NE(problem.find("holds glyph code " + std::to_string(code)), std::string::npos) << problem;
    }
}

TEST(Page, GlyphToUnicode) {
    // Codes outside 176..223, negative ones included, give 0 instead of a character.
    const std::pair<int, int> table[] = {{176, 9617}, {177, 9618}, {178, 9619}, {179, 9474}, {196, 9472}, {197, 9532},
                                         {206, 9580}, {218, 9484}, {219, 9608}, {220, 9604}, {221, 9612}, {222, 9616},
                                         {223, 9600}, {175, 0},    {224, 0},    {0, 0},      {-1, 0}};
    for (auto [code, want] : table) EXPECT_EQ(glyph_to_unicode(code), want) << code;
    // 179..218 are 40 distinct box-drawing characters.
    std::set<int> box;
    for (int code = 179; code <= 218; ++code) {
        const int u = glyph_to_unicode(code);
        EXPECT_TRUE(u >= 9472 && u <= 9580) << code;
        box.insert(u);
    }
    // The set drops repeats, so two codes sharing a character would leave fewer than 218 − 179 + 1
    // = 40.
    EXPECT_EQ(box.size(), 40u);
}

TEST(Page, HeadRowsAndTail) {
    const std::vector<std::string> head = {
        "<HTML><HEAD><TITLE>BLOCKWEAVE</TITLE>",
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-cp866\" >",
        "</HEAD><BODY>",
        "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">",
    };
    const std::vector<std::string> tail = {"</TABLE>", "</BODY></HTML>"};
    std::vector<std::string> none = head;
    none.insert(none.end(), tail.begin(), tail.end());
    EXPECT_EQ(lines(table_page({}, ground_model::black)), none);
    // Rows of 80 cells; a partial last row ends like the others.
    for (const std::size_t count : {1u, 79u, 80u, 81u, 2000u}) {
        const std::vector<cell_result> cells(count, cell_result{219, {1, 2, 3}, {4, 5, 6}});
        const std::string page = table_page(cells, ground_model::mean);
        const auto got = lines(page);
        const std::size_t rows = (count + 79) / 80;
        // Each row adds two marks and each cell one line: 81 cells make 2 rows, so 4 + 4 + 81 + 2
        // = 91 lines.
        ASSERT_EQ(got.size(), head.size() + rows * 2 + count + tail.size()) << count;
        EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin())) << count;
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.end() - 2)) << count;
        EXPECT_EQ(got[4], "<tr>");
        EXPECT_EQ(got[got.size() - 3], "</tr>");
        // Checked on the page itself, since lines() gives the same result without the last
        // newline.
        EXPECT_EQ(page.back(), '\n');
    }
}

// On the black ground a cell's own background is left out, and pure black text loses its glyph
// too, while #000001 keeps it. The mean ground writes both colours and the glyph even for black on
// black.
TEST(Page, CellLinesForBothGrounds) {
    struct row {
        cell_result cell;
        ground_model ground;
        const char* line;
    } table[] = {
        {{219, {1, 2, 3}, {31, 138, 64}}, ground_model::black, "  <td style=\"COLOR: #1f8a40;\"><b>&#9608;</b></td>"},
        {{197, {1, 2, 3}, {0, 0, 1}}, ground_model::black, "  <td style=\"COLOR: #000001;\"><b>&#9532;</b></td>"},
        {{197, {1, 2, 3}, {0, 0, 0}}, ground_model::black, "  <td style=\"COLOR: #000000;\"><b></b></td>"},
        {{219, {255, 0, 10}, {31, 138, 64}},
         ground_model::mean,
         "  <td style=\"BACKGROUND-COLOR: #ff000a; COLOR: #1f8a40;\"><b>&#9608;</b></td>"},
        {{176, {0, 0, 0}, {0, 0, 0}},
         ground_model::mean,
         "  <td style=\"BACKGROUND-COLOR: #000000; COLOR: #000000;\"><b>&#9617;</b></td>"},
    };
    for (const auto& t : table) {
        const auto got = lines(table_page({t.cell}, t.ground));
        // Four head lines, the row's opening mark, the cell at index 5, the closing mark and two
        // tail lines make 9.
        ASSERT_EQ(got.size(), 9u);
        EXPECT_EQ(got[5], t.line);
    }
}
