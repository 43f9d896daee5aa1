// Where a run's big blocks of memory come from: pictures of a megabyte or so each, the files
// encoded from them, the codecs' state.
//
// A run of the converter takes a handful of such blocks (the decoded picture, the placed picture,
// the art, the encoded output) and faults each of their pages in once. On virtual machines each
// 4 KiB page faulted in costs some microseconds: a third of a short run went into page faults.
// The blocks therefore come from one region of address space laid out on 2 MiB boundaries and
// marked for transparent huge pages (madvise), so that it is faulted in 2 MiB at a time where the
// system offers huge pages; and a freed block's memory serves the next block. Where huge pages
// are off, the region is ordinary memory. Blocks that do not fit are left to malloc.
#pragma once

#include <cstddef>
#include <mutex>

namespace blockweave {

class big_block_region {
public:
    // Reserves `capacity` bytes of address space (nothing is touched yet); an empty region when
    // the system refuses.
    explicit big_block_region(std::size_t capacity);
    ~big_block_region();
    big_block_region(const big_block_region&) = delete;
    big_block_region& operator=(const big_block_region&) = delete;

    // A block of `size` bytes, aligned to 64 bytes; nullptr when the region has no room for it.
    void* allocate(std::size_t size);
    // Gives back a block `allocate` returned. Anything else, or a block given back twice, ends the
    // process at once: the heap is corrupt.
    void release(void* block);
    // Whether `p` points into the region.
    bool holds(const void* p) const;

    std::size_t capacity() const { return capacity_; }
    // Bytes in blocks handed out and not given back.
    std::size_t in_use() const;

private:
    // The region is cut into spans, each free or taken, kept in address order; a span's header
    // sits just before its block. Neighbouring free spans are joined when a block comes back.
    struct span;
    span* first_ = nullptr;
    char* base_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0;  // what was reserved, from base_ (with the alignment's slack)
    char* map_start_ = nullptr;
    mutable std::mutex mutex_;
};

// The region the converter's operator new takes its big blocks from (new_delete.cpp).
const big_block_region& program_region();

// The smallest block that comes from the region; smaller ones are left to malloc. Blocks of 64 KiB
// and more include the codecs' state and row buffers and the pages being built; at 256 KiB a run
// of a 640×400 PNG faulted in about 120 pages more and took about a tenth longer.
constexpr std::size_t big_block = std::size_t{64} << 10;

}  // namespace blockweave
