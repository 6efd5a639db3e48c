#include "gui/Desktop.h"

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
    case MessageKind::Error: return QMessageBox::Critical;
    case MessageKind::Warning: return QMessageBox::Warning;
    case MessageKind::Question: return QMessageBox::Question;
    case MessageKind::Information: break;
    }
    return QMessageBox::Information;
}

QMessageBox::StandardButtons buttonsOf(Buttons buttons) {
    switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// The desktop of a real session: Qt's dialogs and the freedesktop services behind Qt.
class RealDesktop final : public Desktop {
public:
    Answer showMessage(QWidget* parent, MessageKind kind, const QString& text, Buttons buttons) override {
        QMessageBox box(iconOf(kind), QApplication::applicationDisplayName(), text, buttonsOf(buttons), parent);
        if (buttons == Buttons::YesNo)
            box.setEscapeButton(QMessageBox::No);
        switch (box.exec()) {
        case QMessageBox::Ok: return Answer::Ok;
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        default: return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
        }
    }

    QStringList chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter) override {
        return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
    }

    QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& initialPath,
                           const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, initialPath, filter);
    }

    QString chooseFolder(QWidget* parent, const QString& caption, const QString& initialFolder) override {
        return QFileDialog::getExistingDirectory(parent, caption, initialFolder);
    }

    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool moveToTrash(const QString& path) override { return QFile::moveToTrash(path); }

    int runProgram(const QString& program, const QStringList& arguments) override {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
        if (!process.waitForStarted())
            return -1;
        process.waitForFinished(-1);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    void beep() override { QApplication::beep(); }

    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    QDateTime currentDateTime() override { return QDateTime::currentDateTime(); }
};

Desktop* installed = nullptr;

} // namespace

Desktop& desktop() {
    static RealDesktop real;
    return installed ? *installed : real;
}

void installDesktop(Desktop* replacement) { installed = replacement; }

} // namespace trelvane::gui
