/*
 * Runs MainWindow on real files in temporary folders, while a ScriptedDesktop takes the place of
 * message boxes, file pickers and opened addresses. A test queues answers or picked paths in the
 * desktop, acts on the window or its controls, then compares the file list, the enabled states and
 * the recorded messages. Since window() creates the window at its first call, settings and files
 * the window reads at start have to be written before that. Results that arrive through the event
 * loop, such as the end of a run, are awaited with the QTRY macros.
 */
#include "gui/MainWindow.h"

#include "gui/AboutDialog.h"
#include "gui/Application.h"
#include "gui/BatchOptionsDialog.h"
#include "gui/CompressionSettingsDialog.h"
#include "gui/OptionsDialog.h"
#include "gui/ResultsWindow.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "settings/CompressionLevel.h"
#include "settings/NamingOptions.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"
#include "shellext/ListFile.h"
#include "tests/gui/support/ScriptedDesktop.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestProcesses.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>
#include <sys/stat.h>

using trelvane::RegistryStore;
using trelvane::gui::Answer;
using trelvane::gui::BatchOptionsDialog;
using trelvane::gui::Buttons;
using trelvane::gui::findControl;
using trelvane::gui::MainWindow;
using trelvane::gui::MessageKind;
using trelvane::gui::ResultsWindow;
using trelvane::test::ScriptedDesktop;

// The data tables carry Answer and QList<Answer> columns; QTest stores and fetches these through
// the meta-type system, which has to know the type.
Q_DECLARE_METATYPE(Answer)

