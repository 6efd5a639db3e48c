#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

class QWidget;

namespace trelvane::gui {

// The icon a message box shows: error for refusals, warning for file problems and notices,
// question for confirmations.
enum class MessageKind { Error, Warning, Question, Information };

// The buttons a message box offers, and the one the user pressed. Closing a box with Escape
// answers Cancel where there is a Cancel button and No where there is only Yes and No.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };

// Every service of the desktop that a window calls and a test must answer instead of a person:
// message boxes, file dialogs, the folder picker, opening a document or address, the trash,
// starting a helper program, notifications and the clock. The windows never call the Qt statics themselves.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual Answer showMessage(QWidget* parent, MessageKind kind, const QString& text, Buttons buttons) = 0;

    // Open dialog with multiple selection: every selected path, or none when cancelled.
    virtual QStringList chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                        const QString& filter) = 0;
    // Save As dialog, centred on the screen, asking before it replaces a file: the chosen path, or
    // empty when cancelled. A default suffix ("zip") is added to a name typed without one.
    virtual QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& initialPath,
                                   const QString& filter, const QString& defaultSuffix = {}) = 0;
    // Folder picker: the chosen folder, or empty when cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& caption, const QString& initialFolder) = 0;

    // Opens a document or an address with the user's preferred program. False when nothing opened.
    virtual bool openUrl(const QUrl& url) = 0;
    // Moves a file to the desktop's trash. False when it could not be moved.
    virtual bool moveToTrash(const QString& path) = 0;
    // Runs a helper program (never through a shell) and waits for it. Returns its exit status, or -1
    // when it could not be started.
    virtual int runProgram(const QString& program, const QStringList& arguments) = 0;

    virtual void beep() = 0;

    // A desktop notification (the title and one line of text) that the user sees whatever window
    // is in front. False when it could not be sent; a desktop without notifications sends none.
    virtual bool notify(const QString& title, const QString& body) {
        (void)title;
        (void)body;
        return false;
    }

    // The clocks: a monotonic one for elapsed times and the wall clock for what is shown as a date.
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual QDateTime currentDateTime() = 0;
};

// The title of every message box: the product's name, whatever the executable is called. (Not
// through the application's display name: the X11 platform appends that to every window title.)
QString messageBoxTitle();

// A filter of the "Description (*.a)|*.a;*.b|...||" form of the numbered texts as the Qt file
// dialogs take it: "Description (*.a *.b);;...".
QString fileDialogFilter(const QString& filterText);

// The desktop the process's windows use: the real one unless a test installed another.
Desktop& desktop();

// Installs a desktop for the windows of this process (tests); null restores the real one. The
// caller keeps ownership and must keep it alive while it is installed.
void installDesktop(Desktop* replacement);

} // namespace trelvane::gui
