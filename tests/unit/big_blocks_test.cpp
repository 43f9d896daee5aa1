// The region the converter's big blocks of memory come from.
#include "big_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace blockweave;

TEST(BigBlocks, BlocksAreDistinctAlignedAndReusedWhenFreed) {
    big_block_region region(std::size_t{8} << 20);
    ASSERT_EQ(region.capacity(), std::size_t{8} << 20);
    void* a = region.allocate(1 << 20);
    void* b = region.allocate(1 << 20);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(region.holds(a) && region.holds(b));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
    EXPECT_GE(static_cast<char*>(b) - static_cast<char*>(a), 1 << 20);
    // Every byte is the block's own.
    std::memset(a, 0xAA, 1 << 20);
    std::memset(b, 0x55, 1 << 20);
    EXPECT_EQ(static_cast<unsigned char*>(a)[(1 << 20) - 1], 0xAA);
    EXPECT_EQ(region.in_use(), std::size_t{2} << 20);
    // A freed block's memory serves the next block of its size.
    region.release(a);
    EXPECT_EQ(region.allocate(1 << 20), a);
    region.release(a);
    region.release(b);
    EXPECT_EQ(region.in_use(), 0u);
    // Freed neighbours are joined: the whole region is one block again.
    void* all = region.allocate(region.capacity() - 64);
    EXPECT_EQ(all, a);
    EXPECT_EQ(region.allocate(1), nullptr);  // full
    region.release(all);
    int outside = 0;
    EXPECT_FALSE(region.holds(&outside));
}

TEST(BigBlocks, WhatDoesNotFitIsRefused) {
    big_block_region region(std::size_t{4} << 20);
    EXPECT_EQ(region.allocate(std::size_t{5} << 20), nullptr);
    void* a = region.allocate(std::size_t{3} << 20);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(region.allocate(std::size_t{2} << 20), nullptr);
    region.release(a);
    EXPECT_NE(region.allocate(std::size_t{2} << 20), nullptr);
}

// Blocks taken and given back in any order, against a plain ledger: no two live blocks overlap,
// each keeps its contents, and in the end nothing is in use.
TEST(BigBlocks, RandomTakingAndGivingBack) {
    big_block_region region(std::size_t{16} << 20);
    std::mt19937 rng(5);
    struct live {
        unsigned char* p;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<live> blocks;
    for (int step = 0; step < 4000; ++step) {
        if (blocks.empty() || rng() % 3 != 0) {
            const std::size_t size = 1 + rng() % (std::size_t{3} << 20);
            auto* p = static_cast<unsigned char*>(region.allocate(size));
            if (p == nullptr) continue;
            const auto fill = static_cast<unsigned char>(rng());
            std::memset(p, fill, size);
            for (const live& other : blocks)
                ASSERT_TRUE(p + size <= other.p || other.p + other.size <= p) << "step " << step << ": blocks overlap";
            blocks.push_back({p, size, fill});
        } else {
            const std::size_t k = rng() % blocks.size();
            const live gone = blocks[k];
            ASSERT_EQ(gone.p[0], gone.fill);
            ASSERT_EQ(gone.p[gone.size - 1], gone.fill);
            region.release(gone.p);
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    for (const live& b : blocks) region.release(b.p);
    EXPECT_EQ(region.in_use(), 0u);
    EXPECT_NE(region.allocate(region.capacity() - 64), nullptr);
}
