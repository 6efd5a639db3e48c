#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelvane::shellext {

// The list file the program reads with /files: UTF-16LE without a byte-order mark, every path
// followed by U+000A.

// Whether the path can be carried by that format: valid UTF-8 (the program turns the UTF-16 text
// back into a file name as UTF-8) and no line feed (the reader splits at every U+000A, so a path
// "a\nb.ppt" would come out as the two paths "a" and "b.ppt").
bool fitsListFile(const std::string& path);

// The bytes of a list naming the paths, in order. Paths that do not fit the format are left out.
std::vector<std::uint8_t> listFileBytes(const std::vector<std::string>& paths);

// The temporary folder: $TMPDIR when it is set to an absolute path, otherwise /tmp.
std::string temporaryFolder();

// Makes a new file "mwsXXXXXX" (mode 0600) in the folder and writes the bytes into it. Returns
// its path, or an empty string when no file could be made. A failure while writing leaves the
// file with what was written: the program then reads fewer paths, as it would from a short list.
std::string writeListFile(const std::string& folder, const std::vector<std::uint8_t>& bytes);

} // namespace trelvane::shellext
