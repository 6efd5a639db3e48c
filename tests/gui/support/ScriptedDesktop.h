#pragma once

#include "gui/Desktop.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <vector>

namespace trelvane::test {

// A desktop whose answers a test sets in advance and whose calls it reads afterwards. It is
// installed for the windows of the process while it lives. A message box without a scripted
// answer answers with its first button (OK or Yes) and is still recorded.
class ScriptedDesktop final : public gui::Desktop {
public:
    struct Message {
        gui::MessageKind kind;
        QString text;
        gui::Buttons buttons;
    };
    struct Notification {
        QString title;
        QString body;
    };

    ScriptedDesktop();
    ~ScriptedDesktop() override;

    // Scripting.
    std::deque<gui::Answer> answers;
    std::deque<QStringList> openFileSelections;
    std::deque<QString> saveFileChoices;
    std::deque<QString> folderChoices;
    bool openUrlSucceeds = true;
    bool trashSucceeds = true;
    int programExitStatus = 0;
    std::chrono::steady_clock::time_point clock{};
    QDateTime wallClock = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));

    // What the windows did.
    std::vector<Message> messages;
    std::vector<QUrl> openedUrls;
    QStringList trashed;
    std::vector<QStringList> programRuns; // program first, then its arguments
    int beeps = 0;
    std::vector<Notification> notifications;
    QString lastOpenFilter;
    QString lastSaveInitialPath;
    QString lastSaveFilter;
    QString lastSaveSuffix;
    QString lastFolderInitial;

    const Message* lastMessage() const { return messages.empty() ? nullptr : &messages.back(); }

    gui::Answer showMessage(QWidget* parent, gui::MessageKind kind, const QString& text,
                            gui::Buttons buttons) override;
    QStringList chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter) override;
    QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& initialPath,
                           const QString& filter, const QString& defaultSuffix) override;
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& initialFolder) override;
    bool openUrl(const QUrl& url) override;
    bool moveToTrash(const QString& path) override;
    int runProgram(const QString& program, const QStringList& arguments) override;
    void beep() override { ++beeps; }
    bool notify(const QString& title, const QString& body) override {
        notifications.push_back({title, body});
        return true;
    }
    std::chrono::steady_clock::time_point now() override { return clock; }
    QDateTime currentDateTime() override { return wallClock; }
};

} // namespace trelvane::test
