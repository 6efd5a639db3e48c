/*
 * Caps how much can be read by charging delivered bytes against an allowance.
 */
#include "streams/LimitedInputStream.h"

#include <algorithm>

namespace trelvane {

LimitedInputStream::LimitedInputStream(InputStream& inner, std::uint64_t limit)
    : InputStreamDecorator(inner), allowed_(limit) {}

std::size_t LimitedInputStream::read(void* buffer, std::size_t length) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, allowed_));
    std::size_t count = inner().read(buffer, want);
    // Charges what arrived, not what was asked for, so a short read costs no extra allowance.
    allowed_ -= count;
    return count;
}

int LimitedInputStream::readByte() {
    if (allowed_ == 0)
        return -1;
    int value = inner().readByte();
    if (value != -1)
        --allowed_;
    return value;
}

std::uint64_t LimitedInputStream::skip(std::uint64_t count) {
    // The base loop calls this class's read(), which lowers allowed_; subtracting here would count
    // twice.
    return InputStream::skip(std::min(count, allowed_));
}

} // namespace trelvane
