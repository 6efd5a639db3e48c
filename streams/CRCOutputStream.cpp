/*
 * Sums each block into a running CRC-32 before handing the same bytes, unchanged, to the wrapped
 * stream.
 */
#include "streams/CRCOutputStream.h"

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace trelvane {

CRCOutputStream::CRCOutputStream(OutputStream& inner)
    : OutputStreamDecorator(inner), crc_(static_cast<std::uint32_t>(crc32(0, Z_NULL, 0))) {}

// Goes through write, so the checksum is updated in one place.
void CRCOutputStream::writeByte(std::uint8_t value) {
    write(&value, 1);
}

void CRCOutputStream::write(const void* buffer, std::size_t length) {
    const auto* bytes = static_cast<const Bytef*>(buffer);
    uLong crc = crc_;
    // crc32 takes a 32-bit length, so larger blocks are summed in pieces.
    for (std::size_t done = 0; done < length;) {
        auto chunk =
            static_cast<uInt>(std::min<std::size_t>(length - done, std::numeric_limits<uInt>::max()));
        // crc32 continues from the value passed in, so the pieces give the same sum as one pass.
        crc = crc32(crc, bytes + done, chunk);
        done += chunk;
    }
    crc_ = static_cast<std::uint32_t>(crc);
    inner().write(buffer, length);
}

} // namespace trelvane
