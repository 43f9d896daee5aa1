// The exporter's page in a real browser (headless Chromium at device scale 1): its screenshot is
// the converter's saved picture pixel for pixel, also zoomed 2× and 3× (each pixel a square),
// and the text a reader copies from it is the record's characters, a line per row.
#include "fixtures.h"
#include "palette.h"
#include "record.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <random>

using namespace blockweave;
using fixtures::picture;

namespace {

std::vector<std::string> chromium_flags(const fs::path& dir) {
    return {"--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--user-data-dir=" + (dir / "profile").string(),
            "--virtual-time-budget=10000"};
}

// The page's screenshot in a window of width × height (the classic 640×400) at device scale
// `scale`.
picture screenshot(const fs::path& dir, const std::string& page, int scale, int width = 640, int height = 400) {
    auto args = chromium_flags(dir);
    args.insert(args.end(),
                {"--hide-scrollbars", "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                 "--force-device-scale-factor=" + std::to_string(scale),
                 "--screenshot=" + (dir / "shot.png").string(), "file://" + (dir / page).string()});
    fs::remove(dir / "shot.png");
    run_options logged;
    logged.merge_stderr = true;  // Chromium's log, shown only when the screenshot is missing
    const run_result shot = run_command("/usr/bin/chromium", args, dir, logged);
    EXPECT_TRUE(fs::exists(dir / "shot.png")) << "chromium: " << shot.out;
    run_options quiet;
    quiet.merge_stderr = true;
    const run_result bmp = run_command("convert", {"shot.png", "-type", "TrueColor", "BMP3:shot.bmp"}, dir, quiet);
    EXPECT_EQ(bmp.status, 0) << "convert (ImageMagick; scripts/setup.sh installs it): " << bmp.out;
    return fixtures::decode24(read_file(dir / "shot.bmp"));
}

// Where two pictures differ: a count and the first few places.
std::string differences(const picture& got, const picture& want) {
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
            std::to_string(want.width) + "x" + std::to_string(want.height);
    int count = 0;
    std::string first;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const auto g = got.pixels[y * want.width + x], w = want.pixels[y * want.width + x];
            if (g == w) continue;
            if (++count <= 5) {
                char text[80];
                std::snprintf(text, sizeof text, " (%d,%d) %06x not %06x", x, y, g, w);
                first += text;
            }
        }
    return count == 0 ? "" : std::to_string(count) + " pixels differ:" + first;
}

// Each pixel of `p` as a square of scale × scale.
picture enlarged(const picture& p, int scale) {
    picture out = fixtures::blank(p.width * scale, p.height * scale);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.pixels[y * out.width + x] = p.pixels[y / scale * p.width + x / scale];
    return out;
}

// The text a reader copies after selecting the whole page (Ctrl+A), read in a frame.
std::string copied_text(const fs::path& dir, const std::string& page) {
    write_file(dir / "probe.html",
               R"(<html><body><pre id="out"></pre>
<iframe id="f" src=")" +
                   page + R"(" width="700" height="450"></iframe>
<script>
document.getElementById('f').onload = async function () {
  const doc = this.contentDocument;
  await doc.fonts.ready;
  doc.execCommand('selectAll');
  document.getElementById('out').textContent = '[' + this.contentWindow.getSelection().toString() + ']';
};
</script></body></html>
)");
    auto args = chromium_flags(dir);
    args.insert(args.end(),
                {"--allow-file-access-from-files", "--dump-dom", "file://" + (dir / "probe.html").string()});
    run_options logged;
    logged.merge_stderr = true;  // Chromium's log goes with the page, shown when nothing is read
    const run_result r = run_command("/usr/bin/chromium", args, dir, logged);
    const auto start = r.out.find("<pre id=\"out\">["), end = r.out.find("]</pre>");
    if (start == std::string::npos || end == std::string::npos) return "(nothing read) " + r.out;
    return r.out.substr(start + 15, end - start - 15);
}

