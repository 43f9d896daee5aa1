// The converter's operator new and delete: big blocks from the huge-page region (big_blocks.h),
// everything else, and whatever the region cannot hold, from malloc as usual.
#include "big_blocks.h"

#include <cstdlib>
#include <new>

namespace {

// Room for the blocks of a run in the default placement (a few of 1 MiB each) and of most
// scaled runs; address space only until used. Never destroyed: blocks may be given back while
// the process ends.
blockweave::big_block_region& region() {
    alignas(blockweave::big_block_region) static unsigned char storage[sizeof(blockweave::big_block_region)];
    static blockweave::big_block_region* const r = new (storage) blockweave::big_block_region(std::size_t{64} << 20);
    return *r;
}

void* allocate(std::size_t size) {
    if (size >= blockweave::big_block)
        if (void* p = region().allocate(size)) return p;
    for (;;) {
        if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    if (region().holds(p))
        region().release(p);
    else
        std::free(p);
}

}  // namespace

const blockweave::big_block_region& blockweave::program_region() { return region(); }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
