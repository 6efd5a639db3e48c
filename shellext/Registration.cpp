#include "shellext/Registration.h"

#include "settings/RegistryStore.h"
#include "shellext/Texts.h"
#include "streams/AtomicFile.h"
#include "streams/XmlEscape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace trelvane::shellext {

namespace fs = std::filesystem;

namespace {

constexpr const char* manifestHeader = "trelvane-shellext-registration 1";
constexpr const char* fileName = "trelvane-compress";
constexpr const char* thunarId = "trelvane-file-compressor-compress";
// Bounds on the files read back: a manifest names a handful of paths, an action list a few dozen
// actions.
constexpr std::uintmax_t largestManifest = 64u << 10;
constexpr std::uintmax_t largestActionList = 4u << 20;
constexpr std::size_t programPathBytes = 2048;

fs::path environmentFolder(const char* variable, const fs::path& fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    return fallback;
}

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? fs::path(home) : fs::path("/");
}

std::vector<fs::path> configDirsFromEnvironment() {
    std::vector<fs::path> dirs;
    const char* value = std::getenv("XDG_CONFIG_DIRS");
    std::string text = value && value[0] ? value : "/etc/xdg";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        std::string dir = text.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/')
            dirs.emplace_back(dir);
        start = end + 1;
    }
    return dirs;
}

// Reads a whole file of at most `limit` bytes; nullopt when it is missing, larger or unreadable.
std::optional<std::string> readSmallFile(const fs::path& path, std::uintmax_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    const auto size = fs::file_size(path, error);
    if (error || size > limit)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size)
        return std::nullopt;
    return text;
}

// Writes the file through a temporary file in its folder and a rename.
bool writeFileAtomically(const fs::path& path, const std::string& text, mode_t mode) {
    AtomicFile file = AtomicFile::createUnique(path.string() + ".XXXXXX");
    return file.isOpen() && file.write(text) == 0 && file.seal(mode) == 0 && file.close() == 0 &&
           file.renameOver(path.string()) == 0;
}

// Makes the folder and its missing parents, appending each folder made (outermost first).
bool makeFolders(const fs::path& folder, std::vector<fs::path>& made) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        made.push_back(*it);
    }
    return true;
}

bool unsafeForRecords(const std::string& text) {
    return text.find_first_of("\n\r\t") != std::string::npos;
}

