/*
 * Starts the program: main() answers the options that need no display, then makes the
 * QApplication, installs the user's language and either runs a special mode or hands the arguments
 * to Application. The order matters, since QApplication ends the process when it can open no
 * display, and a window may look up its texts as it is built. What each path returns is the exit
 * status, with 1 or 2 for the failures reported here.
 */
#include "gui/Application.h"
#include "gui/AutomatedRun.h"
#include "gui/ProgramArguments.h"
#include "gui/Screenshots.h"
#include "gui/Texts.h"
#include "settings/RegistryStore.h"
#ifdef TRELVANE_HAVE_SHELLEXT
#include "shellext/Registration.h"
#endif

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#ifndef TRELVANE_VERSION
// Must be a string literal, because QStringLiteral() in main() takes nothing else.
#define TRELVANE_VERSION "unknown"
#endif

namespace {

// Printed with fputs, so a percent sign would need no doubling. The options --screenshot,
// --screenshot-names and --automated-run work without being listed.
constexpr const char* usage =
    "Usage: TrelvaneFC [/addin] [FILE...]\n"
    "       TrelvaneFC /files LIST\n"
    "       TrelvaneFC /outlook FILE\n"
    "Compresses PowerPoint presentations: .ppt and .pps (97-2003), .pptx, .pptm, .ppsx, .ppsm,\n"
    ".potx and .potm.\n"
    "\n"
    "  FILE...     presentations to put in the list\n"
    "  /files LIST put every presentation named in LIST (UTF-16, one path a line) in the list,\n"
    "              then delete LIST\n"
    "  /addin      end the program after a compression run\n"
    "  /outlook FILE\n"
    "              compress FILE in place with a progress window and no main window; exit\n"
    "              status 0 when FILE was replaced by its compressed copy, 1 otherwise\n"
    "  --register  add \"Compress with Trelvane...\" to the context menu of the file managers\n"
    "              (Dolphin, Nemo, Caja, Thunar) and record this program's path; for every\n"
    "              user when run as root\n"
    "  --unregister\n"
    "              remove exactly what --register wrote\n"
    "  --version   print the version and exit\n"
    "  --help      print this help and exit\n"
    "\n"
    "When the program already runs on this display, the files go to the running window.\n";

// --register and --unregister: the file-manager entries, written or removed without a display.
int registration(bool add) {
#ifdef TRELVANE_HAVE_SHELLEXT
    namespace shellext = trelvane::shellext;
    const auto places = shellext::RegistrationPlaces::forThisProcess();
    shellext::RegistrationReport report;
    if (add) {
        std::error_code error;
        // The link is resolved to the real file, so a start through a symbolic link still finds
        // the launcher: /usr/bin/TrelvaneFC pointing to /opt/tool/TrelvaneFC gives
        // /opt/tool/trelvane-shell-launch.
        const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
        if (error) {
            std::fprintf(stderr, "TrelvaneFC: cannot tell where this program is: %s\n",
                         error.message().c_str());
            return 1;
        }
        // The actions start the launcher installed (and built) beside the program.
        const std::filesystem::path launcher = program.parent_path() / "trelvane-shell-launch";
        // Checked before anything is registered, so no menu entry is made for a launcher that is
        // not there. With the error argument a failed lookup gives false instead of an exception.
        if (!std::filesystem::is_regular_file(launcher, error)) {
            std::fprintf(stderr, "TrelvaneFC: %s is missing\n", launcher.c_str());
            return 1;
        }
        report = shellext::registerExtension(places, program.string(), launcher.string());
    } else {
        // Removal needs neither path, so it does not depend on the launcher being present.
        report = shellext::unregisterExtension(places);
    }
    // The whole report goes to one stream, chosen by its outcome.
    for (const std::string& line : report.lines)
        std::fprintf(report.ok ? stdout : stderr, "%s\n", line.c_str());
    return report.ok ? 0 : 1;
#else
    (void)add;
    std::fputs("TrelvaneFC: built without the file-manager extension\n", stderr);
    // 2 sets a build without the extension apart from a registration that failed, which gives 1.
    return 2;
#endif
}

} // namespace

// The first four options count only when they stand alone: "--version x" goes on to the
// QApplication.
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
    if (argc == 2 && std::strcmp(argv[1], "--register") == 0)
        return registration(true);
    if (argc == 2 && std::strcmp(argv[1], "--unregister") == 0)
        return registration(false);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TrelvaneFC"));
    QApplication::setApplicationVersion(QStringLiteral(TRELVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("TrelvaneFC"));
    // Declared before the Application object, so it is destroyed after it.
    trelvane::RegistryStore store;

    // Taken from Qt, which has removed its own options by now: for "-platform offscreen
    // --screenshot-names" the size is 2.
    const QStringList arguments = QApplication::arguments();
    // The user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); the automated run stays English,
    // as the command line it is checked against.
    if (arguments.size() < 2 || arguments[1] != QLatin1String("--automated-run"))
        trelvane::gui::installTranslations(QLocale::system());
    // Documentation pictures: --screenshot NAME OUT.png shows one window, saves it and ends;
    // --screenshot-names lists the names, one a line.
    if (arguments.size() == 2 && arguments[1] == QLatin1String("--screenshot-names")) {
        for (const QString& name : trelvane::gui::screenshotNames())
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("--screenshot")) {
        // The program, the option, NAME and OUT.png make four.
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
    return program.run(trelvane::gui::ProgramArguments::fromArguments(arguments));
}
