#pragma once

#include <string>

namespace trelvane {

// Finding the helper programs the program and the file-manager extension start (part of
// streams_files, which links nothing but the C library).

// Whether `path` names a regular file that this process may execute.
bool isExecutableFile(const std::string& path);

// The first executable regular file named `name` in the folders of $PATH (/usr/local/bin,
// /usr/bin and /bin when it is unset); empty when none. Empty and relative entries are skipped:
// they would depend on the working folder.
std::string findProgramOnPath(const std::string& name);

} // namespace trelvane
