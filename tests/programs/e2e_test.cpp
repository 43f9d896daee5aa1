// Both programs run whole, in temporary folders, on generated pictures.
#include "earlier_outputs.h"
#include "fixtures.h"
#include "reference.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <cstring>

using namespace blockweave;

namespace {

const char* const progress = "Begin initialization\nAllegro initialized\nSetting gfx...\n";

struct program {
    const char* name;
    ground_model ground;
};
const program programs[] = {{"blockweave", ground_model::black}, {"blockweave-mean", ground_model::mean}};

class Run : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp"); }
    void put_picture(const std::string& name, const picture& p) { write_file(dir / name, fixtures::encode24(p)); }
    void put_earlier_outputs() { ::put_earlier_outputs(dir.path); }
    void expect_earlier_outputs() { ::expect_earlier_outputs(dir.path); }
    void expect_no_temporaries(std::initializer_list<std::string> names) {
        EXPECT_EQ(stray_files(dir.path, names), std::vector<std::string>{});
    }

    temp_dir dir;
    const picture sheet = fixtures::decode24(read_file(program_path("pdcfont.bmp")));
};

// The record file, page and picture that a run on `input` must leave when it converts the first
// `cells` cells (all of them unless a key ends it), from the reference model and writers. Cells
// left unconverted stay black in the picture.
struct expected_outputs {
    std::string record, page;
    picture shown;
};

expected_outputs expected(const picture& input, const picture& sheet, ground_model ground, int cells = 2000) {
    expected_outputs e{"", reference::page_head, fixtures::blank(640, 400)};
    for (int n = 0; n < cells; ++n) {
        const int r = n / 80, c = n % 80;
        if (c == 0) e.page += "<tr>\n";
        const cell_result cell = reference::match(input, sheet, c * 8, r * 16, ground);
        e.record += reference::record(cell);
        e.page += reference::page_cell(cell, ground);
        if (c == 79 || n == cells - 1) e.page += "</tr>\n";
        const colour back = ground == ground_model::mean ? cell.mean_or_ground : colour{};
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 8; ++i)
                e.shown.pixels[(r * 16 + j) * 640 + c * 8 + i] =
                    pack(reference::ink_at(sheet, cell.code, i, j) ? cell.ink : back);
    }
    e.page += reference::page_tail;
    return e;
}

