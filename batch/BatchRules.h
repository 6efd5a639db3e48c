#pragma once

#include "settings/NamingOptions.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace trelvane {

// Where the compressed files of a batch go and how clashes are handled.
struct BatchOptions {
    bool flattenDocuments = false;
    bool overwriteExisting = false;
    bool sameFolder = true;      // false: every compressed file goes to singleFolder
    std::string singleFolder;
    bool copyUncompressed = false; // only with a single folder
    bool keepOriginalName = false; // only with a single folder
};

// The output path of one input: moved into the single folder when one is chosen, and, unless the
// original name is kept, with the naming modifier inserted as compressedName does.
std::string batchOutputName(const std::string& input, const BatchOptions& batch, const NamingOptions& naming);

// folder and name joined by exactly one "/" (folder must not be empty).
std::string joinPath(const std::string& folder, const std::string& name);

// Creates the folder and any missing parents. True when the folder exists afterwards because this
// call created it (an existing folder or a file in the way gives false, as the last creation fails).
bool createFolderTree(const std::string& path);

// True when the original names are kept and the single folder is the folder of one of the inputs
// (exact comparison: the file system is case-sensitive), so a compressed file would replace it.
bool folderConflict(const BatchOptions& batch, const std::vector<std::string>& inputs);

// True when the name ends in the extension of a presentation the batch takes, in any letter case:
// ".ppt" or ".pps" (97-2003), or ".pptx", ".pptm", ".ppsx", ".ppsm", ".potx" or ".potm" (packages).
bool hasPresentationExtension(const std::string& path);

// A path a folder scan could not look into, and the system's reason (an errno value).
struct ScanProblem {
    std::string path;
    int error = 0;
    bool operator==(const ScanProblem&) const = default;
};

// The presentations (every name hasPresentationExtension takes) directly in a folder, each as
// joinPath(folder, name), in two groups each sorted by name (byte order): first the presentations
// and templates (*.ppt, *.pptx, *.pptm, *.potx, *.potm), then the slide shows (*.pps, *.ppsx,
// *.ppsm), so that a folder of only .ppt and .pps files lists *.ppt, then *.pps, as it always did.
// Entries that are folders are left out. A folder that cannot be opened or read gives what was read of it. Stops early when
// cancelled becomes true. When problems is given, the folder is added to it when it cannot be
// opened or read, and so is a presentation's name that cannot be looked up for a reason other
// than its absence (a link loop, a path too long); a dangling link is no problem.
std::vector<std::string> scanFolder(const std::string& folder, const std::atomic<bool>* cancelled = nullptr,
                                    std::vector<ScanProblem>* problems = nullptr);

// Every folder below root, depth-first, each folder before its own subfolders, siblings sorted by
// name. Symbolic links to folders are followed, but a folder already reached (the same device and
// inode) is not entered again, so links that loop end. Unreadable folders contribute nothing.
// When problems is given, an entry that cannot be looked up for a reason other than its absence
// (a link loop, a path too long) is added to it; folders that cannot be opened are left to
// scanFolder to report, since every folder listed here is scanned.
std::vector<std::string> collectSubfolders(const std::string& root,
                                           const std::atomic<bool>* cancelled = nullptr,
                                           std::vector<ScanProblem>* problems = nullptr);

// The presentations of root and, when asked, of every folder below it (root's first, then each
// subfolder's in collectSubfolders order), without duplicates; problems as those two give them.
std::vector<std::string> findPresentations(const std::string& root, bool subfolders,
                                           const std::atomic<bool>* cancelled = nullptr,
                                           std::vector<ScanProblem>* problems = nullptr);

// Whether the file name (the part after the last "/") already carries the modifier where
// compressedName would put it: just before the extension, or at the start of the name.
bool carriesModifier(const std::string& path, const NamingOptions& naming);

// Which presentations a folder scan leaves out.
struct ScanFilter {
    bool skipHidden = false;                 // names starting with "." and anything in such a folder
    std::optional<NamingOptions> skipNamed;  // names that already carry this modifier
};

// Whether the filter keeps a path that a scan of root found (joinPath(root, ...)): folder names
// below root count for skipHidden, root's own do not. The rule of the filtered findPresentations,
// for a front end that scans folder by folder itself.
bool keptByFilter(const std::string& root, const std::string& path, const ScanFilter& filter);

// findPresentations without the files the filter leaves out; folder names below root count for
// skipHidden, root's own do not.
std::vector<std::string> findPresentations(const std::string& root, bool subfolders, const ScanFilter& filter,
                                           const std::atomic<bool>* cancelled = nullptr,
                                           std::vector<ScanProblem>* problems = nullptr);

} // namespace trelvane
