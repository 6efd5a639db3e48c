/*
 * Serves reads from a caller's memory block by moving a position through it. The position stays
 * between 0 and the size: reads are cut to what is left, and seeks outside the range are refused.
 */
#include "streams/MemoryInputStream.h"

#include "streams/Exception.h"

#include <algorithm>
#include <cstring>

namespace trelvane {

MemoryInputStream::MemoryInputStream(const void* block, std::size_t size)
    : block_(static_cast<const std::uint8_t*>(block)), size_(size) {}

std::size_t MemoryInputStream::read(void* buffer, std::size_t length) {
    // Cannot wrap, as position_ never exceeds size_; at the end it yields 0.
    std::size_t count = std::min(length, size_ - position_);
    if (count > 0)
        std::memcpy(buffer, block_ + position_, count);
    position_ += count;
    return count;
}

int MemoryInputStream::readByte() {
    std::uint8_t value = 0;
    return read(&value, 1) == 1 ? value : -1;
}

void MemoryInputStream::seek(std::int64_t offset, SeekOrigin origin) {
    std::size_t base = 0;
    switch (origin) {
    case SeekOrigin::Begin:
        base = 0;
        break;
    case SeekOrigin::Current:
        base = position_;
        break;
    case SeekOrigin::End:
        base = size_;
        break;
    }
    // Compared in unsigned arithmetic so that no sum or difference can overflow.
    bool valid = false;
    std::size_t target = 0;
    if (offset >= 0) {
        auto forward = static_cast<std::uint64_t>(offset);
        // With size 10 and base 4, an offset of 6 lands on the end and is valid, while 7 is
        // rejected.
        valid = forward <= size_ - base;
        target = base + static_cast<std::size_t>(valid ? forward : 0);
    } else {
        // Negated as unsigned, so even the smallest int64 value has a correct magnitude; -3 gives
        // 3.
        std::uint64_t backward = 0 - static_cast<std::uint64_t>(offset);
        valid = backward <= base;
        target = base - static_cast<std::size_t>(valid ? backward : 0);
    }
    if (!valid)
        throw IOException(textDetail("Error setting the seek pointer"));
    // Assigned only after the check, so a refused seek changes nothing.
    position_ = target;
}

} // namespace trelvane
