/*
 * Decides which files a batch run takes in and where its outputs go. For the input side,
 * findPresentations joins scanFolder for single folders with collectSubfolders for the tree below,
 * and its filtering overload then drops what keptByFilter rejects. For the output side,
 * batchOutputName forms the path, createFolderTree makes the folder and folderConflict tells when
 * outputs keeping their names would land beside their inputs. Scans poll an optional cancel flag
 * and stop early with what they have gathered, while lookup errors go to an optional problem list
 * and the scan carries on.
 */
#include "batch/BatchRules.h"

#include "streams/Ascii.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace trelvane {

namespace {

// Deepest folder level below the root that collectSubfolders descends to.
constexpr int maxFolderDepth = 256;

// A null flag means that the scan cannot be cancelled. Relaxed order is enough because no other
// data is read on the strength of the flag.
bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

// The text without trailing "/" characters, "/" itself staying as it is.
std::string withoutTrailingSlashes(std::string path) {
    // Stopping at one character keeps the root: "/a//" becomes "/a" and "//" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder stream closed when it goes out of scope.
class FolderReader {
public:
    explicit FolderReader(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~FolderReader() {
        if (dir_)
            ::closedir(dir_);
    }
    // A copy would close the same stream a second time.
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool isOpen() const { return dir_ != nullptr; }
    // Why the folder could not be opened or read to its end; 0 when it could.
    int error() const { return error_; }

    // The next name other than "." and ".."; false at the end or on an error.
    bool next(std::string& name) {
        // Must only be called when isOpen is true, as the stream is used without a check.
        for (;;) {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart, so it is cleared before each call.
            errno = 0;
            dirent* entry = ::readdir(dir_);
            if (!entry) {
                error_ = errno;
                return false;
            }
            name = entry->d_name;
            if (name != "." && name != "..")
                return true;
        }
    }

private:
    DIR* dir_;
    // Members are initialised in the order they are declared, so this has to stay after dir_: it
    // tests dir_ and picks up the errno that opendir left.
    int error_ = dir_ ? 0 : errno;
};

// A null list means that the caller does not want to hear of problems. The error is an errno
// value.
void note(std::vector<ScanProblem>* problems, const std::string& path, int error) {
    if (problems)
        problems->push_back({path, error});
}

// Makes sure a parent folder exists: true when it was created or already is a folder.
bool ensureFolder(const std::string& path, std::size_t budget) {
    // The budget bounds the recursion, going down by one with each parent.
    if (path.empty() || budget == 0)
        return false;
    // Tries the folder itself first and climbs only when that fails: for "/a/b/c" with only "/a"
    // present, the call for "/a/b/c" makes "/a/b" through the recursion and then "c".
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    if (errno == EEXIST)
        return isDirectory(path);
    const std::string::size_type slash = path.rfind('/');
    // With no slash, or only the leading one, there is no parent left that could be created.
    if (slash == std::string::npos || slash == 0)
        return false;
    if (!ensureFolder(path.substr(0, slash), budget - 1))
        return false;
    // EEXIST is accepted again because the recursion may have made this very folder: for "x/a/" it
    // creates "x/a", which is the same folder. Another process may also have been quicker.
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isDirectory(path));
}

using FolderId = std::pair<dev_t, ino_t>;

// The device and inode pairs in seen stop links that lead back up from looping, and list a folder
// reachable by several names only once, under the first path met.
void collectBelow(const std::string& folder, int depth, std::set<FolderId>& seen,
                  std::vector<std::string>& out, const std::atomic<bool>* cancelled,
                  std::vector<ScanProblem>* problems) {
    // The root is read at depth 0, so folders at level 256 are still listed but no longer opened.
    if (depth >= maxFolderDepth || isCancelled(cancelled))
        return;
    std::vector<std::string> names;
    {
        // The inner block closes the folder before the recursion, so a deep tree does not hold one
        // open descriptor per level.
        FolderReader reader(folder);
        // Not noted here: the folder is already in the list by now, and findPresentations reports
        // it when scanFolder fails to open it.
        if (!reader.isOpen())
            return;
        std::string name;
        while (reader.next(name)) {
            if (isCancelled(cancelled))
                return;
            names.push_back(name);
        }
    }
    // readdir gives no particular order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (isCancelled(cancelled))
            return;
        const std::string path = joinPath(folder, name);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            // A name that no longer leads anywhere, such as a dangling link or an entry removed
            // since the folder was read, is skipped without a note.
            if (errno != ENOENT)
                note(problems, path, errno);
            continue;
        }
        if (!S_ISDIR(info.st_mode) || !seen.insert(FolderId{info.st_dev, info.st_ino}).second)
            continue;
        // Added before descending, so a folder comes ahead of everything below it.
        out.push_back(path);
        collectBelow(path, depth + 1, seen, out, cancelled, problems);
    }
}

// Where a folder scan lists a file: presentations and templates first, then slide shows.
enum class ScanGroup { none, presentation, show };

