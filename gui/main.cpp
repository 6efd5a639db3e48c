#include "gui/Application.h"
#include "gui/AutomatedRun.h"
#include "gui/CommandLine.h"
#include "gui/Screenshots.h"
#include "settings/RegistryStore.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

#ifndef TRELVANE_VERSION
#define TRELVANE_VERSION "unknown"
#endif

namespace {

constexpr const char* usage =
    "Usage: TrelvaneFC [/addin] [FILE]\n"
    "       TrelvaneFC /files LIST\n"
    "       TrelvaneFC /outlook FILE\n"
    "Compresses PowerPoint presentations (.ppt, .pps).\n"
    "\n"
    "  FILE        a presentation to put in the list\n"
    "  /files LIST put every presentation named in LIST (UTF-16, one path a line) in the list,\n"
    "              then delete LIST\n"
    "  /addin      end the program after a compression run\n"
    "  /outlook FILE\n"
    "              compress FILE in place with a progress window and no main window; exit\n"
    "              status 0 when FILE was replaced by its compressed copy, 1 otherwise\n"
    "  --version   print the version and exit\n"
    "  --help      print this help and exit\n"
    "\n"
    "When the program already runs on this display, the file goes to the running window.\n";

} // namespace

int main(int argc, char* argv[]) {
    // Answered without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("TrelvaneFC %s\n", TRELVANE_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TrelvaneFC"));
    QApplication::setApplicationVersion(QStringLiteral(TRELVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("TrelvaneFC"));
    trelvane::RegistryStore store;

    const QStringList arguments = QApplication::arguments();
    // Documentation pictures: --screenshot NAME OUT.png shows one window, saves it and ends;
    // --screenshot-names lists the names, one a line.
    if (arguments.size() == 2 && arguments[1] == QLatin1String("--screenshot-names")) {
        for (const QString& name : trelvane::gui::screenshotNames())
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("--screenshot")) {
        if (arguments.size() != 4) {
            std::fprintf(stderr, "Usage: TrelvaneFC --screenshot NAME OUT.png\nNames: %s\n",
                         qPrintable(trelvane::gui::screenshotNames().join(QStringLiteral(", "))));
            return 2;
        }
        return trelvane::gui::takeScreenshot(store, arguments[2], arguments[3]);
    }

    // Checks against the command line: --automated-run FOLDER REPORT.json FILE... compresses the
    // files through the main and results windows into FOLDER and writes the rows as JSON.
    if (arguments.size() >= 5 && arguments[1] == QLatin1String("--automated-run"))
        return trelvane::gui::runAutomated(store, arguments[2], arguments[3], arguments.mid(4));

    trelvane::gui::Application program(store);
    return program.run(trelvane::gui::CommandLine::fromArguments(arguments));
}
