// The converter's options, run through the real programs in temporary folders.
#include "earlier_outputs.h"
#include "fixtures.h"
#include "picture_writers.h"
#include "reference.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace blockweave;

namespace {

const char* const progress = "Begin initialization\nAllegro initialized\nSetting gfx...\n";

class Options : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp"); }
    void put_picture(const std::string& name, const picture& p) { write_file(dir / name, fixtures::encode24(p)); }
    // Runs without a window (and without a display), standard error kept in dir/err.
    run_result run(const std::string& prog, std::vector<std::string> args, bool window = false) {
        run_options o;
        o.error_file = (dir / "err").string();
        if (!window) {
            args.insert(args.begin(), "--no-window");
            o.unset.push_back("DISPLAY");
        }
        return run_program(prog, args, dir.path, o);
    }
    std::string err() { return read_file(dir / "err"); }
    // The record of cell (column, row) of the last run.
    std::string cell(int column, int row) { return read_file(dir / "ascii").substr((row * 80 + column) * 7, 7); }

    temp_dir dir;
};

// A record written by hand: the glyph code, then the second colour and the ink colour.
std::string record(int code, std::uint32_t second, std::uint32_t ink) {
    std::string r(1, static_cast<char>(code));
    for (std::uint32_t c : {second, ink})
        for (int shift : {16, 8, 0}) r += static_cast<char>(c >> shift & 0xFF);
    return r;
}

// A picture in four flat quadrants.
picture quadrants(int w, int h, std::uint32_t tl, std::uint32_t tr, std::uint32_t bl, std::uint32_t br) {
    picture p = fixtures::blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.pixels[y * w + x] = y < h / 2 ? (x < w / 2 ? tl : tr) : (x < w / 2 ? bl : br);
    return p;
}

constexpr std::uint32_t red = 0xC01010, green = 0x10C010, blue = 0x1010C0, yellow = 0xC0C010, white = 0xFFFFFF;

}  // namespace

TEST_F(Options, NoWindowNeedsNoDisplayAndGivesTheSameOutputs) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 21));
    for (const char* prog : {"blockweave", "blockweave-mean"}) {
        SCOPED_TRACE(prog);
        const run_result shown = run(prog, {"in.bmp", "window.bmp"}, true);
        ASSERT_EQ(shown.status, 0) << shown.out;
        const std::string record = read_file(dir / "ascii"), page = read_file(dir / "ascii.html");
        const run_result hidden = run(prog, {"in.bmp", "hidden.bmp"});
        EXPECT_EQ(hidden.status, 0) << hidden.out;
        EXPECT_EQ(hidden.out, progress);
        EXPECT_EQ(read_file(dir / "ascii"), record);
        EXPECT_EQ(read_file(dir / "ascii.html"), page);
        EXPECT_EQ(read_file(dir / "hidden.bmp"), read_file(dir / "window.bmp"));
    }
    // Without the option and without a display: the error, and what to do about it.
    run_options no_display;
    no_display.unset.push_back("DISPLAY");
    const run_result r = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path, no_display);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Begin initialization\nERROR: Cannot initalize Allegro.\nNo X display could be reached (DISPLAY is "
              "not set): convert without one with --no-window, or run under xvfb-run.\n");
}

