#pragma once

#include <cstddef>

namespace trelvane {

// stdio's buffer for the file streams. Pictures run to megabytes and pass through temporary files;
// with the 4 KiB stdio chooses, every megabyte cost 256 system calls each way.
inline constexpr std::size_t fileBufferSize = std::size_t{64} * 1024;

} // namespace trelvane