namespace {

// Looks the expected wording up by its number in the string table, so a check pins down which
// message appeared without repeating its text.
QString text(int id) {
    return QString::fromUtf8(trelvane::stringText(id));
}

// The QFile destructor flushes and closes the file, so the bytes are on disk when the function
// returns. A failed QVERIFY marks the test as failed but leaves just this helper, not the calling
// test.
void writeText(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A list file as the context-menu extension writes it, in the temporary folder ($TMPDIR).
QString writeList(const QStringList& paths) {
    std::vector<std::string> names;
    for (const QString& path : paths)
        names.push_back(path.toStdString());
    // The folder is looked up at the time of the call. The callers therefore put a
    // TemporaryFolderOverride in place first, which keeps the list inside the test's own work
    // folder.
    return QString::fromStdString(trelvane::shellext::writeListFile(
        trelvane::shellext::temporaryFolder(), trelvane::shellext::listFileBytes(names)));
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsOfTheDialog();
    void enabledStatesFollowTheList();
    void removeTakesEverySelectedEntry();
    void duplicatesAreIgnored();
    void addFilesAndBrowseUseTheDesktop();
    void readsAndDeletesTheListFile();
    void fileThatIsNoListIsLeftAlone();
    void initialFileIsAddedWhenShown();
    void activationRestoresAMinimisedWindow();
    void droppedFilesAndFolders();
    void addFolder_data();
    void addFolder();
    void validateSingleFile_data();
    void validateSingleFile();
    void lockedInputAsksAgainOnOk();
    void levelChoice_data();
    void levelChoice();
    void recentFilesMenu();
    void commandsOpenTheirDialogs();
    void compressOneFile();
    void compressSeveralFiles_data();
    void compressSeveralFiles();
    void compressShowsTheFileFailure();
    void closingDuringARunCancelsIt();
    void addInModeClosesAfterTheRun_data();
    void addInModeClosesAfterTheRun();

private:
    // Joins the name to the work folder without creating anything. Many tests put such names in
    // the list with no file behind them.
    QString path(const QString& name) const { return work_->filePath(name); }
    QString presentation(const QString& name, bool compressible = false) const;
    MainWindow& window();
    void checkStates(bool output, bool browse, bool compress, bool remove);

    // Plays the part of the user's configuration folder, kept apart from work_, which holds the
    // presentations and their outputs.
    std::unique_ptr<QTemporaryDir> config_;
    std::unique_ptr<QTemporaryDir> work_;
    // Handed to the windows by reference, so it has to be created before them and destroyed after
    // them.
    std::unique_ptr<RegistryStore> store_;
    std::unique_ptr<ScriptedDesktop> desktop_;
    std::unique_ptr<MainWindow> window_;
};

void MainWindowTest::init() {
    config_ = std::make_unique<QTemporaryDir>();
    work_ = std::make_unique<QTemporaryDir>();
    // Both variables are set before a store or window exists, so code that follows the XDG rules
    // looks in a fresh folder and not in the home folder of the account running the tests.
    // recentFilesMenu relies on this when it writes its recently-used.xbel there.
    qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", config_->path().toLocal8Bit());
    store_ = std::make_unique<RegistryStore>();
    desktop_ = std::make_unique<ScriptedDesktop>();
}

void MainWindowTest::cleanup() {
    // The order is the reverse of use: the window goes while its store and the desktop still
    // exist, and the folders are removed last. QTest calls this after every data row too, so rows
    // share no files or settings.
    window_.reset();
    desktop_.reset();
    store_.reset();
    work_.reset();
    config_.reset();
}

QString MainWindowTest::presentation(const QString& name, bool compressible) const {
    // The tests that run a compression ask for the compressible kind, and compressOneFile needs
    // its output to be smaller than the input. The small one is enough where just the checks run.
    const QString file = path(name);
    (compressible ? trelvane::test::presentationWithStaleSlide() : trelvane::test::smallPresentation())
        .save(file.toStdString());
    return file;
}

// Creates and shows the window at the first call and returns the same one afterwards. Tests that
// must configure a window before it is shown, such as initialFileIsAddedWhenShown, build their own
// instead.
MainWindow& MainWindowTest::window() {
    if (!window_) {
        window_ = std::make_unique<MainWindow>(*store_);
        window_->show();
    }
    return *window_;
}

// Compares the four states that depend on the list. With nothing listed they are all false; one
// file gives true, true, true, false; two files give false, false, true, false. The last one turns
// true when an entry is selected. The call creates the window if there is none yet.
void MainWindowTest::checkStates(bool output, bool browse, bool compress, bool remove) {
    MainWindow& dlg = window();
    QCOMPARE(findControl(&dlg, MainWindow::OutputEdit)->isEnabled(), output);
    QCOMPARE(findControl(&dlg, MainWindow::BrowseButton)->isEnabled(), browse);
    QCOMPARE(findControl(&dlg, MainWindow::CompressButton)->isEnabled(), compress);
    QCOMPARE(findControl(&dlg, MainWindow::RemoveButton)->isEnabled(), remove);
}

void MainWindowTest::controlsOfTheDialog() {
    MainWindow& dlg = window();
    QCOMPARE(dlg.windowTitle(), text(149));
    // The ids are plain numbers here, so a control that gets another id fails the check. A
    // comparison with the MainWindow constants alone would follow such a change unnoticed.
    for (int id : {1151, 1058, 1115, 1000, 1149, 1116, 1061, 1006, 1009, 1085, 1113, 1068, 1076, 1001}) {
        QWidget* control = findControl(&dlg, id);
        QVERIFY2(control, qPrintable(QString::number(id)));
        QVERIFY(!control->objectName().isEmpty());
    }
    QCOMPARE(findControl<QPushButton>(&dlg, 1000)->text(), QStringLiteral("&Add Files..."));
    QCOMPARE(findControl<QPushButton>(&dlg, 1149)->text(), QStringLiteral("A&dd Folder..."));
    QVERIFY(findControl<QPushButton>(&dlg, 1001)->isDefault());
    auto* levels = findControl<QComboBox>(&dlg, MainWindow::LevelList);
    // Indexes run from 0 to 4, and 4 is the custom level, the one for which levelChoice expects
    // the Settings button to be enabled.
    QCOMPARE(levels->count(), 5);
    QCOMPARE(levels->itemText(4), QStringLiteral("Custom compression"));
    checkStates(false, false, false, false);
}

void MainWindowTest::enabledStatesFollowTheList() {
    MainWindow& dlg = window();
    auto* output = findControl<QLineEdit>(&dlg, MainWindow::OutputEdit);
    auto* list = dlg.fileList();
    checkStates(false, false, false, false);

    // talk.ppt does not exist on disk. Adding it works all the same; a missing input is turned
    // away later, by validateSingleFile with message 102.
    dlg.addFile(path("talk.ppt"));
    checkStates(true, true, true, false);
    QCOMPARE(output->text(), path("talk (Trelvane).ppt"));
    // With the cursor at the end, a path too long for the field shows its file name and not its
    // leading folders.
    QCOMPARE(output->cursorPosition(), output->text().size());

    dlg.addFile(path("other.ppt"));
    checkStates(false, false, true, false);
    // Two inputs have no single output name, so the disabled field shows a text from the string
    // table. Going back to one file must replace it with a derived name again.
    QCOMPARE(output->text(), text(116));

    list->item(0)->setSelected(true);
    checkStates(false, false, true, true);
    list->clearSelection();
    checkStates(false, false, true, false);

    // The list is sorted, so row 0 is other.ppt although it was added second. Its removal leaves
    // talk.ppt, and the output name is derived from that file again.
    list->item(0)->setSelected(true);
    dlg.removeSelected();
    checkStates(true, true, true, false);
    QCOMPARE(output->text(), path("talk (Trelvane).ppt"));

    list->item(0)->setSelected(true);
    dlg.removeSelected();
    checkStates(false, false, false, false);
    QCOMPARE(output->text(), QString());
}

void MainWindowTest::removeTakesEverySelectedEntry() {
    MainWindow& dlg = window();
    for (const char* name : {"a.ppt", "b.ppt", "c.ppt", "d.ppt"})
        dlg.addFile(path(QString::fromLatin1(name)));
    auto* list = dlg.fileList();
    // Rows 0, 2 and 3 expose a removal that goes forward over fixed row numbers: it would take
    // a.ppt, then d.ppt, which has moved to row 2, then find no row 3, and leave both b.ppt and
    // c.ppt.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    list->item(3)->setSelected(true);
    findControl<QPushButton>(&dlg, MainWindow::RemoveButton)->click();
    QCOMPARE(dlg.files(), QStringList{path("b.ppt")});
    checkStates(true, true, true, false);
}

void MainWindowTest::duplicatesAreIgnored() {
    MainWindow& dlg = window();
    dlg.addFile(path("b.ppt"));
    dlg.addFile(path("a.ppt"));
    dlg.addFile(path("b.ppt"));
    // Letter case makes another file on this file system.
    dlg.addFile(path("A.ppt"));
    QStringList expected{path("A.ppt"), path("a.ppt"), path("b.ppt")};
    // QStringList::sort compares character codes by default, so A.ppt comes before a.ppt. Four
    // additions give three entries, because the second b.ppt is dropped.
    expected.sort();
    QCOMPARE(dlg.files(), expected);
}

void MainWindowTest::addFilesAndBrowseUseTheDesktop() {
    MainWindow& dlg = window();
    // x.ppt is in the selection twice, so the rule against duplicates is checked for files from
    // the picker as well.
    desktop_->openFileSelections.push_back({path("x.ppt"), path("y.pps"), path("x.ppt")});
    findControl<QPushButton>(&dlg, MainWindow::AddFilesButton)->click();
    QCOMPARE(dlg.files(), (QStringList{path("x.ppt"), path("y.pps")}));

    // Row 1 is y.pps. Browse is enabled for a single file, so the list has to shrink to x.ppt
    // before the button can be clicked.
    dlg.fileList()->item(1)->setSelected(true);
    dlg.removeSelected();
    QCOMPARE(dlg.outputName(), path("x (Trelvane).ppt"));
    // One choice is queued for two clicks on Browse. The second click finds the queue empty, which
    // counts as a cancelled picker.
    desktop_->saveFileChoices.push_back(path("chosen.ppt"));
    findControl<QPushButton>(&dlg, MainWindow::BrowseButton)->click();
    QCOMPARE(desktop_->lastSaveInitialPath, path("x (Trelvane).ppt"));
    QCOMPARE(dlg.outputName(), path("chosen.ppt"));
    // Cancelled: the name stays.
    findControl<QPushButton>(&dlg, MainWindow::BrowseButton)->click();
    QCOMPARE(dlg.outputName(), path("chosen.ppt"));
}

void MainWindowTest::readsAndDeletesTheListFile() {
    const trelvane::test::TemporaryFolderOverride tmp(work_->path().toStdString());
    MainWindow& dlg = window();
    dlg.addFile(path("two.ppt"));
    // two.ppt is already in the window and must not appear twice, so reading a list adds to the
    // entries instead of replacing them. The accented name shows that the UTF-8 bytes of the list
    // come back unchanged.
    const QString list = writeList({path("one.ppt"), path("two.ppt"), path("thr\u00e9e.pps")});
    dlg.setFileListPath(list);
    dlg.readFileList();
    QCOMPARE(dlg.files(), (QStringList{path("one.ppt"), path("thr\u00e9e.pps"), path("two.ppt")}));
    QVERIFY(!QFileInfo::exists(list));
    QVERIFY(desktop_->messages.empty());
    checkStates(false, false, true, false);
}

void MainWindowTest::fileThatIsNoListIsLeftAlone() {
    const trelvane::test::TemporaryFolderOverride tmp(work_->path().toStdString());
    MainWindow& dlg = window();
    // A user's presentation, a list of another folder, a pipe and a folder: none is read, deleted
    // or changed, and each is reported once.
    const QString deck = path("deck.ppt");
    // The 8 leading bytes and 504 zeros make 512 bytes, the size compared after the loop.
    writeText(deck, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    const QString pipe = path("mwsPipe01");
    // Opening a pipe for reading normally blocks until a writer opens the other end. Code that
    // simply opened the path would hang here instead of reporting it.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = path("mwsFold01");
    QVERIFY(QDir().mkdir(folder));
    QTemporaryDir elsewhere;
    // This is a well-formed list, but it lies outside the temporary folder now in force. It must
    // be refused for its place, and the entry it names must not reach the window.
    const QString foreign = QString::fromStdString(trelvane::shellext::writeListFile(
        elsewhere.path().toStdString(), trelvane::shellext::listFileBytes({"/d/a.ppt"})));
    const QStringList notLists{path("missing.tmp"), deck, pipe, folder, foreign};
    for (const QString& notAList : notLists) {
        QFile original(notAList);
        // The isFile test keeps this helper read away from the pipe, which would block, and from
        // the folder and the missing path. For those, before stays empty and is not compared.
        const QByteArray before = QFileInfo(notAList).isFile() && original.open(QIODevice::ReadOnly)
                                      ? original.readAll()
                                      : QByteArray();
        original.close();
        // Cleared for each path, so that the count of one message below belongs to this path
        // alone.
        desktop_->messages.clear();
        dlg.setFileListPath(notAList);
        dlg.readFileList();
        QVERIFY(dlg.files().isEmpty());
        QCOMPARE(desktop_->messages.size(), std::size_t(1));
        QCOMPARE(desktop_->messages[0].kind, MessageKind::Warning);
        QVERIFY2(desktop_->messages[0].text.startsWith(
                     QStringLiteral("The list of files to compress could not be used: ")),
                 qPrintable(desktop_->messages[0].text));
        QVERIFY(desktop_->messages[0].text.endsWith(notAList));
        // missing.tmp was not there to begin with, so it is left out of the check that the path
        // still exists.
        if (notAList != path("missing.tmp")) {
            QVERIFY(QFileInfo::exists(notAList));
            if (QFileInfo(notAList).isFile()) {
                QVERIFY(original.open(QIODevice::ReadOnly));
                QCOMPARE(original.readAll(), before);
            }
        }
    }
    QCOMPARE(QFile(deck).size(), qint64(512));

    // At start-up the list file is read when the window is shown.
    const QString list = writeList({path("a.ppt")});
    // A window of its own is needed, as the one from window() is already visible and its list was
    // read by explicit calls. Here show() has to trigger the reading and the deletion.
    MainWindow started(*store_);
    started.setFileListPath(list);
    started.show();
    QCOMPARE(started.files(), QStringList{path("a.ppt")});
    QVERIFY(!QFileInfo::exists(list));
}

// A second start of the program brings the first window forward, restored when it was minimised.
void MainWindowTest::activationRestoresAMinimisedWindow() {
    MainWindow& dlg = window();
    dlg.show();
    // The flag is added to the current state, so other state bits such as maximised are kept.
    // Assigning Qt::WindowMinimized alone would clear them.
    dlg.setWindowState(dlg.windowState() | Qt::WindowMinimized);
    QVERIFY(dlg.isMinimized());
    trelvane::gui::Application::activate(dlg);
    QVERIFY(!dlg.isMinimized());
    QVERIFY(dlg.isVisible());
}

void MainWindowTest::initialFileIsAddedWhenShown() {
    const trelvane::test::TemporaryFolderOverride tmp(work_->path().toStdString());
    // Built directly because window() would show it at once, before the initial file could be set.
    MainWindow dlg(*store_);
    dlg.setInitialFile(path("first.ppt"));
    const QString unused = writeList({path("other.ppt")});
    // Both sources are set on purpose. The initial file wins: the list is neither read nor
    // deleted, which the last check proves by finding it still there.
    dlg.setFileListPath(unused);
    QVERIFY(dlg.files().isEmpty());
    dlg.show();
    QCOMPARE(dlg.files(), QStringList{path("first.ppt")});
    QVERIFY(QFileInfo::exists(unused));
}

void MainWindowTest::droppedFilesAndFolders() {
    MainWindow& dlg = window();
    QVERIFY(dlg.acceptDrops());
    QVERIFY(QDir(work_->path()).mkdir(QStringLiteral("folder")));
    dlg.addFile(path("listed.ppt"));
    // The drag and drop events keep a pointer to this object, so it has to outlive both of them.
    QMimeData data;
    // Four addresses bring two new entries. The text file and the folder are added, listed.ppt is
    // already there, and the web address is ignored. A drop does not look at the file type, which
    // is left to the later checks.
    data.setUrls({QUrl::fromLocalFile(path("notes.txt")), QUrl::fromLocalFile(path("folder")),
                  QUrl::fromLocalFile(path("listed.ppt")),
                  QUrl(QStringLiteral("https://example.com/a.ppt"))});
    // Qt sends a drop to a widget that has accepted the drag before it, so the enter event has to
    // be accepted for real drops to arrive.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(dlg.files(), (QStringList{path("folder"), path("listed.ppt"), path("notes.txt")}));
    checkStates(false, false, true, false);
}

void MainWindowTest::addFolder_data() {
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<Answer>("subfolders");
    QTest::addColumn<QStringList>("expected");
    // The answer has no effect in this row: a cancelled picker ends the command before the
    // question about subfolders, and no message is expected.
    QTest::newRow("cancelled picker") << false << Answer::Yes << QStringList{};
    // b.PPS is expected, so the scan matches extensions without regard to case.
    QTest::newRow("root only") << true << Answer::No << QStringList{"root/a.ppt", "root/b.PPS"};
    QTest::newRow("with subfolders") << true << Answer::Yes
                                     << QStringList{"root/a.ppt", "root/b.PPS", "root/sub/c.ppt",
                                                    "root/sub/deep/d.pps"};
}

void MainWindowTest::addFolder() {
    QFETCH(bool, chosen);
    QFETCH(Answer, subfolders);
    QFETCH(QStringList, expected);
    QDir dir(work_->path());
    QVERIFY(dir.mkpath(QStringLiteral("root/sub/deep")));
    QVERIFY(dir.mkpath(QStringLiteral("root/.cache")));
    // Hidden files and folders, and the outputs of an earlier run (the modifier in the name), are
    // left out as the command line's folder scan leaves them out.
    for (const char* name : {"root/a.ppt", "root/b.PPS", "root/notes.txt", "root/sub/c.ppt",
                             "root/sub/deep/d.pps", "root/.hidden.ppt", "root/.cache/e.ppt",
                             "root/a (Trelvane).ppt", "root/sub/c (Trelvane).ppt", "root/sub/deep/.d.pps"})
        writeText(path(QString::fromLatin1(name)), "x");
    MainWindow& dlg = window();
    // The scan finds this file again, so the later comparison also shows that it is not listed
    // twice.
    dlg.addFile(path("root/a.ppt"));
    if (chosen)
        desktop_->folderChoices.push_back(path("root"));
    desktop_->answers.push_back(subfolders);
    QSignalSpy scanEnded(&dlg, &MainWindow::runFinished); // not a run: stays empty
    findControl<QPushButton>(&dlg, MainWindow::AddFolderButton)->click();
    QStringList full;
    for (const QString& name : expected)
        full.append(path(name));
    // An empty expectation means the picker was cancelled, and then just the file added beforehand
    // is left.
    if (full.isEmpty())
        full.append(path("root/a.ppt"));
    full.sort();
    // The click returns before the scan has to be complete, so the list is polled while the event
    // loop runs.
    QTRY_COMPARE(dlg.files(), full);
    QTRY_VERIFY(!dlg.findChild<QDialog*>());
    // The one message is the question about subfolders, asked once a folder has been picked.
    QCOMPARE(desktop_->messages.size(), chosen ? std::size_t{1} : std::size_t{0});
    if (chosen)
        QCOMPARE(desktop_->messages[0].text, text(184));
    QCOMPARE(scanEnded.count(), 0);
    // The cancelled row ends with one file, so the output field and Browse are enabled. The others
    // end with two or four files, which disables both.
    checkStates(full.size() == 1, full.size() == 1, true, false);
}

void MainWindowTest::validateSingleFile_data() {
    QTest::addColumn<QString>("input");  // missing, folder, text, docx, ppt
    QTest::addColumn<QString>("output"); // default, same, folder, existing, locked, slash, empty, noFolder
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("focus");

    // The focus column holds the id of the control that must have the focus after a refusal, and 0
    // where the check passes. The messages column lists string numbers in the order they must
    // appear.
    const int list = MainWindow::FileList;
    const int output = MainWindow::OutputEdit;
    QTest::newRow("102 input missing") << "missing"
                                       << "default" << QList<Answer>{} << QList<int>{102} << false << list;
    QTest::newRow("105 input is a folder")
        << "folder"
        << "default" << QList<Answer>{} << QList<int>{105} << false << list;
    QTest::newRow("179 not PowerPoint") << "text"
                                        << "default" << QList<Answer>{} << QList<int>{179} << false << list;
    QTest::newRow("192 newer Office file")
        << "docx"
        << "default" << QList<Answer>{} << QList<int>{192} << false << list;
    QTest::newRow("103 into itself") << "ppt"
                                     << "same" << QList<Answer>{} << QList<int>{103} << false << output;
    // The input under another spelling is the input: refused before the overwrite question.
    QTest::newRow("103 into itself through /./")
        << "ppt"
        << "dotSegment" << QList<Answer>{} << QList<int>{103} << false << output;
    QTest::newRow("103 into itself through d/../d")
        << "ppt"
        << "dotDot" << QList<Answer>{} << QList<int>{103} << false << output;
    QTest::newRow("103 into itself through a linked folder")
        << "ppt"
        << "linkedFolder" << QList<Answer>{} << QList<int>{103} << false << output;
    QTest::newRow("105 output is a folder")
        << "ppt"
        << "folder" << QList<Answer>{} << QList<int>{105} << false << output;
    // Answering No counts as a refusal: the result is false and the focus goes to the output
    // field, so that another name can be typed.
    QTest::newRow("104 overwrite: No")
        << "ppt"
        << "existing" << QList<Answer>{Answer::No} << QList<int>{104} << false << output;
    QTest::newRow("104 overwrite: Yes")
        << "ppt"
        << "existing" << QList<Answer>{Answer::Yes} << QList<int>{104} << true << 0;
    QTest::newRow("106 ends in a slash") << "ppt"
                                         << "slash" << QList<Answer>{} << QList<int>{106} << false << output;
    QTest::newRow("106 empty name") << "ppt"
                                    << "empty" << QList<Answer>{} << QList<int>{106} << false << output;
    // A locked output also exists, so the overwrite question 104 comes first and 138 second, and
    // the answers are queued in that order. OK accepts the output although it is still locked;
    // compressShowsTheFileFailure follows what the run then does.
    QTest::newRow("138 locked output: OK")
        << "ppt"
        << "locked" << QList<Answer>{Answer::Yes, Answer::Ok} << QList<int>{104, 138} << true << 0;
    QTest::newRow("138 locked output: Cancel")
        << "ppt"
        << "locked" << QList<Answer>{Answer::Yes, Answer::Cancel} << QList<int>{104, 138} << false << output;
    QTest::newRow("167 folder missing")
        << "ppt"
        << "noFolder" << QList<Answer>{} << QList<int>{167} << false << output;
    QTest::newRow("accepted") << "ppt"
                              << "default" << QList<Answer>{} << QList<int>{} << true << 0;
}

void MainWindowTest::validateSingleFile() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QList<Answer>, answers);
    QFETCH(QList<int>, messages);
    QFETCH(bool, result);
    QFETCH(int, focus);

    // The "missing" input matches none of the branches below, so nothing is created under this
    // name.
    QString inputPath = path("deck.ppt");
    if (input == "folder") {
        QVERIFY(QDir(work_->path()).mkdir("deck.ppt"));
    } else if (input == "text") {
        writeText(inputPath, "just some text");
    } else if (input == "docx") {
        inputPath = path("deck.docx");
        writeText(inputPath, "PK\x03\x04 zipped");
    } else if (input == "ppt") {
        presentation("deck.ppt");
    }
    MainWindow& dlg = window();
    dlg.addFile(inputPath);
    auto* outputEdit = findControl<QLineEdit>(&dlg, MainWindow::OutputEdit);
    // Declared outside the branches so that a lock taken in one of them is held until the test
    // ends, past the call to validateSingleFile.
    std::optional<trelvane::test::LockHolder> lock;
    if (output == "same") {
        outputEdit->setText(inputPath);
    } else if (output == "dotSegment") {
        outputEdit->setText(work_->path() + QStringLiteral("/./deck.ppt"));
    } else if (output == "dotDot") {
        // Leaves the work folder and enters it again by name: for a folder /tmp/w the text is
        // /tmp/w/../w/deck.ppt. It differs from the input as a string but names the same file.
        outputEdit->setText(work_->path() + QStringLiteral("/../") + QFileInfo(work_->path()).fileName() +
                            QStringLiteral("/deck.ppt"));
    } else if (output == "linkedFolder") {
        QVERIFY(QFile::link(work_->path(), path("linked")));
        outputEdit->setText(path("linked/deck.ppt"));
    } else if (output == "folder") {
        QVERIFY(QDir(work_->path()).mkdir("out"));
        outputEdit->setText(path("out"));
    } else if (output == "existing" || output == "locked") {
        // The output name is the one the window derived when the input was added, so this file
        // stands exactly where the result would go.
        writeText(dlg.outputName(), "old output");
        if (output == "locked")
            lock.emplace(dlg.outputName().toStdString());
    } else if (output == "slash") {
        outputEdit->setText(path("nothere/"));
    } else if (output == "empty") {
        outputEdit->clear();
    } else if (output == "noFolder") {
        outputEdit->setText(path("nothere/out.ppt"));
    }
    // Taken after the branches have set the field and before the check runs, so the comparison at
    // the end shows whether the check itself changed the name.
    const QString outputBefore = dlg.outputName();
    for (Answer answer : answers)
        desktop_->answers.push_back(answer);
    // Focus starts on the other field, so that a refusal must move it.
    if (focus == MainWindow::FileList)
        outputEdit->setFocus();
    else
        dlg.fileList()->setFocus();

    QCOMPARE(dlg.validateSingleFile(), result);
    // A mismatch ends the test here, which keeps the index in the loop below within the recorded
    // messages.
    QCOMPARE(static_cast<int>(desktop_->messages.size()), messages.size());
    for (qsizetype index = 0; index < messages.size(); ++index) {
        const auto& shown = desktop_->messages[static_cast<std::size_t>(index)];
        QCOMPARE(shown.text, text(messages[index]));
        // These numbers come with a choice: 104 with Yes and No, 138 and 156 with OK and Cancel.
        // Other messages are expected with OK alone.
        const bool question = messages[index] == 104 || messages[index] == 138 || messages[index] == 156;
        QCOMPARE(shown.kind, messages[index] == 104 || messages[index] == 138 || messages[index] == 179 ||
                                     messages[index] == 192
                                 ? MessageKind::Warning
                                 : MessageKind::Error);
        QCOMPARE(shown.buttons, !question                ? Buttons::Ok
                                : messages[index] == 104 ? Buttons::YesNo
                                                         : Buttons::OkCancel);
    }
    // focusWidget() gives the child that last received setFocus, even when the window is not the
    // active one. hasFocus() would depend on the window being activated.
    if (focus != 0)
        QCOMPARE(dlg.focusWidget(), findControl(&dlg, focus));
    // A refusal leaves the window as it was.
    QCOMPARE(dlg.files(), QStringList{inputPath});
    QCOMPARE(dlg.outputName(), outputBefore);
    // Nothing is left behind by the creation check, and an existing output stays.
    if (output == "default")
        QVERIFY(!QFileInfo::exists(outputBefore));
    if (output == "existing")
        QVERIFY(QFileInfo::exists(outputBefore));
}

void MainWindowTest::lockedInputAsksAgainOnOk() {
    const QString input = presentation("deck.ppt");
    MainWindow& dlg = window();
    dlg.addFile(input);
    trelvane::test::LockHolder lock(input.toStdString());
    // OK repeats the check, which meets the lock again and asks a second time; Cancel then ends it
    // with false. That makes two messages for two answers. For a locked output OK means going on
    // instead.
    desktop_->answers = {Answer::Ok, Answer::Cancel};
    QVERIFY(!dlg.validateSingleFile());
    QCOMPARE(desktop_->messages.size(), std::size_t{2});
    for (const auto& shown : desktop_->messages) {
        QCOMPARE(shown.text, text(156));
        QCOMPARE(shown.kind, MessageKind::Warning);
        QCOMPARE(shown.buttons, Buttons::OkCancel);
    }
    // Released before the next OK: the check goes on and passes.
    desktop_->messages.clear();
    desktop_->answers = {Answer::Ok};
    // The file is free before the check starts, so it passes without a question and the queued OK
    // is not used. That is why the message list must stay empty.
    lock.release();
    QVERIFY(dlg.validateSingleFile());
    QVERIFY(desktop_->messages.empty());
}

void MainWindowTest::levelChoice_data() {
    // The level is the index in the level list, and storedName is the exact text expected in the
    // store after that level is chosen.
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<bool>("settingsEnabled");
    QTest::newRow("Normal") << 0 << "Normal compression" << false;
    QTest::newRow("Extra") << 1 << "Extra compression" << false;
    QTest::newRow("High") << 2 << "High quality compression" << false;
    QTest::newRow("Mobile") << 3 << "Mobile device compression" << false;
    QTest::newRow("Custom") << 4 << "Custom compression" << true;
}

void MainWindowTest::levelChoice() {
    QFETCH(int, level);
    QFETCH(QString, storedName);
    QFETCH(bool, settingsEnabled);
    {
        // The store is filled before window() is called, since the window takes its starting level
        // from it. The custom values differ from the presets in ways checked further down for
        // level 4.
        trelvane::JobSettings custom;
        trelvane::saveCustomSettings(*store_, custom, false, 3, false, true, trelvane::DisplaySize(800, 600));
        // The starting level must differ from the one under test, because a combo box does not
        // signal a change when its index stays the same. Level 1 therefore starts from 2, and the
        // other levels start from 1.
        trelvane::saveLevelName(*store_, level == 1 ? 2 : 1);
    }
    MainWindow& dlg = window();
    auto* levels = findControl<QComboBox>(&dlg, MainWindow::LevelList);
    auto* description = findControl<QLabel>(&dlg, MainWindow::LevelDescription);
    QCOMPARE(levels->currentIndex(), level == 1 ? 2 : 1);
    // The starting level is 1 or 2, neither of them the custom one, so the button must be disabled
    // whichever row runs.
    QVERIFY(!findControl(&dlg, MainWindow::SettingsButton)->isEnabled());

    levels->setCurrentIndex(level);
    QCOMPARE(dlg.settings().level, level);
    QCOMPARE(findControl(&dlg, MainWindow::SettingsButton)->isEnabled(), settingsEnabled);
    QCOMPARE(description->text(), QString::fromStdString(trelvane::levelDescription(dlg.settings())));
    // Read straight from the store and without closing the window, so the choice has to be saved
    // as soon as it is made. A value that is absent becomes an empty string and fails the
    // comparison.
    QCOMPARE(store_
                 ->queryString(RegistryStore::Root::currentUser, trelvane::settingsKeyPath,
                               "Compression mode", 127)
                 .value_or(""),
             storedName.toStdString());
    if (level == 4) {
        // Choosing the custom level brings back the saved values: no JPEG, no cropping and a
        // display width of 800.
        QVERIFY(!dlg.settings().useJpeg);
        QVERIFY(!dlg.settings().cropPictures);
        QCOMPARE(dlg.settings().displayWidth, 800);
        QCOMPARE(description->text(), QString::fromStdString(trelvane::customSummary(dlg.settings())));
    } else {
        // The expected values come from applyLevel on fresh settings, so the test holds no second
        // copy of the preset numbers.
        trelvane::JobSettings preset;
        trelvane::applyLevel(preset, level);
        QCOMPARE(dlg.settings().useJpeg, preset.useJpeg);
        QCOMPARE(dlg.settings().displayWidth, preset.displayWidth);
    }

    // The next start selects the stored level.
    MainWindow again(*store_);
    QCOMPARE(findControl<QComboBox>(&again, MainWindow::LevelList)->currentIndex(), level);
    QCOMPARE(findControl(&again, MainWindow::SettingsButton)->isEnabled(), settingsEnabled);
}

void MainWindowTest::recentFilesMenu() {
    {
        // Without any recent files the File menu holds only Exit.
        MainWindow empty(*store_);
        QCOMPARE(empty.fileMenu()->actions().size(), 1);
        QCOMPARE(empty.fileMenu()->actions()[0]->text(), QStringLiteral("E&xit"));
        QCOMPARE(empty.fileMenu()->actions()[0]->property("commandId").toInt(), 32771);
    }
    const QString older = path("older.ppt");
    const QString newer = path("newer.pps");
    // The entries are in ascending order of date, while the menu must show the newest first. The
    // newest of them, letter.odt, is not a presentation and must be left out, so newer.pps of
    // February comes before older.ppt of January.
    writeText(config_->filePath("recently-used.xbel"),
              QStringLiteral("<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n"
                             "<bookmark href=\"%1\" modified=\"2026-01-01T10:00:00Z\"></bookmark>\n"
                             "<bookmark href=\"%2\" modified=\"2026-02-01T10:00:00Z\"></bookmark>\n"
                             "<bookmark href=\"%3\" modified=\"2026-03-01T10:00:00Z\"></bookmark>\n</xbel>\n")
                  .arg(QUrl::fromLocalFile(older).toString(), QUrl::fromLocalFile(newer).toString(),
                       QUrl::fromLocalFile(path("letter.odt")).toString())
                  .toUtf8());
    MainWindow& dlg = window();
    const QList<QAction*> actions = dlg.fileMenu()->actions();
    // Two files, a separator and Exit.
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions[0]->text(), QStringLiteral("&1 ") + newer);
    // The command number follows the position in the menu: 33000 for the first file and 33001 for
    // the second.
    QCOMPARE(actions[0]->property("commandId").toInt(), 33000);
    QCOMPARE(actions[1]->text(), QStringLiteral("&2 ") + older);
    QCOMPARE(actions[1]->property("commandId").toInt(), 33001);
    QVERIFY(actions[2]->isSeparator());
    QCOMPARE(actions[3]->text(), QStringLiteral("E&xit"));
    // Choosing a recent file puts it in the list just as addFile does, including the derived
    // output name.
    actions[1]->trigger();
    QCOMPARE(dlg.files(), QStringList{older});
    QCOMPARE(dlg.outputName(), path("older (Trelvane).ppt"));
}