// An X display of the test's own (Xvfb), for runs that are sent input: no other program's
// window is there to take the key.
class own_display {
public:
    own_display() {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Xvfb picks a free display number and writes it to fd 3 once it takes connections.
            dup2(ready[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n') number_ += c;
        close(ready[0]);
    }
    ~own_display() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // ":N", or "" when Xvfb did not start.
    std::string name() const { return number_.empty() ? "" : ":" + number_; }

private:
    pid_t pid_ = -1;
    std::string number_;
};

// Runs one of the built programs under gdb, which carries out `commands` (typically: set
// breakpoints, "run", act while the program is held, "continue"). Returns what gdb and the
// program printed.
run_result run_under_gdb(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                         const std::string& commands, const std::vector<std::string>& environment = {}) {
    write_file(dir / "commands.gdb", "set pagination off\nset confirm off\n" + commands);
    std::vector<std::string> gdb_args = {"-nx", "-q", "-batch", "-x", "commands.gdb", "--args", program_path(program)};
    gdb_args.insert(gdb_args.end(), args.begin(), args.end());
    run_options options;
    options.environment = environment;
    options.merge_stderr = true;
    return run_command("gdb", gdb_args, dir, options);
}

// gdb commands: run until the program stops at `breakpoint` (commands that set it), press a
// key in its window (real X input, through the XTEST extension), wait until the library has the
// key in its buffer, then let the program go on.
std::string key_while_held(const std::string& breakpoint) {
    return "set non-stop on\n" + breakpoint +
        "run\n"
        "shell xdotool search --sync --name '^blockweave' windowfocus --sync key a\n"
        "python\n"
        "import time\n"
        "for _ in range(6000):\n"
        "    if int(gdb.parse_and_eval('(int) keypressed()')) != 0:\n"
        "        break\n"
        "    time.sleep(0.01)\n"
        "else:\n"
        "    raise gdb.GdbError('the key never reached the program')\n"
        "end\n"
        "delete\n"
        "continue\n";
}

}  // namespace

TEST_F(Run, GlyphSheetIsOurs) {
    // The generated sheet: 256×128, our glyph shapes in white on black.
    EXPECT_EQ(sheet.width, 256);
    EXPECT_EQ(sheet.pixels, fixtures::font_sheet().pixels);
}

TEST_F(Run, CompleteConversionByBothPrograms) {
    // Larger, exact and smaller than the grid: only the top-left 640×400 count, and pixels
    // beyond a smaller picture's edge count as white.
    const picture inputs[] = {fixtures::photo_like(640, 400, 1), fixtures::noise(703, 455, 2),
                              fixtures::photo_like(301, 157, 3)};
    for (const auto& input : inputs) {
        put_picture("in.bmp", input);
        for (const auto& prog : programs) {
            SCOPED_TRACE(std::string(prog.name) + " on " + std::to_string(input.width) + "x" +
                         std::to_string(input.height));
            const run_result r = run_program(prog.name, {"in.bmp", "out.bmp"}, dir.path);
            EXPECT_EQ(r.out, progress);
            ASSERT_EQ(r.status, 0);
            const expected_outputs want = expected(input, sheet, prog.ground);
            EXPECT_TRUE(read_file(dir / "ascii") == want.record) << "the record file differs from the reference";
            EXPECT_TRUE(read_file(dir / "ascii.html") == want.page) << "the page differs from the reference";
            const picture shown = fixtures::decode24(read_file(dir / "out.bmp"));
            ASSERT_EQ(shown.width, 640);
            ASSERT_EQ(shown.height, 400);
            EXPECT_TRUE(shown.pixels == want.shown.pixels) << "the picture differs from the reference";
            expect_no_temporaries({"pdcfont.bmp", "in.bmp", "out.bmp", "ascii", "ascii.html"});
        }
    }
}

TEST_F(Run, PixelsBeyondASmallPictureAreWhite) {
    // A 1×1 black picture: from x = 8 on every cell lies wholly beyond its edge, so it is white.
    // Over black, the full block in white matches it exactly; over the mean (white), every glyph
    // in white does, and the lowest code wins.
    put_picture("in.bmp", fixtures::blank(1, 1, 0x000000));
    struct row {
        const char* program;
        std::string record;  // the cell at x = 8
        std::string page_line;
    } table[] = {
        {"blockweave", "\xDB\xFF\xFF\xFF\xFF\xFF\xFF", "  <td style=\"COLOR: #ffffff;\"><b>&#9608;</b></td>"},
        {"blockweave-mean", "\xB0\xFF\xFF\xFF\xFF\xFF\xFF",
         "  <td style=\"BACKGROUND-COLOR: #ffffff; COLOR: #ffffff;\"><b>&#9617;</b></td>"},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.program);
        ASSERT_EQ(run_program(t.program, {"in.bmp", "out.bmp"}, dir.path).status, 0);
        const std::string record = read_file(dir / "ascii");
        ASSERT_EQ(record.size(), 14000u);
        EXPECT_EQ(record.substr(7, 7), t.record);
        EXPECT_EQ(record.substr(13993, 7), t.record);  // the last cell
        std::istringstream page(read_file(dir / "ascii.html"));
        std::string line;
        for (int n = 0; n < 7; ++n) std::getline(page, line);  // 4 head lines, "<tr>", cell 0, cell 1
        EXPECT_EQ(line, t.page_line);
        const picture shown = fixtures::decode24(read_file(dir / "out.bmp"));
        ASSERT_EQ(shown.width, 640);
        EXPECT_EQ(shown.pixels[8], 0xFFFFFFu);
        EXPECT_EQ(shown.pixels[15 * 640 + 15], 0xFFFFFFu);
    }
}

TEST_F(Run, RealPhoto) {
    const std::string bytes = read_file(std::string(BLOCKWEAVE_SAMPLES_DIR) + "/coffee.bmp");
    const picture photo = fixtures::decode24(bytes);
    ASSERT_EQ(photo.width, 600);
    write_file(dir / "coffee.bmp", bytes);
    for (const auto& prog : programs) {
        SCOPED_TRACE(prog.name);
        ASSERT_EQ(run_program(prog.name, {"coffee.bmp", "out.bmp"}, dir.path).status, 0);
        const expected_outputs want = expected(photo, sheet, prog.ground);
        EXPECT_TRUE(read_file(dir / "ascii") == want.record) << "the record file differs from the reference";
        EXPECT_TRUE(read_file(dir / "ascii.html") == want.page) << "the page differs from the reference";
        EXPECT_TRUE(fixtures::decode24(read_file(dir / "out.bmp")).pixels == want.shown.pixels)
            << "the picture differs from the reference";
    }
}