// The group of a name by its extension, letter case ignored; none for any other name.
ScanGroup scanGroup(const std::string& name) {
    struct Kind {
        const char* extension;
        ScanGroup group;
    };
    static constexpr Kind kinds[] = {
        {".ppt", ScanGroup::presentation},  {".pps", ScanGroup::show},
        {".pptx", ScanGroup::presentation}, {".pptm", ScanGroup::presentation},
        {".ppsx", ScanGroup::show},         {".ppsm", ScanGroup::show},
        {".potx", ScanGroup::presentation}, {".potm", ScanGroup::presentation},
    };
    // Every extension starts with its only dot, so none is the ending of another and the order of
    // the table does not matter.
    for (const Kind& kind : kinds)
        if (endsWithNoCase(name, kind.extension))
            return kind.group;
    return ScanGroup::none;
}

} // namespace

std::string batchOutputName(const std::string& input, const BatchOptions& batch, const NamingOptions& naming) {
    std::string path = input;
    bool keepName = false;
    if (!batch.sameFolder) {
        const std::string::size_type slash = input.rfind('/');
        // The slash stays with the name and joinPath does not double it: "/in/a.ppt" with the
        // folder "/out" becomes "/out/a.ppt".
        path = joinPath(batch.singleFolder, slash == std::string::npos ? input : input.substr(slash));
        // keepOriginalName counts only for a separate folder; beside the input, the kept name
        // would be the input's own.
        keepName = batch.keepOriginalName;
    }
    return keepName ? path : compressedName(path, naming);
}

// Joins with a single slash: "/a/" and "/b" give "/a/b". An empty name leaves the folder with its
// slash, which keptByFilter relies on, and an empty folder gives "/" before the name.
std::string joinPath(const std::string& folder, const std::string& name) {
    const bool folderSlash = !folder.empty() && folder.back() == '/';
    const bool nameSlash = !name.empty() && name.front() == '/';
    if (folderSlash && nameSlash)
        return folder.substr(0, folder.size() - 1) + name;
    if (folderSlash || nameSlash)
        return folder + name;
    return folder + "/" + name;
}

// True only when this call made the last folder: one that already exists gives false, whereas
// existing parents are accepted.
bool createFolderTree(const std::string& path) {
    // Trailing slashes would make the last creation fail after the recursion made the folder.
    const std::string folder = withoutTrailingSlashes(path);
    if (folder.empty())
        return false;
    if (::mkdir(folder.c_str(), 0777) == 0)
        return true;
    const std::string::size_type slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    // Each step up removes at least one character, so a budget of the path's length cannot run out
    // before the parents do.
    if (!ensureFolder(folder.substr(0, slash), folder.size()))
        return false;
    return ::mkdir(folder.c_str(), 0777) == 0;
}

// The folder as the file system resolves it (links, "." and ".." followed where they exist), with
// no trailing slash.
std::string resolvedFolder(const std::string& folder) {
    std::error_code error;
    // An empty folder is the parent of a bare file name and stands for the current one. Made
    // absolute first, relative and absolute spellings can be compared even when the folder does
    // not exist.
    std::filesystem::path absolute = std::filesystem::absolute(folder.empty() ? "." : folder, error);
    std::string text = std::filesystem::weakly_canonical(absolute, error).lexically_normal().string();
    return withoutTrailingSlashes(text);
}

// Folders are compared as the file system resolves them, so that a relative path, a trailing
// slash or a link naming an input's folder is recognised; names are compared exactly.
bool folderConflict(const BatchOptions& batch, const std::vector<std::string>& inputs) {
    // Otherwise compressedName forms the output names, as in batchOutputName, and there is nothing
    // to compare.
    if (!batch.keepOriginalName || batch.sameFolder)
        return false;
    const std::string target = resolvedFolder(batch.singleFolder);
    for (const std::string& input : inputs)
        if (resolvedFolder(std::filesystem::path(input).parent_path().string()) == target)
            return true;
    return false;
}

bool hasPresentationExtension(const std::string& path) {
    return scanGroup(path) != ScanGroup::none;
}

std::vector<std::string> scanFolder(const std::string& folder, const std::atomic<bool>* cancelled,
                                    std::vector<ScanProblem>* problems) {
    std::vector<std::string> presentations;
    std::vector<std::string> shows;
    if (folder.empty() || isCancelled(cancelled))
        return {};
    FolderReader reader(folder);
    if (!reader.isOpen()) {
        // Unlike in collectBelow, a folder that cannot be opened is noted here.
        note(problems, folder, reader.error());
        return {};
    }
    std::string name;
    while (!isCancelled(cancelled) && reader.next(name)) {
        const ScanGroup group = scanGroup(name);
        if (group == ScanGroup::none)
            continue;
        // Only files (symbolic links followed) count; folders, dangling links and devices do not.
        const std::string path = joinPath(folder, name);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            if (errno != ENOENT)
                note(problems, path, errno);
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        (group == ScanGroup::presentation ? presentations : shows).push_back(name);
    }
    // Also reached after a cancelled scan, when the error is still 0 unless a read had failed.
    if (reader.error() != 0)
        note(problems, folder, reader.error());
    // Each group is sorted by bytes, capitals before small letters: "b.ppt", "a.pps" and "A.pptx"
    // come out as "A.pptx", "b.ppt", "a.pps".
    std::sort(presentations.begin(), presentations.end());
    std::sort(shows.begin(), shows.end());
    std::vector<std::string> paths;
    paths.reserve(presentations.size() + shows.size());
    for (const std::string& entry : presentations)
        paths.push_back(joinPath(folder, entry));
    for (const std::string& entry : shows)
        paths.push_back(joinPath(folder, entry));
    return paths;
}

