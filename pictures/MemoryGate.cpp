#include "pictures/MemoryGate.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace trelvane {

namespace {

// libjpeg takes its buffers from malloc (the coefficients of a progressive file are blocks of tens
// of megabytes). Once such a block has been freed, glibc raises its mapping threshold and serves
// blocks of up to 32 MB from the thread's own heap, where they stay when freed: the memory of a
// picture would stay with its thread while the gate lets the next picture in. A fixed threshold
// keeps every block of a megabyte or more mapped, and so handed back to the system when freed.
void keepLargeBlocksMapped() {
#if defined(__GLIBC__)
    // Once, under the static's guard. glibc lists mallopt as unsafe only for the allocator's first
    // initialisation, which every thread that gets here has long done.
    static const bool set = mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0; // NOLINT(concurrency-mt-unsafe)
    static_cast<void>(set);
#endif
}

} // namespace

MemoryGate::MemoryGate(std::uint64_t budget) : budget_(budget) {
    keepLargeBlocksMapped();
}

MemoryGate::Pass& MemoryGate::Pass::operator=(Pass&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = other.gate_;
        bytes_ = other.bytes_;
        other.gate_ = nullptr;
    }
    return *this;
}

void MemoryGate::Pass::release() noexcept {
    if (gate_ != nullptr) {
        gate_->giveBack(bytes_);
        gate_ = nullptr;
    }
}

MemoryGate::Pass MemoryGate::admit(std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock,
                   [&] { return holders_ == 0 || (admitted_ <= budget_ && bytes <= budget_ - admitted_); });
    admitted_ += bytes;
    ++holders_;
    most_ = std::max(most_, admitted_);
    return Pass(this, bytes);
}

void MemoryGate::giveBack(std::uint64_t bytes) noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        admitted_ -= bytes;
        --holders_;
    }
    released_.notify_all();
}

std::uint64_t MemoryGate::admitted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return admitted_;
}

std::uint64_t MemoryGate::mostAdmitted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_;
}

} // namespace trelvane