// FNV-1a, to recognise an action list that is back to what registration started from.
std::string fingerprint(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// Single quotes as a POSIX shell reads them: Thunar splits its command line that way.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// ---- the action files ----

// The item's extensions, each after prefix and separated by ";", first in lower case, then in
// upper case: some file managers heed letter case in their patterns.
std::string extensionList(const char* prefix) {
    std::string list;
    for (bool upper : {false, true}) {
        for (const char* extension : powerPointExtensions) {
            if (!list.empty())
                list += ';';
            list += prefix;
            for (const char* c = extension; *c; ++c)
                list += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        }
    }
    return list;
}

// The item's MIME types, each followed by ";", as desktop entries list them.
std::string mimeTypeList() {
    std::string list;
    for (const char* type : powerPointMimeTypes) {
        list += type;
        list += ';';
    }
    return list;
}

std::string dolphinServiceMenu(const std::string& launcher) {
    return std::string("[Desktop Entry]\n"
                       "Type=Service\n"
                       "Name=Trelvane File Compressor\n"
                       "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                       "MimeType=") +
           mimeTypeList() +
           "\n"
           "Actions=trelvaneCompress;\n"
           "\n"
           "[Desktop Action trelvaneCompress]\n"
           "Name=" +
           menuItemText + "\nIcon=TrelvaneFC\nExec=" + desktopExecQuoted(launcher) + " %F\n";
}

std::string nemoAction(const std::string& launcher) {
    return std::string("[Nemo Action]\n"
                       "Active=true\n"
                       "Name=") +
           menuItemText +
           "\n"
           "Comment=Make the selected PowerPoint presentations smaller\n"
           "Exec=" +
           desktopExecQuoted(launcher) +
           " %F\n"
           "Icon-Name=TrelvaneFC\n"
           "Selection=notnone\n"
           "Extensions=" +
           extensionList("") +
           ";\n"
           "Quote=double\n";
}

std::string cajaAction(const std::string& launcher) {
    return std::string("[Desktop Entry]\n"
                       "Type=Action\n"
                       "Name=") +
           menuItemText +
           "\n"
           "Tooltip=Make the selected PowerPoint presentations smaller\n"
           "Icon=TrelvaneFC\n"
           "Profiles=compress;\n"
           "\n"
           "[X-Action-Profile compress]\n"
           "Name=Compress\n"
           "MimeTypes=" +
           mimeTypeList() +
           "\n"
           "Exec=" +
           desktopExecQuoted(launcher) + " %F\n";
}

std::string thunarAction(const std::string& launcher) {
    return std::string("<action>\n"
                       "\t<icon>TrelvaneFC</icon>\n"
                       "\t<name>") +
           xmlEscaped(menuItemText, XmlEscape::quotes) +
           "</name>\n"
           "\t<submenu></submenu>\n"
           "\t<unique-id>" +
           thunarId +
           "</unique-id>\n"
           "\t<command>" +
           xmlEscaped(shellQuoted(launcher), XmlEscape::quotes) +
           " %F</command>\n"
           "\t<description>Make the selected PowerPoint presentations smaller</description>\n"
           "\t<range>*</range>\n"
           "\t<patterns>" +
           extensionList("*.") +
           "</patterns>\n"
           "\t<other-files/>\n"
           "</action>\n";
}

// What a user without an action list of their own sees: the first default list, or an empty one.
std::string thunarDefaults(const RegistrationPlaces& places) {
    for (const fs::path& dir : places.configDirs)
        if (auto text = readSmallFile(dir / "Thunar" / "uca.xml", largestActionList))
            return *text;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
}

// ---- key lines of a store file, for telling a store registration made (see onlyEmptyInstallerKey) ----

std::string normalisedKey(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

std::string trimmedLine(const std::string& line) {
    const auto begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    return line.substr(begin, line.find_last_not_of(" \t\r") - begin + 1);
}

// ---- the manifest ----

// One of the files registration writes, and what was there before it wrote.
struct FileEntry {
    fs::path path;        // where the file manager reads it
    bool thunar = false;  // the shared action list, edited rather than written whole
    std::string linkText; // the symbolic link at the path ("" when there was none)
    fs::path target;      // the file written: the path itself, or where its link leads
    bool existed = false; // the target held a file; its bytes were saved beside the manifest
    unsigned mode = 0;    // that file's permissions
    std::string written;  // fingerprint of the bytes registration wrote
    std::string base;     // Thunar: fingerprint of the list the entry was added to
};

struct Manifest {
    std::vector<FileEntry> entries;
    std::vector<fs::path> folders;
    bool exePath = false;
    std::string exeWritten;
    bool exeHadPrevious = false;
    std::string exePrevious;
    // The store's file and its lock file, when registration made them.
    bool storeCreated = false;
    bool storeLockCreated = false;
    std::vector<fs::path> storeFolders;
};

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

fs::path storeFile(const RegistrationPlaces& places) {
    return places.scope == RegistrationPlaces::Scope::user ? places.userStore : places.systemStore;
}

// Whether the store's text holds nothing but comments and the installer's key without values: what
// is left of a store that registration made once EXEPath is gone.
bool onlyEmptyInstallerKey(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = trimmedLine(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line.size() < 2 || line.front() != '[' || line.back() != ']')
            return false;
        const std::string key = normalisedKey(line.substr(1, line.size() - 2));
        if (key != normalisedKey(std::string("HKEY_CURRENT_USER\\") + installerKey) &&
            key != normalisedKey(std::string("HKEY_LOCAL_MACHINE\\") + installerKey))
            return false;
    }
    return true;
}

std::vector<fs::path> expectedFiles(const RegistrationPlaces& places) {
    std::vector<fs::path> files = {places.dolphinServiceMenu(), places.nemoAction(), places.cajaAction(),
                                   places.manifest};
    if (places.scope == RegistrationPlaces::Scope::user)
        files.push_back(places.thunarActions());
    return files;
}

// A manifest is outside input: records naming anything but the files registration writes, or
// folders above them, are ignored.
std::optional<Manifest> readManifest(const RegistrationPlaces& places) {
    auto text = readSmallFile(places.manifest, largestManifest);
    if (!text)
        return std::nullopt;
    const std::vector<fs::path> expected = expectedFiles(places);
    const auto isExpected = [&](const fs::path& path) {
        return std::find(expected.begin(), expected.end(), path) != expected.end();
    };
    const auto isAboveExpected = [&](const fs::path& path) {
        const std::string folder = path.string() + "/";
        return path.is_absolute() && path != path.root_path() &&
               std::any_of(expected.begin(), expected.end(),
                           [&](const fs::path& file) { return file.string().rfind(folder, 0) == 0; });
    };
    const fs::path store = storeFile(places);
    const auto isAboveStore = [&](const fs::path& path) {
        return path.is_absolute() && path != path.root_path() &&
               store.string().rfind(path.string() + "/", 0) == 0;
    };
    Manifest manifest;
    std::istringstream in(*text);
    std::string line;
    if (!std::getline(in, line) || line != manifestHeader)
        return std::nullopt;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = splitFields(line);
        if (fields[0] == "entry" && fields.size() == 9 && isExpected(fields[1]) &&
            fields[1] != places.manifest.string() &&
            (fields[2] == "thunar") == (fs::path(fields[1]) == places.thunarActions())) {
            FileEntry entry;
            entry.path = fields[1];
            entry.thunar = fields[2] == "thunar";
            entry.linkText = fields[3];
            entry.target = entry.linkText.empty() ? entry.path : fs::path(fields[4]);
            entry.existed = fields[5] == "existed";
            entry.mode = static_cast<unsigned>(std::strtoul(fields[6].c_str(), nullptr, 8)) & 07777u;
            entry.written = fields[7];
            entry.base = fields[8];
            manifest.entries.push_back(std::move(entry));
        } else if (fields[0] == "file" && fields.size() == 2 && isExpected(fields[1]) &&
                   fields[1] != places.manifest && fs::path(fields[1]) != places.thunarActions()) {
            // A manifest of an earlier version: a file it made.
            FileEntry entry;
            entry.path = entry.target = fields[1];
            manifest.entries.push_back(std::move(entry));
        } else if (fields[0] == "folder" && fields.size() == 2 && isAboveExpected(fields[1])) {
            manifest.folders.emplace_back(fields[1]);
        } else if (fields[0] == "thunar" && fields.size() == 3 &&
                   places.scope == RegistrationPlaces::Scope::user) {
            FileEntry entry;
            entry.path = entry.target = places.thunarActions();
            entry.thunar = true;
            entry.existed = fields[1] != "created";
            entry.base = fields[2];
            manifest.entries.push_back(std::move(entry));
        } else if (fields[0] == "store-folder" && fields.size() == 2 && isAboveStore(fields[1])) {
            manifest.storeFolders.emplace_back(fields[1]);
        } else if (fields[0] == "store" && fields.size() == 3) {
            manifest.storeCreated = fields[1] == "created";
            manifest.storeLockCreated = fields[2] == "created";
        } else if (fields[0] == "exepath" && fields.size() == 4) {
            manifest.exePath = true;
            manifest.exeWritten = fields[1];
            manifest.exeHadPrevious = fields[2] == "previous";
            manifest.exePrevious = fields[3];
        }
    }
    return manifest;
}

std::string manifestText(const Manifest& manifest) {
    std::string out = std::string(manifestHeader) + "\n";
    for (const fs::path& folder : manifest.folders)
        out += "folder\t" + folder.string() + "\n";
    for (const FileEntry& entry : manifest.entries) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", entry.mode);
        out += "entry\t" + entry.path.string() + "\t" + (entry.thunar ? "thunar" : "action") + "\t" +
               entry.linkText + "\t" + entry.target.string() + "\t" + (entry.existed ? "existed" : "absent") +
               "\t" + mode + "\t" + entry.written + "\t" + entry.base + "\n";
    }
    for (const fs::path& folder : manifest.storeFolders)
        out += "store-folder\t" + folder.string() + "\n";
    if (manifest.storeCreated || manifest.storeLockCreated)
        out += std::string("store\t") + (manifest.storeCreated ? "created" : "found") + "\t" +
               (manifest.storeLockCreated ? "created" : "found") + "\n";
    if (manifest.exePath)
        out += "exepath\t" + manifest.exeWritten + "\t" + (manifest.exeHadPrevious ? "previous" : "none") +
               "\t" + manifest.exePrevious + "\n";
    return out;
}