TEST_F(Run, PalettePictureAsTheLibraryConvertsIt) {
    // An 8-bit picture: the library turns each palette component c into (c & 0xFC) | (c >> 6).
    std::vector<bmp::rgb> palette;
    for (int n = 0; n < 256; ++n)
        palette.push_back(
            {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n), static_cast<std::uint8_t>(n * 7)});
    const picture indices = fixtures::photo_like(640, 400, 4);
    std::vector<std::uint8_t> idx;
    picture seen = fixtures::blank(640, 400);
    for (std::size_t n = 0; n < indices.pixels.size(); ++n) {
        const std::uint8_t i = static_cast<std::uint8_t>(indices.pixels[n] >> 8);
        idx.push_back(i);
        auto lib = [](int c) { return static_cast<std::uint32_t>((c & 0xFC) | (c >> 6)); };
        seen.pixels[n] = lib(palette[i].r) << 16 | lib(palette[i].g) << 8 | lib(palette[i].b);
    }
    write_file(dir / "in.bmp", bmp::encode8(640, 400, palette, idx));
    const run_result r = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(read_file(dir / "ascii") == expected(seen, sheet, ground_model::black).record)
        << "the record file differs from the reference";
}

TEST_F(Run, UsageLine) {
    put_earlier_outputs();
    const std::vector<std::string> table[] = {{}, {"in.bmp"}, {"in.bmp", "out.bmp", "extra"}};
    for (const auto& args : table)
        for (const auto& prog : programs) {
            const run_result r = run_program(prog.name, args, dir.path);
            const std::string p = prog.name;
            EXPECT_EQ(r.out, "Use: " + p + " [OPTION]... INPUT OUTPUT\n     " + p + " [OPTION]... INPUT -\n     " + p +
                                 " [OPTION]... --output-dir DIR INPUT...\n");
            EXPECT_EQ(r.status, 1);
        }
    expect_earlier_outputs();
}

// Without a glyph sheet in the working directory, programs copied away from the one beside the
// built programs find none.
TEST_F(Run, FailuresBeforeTheWalkTouchNothing) {
    const std::string converter = program_copy(dir / "bin", "blockweave");
    const std::string converter_mean = program_copy(dir / "bin", "blockweave-mean");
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
    for (const auto& t : table) {
        SCOPED_TRACE(t.input);
        if (t.remove_sheet) fs::rename(dir / "pdcfont.bmp", dir / "sheet.away");
        const run_result r = run_command(converter, {t.input, "out.bmp"}, dir.path);
        if (t.remove_sheet) fs::rename(dir / "sheet.away", dir / "pdcfont.bmp");
        EXPECT_EQ(r.out.rfind(std::string(progress) + t.message, 0), 0u) << r.out;
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_EQ(r.status, 1);
        expect_earlier_outputs();
    }
    // With no earlier outputs, none are created.
    fs::remove(dir / "ascii");
    fs::remove(dir / "ascii.html");
    fs::rename(dir / "pdcfont.bmp", dir / "sheet.away");
    EXPECT_EQ(run_command(converter_mean, {"in.bmp", "out.bmp"}, dir.path).status, 1);
    EXPECT_FALSE(fs::exists(dir / "ascii"));
    EXPECT_FALSE(fs::exists(dir / "ascii.html"));
}