TEST_F(Options, FitAndFillScaleTheWholePicture) {
    struct row {
        const char* name;
        int w, h;
        std::vector<std::string> options;
        // Cells and their hand-written records (black ground: a flat cell is a full block).
        std::vector<std::tuple<int, int, std::uint32_t>> cells;
    } table[] = {
        // 1280×640 fits as 640×320: 40 rows of background above and below.
        {"landscape",
         1280,
         640,
         {"--fit"},
         {{0, 0, white},
          {79, 1, white},
          {5, 5, red},
          {75, 5, green},
          {5, 20, blue},
          {75, 20, yellow},
          {40, 24, white}}},
        // 320×640 fits as 200×400, from x = 220: background at both sides.
        {"portrait",
         320,
         640,
         {"--fit"},
         {{0, 0, white},
          {26, 12, white},
          {28, 3, red},
          {51, 3, green},
          {28, 21, blue},
          {51, 21, yellow},
          {53, 12, white},
          {79, 24, white}}},
        // 320×640 covers as 640×1280, its middle 400 rows shown: the top colours above y = 200.
        {"portrait, filled", 320, 640, {"--fill"}, {{0, 0, red}, {79, 11, green}, {0, 13, blue}, {79, 24, yellow}}},
        // A 64×40 icon grows ten times to fill the window.
        {"icon",
         64,
         40,
         {"--fit"},
         {{0, 0, red}, {79, 0, green}, {0, 24, blue}, {79, 24, yellow}, {39, 11, red}, {40, 13, yellow}}},
        // The background names the bars' colour.
        {"portrait on a colour",
         320,
         640,
         {"--fit", "--background", "#102030"},
         {{0, 0, 0x102030}, {79, 24, 0x102030}, {28, 3, red}}},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        put_picture("in.bmp", quadrants(t.w, t.h, red, green, blue, yellow));
        std::vector<std::string> args = t.options;
        args.insert(args.end(), {"in.bmp", "out.bmp"});
        const run_result r = run("blockweave", args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(err(), "");  // no note: the whole picture is used
        for (const auto& [column, row, colour] : t.cells)
            EXPECT_EQ(cell(column, row), record(219, colour, colour)) << "cell " << column << "," << row;
    }
}

TEST_F(Options, DefaultPlacementNotesALargePicture) {
    put_picture("in.bmp", quadrants(1280, 640, red, green, blue, yellow));
    const run_result r = run("blockweave", {"in.bmp", "out.bmp"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, progress);  // standard output as always
    EXPECT_EQ(err(),
              "blockweave: the picture is 1280×640; only its top-left 640×400 is used (--fit or --fill scale the "
              "whole picture)\n");
    EXPECT_EQ(cell(79, 19), record(219, red, red));  // the top-left 640×400, unscaled
    EXPECT_EQ(cell(79, 20), record(219, blue, blue));
    // A small picture: no note, the background beyond its edge.
    put_picture("small.bmp", quadrants(64, 40, red, green, blue, yellow));
    ASSERT_EQ(run("blockweave", {"--background", "black", "small.bmp", "out.bmp"}).status, 0);
    EXPECT_EQ(err(), "");
    EXPECT_EQ(cell(79, 24), record(176, 0, 0));
}

TEST_F(Options, NamedFilesQuietHelpAndVersion) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 22));
    fs::create_directory(dir / "sub");
    fs::rename(dir / "pdcfont.bmp", dir / "sub" / "sheet.bmp");
    const run_result r =
        run("blockweave-mean",
            {"--quiet", "--font", "sub/sheet.bmp", "--record=sub/r", "--page", "sub/p.html", "in.bmp", "sub/out.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fs::file_size(dir / "sub" / "r"), 14000u);
    EXPECT_EQ(read_file(dir / "sub" / "p.html").rfind("<HTML>", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "ascii"));
    EXPECT_FALSE(fs::exists(dir / "ascii.html"));
    // A sheet named but missing: the places looked at.
    const run_result missing = run("blockweave", {"--font", "nowhere.bmp", "in.bmp", "out.bmp"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, std::string(progress) + "ERROR: Font file (nowhere.bmp) not found!\n");
    EXPECT_EQ(err(), "blockweave: looked for the glyph sheet at: nowhere.bmp\n");

    for (const char* prog : {"blockweave", "blockweave-mean"}) {
        const run_result help = run_program(prog, {"--help"}, dir.path);
        EXPECT_EQ(help.status, 0);
        const std::string p = prog;
        EXPECT_EQ(help.out.rfind("Use: " + p + " [OPTION]... INPUT OUTPUT\n     " + p + " [OPTION]... INPUT -\n     " + p +
                                     " [OPTION]... --output-dir DIR INPUT...\n\n",
                                 0),
                  0u)
            << help.out;
        EXPECT_NE(help.out.find("--no-window"), std::string::npos);
        const run_result version = run_program(prog, {"--version"}, dir.path);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(prog) + " 1.1.0\n");
    }
    const run_result wrong = run("blockweave", {"--fit", "--nope", "in.bmp", "out.bmp"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "Use: blockweave [OPTION]... INPUT OUTPUT\n     blockweave [OPTION]... INPUT -\n"
              "     blockweave [OPTION]... --output-dir DIR INPUT...\n");
    EXPECT_EQ(err(), "blockweave: unknown option --nope (see --help)\n");
}

// An empty file name, in either place, is a wrong command line: the usage line, the reason, and
// nothing written.
TEST_F(Options, EmptyFileNamesAreRefused) {
    put_picture("in.bmp", fixtures::photo_like(64, 64, 23));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in.bmp", ""}, {"", "out.bmp"}, {"--fit", "--", "in.bmp", ""}}) {
        SCOPED_TRACE("\"" + args[args.size() - 2] + "\" \"" + args.back() + "\"");
        const run_result r = run("blockweave", args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("Use: blockweave ", 0), 0u) << r.out;
        EXPECT_NE(err().find("a file name is empty"), std::string::npos) << err();
        EXPECT_FALSE(fs::exists(dir / "ascii"));
        EXPECT_FALSE(fs::exists(dir / "ascii.html"));
    }
}

TEST_F(Options, OutputsThatWouldLoseSomethingAreRefusedFirst) {
    put_picture("in.bmp", fixtures::photo_like(64, 64, 23));
    const std::string picture_bytes = read_file(dir / "in.bmp");
    put_earlier_outputs(dir.path);
    fs::create_symlink("in.bmp", dir / "link.bmp");
    struct row {
        std::vector<std::string> args;
        const char* message;
    } table[] = {
        {{"in.bmp", "in.bmp"}, "ERROR: The output picture in.bmp is the input picture itself\n"},
        {{"in.bmp", "./link.bmp"}, "ERROR: The output picture ./link.bmp is the input picture itself\n"},
        {{"--record", "in.bmp", "in.bmp", "out.bmp"}, "ERROR: The record file in.bmp is the input picture itself\n"},
        {{"--page", "out.bmp", "in.bmp", "out.bmp"},
         "ERROR: The output picture and the page are the same file, out.bmp\n"},
        {{"in.bmp", "out.gif"},
         "ERROR: Cannot save picture out.gif: no writer for \".gif\" (the writers: .bmp, .png, .jpg, .webp, .pcx, .tga, .ans, .xb)\n"},
    };
    for (const auto& t : table) {
        const run_result r = run("blockweave", t.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, t.message);  // before the progress lines: nothing was started
        EXPECT_EQ(read_file(dir / "in.bmp"), picture_bytes);
        expect_earlier_outputs(dir.path);
    }
}

TEST_F(Options, AnsOutputIsTheExportOfTheRun) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 24));
    for (const char* ground : {"black", "mean"}) {
        SCOPED_TRACE(ground);
        ASSERT_EQ(run("blockweave", {"--ground", ground, "in.bmp", "art.ans"}).status, 0);
        ASSERT_EQ(run_program("blockweave-ansi", {"--ground", ground, "-o", "export.ans", "ascii"}, dir.path).status,
                  0);
        const std::string art = read_file(dir / "art.ans"), exported = read_file(dir / "export.ans");
        ASSERT_EQ(art.size(), exported.size());
        const std::size_t sauce = art.size() - 128;
        EXPECT_EQ(art.substr(0, sauce), exported.substr(0, sauce));      // the art itself, and 0x1A
        EXPECT_EQ(art.substr(sauce + 7, 35).substr(0, 6), "in.bmp");     // titled by the picture
        EXPECT_EQ(art.substr(sauce + 90), exported.substr(sauce + 90));  // sizes, type, flags, font
    }
    // The SAUCE fields given, in the converter (options after the names) and in the exporter:
    // title (35 characters), author and group (20 each), padded with spaces.
    const std::vector<std::string> fields = {"--title", "Harbour at dusk", "--author", "A. Weaver", "--group", "Blocks"};
    std::vector<std::string> convert = {"in.bmp", "art.ans"};
    convert.insert(convert.end(), fields.begin(), fields.end());
    ASSERT_EQ(run("blockweave", convert).status, 0) << err();
    std::vector<std::string> export_args = {"-o", "export.ans", "ascii"};
    export_args.insert(export_args.end(), fields.begin(), fields.end());
    ASSERT_EQ(run_program("blockweave-ansi", export_args, dir.path).status, 0);
    for (const char* name : {"art.ans", "export.ans"}) {
        SCOPED_TRACE(name);
        const std::string art = read_file(dir / name);
        const std::string sauce = art.substr(art.size() - 128);
        EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
        EXPECT_EQ(sauce.substr(7, 35), "Harbour at dusk" + std::string(20, ' '));
        EXPECT_EQ(sauce.substr(42, 20), "A. Weaver" + std::string(11, ' '));
        EXPECT_EQ(sauce.substr(62, 20), "Blocks" + std::string(14, ' '));
    }
}