namespace {

// Finds a menu action by its commandId property and returns nullptr if there is none. An action
// without the property reads as 0, so 0 cannot serve as an id here.
QAction* command(const MainWindow& dlg, int id) {
    for (QMenu* menu : dlg.menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->property("commandId").toInt() == id)
                return action;
    return nullptr;
}

// Returns a visible top-level widget of the given dialog type, or nullptr. A dialog with a parent
// is still a window of its own and is found too. The visibility test passes over dialogs that are
// closed but not yet deleted.
template <typename Dialog> Dialog* shownDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

void MainWindowTest::commandsOpenTheirDialogs() {
    MainWindow& dlg = window();
    // The Settings button is enabled for the custom level, and click() does nothing on a disabled
    // button.
    dlg.chooseLevel(4);
    dlg.addFile(path("deck.ppt"));
    findControl<QPushButton>(&dlg, MainWindow::SettingsButton)->click();
    // The click has returned while the dialog is still open, so the dialog does not block its
    // caller and the test can look at it directly.
    auto* settings = shownDialog<trelvane::gui::CompressionSettingsDialog>();
    QVERIFY(settings);
    // The addresses are compared, not the values: the dialog must work on the window's own
    // settings object, not on a copy.
    QCOMPARE(&settings->settings(), &dlg.settings());
    settings->reject();

    // Options: a changed modifier shows in the output name when the dialog ends.
    QVERIFY(command(dlg, MainWindow::OptionsCommand));
    command(dlg, MainWindow::OptionsCommand)->trigger();
    auto* options = shownDialog<trelvane::gui::OptionsDialog>();
    QVERIFY(options);
    trelvane::NamingOptions naming;
    naming.modifier = " small";
    // Saved to the store behind the dialog's back, which is then cancelled. The window must
    // therefore read the naming options again when the dialog ends, even after reject(): deck.ppt
    // with " small" gives deck small.ppt.
    QVERIFY(trelvane::saveNamingOptions(*store_, naming, 0));
    options->reject();
    QTRY_COMPARE(dlg.outputName(), path("deck small.ppt"));

    command(dlg, MainWindow::AboutCommand)->trigger();
    auto* about = shownDialog<trelvane::gui::AboutDialog>();
    QVERIFY(about);
    about->reject();

    command(dlg, MainWindow::FaqCommand)->trigger();
    // The FAQ command opens an address through the desktop instead of showing a dialog.
    QCOMPARE(desktop_->openedUrls.size(), std::size_t{1});
    QVERIFY(desktop_->openedUrls[0].toString().endsWith(QStringLiteral("support.html")));

    command(dlg, MainWindow::ExitCommand)->trigger();
    QVERIFY(!dlg.isVisible());
}

void MainWindowTest::compressOneFile() {
    const QString input = presentation("deck.ppt", true);
    MainWindow& dlg = window();
    dlg.addFile(input);
    // Connected before the click, so the signal cannot be missed however soon the run ends.
    QSignalSpy finished(&dlg, &MainWindow::runFinished);
    auto* compress = findControl<QPushButton>(&dlg, MainWindow::CompressButton);
    compress->click();
    // The results window runs the file without batch options, into the output field's name.
    ResultsWindow* results = dlg.resultsWindow();
    QVERIFY(results);
    QVERIFY(!results->isBatch());
    QVERIFY(!compress->isEnabled());
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(desktop_->messages.empty());
    const QString output = path("deck (Trelvane).ppt");
    QCOMPARE(results->item(0).state, trelvane::FileState::Compressed);
    QCOMPARE(results->item(0).outputPath, output);
    QVERIFY(QFileInfo::exists(output));
    QVERIFY(QFileInfo(output).size() < QFileInfo(input).size());
    QVERIFY(!compress->isEnabled()); // until the results window is closed
    results->accept();
    // The results window may go away later than accept() returns, so the pointer is polled until
    // it is null.
    QTRY_VERIFY(!dlg.resultsWindow());
    QVERIFY(compress->isEnabled());
    QVERIFY(dlg.isVisible());
    // The list stays as it was.
    QCOMPARE(dlg.files(), QStringList{input});
}

void MainWindowTest::compressSeveralFiles_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("batch options accepted") << true;
    QTest::newRow("batch options cancelled") << false;
}

