#pragma once

#include "batch/BatchFile.h"
#include "engine/PPSettings.h"

namespace trelvane {

// Compresses the input into a private file beside it and renames that over the input only when
// the result is smaller; the input keeps its permission bits and, where this process may set
// them, its owner and group. request.output is ignored. A failure leaves the input as it was and
// nothing beside it.
FileResult compressInPlace(FileRequest request, const PPSettings& settings, JobHost& host);

// Renames replacement over input in one step, giving it first the input's permission bits and,
// where this process may set them, its owner and group. False when the input cannot be examined
// or the rename fails (errno tells why); the input is then as it was and replacement still exists.
bool replaceInput(const std::string& input, const std::string& replacement);

} // namespace trelvane
