// The command line, read into settings.
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

using namespace blockweave;

namespace {

struct parsed {
    command_line outcome;
    settings run;
    std::string problem;
};

parsed read(std::vector<std::string> args, ground_model ground = ground_model::black) {
    args.insert(args.begin(), "blockweave");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    parsed p;
    p.outcome = read_settings(static_cast<int>(args.size()), argv.data(), ground, p.run, p.problem);
    return p;
}

}  // namespace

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
    EXPECT_EQ(read({"--background", "white", "-", "o.bmp"}).run.input, "-");
}

TEST(Settings, HelpAndVersionWinOverTheRest) {
    EXPECT_EQ(read({"--help"}).outcome, command_line::help);
    EXPECT_EQ(read({"-h", "x"}).outcome, command_line::help);
    EXPECT_EQ(read({"--version"}).outcome, command_line::version);
    EXPECT_EQ(version_text("/usr/bin/blockweave-mean").rfind("blockweave-mean ", 0), 0u);
    const std::string help = help_text(ground_model::mean);
    EXPECT_EQ(help.rfind(usage_line, 0), 0u);
    for (const char* option : {"--fit", "--fill", "--background", "--ground", "--font", "--record", "--page",
                               "--no-window", "--quiet", "--help", "--version", "Exit status"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(help.find("default: mean"), std::string::npos);
}

TEST(Settings, WrongCommandLinesSayWhat) {
    struct row {
        std::vector<std::string> args;
        const char* problem;
    } table[] = {
        {{}, "expected an input and an output picture"},
        {{"in.bmp"}, "expected an input and an output picture"},
        {{"a", "b", "c"}, "expected two arguments, not 3"},
        {{"in.bmp", "out.bmp", "--fit"}, "expected two arguments, not 3"},  // options come first
        {{"--bogus", "a", "b"}, "unknown option --bogus"},
        {{"--bogus=1", "a", "b"}, "unknown option --bogus"},
        {{"-x", "a", "b"}, "unknown option -x"},
        {{"--font"}, "--font needs a value"},
        {{"--font=", "a", "b"}, "--font= needs a file name"},
        {{"--fit", "--fill", "a", "b"}, "choose one of --fit and --fill"},
        {{"--ground", "grey", "a", "b"}, "--ground takes black, mean or best, not \"grey\""},
        {{"--background", "#12345", "a", "b"}, "--background takes #rrggbb, black or white, not \"#12345\""},
        {{"--background", "#12345g", "a", "b"}, "--background takes #rrggbb, black or white, not \"#12345g\""},
        {{"--background", "red", "a", "b"}, "--background takes #rrggbb, black or white, not \"red\""},
        {{"", "b"}, "a file name is empty"},
    };
    for (const auto& t : table) {
        const parsed p = read(t.args);
        EXPECT_EQ(p.outcome, command_line::wrong) << t.problem;
        EXPECT_EQ(p.problem, t.problem);
    }
}
