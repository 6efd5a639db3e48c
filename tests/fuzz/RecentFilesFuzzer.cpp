// libFuzzer target for the reader of the desktop's recently-used bookmark file: the bytes are the
// XBEL file. Every path it gives must be an absolute local path of a presentation (a 97-2003 file
// or a package), without NUL, and reading the same bytes again must give the same list.
#include "settings/RecentFiles.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool endsWithNoCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xbel(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> paths = trelvane::RecentFiles::bookmarkedPresentations(xbel);
    for (const std::string& path : paths) {
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
            __builtin_trap(); // only local files, named whole
        bool presentation = false;
        for (const char* extension :
             {".ppt", ".pps", ".pot", ".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm"})
            presentation = presentation || endsWithNoCase(path, extension);
        if (!presentation)
            __builtin_trap(); // presentations (97-2003 files and packages) only
    }
    if (trelvane::RecentFiles::bookmarkedPresentations(xbel) != paths)
        __builtin_trap(); // the same bytes give the same list
    return 0;
}
