#include "shellext/ListFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
    ::close(fd);
    return path;
}

} // namespace trelvane::shellext