TEST_F(Run, OutputPictureFormats) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 6));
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
    for (const char* bad : {"out.xyz", "out", "out.gif"}) {
        SCOPED_TRACE(bad);
        const run_result r = run_program("blockweave", {"in.bmp", bad}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind(std::string("ERROR: Cannot save picture ") + bad + ": no writer for ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(".bmp, .png, .jpg, .webp, .pcx, .tga, .ans"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / bad));
        expect_earlier_outputs();
    }
    // A folder that does not exist: an error naming the file, status 1, and neither the record
    // file nor the page replaced (the three outputs of a run go together).
    fs::remove(dir / "ascii");
    const run_result r = run_program("blockweave", {"in.bmp", "no-such-folder/out.bmp"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: Cannot save picture no-such-folder/out.bmp: No such file or directory"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir / "ascii"));
    EXPECT_EQ(read_file(dir / "ascii.html"), "earlier page");
    expect_no_temporaries({"pdcfont.bmp", "in.bmp", "OUT.BMP", "out.pcx", "out.tga", "out.bmp", "ascii", "ascii.html"});
}

TEST_F(Run, RecordFileBehindASymbolicLinkIsReplaced) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 7));
    write_file(dir / "elsewhere", "not to be written through");
    fs::create_symlink(dir / "elsewhere", dir / "ascii");
    ASSERT_EQ(run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path).status, 0);
    EXPECT_FALSE(fs::is_symlink(dir / "ascii"));
    EXPECT_EQ(fs::file_size(dir / "ascii"), 14000u);
    EXPECT_EQ(read_file(dir / "elsewhere"), "not to be written through");
}

TEST_F(Run, OutputsThatCannotBeWrittenAreReported) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 8));
    put_earlier_outputs();
    // A file size limit below the page's size: the write fails as on a full disk.
    run_options small_disk;
    small_disk.file_size_limit = 20000;
    const run_result full = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path, small_disk);
    EXPECT_EQ(full.signal, 0) << "killed by a signal";
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.out.find("ERROR: Cannot write ascii.html: File too large\n"), std::string::npos) << full.out;
    expect_earlier_outputs();
    expect_no_temporaries({"pdcfont.bmp", "in.bmp", "out.bmp", "ascii", "ascii.html"});
    // Room for the record file and the page but not the picture: none of the three replaced.
    small_disk.file_size_limit = 200000;
    const run_result no_room = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path, small_disk);
    EXPECT_EQ(no_room.status, 1);
    EXPECT_NE(no_room.out.find("ERROR: Cannot save picture out.bmp: File too large\n"), std::string::npos)
        << no_room.out;
    expect_earlier_outputs();
    expect_no_temporaries({"pdcfont.bmp", "in.bmp", "out.bmp", "ascii", "ascii.html"});
    // A read-only working folder: reported before the walk.
    const run_result ro = run_program_in_read_only_folder("blockweave", {"in.bmp", "out.bmp"}, dir.path);
    EXPECT_EQ(ro.status, 1);
    EXPECT_EQ(ro.out, std::string(progress) + "ERROR: Cannot create ascii: Permission denied\n");
    expect_earlier_outputs();
}

