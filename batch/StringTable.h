#pragma once

#include "engine/MessageIds.h"

namespace trelvane {

// The user-interface texts by number, shared by the desktop application and the command line so
// that both say exactly the same. Null for an unknown number.
const char* stringText(int id);

} // namespace trelvane
