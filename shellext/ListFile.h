#pragma once

#include <cstddef>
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
// its path, or an empty string when no file could be made or the bytes could not all be written
// and the file closed (a full disk, a file size limit): then no file is left behind, so the
// program is never handed a list cut inside a path.
std::string writeListFile(const std::string& folder, const std::vector<std::uint8_t>& bytes);

// The path as it can be shown to the user: invalid UTF-8 bytes become U+FFFD and control
// characters (a line feed among them) their "\x0A" form.
std::string shownPath(const std::string& path);

// Largest list the program reads: a list names presentations, a few hundred bytes each.
inline constexpr std::size_t maxListFileBytes = std::size_t{16} * 1024 * 1024;

// What reading a list gave: the paths (UTF-8, in list order, empty lines skipped) when ok, else
// why the list was not used, as an English phrase ("its length is odd").
struct ListFileContents {
    bool ok = false;
    std::vector<std::string> paths;
    std::string problem;
};

// The paths in a list's bytes. Not ok for an odd number of bytes, a unit sequence that is not
// UTF-16 (a lone surrogate), a NUL character or a last path without its line feed (a cut list).
// Never throws but std::bad_alloc.
ListFileContents parseListFile(const std::uint8_t* data, std::size_t size);

// Reads the list at `path` as the program does with /files, and deletes it after it was read and
// parsed. Only a file that writeListFile makes is used: named "mws" and six letters or digits,
// directly in `folder` (compared as text, trailing slashes aside), a regular file and no link
// (opened with O_NOFOLLOW), owned by `userId`, mode 0600, one name, at most maxListFileBytes, and
// parsed as above; the checks look at the opened descriptor (a name that is no regular file is
// not even opened). Anything else is not ok and the file is left untouched. The file is deleted only when the name still names the opened file
// (same device and inode); deleting may fail silently (the paths are read all the same).
ListFileContents readListFile(const std::string& path, const std::string& folder, unsigned userId);

// The same with temporaryFolder() and the process's real user.
ListFileContents readListFile(const std::string& path);

} // namespace trelvane::shellext
