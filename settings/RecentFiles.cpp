/*
 * Collects the paths of recently used presentations. readRecentFiles empties the list, then looks
 * for a PowerPoint key in the registry store, and falls back to the desktop's XBEL bookmark file
 * when no such key exists. Bookmark entries pass through a small tag scanner: attribute finds and
 * decodes the href, pathOfFileUri turns it into a local path, and isPresentation filters by
 * extension. Missing or unusable sources leave the list empty instead of raising an error here.
 */
#include "settings/RecentFiles.h"

#include "streams/Ascii.h"
#include "streams/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>

namespace trelvane {

namespace {

using Root = RegistryStore::Root;

constexpr std::size_t recentFileReadLimit = 260;
// The number of entries tried when the options give no list size.
constexpr std::size_t defaultEntryCount = 4;

// Invalid code points (NUL, surrogates, beyond U+10FFFF) become U+FFFD.
void appendCodePoint(std::string& out, unsigned long code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    appendUtf8(out, static_cast<char32_t>(code));
}

// Replaces the five named XML entities and numeric character references; others stay as written.
std::string xmlDecoded(const std::string& text) {
    static const std::pair<const char*, char> named[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string out;
    // One pass over the input, so decoded output is not decoded again: "&amp;lt;" becomes "&lt;",
    // not "<".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        bool done = false;
        for (const auto& [name, c] : named) {
            // The names include the semicolon, so an unterminated "&amp" stays as written.
            if (text.compare(i + 1, std::char_traits<char>::length(name), name) == 0) {
                out += c;
                // Leaves i on the semicolon; the loop's own increment then steps past it.
                i += std::char_traits<char>::length(name);
                done = true;
                break;
            }
        }
        if (!done && i + 2 < text.size() && text[i + 1] == '#') {
            std::size_t end = text.find(';', i + 2);
            // The distance limit leaves room for ten decimal or nine hexadecimal digits. A value
            // too large for unsigned long saturates in strtoul and ends up as U+FFFD.
            if (end != std::string::npos && end - i <= 12) {
                bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
                std::string digits = text.substr(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2));
                char* stop = nullptr;
                unsigned long code = digits.empty() ? 0 : std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
                // The conversion must use up the whole text, so "&#12a;" is not taken as 12.
                if (!digits.empty() && stop && *stop == '\0') {
                    appendCodePoint(out, code);
                    i = end;
                    done = true;
                }
            }
        }
        if (!done)
            out += '&';
    }
    return out;
}

// The value of attribute name in the text of one start tag, XML-decoded.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
    std::size_t pos = 0;
    while ((pos = tag.find(name, pos)) != std::string::npos) {
        std::size_t after = pos + name.size();
        // White space must precede the name, so looking for "href" does not match the end of
        // "data-href".
        bool boundary = pos > 0 && (tag[pos - 1] == ' ' || tag[pos - 1] == '\t' || tag[pos - 1] == '\n' ||
                                    tag[pos - 1] == '\r');
        std::size_t eq = after;
        while (eq < tag.size() && (tag[eq] == ' ' || tag[eq] == '\t' || tag[eq] == '\n' || tag[eq] == '\r'))
            ++eq;
        if (boundary && eq < tag.size() && tag[eq] == '=') {
            std::size_t open = eq + 1;
            while (open < tag.size() && (tag[open] == ' ' || tag[open] == '\t' || tag[open] == '\n' || tag[open] == '\r'))
                ++open;
            if (open < tag.size() && (tag[open] == '"' || tag[open] == '\'')) {
                std::size_t close = tag.find(tag[open], open + 1);
                if (close == std::string::npos)
                    return std::nullopt;
                return xmlDecoded(tag.substr(open + 1, close - open - 1));
            }
        }
        // Not an attribute of this name; the search goes on behind the match.
        pos = after;
    }
    return std::nullopt;
}

