// The converter's operator new and delete, built into this test as into the converter: big blocks
// from the huge-page region, the rest and whatever it cannot hold from malloc.
#include "big_blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace blockweave;

TEST(NewDelete, BigBlocksComeFromTheRegionTheRestFromMalloc) {
    const big_block_region& region = program_region();
    ASSERT_GT(region.capacity(), 0u) << "the region could not be reserved";
    const std::size_t before = region.in_use();
    {
        std::vector<std::uint32_t> picture(640 * 400, 7);  // 1 MiB
        std::vector<char> small(100);
        EXPECT_TRUE(region.holds(picture.data()));
        EXPECT_FALSE(region.holds(small.data()));
        EXPECT_GE(region.in_use(), before + picture.size() * 4);
        EXPECT_EQ(picture.back(), 7u);
        // A block just under the threshold and one at it.
        const auto under = std::make_unique<char[]>(big_block - 1), at = std::make_unique<char[]>(big_block);
        EXPECT_FALSE(region.holds(under.get()));
        EXPECT_TRUE(region.holds(at.get()));
    }
    EXPECT_EQ(region.in_use(), before);
}

TEST(NewDelete, WhatTheRegionCannotHoldComesFromMalloc) {
    const big_block_region& region = program_region();
    std::vector<std::uint32_t> bigger(region.capacity() / 4 + 1);  // more than the whole region
    EXPECT_FALSE(region.holds(bigger.data()));
    bigger.back() = 3;
    EXPECT_EQ(bigger.back(), 3u);
}

TEST(NewDelete, ImpossibleSizesFailAsTheStandardSays) {
    const std::size_t impossible = std::size_t{1} << 62;
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](impossible, std::nothrow), nullptr);
    EXPECT_THROW(::operator delete(::operator new(impossible)), std::bad_alloc);
    void* zero = ::operator new(0);  // a unique pointer, freed like any other
    EXPECT_NE(zero, nullptr);
    ::operator delete(zero);
}

// Threads taking and giving back blocks of every size at once.
TEST(NewDelete, ThreadsTogether) {
    const big_block_region& region = program_region();
    const std::size_t before = region.in_use();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int round = 0; round < 200; ++round) {
                std::vector<std::string> blocks;
                for (int k = 0; k < 8; ++k) blocks.emplace_back(static_cast<std::size_t>((k + t) * 40000 + round), 'a' + t);
                for (const auto& b : blocks)
                    if (!b.empty() && (b.front() != 'a' + t || b.back() != 'a' + t)) std::abort();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(region.in_use(), before);
}
