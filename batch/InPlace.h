#pragma once

#include "batch/BatchFile.h"
#include "engine/api/JobSettings.h"

#include <string>

namespace trelvane {

// Compresses the input into a private file beside it and renames that over the input only when
// the result is smaller; the input keeps its permission bits, its extended attributes (access
// control lists among them) and, where this process may set them, its owner and group.
// request.output is ignored. An input with more than one hard link is refused (turned away, its
// links named in the message) unless request.breakHardLinks: replacing it gives this name a new
// file and leaves the other names with the old content. A failure, of the job or of any step of
// the replacement (permissions, attributes, rename), fails the file, leaves the input as it was
// and nothing beside it. seat: as for compressFile.
FileResult compressInPlace(FileRequest request, const JobSettings& settings, JobHost& host,
                           const BudgetSeat* seat = nullptr);

// Renames replacement over input in one step, giving it first, where this process may set them,
// the input's owner and group, then every extended attribute of the input (one already on the
// replacement with the same value is left as it is) and the input's permission bits. False when
// the input cannot be examined, or an attribute or the permission bits cannot be set, or the
// rename fails; failure (when given) then says which step and why, the input is as it was and
// replacement still exists.
bool replaceInput(const std::string& input, const std::string& replacement, std::string* failure = nullptr);

} // namespace trelvane
