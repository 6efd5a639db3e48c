/*
 * Carries a selection of file names from one process to another in a small temporary file. On the
 * writing side, listFileBytes encodes the paths and writeListFile stores them under a fresh name.
 * On the reading side, readListFile checks the name as text, then the opened file, and hands the
 * bytes to parseListFile before it deletes anything. The two sides share no state, only rules that
 * must change together: the name pattern, mode 0600 and the line feed that ends each path.
 * shownPath stands apart and makes a path fit for display.
 */
#include "shellext/ListFile.h"

#include "streams/AtomicFile.h"
#include "streams/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace trelvane::shellext {

namespace {

// Appends the path as UTF-16LE; false (and nothing appended) when it does not fit the format.
bool appendPath(std::vector<std::uint8_t>& out, const std::string& path) {
    // A byte search is enough: in UTF-8 the byte 0x0A never occurs inside a longer character.
    if (path.find('\n') != std::string::npos)
        return false;
    const std::optional<std::u16string> units = utf8ToUtf16(path);
    if (!units)
        return false;
    const std::vector<std::uint8_t> bytes = utf16leBytes(*units);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

} // namespace

// Runs the real encoder and drops its output, so this test and listFileBytes cannot disagree about
// a path.
bool fitsListFile(const std::string& path) {
    std::vector<std::uint8_t> ignored;
    return appendPath(ignored, path);
}

// The line feed is added only after a path was appended, so a path left out leaves no empty line.
// "a" becomes the bytes 61 00 0A 00.
std::vector<std::uint8_t> listFileBytes(const std::vector<std::string>& paths) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& path : paths)
        if (appendPath(bytes, path))
            bytes.insert(bytes.end(), {std::uint8_t{'\n'}, std::uint8_t{0}});
    return bytes;
}

std::string temporaryFolder() {
    // A relative value would mean a different folder in each working directory, so it counts as
    // unset, as does an empty one.
    const char* folder = std::getenv("TMPDIR");
    if (folder && folder[0] == '/')
        return folder;
    return "/tmp";
}

std::string writeListFile(const std::string& folder, const std::vector<std::uint8_t>& bytes) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    // isListName accepts just this shape, so a change to the prefix or to the number of X's must
    // be made there too.
    path += "mwsXXXXXX";
    // Made with mode 0600 whatever the umask; removed again unless every byte was written.
    AtomicFile list = AtomicFile::createUnique(path);
    if (!list.isOpen())
        return {};
    // A close that fails may have lost written data (NFS reports late): the list is not trusted.
    if (list.write({reinterpret_cast<const char*>(bytes.data()), bytes.size()}) != 0 || list.close() != 0)
        return {};
    return list.keep();
}

std::string shownPath(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const DecodedCharacter character = decodeUtf8At(path, pos);
        // Length 0 marks a byte that starts no valid character. Stepping over that one byte keeps
        // the loop moving and lets decoding resume at the next.
        if (character.length == 0) {
            appendUtf8(shown, replacementCharacter);
            ++pos;
            continue;
        }
        // These codes are all below 0x80, so two hex digits suffice: 0x7F gives hex[7] and
        // hex[15], shown as \x7F.
        if (character.code < 0x20 || character.code == 0x7F) {
            shown += "\\x";
            shown += hex[character.code >> 4];
            shown += hex[character.code & 0xF];
        } else {
            shown.append(path, pos, character.length);
        }
        pos += character.length;
    }
    return shown;
}

