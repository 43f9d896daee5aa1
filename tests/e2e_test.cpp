// Both programs run whole, in temporary folders, on generated pictures.
#include "earlier_outputs.h"
#include "fixtures.h"
#include "page.h"
#include "record.h"
#include "reference.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

#include <cstring>

using namespace blockweave;

namespace {

// Every run that gets past the argument and extension checks prints this text first. A successful
// run must print exactly this, and a failed one must print it followed by its error.
const char* const progress = "Begin initialization\nAllegro initialized\nSetting gfx...\n";

// Pairs an executable with the ground model that expected() needs to predict its output, so one
// loop can test both programs.
struct program {
    const char* name;
    ground_model ground;
};
const program programs[] = {{"blockweave", ground_model::black}, {"blockweave-mean", ground_model::mean}};

// GoogleTest builds a new fixture object for each test, so no test sees files left by another. The
// programs run with dir as their working folder, which is why all outputs are looked up there.
class Run : public ::testing::Test {
protected:
    // The programs look for the glyph sheet in their working folder and stop with an error without
    // it, so each test's folder needs its own copy.
    void SetUp() override { fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp"); }
    void put_picture(const std::string& name, const picture& p) { write_file(dir / name, fixtures::encode24(p)); }
    // The leading :: reaches the global function. Without it, the member of the same name would
    // hide that function and the call would not compile.
    void put_earlier_outputs() { ::put_earlier_outputs(dir.path); }
    void expect_earlier_outputs() { ::expect_earlier_outputs(dir.path); }
    // The list holds the names allowed in the folder, and a file under another name fails the
    // test. It must therefore include the test's own inputs as well as the outputs.
    void expect_no_temporaries(std::initializer_list<std::string> names) {
        EXPECT_EQ(stray_files(dir.path, names), std::vector<std::string>{});
    }

    temp_dir dir;
    // Read from the program folder and not from dir, because members are initialised before SetUp
    // puts the copy there.
    const picture sheet = fixtures::decode24(read_file(program_path("pdcfont.bmp")));
};

// The record file, page and picture that a complete run on `input` must leave.
struct expected_outputs {
    // The exact bytes of the files ascii and ascii.html.
    std::string record, page;
    picture shown;
};

// Rebuilds all three outputs from the reference matcher in one walk over 25 rows of 80 cells. Each
// cell is 8 by 16 pixels, which gives the 640×400 picture. The streams are filled in walk order,
// so the loops must stay row by row for the bytes to agree.
expected_outputs expected(const picture& input, const picture& sheet, ground_model ground) {
    expected_outputs e{"", "", fixtures::blank(640, 400)};
    std::ostringstream record, page;
    write_page_head(page);
    for (int r = 0; r < 25; ++r) {
        begin_page_row(page);
        for (int c = 0; c < 80; ++c) {
            // The coordinates are the cell's top-left pixel. The last cell starts at 632, 384 and
            // so ends at 639, 399. Pixels beyond the input's edge are left to the matcher, so
            // smaller pictures need no padding here.
            const cell_result cell = reference::match(input, sheet, c * 8, r * 16, ground);
            write_cell_record(record, cell);
            write_page_cell(page, cell, ground);
            // Pixels outside the glyph take the cell's own mean colour under the mean model, and
            // the default colour otherwise.
            const colour back = ground == ground_model::mean ? cell.cell_mean : colour{};
            // Paints the chosen glyph into the flat pixel array. For r = 1, c = 2, j = 3, i = 4
            // the index is (16 + 3) * 640 + 16 + 4 = 12180, which is column 20 of pixel row 19.
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i)
                    e.shown.pixels[(r * 16 + j) * 640 + c * 8 + i] =
                        pack(reference::ink_at(sheet, cell.code, i, j) ? cell.ink_mean : back);
        }
        end_page_row(page);
    }
    write_page_tail(page);
    e.record = record.str();
    e.page = page.str();
    return e;
}

}  // namespace

TEST_F(Run, GlyphSheetIsOurs) {
    // The generated sheet: 256×128, our glyph shapes in white on black.
    EXPECT_EQ(sheet.width, 256);
    // The other tests derive their expected results from this sheet, so a sheet that differed from
    // the generated one would shift the expectations along with the programs.
    EXPECT_EQ(sheet.pixels, fixtures::font_sheet().pixels);
}

