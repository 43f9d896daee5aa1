#include "heap.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace blockweave {

namespace {

constexpr std::size_t huge_page = 2 << 20;
// Room for the pixel buffers of a run in the default placement (a few of 1 MiB each) and the
// codecs' own; larger pictures simply go on beyond it.
constexpr std::size_t picture_room = 24 << 20;
// The block below the room, kept for the whole run.
void* volatile kept_below = nullptr;

}  // namespace

void prepare_heap_for_pictures() {
    // Every buffer comes from the heap and freed memory stays there: faulting fresh pages in
    // again for each picture was about a third of a run's time on virtual machines.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Even once, each 4 KiB page faulted in costs some microseconds there: about 12 ms for the
    // four 1 MiB buffers of a 640×400 run. The heap is grown by the room once (address space
    // only, nothing touched) and the room marked for huge pages, so that it is faulted in 2 MiB
    // at a time. Where huge pages are off or unknown, the advice changes nothing. The heap's
    // part below the first huge page boundary is taken by a block that is kept and never
    // touched, so that the pictures start on the boundary.
    void* room = std::malloc(picture_room);
    if (room == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + picture_room) & ~(huge_page - 1);
    std::free(room);
    if (last <= first) return;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    if (first - start > 64) kept_below = std::malloc(first - start - 32);
}

}  // namespace blockweave