std::optional<std::string> storedProgramPath(const RegistrationPlaces& places) {
    const RegistryStore store(places.userStore, places.systemStore);
    const auto root = places.scope == RegistrationPlaces::Scope::user ? RegistryStore::Root::currentUser
                                                                      : RegistryStore::Root::localMachine;
    return store.queryString(root, installerKey, exePathValue, programPathBytes);
}

// Writes (or, without a value, removes) EXEPath in the store of the scope; false with the reason
// when it cannot. The per-user store is the program's settings file too: it and its folder stay.
bool storeProgramPath(const RegistrationPlaces& places, const std::optional<std::string>& value,
                      std::string& problem) {
    RegistryStore store(places.userStore, places.systemStore,
                        places.scope == RegistrationPlaces::Scope::user ? RegistryStore::Root::currentUser
                                                                        : RegistryStore::Root::localMachine);
    if (value ? store.setString(installerKey, exePathValue, *value)
              : store.deleteValue(installerKey, exePathValue)) {
        if (!value)
            store.deleteEmptyKey(installerKey); // nothing else of ours is kept under that key
        return true;
    }
    problem = store.lastError().empty() ? "it is not in " + storeFile(places).string() : store.lastError();
    return false;
}

// ---- files that were there before ----

fs::path savedCopy(const RegistrationPlaces& places, std::size_t index) {
    return places.manifest.string() + ".saved." + std::to_string(index);
}

