// The command line, read into settings.
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

using namespace blockweave;

namespace {

// What one command line gave: the tests look at run when the outcome is run, and at problem when
// it is wrong.
struct parsed {
    command_line outcome;
    settings run;
    std::string problem;
};

// Calls read_settings the way main would, with the program name first and a null after the last
// argument. The ground passed in is the program's default, which --ground may override.
parsed read(std::vector<std::string> args, ground_model ground = ground_model::black) {
    args.insert(args.begin(), "blockweave");
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so the program name has to be inserted before
    // this loop: a later insert could move the strings and leave the pointers dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    parsed p;
    // The count comes from args, not argv, so the closing null is not counted.
    p.outcome = read_settings(static_cast<int>(args.size()), argv.data(), ground, p.run, p.problem);
    return p;
}

}  // namespace

// Two names alone are enough. The ground must come back as whichever default was passed in, so
// both are tried; the other defaults are the same for either.
TEST(Settings, WithoutOptionsTheClassicRun) {
    for (ground_model ground : {ground_model::black, ground_model::mean}) {
        const parsed p = read({"in.bmp", "out.bmp"}, ground);
        ASSERT_EQ(p.outcome, command_line::run);
        EXPECT_EQ(p.run.input, "in.bmp");
        EXPECT_EQ(p.run.output, "out.bmp");
        EXPECT_EQ(p.run.place, placement::corner);
        EXPECT_EQ(p.run.background, (colour{255, 255, 255}));
        EXPECT_EQ(p.run.ground, ground);
        EXPECT_EQ(p.run.font, "");
        EXPECT_EQ(p.run.record, "ascii");
        EXPECT_EQ(p.run.page, "ascii.html");
        EXPECT_TRUE(p.run.window);
        EXPECT_FALSE(p.run.quiet);
    }
}

TEST(Settings, EveryOptionInBothForms) {
    // Mixes "--name value" with "--name=value". Hex digits may be of either case: #1F8a40 is 31,
    // 138, 64. The default ground here is black, so best can only come from the option.
    const parsed p = read({"--fill", "--background", "#1F8a40", "--ground=best", "--font", "f.png", "--record=r",
                           "--page", "p.html", "--no-window", "--quiet", "--", "-in.png", "out.png"});
    ASSERT_EQ(p.outcome, command_line::run) << p.problem;
    EXPECT_EQ(p.run.place, placement::fill);
    EXPECT_EQ(p.run.background, (colour{31, 138, 64}));
    EXPECT_EQ(p.run.ground, ground_model::best);
    EXPECT_EQ(p.run.font, "f.png");
    EXPECT_EQ(p.run.record, "r");
    EXPECT_EQ(p.run.page, "p.html");
    EXPECT_FALSE(p.run.window);
    EXPECT_TRUE(p.run.quiet);
    EXPECT_EQ(p.run.input, "-in.png");  // after "--", a name that starts with a dash
    EXPECT_EQ(read({"--fit", "--background=black", "--ground", "mean", "-", "o.bmp"}).run.place, placement::fit);
    EXPECT_EQ(read({"--background=black", "-", "o.bmp"}).run.background, (colour{0, 0, 0}));
    // A lone dash is taken as the input name, not as an option.
    EXPECT_EQ(read({"--background", "white", "-", "o.bmp"}).run.input, "-");
}

