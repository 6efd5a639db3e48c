#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trelvane::shellext {

// Where registration writes. Every path is absolute.
struct RegistrationPlaces {
    enum class Scope { user, system };
    Scope scope = Scope::user;
    // The data folder the file managers read their actions from: $XDG_DATA_HOME (default
    // ~/.local/share) for a user, /usr/local/share for the system.
    std::filesystem::path dataHome;
    // The user's configuration folder ($XDG_CONFIG_HOME, default ~/.config), where Thunar keeps
    // its actions; and the folders of $XDG_CONFIG_DIRS (default /etc/xdg), where its defaults are.
    std::filesystem::path configHome;
    std::vector<std::filesystem::path> configDirs;
    // The store files: EXEPath goes into the per-user one (user scope) or the system one.
    std::filesystem::path userStore;
    std::filesystem::path systemStore;
    // What registration wrote, for unregistration; the files it replaced are kept beside it, as
    // "<manifest>.saved.<n>".
    std::filesystem::path manifest;
    // Whether the program and the launcher must be files only root can change: owned by root,
    // writable by nobody else, in folders the same (set for the system scope, where every user's
    // file manager runs them).
    bool rootOwnedPrograms = false;

    // For the user of this process, from the environment.
    static RegistrationPlaces forUser();
    // For every user: /usr/local/share, /etc/trelvane/registry.reg, /var/lib/trelvane; programs
    // only root can change.
    static RegistrationPlaces forSystem();
    // forSystem() when the process runs as root, otherwise forUser().
    static RegistrationPlaces forThisProcess();

    // The action files, one per file manager that reads a folder of them.
    std::filesystem::path dolphinServiceMenu() const;
    std::filesystem::path nemoAction() const;
    std::filesystem::path cajaAction() const;
    // Thunar's action list, shared with the user's own actions (user scope only).
    std::filesystem::path thunarActions() const;
};

// The outcome of a registration or unregistration: the files written or removed, and why it
// failed when it did.
struct RegistrationReport {
    bool ok = true;
    std::vector<std::string> lines;
};

// Writes the context-menu entries of Dolphin, Nemo, Caja and (for a user) Thunar, each starting
// `launcher` with the selected files, records `program` as EXEPath, and notes what it wrote in the
// manifest. An earlier registration is first removed, so registering twice leaves one set. Both
// paths must be absolute and free of line breaks and tabs. Where one of the files is a symbolic
// link, registration writes to the file it leads to and the link stays; a file that was there
// before is saved beside the manifest. With places.rootOwnedPrograms, a program or launcher that
// users other than root could change is refused, and nothing is written. A failure is reported in
// the report's lines (ok false); nothing is thrown but std::bad_alloc.
RegistrationReport registerExtension(const RegistrationPlaces& places, const std::string& program,
                                     const std::string& launcher);

// Removes what the manifest says registration wrote and puts back what was there: a file still
// holding what registration wrote gets its earlier bytes back (or goes, when registration made it),
// a link that was there is made again when it went; the Thunar entry leaves a list the user
// changed since (the file goes too when registration made it and it holds nothing else now);
// EXEPath goes when it still holds the written value (an earlier value comes back); then the
// folders registration made when they are empty, and the manifest with the saved files. Folders
// that were there before are left. Without a manifest, nothing is done.
RegistrationReport unregisterExtension(const RegistrationPlaces& places);

// The Thunar entry: the list with the entry added before its closing tag (an entry with the same
// identifier is replaced), or removed. Empty when the text is no action list.
std::string withThunarAction(const std::string& actions, const std::string& launcher);
std::string withoutThunarAction(const std::string& actions);

// An argument quoted for the Exec key of a desktop entry.
std::string desktopExecQuoted(const std::string& argument);

} // namespace trelvane::shellext