std::vector<cell_result> read_records(const std::string& bytes, int columns = 80) {
    std::vector<cell_result> cells;
    std::string problem;
    EXPECT_TRUE(decode_records(bytes, cells, problem, columns)) << problem;
    return cells;
}

// The record's characters as text: a line per row of `columns`.
std::string record_text(const std::vector<cell_result>& cells, std::size_t columns = 80) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0 && i % columns == 0) text += '\n';
        const int cp = glyph_to_unicode(cells[i].code);
        text += static_cast<char>(0xE0 | cp >> 12);
        text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return text;
}

class PageInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "chromium is not installed (scripts/setup.sh installs it)";
        fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp");
        fs::copy_file(std::string(BLOCKWEAVE_SAMPLES_DIR) + "/coffee.bmp", dir / "coffee.bmp");
    }
    temp_dir dir;
};

// The sample photo through the converter under each ground model and the exporter's page: at
// device scale 1 the saved picture, and the record's text when copied.
TEST_F(PageInBrowser, LooksExactlyLikeTheSavedPictureAndCopiesAsText) {
    const struct {
        const char* program;
        std::vector<std::string> options;  // the converter's, before its two pictures
        const char* ground;                // the exporter's --ground
    } runs[] = {
        {"blockweave", {}, "black"},
        {"blockweave-mean", {}, "mean"},
        {"blockweave", {"--ground", "best"}, "best"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.program) + " --ground " + run.ground);
        auto convert = run.options;
        convert.insert(convert.end(), {"coffee.bmp", "saved.bmp"});
        ASSERT_EQ(run_program(run.program, convert, dir.path).status, 0);
        const run_result exported =
            run_program("blockweave-ansi", {"--ground", run.ground, "-o", "art.html"}, dir.path);
        ASSERT_EQ(exported.status, 0) << exported.out;
        const picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
        ASSERT_EQ(saved.width, 640);
        EXPECT_EQ(differences(screenshot(dir.path, "art.html", 1), saved), "");
        const auto cells = read_records(read_file(dir / "ascii"));
        ASSERT_EQ(cells.size(), 2000u);
        EXPECT_EQ(copied_text(dir.path, "art.html"), record_text(cells));
    }
}

// Grids of other sizes: the exporter's page, told the grid's width, is the saved picture of any
// size, and copies as rows of that width.
TEST_F(PageInBrowser, AnyGridLooksLikeTheSavedPicture) {
    write_file(dir / "portrait.bmp", fixtures::encode24(fixtures::photo_like(300, 750, 61)));
    const struct {
        std::vector<std::string> options;
        const char* photo;
        const char* ground;
        int columns, rows;
    } runs[] = {
        {{"--size", "40x12", "--fit", "--ground", "mean"}, "coffee.bmp", "mean", 40, 12},
        {{"--size", "132x50", "--fill", "--ground", "best"}, "coffee.bmp", "best", 132, 50},
        {{"--size", "80", "--fit"}, "portrait.bmp", "black", 80, 100},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.photo) + " " + std::to_string(run.columns) + "x" + std::to_string(run.rows));
        auto convert = run.options;
        convert.insert(convert.begin(), "--no-window");
        convert.insert(convert.end(), {run.photo, "saved.bmp"});
        ASSERT_EQ(run_program("blockweave", convert, dir.path).status, 0);
        const run_result exported = run_program(
            "blockweave-ansi", {"--columns", std::to_string(run.columns), "--ground", run.ground, "-o", "art.html"}, dir.path);
        ASSERT_EQ(exported.status, 0) << exported.out;
        const picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
        ASSERT_EQ(saved.width, run.columns * 8);
        ASSERT_EQ(saved.height, run.rows * 16);
        EXPECT_EQ(differences(screenshot(dir.path, "art.html", 1, saved.width, saved.height), saved), "");
        EXPECT_EQ(copied_text(dir.path, "art.html"),
                  record_text(read_records(read_file(dir / "ascii"), run.columns), static_cast<std::size_t>(run.columns)));
    }
}

