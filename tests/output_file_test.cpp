/*
 * Takes a pending file through its stages, with a fresh temporary folder for each test. begin_file
 * creates a temporary beside the target, finish_file writes the contents and commit_file puts the
 * result in the target's place, while discard_file abandons it. Until the commit the target keeps
 * its earlier contents, and stray_files shows whether a temporary is left behind.
 */
#include "output_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace blockweave;

TEST(OutputFile, ReplacesOnlyWhenCommitted) {
    temp_dir dir;
    const auto name = (dir / "ascii").string();
    write_file(name, "old");
    pending_file f;
    std::string error;
    ASSERT_TRUE(begin_file(f, name, error)) << error;
    ASSERT_TRUE(finish_file(f, "new contents", error)) << error;
    EXPECT_EQ(read_file(name), "old");  // complete but not yet moved into place
    ASSERT_TRUE(commit_file(f, error)) << error;
    EXPECT_EQ(read_file(name), "new contents");
    EXPECT_TRUE(stray_files(dir.path, {"ascii"}).empty());
    // Permissions as for any newly created file, not the temporary file's private 0600.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // expected mode is 0666 & ~022 = 0644.
    umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(name).permissions()), 0666 & ~mask);
}

TEST(OutputFile, DiscardLeavesEarlierFileAndNoTemporary) {
    temp_dir dir;
    const auto name = (dir / "ascii.html").string();
    write_file(name, "earlier");
    pending_file f;
    std::string error;
    ASSERT_TRUE(begin_file(f, name, error));
    EXPECT_EQ(stray_files(dir.path, {"ascii.html"}).size(), 1u);
    discard_file(f);
    // Discarding twice must do no harm to the earlier file.
    discard_file(f);
    EXPECT_EQ(read_file(name), "earlier");
    EXPECT_TRUE(stray_files(dir.path, {"ascii.html"}).empty());
}

TEST(OutputFile, SymbolicLinkIsReplacedNotWrittenThrough) {
    temp_dir dir;
    write_file(dir / "target", "keep me");
    fs::create_symlink(dir / "target", dir / "ascii");
    pending_file f;
    std::string error;
    ASSERT_TRUE(begin_file(f, (dir / "ascii").string(), error));
    ASSERT_TRUE(finish_file(f, "art", error));
    ASSERT_TRUE(commit_file(f, error));
    EXPECT_FALSE(fs::is_symlink(dir / "ascii"));
    EXPECT_EQ(read_file(dir / "ascii"), "art");
    EXPECT_EQ(read_file(dir / "target"), "keep me");
}

TEST(OutputFile, TemporaryNameKeepsTheExtension) {
    temp_dir dir;
    pending_file f;
    std::string error;
    ASSERT_TRUE(begin_file(f, (dir / "out.Bmp").string(), error));
    EXPECT_EQ(fs::path(f.temp_name).extension(), ".Bmp");
    // A temporary in the target's own folder can be renamed over it without crossing file systems.
    EXPECT_EQ(fs::path(f.temp_name).parent_path(), dir.path);
    discard_file(f);
}

TEST(OutputFile, CreationFailureIsReported) {
    temp_dir dir;
    pending_file f;
    std::string error;
    EXPECT_FALSE(begin_file(f, (dir / "no such folder" / "ascii").string(), error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(OutputFile, WriteFailureIsReportedAndLosesNothing) {
    // A file size limit makes the write fail (EFBIG); the process must not die of SIGXFSZ.
    guard_pending_files();
    temp_dir dir;
    const auto name = (dir / "ascii").string();
    write_file(name, "earlier");
    pending_file f;
    std::string error;
    ASSERT_TRUE(begin_file(f, name, error));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit drops, so the old value can be restored without privileges; the 5000
    // bytes written below exceed it.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = finish_file(f, std::string(5000, 'x'), error);
    // Restored before the checks, because the limit applies to the whole process and would affect
    // later writes too.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    discard_file(f);
    EXPECT_EQ(read_file(name), "earlier");
    EXPECT_TRUE(stray_files(dir.path, {"ascii"}).empty());
}
