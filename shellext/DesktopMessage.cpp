/*
 * Shows a warning through whichever dialog program can be started, with standard error as the last
 * resort. The dialog runs detached, so a good start ends the work here and its later outcome is
 * not seen.
 */
#include "shellext/DesktopMessage.h"

#include "shellext/Spawn.h"
#include "streams/ProgramPath.h"
#include "streams/XmlEscape.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace trelvane::shellext {

namespace {

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && x11[0]) || (wayland && wayland[0]);
}

} // namespace

void showDesktopWarning(const std::string& text, const std::string& caption) {
    if (hasDisplay()) {
        struct Tool {
            const char* name;
            std::vector<std::string> arguments;
        };
        // Listed in order of preference. The first two get the text escaped because they can take
        // it as markup; xmessage shows it as it is.
        const Tool tools[] = {
            {"zenity", {"--warning", "--title=" + caption, "--text=" + xmlEscaped(text)}},
            {"kdialog", {"--title", caption, "--sorry", xmlEscaped(text)}},
            {"xmessage", {"-center", "-title", caption, "-buttons", "OK:0", text}},
        };
        for (const Tool& tool : tools) {
            const std::string path = findProgramOnPath(tool.name);
            if (!path.empty() && startDetached(path, tool.arguments))
                return;
        }
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

} // namespace trelvane::shellext