TEST_F(Run, CompleteConversionByBothPrograms) {
    // Larger, exact and smaller than the grid: only the top-left 640×400 count, and pixels
    // beyond a smaller picture's edge count as white.
    const picture inputs[] = {fixtures::photo_like(640, 400, 1), fixtures::noise(703, 455, 2),
                              fixtures::photo_like(301, 157, 3)};
    // All runs share one folder, so each must replace the outputs of the run before it. A file
    // left over from the previous run would be compared with the wrong expectation.
    for (const auto& input : inputs) {
        put_picture("in.bmp", input);
        for (const auto& prog : programs) {
            SCOPED_TRACE(std::string(prog.name) + " on " + std::to_string(input.width) + "x" + std::to_string(input.height));
            const run_result r = run_program(prog.name, {"in.bmp", "out.bmp"}, dir.path);
            EXPECT_EQ(r.out, progress);
            // A failed run leaves nothing worth comparing, so the test stops here instead of
            // reporting a mismatch for each output.
            ASSERT_EQ(r.status, 0);
            const expected_outputs want = expected(input, sheet, prog.ground);
            EXPECT_EQ(read_file(dir / "ascii"), want.record);
            EXPECT_EQ(read_file(dir / "ascii.html"), want.page);
            const picture shown = fixtures::decode24(read_file(dir / "out.bmp"));
            ASSERT_EQ(shown.width, 640);
            ASSERT_EQ(shown.height, 400);
            EXPECT_EQ(shown.pixels, want.shown.pixels);
            expect_no_temporaries({"pdcfont.bmp", "in.bmp", "out.bmp", "ascii", "ascii.html"});
        }
    }
}

TEST_F(Run, RealPhoto) {
    const std::string bytes = read_file(std::string(BLOCKWEAVE_SAMPLES_DIR) + "/coffee.bmp");
    const picture photo = fixtures::decode24(bytes);
    // At 600 pixels wide the photo fills 75 of the 80 columns. The last five lie wholly beyond its
    // edge, so this also covers the white filling on a real picture.
    ASSERT_EQ(photo.width, 600);
    write_file(dir / "coffee.bmp", bytes);
    for (const auto& prog : programs) {
        SCOPED_TRACE(prog.name);
        ASSERT_EQ(run_program(prog.name, {"coffee.bmp", "out.bmp"}, dir.path).status, 0);
        const expected_outputs want = expected(photo, sheet, prog.ground);
        EXPECT_EQ(read_file(dir / "ascii"), want.record);
        EXPECT_EQ(read_file(dir / "ascii.html"), want.page);
        EXPECT_EQ(fixtures::decode24(read_file(dir / "out.bmp")).pixels, want.shown.pixels);
    }
}

TEST_F(Run, PalettePictureAsTheLibraryConvertsIt) {
    // An 8-bit picture: the library turns each palette component c into (c & 0xFC) | (c >> 6).
    std::vector<bmp::rgb> palette;
    // The third component wraps modulo 256: entry 200 is 200, 55, 120, since 1400 - 5 * 256 = 120.
    for (int n = 0; n < 256; ++n)
        palette.push_back({static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n), static_cast<std::uint8_t>(n * 7)});
    const picture indices = fixtures::photo_like(640, 400, 4);
    std::vector<std::uint8_t> idx;
    picture seen = fixtures::blank(640, 400);
    for (std::size_t n = 0; n < indices.pixels.size(); ++n) {
        // The generated picture only supplies varied indices: its middle byte, bits 8 to 15,
        // becomes the palette index and its colours are dropped.
        const std::uint8_t i = static_cast<std::uint8_t>(indices.pixels[n] >> 8);
        idx.push_back(i);
        // Keeps the top six bits and repeats the top two in the lowest places. Entry 200 thus
        // becomes 203, 52, 121: 200 | 3, 52 | 0 and 120 | 1.
        auto lib = [](int c) { return static_cast<std::uint32_t>((c & 0xFC) | (c >> 6)); };
        seen.pixels[n] = lib(palette[i].r) << 16 | lib(palette[i].g) << 8 | lib(palette[i].b);
    }
    write_file(dir / "in.bmp", bmp::encode8(640, 400, palette, idx));
    const run_result r = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.out;
    // The reference gets the colours after conversion, so a program that used the raw palette
    // values would choose other means and fail here.
    EXPECT_EQ(read_file(dir / "ascii"), expected(seen, sheet, ground_model::black).record);
}

