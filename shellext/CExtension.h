#pragma once

#include "settings/RegistryStore.h"
#include "shellext/HResult.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::shellext {

// The context-menu extension: one object per context menu. A file manager's adapter gives it the
// selection (Initialize), asks whether it adds its item (QueryContextMenu) and, when the user
// picks the item, runs it (InvokeCommand), which writes the selected presentations into a list
// file and starts the program with "/files LIST". Every call comes on the thread that made the
// object.
class CExtension {
public:
    // Shows a warning with an OK button: text, caption.
    using MessageSink = std::function<void(const std::string& text, const std::string& caption)>;

    // One item of the menu being built, as QueryContextMenu inserts it.
    struct MenuItem {
        unsigned commandId = 0;
        std::string text;
    };

    // The command as the file manager names it: a verb text, or an offset from the first
    // identifier that QueryContextMenu was given.
    struct CommandInfo {
        std::optional<std::string> verb;
        unsigned offset = 0;
    };

    // Flag of QueryContextMenu: only the default command is wanted.
    static constexpr unsigned cmfDefaultOnly = 0x1;
    // Longest program path read from the store, in UTF-16 code units, with its NUL.
    static constexpr std::size_t programPathUnits = 1024;

    // The store is read for the program's path (per-user, then system); the sink shows the
    // launch-failure warning.
    CExtension(const RegistryStore& store, MessageSink showWarning);

    // Replaces the selection with the paths in the order given. eInvalidArg when there is none
    // (the selection is kept) or when a path is empty (the paths before it are kept).
    HResult Initialize(const std::vector<std::string>& paths);

    // Inserts "Compress with Trelvane..." at indexMenu (clamped to the menu's end) with the
    // identifier idCmdFirst when the request is not for the default command only and a selected
    // path has a PowerPoint extension. Returns the number of identifiers used, 0 or 1.
    HResult QueryContextMenu(std::vector<MenuItem>& menu, std::size_t indexMenu, unsigned idCmdFirst,
                             unsigned idCmdLast, unsigned flags) const;

    // eInvalidArg for a verb text or an offset other than 0 (nothing is started). Otherwise starts
    // the program and returns sOk, after showing the launch-failure warning when it could not.
    HResult InvokeCommand(const CommandInfo& info);

    // Neither help texts nor verb names are offered.
    HResult GetCommandString() const { return eNotImpl; }

    const std::vector<std::string>& selectedFiles() const { return selectedFiles_; }

    // The item's text, which lives as long as the program.
    static const char* menuText();

    // A PowerPoint file's extension at the end of the path, in any letter case: ".ppt", ".pps" or
    // ".pot" (97-2003), or ".pptx", ".pptm", ".ppsx", ".ppsm", ".potx" or ".potm" (packages).
    static bool hasPowerPointExtension(const std::string& path);

    // EXEPath from the per-user store, else from the system store; empty when neither has it or
    // it is longer than 1023 UTF-16 code units.
    std::string readProgramPath() const;

    // Writes the list file into the temporary folder and starts the program with it. False, with
    // no list file left, when no program path is recorded, when it names no executable file,
    // when the list file cannot be made or written whole, or when the program cannot be started.
    // Selected presentations whose names the list cannot carry (fitsListFile) are left out; after
    // a good start the warning sink names them (unlistedNamesText).
    bool launchCompressor();

    // The warning naming presentations left out of the list: the first ten as shownPath gives
    // them, then how many more.
    static std::string unlistedNamesText(const std::vector<std::string>& paths);

private:
    const RegistryStore& store_;
    MessageSink showWarning_;
    std::vector<std::string> selectedFiles_;
};

} // namespace trelvane::shellext
