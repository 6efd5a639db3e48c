/*
 * Moves bytes between two streams through one stack buffer.
 */
#include "streams/CopyStream.h"

#include <array>

namespace trelvane {

std::uint64_t copyStream(InputStream& from, OutputStream& to) {
    std::array<std::uint8_t, 8192> buffer;
    std::uint64_t total = 0;
    for (;;) {
        std::size_t count = from.read(buffer.data(), buffer.size());
        if (count > 0)
            to.write(buffer.data(), count);
        total += count;
        // An input of exactly 8192 bytes needs a second read, which returns 0.
        if (count < buffer.size())
            return total;
    }
}

} // namespace trelvane