TEST_F(Run, InterruptedRunLeavesEarlierOutputsAndNoTemporaries) {
    // The program runs under strace, which holds its main thread at its first fsync for longer
    // than the test can take: both temporary files exist and nothing is in place. The signal is
    // sent once the main thread is held there; the program's other threads go on, and once its
    // temporary files are gone strace is killed, which lets the main thread go, and the signal
    // ends the process. The test adopts the program when strace dies, to see how it ended.
    put_picture("in.bmp", fixtures::photo_like(640, 400, 9));
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        put_earlier_outputs();
        const auto temporaries = [&] {
            std::vector<std::string> found;
            for (const auto& name : stray_files(dir.path, {"pdcfont.bmp", "in.bmp", "out.bmp", "ascii", "ascii.html"}))
                if (name.rfind(".blockweave-", 0) == 0) found.push_back(name);
            return found;
        };
        std::size_t held_with = 0;  // temporary files while the program was held
        int program_status = -1;
        run_options opts;
        opts.merge_stderr = true;  // strace's remarks on the kill
        opts.while_running = [&](pid_t strace_pid) {
            // The program is the child of strace that gets held at fsync.
            pid_t program = 0;
            for (int waited = 0; waited < 60000 && program == 0; waited += 5, usleep(5000)) {
                std::ifstream children("/proc/" + std::to_string(strace_pid) + "/task/" + std::to_string(strace_pid) +
                                       "/children");
                for (pid_t child; children >> child;) {
                    std::ifstream call("/proc/" + std::to_string(child) + "/syscall");
                    long number = -1;
                    if (call >> number && number == SYS_fsync) program = child;
                }
            }
            if (program > 0) {
                held_with = temporaries().size();
                kill(program, sig);
                for (int waited = 0; waited < 60000 && !temporaries().empty(); waited += 5) usleep(5000);
            }
            kill(strace_pid, SIGKILL);
            waitpid(strace_pid, nullptr, 0);
            if (program > 0) waitpid(program, &program_status, 0);
        };
        run_command("strace",
                    {"-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=3600s:when=1",
                     program_path("blockweave"), "in.bmp", "out.bmp"},
                    dir.path, opts);
        EXPECT_EQ(held_with, 2u);
        EXPECT_TRUE(WIFSIGNALED(program_status) && WTERMSIG(program_status) == sig) << program_status;
        expect_earlier_outputs();
        expect_no_temporaries({"pdcfont.bmp", "in.bmp", "out.bmp", "ascii", "ascii.html"});
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(Run, KeyPressedInTheWindowEndsTheRunEarly) {
    // The program runs under gdb, which holds its main thread at the record of cell `held`
    // while the library's own threads go on. A key is pressed in the window (real X input,
    // through the XTEST extension); once the library has it in its key buffer the program
    // goes on: it completes that cell, closes the row and the page, and saves the picture.
    own_display display;
    ASSERT_NE(display.name(), "") << "Xvfb did not start";
    const picture input = fixtures::photo_like(640, 400, 10);
    put_picture("in.bmp", input);
    struct row {
        const char* program;
        ground_model ground;
        int held;  // the cell being recorded when the key comes
    } table[] = {{"blockweave", ground_model::black, 500}, {"blockweave-mean", ground_model::mean, 319}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.program);
        const run_result r =
            run_under_gdb(dir.path, t.program, {"in.bmp", "out.bmp"},
                          key_while_held("break blockweave::paint_cell\nignore 1 " + std::to_string(t.held) + "\n"),
                          {"DISPLAY=" + display.name()});
        ASSERT_NE(r.out.find("exited normally"), std::string::npos) << r.out;
        const int converted = t.held + 1;
        EXPECT_NE(r.out.find(std::string(t.program) + ": a key ended the conversion after " +
                             std::to_string(converted) + " of 2000 cells; the outputs hold those\n"),
                  std::string::npos)
            << r.out;
        const expected_outputs want = expected(input, sheet, t.ground, converted);
        const std::string record = read_file(dir / "ascii");
        EXPECT_EQ(record.size() % 7, 0u);
        EXPECT_EQ(record.size(), static_cast<std::size_t>(converted) * 7);
        EXPECT_TRUE(record == want.record) << "the record file differs from the reference";
        // The key's row closed after its cell, then the tail; all before as the reference says.
        const std::string page = read_file(dir / "ascii.html");
        const std::string ending = "</td>\n</tr>\n</TABLE>\n</BODY></HTML>\n";
        EXPECT_EQ(page.substr(page.size() - std::min(page.size(), ending.size())), ending);
        EXPECT_TRUE(page == want.page) << "the page differs from the reference";
        EXPECT_TRUE(fixtures::decode24(read_file(dir / "out.bmp")).pixels == want.shown.pixels)
            << "the picture differs from the reference";
    }
}

