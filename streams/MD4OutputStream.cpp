/*
 * Hashes bytes before forwarding them, so the digest includes them even if forwarding throws.
 */
#include "streams/MD4OutputStream.h"

namespace trelvane {

void MD4OutputStream::writeByte(std::uint8_t value) {
    write(&value, 1);
}

void MD4OutputStream::write(const void* buffer, std::size_t length) {
    digest_->update(buffer, length);
    inner().write(buffer, length);
}

} // namespace trelvane
