/*
 * Supplies defaults for streams that implement little more than single-byte reading: block reads
 * loop over readByte(), skipping reads into a scratch buffer, and seeking is refused.
 */
#include "streams/InputStream.h"

#include "streams/Exception.h"

#include <algorithm>

namespace trelvane {

std::size_t InputStream::read(void* buffer, std::size_t length) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t count = 0;
    while (count < length) {
        int value = readByte();
        if (value < 0)
            break;
        bytes[count++] = static_cast<std::uint8_t>(value);
    }
    return count;
}

void InputStream::seek(std::int64_t, SeekOrigin) { throw SeekNotSupportedException(); }

std::uint64_t InputStream::skip(std::uint64_t count) {
    std::uint8_t scratch[512];
    std::uint64_t skipped = 0;
    while (skipped < count) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, count - skipped));
        // A virtual call, so a derived class's limits and faster reads apply. Skipping 1300 bytes
        // asks for 512, 512 and 276.
        std::size_t got = read(scratch, want);
        skipped += got;
        if (got < want)
            break;
    }
    return skipped;
}

} // namespace trelvane
