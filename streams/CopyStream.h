#pragma once

#include "streams/InputStream.h"
#include "streams/OutputStream.h"

#include <cstdint>

namespace trelvane {

// Copies from one stream to the other in blocks of 8192 bytes until a read delivers less than a
// full block. Returns the number of bytes copied.
std::uint64_t copyStream(InputStream& from, OutputStream& to);

} // namespace trelvane
