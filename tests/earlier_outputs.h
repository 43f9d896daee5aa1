// Earlier outputs with known contents, to see that a run that fails leaves them alone.
#pragma once

#include "temp_dir.h"

#include <gtest/gtest.h>

inline void put_earlier_outputs(const fs::path& dir) {
    write_file(dir / "ascii", "earlier record");
    write_file(dir / "ascii.html", "earlier page");
    write_file(dir / "out.bmp", "earlier picture");
}

inline void expect_earlier_outputs(const fs::path& dir) {
    EXPECT_EQ(read_file(dir / "ascii"), "earlier record");
    EXPECT_EQ(read_file(dir / "ascii.html"), "earlier page");
    EXPECT_EQ(read_file(dir / "out.bmp"), "earlier picture");
}
