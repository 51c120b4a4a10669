// A buffer for large data that grows without copying what it holds: small sizes live on the heap;
// from 1 MiB on the buffer is a mapping of its own, aligned to 2 MiB and offered to the kernel for
// transparent huge pages, and it grows by moving the mapping (the pages stay where they are in
// memory, nothing is copied). Fresh memory is touched only where it is written, and a mapping is
// charged only for the pages written.
#pragma once

#include <cstddef>

class BigBuffer {
public:
    BigBuffer() = default;
    ~BigBuffer();
    BigBuffer(BigBuffer&& other) noexcept;
    BigBuffer& operator=(BigBuffer&& other) noexcept;
    BigBuffer(const BigBuffer&) = delete;
    BigBuffer& operator=(const BigBuffer&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t capacity() const { return capacity_; }
    bool mapped() const { return mapped_; }

    // Room for at least `bytes` in all; the first `keep` bytes are kept. Grows at least by half, so
    // that many small growths cost little. Raises std::bad_alloc when the memory (or, for a mapping,
    // the address space) cannot be had.
    void reserve(size_t bytes, size_t keep);
    // Gives everything back.
    void clear();

private:
    char* data_ = nullptr;
    size_t capacity_ = 0;
    bool mapped_ = false;
};
