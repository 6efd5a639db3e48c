#pragma once
// libzip's errors as the project's exceptions (inside ooxml/ only: callers never see libzip).
#include <zip.h>

#include <string>

namespace trelvane::ooxml {

// Throws the exception for a libzip error met while doing `what` (a phrase naming the package
// or part: "reading part /ppt/a.xml"): FileNotFoundException for a missing file, IOException for
// a failed read, write or seek of the file system, PackageFormatException for everything the
// archive's bytes are to blame for (not a ZIP archive, damaged structures, CRC mismatches).
[[noreturn]] void throwZipError(const zip_error_t& error, const std::string& what);
[[noreturn]] void throwZipError(int zipErrorCode, const std::string& what);

} // namespace trelvane::ooxml