// The local path of a file URI ("file:///path" or "file://localhost/path"), percent-decoded.
std::optional<std::string> pathOfFileUri(const std::string& uri) {
    const std::string scheme = "file://";
    if (!equalNoCase(std::string_view(uri).substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::size_t slash = uri.find('/', scheme.size());
    if (slash == std::string::npos)
        return std::nullopt;
    std::string host = uri.substr(scheme.size(), slash - scheme.size());
    if (!host.empty() && host != "localhost")
        return std::nullopt;
    std::string path;
    for (std::size_t i = slash; i < uri.size(); ++i) {
        // "%20" becomes a space. A percent sign without two hexadecimal digits after it is kept
        // literally.
        if (uri[i] == '%' && i + 2 < uri.size() && hexDigit(uri[i + 1]) >= 0 && hexDigit(uri[i + 2]) >= 0) {
            path += static_cast<char>(hexDigit(uri[i + 1]) * 16 + hexDigit(uri[i + 2]));
            i += 2;
        } else if (uri[i] == '?' || uri[i] == '#') {
            // A bare "?" or "#" starts the query or fragment and ends the path; the encoded forms
            // "%3F" and "%23" were decoded above and stay part of it.
            break;
        } else {
            path += uri[i];
        }
    }
    // A "%00" would put a NUL into the path, where C file functions would cut it short.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

// Compares the end of the path without regard to case, so "A.PPT" passes and "a.pptx" does not.
bool isPresentation(const std::string& path) {
    return endsWithNoCase(path, ".ppt") || endsWithNoCase(path, ".pps") || endsWithNoCase(path, ".pot");
}

} // namespace

RecentFiles::RecentFiles(const RegistryStore& store, std::filesystem::path recentlyUsedFile)
    : store_(store), recentlyUsedFile_(std::move(recentlyUsedFile)) {}

std::filesystem::path RecentFiles::defaultRecentlyUsedFile() {
    std::filesystem::path base;
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules demand.
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && home[0] ? home : "/") / ".local" / "share";
    }
    return base / "recently-used.xbel";
}

void RecentFiles::readRecentFiles() {
    files_.clear();
    // Newest version first, from "11.0" down to "1.0". The first key found decides: even if its
    // list is empty or switched off, neither older versions nor the bookmark file are consulted.
    for (int version = 11; version >= 1; --version) {
        char number[16];
        std::snprintf(number, sizeof number, "%d.0", version);
        std::string branch = std::string("Software\\Microsoft\\Office\\") + number + "\\PowerPoint";
        if (store_.keyExists(Root::currentUser, branch)) {
            readFromStore(branch);
            return;
        }
    }
    readFromBookmarks();
}

void RecentFiles::readFromStore(const std::string& branch) {
    std::size_t count = defaultEntryCount;
    const std::string options = branch + "\\Options";
    if (store_.keyExists(Root::currentUser, options)) {
        if (auto active = store_.queryInteger(Root::currentUser, options, "MRUListActive")) {
            // A stored value other than 1 means the list is switched off. The size is consulted
            // only when this value is stored; otherwise the default count applies.
            if (*active != 1)
                return;
            if (auto size = store_.queryInteger(Root::currentUser, options, "SizeOfMRUList")) {
                // Read as signed, so 0xFFFFFFFF is -1 and gives no entries rather than a huge
                // count; larger sizes are capped at maxEntries.
                auto signedSize = static_cast<std::int32_t>(*size);
                count = signedSize >= 1 ? std::min<std::size_t>(static_cast<std::size_t>(signedSize), maxEntries) : 0;
            }
        }
    }
    const std::string list = branch + "\\Recent File List";
    if (!store_.keyExists(Root::currentUser, list))
        return;
    // Values are numbered from "File1". A missing number is skipped, not taken as the end, so
    // "File3" is still read when "File2" is absent.
    for (std::size_t i = 1; i <= count; ++i)
        if (auto file = store_.queryString(Root::currentUser, list, "File" + std::to_string(i), recentFileReadLimit))
            files_.push_back(*file);
}

void RecentFiles::readFromBookmarks() {
    std::ifstream in(recentlyUsedFile_, std::ios::binary);
    if (!in)
        return;
    // One byte more than allowed is requested, so that a file over the limit shows up as got >
    // maxBookmarkFileBytes and is ignored as a whole instead of being parsed cut off.
    std::string text(maxBookmarkFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file sets the stream's fail state, so the byte count is used instead of the state.
    auto got = static_cast<std::size_t>(in.gcount());
    if (got > maxBookmarkFileBytes)
        return;
    text.resize(got);

    struct Entry {
        std::string modified;
        std::string path;
    };
    std::vector<Entry> entries;
    const std::string open = "<bookmark";
    std::size_t pos = 0;
    while ((pos = text.find(open, pos)) != std::string::npos) {
        std::size_t after = pos + open.size();
        std::size_t end = text.find('>', after);
        if (end == std::string::npos)
            break;
        // Moves on before the checks below, so each continue resumes the search behind this tag.
        pos = end;
        if (after >= text.size() || !(text[after] == ' ' || text[after] == '\t' || text[after] == '\n' ||
                                      text[after] == '\r'))
            continue; // another element such as <bookmark:applications>
        std::string tag = text.substr(after, end - after);
        auto href = attribute(tag, "href");
        if (!href)
            continue;
        auto path = pathOfFileUri(*href);
        if (!path || !isPresentation(*path))
            continue;
        // An entry without a timestamp gets an empty one, which sorts behind all dated entries.
        entries.push_back({attribute(tag, "modified").value_or(std::string()), *path});
    }
    // Timestamps in the same ISO 8601 form sort as text; newest first, ties in file order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    for (Entry& entry : entries)
        files_.push_back(std::move(entry.path));
}

} // namespace trelvane