// Options after the file names, as before them; "--" ends the options; --help anywhere before it.
TEST_F(Options, OptionsAfterTheFileNames) {
    put_picture("in.bmp", fixtures::photo_like(700, 500, 27));
    ASSERT_EQ(run("blockweave", {"--fit", "in.bmp", "before.png"}).status, 0);
    const std::string before = read_file(dir / "ascii");
    const run_result after = run("blockweave", {"in.bmp", "after.png", "--fit", "--quiet"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, "");
    EXPECT_TRUE(read_file(dir / "ascii") == before);
    const run_result help = run("blockweave", {"in.bmp", "out.bmp", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Use: blockweave [OPTION]... INPUT OUTPUT\n", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    fs::copy_file(dir / "in.bmp", dir / "--fit");
    const run_result dashes = run("blockweave", {"--quiet", "--", "--fit", "named.bmp"});
    EXPECT_EQ(dashes.status, 0) << dashes.out;
    EXPECT_TRUE(fs::exists(dir / "named.bmp"));
}

TEST_F(Options, InstalledProgramsRunFromAnEmptyFolder) {
    const fs::path prefix = dir / "prefix";
    const run_result install =
        run_command("cmake", {"--install", std::string(BLOCKWEAVE_BIN_DIR), "--prefix", prefix.string()}, dir.path);
    ASSERT_EQ(install.status, 0) << install.out;
    for (const char* file :
         {"bin/blockweave", "bin/blockweave-mean", "bin/blockweave-ansi", "share/blockweave/pdcfont.bmp",
          "share/man/man1/blockweave.1", "share/man/man1/blockweave-mean.1"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    fs::create_directory(dir / "empty");
    put_picture("empty/in.bmp", fixtures::photo_like(320, 200, 25));
    run_options o;
    o.unset.push_back("DISPLAY");
    const run_result r = run_command((prefix / "bin" / "blockweave-mean").string(),
                                     {"--no-window", "--fit", "in.bmp", "out.png"}, dir / "empty", o);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fs::file_size(dir / "empty" / "ascii"), 14000u);
    EXPECT_TRUE(fs::exists(dir / "empty" / "out.png"));
    // Both manual pages open as files too (blockweave-mean's is a page of its own, no link).
    for (const char* page : {"blockweave.1", "blockweave-mean.1"}) {
        SCOPED_TRACE(page);
        run_options man;
        man.environment = {"MANPAGER=cat", "MANWIDTH=80"};
        man.merge_stderr = true;
        const run_result shown = run_command("man", {"-l", (prefix / "share/man/man1" / page).string()}, dir.path, man);
        EXPECT_EQ(shown.status, 0) << shown.out;
        EXPECT_NE(shown.out.find("--output-dir"), std::string::npos) << shown.out;
    }
    // A built program run from a folder without a sheet finds the one beside it.
    fs::remove(dir / "empty" / "ascii");
    const run_result built = run_command(program_path("blockweave"), {"--no-window", "in.bmp", "out.bmp"}, dir / "empty", o);
    EXPECT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(fs::file_size(dir / "empty" / "ascii"), 14000u);
}

TEST_F(Options, BestGroundEverywhereTheArtGoes) {
    const picture input = fixtures::photo_like(640, 400, 26);
    put_picture("in.bmp", input);
    ASSERT_EQ(run("blockweave", {"--ground", "best", "in.bmp", "out.bmp"}).status, 0);
    const picture sheet = fixtures::decode24(read_file(dir / "pdcfont.bmp"));
    const std::string record_bytes = read_file(dir / "ascii");
    const picture saved = fixtures::decode24(read_file(dir / "out.bmp"));
    ASSERT_EQ(record_bytes.size(), 14000u);
    std::istringstream page(read_file(dir / "ascii.html"));
    std::string line;
    for (int n = 0; n < 4; ++n) std::getline(page, line);
    for (int r = 0; r < 25; ++r) {
        std::getline(page, line);
        for (int c = 0; c < 80; ++c) {
            const cell_result want = reference::match_best(input, sheet, c * 8, r * 16);
            ASSERT_EQ(cell(c, r), record(want.code, pack(want.mean_or_ground), pack(want.ink))) << c << "," << r;
            // The window (and so the saved picture) shows the fitted ground behind the glyph.
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i)
                    ASSERT_EQ(saved.at(c * 8 + i, r * 16 + j),
                              pack(reference::ink_at(sheet, want.code, i, j) ? want.ink : want.mean_or_ground));
            // The page: the ground as the cell's background.
            std::getline(page, line);
            char colours[64];
            std::snprintf(colours, sizeof colours, "BACKGROUND-COLOR: #%06x; COLOR: #%06x;", pack(want.mean_or_ground),
                          pack(want.ink));
            ASSERT_NE(line.find(colours), std::string::npos) << line;
        }
        std::getline(page, line);
    }
}

TEST_F(Options, ScaledPicturesKeepTheFilesOwnColours) {
    // An 8-bit BMP: the library's 6-bit palette turns 128, 64, 255 into 130, 65, 255 in the
    // default placement; a scaled picture is a new picture with the file's own colours.
    write_file(dir / "p8.bmp", bmp::encode8(64, 40, {{128, 64, 255}}, std::vector<std::uint8_t>(64 * 40, 0)));
    ASSERT_EQ(run("blockweave", {"p8.bmp", "out.bmp"}).status, 0);
    EXPECT_EQ(cell(0, 0), record(219, 0x8241FF, 0x8241FF));
    ASSERT_EQ(run("blockweave", {"--fit", "p8.bmp", "out.bmp"}).status, 0);
    EXPECT_EQ(cell(0, 0), record(219, 0x8040FF, 0x8040FF));
    EXPECT_EQ(cell(79, 24), record(219, 0x8040FF, 0x8040FF));
}

TEST_F(Options, PhotosComeOutUprightAndTransparencyShowsTheBackground) {
    // A landscape photo in four quadrants, stored turned a quarter (portrait) with EXIF
    // orientation 6, as cameras write it: upright in every placement.
    const int uw = 640, uh = 400;
    auto upright = [&](int x, int y) {
        return 0xFF000000u | (y < uh / 2 ? (x < uw / 2 ? red : green) : (x < uw / 2 ? blue : yellow));
    };
    writers::jpeg_options jo;
    jo.app1 = writers::exif_app1(6, true);
    // Orientation 6: the stored rows are the upright columns from the right, the stored columns
    // the upright rows from the top.
    write_file(dir / "turned.jpg",
               writers::jpeg(
                   uh, uw, [&](int x, int y) { return upright(uw - 1 - y, x); }, jo));
    for (const char* place : {"--fit", "--fill", "--background=white"}) {
        SCOPED_TRACE(place);
        ASSERT_EQ(run("blockweave-mean", {place, "turned.jpg", "out.bmp"}).status, 0);
        // Cells well inside each quadrant are (nearly) flat in its colour: the mean ground gives 176.
        const std::pair<std::pair<int, int>, std::uint32_t> probes[] = {
            {{10, 5}, red}, {{70, 5}, green}, {{10, 20}, blue}, {{70, 20}, yellow}};
        for (const auto& [at, want] : probes) {
            const std::string c = cell(at.first, at.second);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(static_cast<unsigned char>(c[1 + k]), want >> (16 - 8 * k) & 0xFF, 4)
                    << at.first << "," << at.second;
        }
    }
    // A PNG whose left half is transparent and right half half-transparent black: the
    // background shows through, composited.
    write_file(dir / "clear.png",
               writers::png_rgba(640, 400, [](int x, int) { return x < 320 ? 0x00FF0000u : 0x80000000u; }));
    ASSERT_EQ(run("blockweave", {"--background", "#2040ff", "clear.png", "out.bmp"}).status, 0);
    EXPECT_EQ(cell(0, 0), record(219, 0x2040FF, 0x2040FF));
    EXPECT_EQ(cell(79, 24), record(219, 0x10207F, 0x10207F));  // 127/255 of the background
}

TEST_F(Options, PictureFromStandardInput) {
    put_picture("in.bmp", fixtures::photo_like(640, 400, 27));
    ASSERT_EQ(run("blockweave", {"in.bmp", "file.bmp"}).status, 0);
    const std::string record_from_file = read_file(dir / "ascii");
    run_options o;
    o.input_file = (dir / "in.bmp").string();
    o.unset.push_back("DISPLAY");
    const run_result r = run_program("blockweave", {"--no-window", "-", "piped.bmp"}, dir.path, o);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir / "ascii"), record_from_file);
    EXPECT_EQ(read_file(dir / "piped.bmp"), read_file(dir / "file.bmp"));
    // Nothing on standard input is an error naming it.
    o.input_file = "/dev/null";
    const run_result empty = run_program("blockweave", {"--no-window", "--quiet", "-", "piped.bmp"}, dir.path, o);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out.rfind("ERROR: Picture file (-) ", 0), 0u) << empty.out;
}