std::vector<std::string> collectSubfolders(const std::string& root, const std::atomic<bool>* cancelled,
                                           std::vector<ScanProblem>* problems) {
    std::vector<std::string> folders;
    if (root.empty())
        return folders;
    struct stat info {};
    // Gives an empty list without a note; findPresentations has already had scanFolder report such
    // a root.
    if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return folders;
    // The root counts as seen from the start, so a link back to it is not listed as a subfolder.
    // The root itself is not part of the result.
    std::set<FolderId> seen{FolderId{info.st_dev, info.st_ino}};
    collectBelow(root, 0, seen, folders, cancelled, problems);
    return folders;
}

std::vector<std::string> findPresentations(const std::string& root, bool subfolders,
                                           const std::atomic<bool>* cancelled,
                                           std::vector<ScanProblem>* problems) {
    std::vector<std::string> found;
    std::set<std::string> listed;
    auto add = [&](const std::vector<std::string>& paths) {
        for (const std::string& path : paths)
            if (listed.insert(path).second)
                found.push_back(path);
    };
    // Problems that the caller's list held before this call are left out of the clean-up below.
    const std::size_t earlierProblems = problems ? problems->size() : 0;
    add(scanFolder(root, cancelled, problems));
    if (subfolders) {
        for (const std::string& folder : collectSubfolders(root, cancelled, problems)) {
            if (isCancelled(cancelled))
                break;
            add(scanFolder(folder, cancelled, problems));
        }
    }
    // A presentation's name that cannot be looked up is met by both scans: it is named once.
    if (problems) {
        std::set<std::string> named;
        auto kept = problems->begin() + static_cast<std::ptrdiff_t>(earlierProblems);
        // Closes the gaps in place: new entries for x, x, y leave x where it is, skip the second x
        // and move y into its slot, and the erase cuts off the rest. The first entry for a path is
        // the one that stays.
        for (auto it = kept; it != problems->end(); ++it) {
            if (!named.insert(it->path).second)
                continue;
            // Avoids moving an entry onto itself while nothing has been skipped yet.
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
        problems->erase(kept, problems->end());
    }
    return found;
}

bool carriesModifier(const std::string& path, const NamingOptions& naming) {
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string& modifier = naming.modifier;
    // A name made up of the modifier alone does not count as carrying it.
    if (modifier.empty() || name.size() <= modifier.size())
        return false;
    if (!naming.modifierAfter)
        return name.compare(0, modifier.size(), modifier) == 0;
    const std::string::size_type dot = name.rfind('.');
    const std::size_t end = dot == std::string::npos ? name.size() : dot;
    // The modifier must end right before the last dot: in "deck-small.ppt" the dot is at 10, so
    // "-small" is compared from 4. The length test comes first because the subtraction would wrap
    // for a short stem, such as "a.pptx" with "-small".
    return end >= modifier.size() && name.compare(end - modifier.size(), modifier.size(), modifier) == 0;
}

bool keptByFilter(const std::string& root, const std::string& path, const ScanFilter& filter) {
    // The part below root: every path found starts with joinPath(root, ...).
    const std::string below = path.substr(std::min(path.size(), joinPath(root, "").size()));
    // Looks at the first character of each part below the root: for "a/.b/c.ppt" it checks "a",
    // then finds the dot of ".b" and rejects the path. A dot in the root's own path does not
    // count.
    for (std::string::size_type at = 0; filter.skipHidden && at < below.size();) {
        if (below[at] == '.')
            return false;
        const std::string::size_type slash = below.find('/', at);
        at = slash == std::string::npos ? below.size() : slash + 1;
    }
    // Without skipNamed no name is rejected for its modifier.
    return !(filter.skipNamed && carriesModifier(path, *filter.skipNamed));
}

std::vector<std::string> findPresentations(const std::string& root, bool subfolders, const ScanFilter& filter,
                                           const std::atomic<bool>* cancelled,
                                           std::vector<ScanProblem>* problems) {
    std::vector<std::string> kept;
    // The filter works on the finished list, so hidden folders are still scanned and their
    // problems still reported. The strings belong to a temporary list and can be moved out.
    for (std::string& path : findPresentations(root, subfolders, cancelled, problems))
        if (keptByFilter(root, path, filter))
            kept.push_back(std::move(path));
    return kept;
}

} // namespace trelvane
