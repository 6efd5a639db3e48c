/*
 * Puts Qt's dialogs, process calls and clocks behind one interface, so that windows reach the
 * desktop through a single replaceable object. A caller asks desktop() for the current
 * implementation, which is the built-in one unless installDesktop() has set a replacement. The
 * small converters turn the program's own message kinds and button sets into Qt's values, and
 * shownOwner() picks the window each dialog opens over. Filters for the file dialogs must be in
 * Qt's form before they are passed in, which is the work of fileDialogFilter().
 */
#include "gui/Desktop.h"

#include "gui/Texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>

namespace trelvane::gui {

namespace {

QMessageBox::Icon iconOf(MessageKind kind) {
    switch (kind) {
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Question:
        return QMessageBox::Question;
    case MessageKind::Information:
        // Leaves the switch for the shared return, which also gives a value outside the
        // enumeration a valid icon.
        break;
    }
    return QMessageBox::Information;
}

QMessageBox::StandardButtons buttonsOf(Buttons buttons) {
    switch (buttons) {
    case Buttons::Ok:
        return QMessageBox::Ok;
    case Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// The window a dialog is placed over: the given one, or its nearest ancestor on the screen when it
// is not shown yet (a dialog over a hidden window would open at the screen's corner).
QWidget* shownOwner(QWidget* parent) {
    QWidget* owner = parent;
    while (owner && !owner->isVisible())
        owner = owner->parentWidget();
    // With no visible ancestor the given parent is kept, so the dialog still has its owner; a null
    // parent stays null.
    return owner ? owner : parent;
}

// The desktop of a real session: Qt's dialogs and the freedesktop services behind Qt.
class RealDesktop final : public Desktop {
public:
    Answer showMessage(QWidget* parent, MessageKind kind, const QString& text, Buttons buttons) override {
        QMessageBox box(iconOf(kind), messageBoxTitle(), text, buttonsOf(buttons), shownOwner(parent));
        // Closing a Yes/No box has to come back from exec() as No: the default branch below would
        // turn any other result into Cancel, which such a box does not offer.
        if (buttons == Buttons::YesNo)
            box.setEscapeButton(QMessageBox::No);
        switch (box.exec()) {
        case QMessageBox::Ok:
            return Answer::Ok;
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            // Cancel lands here, for example from a YesNoCancel box. A box with only OK has one
            // possible answer, so it reports Ok however it was closed.
            return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
        }
    }

    QStringList chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter) override {
        return QFileDialog::getOpenFileNames(shownOwner(parent), caption, folder, filter);
    }

    QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& initialPath,
                           const QString& filter, const QString& defaultSuffix) override {
        // A dialog object is built because the static getSaveFileName() takes no default suffix.
        QFileDialog dialog(shownOwner(parent), caption, initialPath, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile lets the user type the name of a file that does not exist yet.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    QString chooseFolder(QWidget* parent, const QString& caption, const QString& initialFolder) override {
        return QFileDialog::getExistingDirectory(shownOwner(parent), caption, initialFolder);
    }

    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool moveToTrash(const QString& path) override { return QFile::moveToTrash(path); }

    int runProgram(const QString& program, const QStringList& arguments) override {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
        // Waiting for the start first separates a program that cannot be launched from one that
        // runs and fails.
        if (!process.waitForStarted())
            return -1;
        // -1 means no time limit: the calling thread is blocked until the program ends.
        process.waitForFinished(-1);
        // A crashed program has no meaningful exit code, so it gives -1, the same value as a
        // failed start.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    void beep() override { QApplication::beep(); }

    // Through notify-send, which hands the notification to the desktop's notification service;
    // started on its own (never through a shell) so that a slow service holds nothing up.
    bool notify(const QString& title, const QString& body) override {
        // The "--" ends the options, so a title or body that begins with a dash is still taken as
        // text. The result tells only whether notify-send was started, not whether a notification
        // appeared.
        return QProcess::startDetached(QStringLiteral("notify-send"),
                                       {QStringLiteral("--app-name"), QApplication::applicationDisplayName(),
                                        QStringLiteral("--icon"), QStringLiteral("TrelvaneFC"),
                                        QStringLiteral("--"), title, body});
    }

    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    QDateTime currentDateTime() override { return QDateTime::currentDateTime(); }
};

// Not owned. It is read at each desktop() call, so a change counts from the next call on, while a
// reference obtained earlier still names the former desktop.
Desktop* installed = nullptr;

} // namespace

QString messageBoxTitle() {
    return productName();
}

QString fileDialogFilter(const QString& filterText) {
    // Skipping empty parts drops the closing "||". "Text (*.a)|*.a;*.b|All (*.*)|*.*||" gives four
    // parts, and the result is "Text (*.a *.b);;All (*)".
    const QStringList parts = filterText.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    // Parts are taken in pairs of description and patterns; a last description without patterns is
    // left out.
    for (qsizetype index = 0; index + 1 < parts.size(); index += 2) {
        QString description = parts[index];
        // The bracketed patterns in the description are cut off, as the list is rebuilt below from
        // the real patterns.
        const qsizetype bracket = description.indexOf(QLatin1String(" ("));
        if (bracket >= 0)
            description.truncate(bracket);
        QString patterns = parts[index + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // In Qt "*.*" matches only names that contain a dot, so files without an extension need
        // "*".
        if (patterns == QLatin1String("*.*"))
            patterns = QStringLiteral("*");
        filters.append(description + QLatin1String(" (") + patterns + QLatin1Char(')'));
    }
    return filters.join(QLatin1String(";;"));
}

Desktop& desktop() {
    static RealDesktop real;
    return installed ? *installed : real;
}

void installDesktop(Desktop* replacement) {
    installed = replacement;
}

} // namespace trelvane::gui