// Looks at what is at the path before registration writes there: a link is followed (registration
// writes through it), an existing file is read so that it can be saved. False with the reason when
// the path cannot be written through or read.
bool inspect(FileEntry& entry, std::optional<std::string>& content, std::string& problem) {
    std::error_code error;
    entry.target = entry.path;
    if (fs::is_symlink(entry.path, error)) {
        entry.linkText = fs::read_symlink(entry.path, error).string();
        const std::optional<fs::path> target = linkTarget(entry.path);
        if (error || !target) {
            problem = entry.path.string() + " is a link that leads nowhere this program can follow";
            return false;
        }
        entry.target = *target;
        if (unsafeForRecords(entry.linkText) || unsafeForRecords(entry.target.string())) {
            problem = entry.path.string() + " is a link to a name with a line break or tab";
            return false;
        }
    }
    struct stat info {};
    if (::stat(entry.target.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        problem = "cannot look at " + entry.target.string() + ": " + std::generic_category().message(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = entry.target.string() + " is not a regular file";
        return false;
    }
    content = readSmallFile(entry.target, largestActionList);
    if (!content) {
        problem = "cannot read " + entry.target.string();
        return false;
    }
    entry.existed = true;
    entry.mode = info.st_mode & 07777;
    return true;
}

// Puts back what registration found at one of its files. A file still holding what registration
// wrote gets its earlier bytes back (or goes, when there was none); a link that went is made
// again. What the user changed since stays, except that registration's own entry leaves the Thunar
// list and an action file that was not there before goes.
void restore(const RegistrationPlaces& places, const FileEntry& entry, std::size_t index,
             RegistrationReport& report) {
    const std::string name = entry.path.string();
    const auto failed = [&](const std::string& line) {
        report.ok = false;
        report.lines.push_back(line);
    };
    std::error_code error;
    fs::path target = entry.path;
    if (!entry.linkText.empty()) {
        if (!fs::is_symlink(entry.path, error) && !fs::exists(entry.path, error)) {
            if (::symlink(entry.linkText.c_str(), entry.path.c_str()) != 0) {
                failed("cannot make the link " + name + " again: " + std::generic_category().message(errno));
                return;
            }
            report.lines.push_back("made the link " + name + " -> " + entry.linkText + " again");
        }
        if (!fs::is_symlink(entry.path, error) ||
            fs::read_symlink(entry.path, error).string() != entry.linkText ||
            linkTarget(entry.path) != entry.target) {
            report.lines.push_back("left " + name +
                                   " alone: it is no longer the link registration wrote through");
            return;
        }
        target = entry.target;
    } else if (fs::is_symlink(entry.path, error)) {
        report.lines.push_back("left " + name + " alone: it has become a link since");
        return;
    }

    const std::optional<std::string> current = readSmallFile(target, largestActionList);
    if (!current) {
        if (fs::exists(target, error))
            failed("cannot read " + target.string());
        return; // gone already
    }
    if (fingerprint(*current) == entry.written) {
        if (!entry.existed) {
            if (::unlink(target.c_str()) != 0)
                failed("cannot remove " + target.string() + ": " + std::generic_category().message(errno));
            else
                report.lines.push_back("removed " + target.string());
            return;
        }
        if (const auto saved = readSmallFile(savedCopy(places, index), largestActionList)) {
            if (!writeFileAtomically(target, *saved, static_cast<mode_t>(entry.mode)))
                failed("cannot write " + target.string());
            else
                report.lines.push_back("put back the earlier " + target.string());
            return;
        }
        if (!entry.thunar) {
            failed("cannot put back the earlier " + target.string() + ": its saved copy " +
                   savedCopy(places, index).string() + " is missing");
            return;
        }
    }
    struct stat info {};
    const mode_t mode = ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    if (entry.thunar) {
        const std::string updated = withoutThunarAction(*current);
        if (!entry.existed && !updated.empty() && fingerprint(updated) == entry.base) {
            if (::unlink(target.c_str()) != 0)
                failed("cannot remove " + target.string());
            else
                report.lines.push_back("removed " + target.string());
        } else if (!updated.empty() && updated != *current) {
            if (!writeFileAtomically(target, updated, mode))
                failed("cannot write " + target.string());
            else
                report.lines.push_back("removed the action from " + target.string());
        }
    } else if (!entry.existed) {
        if (::unlink(target.c_str()) != 0)
            failed("cannot remove " + target.string() + ": " + std::generic_category().message(errno));
        else
            report.lines.push_back("removed " + target.string());
    } else {
        report.lines.push_back("left " + target.string() + " alone: it was changed after registration");
    }
}

// ---- programs run for every user ----

// Whether a file or folder only root can change: owned by root and writable by nobody else (a
// folder writable by all but with the sticky bit keeps others from replacing root's entries).
std::optional<std::string> unsafeForEveryone(const fs::path& path, bool folder) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return path.string() + ": " + std::generic_category().message(errno);
    if (info.st_uid != 0)
        return path.string() + " is owned by user " + std::to_string(info.st_uid) + ", not by root";
    if ((info.st_mode & 022) != 0 && !(folder && (info.st_mode & S_ISVTX)))
        return path.string() + " can be changed by users other than root (mode " + [&] {
            char text[8];
            std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            return std::string(text);
        }() + ")";
    return std::nullopt;
}

// Why the file, or a folder above it (by its path and by its real one), could be changed by users
// other than root; nullopt when it cannot.
std::optional<std::string> changeableByOthers(const fs::path& file) {
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    if (error)
        return file.string() + ": " + error.message();
    for (const fs::path& path : {file, real}) {
        if (auto problem = unsafeForEveryone(path, false))
            return problem;
        for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
            if (auto problem = unsafeForEveryone(folder, true))
                return problem;
            if (folder == folder.parent_path())
                break;
        }
    }
    return std::nullopt;
}

