/*
 * Compares what the wrapped stream delivered with what was asked for, and throws on a shortfall.
 * Bytes consumed before the throw are not put back.
 */
#include "streams/NoEOFInputStream.h"

#include "streams/Exception.h"

namespace trelvane {

std::size_t NoEOFInputStream::read(void* buffer, std::size_t length) {
    std::size_t count = inner().read(buffer, length);
    if (count < length)
        throw UnexpectedEOFException();
    return count;
}

int NoEOFInputStream::readByte() {
    int value = inner().readByte();
    if (value < 0)
        throw UnexpectedEOFException();
    return value;
}

std::uint64_t NoEOFInputStream::skip(std::uint64_t count) {
    // Uses the wrapped stream's own skip, so its limits still apply.
    std::uint64_t skipped = inner().skip(count);
    if (skipped < count)
        throw UnexpectedEOFException();
    return skipped;
}

} // namespace trelvane
