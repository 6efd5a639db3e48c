#include "settings/RecentFiles.h"

#include "streams/Ascii.h"

#include <pugixml.hpp>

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

// 97-2003 presentations, shows and templates, and the six kinds of presentation package.
bool isPresentation(const std::string& path) {
    for (const char* extension :
         {".ppt", ".pps", ".pot", ".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm"})
        if (endsWithNoCase(path, extension))
            return true;
    return false;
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
    std::string text(maxBookmarkFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    auto got = static_cast<std::size_t>(in.gcount());
    if (got > maxBookmarkFileBytes)
        return;
    text.resize(got);

    files_ = bookmarkedPresentations(text);
}

std::vector<std::string> RecentFiles::bookmarkedPresentations(std::string_view xbel) {
    // Every <bookmark> element wherever it is (in folders too), in document order. Comments,
    // CDATA sections and processing instructions are skipped by the parser; entity references
    // are the five predefined ones and numeric ones (no DOCTYPE is read, so nothing else is
    // expanded and other references stay as written). A file that stops being well-formed still
    // gives the bookmarks read before that point (a file cut while it was written), but not one
    // whose start tag the error cut.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(
        xbel.data(), xbel.size(), pugi::parse_minimal | pugi::parse_escapes, pugi::encoding_utf8);
    struct Entry {
        std::string modified;
        std::string path;
        pugi::xml_node node;
    };
    struct Collector : pugi::xml_tree_walker {
        std::vector<Entry> entries;
        pugi::xml_node lastElement; // the one the parser made last
        bool for_each(pugi::xml_node& node) override {
            if (node.type() != pugi::node_element)
                return true;
            lastElement = node;
            if (std::string_view(node.name()) != "bookmark")
                return true;
            const pugi::xml_attribute href = node.attribute("href");
            if (!href)
                return true;
            auto path = pathOfFileUri(href.value());
            if (path && isPresentation(*path))
                entries.push_back({node.attribute("modified").value(), std::move(*path), node});
            return true;
        }
    } collector;
    document.traverse(collector);
    const bool startTagCut =
        parsed.status == pugi::status_bad_start_element || parsed.status == pugi::status_bad_attribute;
    if (startTagCut && !collector.entries.empty() && collector.entries.back().node == collector.lastElement)
        collector.entries.pop_back();
    // Timestamps in the same ISO 8601 form sort as text; newest first, ties in file order.
    std::stable_sort(collector.entries.begin(), collector.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    std::vector<std::string> paths;
    for (Entry& entry : collector.entries)
        paths.push_back(std::move(entry.path));
    return paths;
}

} // namespace trelvane