TEST_F(Run, UsageLine) {
    put_earlier_outputs();
    // No, one and three arguments. No in.bmp exists in this test, so the count has to be judged
    // before any file is opened.
    const std::vector<std::string> table[] = {{}, {"in.bmp"}, {"in.bmp", "out.bmp", "extra"}};
    for (const auto& args : table)
        for (const auto& prog : programs) {
            const run_result r = run_program(prog.name, args, dir.path);
            // Both programs print the same line, including the name blockweave.
            EXPECT_EQ(r.out, "Use: blockweave INPUT.bmp OUTPUT.bmp\n");
            EXPECT_EQ(r.status, 1);
        }
    expect_earlier_outputs();
}

TEST_F(Run, FailuresBeforeTheWalkTouchNothing) {
    put_picture("in.bmp", fixtures::photo_like(64, 32, 5));
    write_file(dir / "not-a-picture.bmp", "hello, this is text");
    put_earlier_outputs();
    struct row {
        const char* input;
        bool remove_sheet;
        std::string message;
    } table[] = {
        {"in.bmp", true, "ERROR: Font file (pdcfont.bmp) not found!\n"},
        {"missing.bmp", true, "ERROR: Font file (pdcfont.bmp) not found!\n"},
        {"missing.bmp", false, "ERROR: Picture file (missing.bmp) cannot be read"},
        {"not-a-picture.bmp", false, "ERROR: Picture file (not-a-picture.bmp)"},
    };
    // In the second row both the sheet and the picture are missing, and the sheet's error is
    // expected. This fixes the order of the two checks.
    for (const auto& t : table) {
        SCOPED_TRACE(t.input);
        if (t.remove_sheet) fs::rename(dir / "pdcfont.bmp", dir / "sheet.away");
        const run_result r = run_program("blockweave", {t.input, "out.bmp"}, dir.path);
        // Put back before the checks, so that the next row starts with the sheet in place whatever
        // this one reports.
        if (t.remove_sheet) fs::rename(dir / "sheet.away", dir / "pdcfont.bmp");
        // With position 0, rfind can match only at the start, so this is a prefix test. The last
        // two messages stop short of the line's end and leave the remaining text open.
        EXPECT_EQ(r.out.rfind(std::string(progress) + t.message, 0), 0u) << r.out;
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_EQ(r.status, 1);
        expect_earlier_outputs();
    }
    // With no earlier outputs, none are created.
    fs::remove(dir / "ascii");
    fs::remove(dir / "ascii.html");
    fs::rename(dir / "pdcfont.bmp", dir / "sheet.away");
    EXPECT_EQ(run_program("blockweave-mean", {"in.bmp", "out.bmp"}, dir.path).status, 1);
    EXPECT_FALSE(fs::exists(dir / "ascii"));
    EXPECT_FALSE(fs::exists(dir / "ascii.html"));
}

TEST_F(Run, OutputPictureFormats) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 6));
    // The extension is matched without regard to case, while the file keeps the name exactly as
    // given.
    const run_result upper = run_program("blockweave", {"in.bmp", "OUT.BMP"}, dir.path);
    ASSERT_EQ(upper.status, 0);
    EXPECT_EQ(fixtures::decode24(read_file(dir / "OUT.BMP")).width, 640);
    for (const char* other : {"out.pcx", "out.tga"}) {
        EXPECT_EQ(run_program("blockweave", {"in.bmp", other}, dir.path).status, 0) << other;
        EXPECT_GT(fs::file_size(dir / other), 0u) << other;
    }
    // No writer for the extension: refused before anything is loaded or written, with the
    // writers named.
    put_earlier_outputs();
    for (const char* bad : {"out.xyz", "out", "out.jpg"}) {
        SCOPED_TRACE(bad);
        const run_result r = run_program("blockweave", {"in.bmp", bad}, dir.path);
        EXPECT_EQ(r.status, 1);
        // The error must be at the very start of the output, so the refusal comes even before the
        // progress text.
        EXPECT_EQ(r.out.rfind(std::string("ERROR: Cannot save picture ") + bad + ": no writer for ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(".bmp, .png, .pcx, .tga, .ans"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / bad));
        expect_earlier_outputs();
    }
    // A folder that does not exist: an error naming the file, status 1, and the record file and
    // page of the run still complete.
    fs::remove(dir / "ascii");
    const run_result r = run_program("blockweave", {"in.bmp", "no-such-folder/out.bmp"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: Cannot save picture no-such-folder/out.bmp"), std::string::npos) << r.out;
    // 80 × 25 = 2000 cells at seven bytes each.
    EXPECT_EQ(fs::file_size(dir / "ascii"), 14000u);
    expect_no_temporaries({"pdcfont.bmp", "in.bmp", "OUT.BMP", "out.pcx", "out.tga", "out.bmp", "ascii", "ascii.html"});
}

TEST_F(Run, RecordFileBehindASymbolicLinkIsReplaced) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 7));
    write_file(dir / "elsewhere", "not to be written through");
    fs::create_symlink(dir / "elsewhere", dir / "ascii");
    ASSERT_EQ(run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path).status, 0);
    // The link itself must give way to a regular file. Opening ascii for writing would follow the
    // link and overwrite its target.
    EXPECT_FALSE(fs::is_symlink(dir / "ascii"));
    EXPECT_EQ(fs::file_size(dir / "ascii"), 14000u);
    EXPECT_EQ(read_file(dir / "elsewhere"), "not to be written through");
}

