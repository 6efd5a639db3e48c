// trelvane-shell-launch FILE...: what the desktop-entry actions of Dolphin, Nemo, Caja and Thunar
// run. It does what the GNOME Files module does when its item is picked: the extension is given
// the selection and runs its command when it would offer it.
#include "shellext/TrelvaneShell.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Usage: trelvane-shell-launch FILE...\n"
                   "Starts TrelvaneFC with the PowerPoint files among FILE (.ppt, .pps, .pot) in its list.\n",
                   argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    TrelvaneShellExtension* extension = trelvane_shell_create();
    if (!extension)
        return 1;
    int status = 1;
    if (trelvane_shell_initialize(extension, argv + 1, static_cast<size_t>(argc - 1)) == 0 &&
        trelvane_shell_query_context_menu(extension, 0, nullptr) == 1 &&
        trelvane_shell_invoke_command(extension, nullptr, 0) == 0)
        status = 0;
    trelvane_shell_destroy(extension);
    return status;
}
