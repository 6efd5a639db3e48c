/*
 * Offers a menu item for selections holding PowerPoint files and, when it is picked, hands those
 * files to the program. Initialize stores the selection that QueryContextMenu tests and
 * launchCompressor later filters again, so it has to come first. The files travel in a temporary
 * list file, which belongs to this code until the program has started and to the program
 * afterwards.
 */
#include "shellext/CExtension.h"

#include "shellext/ListFile.h"
#include "shellext/Spawn.h"
#include "shellext/Texts.h"
#include "streams/Ascii.h"
#include "streams/ProgramPath.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace trelvane::shellext {

// The store is kept by reference, so it must outlive this object.
CExtension::CExtension(const RegistryStore& store, MessageSink showWarning)
    : store_(store), showWarning_(std::move(showWarning)) {}

HResult CExtension::Initialize(const std::vector<std::string>& paths) {
    if (paths.empty())
        return eInvalidArg;
    selectedFiles_.clear();
    for (const std::string& path : paths) {
        if (path.empty())
            return eInvalidArg;
        selectedFiles_.push_back(path);
    }
    return sOk;
}

HResult CExtension::QueryContextMenu(std::vector<MenuItem>& menu, std::size_t indexMenu, unsigned idCmdFirst,
                                     unsigned /*idCmdLast*/, unsigned flags) const {
    if (flags & cmfDefaultOnly)
        return successCode(0);
    // One matching path is enough to offer the item; launchCompressor drops the others without a
    // warning.
    if (std::none_of(selectedFiles_.begin(), selectedFiles_.end(), hasPowerPointExtension))
        return successCode(0);
    const auto at = menu.begin() + static_cast<std::ptrdiff_t>(std::min(indexMenu, menu.size()));
    menu.insert(at, MenuItem{idCmdFirst, menuItemText});
    return successCode(1);
}

HResult CExtension::InvokeCommand(const CommandInfo& info) {
    if (info.verb || info.offset != 0)
        return eInvalidArg;
    if (!launchCompressor() && showWarning_)
        showWarning_(launchFailedText, launchFailedCaption);
    return sOk;
}

const char* CExtension::menuText() {
    return menuItemText;
}

bool CExtension::hasPowerPointExtension(const std::string& path) {
    // The extensions are ASCII, and in UTF-8 the last characters are ASCII exactly when the last
    // bytes are, so comparing bytes without case is comparing characters.
    return std::any_of(std::begin(powerPointExtensions), std::end(powerPointExtensions),
                       [&path](const char* extension) {
                           const std::size_t length = std::char_traits<char>::length(extension);
                           // The size check comes first so that the index of the dot cannot wrap
                           // below zero. For "a.ppt" the length is 3 and the dot is looked for at
                           // 5 - 3 - 1 = 1.
                           return path.size() > length && path[path.size() - length - 1] == '.' &&
                                  endsWithNoCase(path, extension);
                       });
}

std::string CExtension::readProgramPath() const {
    for (auto root : {RegistryStore::Root::currentUser, RegistryStore::Root::localMachine}) {
        // The limit is in bytes, two for each UTF-16 unit, hence 2048. An empty per-user value
        // counts as missing, and the system store is asked next.
        auto path = store_.queryString(root, installerKey, exePathValue, programPathUnits * 2);
        if (path && !path->empty())
            return *path;
    }
    return {};
}

std::string CExtension::unlistedNamesText(const std::vector<std::string>& paths) {
    constexpr std::size_t shownNames = 10;
    std::string text =
        "These presentations were not passed to Trelvane File Compressor, as their names are not "
        "valid UTF-8 or hold a line break:";
    for (std::size_t i = 0; i < paths.size() && i < shownNames; ++i)
        text += "\n" + shownPath(paths[i]);
    // Twelve paths give ten names and "(and 2 more)"; exactly ten give no such line.
    if (paths.size() > shownNames)
        text += "\n(and " + std::to_string(paths.size() - shownNames) + " more)";
    return text;
}

bool CExtension::launchCompressor() {
    // A relative path would be taken against the file manager's working folder: refused.
    const std::string exe = readProgramPath();
    if (exe.empty() || exe[0] != '/' || !isExecutableFile(exe))
        return false;

    std::vector<std::string> presentations;
    std::vector<std::string> unlisted;
    for (const std::string& path : selectedFiles_)
        if (hasPowerPointExtension(path))
            (fitsListFile(path) ? presentations : unlisted).push_back(path);
    // Written whole or not at all: a list cut short never reaches the program.
    const std::string listPath = writeListFile(temporaryFolder(), listFileBytes(presentations));
    if (listPath.empty())
        return false;

    // Deleting the list after a good start is the program's task: it reads the list, then deletes it.
    if (!startDetached(exe, {"/files", listPath})) {
        ::unlink(listPath.c_str());
        // The program never ran, so nobody else would delete the list. Returning before the
        // warning below also means one pick shows either the launch failure or the left-out names,
        // not both.
        return false;
    }
    if (!unlisted.empty() && showWarning_)
        showWarning_(unlistedNamesText(unlisted), launchFailedCaption);
    return true;
}

} // namespace trelvane::shellext
