// Many pictures in one run: blockweave [OPTION]... --output-dir DIR INPUT...
#include "fixtures.h"
#include "picture_writers.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <set>

namespace {

namespace w = writers;
using blockweave::picture;

// "p0", "p1", ...
std::string numbered(int i) {
    std::string name = "p";
    name += std::to_string(i);
    return name;
}

class Batch : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp"); }
    // Runs the converter, standard error kept in dir/err, without a display (a batch needs none).
    run_result run(std::vector<std::string> args, run_options o = {}) {
        o.error_file = (dir / "err").string();
        o.unset.push_back("DISPLAY");
        return run_program("blockweave", args, dir.path, o);
    }
    std::string err() { return read_file(dir / "err"); }
    // The files in `folder`, by name.
    std::set<std::string> files_in(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }

    temp_dir dir;
};

// Every input converted into the folder as NAME.png, NAME.ascii and NAME.html, each exactly what
// a run of that picture alone writes; a file that is no picture is said in a line of its own and
// the others still converted (status 1); a damaged picture that still converts is warned of.
TEST_F(Batch, EveryPictureAsItsOwnRunWouldConvertIt) {
    fs::create_directory(dir / "photos");
    write_file(dir / "photos" / "a.bmp", fixtures::encode24(fixtures::photo_like(700, 450, 1)));
    const picture b = fixtures::photo_like(300, 500, 2);
    write_file(dir / "photos" / "b.png", w::png_rgba(b.width, b.height, [&](int x, int y) {
                   return 0xFF000000u | b.pixels[static_cast<std::size_t>(y) * b.width + x];
               }));
    const std::string jpeg = w::jpeg(400, 300, [](int x, int y) { return static_cast<std::uint32_t>(x * 0x010203 + y * 0x030201); });
    write_file(dir / "photos" / "c.jpg", jpeg);
    write_file(dir / "photos" / "cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
    write_file(dir / "photos" / "notes.png", "these are not pixels");

    const std::vector<std::string> stems = {"a", "b", "c", "cut"};
    for (const std::string jobs : {"1", "3"}) {
        SCOPED_TRACE("--jobs " + jobs);
        fs::remove_all(dir / "art");
        const run_result r = run({"--fit", "--output-dir", "art", "--jobs", jobs, "photos/a.bmp", "photos/notes.png",
                                  "photos/b.png", "photos/c.jpg", "photos/cut.jpg"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("ERROR: Picture file (photos/notes.png) ", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_NE(err().find("blockweave: warning: Picture file (photos/cut.jpg) "), std::string::npos) << err();
        std::set<std::string> want;
        for (const auto& s : stems) want.insert({s + ".png", s + ".ascii", s + ".html"});
        EXPECT_EQ(files_in(dir / "art"), want);
    }
    for (const auto& s : stems) {
        SCOPED_TRACE(s);
        const std::string input = "photos/" + s + (s == "a" ? ".bmp" : s == "b" ? ".png" : ".jpg");
        ASSERT_EQ(run({"--no-window", "--quiet", "--fit", input, "one.png"}).status, 0) << err();
        EXPECT_TRUE(read_file(dir / "art" / (s + ".ascii")) == read_file(dir / "ascii"));
        EXPECT_TRUE(read_file(dir / "art" / (s + ".html")) == read_file(dir / "ascii.html"));
        EXPECT_TRUE(read_file(dir / "art" / (s + ".png")) == read_file(dir / "one.png"));
    }
    // --format chooses the kind of the pictures; the record and page do not change with it.
    const run_result jpg = run({"--fit", "--output-dir", "jpg/", "--format", "jpg", "photos/a.bmp"});
    ASSERT_EQ(jpg.status, 0) << jpg.out;
    EXPECT_EQ(files_in(dir / "jpg"), (std::set<std::string>{"a.jpg", "a.ascii", "a.html"}));
    EXPECT_EQ(read_file(dir / "jpg" / "a.jpg").substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_TRUE(read_file(dir / "jpg" / "a.ascii") == read_file(dir / "art" / "a.ascii"));
}

// Names that would collide, and outputs that would overwrite an input, are refused before
// anything is written: the folder is not even made.
TEST_F(Batch, CollisionsAreRefusedBeforeAnythingIsWritten) {
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    for (const char* name : {"x/p.bmp", "y/p.png", "x/q.bmp"})
        write_file(dir / name, fixtures::encode24(fixtures::photo_like(64, 48, 3)));
    fs::copy_file(dir / "x" / "q.bmp", dir / "x" / "q.ascii");
    const struct {
        std::vector<std::string> args;
        std::string message;
        const char* folder;  // not to be made
    } table[] = {
        {{"--output-dir", "out", "x/p.bmp", "y/p.png"},
         "ERROR: The pictures x/p.bmp and y/p.png would both be written as p in out: rename one\n", "out"},
        {{"--output-dir", "out", "x/p.bmp", "x/p.bmp"},
         "ERROR: The pictures x/p.bmp and x/p.bmp would both be written as p in out: rename one\n", "out"},
        {{"--output-dir", "x", "x/p.bmp", "x/q.bmp", "x/q.ascii"},
         "ERROR: The pictures x/q.bmp and x/q.ascii would both be written as q in x: rename one\n", nullptr},
        {{"--output-dir", "x", "--format", "bmp", "x/q.bmp"}, "ERROR: The output x/q.bmp is the input picture x/q.bmp itself\n",
         nullptr},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.message);
        const auto before = files_in(dir / "x");
        const run_result r = run(t.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, t.message);
        if (t.folder != nullptr) {
            EXPECT_FALSE(fs::exists(dir / t.folder));
        }
        EXPECT_EQ(files_in(dir / "x"), before);
    }
}

// A batch stopped by a signal: every picture it finished has its three files, whole; no
// temporary file is left; the process ends by the signal.
TEST_F(Batch, InterruptedBatchLeavesWholePicturesAndNoPartialFiles) {
    std::vector<std::string> args = {"--output-dir", "art", "--jobs", "2"};
    for (int i = 0; i < 60; ++i) {
        const std::string name = numbered(i) + ".bmp";
        write_file(dir / name, fixtures::encode24(fixtures::photo_like(640, 400, 100 + i)));
        args.push_back(name);
    }
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove_all(dir / "art");
        run_options o;
        int status = -1;
        // Once the first picture is in place, the signal; then the test waits for the end itself.
        o.while_running = [&](pid_t pid) {
            for (int waited = 0; waited < 60000 && !fs::exists(dir / "art" / "p0.html") &&
                 !fs::exists(dir / "art" / "p1.html");
                 waited += 1)
                usleep(1000);
            kill(pid, sig);
            waitpid(pid, &status, 0);
        };
        run(args, o);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        std::set<std::string> stems;
        for (const std::string& name : files_in(dir / "art")) {
            EXPECT_EQ(name.rfind(".blockweave-", 0), std::string::npos) << "a temporary file: " << name;
            stems.insert(name.substr(0, name.find('.')));
        }
        EXPECT_GE(stems.size(), 1u);
        EXPECT_LT(stems.size(), 60u) << "the batch ended before the signal";
        for (const std::string& s : stems) {
            SCOPED_TRACE(s);
            EXPECT_EQ(fs::file_size(dir / "art" / (s + ".ascii")), 14000u);
            const std::string page = read_file(dir / "art" / (s + ".html"));
            EXPECT_EQ(page.substr(page.size() - 15), "</BODY></HTML>\n");
            const std::string png = read_file(dir / "art" / (s + ".png"));
            EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
        }
    }
}

// On a terminal, a progress line: pictures done, their rate, the time left; none when standard
// error is not one (the runs above) or with --quiet.
TEST_F(Batch, ProgressOnATerminal) {
    for (int i = 0; i < 3; ++i)
        write_file(dir / (numbered(i) + ".bmp"), fixtures::encode24(fixtures::photo_like(64, 48, 7 + i)));
    // script(1) gives the program a terminal and copies what it writes there to standard output.
    run_options o;
    o.unset.push_back("DISPLAY");
    const run_result r = run_command(
        "script", {"-qec", program_path("blockweave") + " --output-dir art p0.bmp p1.bmp p2.bmp", "/dev/null"},
        dir.path, o);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("3/3 pictures"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" a second, 0:00 left"), std::string::npos) << r.out;
    const run_result quiet = run_command(
        "script", {"-qec", program_path("blockweave") + " --quiet --output-dir art2 p0.bmp p1.bmp p2.bmp", "/dev/null"},
        dir.path, o);
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("pictures"), std::string::npos) << quiet.out;
}

}  // namespace
