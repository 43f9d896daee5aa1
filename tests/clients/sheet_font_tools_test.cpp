// The glyph sheet as the TrueType font the exporter's page embeds, read by a reader that is not
// ours: fontTools (Debian's python3-fonttools), through sheet_font_check.py. Every table parses
// and has its checksum; each glyph's character maps to the glyph that draws its ink, outline and
// bounds as the sheet says; the metrics are those of 8×16 cells at 1024 units per em. No display.
#include "cell.h"
#include "fixtures.h"
#include "glyphs.h"
#include "record.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace blockweave;
using fixtures::picture;

namespace {

constexpr const char* python = "/usr/bin/python3";

// A random sheet (a third of its pixels ink), with code 176 all ink and code 177 none.
picture noise_sheet(unsigned seed) {
    std::mt19937 rng(seed);
    picture sheet = fixtures::blank(256, 128);
    for (auto& p : sheet.pixels) p = rng() % 3 == 0 ? 0xFFFFFFu : 0u;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 8; ++i) {
            sheet.pixels[(176 / 32 * 16 + j) * 256 + 176 % 32 * 8 + i] = 0xFFFFFF;
            sheet.pixels[(177 / 32 * 16 + j) * 256 + 177 % 32 * 8 + i] = 0;
        }
    return sheet;
}

// What the font must hold, in the form sheet_font_check.py reads: the family, then each glyph's
// code point and its rows of ink as the converter reads the sheet.
std::string expected_glyphs(const picture& sheet) {
    std::ostringstream out;
    out << "family blockweave glyphs\n";
    const glyph_bitmaps ink = ink_bitmaps(read_glyphs(sheet));
    for (int k = 0; k < glyph_count; ++k) {
        out << std::hex << glyph_to_unicode(first_glyph + k) << std::dec;
        for (auto row : ink[k]) out << ' ' << static_cast<int>(row);
        out << '\n';
    }
    return out.str();
}

}  // namespace

TEST(SheetFontInFontTools, EveryTableReadsAndEveryGlyphIsItsInk) {
    temp_dir dir;
    const run_result have = run_command(python, {"-c", "import fontTools"}, dir.path);
    ASSERT_EQ(have.status, 0) << "python3-fonttools is not installed (scripts/setup.sh installs it)";
    // A record of every glyph, for the page to have every character.
    std::vector<cell_result> cells;
    for (int k = 0; k < 2 * glyph_count; ++k)
        cells.push_back({first_glyph + k % glyph_count, {10, 20, 30}, {200, 150, 100}});
    write_file(dir / "ascii", encode_records(cells));
    const std::pair<const char*, picture> sheets[] = {
        {"our sheet", fixtures::decode24(read_file(program_path("pdcfont.bmp")))},
        {"a sheet of noise", noise_sheet(9)},
    };
    for (const auto& [name, sheet] : sheets) {
        SCOPED_TRACE(name);
        ASSERT_EQ(sheet.width, 256);
        write_file(dir / "sheet.bmp", fixtures::encode24(sheet));
        const run_result exported = run_program("blockweave-ansi", {"--font", "sheet.bmp", "-o", "art.html"}, dir.path);
        ASSERT_EQ(exported.status, 0) << exported.out;
        write_file(dir / "expected.txt", expected_glyphs(sheet));
        run_options merged;
        merged.merge_stderr = true;
        const run_result read =
            run_command(python, {BLOCKWEAVE_FONT_CHECK, "art.html", "expected.txt"}, dir.path, merged);
        EXPECT_EQ(read.status, 0) << read.out;
        EXPECT_EQ(read.out, "checked 48 glyphs\n");
    }
}