void fail(RegistrationReport& report, const std::string& line) {
    report.ok = false;
    report.lines.push_back(line);
}

} // namespace

// ---- places ----

RegistrationPlaces RegistrationPlaces::forUser() {
    RegistrationPlaces places;
    places.scope = Scope::user;
    places.dataHome = environmentFolder("XDG_DATA_HOME", homeFolder() / ".local" / "share");
    places.configHome = environmentFolder("XDG_CONFIG_HOME", homeFolder() / ".config");
    places.configDirs = configDirsFromEnvironment();
    places.userStore = RegistryStore::defaultUserFile();
    places.systemStore = RegistryStore::defaultSystemFile();
    places.manifest = places.dataHome / "trelvane" / "shellext-registration";
    return places;
}

RegistrationPlaces RegistrationPlaces::forSystem() {
    RegistrationPlaces places;
    places.scope = Scope::system;
    places.dataHome = "/usr/local/share";
    places.configDirs = configDirsFromEnvironment();
    places.userStore = RegistryStore::defaultUserFile();
    places.systemStore = RegistryStore::defaultSystemFile();
    places.manifest = "/var/lib/trelvane/shellext-registration";
    places.rootOwnedPrograms = true;
    return places;
}

RegistrationPlaces RegistrationPlaces::forThisProcess() {
    return ::geteuid() == 0 ? forSystem() : forUser();
}

