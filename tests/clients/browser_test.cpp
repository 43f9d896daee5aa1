// The page as a real browser (headless Chromium) reads it: one table of 25 rows of 80 cells, each
// cell's colours and character as the record file says.
#include "fixtures.h"
#include "record.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace blockweave;

namespace {

// Loads the page in a frame and lists what the browser made of it, one line per row and cell.
const char* const probe = R"(<html><body><pre id="out"></pre>
<iframe id="f" src="ascii.html"></iframe>
<script>
document.getElementById('f').onload = function () {
  const doc = this.contentDocument, lines = [], tables = doc.querySelectorAll('table');
  lines.push('tables ' + tables.length);
  for (const row of tables[0].rows) {
    lines.push('row ' + row.cells.length);
    for (const td of row.cells) {
      const st = getComputedStyle(td), b = td.querySelector('b');
      const text = b ? Array.from(b.textContent).map(ch => ch.codePointAt(0)).join(',') : '';
      lines.push('cell ' + st.backgroundColor.replace(/ /g, '') + ' ' + st.color.replace(/ /g, '') + ' ' +
                 (b ? 'bold:' : 'none:') + text + ' ' + (b ? getComputedStyle(b).fontWeight : ''));
    }
  }
  document.getElementById('out').textContent = lines.join('\n');
};
</script></body></html>
)";

// Written without spaces because the probe strips them from the browser's computed colours: 10,
// 20, 30 gives "rgb(10,20,30)" on both sides.
std::string rgb(const colour& c) {
    return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Needs ascii.html in dir already, since the probe's frame loads it by relative name. The probe's
// script fills its pre element, Chromium dumps the resulting DOM, and the lines of that element
// come back. When the element is not in the dump the result is empty, which the caller's size
// check reports.
std::vector<std::string> browser_view(const fs::path& dir) {
    write_file(dir / "probe.html", probe);
    // Chromium keeps file pages apart by default, so without --allow-file-access-from-files the
    // probe could not look into the frame. The virtual time budget lets the frame load and the
    // script run before the dump.
    const run_result r =
        run_command("/usr/bin/chromium",
                    {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + (dir / "profile").string(), "--allow-file-access-from-files",
                     "--virtual-time-budget=10000", "--dump-dom", "file://" + (dir / "probe.html").string()},
                    dir);
    std::vector<std::string> out;
    const auto start = r.out.find("<pre id=\"out\">"), end = r.out.find("</pre>");
    if (start == std::string::npos || end == std::string::npos) return out;
    // 14 is the length of the opening tag searched for above.
    std::istringstream in(r.out.substr(start + 14, end - start - 14));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(Browser, PageReadsAsTheRecordSays) {
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "chromium is not installed (scripts/setup.sh installs it)";
    // The sample photo with a black block of 10×4 cells: their ink is black, which the page
    // shows as an empty cell over the black ground, and as its character over the mean.
    picture photo = fixtures::decode24(read_file(std::string(BLOCKWEAVE_SAMPLES_DIR) + "/coffee.bmp"));
    ASSERT_EQ(photo.width, 600);
    // In cells of 8×16 pixels this blackens columns 10 to 19 of rows 4 to 7.
    for (int y = 64; y < 128; ++y)
        for (int x = 80; x < 160; ++x) photo.pixels[y * photo.width + x] = 0;
    for (const auto& [program, ground] :
         {std::pair{"blockweave", ground_model::black}, {"blockweave-mean", ground_model::mean}}) {
        SCOPED_TRACE(program);
        temp_dir dir;
        fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp");
        write_file(dir / "in.bmp", fixtures::encode24(photo));
        ASSERT_EQ(run_program(program, {"in.bmp", "out.bmp"}, dir.path).status, 0);
        const std::string records = read_file(dir / "ascii");
        // 80 × 25 cells at 7 bytes each.
        ASSERT_EQ(records.size(), 14000u);

        const auto view = browser_view(dir.path);
        // One line for the tables, then 1 + 80 for each row: 2026. Stopping here on a mismatch
        // keeps the view[line++] reads below within bounds.
        ASSERT_EQ(view.size(), 1u + 25u * 81u) << "the browser did not read one table of 25 rows of 80 cells";
        EXPECT_EQ(view[0], "tables 1");
        std::vector<cell_result> cells;
        std::string problem;
        ASSERT_TRUE(decode_records(records, cells, problem)) << problem;
        ASSERT_EQ(cells.size(), 2000u);
        std::size_t line = 1;
        int black_ink_cells = 0;
        for (int r = 0; r < 25; ++r) {
            ASSERT_EQ(view[line++], "row 80") << "row " << r;
            for (int c = 0; c < 80; ++c) {
                const cell_result& cell = cells[static_cast<std::size_t>(r * 80 + c)];
                const bool black_ink = cell.ink == colour{};
                // Black ink leaves a cell empty only over the black ground; over the mean its
                // character is still expected.
                const bool empty = ground == ground_model::black && black_ink;
                black_ink_cells += black_ink;
                // The transparent value is what a browser computes for a cell that sets no
                // background itself.
                const std::string background =
                    ground == ground_model::mean ? rgb(cell.mean_or_ground) : "rgba(0,0,0,0)";
                const std::string text = empty ? "" : std::to_string(glyph_to_unicode(cell.code));
                // Code point 65 in ink 200, 150, 100 over a mean of 10, 20, 30 reads "cell
                // rgb(10,20,30) rgb(200,150,100) bold:65 700"; an empty cell still has its b
                // element and ends in "bold: 700".
                EXPECT_EQ(view[line++], "cell " + background + " " + rgb(cell.ink) + " bold:" + text + " 700")
                    << "cell " << c << "," << r;
            }
        }
        // At least 40, as the photo may have black-ink cells of its own.
        EXPECT_GE(black_ink_cells, 40) << "the black block's cells were not all checked";
    }
}
