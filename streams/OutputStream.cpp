#include "streams/OutputStream.h"

namespace trelvane {

void OutputStream::write(const void* buffer, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < length; ++i)
        writeByte(bytes[i]);
}

OutputStreamDecorator::~OutputStreamDecorator() {
    // A destructor must not throw; a failed flush shows up on the wrapped stream's next write.
    try {
        inner_->flush();
    } catch (...) {
    }
}

} // namespace trelvane
