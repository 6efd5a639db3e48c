#pragma once

#include <QIcon>
#include <QString>

class QWidget;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

class MainWindow;
class ProgramArguments;
class InstanceChannel;

// The program's start-up: one instance per user and display (a later start hands its files to the
// running one and ends), then the main window set up from the command line; the program ends
// when the main window closes.
class Application {
public:
    // Exit status of a start that asks for something this program cannot do ("/outlook" without a
    // file).
    static constexpr int unavailableStatus = 2;

    explicit Application(trelvane::RegistryStore& store);
    ~Application();

    // Runs the program for the command line inside an existing QApplication and returns the
    // process's exit status.
    int run(const ProgramArguments& commandLine);

    // The main window set up from the command line: the list file with "/files", else every
    // argument as a file of the list, and the add-in mode with "/addin".
    static void configure(MainWindow& window, const ProgramArguments& commandLine);

    // The program icon (icon 128) at every size it is drawn in.
    static QIcon programIcon();

    // Brings the window to the front, restoring it when it is minimised.
    static void activate(MainWindow& window);

    // The hand-overs a running instance receives go to its window.
    static void connectHandOvers(InstanceChannel& channel, MainWindow& window);

    // When the settings file could not be parsed (RegistryStore::setAsideUnparsableFile), a
    // warning that the program started with default settings and where the old file was kept;
    // shown once for each file set aside.
    static void reportUnparsableSettings(trelvane::RegistryStore& store, QWidget* parent);

private:
    trelvane::RegistryStore& store_;
};

} // namespace trelvane::gui