// A key pressed once the window is open but before the first cell is drawn (the program held
// while it places the picture) ends nothing: every cell is converted, and nothing is said.
TEST_F(Run, KeyBeforeTheFirstCellEndsNothing) {
    own_display display;
    ASSERT_NE(display.name(), "") << "Xvfb did not start";
    const picture input = fixtures::photo_like(640, 400, 13);
    put_picture("in.bmp", input);
    const run_result r = run_under_gdb(dir.path, "blockweave", {"in.bmp", "out.bmp"},
                                       key_while_held("break blockweave::place_picture\n"),
                                       {"DISPLAY=" + display.name()});
    ASSERT_NE(r.out.find("exited normally"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("a key ended"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(dir / "ascii") == expected(input, sheet, ground_model::black).record);
}

// --hold: the finished art stays in the window, all outputs already in place, until a key.
TEST_F(Run, HoldKeepsTheArtOnScreenUntilAKey) {
    own_display display;
    ASSERT_NE(display.name(), "") << "Xvfb did not start";
    put_picture("in.bmp", fixtures::photo_like(640, 400, 14));
    run_options o;
    o.environment = {"DISPLAY=" + display.name()};
    o.error_file = (dir / "err").string();
    run_options x;  // for the X clients
    x.environment = o.environment;
    int status = -1;
    bool ended_by_itself = false, shown = false;
    o.while_running = [&](pid_t pid) {
        // The outputs are moved into place before the art is held; then the window must stay
        // (a run that ends by itself fails the test).
        std::string window;
        for (int waited = 0; waited < 60000 && window.empty(); waited += 5) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended_by_itself = true;
                return;
            }
            if (fs::exists(dir / "out.bmp")) {
                const run_result found = run_command("xdotool", {"search", "--name", "^blockweave"}, dir.path, x);
                window = found.out.substr(0, found.out.find('\n'));
            }
            if (window.empty()) usleep(5000);
        }
        // What the window shows, read from the display; then the key.
        shown = !window.empty() &&
            run_command("import", {"-display", display.name(), "-window", window, "BMP3:shown.bmp"}, dir.path, x)
                    .status == 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended_by_itself = true;
            return;
        }
        if (shown) run_command("xdotool", {"windowfocus", window, "key", "a"}, dir.path, x);
        if (!shown) kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    };
    run_program("blockweave", {"--hold", "in.bmp", "out.bmp"}, dir.path, o);
    ASSERT_FALSE(ended_by_itself) << "the run did not wait for a key";
    ASSERT_TRUE(shown) << "the window could not be read";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(fs::file_size(dir / "ascii"), 14000u);
    const picture on_screen = fixtures::decode24(read_file(dir / "shown.bmp"));
    ASSERT_EQ(on_screen.width, 640);
    ASSERT_EQ(on_screen.height, 400);
    EXPECT_TRUE(on_screen.pixels == fixtures::decode24(read_file(dir / "out.bmp")).pixels);
}

TEST_F(Run, EveryOutputIsFlushedBeforeItIsMovedIntoPlace) {
    // Under strace: each output's temporary file must be fsync'ed after its last write and
    // before the rename that puts it in place, whichever writer made it.
    put_picture("in.bmp", fixtures::photo_like(640, 400, 12));
    for (const std::string picture_name : {"out.bmp", "out.png", "out.tga"}) {
        SCOPED_TRACE(picture_name);
        const run_result r = run_command(
            "strace",
            {"-qq", "-o", "trace.txt", "-e", "signal=none", "-e",
             "trace=open,openat,creat,write,writev,pwrite64,pwritev,fsync,fdatasync,close,rename,renameat,renameat2",
             program_path("blockweave"), "in.bmp", picture_name},
            dir.path);
        ASSERT_EQ(r.status, 0) << r.out;
        std::map<int, std::string> open_files;           // fd → name
        std::map<std::string, bool> flushed;             // name → fsync'ed since its last write
        std::map<std::string, bool> flushed_when_moved;  // final name → its file was flushed
        std::ifstream trace(dir / "trace.txt");
        const std::regex opened(R"re(^(?:open|openat|creat)\((?:AT_FDCWD, )?"([^"]*)".* = (\d+)$)re");
        const std::regex on_fd(R"re(^(\w+)\((\d+)[,)].* = (-?\d+).*$)re");
        const std::regex moved(R"re(^rename(?:at2?)?\((?:AT_FDCWD, )?"([^"]*)", (?:AT_FDCWD, )?"([^"]*)".* = 0$)re");
        for (std::string line; std::getline(trace, line);) {
            std::smatch m;
            if (std::regex_match(line, m, opened)) {
                open_files[std::stoi(m[2])] = m[1];
            } else if (std::regex_match(line, m, moved)) {
                flushed_when_moved[m[2]] = flushed[m[1]];
            } else if (std::regex_match(line, m, on_fd) && open_files.count(std::stoi(m[2]))) {
                const std::string call = m[1], name = open_files[std::stoi(m[2])];
                if (call == "close") open_files.erase(std::stoi(m[2]));
                if (call.rfind("write", 0) == 0 || call.rfind("pwrite", 0) == 0) flushed[name] = false;
                if ((call == "fsync" || call == "fdatasync") && m[3] == "0") flushed[name] = true;
            }
        }
        const std::map<std::string, bool> want = {{"ascii", true}, {"ascii.html", true}, {picture_name, true}};
        EXPECT_EQ(flushed_when_moved, want);
    }
}
