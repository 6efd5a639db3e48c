/*
 * Appends written blocks to a growing vector until the caller takes it.
 */
#include "streams/MemoryOutputStream.h"

#include <utility>

namespace trelvane {

void MemoryOutputStream::write(const void* buffer, std::size_t length) {
    if (length == 0)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), bytes, bytes + length);
}

std::vector<std::uint8_t> MemoryOutputStream::take() {
    std::vector<std::uint8_t> taken = std::move(bytes_);
    // The stream stays usable: later writes collect from empty again.
    bytes_.clear();
    return taken;
}

} // namespace trelvane
