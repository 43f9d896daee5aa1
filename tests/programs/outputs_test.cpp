// Output files on every failure path: earlier files stay as they were, the record file and the
// page are replaced together or not at all, no temporary file is left, and the reason is the
// real one.
#include "earlier_outputs.h"
#include "fixtures.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <climits>

namespace {

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp");
        write_file(dir / "in.bmp", fixtures::encode24(fixtures::photo_like(640, 400, 31)));
    }
    run_result run(const std::vector<std::string>& args, run_options o = {}) {
        std::vector<std::string> all = {"--no-window", "--quiet"};
        all.insert(all.end(), args.begin(), args.end());
        o.unset.push_back("DISPLAY");
        return run_program("blockweave", all, dir.path, o);
    }
    // Names in the folder that the program may have left behind.
    std::vector<std::string> temporaries() {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir.path))
            if (e.path().filename().string().rfind(".blockweave-", 0) == 0) out.push_back(e.path().string());
        return out;
    }
    temp_dir dir;
};

}  // namespace

TEST_F(Outputs, PictureThatCannotBeMovedIntoPlaceLeavesNoTemporary) {
    fs::create_directory(dir / "folder.bmp");
    const std::string long_name(NAME_MAX + 1, 'x');
    struct row {
        std::string output, reason;
    } table[] = {{"folder.bmp", "Is a directory"},
                 {long_name + ".bmp", "File name too long"},
                 {long_name + ".tga", "File name too long"}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.reason);
        const run_result r = run({"in.bmp", t.output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "ERROR: Cannot save picture " + t.output + ": " + t.reason + "\n");
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder.bmp"));
}

TEST_F(Outputs, RecordFileAndPageAreReplacedTogether) {
    put_earlier_outputs(dir.path);
    // The record file cannot be replaced (a folder holds its name): the page stays too.
    fs::remove(dir / "ascii");
    fs::create_directory(dir / "ascii");
    const run_result r = run({"in.bmp", "out.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR: Cannot write ascii: Is a directory\n");
    EXPECT_EQ(read_file(dir / "ascii.html"), "earlier page");
    EXPECT_EQ(read_file(dir / "out.bmp"), "earlier picture");
    // The page cannot be replaced, after the record file was: the record file is put back.
    fs::remove(dir / "ascii");
    write_file(dir / "ascii", "earlier record");
    fs::remove(dir / "ascii.html");
    fs::create_directory(dir / "ascii.html");
    const run_result second = run({"in.bmp", "out.bmp"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "ERROR: Cannot write ascii.html: Is a directory\n");
    EXPECT_EQ(read_file(dir / "ascii"), "earlier record");
    // With no earlier record file, none is left.
    fs::remove(dir / "ascii");
    EXPECT_EQ(run({"in.bmp", "out.bmp"}).status, 1);
    EXPECT_FALSE(fs::exists(dir / "ascii"));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(Outputs, StickyFolderOfSomeoneElse) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    // A sticky folder where the earlier outputs belong to someone else: they cannot be
    // replaced, and nothing of the run is left in their place.
    const fs::path sticky = dir / "shared";
    fs::create_directory(sticky);
    fs::copy_file(dir / "in.bmp", sticky / "in.bmp");
    fs::copy_file(dir / "pdcfont.bmp", sticky / "pdcfont.bmp");
    put_earlier_outputs(sticky);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    for (const char* name : {"ascii", "ascii.html", "out.bmp"})
        ASSERT_EQ(chown((sticky / name).c_str(), 65534, 65534), 0);
    run_options o;
    o.obey_permissions = true;
    o.unset.push_back("DISPLAY");
    // The page belongs to someone else; the record file may be replaced but must not be.
    ASSERT_EQ(chown((sticky / "ascii").c_str(), 0, 0), 0);
    const run_result r = run_program("blockweave", {"--no-window", "--quiet", "in.bmp", "out.bmp"}, sticky, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR: Cannot write ascii.html: Operation not permitted\n");
    expect_earlier_outputs(sticky);
    // The picture belongs to someone else.
    fs::remove(sticky / "ascii.html");
    const run_result pic = run_program("blockweave", {"--no-window", "--quiet", "in.bmp", "out.bmp"}, sticky, o);
    EXPECT_EQ(pic.status, 1);
    EXPECT_EQ(pic.out, "ERROR: Cannot save picture out.bmp: Operation not permitted\n");
    EXPECT_EQ(read_file(sticky / "out.bmp"), "earlier picture");
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(Outputs, FullDiskIsReportedWithItsReason) {
    // A file size limit between the page's size and the picture's: the picture's write fails
    // as on a full disk, for every writer.
    put_earlier_outputs(dir.path);
    run_options small_disk;
    small_disk.file_size_limit = 300000;
    for (const char* output : {"out.bmp", "out.tga"}) {
        SCOPED_TRACE(output);
        write_file(dir / output, "earlier picture");
        const run_result r = run({"in.bmp", output}, small_disk);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string("ERROR: Cannot save picture ") + output + ": File too large\n");
        EXPECT_EQ(read_file(dir / output), "earlier picture");
    }
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}
