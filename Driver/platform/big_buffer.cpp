#include "platform/big_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// From this size on a buffer is a mapping of its own.
constexpr size_t kMapFrom = size_t{1} << 20;
// No request beyond this can be met; refusing it keeps the sizes below from wrapping.
constexpr size_t kMaxBytes = SIZE_MAX / 4;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// An address range of `bytes` (a multiple of 2 MiB) that starts on a 2 MiB boundary, reserved without
// access. Null when the address space cannot be had.
char* ReserveAligned(size_t bytes) {
    size_t span = bytes + kHugePage;
    void* p = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(p);
    char* aligned = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(raw), kHugePage));
    if (aligned != raw) munmap(raw, static_cast<size_t>(aligned - raw));
    char* tail = aligned + bytes;
    size_t tailBytes = static_cast<size_t>(raw + span - tail);
    if (tailBytes != 0) munmap(tail, tailBytes);
    return aligned;
}

// A fresh mapping of `bytes` (a multiple of 2 MiB) for reading and writing, offered for huge pages.
// Without swap space reserved for it: a page costs memory once it is written, so room reserved ahead
// of need is not refused where the kernel's overcommit check would refuse a mapping beyond free memory.
char* MapAligned(size_t bytes) {
    char* at = ReserveAligned(bytes);
    if (at == nullptr) return nullptr;
    void* p = mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        munmap(at, bytes);
        return nullptr;
    }
    // A hint only: where transparent huge pages are off it changes nothing.
    madvise(at, bytes, MADV_HUGEPAGE);
    return at;
}

// Moves the mapping `old` of `oldBytes` to a fresh aligned range of `bytes`: the kernel moves the
// page tables, the data is not copied. Null when it cannot.
char* GrowMapping(char* old, size_t oldBytes, size_t bytes) {
    char* at = ReserveAligned(bytes);
    if (at == nullptr) return nullptr;
    void* p = mremap(old, oldBytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, at);
    if (p == MAP_FAILED) {
        munmap(at, bytes);
        return nullptr;
    }
    madvise(at, bytes, MADV_HUGEPAGE);
    return at;
}

}  // namespace

BigBuffer::~BigBuffer() { clear(); }

BigBuffer::BigBuffer(BigBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

BigBuffer& BigBuffer::operator=(BigBuffer&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void BigBuffer::clear() {
    if (data_ != nullptr) {
        if (mapped_) {
            munmap(data_, capacity_);
        } else {
            std::free(data_);
        }
    }
    data_ = nullptr;
    capacity_ = 0;
    mapped_ = false;
}

void BigBuffer::reserve(size_t bytes, size_t keep) {
    if (bytes <= capacity_) return;
    if (bytes > kMaxBytes) throw std::bad_alloc();
    size_t want = std::max(bytes, capacity_ + capacity_ / 2);
    if (want < kMapFrom) {
        want = std::max<size_t>(want, 256);
        void* p = std::realloc(data_, want);
        if (p == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        capacity_ = want;
        return;
    }
    want = RoundUp(want, kHugePage);
    if (mapped_) {
        char* p = GrowMapping(data_, capacity_, want);
        if (p == nullptr) throw std::bad_alloc();
        data_ = p;
        capacity_ = want;
        return;
    }
    char* p = MapAligned(want);
    if (p == nullptr) throw std::bad_alloc();
    if (keep != 0) std::memcpy(p, data_, std::min(keep, capacity_));
    std::free(data_);
    data_ = p;
    capacity_ = want;
    mapped_ = true;
}