// Zoomed, the glyphs stay crisp: at device scale 2 and 3 each pixel of the saved picture is a
// square. Once, under the mean ground, whose cells have an ink and a ground colour each: what a
// zoom can break (the glyphs' outlines, the cells' boxes) is the same under every ground.
TEST_F(PageInBrowser, StaysCrispZoomed) {
    ASSERT_EQ(run_program("blockweave-mean", {"coffee.bmp", "saved.bmp"}, dir.path).status, 0);
    const run_result exported = run_program("blockweave-ansi", {"--ground", "mean", "-o", "art.html"}, dir.path);
    ASSERT_EQ(exported.status, 0) << exported.out;
    const picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
    ASSERT_EQ(saved.width, 640);
    for (int scale : {2, 3}) {
        SCOPED_TRACE("device scale " + std::to_string(scale));
        EXPECT_EQ(differences(screenshot(dir.path, "art.html", scale), enlarged(saved, scale)), "");
    }
}

// A record file cut short by a key: the page goes as far as the record, the rest is black, as in
// the window when the key stopped the walk.
TEST_F(PageInBrowser, PartialRecordFile) {
    ASSERT_EQ(run_program("blockweave-mean", {"coffee.bmp", "saved.bmp"}, dir.path).status, 0);
    const std::size_t kept = 13 * 80 + 37;
    write_file(dir / "ascii", read_file(dir / "ascii").substr(0, kept * record_size));
    ASSERT_EQ(run_program("blockweave-ansi", {"--ground", "mean", "-o", "art.html"}, dir.path).status, 0);
    picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
    ASSERT_EQ(saved.width, 640);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            if (static_cast<std::size_t>(y / 16 * 80 + x / 8) >= kept) saved.pixels[y * 640 + x] = 0;
    EXPECT_EQ(differences(screenshot(dir.path, "art.html", 1), saved), "");
    EXPECT_EQ(copied_text(dir.path, "art.html"), record_text(read_records(read_file(dir / "ascii"))));
}

// A glyph sheet of the user's own, given with --font: the page draws the glyphs the conversion
// used, not the sheet next to the program.
TEST_F(PageInBrowser, DrawsTheSheetGivenWithFont) {
    std::mt19937 rng(5);
    picture sheet = fixtures::blank(256, 128);
    for (auto& p : sheet.pixels) p = rng() % 3 == 0 ? 0xFFFFFFu : 0u;
    write_file(dir / "pdcfont.bmp", fixtures::encode24(sheet));
    ASSERT_EQ(run_program("blockweave", {"coffee.bmp", "saved.bmp"}, dir.path).status, 0);
    fs::rename(dir / "pdcfont.bmp", dir / "noise.bmp");
    const run_result exported = run_program("blockweave-ansi", {"--font", "noise.bmp", "-o", "art.html"}, dir.path);
    ASSERT_EQ(exported.status, 0) << exported.out;
    EXPECT_EQ(differences(screenshot(dir.path, "art.html", 1), fixtures::decode24(read_file(dir / "saved.bmp"))), "");
}

// --colors 16: every colour becomes its nearest of the 16, pixel for pixel.
TEST_F(PageInBrowser, SixteenColours) {
    ASSERT_EQ(run_program("blockweave-mean", {"coffee.bmp", "saved.bmp"}, dir.path).status, 0);
    ASSERT_EQ(run_program("blockweave-ansi", {"--ground", "mean", "--colors", "16", "-o", "art.html"}, dir.path).status,
              0);
    picture saved = fixtures::decode24(read_file(dir / "saved.bmp"));
    // Each pixel of the picture is its cell's ink or ground colour, so it maps on its own.
    for (auto& p : saved.pixels) p = pack(vga_palette[nearest_ansi16(unpack(p))]);
    EXPECT_EQ(differences(screenshot(dir.path, "art.html", 1), saved), "");
}

}  // namespace