void MainWindowTest::compressSeveralFiles() {
    QFETCH(bool, accept);
    const QString first = presentation("a.ppt", true);
    const QString second = path("b.ppt");
    // The second input fails by its content. In a batch this must not stop the run or show a
    // message; the row gets the text that validateSingleFile shows for a single file.
    writeText(second, "not a presentation");
    MainWindow& dlg = window();
    dlg.addFile(first);
    dlg.addFile(second);
    QSignalSpy finished(&dlg, &MainWindow::runFinished);
    dlg.compress();
    // The batch options come first; the run starts only when they are accepted.
    auto* options = dlg.findChild<BatchOptionsDialog*>();
    QVERIFY(options);
    QVERIFY(!dlg.resultsWindow());
    if (!accept) {
        options->reject();
        QVERIFY(!dlg.resultsWindow());
        QVERIFY(!QFileInfo::exists(path("a (Trelvane).ppt")));
        // No run was started, so there is no signal to wait for.
        return;
    }
    options->accept();
    ResultsWindow* results = dlg.resultsWindow();
    QVERIFY(results);
    QVERIFY(results->isBatch());
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(desktop_->messages.empty()); // a batch run records problems in its rows
    // Rows follow the sorted file list, so row 0 is a.ppt and row 1 is b.ppt.
    QCOMPARE(results->item(0).state, trelvane::FileState::Compressed);
    QCOMPARE(results->item(1).state, trelvane::FileState::Failed);
    QCOMPARE(results->item(1).description, text(179));
    QVERIFY(QFileInfo::exists(path("a (Trelvane).ppt")));
    QVERIFY(!QFileInfo::exists(path("b (Trelvane).ppt")));
}

