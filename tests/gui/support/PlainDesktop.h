#pragma once

#include "gui/Desktop.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace trelvane::test {

// A desktop for a test that looks at a few of its calls and overrides those: it is installed for
// the windows of the process while it lives, and every other call answers as a desktop where
// nothing is chosen and nothing happens. A message box answers OK, the file and folder dialogs
// choose nothing, no address opens, the trash takes nothing, no program runs (-1), a beep is
// silent and both clocks stand at their start.
class PlainDesktop : public gui::Desktop {
public:
    PlainDesktop() { gui::installDesktop(this); }
    ~PlainDesktop() override { gui::installDesktop(nullptr); }
    PlainDesktop(const PlainDesktop&) = delete;
    PlainDesktop& operator=(const PlainDesktop&) = delete;

    gui::Answer showMessage(QWidget*, gui::MessageKind, const QString&, gui::Buttons) override {
        return gui::Answer::Ok;
    }
    QStringList chooseOpenFiles(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString chooseSaveFile(QWidget*, const QString&, const QString&, const QString&,
                           const QString&) override {
        return {};
    }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    bool openUrl(const QUrl&) override { return false; }
    bool moveToTrash(const QString&) override { return false; }
    int runProgram(const QString&, const QStringList&) override { return -1; }
    void beep() override {}
    std::chrono::steady_clock::time_point now() override { return {}; }
    QDateTime currentDateTime() override { return {}; }
};

} // namespace trelvane::test
