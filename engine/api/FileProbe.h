#pragma once

#include <string>

namespace trelvane {

// Whether a file is a compound file with a "PowerPoint Document" stream. A file locked by another
// program throws OLEStorageSharingException (streams/Exception.h); every other failure only means
// "not PowerPoint".
bool isPowerPointFile(const std::string& path);

// A compound file saved by PowerPoint 95 or earlier (recognised by its stream names). The job
// recognises it (and compresses the 97 copy some of them carry) although isPowerPointFile does
// not. Any failure to open the file gives false.
bool isOldPowerPointFile(const std::string& path);

} // namespace trelvane