namespace {

// ok keeps its default of false and paths stays empty, so a refusal halfway through a list hands
// over none of it.
ListFileContents refused(std::string problem) {
    ListFileContents contents;
    contents.problem = std::move(problem);
    return contents;
}

// The folder part of a path or the folder itself, without trailing slashes ("/" stays "/").
std::string withoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Spells out the ranges instead of calling isalnum, whose answer depends on the locale.
// "mwsA1b2C3" passes; a tenth character fails.
bool isListName(const std::string& name) {
    if (name.size() != 9 || name.compare(0, 3, "mws") != 0)
        return false;
    for (std::size_t i = 3; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Takes the error number by value, so building the text cannot change it through errno.
std::string systemError(const char* what, int error) {
    return std::string(what) + " (" + std::generic_category().message(error) + ")";
}

} // namespace

ListFileContents parseListFile(const std::uint8_t* data, std::size_t size) {
    if (size % 2 != 0)
        return refused("its length is odd, so it is no UTF-16 text");
    const std::u16string units = utf16leUnits(data, size);
    ListFileContents contents;
    std::string line;
    for (std::size_t at = 0; at < units.size();) {
        const DecodedCharacter character = decodeUtf16At(units, at);
        const char32_t code = character.code;
        at += character.length;
        // A valid surrogate pair has already been joined into one code, so a surrogate seen here
        // stands alone.
        if (isLowSurrogate(code))
            return refused("it is no valid UTF-16 text (a lone low surrogate)");
        if (isHighSurrogate(code))
            return refused("it is no valid UTF-16 text (a lone high surrogate)");
        if (code == 0)
            return refused("it holds a NUL character");
        if (code == U'\n') {
            if (!line.empty())
                contents.paths.push_back(std::move(line));
            // A moved-from string has no guaranteed content, so it is cleared before the next line
            // is gathered.
            line.clear();
        } else {
            appendUtf8(line, code);
        }
    }
    // "a\nb" is refused as a whole, although "a" was complete. An empty list passes, with no
    // paths.
    if (!line.empty())
        return refused("its last line has no line feed, so the list may have been cut");
    contents.ok = true;
    return contents;
}

ListFileContents readListFile(const std::string& path, const std::string& folder, unsigned userId) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!isListName(name))
        return refused("its name is not that of a list made by the file manager's menu");
    // The slash stays in the compared part, so a file directly in the root folder yields "/" and
    // not an empty string. A bare name is refused whatever the working directory is.
    if (slash == std::string::npos ||
        withoutTrailingSlashes(path.substr(0, slash + 1)) != withoutTrailingSlashes(folder))
        return refused("it is not in the temporary folder " + folder);

    // Nothing but a regular file is opened at all (opening a device can act on it); the checks
    // that count are made again on the opened descriptor. O_NONBLOCK: a FIFO put in the list's
    // place meanwhile must not block the open.
    struct stat named {};
    // A failing lstat is passed over here; the open below then reports the reason.
    if (::lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
        return refused(S_ISLNK(named.st_mode) ? "it is a symbolic link" : "it is not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return refused(errno == ELOOP ? std::string("it is a symbolic link")
                                      : systemError("it cannot be opened", errno));
    // Closes the descriptor on every return below. It is still open when the name is compared at
    // the end, so the inode number cannot have been reused for another file by then.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return refused(systemError("it cannot be examined", errno));
    if (!S_ISREG(opened.st_mode))
        return refused("it is not a regular file");
    if (opened.st_uid != userId)
        return refused("it belongs to another user");
    // The mask takes in the set-user-ID, set-group-ID and sticky bits, so 04600 is refused too.
    if ((opened.st_mode & 07777) != 0600)
        return refused("its permissions are not read and write for its owner only (0600)");
    // This also refuses a file whose name was removed after the open, as its count is then 0.
    if (opened.st_nlink != 1)
        return refused("it has more than one name");
    // Comes before the buffer is made, which bounds the allocation at 16 MiB and one byte.
    if (opened.st_size < 0 || static_cast<std::uint64_t>(opened.st_size) > maxListFileBytes)
        return refused("it is larger than 16 MiB");

    // One byte more than the size tells a file that grew meanwhile.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened.st_size) + 1);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A read may deliver less than was asked for, so the loop goes on until end of file or a
        // full buffer.
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refused(systemError("it cannot be read", errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // For a size of 100 the buffer holds 101 bytes: 101 read means the file grew, 99 that it
    // shrank.
    if (done != static_cast<std::size_t>(opened.st_size))
        return refused("it changed while it was read");

    // Parsing precedes the deletion, so a list that is refused stays on disk.
    ListFileContents contents = parseListFile(bytes.data(), done);
    if (!contents.ok)
        return contents;

    // Only the file that was read goes: another put in its place meanwhile stays.
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlink(path.c_str());
    return contents;
}

// A list made under a different TMPDIR is refused, because the folder is taken from this process's
// environment.
ListFileContents readListFile(const std::string& path) {
    return readListFile(path, temporaryFolder(), static_cast<unsigned>(::getuid()));
}

} // namespace trelvane::shellext