TEST_F(Run, OutputsThatCannotBeWrittenAreReported) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 8));
    put_earlier_outputs();
    // A file size limit below the page's size: the write fails as on a full disk.
    run_options small_disk;
    // The record file's 14000 bytes fit under this limit and the page does not, so the failure
    // comes when one output could already be complete. Even then both earlier outputs must
    // survive.
    small_disk.file_size_limit = 20000;
    const run_result full = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path, small_disk);
    // By default, Linux kills a process that writes past its file size limit with SIGXFSZ. Only
    // when that signal is ignored or handled does the write fail with "File too large", which the
    // program can then report.
    EXPECT_EQ(full.signal, 0) << "killed by a signal";
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.out.find("ERROR: Cannot write ascii.html: File too large\n"), std::string::npos) << full.out;
    expect_earlier_outputs();
    expect_no_temporaries({"pdcfont.bmp", "in.bmp", "out.bmp", "ascii", "ascii.html"});
    // A read-only working folder: reported before the walk.
    const run_result ro = run_program_in_read_only_folder("blockweave", {"in.bmp", "out.bmp"}, dir.path);
    EXPECT_EQ(ro.status, 1);
    EXPECT_EQ(ro.out, std::string(progress) + "ERROR: Cannot create ascii: Permission denied\n");
    expect_earlier_outputs();
}

TEST_F(Run, InterruptedRunLeavesEarlierOutputsAndNoTemporaries) {
    // The program runs under strace with every fsync held back for two seconds, so when its
    // temporary files appear it is certainly still making its outputs (none is moved into place
    // before both are flushed) and the signal lands there.
    put_picture("in.bmp", fixtures::photo_like(640, 400, 9));
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        put_earlier_outputs();
        bool sent = false;
        run_options opts;
        opts.while_running = [&](pid_t strace_pid) {
            // Looks every 5 ms for up to about ten seconds, and stops once a signal has been
            // delivered. If reading the child or sending fails, sent stays false and the next
            // round tries again.
            for (int waited = 0; waited < 10000 && !sent; waited += 5) {
                for (const auto& name : stray_files(dir.path, {"pdcfont.bmp", "in.bmp", "out.bmp", "ascii", "ascii.html"})) {
                    if (name.rfind(".blockweave-", 0) != 0) continue;
                    // The traced program is strace's only child.
                    std::ifstream children("/proc/" + std::to_string(strace_pid) + "/task/" +
                                           std::to_string(strace_pid) + "/children");
                    pid_t program = 0;
                    // The check for a positive number matters: kill with process 0 would signal
                    // the test's own process group.
                    if (children >> program && program > 0) sent = kill(program, sig) == 0;
                    break;
                }
                usleep(5000);
            }
        };
        // The delay is in microseconds. Sending the trace to /dev/null keeps it out of the
        // captured output.
        const run_result r = run_command("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                                    "inject=fsync:delay_enter=2000000", program_path("blockweave"),
                                                    "in.bmp", "out.bmp"},
                                         dir.path, opts);
        ASSERT_TRUE(sent) << "the program made no temporary file: " << r.out;
        // strace ends itself with the signal that killed the program it traced, so its own end
        // shows how the program died. A program that caught the signal and exited with a status
        // would fail here.
        EXPECT_EQ(r.signal, sig) << r.out;
        expect_earlier_outputs();
        expect_no_temporaries({"pdcfont.bmp", "in.bmp", "out.bmp", "ascii", "ascii.html"});
    }
}
