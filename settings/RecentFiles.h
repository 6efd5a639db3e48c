#pragma once

#include "settings/RegistryStore.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

// The presentations listed as recently used, most recent first.
//
// When the store holds the presentation program's branch for a version from 11 down to 1, the
// list is read from that branch's "Recent File List" as its "Options" allow. Otherwise it comes
// from the desktop's recently-used bookmark file (presentations only, by the extensions .ppt,
// .pps and .pot in any case, newest modification first).
class RecentFiles {
public:
    explicit RecentFiles(const RegistryStore& store,
                         std::filesystem::path recentlyUsedFile = defaultRecentlyUsedFile());

    // $XDG_DATA_HOME/recently-used.xbel, with ~/.local/share when the variable is unset or not absolute.
    static std::filesystem::path defaultRecentlyUsedFile();

    void readRecentFiles();

    // The presentations an XBEL bookmark file lists (their "file:" locations on this machine),
    // newest modification first. Never throws but std::bad_alloc, whatever the bytes.
    static std::vector<std::string> bookmarkedPresentations(std::string_view xbel);

    std::size_t size() const { return files_.size(); }
    const std::string& operator[](std::size_t index) const { return files_[index]; }
    const std::vector<std::string>& files() const { return files_; }

    // Most entries read from the store's list, whatever size it claims.
    static constexpr std::size_t maxEntries = 1000;
    // Largest bookmark file read.
    static constexpr std::size_t maxBookmarkFileBytes = 16u << 20;

private:
    void readFromStore(const std::string& branch);
    void readFromBookmarks();

    const RegistryStore& store_;
    std::filesystem::path recentlyUsedFile_;
    std::vector<std::string> files_;
};

} // namespace trelvane
