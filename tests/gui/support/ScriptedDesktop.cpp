/*
 * Records what the windows ask for and answers as the test has scripted. Answers to message boxes
 * and dialogs come from the front of a queue, so a test fills each queue in the order the windows
 * will ask, and an empty file or folder queue chooses nothing. Addresses, the trash and program
 * runs have one settable result instead, which stays until the test changes it.
 */
#include "tests/gui/support/ScriptedDesktop.h"

namespace trelvane::test {

using gui::Answer;
using gui::Buttons;

ScriptedDesktop::ScriptedDesktop() {
    gui::installDesktop(this);
}

ScriptedDesktop::~ScriptedDesktop() {
    gui::installDesktop(nullptr);
}

Answer ScriptedDesktop::showMessage(QWidget*, gui::MessageKind kind, const QString& text, Buttons buttons) {
    messages.push_back({kind, text, buttons});
    // With answers holding just No and two YesNo questions, the first gets No and the second Yes.
    if (!answers.empty()) {
        Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
}

QStringList ScriptedDesktop::chooseOpenFiles(QWidget*, const QString&, const QString&, const QString& filter) {
    lastOpenFilter = filter;
    if (openFileSelections.empty())
        return {};
    QStringList chosen = openFileSelections.front();
    openFileSelections.pop_front();
    return chosen;
}

QString ScriptedDesktop::chooseSaveFile(QWidget*, const QString&, const QString& initialPath,
                                        const QString& filter, const QString& defaultSuffix) {
    // Set before the queue is looked at, so a dialog that chooses nothing is noted too.
    lastSaveInitialPath = initialPath;
    lastSaveFilter = filter;
    lastSaveSuffix = defaultSuffix;
    if (saveFileChoices.empty())
        return {};
    QString chosen = saveFileChoices.front();
    saveFileChoices.pop_front();
    return chosen;
}

QString ScriptedDesktop::chooseFolder(QWidget*, const QString&, const QString& initialFolder) {
    lastFolderInitial = initialFolder;
    if (folderChoices.empty())
        return {};
    QString chosen = folderChoices.front();
    folderChoices.pop_front();
    return chosen;
}

bool ScriptedDesktop::openUrl(const QUrl& url) {
    openedUrls.push_back(url);
    return openUrlSucceeds;
}

bool ScriptedDesktop::moveToTrash(const QString& path) {
    trashed.push_back(path);
    return trashSucceeds;
}

int ScriptedDesktop::runProgram(const QString& program, const QStringList& arguments) {
    QStringList run{program};
    run += arguments;
    programRuns.push_back(run);
    return programExitStatus;
}

} // namespace trelvane::test
