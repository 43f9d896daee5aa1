// Earlier outputs with known contents, to see that a run that fails leaves them alone.
#pragma once

#include "temp_dir.h"

#include <gtest/gtest.h>

// Writes three files with fixed contents into a directory, and later reports a test failure for
// each one whose bytes have changed. A test puts them there before the run that should fail and
// checks them afterwards; both functions must keep the same names and contents.
inline void put_earlier_outputs(const fs::path& dir) {
    write_file(dir / "ascii", "earlier record");
    write_file(dir / "ascii.html", "earlier page");
    write_file(dir / "out.bmp", "earlier picture");
}

inline void expect_earlier_outputs(const fs::path& dir) {
    const std::pair<const char*, const char*> earlier[] = {
        {"ascii", "earlier record"}, {"ascii.html", "earlier page"}, {"out.bmp", "earlier picture"}};
    for (const auto& [name, contents] : earlier) {
        const std::string now = read_file(dir / name);
        EXPECT_TRUE(now == contents) << name << " was replaced: " << now.size() << " bytes, beginning "
                                     << ::testing::PrintToString(now.substr(0, 40));
    }
}
