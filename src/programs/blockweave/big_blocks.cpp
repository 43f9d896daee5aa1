#include "big_blocks.h"

#include <sys/mman.h>
#include <cstdint>
#include <cstdlib>

namespace blockweave {

namespace {
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t alignment = 64;
constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
}  // namespace

struct big_block_region::span {
    span* next;        // the following span in address order, or nullptr
    std::size_t size;  // bytes after the header
    bool free;
    char padding[alignment - sizeof(span*) - sizeof(std::size_t) - sizeof(bool)];
    char* block() { return reinterpret_cast<char*>(this + 1); }
};
big_block_region::big_block_region(std::size_t capacity) {
    static_assert(sizeof(span) == alignment, "blocks stay aligned behind their headers");
    capacity = round_up(capacity, huge_page);
    // Reserve one huge page more, to start on a huge page boundary.
    const std::size_t reserve = capacity + huge_page;
    void* p = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    map_start_ = static_cast<char*>(p);
    mapped_ = reserve;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    base_ = reinterpret_cast<char*>(round_up(start, huge_page));
    capacity_ = capacity;
    madvise(base_, capacity_, MADV_HUGEPAGE);  // where unsupported, the region is ordinary memory
    first_ = reinterpret_cast<span*>(base_);
    *first_ = span{nullptr, capacity_ - sizeof(span), true, {}};
}

big_block_region::~big_block_region() {
    if (map_start_ != nullptr) munmap(map_start_, mapped_);
}

void* big_block_region::allocate(std::size_t size) {
    if (first_ == nullptr || size > capacity_) return nullptr;
    size = round_up(size, alignment);
    const std::lock_guard<std::mutex> held(mutex_);
    // The first free span large enough: pictures come and go in the order of a run, so the front
    // of the region is used over and over.
    for (span* s = first_; s != nullptr; s = s->next) {
        if (!s->free || s->size < size) continue;
        if (s->size >= size + sizeof(span) + alignment) {  // the rest stays free
            auto* rest = reinterpret_cast<span*>(s->block() + size);
            *rest = span{s->next, s->size - size - sizeof(span), true, {}};
            s->next = rest;
            s->size = size;
        }
        s->free = false;
        return s->block();
    }
    return nullptr;
}

void big_block_region::release(void* block) {
    if (block == nullptr) return;
    const std::lock_guard<std::mutex> held(mutex_);
    span* prior = nullptr;
    for (span* s = first_; s != nullptr; prior = s, s = s->next) {
        if (s->block() != block) continue;
        if (s->free) std::abort();  // given back twice
        s->free = true;
        if (s->next != nullptr && s->next->free) {  // join the following free span
            s->size += sizeof(span) + s->next->size;
            s->next = s->next->next;
        }
        if (prior != nullptr && prior->free) {  // and the preceding one
            prior->size += sizeof(span) + s->size;
            prior->next = s->next;
        }
        return;
    }
    std::abort();  // not a block of the region: the heap is corrupt
}

bool big_block_region::holds(const void* p) const {
    const auto* c = static_cast<const char*>(p);
    return base_ != nullptr && c >= base_ && c < base_ + capacity_;
}

std::size_t big_block_region::in_use() const {
    const std::lock_guard<std::mutex> held(mutex_);
    std::size_t used = 0;
    for (const span* s = first_; s != nullptr; s = s->next)
        if (!s->free) used += s->size;
    return used;
}

}  // namespace blockweave
