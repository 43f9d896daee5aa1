/*
 * Exercises replacing a file by way of a temporary one beside it. begin creates the temporary in
 * the target's folder, finish fills it, and commit_together moves it over the target's name;
 * discard, or the end of the pending_file's life, removes it instead. Each test works in its own
 * temp_dir and passes stray_files the names it expects there, so that a leftover temporary shows
 * up as an extra entry.
 */
#include "atomic_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace blockweave;

TEST(AtomicFile, ReplacesOnlyWhenCommitted) {
    temp_dir dir;
    const auto name = (dir / "ascii").string();
    write_file(name, "old");
    pending_file f;
    std::string error;
    ASSERT_TRUE(f.begin(name, error)) << error;
    ASSERT_TRUE(f.finish("new contents", error)) << error;
    EXPECT_EQ(read_file(name), "old");  // complete but not yet moved into place
    ASSERT_TRUE(commit_together({&f}, error)) << error;
    EXPECT_EQ(read_file(name), "new contents");
    EXPECT_TRUE(stray_files(dir.path, {"ascii"}).empty());
    // Permissions as for any newly created file, not the temporary file's private 0600.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so the old mask goes back at once; until then the
    // whole process runs with mask 0.
    umask(mask);
    // With a mask of 022 this expects 0644.
    EXPECT_EQ(static_cast<mode_t>(fs::status(name).permissions()), 0666 & ~mask);
}

TEST(AtomicFile, DiscardLeavesEarlierFileAndNoTemporary) {
    temp_dir dir;
    const auto name = (dir / "ascii.html").string();
    write_file(name, "earlier");
    pending_file f;
    std::string error;
    ASSERT_TRUE(f.begin(name, error));
    EXPECT_EQ(stray_files(dir.path, {"ascii.html"}).size(), 1u);
    f.discard();
    // A second discard must change nothing.
    f.discard();
    EXPECT_EQ(read_file(name), "earlier");
    EXPECT_TRUE(stray_files(dir.path, {"ascii.html"}).empty());
}

TEST(AtomicFile, SymbolicLinkIsReplacedNotWrittenThrough) {
    temp_dir dir;
    write_file(dir / "target", "keep me");
    fs::create_symlink(dir / "target", dir / "ascii");
    pending_file f;
    std::string error;
    ASSERT_TRUE(f.begin((dir / "ascii").string(), error));
    ASSERT_TRUE(f.finish("art", error));
    ASSERT_TRUE(commit_together({&f}, error));
    // is_symlink looks at the name itself, whereas reading through a surviving link would also
    // give "art".
    EXPECT_FALSE(fs::is_symlink(dir / "ascii"));
    EXPECT_EQ(read_file(dir / "ascii"), "art");
    EXPECT_EQ(read_file(dir / "target"), "keep me");
}

TEST(AtomicFile, TemporaryNameKeepsTheExtension) {
    temp_dir dir;
    pending_file f;
    std::string error;
    ASSERT_TRUE(f.begin((dir / "out.Bmp").string(), error));
    // No names are expected: nothing has been committed, so the temporary is the only entry.
    const auto temporaries = stray_files(dir.path, {});
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_EQ(fs::path(temporaries.front()).extension(), ".Bmp");
    f.discard();
}

TEST(AtomicFile, CreationFailureIsReported) {
    temp_dir dir;
    pending_file f;
    std::string error;
    EXPECT_FALSE(f.begin((dir / "no such folder" / "ascii").string(), error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(AtomicFile, WriteFailureIsReportedAndLosesNothing) {
    // A file size limit makes the write fail (EFBIG); the process must not die of SIGXFSZ.
    guard_pending_files();
    temp_dir dir;
    const auto name = (dir / "ascii").string();
    write_file(name, "earlier");
    pending_file f;
    std::string error;
    ASSERT_TRUE(f.begin(name, error));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 5000 bytes cannot fit under the limit of 1000. The result is kept, not asserted here,
    // because a failed ASSERT would return with the limit still in force for later tests.
    const bool ok = f.finish(std::string(5000, 'x'), error);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    f.discard();
    EXPECT_EQ(read_file(name), "earlier");
    EXPECT_TRUE(stray_files(dir.path, {"ascii"}).empty());
}

TEST(AtomicFile, APendingFileThatGoesUncommittedRemovesItself) {
    temp_dir dir;
    const auto name = (dir / "ascii").string();
    write_file(name, "earlier");
    {
        // The inner scope ends f's life after finish, with neither commit nor discard.
        pending_file f;
        std::string error;
        ASSERT_TRUE(f.begin(name, error)) << error;
        ASSERT_TRUE(f.finish("never committed", error)) << error;
        EXPECT_EQ(stray_files(dir.path, {"ascii"}).size(), 1u);
    }
    EXPECT_EQ(read_file(name), "earlier");
    EXPECT_TRUE(stray_files(dir.path, {"ascii"}).empty());
}

TEST(AtomicFile, WriteFileAtomicallySaysWhichStepFailed) {
    temp_dir dir;
    std::string error;
    EXPECT_EQ(write_file_atomically((dir / "new.bin").string(), "bytes", error), file_write::done) << error;
    EXPECT_EQ(read_file(dir / "new.bin"), "bytes");
    EXPECT_EQ(write_file_atomically((dir / "missing" / "new.bin").string(), "bytes", error), file_write::not_created);
    // rfind from position 0 can match only at the start, so 0 means the message begins with the
    // target's path, not the temporary's.
    EXPECT_EQ(error.rfind((dir / "missing" / "new.bin").string() + ": ", 0), 0u) << error;
    // A folder under the name: the file is written but cannot be moved into place.
    fs::create_directory(dir / "taken");
    // A rename cannot put a regular file over a directory.
    EXPECT_EQ(write_file_atomically((dir / "taken").string(), "bytes", error), file_write::not_written);
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_TRUE(stray_files(dir.path, {"new.bin", "taken"}).empty());
}
