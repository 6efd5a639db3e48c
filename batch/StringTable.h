#pragma once

#include "engine/MessageIds.h"

#include <cstdint>
#include <string>

namespace trelvane {

// The user-interface texts by number, shared by the desktop application and the command line so
// that both say exactly the same. Null for an unknown number.
const char* stringText(int id);

// A byte count as both front ends show it: "%.1f %s" in megabytes (text 125) from 1048576 bytes,
// kilobytes (126) from 1024, otherwise bytes (127).
std::string sizeText(std::uint64_t bytes);

} // namespace trelvane