// Options stand anywhere before "--"; after it every argument is a name.
TEST(Settings, OptionsAfterTheNamesAndManyPictures) {
    // An option's value is not counted as a name: "Cafe", "me" and "us" go to their options, which
    // leaves just in.png and out.jpg as input and output.
    const parsed after = read({"in.png", "--fit", "out.jpg", "--quality=70", "--title", "Cafe", "--author",
                               "me", "--group", "us"});
    ASSERT_EQ(after.outcome, command_line::run) << after.problem;
    EXPECT_EQ(after.run.input, "in.png");
    EXPECT_EQ(after.run.output, "out.jpg");
    EXPECT_EQ(after.run.place, placement::fit);
    EXPECT_EQ(after.run.quality, 70);
    EXPECT_EQ(read({"in.png", "out.png", "--help"}).outcome, command_line::help);
    // The same words that would be options before "--" are plain names here, so --help does not
    // bring up the help and --fit is the input.
    const parsed dashes = read({"--", "--fit", "--help"});
    ASSERT_EQ(dashes.outcome, command_line::run) << dashes.problem;
    EXPECT_EQ(dashes.run.input, "--fit");
    EXPECT_EQ(dashes.run.output, "--help");

    // With --output-dir every name is an input and none is the output. They keep their order,
    // whether they stand before, between or after the options or behind "--". The window goes off
    // without --no-window, and the format is stored with its dot: jpg becomes .jpg.
    const parsed many = read({"a.jpg", "--output-dir", "out", "b.png", "--format=jpg", "--jobs", "3", "--", "-c.gif"});
    ASSERT_EQ(many.outcome, command_line::run) << many.problem;
    EXPECT_TRUE(many.run.batch());
    EXPECT_FALSE(many.run.window);
    EXPECT_EQ(many.run.output_dir, "out");
    EXPECT_EQ(many.run.inputs, (std::vector<std::string>{"a.jpg", "b.png", "-c.gif"}));
    EXPECT_EQ(many.run.format, ".jpg");
    EXPECT_EQ(many.run.jobs, 3);
    const parsed defaults = read({"--output-dir", "out", "a.jpg"});
    EXPECT_EQ(defaults.run.format, ".png");
    // The option itself accepts only 1 to 256, so 0 can only mean that no number of jobs was
    // given.
    EXPECT_EQ(defaults.run.jobs, 0);
}

// SAUCE fields: printable ASCII, as long as the field.
TEST(Settings, SauceFieldsAreChecked) {
    // Title and author are exactly at their limits, 35 and 20 characters; the table below starts
    // with one character more of each.
    const parsed p = read({"--title", std::string(35, 't'), "--author", std::string(20, 'a'), "--group", "g", "i", "o.ans"});
    ASSERT_EQ(p.outcome, command_line::run) << p.problem;
    EXPECT_EQ(p.run.sauce.title, std::string(35, 't'));
    EXPECT_EQ(p.run.sauce.author, std::string(20, 'a'));
    EXPECT_EQ(p.run.sauce.group, "g");
    // Besides length, two kinds of character are refused: the bytes C3 A9, an accented letter in
    // UTF-8, and a tab, which is ASCII but not printable.
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } table[] = {
        {{"--title", std::string(36, 't'), "i", "o.ans"}, "--title takes at most 35 characters"},
        {{"--author=" + std::string(21, 'a'), "i", "o.ans"}, "--author takes at most 20 characters"},
        {{"--group", "caf\xC3\xA9", "i", "o.ans"},
         "--group takes printable ASCII characters (SAUCE fields are code page 437)"},
        {{"--title", "a\tb", "i", "o.ans"}, "--title takes printable ASCII characters (SAUCE fields are code page 437)"},
    };
    for (const auto& t : table) {
        const parsed q = read(t.args);
        EXPECT_EQ(q.outcome, command_line::wrong) << t.problem;
        EXPECT_EQ(q.problem, t.problem);
    }
}

