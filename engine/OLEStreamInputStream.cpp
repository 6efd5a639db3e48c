/*
 * Returns the byte as 0 to 255, so -1 can only mean the end of the stream; read failures still
 * throw.
 */
#include "engine/OLEStreamInputStream.h"

namespace trelvane {

int OLEStreamInputStream::readByte() {
    std::uint8_t value = 0;
    return stream_->read(&value, 1) == 1 ? value : -1;
}

} // namespace trelvane