void MainWindowTest::compressShowsTheFileFailure() {
    // The user lets the run go ahead with an output still locked: the run turns it away.
    const QString input = presentation("deck.ppt", true);
    MainWindow& dlg = window();
    dlg.addFile(input);
    writeText(dlg.outputName(), "old output");
    trelvane::test::LockHolder lock(dlg.outputName().toStdString());
    // Yes answers the overwrite question and OK the one about the lock. The lock is held until the
    // test ends, so the run meets it as well.
    desktop_->answers = {Answer::Yes, Answer::Ok};
    QSignalSpy finished(&dlg, &MainWindow::runFinished);
    dlg.compress();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(desktop_->messages.size(), std::size_t{2});
    QCOMPARE(desktop_->messages[1].text, text(138));
    ResultsWindow* results = dlg.resultsWindow();
    QVERIFY(results);
    QCOMPARE(results->item(0).state, trelvane::FileState::Failed);
    // The run's own failure is recorded in the row with another text, 178, and does not add a
    // third message.
    QCOMPARE(results->item(0).description, text(178));
    // "old output" is 10 bytes long, so an unchanged size shows that the failed run did not
    // truncate or replace the file.
    QCOMPARE(QFile(dlg.outputName()).size(), qint64{10});
}

void MainWindowTest::closingDuringARunCancelsIt() {
    MainWindow& dlg = window();
    // Six files leave work in the queue when the window is closed, so a run that ignored the
    // cancellation would produce more than one output.
    for (int index = 0; index < 6; ++index)
        dlg.addFile(presentation(QStringLiteral("deck%1.ppt").arg(index), true));
    QSignalSpy finished(&dlg, &MainWindow::runFinished);
    dlg.compress();
    auto* options = dlg.findChild<BatchOptionsDialog*>();
    QVERIFY(options);
    options->accept();
    QVERIFY(dlg.isRunning());
    // The run's end comes back through the event loop, so the window is still open here and
    // closes when the results window has stopped its run and closed.
    dlg.reject();
    QVERIFY(dlg.isVisible());
    QVERIFY(!findControl(&dlg, MainWindow::CompressButton)->isEnabled());
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(!dlg.isVisible());
    QVERIFY(!dlg.isRunning());
    QVERIFY(desktop_->messages.empty());
    // At most the file that was running when the window closed was compressed.
    int outputs = 0;
    for (int index = 0; index < 6; ++index)
        outputs += QFileInfo::exists(path(QStringLiteral("deck%1 (Trelvane).ppt").arg(index))) ? 1 : 0;
    // None at all is accepted too, since the cancellation may take effect before the first file is
    // done.
    QVERIFY(outputs <= 1);
}

