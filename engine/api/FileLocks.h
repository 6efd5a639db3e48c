#pragma once

#include <string>

namespace trelvane::cfb {

// True when another process holds any lock on an existing file at path that would refuse a writer.
bool isLockedByAnotherProcess(const std::string& path);

// Whether path names an open descriptor of this process: "/proc/self/fd/N" or "/dev/fd/N". The
// job writes such a file (a working file) in place instead of beside it.
bool isDescriptorPath(const std::string& path);

} // namespace trelvane::cfb
