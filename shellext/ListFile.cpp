#include "shellext/ListFile.h"

#include "streams/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace trelvane::shellext {

namespace {

// Decodes one UTF-8 sequence at text[pos]; false for an invalid, overlong or surrogate sequence.
bool decodeUtf8(const std::string& text, std::size_t& pos, char32_t& code) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(pos);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        code = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (length > text.size() - pos)
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    pos += length;
    return true;
}

void appendUnit(std::vector<std::uint8_t>& out, char16_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Appends the path as UTF-16LE; false (and nothing appended) when it does not fit the format.
bool appendPath(std::vector<std::uint8_t>& out, const std::string& path) {
    std::vector<std::uint8_t> units;
    units.reserve(path.size() * 2);
    std::size_t pos = 0;
    while (pos < path.size()) {
        char32_t code;
        if (!decodeUtf8(path, pos, code) || code == U'\n')
            return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            appendUnit(units, static_cast<char16_t>(0xD800 + (code >> 10)));
            appendUnit(units, static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            appendUnit(units, static_cast<char16_t>(code));
        }
    }
    out.insert(out.end(), units.begin(), units.end());
    return true;
}

} // namespace

bool fitsListFile(const std::string& path) {
    std::vector<std::uint8_t> ignored;
    return appendPath(ignored, path);
}

std::vector<std::uint8_t> listFileBytes(const std::vector<std::string>& paths) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& path : paths)
        if (appendPath(bytes, path))
            appendUnit(bytes, u'\n');
    return bytes;
}

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder && folder[0] == '/')
        return folder;
    return "/tmp";
}

std::string writeListFile(const std::string& folder, const std::vector<std::uint8_t>& bytes) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += "mwsXXXXXX";
    // mkstemp makes the file with mode 0600 whatever the umask.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // A close that fails may have lost written data (NFS reports late): the list is not trusted.
    const bool closed = ::close(fd) == 0;
    if (done != bytes.size() || !closed) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

std::string shownPath(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t start = pos;
        char32_t code;
        if (!decodeUtf8(path, pos, code)) {
            shown += "\xEF\xBF\xBD"; // U+FFFD
            pos = start + 1;
        } else if (code < 0x20 || code == 0x7F) {
            shown += "\\x";
            shown += hex[code >> 4];
            shown += hex[code & 0xF];
        } else {
            shown.append(path, start, pos - start);
        }
    }
    return shown;
}

namespace {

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

std::string systemError(const char* what, int error) {
    return std::string(what) + " (" + std::generic_category().message(error) + ")";
}

} // namespace

ListFileContents parseListFile(const std::uint8_t* data, std::size_t size) {
    if (size % 2 != 0)
        return refused("its length is odd, so it is no UTF-16 text");
    ListFileContents contents;
    std::string line;
    for (std::size_t at = 0; at < size; at += 2) {
        char32_t code = static_cast<char16_t>(data[at] | data[at + 1] << 8);
        if (code >= 0xDC00 && code <= 0xDFFF)
            return refused("it is no valid UTF-16 text (a lone low surrogate)");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (size - at < 4)
                return refused("it is no valid UTF-16 text (a lone high surrogate)");
            const char32_t low = static_cast<char16_t>(data[at + 2] | data[at + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF)
                return refused("it is no valid UTF-16 text (a lone high surrogate)");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        if (code == 0)
            return refused("it holds a NUL character");
        if (code == U'\n') {
            if (!line.empty())
                contents.paths.push_back(std::move(line));
            line.clear();
        } else {
            appendUtf8(line, code);
        }
    }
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
    if (slash == std::string::npos ||
        withoutTrailingSlashes(path.substr(0, slash + 1)) != withoutTrailingSlashes(folder))
        return refused("it is not in the temporary folder " + folder);

    // Nothing but a regular file is opened at all (opening a device can act on it); the checks
    // that count are made again on the opened descriptor. O_NONBLOCK: a FIFO put in the list's
    // place meanwhile must not block the open.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
        return refused(S_ISLNK(named.st_mode) ? "it is a symbolic link" : "it is not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return refused(errno == ELOOP ? std::string("it is a symbolic link")
                                      : systemError("it cannot be opened", errno));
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
    if ((opened.st_mode & 07777) != 0600)
        return refused("its permissions are not read and write for its owner only (0600)");
    if (opened.st_nlink != 1)
        return refused("it has more than one name");
    if (opened.st_size < 0 || static_cast<std::uint64_t>(opened.st_size) > maxListFileBytes)
        return refused("it is larger than 16 MiB");

    // One byte more than the size tells a file that grew meanwhile.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened.st_size) + 1);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refused(systemError("it cannot be read", errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (done != static_cast<std::size_t>(opened.st_size))
        return refused("it changed while it was read");

    ListFileContents contents = parseListFile(bytes.data(), done);
    if (!contents.ok)
        return contents;

    // Only the file that was read goes: another put in its place meanwhile stays.
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlink(path.c_str());
    return contents;
}

ListFileContents readListFile(const std::string& path) {
    return readListFile(path, temporaryFolder(), static_cast<unsigned>(::getuid()));
}

} // namespace trelvane::shellext
