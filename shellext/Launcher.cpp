// trelvane-shell-launch FILE...: what the desktop-entry actions of Dolphin, Nemo, Caja and Thunar
// run. It does what the GNOME Files module does when its item is picked: the extension is given
// the selection and runs its command when it would offer it. The extension warns about names the
// list cannot carry.
#include "shellext/TrelvaneShell.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The program runs with the file manager's working folder, not necessarily this one: relative
// names are made absolute against this process's folder (as text; links are kept). Empty when
// the working folder cannot be told.
std::string absolutePath(const char* name) {
    if (name[0] == '/')
        return name;
    std::vector<char> folder(4096);
    while (!::getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE || folder.size() >= (1u << 20))
            return {};
        folder.resize(folder.size() * 2);
    }
    std::string path = folder.data();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Usage: trelvane-shell-launch FILE...\n"
                   "Starts TrelvaneFC with the PowerPoint files among FILE in its list: .ppt, .pps, .pot,\n"
                   ".pptx, .pptm, .ppsx, .ppsm, .potx and .potm, in any letter case.\n",
                   argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::vector<std::string> paths;
    std::vector<const char*> selection;
    for (int i = 1; i < argc; ++i) {
        // An empty name stays empty: the extension refuses it.
        paths.push_back(argv[i][0] ? absolutePath(argv[i]) : std::string());
        if (argv[i][0] && paths.back().empty()) {
            std::fprintf(stderr, "trelvane-shell-launch: cannot tell the working folder for %s\n", argv[i]);
            return 1;
        }
    }
    selection.reserve(paths.size());
    for (const std::string& path : paths)
        selection.push_back(path.c_str());
    TrelvaneShellExtension* extension = trelvane_shell_create();
    if (!extension)
        return 1;
    int status = 1;
    if (trelvane_shell_initialize(extension, selection.data(), selection.size()) == 0 &&
        trelvane_shell_query_context_menu(extension, 0, nullptr) == 1 &&
        trelvane_shell_invoke_command(extension, nullptr, 0) == 0)
        status = 0;
    trelvane_shell_destroy(extension);
    return status;
}