TEST(Settings, HelpAndVersionWinOverTheRest) {
    EXPECT_EQ(read({"--help"}).outcome, command_line::help);
    // One name alone would be an error, yet the help is still what is asked for.
    EXPECT_EQ(read({"-h", "x"}).outcome, command_line::help);
    EXPECT_EQ(read({"--version"}).outcome, command_line::version);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The folder is cut from the program's path before the name is shown.
    EXPECT_EQ(version_text("/usr/bin/blockweave-mean").rfind("blockweave-mean ", 0), 0u);
    const std::string help = help_text("blockweave-mean", ground_model::mean);
    // The help opens with the whole usage text, so the checks on usage below hold for the start of
    // the help as well.
    EXPECT_EQ(help.rfind(usage_text("blockweave-mean"), 0), 0u);
    EXPECT_EQ(usage_text("blockweave-mean").rfind("Use: blockweave-mean [OPTION]... INPUT OUTPUT\n", 0), 0u);
    EXPECT_EQ(usage_text("blockweave-mean").find(".bmp"), std::string::npos);
    // The last entry, "Exit status", is a heading to be found in the text, not an option. A new
    // option should be added to this list, or its absence from the help goes unnoticed.
    for (const char* option :
         {"--fit", "--fill", "--background", "--ground", "--font", "--record", "--page", "--no-window", "--hold",
          "--quality", "--title", "--author", "--group", "--output-dir", "--format", "--jobs", "--quiet", "--help",
          "--version", "Exit status"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The help names the ground it was given as the default, so each program describes its own.
    EXPECT_NE(help.find("default: mean"), std::string::npos);
}

// The messages are compared whole, so any change of wording in the parser has to be made here too.
// An option can be refused for its value, for its partner, as --fit with --fill, or for the kind
// of run, as --jobs without --output-dir.
TEST(Settings, WrongCommandLinesSayWhat) {
    // Some rows differ only in small ways that matter. An empty value is reported under the option
    // as typed, "--page" or "--font=". A shortened name that fits several options is refused with
    // all of them listed: --gr fits --ground and --group. Numbers must be used up to the last
    // character, so "2x" fails like "0". After "--", --fit counts as a third name.
    struct row {
        std::vector<std::string> args;
        const char* problem;
    } table[] = {
        {{}, "expected an input and an output picture"},
        {{"in.bmp"}, "expected an input and an output picture"},
        {{"a", "b", "c"}, "expected two arguments, not 3 (--output-dir DIR converts many)"},
        {{"a", "--page", "", "b"}, "--page needs a file name"},
        {{"a", "b", "--bogus"}, "unknown option --bogus"},
        {{"a", "b", "--fit", "--fill"}, "choose one of --fit and --fill"},
        {{"in.bmp", "out.bmp", "extra"}, "expected two arguments, not 3 (--output-dir DIR converts many)"},
        {{"--", "in.bmp", "out.bmp", "--fit"}, "expected two arguments, not 3 (--output-dir DIR converts many)"},
        {{"--output-dir", "d"}, "--output-dir needs the pictures to convert"},
        {{"--output-dir=", "a"}, "--output-dir= needs a folder name"},
        {{"--output-dir", "d", "a", ""}, "a file name is empty"},
        {{"--output-dir", "d", "a", "-"}, "standard input (-) is one picture: convert it on its own"},
        {{"--output-dir", "d", "--record", "r", "a"},
         "--record and --page name one file; with --output-dir each picture's record and page are "
         "DIR/NAME.ascii and DIR/NAME.html"},
        {{"--output-dir", "d", "--hold", "a"}, "--hold is for the window of one picture; --output-dir converts without one"},
        {{"--format", "png", "a", "b"}, "--format is for --output-dir; one picture's format is OUTPUT's extension"},
        {{"--jobs", "2", "a", "b"}, "--jobs is for --output-dir"},
        {{"--hold", "--no-window", "a", "b"}, "--hold keeps the art in the window: it does not go with --no-window"},
        {{"--output-dir", "d", "--format", "gif", "a"},
         "--format takes one of .bmp, .png, .jpg, .webp, .pcx, .tga, .ans, .xb (without the dot), not \"gif\""},
        {{"--output-dir", "d", "--jobs", "0", "a"}, "--jobs takes a number from 1 to 256, not \"0\""},
        {{"--output-dir", "d", "--jobs", "2x", "a"}, "--jobs takes a number from 1 to 256, not \"2x\""},
        {{"--quality", "101", "a", "b.jpg"}, "--quality takes a number from 1 to 100, not \"101\""},
        {{"--bogus", "a", "b"}, "unknown option --bogus"},
        {{"--bogus=1", "a", "b"}, "unknown option --bogus"},
        {{"-x", "a", "b"}, "unknown option -x"},
        {{"--gr", "mean", "a", "b"}, "--gr is ambiguous: --ground or --group"},
        {{"--f", "a", "b"}, "--f is ambiguous: --fit, --fill, --font or --format"},
        {{"--font"}, "--font needs a value"},
        {{"--font=", "a", "b"}, "--font= needs a file name"},
        {{"--fit", "--fill", "a", "b"}, "choose one of --fit and --fill"},
        {{"--ground", "grey", "a", "b"}, "--ground takes black, mean or best, not \"grey\""},
        {{"--background", "#12345", "a", "b"}, "--background takes #rrggbb, black or white, not \"#12345\""},
        {{"--background", "#12345g", "a", "b"}, "--background takes #rrggbb, black or white, not \"#12345g\""},
        {{"--background", "red", "a", "b"}, "--background takes #rrggbb, black or white, not \"red\""},
        {{"", "b"}, "a file name is empty"},
        {{"a", ""}, "a file name is empty"},
        {{"", ""}, "a file name is empty"},
        {{"--fit", "--", "in.bmp", ""}, "a file name is empty"},
    };
    for (const auto& t : table) {
        const parsed p = read(t.args);
        // Both are labelled with the expected message, since the rows have no names of their own
        // and a failure must show which one it was.
        EXPECT_EQ(p.outcome, command_line::wrong) << t.problem;
        EXPECT_EQ(p.problem, t.problem);
    }
}
