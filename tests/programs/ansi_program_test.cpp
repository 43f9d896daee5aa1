// blockweave-ansi run whole: terminal text and ANSI art for every depth, ground and output, read
// back against the exporter's own functions; the SAUCE date against `date` run around the export;
// usage errors, devices, FIFOs, /dev/full, a closed pipe and a closed standard output; files that
// are not record files; the page's glyph sheet; the program installed.
#include "ansi_art.h"
#include "ansi_cells.h"
#include "ansi_runs.h"
#include "fixtures.h"
#include "options.h"
#include "pieces.h"
#include "record.h"
#include "run_program.h"
#include "temp_dir.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace blockweave;

namespace {

class Exporter : public ::testing::Test {
protected:
    temp_dir dir;
};

// `file` is the ANSI art of `cells` dated `before` or `after`; its date field (bytes 82..89 of
// the SAUCE record) is compared on its own too, so a date in another order is named as such.
void expect_ans_file(const std::string& file, const std::vector<cell_result>& cells, ground_model ground,
                     const std::string& title, colour_depth depth, const std::string& before,
                     const std::string& after) {
    ASSERT_GE(file.size(), 128u);
    const std::string date = file.substr(file.size() - 128 + 82, 8);
    EXPECT_TRUE(date == before || date == after) << "dated " << date << ", today is " << before;
    EXPECT_TRUE(file == ans_file(cells, ground, title, before, depth) ||
                file == ans_file(cells, ground, title, after, depth));
}

// Terminal text, standard output's ANSI art ("-o -") and an .ans file, for each ground and
// depth; the depth by --colors, else by COLORTERM for terminal text and truecolor for files.
TEST_F(Exporter, WritesTheTerminalTextAndTheAnsiFile) {
    const auto cells = random_cells(1234, 99);
    write_file(dir / "ascii", record_bytes(cells));
    write_file(dir / "other", record_bytes(random_cells(2000, 98)));
    const colour_depth truecolor = colour_depth::truecolor, xterm = colour_depth::xterm256,
                       classic = colour_depth::ansi16;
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
    } cases[] = {{"a.ANS", true}, {"a.Html", true}, {"a.HTM", true},      {"a.txt", false},
                 {"a", false},    {".ans", false},  {"a.ans.bak", false}, {"dir.ans/a", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_program("blockweave-ansi", {"-o", c.name, "missing"}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
                  c.known ? "ERROR: missing: No such file or directory\n"
                          : "ERROR: " + c.name + ": the name must end in .ans (ANSI art), .xb (XBin) or .html or .htm (a page)\n");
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
    write_file(dir / "toolong", record_bytes(random_cells(80001, 5)));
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
        {"toolong", "toolong: 560007 bytes, more than 80000 records (560000 bytes)"},
        {"huge", "huge: 1048576 bytes, more than 80000 records (560000 bytes)"},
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
            EXPECT_EQ(
                stray_files(dir.path, {"short", "badcode", "toolong", "huge", "locked", "adir", "fifo", "art.ans"}),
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

// The page's glyph sheet: --font, else pdcfont.bmp in the working directory, else one beside the
// program, else the one installed with it; an "ERROR: " line naming the places looked at when there is none,
// or naming the sheet that cannot be loaded. An earlier page stays.
TEST_F(Exporter, PageGlyphSheet) {
    write_file(dir / "ascii", record_bytes(random_cells(100, 3)));
    write_file(dir / "notes.bmp", "not a picture at all");
    // A copy of the program in a folder of its own, as if installed in PREFIX/bin.
    fs::create_directories(dir / "bin");
    fs::copy_file(program_path("blockweave-ansi"), dir / "bin" / "blockweave-ansi");
    const std::string program = (dir / "bin" / "blockweave-ansi").string();
    const std::string beside = (dir / "bin").string() + "/pdcfont.bmp";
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
        {{}, "Font file (pdcfont.bmp) not found! Looked at: pdcfont.bmp, " + beside + ", " + installed},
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
    write_file(dir / "bin" / "pdcfont.bmp", fixtures::encode24(sheet));
    ASSERT_EQ(page({}).status, 0);
    const std::string from_beside = read_file(dir / "art.html");
    EXPECT_NE(from_beside, from_installed);
    sheet.pixels[(177 / 32 * 16) * 256 + 177 % 32 * 8] ^= 0xFFFFFF;  // and one of code 177
    write_file(dir / "pdcfont.bmp", fixtures::encode24(sheet));
    ASSERT_EQ(page({}).status, 0);
    const std::string from_working = read_file(dir / "art.html");
    EXPECT_NE(from_working, from_installed);
    EXPECT_NE(from_working, from_beside);
    ASSERT_EQ(page({"--font", "share/blockweave/pdcfont.bmp"}).status, 0);
    EXPECT_EQ(read_file(dir / "art.html"), from_installed);
}

// Installed with the build's install rules: the program finds the installed glyph sheet, and its
// manual page is there.
TEST_F(Exporter, Installed) {
    const fs::path prefix = dir / "prefix";
    run_options quiet;
    quiet.merge_stderr = true;
    const run_result install = run_command(
        "cmake", {"--install", std::string(BLOCKWEAVE_BIN_DIR), "--prefix", prefix.string()}, dir.path, quiet);
    ASSERT_EQ(install.status, 0) << install.out;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "man" / "man1" / "blockweave-ansi.1"));
    write_file(dir / "ascii", record_bytes(random_cells(2000, 13)));
    const run_result r = run_command((prefix / "bin" / "blockweave-ansi").string(), {"-o", "art.html"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(read_file(dir / "art.html").find("data:font/ttf;base64,"), std::string::npos);
}

}  // namespace

// The exporter is a text tool: it links neither the window's library nor X11, which the
// converter links for its window.
TEST(ExporterProgram, LinksNoWindowLibrary) {
    const fs::path here = fs::current_path();
    const run_result exporter = run_command("ldd", {program_path("blockweave-ansi")}, here);
    const run_result converter = run_command("ldd", {program_path("blockweave")}, here);
    ASSERT_EQ(exporter.status, 0) << exporter.out;
    ASSERT_EQ(converter.status, 0) << converter.out;
    for (const char* library : {"liballeg", "libX11"}) {
        EXPECT_EQ(exporter.out.find(library), std::string::npos) << library << " in\n" << exporter.out;
        EXPECT_NE(converter.out.find(library), std::string::npos) << library << " not in\n" << converter.out;
    }
}