void MainWindowTest::addInModeClosesAfterTheRun_data() {
    QTest::addColumn<bool>("addIn");
    QTest::addColumn<bool>("validInput");
    QTest::newRow("add-in, compressed") << true << true;
    QTest::newRow("add-in, refused by the checks") << true << false;
    QTest::newRow("normal start, compressed") << false << true;
    QTest::newRow("normal start, refused by the checks") << false << false;
}

void MainWindowTest::addInModeClosesAfterTheRun() {
    QFETCH(bool, addIn);
    QFETCH(bool, validInput);
    const QString input = validInput ? presentation("deck.ppt", true) : path("missing.ppt");
    // The add-in mode and the initial file are set before show(), which adds the file to the list,
    // so window() cannot be used here.
    MainWindow dlg(*store_);
    dlg.setAddInMode(addIn);
    dlg.setInitialFile(input);
    dlg.show();
    QSignalSpy finished(&dlg, &MainWindow::runFinished);
    dlg.compress();
    if (validInput) {
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(dlg.isVisible()); // the results stay open until the user closes them
        dlg.resultsWindow()->accept();
        QTRY_VERIFY(!dlg.resultsWindow());
    }
    // A refused start shows one message, for the missing input, and no run follows, so runFinished
    // is not awaited in those rows.
    QCOMPARE(desktop_->messages.size(), validInput ? std::size_t{0} : std::size_t{1});
    // In add-in mode the window closes by itself, whether the run has ended and its results were
    // closed or the checks refused the file. In a normal start it stays open in both cases.
    QCOMPARE(dlg.isVisible(), !addIn);
    QCOMPARE(QFileInfo::exists(path("deck (Trelvane).ppt")), validInput);
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
