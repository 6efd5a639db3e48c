/*
 * Joins two streams end to end. A read or skip that comes up short on the first stream is taken as
 * its end: the rest of the request goes to the second, and the switch is never undone.
 */
#include "streams/SequenceInputStream.h"

namespace trelvane {

SequenceInputStream::SequenceInputStream(InputStream& first, InputStream& second)
    : first_(&first), second_(&second), current_(&first) {}

std::size_t SequenceInputStream::read(void* buffer, std::size_t length) {
    std::size_t count = current_->read(buffer, length);
    if (count == length || current_ != first_)
        return count;
    current_ = second_;
    // With 10 bytes asked for and 4 left in the first stream, the second fills 6 bytes from buffer
    // + 4.
    return count + current_->read(static_cast<std::uint8_t*>(buffer) + count, length - count);
}

int SequenceInputStream::readByte() {
    std::uint8_t value = 0;
    return read(&value, 1) == 1 ? value : -1;
}

std::uint64_t SequenceInputStream::skip(std::uint64_t count) {
    std::uint64_t skipped = current_->skip(count);
    if (skipped == count || current_ != first_)
        return skipped;
    current_ = second_;
    return skipped + current_->skip(count - skipped);
}

std::uint64_t SequenceInputStream::tell() {
    std::uint64_t position = first_->tell();
    if (current_ == second_)
        position += second_->tell();
    return position;
}

} // namespace trelvane