fs::path RegistrationPlaces::dolphinServiceMenu() const {
    return dataHome / "kio" / "servicemenus" / (std::string(fileName) + ".desktop");
}
fs::path RegistrationPlaces::nemoAction() const {
    return dataHome / "nemo" / "actions" / (std::string(fileName) + ".nemo_action");
}
fs::path RegistrationPlaces::cajaAction() const {
    return dataHome / "file-manager" / "actions" / (std::string(fileName) + ".desktop");
}
fs::path RegistrationPlaces::thunarActions() const {
    return configHome / "Thunar" / "uca.xml";
}

// ---- texts ----

std::string desktopExecQuoted(const std::string& argument) {
    // Inside double quotes the characters ", `, $ and \ take a backslash; then the whole value is
    // a string of the key file, where every backslash is written twice. '%' is a field code.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

std::string withoutThunarAction(const std::string& actions) {
    const std::string idElement = std::string("<unique-id>") + thunarId + "</unique-id>";
    std::string text = actions;
    for (std::size_t at = text.find(idElement); at != std::string::npos; at = text.find(idElement)) {
        const std::size_t open = text.rfind("<action>", at);
        const std::size_t close = text.find("</action>", at);
        if (open == std::string::npos || close == std::string::npos)
            return {};
        std::size_t begin = open;
        // The entry's own indentation, and the line break after it, go with it.
        while (begin > 0 && (text[begin - 1] == ' ' || text[begin - 1] == '\t'))
            --begin;
        std::size_t end = close + std::string("</action>").size();
        if (end < text.size() && text[end] == '\n')
            ++end;
        text.erase(begin, end - begin);
    }
    return text;
}

std::string withThunarAction(const std::string& actions, const std::string& launcher) {
    std::string text = withoutThunarAction(actions);
    const std::size_t close = text.rfind("</actions>");
    if (text.empty() || close == std::string::npos || text.find("<actions") == std::string::npos)
        return {};
    std::size_t at = close;
    while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t'))
        --at;
    if (at > 0 && text[at - 1] != '\n') {
        text.insert(at, "\n");
        ++at;
    }
    text.insert(at, thunarAction(launcher));
    return text;
}

// ---- registration ----

RegistrationReport registerExtension(const RegistrationPlaces& places, const std::string& program,
                                     const std::string& launcher) {
    RegistrationReport report;
    if (program.empty() || program[0] != '/' || launcher.empty() || launcher[0] != '/' ||
        unsafeForRecords(program) || unsafeForRecords(launcher) || launcher.find('%') != std::string::npos) {
        fail(report, "the program and launcher paths must be absolute, without line breaks, tabs or '%'");
        return report;
    }
    if (places.rootOwnedPrograms) {
        // Every user's file manager starts the launcher, and the program runs from the path
        // recorded: neither may be a file that someone other than root can change.
        for (const std::string& file : {program, launcher}) {
            if (auto problem = changeableByOthers(file)) {
                fail(report, "refused to register " + file + " for every user: " + *problem);
                return report;
            }
        }
    }
    std::error_code error;
    if (fs::exists(places.manifest, error)) {
        RegistrationReport earlier = unregisterExtension(places);
        if (!earlier.ok)
            return earlier;
    }

    Manifest manifest;
    // The manifest goes first, so that a registration that stops half way can still be removed.
    const auto saveManifest = [&] {
        return writeFileAtomically(places.manifest, manifestText(manifest), 0644);
    };
    if (!makeFolders(places.manifest.parent_path(), manifest.folders) || !saveManifest()) {
        fail(report, "cannot write " + places.manifest.string());
        return report;
    }

    // Writes one file through a link the user keeps there, after saving what the file held.
    const auto writeEntry = [&](FileEntry entry, const std::optional<std::string>& earlier,
                                const std::string& text, mode_t mode) {
        const std::size_t index = manifest.entries.size();
        entry.written = fingerprint(text);
        if (!makeFolders(entry.path.parent_path(), manifest.folders) || !saveManifest()) {
            fail(report, "cannot write " + entry.path.string());
            return false;
        }
        if (earlier && !writeFileAtomically(savedCopy(places, index), *earlier, 0600)) {
            fail(report, "cannot save the earlier " + entry.path.string() + " in " +
                             savedCopy(places, index).string());
            return false;
        }
        manifest.entries.push_back(entry);
        if (!saveManifest() || !writeFileAtomically(entry.target, text, mode)) {
            fail(report, "cannot write " + entry.target.string());
            return false;
        }
        std::string line = (earlier ? "replaced " : "wrote ") + entry.target.string();
        if (entry.target != entry.path)
            line += " (through the link " + entry.path.string() + ")";
        report.lines.push_back(line + (earlier ? ", keeping its earlier content to put back" : ""));
        return true;
    };

    const struct {
        fs::path path;
        std::string text;
        mode_t mode;
    } actionFiles[] = {
        // Dolphin runs a service menu from a user's folder only when the file is executable.
        {places.dolphinServiceMenu(), dolphinServiceMenu(launcher), 0755},
        {places.nemoAction(), nemoAction(launcher), 0644},
        {places.cajaAction(), cajaAction(launcher), 0644},
    };
    for (const auto& action : actionFiles) {
        FileEntry entry;
        entry.path = action.path;
        std::optional<std::string> earlier;
        std::string problem;
        if (!inspect(entry, earlier, problem)) {
            fail(report, "cannot write " + action.path.string() + ": " + problem);
            return report;
        }
        if (!writeEntry(entry, earlier, action.text, action.mode))
            return report;
    }

    if (places.scope == RegistrationPlaces::Scope::user) {
        FileEntry entry;
        entry.path = places.thunarActions();
        entry.thunar = true;
        std::optional<std::string> earlier;
        std::string problem;
        if (!inspect(entry, earlier, problem)) {
            fail(report, "cannot edit " + entry.path.string() + ": " + problem);
            return report;
        }
        const std::string current = earlier ? *earlier : thunarDefaults(places);
        const std::string updated = withThunarAction(current, launcher);
        if (updated.empty()) {
            // A list that cannot be read as one is the user's and stays untouched.
            report.lines.push_back("left " + entry.path.string() +
                                   " alone: it is no action list this program can edit");
        } else {
            entry.base = fingerprint(current);
            if (!writeEntry(entry, earlier, updated, earlier ? static_cast<mode_t>(entry.mode) : 0644))
                return report;
        }
    }

    const std::optional<std::string> previous = storedProgramPath(places);
    if (previous != program) {
        manifest.exePath = true;
        manifest.exeWritten = program;
        manifest.exeHadPrevious = previous.has_value() && !unsafeForRecords(*previous);
        manifest.exePrevious = manifest.exeHadPrevious ? *previous : std::string();
        const fs::path store = storeFile(places);
        manifest.storeCreated = !fs::exists(store, error);
        manifest.storeLockCreated = !fs::exists(store.string() + ".lock", error);
        for (fs::path at = store.parent_path();
             !at.empty() && !fs::exists(at, error) && at != at.parent_path(); at = at.parent_path())
            manifest.storeFolders.insert(manifest.storeFolders.begin(), at);
        std::string problem;
        if (!saveManifest() || !storeProgramPath(places, program, problem)) {
            fail(report, std::string("cannot record ") + exePathValue + ": " + problem);
            return report;
        }
        report.lines.push_back(std::string("recorded ") + exePathValue + "=" + program);
    }
    if (!saveManifest())
        fail(report, "cannot write " + places.manifest.string());
    return report;
}

RegistrationReport unregisterExtension(const RegistrationPlaces& places) {
    RegistrationReport report;
    const std::optional<Manifest> manifest = readManifest(places);
    if (!manifest)
        return report;

    for (std::size_t index = 0; index < manifest->entries.size(); ++index)
        restore(places, manifest->entries[index], index, report);

    if (manifest->exePath && storedProgramPath(places) == manifest->exeWritten) {
        const std::optional<std::string> restored =
            manifest->exeHadPrevious ? std::optional<std::string>(manifest->exePrevious) : std::nullopt;
        std::string problem;
        if (!storeProgramPath(places, restored, problem))
            fail(report, std::string("cannot remove ") + exePathValue + ": " + problem);
        else
            report.lines.push_back(std::string(restored ? "restored " : "removed ") + exePathValue);
    }

    // A store that registration made goes again when nothing else was put into it since; the lock
    // file is made again by the next writer that needs it.
    const fs::path store = storeFile(places);
    if (report.ok) {
        if (manifest->storeLockCreated)
            ::unlink((store.string() + ".lock").c_str());
        const auto text =
            manifest->storeCreated ? readSmallFile(store, RegistryStore::maxFileBytes) : std::nullopt;
        if (text && onlyEmptyInstallerKey(*text)) {
            ::unlink(store.c_str());
            for (auto it = manifest->storeFolders.rbegin(); it != manifest->storeFolders.rend(); ++it)
                ::rmdir(it->c_str());
        }
    }

    if (!report.ok)
        return report; // the manifest stays, so that a later run can finish the work
    if (::unlink(places.manifest.c_str()) != 0 && errno != ENOENT) {
        fail(report, "cannot remove " + places.manifest.string());
        return report;
    }
    for (std::size_t index = 0; index < manifest->entries.size(); ++index)
        ::unlink(savedCopy(places, index).c_str());
    // Folders registration made go when they are empty, innermost first; all others stay.
    for (auto it = manifest->folders.rbegin(); it != manifest->folders.rend(); ++it)
        ::rmdir(it->c_str());
    return report;
}

} // namespace trelvane::shellext
