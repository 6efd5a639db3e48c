/*
 * Drives the results window through real compression runs of small generated presentations, and
 * checks its progress pane, summary pane and dialogs alone or with made-up rows. A typical case
 * builds inputs in a temporary folder, makes a window, shows it and waits for runFinished, then
 * compares rows, counters, message boxes and the files left on disk. Message boxes, clock readings
 * and opened links go through a scripted desktop, so answers are queued beforehand and time moves
 * when a test moves it. To look at a run midway, a test pauses the window's clock before showing
 * it, which holds the worker at its first picture until resumeClock().
 */
#include "gui/ResultsWindow.h"

#include "batch/StringTable.h"
#include "engine/CurrentUser.h"
#include "gui/CancelDialog.h"
#include "gui/ControlId.h"
#include "gui/ErrorDialog.h"
#include "gui/FailureDetailsDialog.h"
#include "gui/FlattenPromptDialog.h"
#include "gui/ProgressPane.h"
#include "gui/ResultsCommands.h"
#include "gui/ResultsRow.h"
#include "gui/SuccessDetailsDialog.h"
#include "gui/SummaryPane.h"
#include "gui/ZipEmailDialog.h"
#include "settings/Registry.h"
#include "settings/RegistryStore.h"
#include "tests/gui/support/PaneLayoutChecks.h"
#include "tests/gui/support/ScriptedDesktop.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcesses.h"
#include "tests/unit/embedded/EmbeddedFixtures.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sys/resource.h>

using trelvane::BatchOptions;
using trelvane::FileState;
using trelvane::JobSettings;
using trelvane::RegistryStore;
using trelvane::gui::Answer;
using trelvane::gui::Buttons;
using trelvane::gui::CancelDialog;
using trelvane::gui::ErrorDialog;
using trelvane::gui::FailureDetailsDialog;
using trelvane::gui::findControl;
using trelvane::gui::FlattenPromptDialog;
using trelvane::gui::MessageKind;
using trelvane::gui::ProgressPane;
using trelvane::gui::ResultsWindow;
using trelvane::gui::SuccessDetailsDialog;
using trelvane::gui::SummaryPane;
using trelvane::test::ScriptedDesktop;

// Needed because lockedOutput() carries the expected state of each row in a FileState column, and
// test data columns are stored by their meta type.
Q_DECLARE_METATYPE(FileState)

namespace {

// Expected texts are looked up by number in the same table the program reads, so the tests check
// which message is shown and not its wording.
QString text(int id) {
    return QString::fromUtf8(trelvane::stringText(id));
}

// A missing label gives a placeholder holding the number, not a null pointer access: looking for
// control 12 where there is none yields "<no label 12>", and the comparison that fails then names
// the control.
QString labelText(const QWidget* root, int id) {
    auto* label = findControl<QLabel>(root, id);
    return label ? label->text() : QStringLiteral("<no label %1>").arg(id);
}

// presentation() turns these into files. Only Compressible starts from the deck with the stale
// slide; the other two share the small presentation, and Encrypted differs from NotReducible in
// its header token alone.
enum class Kind { Compressible, NotReducible, Encrypted };

// Answers every embedded-document prompt as it is shown (queued, so the window's own open() has
// returned): ticks "Don't ask me this question again" when told to and presses Yes or No. Counts
// the prompts and whether the results window's clock was paused while each was up.
class FlattenPromptAnswerer : public QObject {
public:
    // Installed on the application object, the filter sees the events of objects in the main
    // thread, so it catches prompts that the window creates by itself deep inside a run. Qt drops
    // the filter when this object is destroyed.
    FlattenPromptAnswerer(bool yes, bool dontAskAgain) : yes_(yes), dontAskAgain_(dontAskAgain) {
        qApp->installEventFilter(this);
    }

    int prompts = 0;
    int promptsWithClockRunning = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* prompt = qobject_cast<FlattenPromptDialog*>(watched);
        if (!prompt || event->type() != QEvent::Show)
            return false;
        ++prompts;
        // A prompt whose parent is not a results window is counted here too, since its clock
        // cannot be asked. Tests therefore expect 0, which proves both the parent and the pause.
        if (auto* results = qobject_cast<ResultsWindow*>(prompt->parentWidget());
            !results || !results->isClockPaused())
            ++promptsWithClockRunning;
        // With the prompt as context object the queued call is dropped if the prompt is destroyed
        // first. The two answers are captured by value, so the call does not reach back into this
        // object.
        QMetaObject::invokeMethod(
            prompt,
            [prompt, yes = yes_, tick = dontAskAgain_] {
                // The box has to be ticked before the button is pressed, because the press ends
                // the prompt and delivers the answer with the tick as it stands then.
                findControl<QCheckBox>(prompt, 1007)->setChecked(tick);
                findControl<QPushButton>(prompt, yes ? 6 : 7)->click();
            },
            Qt::QueuedConnection);
        // Returning false lets the show event go on to the prompt; true would swallow it.
        return false;
    }

private:
    bool yes_;
    bool dontAskAgain_;
};

// The windows' desktop for one test: the scripted one, with something done just before each
// message box is answered (another program releasing a file while the question is up).
class DesktopWithHook final : public trelvane::gui::Desktop {
public:
    // Replaces the installed desktop for as long as this object lives. The destructor puts the
    // scripted desktop back, not whatever was installed before, so the object must not outlive the
    // ScriptedDesktop it wraps. The hook must hold a callable, since it is called without a check.
    DesktopWithHook(ScriptedDesktop& scripted, std::function<void()> beforeAnswer)
        : scripted_(scripted), beforeAnswer_(std::move(beforeAnswer)) {
        trelvane::gui::installDesktop(this);
    }
    ~DesktopWithHook() override { trelvane::gui::installDesktop(&scripted_); }
    DesktopWithHook(const DesktopWithHook&) = delete;
    DesktopWithHook& operator=(const DesktopWithHook&) = delete;

    // The hook runs before the scripted answer is handed out, so when the window acts on OK the
    // change, such as a released lock, has already happened. The other calls go straight through,
    // and the messages, links and trashed paths are still recorded in the wrapped desktop.
    Answer showMessage(QWidget* parent, MessageKind kind, const QString& text, Buttons buttons) override {
        beforeAnswer_();
        return scripted_.showMessage(parent, kind, text, buttons);
    }
    QStringList chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter) override {
        return scripted_.chooseOpenFiles(parent, caption, folder, filter);
    }
    QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& initialPath,
                           const QString& filter, const QString& defaultSuffix) override {
        return scripted_.chooseSaveFile(parent, caption, initialPath, filter, defaultSuffix);
    }
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& initialFolder) override {
        return scripted_.chooseFolder(parent, caption, initialFolder);
    }
    bool openUrl(const QUrl& url) override { return scripted_.openUrl(url); }
    bool moveToTrash(const QString& path) override { return scripted_.moveToTrash(path); }
    int runProgram(const QString& program, const QStringList& arguments) override {
        return scripted_.runProgram(program, arguments);
    }
    void beep() override { scripted_.beep(); }
    std::chrono::steady_clock::time_point now() override { return scripted_.now(); }
    QDateTime currentDateTime() override { return scripted_.currentDateTime(); }

private:
    ScriptedDesktop& scripted_;
    std::function<void()> beforeAnswer_;
};

// Files of this process cannot grow beyond `bytes` while the object lives: a write past the limit
// fails with EFBIG (SIGXFSZ is ignored meanwhile), as a write to a full disk fails with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Ignored before the limit is lowered: the default action of SIGXFSZ ends the process, so
        // the first write past the limit would kill the whole test run and not return an error.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Starting from the current limits keeps the hard limit unchanged. Only the soft limit
        // goes down, and a process may raise that again up to the hard one without privileges,
        // which the destructor depends on.
        struct rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        // False when the system refuses the value. Tests check active() first, because without the
        // limit the output would be written in full and the case would prove nothing.
        active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Undone in reverse: the limit is lifted while the signal is still ignored, so at no moment
    // does the low limit meet the default signal action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    struct rlimit previous_ {};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

// A job host that answers nothing and never cancels: the engine's own outcome of a file.
class QuietHost final : public trelvane::JobHost {
public:
    bool shouldFlatten(const std::string&) override { return false; }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    bool pictureDone(std::uint64_t) override { return false; }
    bool retryLockedFile(int) override { return false; }
};

// The files of a folder, hidden ones included.
QStringList folderFiles(const QString& folder) {
    // Names come back sorted, so a folder can be compared with a literal list. Subfolders are left
    // out, which matters where a test puts a folder at a file's name. Hidden entries count, so a
    // leftover temporary file makes the comparison fail.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A file that cannot be opened and a file with no content both give an empty array, so an empty
// result does not tell which of the two it was.
QByteArray fileBytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs each private slot as a test, with a slot named like it plus "_data" supplying its
// rows. init() and cleanup() surround every row, not just every function, so no row sees the
// folders, stored settings, queued answers or clock of another.
class ResultsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void batchRecordsEveryOutcome();
    void singleFileRun();
    void singleFileLockedInputAsks_data();
    void singleFileLockedInputAsks();
    void singleFileEncryptedShowsTheMessage();
    void filesRunAtOnce_data();
    void filesRunAtOnce();
    void cancelAllCancelsTheLaterRowsAtOnce();
    void cancelCurrentGoesOnWithTheNextFile();
    void continueDoesNotCountTheQuestion_data();
    void continueDoesNotCountTheQuestion();
    void closingDuringARunCancelsIt();
    void commandsFollowTheSelection();
    void columnWidthsAreRemembered();
    void sortingAndDeletingAfterTheRun();
    void progressBarFollowsThePictures_data();
    void progressBarFollowsThePictures();
    void listingFillsTheBar();
    void estimateTexts_data();
    void estimateTexts();
    void estimateSettles_data();
    void estimateSettles();
    void wholeRunEstimate();
    void summaryTexts_data();
    void summaryTexts();
    void detailsDialogs();
    void statePicturesAreDistinct();
    void askMeAsksOncePerFileAndHonoursTheAnswer_data();
    void askMeAsksOncePerFileAndHonoursTheAnswer();
    void mediumFullLeavesNoOutput_data();
    void mediumFullLeavesNoOutput();
    void lockedOutput_data();
    void lockedOutput();
    void engineErrorReport_data();
    void engineErrorReport();
    void failedCopyOfTheOriginal_data();
    void failedCopyOfTheOriginal();
    void droppedPartsAreShown_data();
    void droppedPartsAreShown();
    void windowsHaveRoomForTheirTexts_data();
    void windowsHaveRoomForTheirTexts();
    void listNeedsNoHorizontalScrollBar_data();
    void listNeedsNoHorizontalScrollBar();
    void listFollowsTheRunningRow();
    void stateColumnSpeaks();
    void statePicturesAreSharpAtTwice();
    void successDetailsShowTheWholeName();
    void mnemonicsAreDistinct();

private:
    // Valid between init() and cleanup(), while the temporary folder exists. It only joins the
    // name to the folder and creates nothing, so a name that was not written stands for a missing
    // file.
    QString path(const QString& name) const { return work_->filePath(name); }
    QString presentation(const QString& name, Kind kind = Kind::Compressible) const;
    // A file of the newer, zipped format (only its first bytes matter).
    QString newerFormat(const QString& name) const {
        // The length 4 is given explicitly and the filler follows it, so the file starts with the
        // signature of a zip archive and holds 604 bytes in all. The path is returned even if
        // opening failed.
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("PK\x03\x04", 4) + QByteArray(600, 'x'));
        return file.fileName();
    }
    // Without batch options this is a single-file run that writes to `output`; with them the
    // output names come from the options and `output` stays empty. The run does not begin here but
    // once the window is shown.
    std::unique_ptr<ResultsWindow> window(QStringList files, std::optional<BatchOptions> batch,
                                          QString output = {});
    BatchOptions batchInto(const QString& folder, bool copy = false) const;
    // Holds the worker of the first file at its first picture (the clock is paused before it starts).
    void holdFirstFile(ResultsWindow& dlg);
    // holdFirstFile, returning once the worker has passed its checks and counted the pictures: it
    // waits at the first picture until the clock is resumed, and saves after that.
    void holdAtFirstPicture(ResultsWindow& dlg);
    // A presentation whose document container claims to be far longer than its stream.
    QString damagedPresentation(const QString& name) const;
    // A presentation with a "Thumbnail" stream whose sector chain leaves the file: the output is
    // written without that stream.
    // The reason the job gives for leaving the thumbnail out is set beside the file.
    QString presentationWithBrokenThumbnail(const QString& name, std::string& reason) const;
    // Null when no question came up, so callers verify the result before using it.
    CancelDialog* openCancelQuestion(ResultsWindow& dlg);
    // A results window showing `count` made-up rows, the row `running` being compressed (-1: the
    // run has finished).
    std::unique_ptr<ResultsWindow> windowWithRows(int count, int running);

    // Created in this order by init() and released in the opposite order by cleanup(). The windows
    // are locals of the tests and are gone by then, so they do not outlive the store and the
    // settings they were given.
    std::unique_ptr<QTemporaryDir> config_;
    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<RegistryStore> store_;
    std::unique_ptr<ScriptedDesktop> desktop_;
    // Shared with every window the test makes: an answer to be kept changes flattenMode here, and
    // a later window of the same test starts from the changed value. init() resets it.
    JobSettings settings_;
};

void ResultsWindowTest::init() {
    config_ = std::make_unique<QTemporaryDir>();
    work_ = std::make_unique<QTemporaryDir>();
    // Both variables are set before the store is made, so whatever looks up its place through them
    // lands in the temporary folder and not in the settings of the user running the tests.
    qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", config_->path().toLocal8Bit());
    store_ = std::make_unique<RegistryStore>();
    // One file at a time unless a test says otherwise: most cases follow one file through the run.
    trelvane::Registry(*store_).setFilesAtOnce(1);
    desktop_ = std::make_unique<ScriptedDesktop>();
    settings_ = JobSettings{};
}

// The desktop and the store go before the folders, as deleting a QTemporaryDir removes its content
// from disk.
void ResultsWindowTest::cleanup() {
    desktop_.reset();
    store_.reset();
    work_.reset();
    config_.reset();
}

// Builds the deck for the kind and saves it under the given name in the work folder. For example
// presentation("secret.ppt", Kind::Encrypted) saves the small presentation with the encrypted
// token in its header, which the runs below expect to be refused with text 164.
QString ResultsWindowTest::presentation(const QString& name, Kind kind) const {
    trelvane::test::PresentationBuilder builder = kind == Kind::Compressible
                                                      ? trelvane::test::presentationWithStaleSlide()
                                                      : trelvane::test::smallPresentation();
    if (kind == Kind::Encrypted)
        builder.headerToken = trelvane::CurrentUser::encryptedToken;
    const QString file = path(name);
    builder.save(file.toStdString());
    return file;
}

std::unique_ptr<ResultsWindow> ResultsWindowTest::window(QStringList files, std::optional<BatchOptions> batch,
                                                         QString output) {
    // The settings and the store are the fixture's own members. Tests that change either do so
    // before calling this, so that the window starts with the changed values.
    auto dlg = std::make_unique<ResultsWindow>(std::move(files), std::move(output), std::move(batch),
                                               settings_, *store_);
    return dlg;
}

// The folder is created right away, which lets a test put files or locks into it before the run.
// overwriteExisting is left at its default, so a test that wants existing outputs replaced sets it
// itself. An input deck.ppt goes to "deck (Trelvane).ppt" in this folder.
BatchOptions ResultsWindowTest::batchInto(const QString& folder, bool copy) const {
    QDir().mkpath(folder);
    BatchOptions options;
    options.sameFolder = false;
    options.singleFolder = folder.toStdString();
    options.copyUncompressed = copy;
    return options;
}

// The pause must come before show(): shown first, a small file could be finished before the clock
// stops, and the test would find no running row. The caller has to call resumeClock(), or the run
// does not end.
void ResultsWindowTest::holdFirstFile(ResultsWindow& dlg) {
    dlg.pauseClock();
    dlg.show();
    // The row count is tested first because item(0) needs a row, and the list may still be empty
    // when the wait begins.
    QTRY_VERIFY(dlg.rowCount() > 0 && dlg.item(0).state == FileState::Running);
    QVERIFY(findControl<QPushButton>(&dlg, ResultsWindow::CancelButton)->isEnabled());
}

// The row is marked Running before the worker has got to its pictures, so the state alone does not
// show how far it is. A picture count above zero in the pane does: the checks that precede the job
// are behind it, and anything changed on disk from here on is met when the job saves.
void ResultsWindowTest::holdAtFirstPicture(ResultsWindow& dlg) {
    holdFirstFile(dlg);
    QTRY_VERIFY(dlg.progressPane()->picturesLeft > 0);
}

QString ResultsWindowTest::damagedPresentation(const QString& name) const {
    const trelvane::test::PresentationBuilder builder = trelvane::test::smallPresentation();
    trelvane::test::DocumentImage image = builder.documentStream();
    // Offset in the stream of the object numbered 1, the document container. at() throws if the
    // builder stops providing that object, so the patch cannot land somewhere else unnoticed.
    const std::uint32_t document = image.layout.edits.front().objects.at(1);
    // A record header is eight bytes with the length in its second half, hence the 4. The false
    // length is eight times the whole stream: in a stream of 10,000 bytes the container claims
    // 80,000.
    trelvane::test::ppt::putU32(image.bytes, document + 4,
                                static_cast<std::uint32_t>(image.bytes.size() * 8));
    const QString file = path(name);
    builder.content(image).save(file.toStdString());
    return file;
}

// Copies the streams of the compressible deck into a new compound file, adds the thumbnail and
// then breaks its sector chain. An empty path means that the deck or the builder no longer fits
// the plan, and the caller must check for it. `reason` is set on success only.
QString ResultsWindowTest::presentationWithBrokenThumbnail(const QString& name, std::string& reason) const {
    const trelvane::test::CompoundContent presentation =
        trelvane::test::presentationWithStaleSlide().content();
    // Only streams directly under the root are copied below. A deck with storages would lose them
    // without notice, so it is refused.
    if (!presentation.storages.empty())
        return {};
    trelvane::test::CfbBuilder builder;
    for (const trelvane::test::NamedStream& stream : presentation.streams)
        builder.addStream(trelvane::test::CfbBuilder::rootId, trelvane::cfb::toUtf16(stream.name),
                          stream.data);
    // Streams under 4096 bytes live in the mini stream, which has its own allocation table. 9000
    // bytes are enough for a chain of ordinary sectors: 18 of them if a sector has 512 bytes.
    const std::uint32_t thumbnail = builder.addStream(trelvane::test::CfbBuilder::rootId, u"Thumbnail",
                                                      trelvane::test::patternBytes(9000, 6));
    // The sectors are assigned here. The questions about the thumbnail's sectors and the patch of
    // its table entry make sense only after this call, and the patch has to precede save().
    builder.build();
    if (builder.isMini(thumbnail) || builder.streamSectors(thumbnail).size() < 2)
        return {};
    // An ordinary sector number, 16,777,200, far past the end of this small file but well below
    // the reserved values at the top of the range. A reader takes it for a link to follow and not
    // for the end of the chain.
    constexpr std::uint32_t brokenLink = 0x00FFFFF0;
    const std::uint32_t first = builder.streamSectors(thumbnail).front();
    builder.setFatEntry(first, brokenLink);
    // Has to match the engine's text to the letter, since droppedPartsAreShown() compares the
    // whole list of left-out parts with it. The chain is cut after its first sector, so that is
    // the sector named.
    reason = "cannot be read: sector chain leaves the file at sector " + std::to_string(first) +
             " of stream Thumbnail: the next link is sector " + std::to_string(brokenLink) + ", past the " +
             std::to_string(builder.sectorCount()) + " sectors of the file";
    const QString file = path(name);
    builder.save(file.toStdString());
    return file;
}

// The question is opened without blocking, so click() returns while it is still up and the dialog
// can be found as a child of the window.
CancelDialog* ResultsWindowTest::openCancelQuestion(ResultsWindow& dlg) {
    findControl<QPushButton>(&dlg, ResultsWindow::CancelButton)->click();
    return dlg.findChild<CancelDialog*>();
}

// Seven inputs, each with a different fate, go through one batch run that copies the files that
// did not compress. The test then compares the rows, the counters, the output folder and the
// details dialogs.
void ResultsWindowTest::batchRecordsEveryOutcome() {
    trelvane::Registry(*store_).setFilesAtOnce(3); // the outcomes do not depend on the order the files end in
    const QString out = path("out");
    const QStringList files = {
        presentation("deck.ppt"),
        path("missing.ppt"),
        newerFormat("new.docx"),
        presentation("secret.ppt", Kind::Encrypted),
        presentation("small.ppt", Kind::NotReducible),
        presentation("locked.ppt"),
        presentation("exists.ppt"),
    };
    QFile existing(out + QStringLiteral("/exists (Trelvane).ppt"));
    QDir().mkpath(out);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // This is the name the run would give the output of exists.ppt. Since overwriting was not
    // asked for, that row has to fail with text 172 and these bytes have to survive, which is read
    // back near the end.
    existing.write("keep me");
    existing.close();
    // Held until the test returns, so the checks before the job find locked.ppt in use however the
    // three workers are scheduled.
    trelvane::test::LockHolder lock(files[5].toStdString());

    auto dlg = window(files, batchInto(out, true));
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    QTRY_COMPARE(finished.count(), 1);

    struct Expected {
        FileState state;
        int message; // 0: none
    };
    // In the order of `files`, which is also the order of the rows: index 3 is secret.ppt, so it
    // has to be Failed with text 164. Rows keep this order whichever file ends first.
    const Expected expected[] = {
        {FileState::Compressed, 0}, {FileState::Failed, 102},   {FileState::Failed, 192},
        {FileState::Failed, 164},   {FileState::NotReduced, 0}, {FileState::Failed, 156},
        {FileState::Failed, 172},
    };
    QCOMPARE(dlg->rowCount(), 7);
    for (int index = 0; index < 7; ++index) {
        const trelvane::gui::ResultsRow& item = dlg->item(index);
        QCOMPARE(item.state, expected[index].state);
        if (expected[index].message)
            QCOMPARE(item.description, text(expected[index].message));
        else
            QVERIFY(item.description.isEmpty());
        QCOMPARE(dlg->list()->topLevelItem(index)->text(1), QFileInfo(files[index]).fileName());
    }
    // The sizes of the compressed rows; "-" for the others.
    QVERIFY(dlg->item(0).compressedSize > 0 && dlg->item(0).reduction > 0);
    QCOMPARE(dlg->list()->topLevelItem(0)->text(3), trelvane::gui::sizeText(dlg->item(0).compressedSize));
    QVERIFY(dlg->item(4).reduction <= 0);
    QVERIFY(dlg->list()->topLevelItem(4)->text(4).endsWith(QLatin1Char('%')));
    QCOMPARE(dlg->list()->topLevelItem(1)->text(3), QStringLiteral("-"));
    QCOMPARE(dlg->list()->topLevelItem(1)->text(4), QStringLiteral("-"));

    // Every file processed; only the job's own failure (the encrypted one) counted as failed.
    QCOMPARE(dlg->counters().processed, 7);
    QCOMPARE(dlg->counters().failed, 1);
    // Two, although only deck.ppt has the state Compressed: small.ppt ran through the job without
    // getting smaller and counts here as well. The five failed rows do not.
    QCOMPARE(dlg->counters().compressed, 2);
    QCOMPARE(labelText(dlg->summaryPane(), SummaryPane::ProcessedText), QStringLiteral("7"));
    QCOMPARE(labelText(dlg->summaryPane(), SummaryPane::FailedText), QStringLiteral("1"));
    QVERIFY(dlg->summaryPane()->isVisible());
    QVERIFY(!dlg->progressPane()->isVisible());
    QVERIFY(findControl(dlg.get(), ResultsWindow::OkButton)->isVisible());
    QVERIFY(!findControl(dlg.get(), ResultsWindow::CancelButton)->isVisible());

    // A batch run shows no messages; the outputs and copies are where they belong.
    QVERIFY(desktop_->messages.empty());
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/deck (Trelvane).ppt")));
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/small.ppt")));  // did not compress: copied
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/secret.ppt"))); // failed: copied
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/deck.ppt")));  // compressed: not copied
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/secret (Trelvane).ppt")));
    QFile kept(out + QStringLiteral("/exists (Trelvane).ppt"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));

    // Details of each finished kind of row.
    const struct {
        // Row 4 did not get smaller but opens the success dialog all the same, as its job ran to
        // the end. Row 1 has no original on disk and row 3 has one, which decides whether the
        // original can be opened.
        int row;
        bool successful;
    } details[] = {{0, true}, {4, true}, {1, false}, {3, false}};
    for (const auto& detail : details) {
        dlg->list()->clearSelection();
        dlg->list()->topLevelItem(detail.row)->setSelected(true);
        dlg->showDetails();
        if (detail.successful) {
            auto* shown = dlg->findChild<SuccessDetailsDialog*>();
            QVERIFY(shown);
            QCOMPARE(labelText(shown, SuccessDetailsDialog::OriginalName),
                     QFileInfo(files[detail.row]).fileName());
            QCOMPARE(labelText(shown, SuccessDetailsDialog::Reduction),
                     dlg->list()->topLevelItem(detail.row)->text(4));
            QVERIFY(findControl(shown, SuccessDetailsDialog::OpenCompressed)->isEnabled());
            // Deleted at once so that findChild() in the next round returns the new dialog and not
            // this one.
            delete shown;
        } else {
            auto* shown = dlg->findChild<FailureDetailsDialog*>();
            QVERIFY(shown);
            QCOMPARE(labelText(shown, FailureDetailsDialog::Description), dlg->item(detail.row).description);
            // The missing original cannot be opened.
            QCOMPARE(findControl(shown, FailureDetailsDialog::OpenOriginal)->isEnabled(), detail.row != 1);
            delete shown;
        }
    }
}

void ResultsWindowTest::singleFileRun() {
    const QString input = presentation("deck.ppt");
    const QString output = path("chosen name.ppt");
    auto dlg = window({input}, std::nullopt, output);
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dlg->item(0).state, FileState::Compressed);
    // A single-file run takes the output path as it was given, with no suffix added to the name.
    QCOMPARE(dlg->item(0).outputPath, output);
    QVERIFY(QFileInfo::exists(output));
    QVERIFY(desktop_->messages.empty());
    QCOMPARE(dlg->counters().compressed, 1);
    // Enter does not close during the run, OK does afterwards.
    findControl<QPushButton>(dlg.get(), ResultsWindow::OkButton)->click();
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int{QDialog::Accepted});
}

// OK means "try again" here, so each OK on a file that stays locked leads to one more question:
// the answers OK, Cancel make two.
void ResultsWindowTest::singleFileLockedInputAsks_data() {
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("questions");
    QTest::newRow("cancel at once") << QList<Answer>{Answer::Cancel} << 1;
    QTest::newRow("OK, then cancel") << QList<Answer>{Answer::Ok, Answer::Cancel} << 2;
}

// The lock is kept for the whole test, so only Cancel can end the run. In the second row the first
// box gets OK, the input is checked again and found locked, the second box gets Cancel, and the
// row fails with the same text the boxes showed.
void ResultsWindowTest::singleFileLockedInputAsks() {
    QFETCH(QList<Answer>, answers);
    QFETCH(int, questions);
    const QString input = presentation("deck.ppt");
    trelvane::test::LockHolder lock(input.toStdString());
    for (Answer answer : answers)
        desktop_->answers.push_back(answer);
    auto dlg = window({input}, std::nullopt, path("out.ppt"));
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(static_cast<int>(desktop_->messages.size()), questions);
    for (const auto& shown : desktop_->messages) {
        QCOMPARE(shown.text, text(156));
        QCOMPARE(shown.kind, MessageKind::Warning);
        QCOMPARE(shown.buttons, Buttons::OkCancel);
    }
    QCOMPARE(dlg->item(0).state, FileState::Failed);
    QCOMPARE(dlg->item(0).description, text(156));
    // Zero because the input was turned away before a job started. The encrypted file of the next
    // test is refused by the job itself and counts as one.
    QCOMPARE(dlg->counters().failed, 0);
    QVERIFY(!QFileInfo::exists(path("out.ppt")));
}

// The counterpart to the batch run, where the same refusal only fills the row: with a single file
// the text is also shown in one message box, and there is nothing to answer but to close it.
void ResultsWindowTest::singleFileEncryptedShowsTheMessage() {
    auto dlg = window({presentation("secret.ppt", Kind::Encrypted)}, std::nullopt, path("out.ppt"));
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(desktop_->messages.size(), std::size_t{1});
    QCOMPARE(desktop_->messages[0].text, text(164));
    QCOMPARE(desktop_->messages[0].kind, MessageKind::Warning);
    QCOMPARE(dlg->item(0).state, FileState::Failed);
    QCOMPARE(dlg->counters().failed, 1);
}

// The choices are stored as plain integers so that -1 can stand beside the values of the dialog's
// results.
void ResultsWindowTest::filesRunAtOnce_data() {
    QTest::addColumn<int>("choice"); // the cancel question's answer while both files wait; -1: no question
    QTest::newRow("both compressed") << -1;
    QTest::newRow("Cancel Current stops both, the third goes on") << int{CancelDialog::CancelCurrent};
    QTest::newRow("Cancel All") << int{CancelDialog::CancelAll};
}

// Two of three files are held at their first picture, the cancel question is answered or left out,
// and the run goes on. With no question all three compress, with Cancel Current only the third
// does, with Cancel All none.
void ResultsWindowTest::filesRunAtOnce() {
    QFETCH(int, choice);
    // Replaces the 1 that init() stored, before the window is made.
    trelvane::Registry(*store_).setFilesAtOnce(2);
    const QString out = path("out");
    auto dlg = window({presentation("a.ppt"), presentation("b.ppt"), presentation("c.ppt")}, batchInto(out));
    QSignalSpy ended(dlg.get(), &ResultsWindow::fileFinished);
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    // With the clock paused each job waits at its first picture: both files have started, neither
    // has ended.
    dlg->pauseClock();
    dlg->show();
    QTRY_COMPARE(dlg->runningCount(), 2);
    QCOMPARE(dlg->filesAtOnce(), 2);
    QCOMPARE(dlg->item(0).state, FileState::Running);
    QCOMPARE(dlg->item(1).state, FileState::Running);
    QCOMPARE(dlg->item(2).state, FileState::Pending);
    QCOMPARE(ended.count(), 0);
    // The pane shows the file started last (either of the two); its bar runs over the pictures of both.
    const int shown = dlg->currentIndex();
    QVERIFY(shown == 0 || shown == 1);
    QCOMPARE(labelText(dlg->progressPane(), ProgressPane::NumberText),
             QStringLiteral("%1 of 3").arg(shown + 1));
    QCOMPARE(labelText(dlg->progressPane(), ProgressPane::NameText),
             QFileInfo(dlg->item(shown).inputPath).fileName());
    // Both workers report their pictures on their own, so the sum is waited for. Each deck
    // contributes at least one, and reaching two is taken as the sign that both are at their first
    // picture.
    QTRY_VERIFY(dlg->progressPane()->picturesLeft >= 2);

    if (choice >= 0) {
        CancelDialog* question = openCancelQuestion(*dlg);
        QVERIFY(question);
        findControl<QPushButton>(question, choice == CancelDialog::CancelAll
                                               ? CancelDialog::CancelAllButton
                                               : CancelDialog::CancelCurrentButton)
            ->click();
        // A running row is only marked by the answer: it gets the text 173 at once but stays
        // Running until its worker wakes, notices the request and ends. Pending rows have no
        // worker to wait for and change state immediately.
        for (int index : {0, 1}) {
            QCOMPARE(dlg->item(index).state, FileState::Running);
            QCOMPARE(dlg->item(index).description, text(173));
        }
        QCOMPARE(dlg->item(2).state,
                 choice == CancelDialog::CancelAll ? FileState::Cancelled : FileState::Pending);
    }
    dlg->resumeClock();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(ended.count(),
             choice == CancelDialog::CancelAll ? 2 : 3); // the third was counted when cancelled
    // What each row has to end as. For Cancel Current this is Cancelled, Cancelled, Compressed, so
    // only "c (Trelvane).ppt" may exist.
    const FileState firstTwo = choice >= 0 ? FileState::Cancelled : FileState::Compressed;
    const FileState third = choice == CancelDialog::CancelAll ? FileState::Cancelled : FileState::Compressed;
    const FileState states[] = {firstTwo, firstTwo, third};
    for (int index = 0; index < 3; ++index) {
        QCOMPARE(dlg->item(index).state, states[index]);
        // The letter follows from the index: 0 gives "a (Trelvane).ppt" and 2 gives "c
        // (Trelvane).ppt".
        const QString output = out + QStringLiteral("/%1 (Trelvane).ppt").arg(QChar(u'a' + index));
        QCOMPARE(QFileInfo::exists(output), states[index] == FileState::Compressed);
    }
    QCOMPARE(dlg->counters().processed, 3);
    QCOMPARE(dlg->counters().compressed, choice < 0 ? 3 : choice == CancelDialog::CancelCurrent ? 1 : 0);
    QCOMPARE(dlg->counters().failed, 0);
}

void ResultsWindowTest::cancelAllCancelsTheLaterRowsAtOnce() {
    const QString out = path("out");
    auto dlg = window({presentation("a.ppt"), presentation("b.ppt"), presentation("c.ppt")}, batchInto(out));
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    holdFirstFile(*dlg);
    // While files are processed the row commands stay disabled.
    QVERIFY(!findControl(dlg.get(), ResultsWindow::EmailButton)->isEnabled());
    CancelDialog* question = openCancelQuestion(*dlg);
    QVERIFY(question);
    findControl<QPushButton>(question, CancelDialog::CancelAllButton)->click();
    // The later rows are cancelled at once, before the current file has ended.
    for (int index : {1, 2}) {
        QCOMPARE(dlg->item(index).state, FileState::Cancelled);
        QCOMPARE(dlg->item(index).description, text(173));
    }
    QCOMPARE(dlg->item(0).state, FileState::Running);
    // Disabled after Cancel All, as there is nothing left that a second question could stop.
    QVERIFY(!findControl(dlg.get(), ResultsWindow::CancelButton)->isEnabled());
    QCOMPARE(finished.count(), 0);
    dlg->resumeClock();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dlg->item(0).state, FileState::Cancelled);
    QCOMPARE(dlg->item(0).description, text(173));
    // Cancelled rows count as processed, including the two that were never started, so the total
    // matches the number of files. They do not count as failed.
    QCOMPARE(dlg->counters().processed, 3);
    QCOMPARE(dlg->counters().failed, 0);
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/a (Trelvane).ppt")));
    // Hidden files are included, so the file the output is first written to must be gone as well.
    QVERIFY(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void ResultsWindowTest::cancelCurrentGoesOnWithTheNextFile() {
    const QString out = path("out");
    auto dlg = window({presentation("a.ppt"), presentation("b.ppt")}, batchInto(out));
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    holdFirstFile(*dlg);
    CancelDialog* question = openCancelQuestion(*dlg);
    QVERIFY(question);
    findControl<QPushButton>(question, CancelDialog::CancelCurrentButton)->click();
    // Checked while the first worker is still held. With one file at a time the second cannot
    // start before the first has ended, so Pending is the stable state here.
    QCOMPARE(dlg->item(1).state, FileState::Pending);
    dlg->resumeClock();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dlg->item(0).state, FileState::Cancelled);
    QCOMPARE(dlg->item(1).state, FileState::Compressed);
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/a (Trelvane).ppt")));
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/b (Trelvane).ppt")));
    QCOMPARE(dlg->counters().processed, 2);
}

void ResultsWindowTest::continueDoesNotCountTheQuestion_data() {
    QTest::addColumn<bool>("keys");
    QTest::newRow("Cancel button, then Continue") << false;
    QTest::newRow("Escape, then Escape") << true;
}

void ResultsWindowTest::continueDoesNotCountTheQuestion() {
    QFETCH(bool, keys);
    // The scripted clock stands still unless a test moves it. That is what allows the exact
    // comparison with 0.0 seconds below, however long the run really takes.
    desktop_->clock = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    auto dlg = window({presentation("a.ppt")}, std::nullopt, path("out.ppt"));
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    holdFirstFile(*dlg);
    // Enter does not close the window during the run.
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    QVERIFY(dlg->isVisible());
    CancelDialog* question = nullptr;
    if (keys) {
        // The first Escape goes to the window, which opens the question in place of closing. The
        // second goes to the question and is taken as Continue.
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        question = dlg->findChild<CancelDialog*>();
    } else {
        question = openCancelQuestion(*dlg);
    }
    QVERIFY(question);
    QVERIFY(!dlg->timerRunning());
    // If the time of the question were counted, the summary would show 100 seconds, that is
    // "01:40", in place of "00:00".
    desktop_->clock += std::chrono::seconds(100); // the question stays open for 100 s
    if (keys)
        QTest::keyClick(question, Qt::Key_Escape);
    else
        findControl<QPushButton>(question, CancelDialog::ContinueButton)->click();
    dlg->resumeClock();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dlg->item(0).state, FileState::Compressed);
    QCOMPARE(dlg->counters().seconds, 0.0);
    QCOMPARE(labelText(dlg->summaryPane(), SummaryPane::TimeText), QStringLiteral("00:00"));
}

void ResultsWindowTest::closingDuringARunCancelsIt() {
    const QString out = path("out");
    auto dlg = window({presentation("a.ppt"), presentation("b.ppt")}, batchInto(out));
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    holdFirstFile(*dlg);
    // Closing is treated like Cancel All: the row that waits is cancelled at once, and the window
    // stays until the running file has given up, because its worker still reports to it.
    dlg->close();
    QVERIFY(dlg->isVisible()); // until the current file has ended
    QCOMPARE(dlg->item(1).state, FileState::Cancelled);
    dlg->resumeClock();
    QTRY_COMPARE(finished.count(), 1);
    // Waited for, since the window may disappear only after runFinished has been delivered.
    QTRY_VERIFY(!dlg->isVisible());
    QVERIFY(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// In these cases the two e-mail commands need at least one selected row with a file on disk, and
// the details command needs exactly one such row. A failed row whose original still exists
// qualifies for both.
void ResultsWindowTest::commandsFollowTheSelection() {
    const QString out = path("out");
    auto dlg = window({presentation("a.ppt"), path("missing.ppt"), newerFormat("new.docx")}, batchInto(out));
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    QTRY_COMPARE(finished.count(), 1);
    auto* email = findControl(dlg.get(), ResultsWindow::EmailButton);
    auto* zip = findControl(dlg.get(), ResultsWindow::ZipEmailButton);
    // The first menu found under the menu bar; the check that it contains the details command
    // confirms that it is the right one.
    QMenu* file = dlg->menuBar()->findChild<QMenu*>();
    QVERIFY(file);
    QAction* details = trelvane::gui::findCommand(file, trelvane::gui::DetailsCommand);
    QVERIFY(details);

    struct Case {
        QList<int> rows;
        bool email;
        bool details;
    };
    const Case cases[] = {
        {{}, false, false},    // nothing selected
        {{0}, true, true},     // a compressed row
        {{1}, false, false},   // no original, no compressed file
        {{2}, true, true},     // a failed row with its original
        {{0, 2}, true, false}, // more than one row
    };
    for (const Case& test : cases) {
        dlg->list()->clearSelection();
        for (int row : test.rows)
            dlg->list()->topLevelItem(row)->setSelected(true);
        // The selection signals are delivered directly, so the commands can be checked right after
        // the rows are selected, without waiting.
        QCOMPARE(email->isEnabled(), test.email);
        QCOMPARE(zip->isEnabled(), test.email);
        QCOMPARE(details->isEnabled(), test.details);
    }
}

void ResultsWindowTest::sortingAndDeletingAfterTheRun() {
    // The sort directions are kept outside the window and so survive from one window to the next.
    // Without the reset the "first click" below would depend on the tests that ran before.
    trelvane::gui::resetSortDirections();
    const QString out = path("out");
    auto dlg =
        window({path("missing.ppt"), presentation("small.ppt", Kind::NotReducible), presentation("a.ppt")},
               batchInto(out));
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    // Before the run has finished a header click does not sort.
    dlg->sortRows(trelvane::gui::ReductionColumn);
    QTRY_COMPARE(finished.count(), 1);
    // Still the order the files were given in, which shows that the early click was ignored and
    // also did not use up the first direction.
    QCOMPARE(dlg->list()->topLevelItem(0)->text(1), QStringLiteral("missing.ppt"));
    // The first click on "%" puts the largest reduction first, the second reverses the order.
    dlg->sortRows(trelvane::gui::ReductionColumn);
    QCOMPARE(dlg->list()->topLevelItem(0)->text(1), QStringLiteral("a.ppt"));
    dlg->sortRows(trelvane::gui::ReductionColumn);
    QCOMPARE(dlg->list()->topLevelItem(2)->text(1), QStringLiteral("a.ppt"));
    // Names sort A to Z on the first click.
    dlg->sortRows(trelvane::gui::FileColumn);
    QCOMPARE(dlg->list()->topLevelItem(0)->text(1), QStringLiteral("a.ppt"));
    // Sorted by name the list reads a.ppt, missing.ppt, small.ppt, independent of the direction
    // the "%" column was left in.
    QCOMPARE(dlg->list()->topLevelItem(2)->text(1), QStringLiteral("small.ppt"));

    // Deleting the compressed file of the selected row (the desktop's trash removes it here).
    dlg->list()->clearSelection();
    dlg->list()->topLevelItem(0)->setSelected(true);
    // Two numberings meet here. topLevelItem() follows the sorted display, where a.ppt is row 0,
    // while item() keeps the order of the files passed in, where a.ppt is index 2.
    const QString output = dlg->item(2).outputPath;
    QVERIFY(QFile::remove(output)); // what the trash does
    dlg->runCommand(trelvane::gui::DeleteCompressedCommand);
    // The scripted desktop notes the path it was asked to trash. The row is then rewritten in
    // place: text 187 for the size, a dash for the reduction and zero for the stored size.
    QCOMPARE(desktop_->trashed, QStringList{output});
    QCOMPARE(dlg->list()->topLevelItem(0)->text(3), text(187));
    QCOMPARE(dlg->list()->topLevelItem(0)->text(4), QStringLiteral("-"));
    QCOMPARE(dlg->item(2).compressedSize, std::uint64_t{0});
    // Opening the original of the same row goes to the desktop.
    dlg->runCommand(trelvane::gui::OpenOriginalCommand);
    QCOMPARE(desktop_->openedUrls.size(), std::size_t{1});
    QCOMPARE(desktop_->openedUrls[0].toLocalFile(), dlg->item(2).inputPath);
}

// The width of the number columns is shared by all results windows. Making a window sets it,
// widening that window leaves it alone, so the extra 100 pixels go to another column, and a second
// window starts with the same value.
void ResultsWindowTest::columnWidthsAreRemembered() {
    auto first = window({presentation("a.ppt")}, std::nullopt, path("out.ppt"));
    const int remembered = ResultsWindow::numberColumnWidth();
    QVERIFY(remembered > 0);
    const int stateWidth = first->list()->columnWidth(0);
    QVERIFY(stateWidth >= first->list()->iconSize().width()); // the picture and nothing else
    for (int column = 2; column <= 4; ++column)
        QCOMPARE(first->list()->columnWidth(column), remembered);
    first->resize(first->width() + 100, first->height());
    QCOMPARE(ResultsWindow::numberColumnWidth(), remembered);
    QCOMPARE(first->list()->columnWidth(2), remembered);
    auto second = window({presentation("b.ppt")}, std::nullopt, path("out2.ppt"));
    QCOMPARE(second->list()->columnWidth(3), remembered);
    QCOMPARE(second->list()->columnWidth(0), stateWidth);
}

// Position n of the second list is what the bar shows after n + 1 pictures. The values are cut and
// not rounded: two of three equal pictures are 66.67 percent and show as 66.
void ResultsWindowTest::progressBarFollowsThePictures_data() {
    QTest::addColumn<QList<quint64>>("pictures");
    QTest::addColumn<QList<int>>("positions");
    QTest::newRow("four equal") << QList<quint64>{1000, 1000, 1000, 1000} << QList<int>{25, 50, 75, 100};
    QTest::newRow("three that do not divide") << QList<quint64>{1, 1, 1} << QList<int>{33, 66, 100};
    QTest::newRow("one") << QList<quint64>{77} << QList<int>{100};
}

void ResultsWindowTest::progressBarFollowsThePictures() {
    QFETCH(QList<quint64>, pictures);
    QFETCH(QList<int>, positions);
    ProgressPane pane(3, nullptr);
    // Only the file's name is displayed, without its folder, and the 2 is its place among the 3
    // files the pane was made for.
    pane.startFile(QStringLiteral("/talks/deck.ppt"), 2);
    QCOMPARE(labelText(&pane, ProgressPane::NumberText), QStringLiteral("2 of 3"));
    QCOMPARE(labelText(&pane, ProgressPane::NameText), QStringLiteral("deck.ppt"));
    pane.addPictures(static_cast<std::uint32_t>(pictures.size()));
    // The total has to be known before any progress is reported, since the bar shows finished
    // bytes as a share of it. With four pictures of 1000 bytes the first one moves it to 1000 of
    // 4000, that is 25.
    for (quint64 bytes : pictures)
        pane.addBytes(bytes);
    for (qsizetype index = 0; index < pictures.size(); ++index) {
        pane.advanceBytes(pictures[index]);
        QCOMPARE(pane.bar()->value(), positions[index]);
    }
    // Compared exactly: after the last picture the share must be a full 1.0 even where the single
    // steps, such as thirds, cannot be represented.
    QCOMPARE(pane.fractionDone, 1.0);
    QCOMPARE(pane.picturesLeft, std::int64_t{0});
}

void ResultsWindowTest::listingFillsTheBar() {
    auto dlg =
        window({presentation("a.ppt"), presentation("b.ppt"), presentation("c.ppt"), presentation("d.ppt")},
               batchInto(path("out")));
    dlg->pauseClock(); // the first file waits, so the pane still shows the listing
    // Called directly, without showing the window, so that the pane can be read between the
    // listing and the first file. Listing alone fills in the sizes and output paths and puts the
    // bar at 100 after the fourth of four files. The run follows from here without show().
    dlg->fillList();
    QCOMPARE(dlg->progressPane()->bar()->value(), 100);
    QCOMPARE(labelText(dlg->progressPane(), ProgressPane::NumberText), QStringLiteral("4 of 4"));
    QCOMPARE(dlg->rowCount(), 4);
    QCOMPARE(dlg->list()->topLevelItem(2)->text(2), trelvane::gui::sizeText(dlg->item(2).originalSize));
    QCOMPARE(dlg->item(2).outputPath, path("out") + QStringLiteral("/c (Trelvane).ppt"));
    dlg->resumeClock();
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    QTRY_COMPARE(finished.count(), 1);
}

// The seconds fit rounding to the nearest ten with halves going up: 14 gives 10, 15 gives 20, 59
// gives 60. From 90 seconds on the text speaks of minutes, and 90 seconds are 1.5, shown as 2.
void ResultsWindowTest::estimateTexts_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("5") << 5.0 << QStringLiteral("Less than 10 seconds");
    QTest::newRow("14") << 14.0 << QStringLiteral("Less than 10 seconds");
    QTest::newRow("15") << 15.0 << QStringLiteral("Less than 20 seconds");
    QTest::newRow("59") << 59.0 << QStringLiteral("Less than 60 seconds");
    QTest::newRow("89") << 89.0 << text(118);
    QTest::newRow("90") << 90.0 << QStringLiteral("About 2 minutes");
}

void ResultsWindowTest::estimateTexts() {
    QFETCH(double, seconds);
    QFETCH(QString, shown);
    QCOMPARE(ProgressPane::estimateText(seconds), shown);
    // The same through two ticks of a file half done after `seconds` seconds.
    ProgressPane pane(1, nullptr);
    pane.startFile(QStringLiteral("deck.ppt"), 1);
    pane.addPictures(2);
    pane.addBytes(200);
    // Half of the 200 bytes are done, so the time still to come equals the time already spent.
    // Whatever is added to the clock below is therefore also the estimate.
    pane.advanceBytes(100);
    desktop_->clock += std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    pane.tick();
    // A first estimate is not shown, because there is nothing to compare it with. The second tick
    // finds the same value again and the text replaces the placeholder 171.
    QCOMPARE(labelText(&pane, ProgressPane::RemainingText), text(171));
    pane.tick();
    QCOMPARE(labelText(&pane, ProgressPane::RemainingText), shown);
}

// An estimate is shown once two in a row are close enough. 50 and 45 are, 50 and 30 are not.
void ResultsWindowTest::estimateSettles_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("settles");
    QTest::newRow("50 then 45") << 50 << 45 << true;
    QTest::newRow("50 then 30") << 50 << 30 << false;
}

void ResultsWindowTest::estimateSettles() {
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, settles);
    ProgressPane pane(1, nullptr);
    pane.startFile(QStringLiteral("deck.ppt"), 1);
    pane.addPictures(2);
    pane.addBytes(200);
    pane.advanceBytes(100); // half done: the estimate equals the elapsed time
    desktop_->clock += std::chrono::seconds(first);
    // First estimate: with half the bytes done after `first` seconds, the same number of seconds
    // remain.
    pane.tick();
    // Move the start so that the second estimate is `second` seconds.
    pane.startTime = desktop_->clock - std::chrono::seconds(second);
    pane.tick();
    QCOMPARE(pane.estimateSettled, settles);
    QCOMPARE(labelText(&pane, ProgressPane::RemainingText),
             settles ? ProgressPane::estimateText(second) : text(171));
    // The elapsed time is shown in either case; only the remaining time waits for the estimate to
    // settle.
    QCOMPARE(labelText(&pane, ProgressPane::ElapsedText), ProgressPane::clockText(second));
}

// Files running together: later starts and their bytes leave the clock, the bar and the estimate
// alone; they follow the files ended of the run, and the estimate settles.
void ResultsWindowTest::wholeRunEstimate() {
    ProgressPane pane(4, nullptr);
    // Set before the first file starts, since it changes what a start does: only the first one
    // sets the clock going, and startFile() reports that by its result.
    pane.wholeRun = true;
    QVERIFY(pane.startFile(QStringLiteral("a.ppt"), 1));
    pane.addPictures(2);
    pane.addBytes(200);
    desktop_->clock += std::chrono::seconds(10);
    QVERIFY(!pane.startFile(QStringLiteral("b.ppt"), 2));
    QCOMPARE(labelText(&pane, ProgressPane::NumberText), QStringLiteral("2 of 4"));
    pane.addPictures(2);
    pane.addBytes(5000);
    pane.advanceBytes(100);
    pane.countFileEnded();
    // One of four files has ended, so 25. The 100 of 5200 bytes reported above would be about 2
    // percent and play no part in this mode.
    QCOMPARE(pane.bar()->value(), 25);
    pane.tick(); // 10 s for a quarter: 30 s to go
    QCOMPARE(labelText(&pane, ProgressPane::RemainingText), text(171));
    QVERIFY(!pane.startFile(QStringLiteral("c.ppt"), 3));
    pane.addBytes(90000); // a large file joining does not move the estimate
    desktop_->clock += std::chrono::seconds(1);
    pane.tick();
    QVERIFY(pane.estimateSettled);
    // 11 seconds for a quarter of the files leave three times as much, 33. That is near enough to
    // the 30 of the tick before, so the estimate counts as settled.
    QCOMPARE(labelText(&pane, ProgressPane::RemainingText), ProgressPane::estimateText(33));
    QCOMPARE(labelText(&pane, ProgressPane::ElapsedText), ProgressPane::clockText(11));
    pane.countFileEnded();
    // Two of four files ended. The 90000 bytes of the third file have moved neither this nor the
    // estimate.
    QCOMPARE(pane.bar()->value(), 50);
}

// The average is the sum divided by the compressed files: 50.0 over 2 gives 25.0%, and with none
// it is 0.0%, not a division by zero. Minutes do not turn into hours, so 3725 seconds read 62:05.
// Growth keeps its minus sign in both the average and the total.
void ResultsWindowTest::summaryTexts_data() {
    QTest::addColumn<int>("compressed");
    QTest::addColumn<double>("reductionSum");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("saved");
    QTest::addColumn<QString>("average");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("total");
    QTest::newRow("nothing compressed") << 0 << 0.0 << 0.0 << qint64{0} << QStringLiteral("0.0%")
                                        << QStringLiteral("00:00") << QStringLiteral("0.0 bytes");
    QTest::newRow("3,725 seconds") << 2 << 50.0 << 3725.0 << qint64{3 * 1048576} << QStringLiteral("25.0%")
                                   << QStringLiteral("62:05") << QStringLiteral("3.0 MB");
    QTest::newRow("larger than before") << 1 << -10.0 << 0.4 << qint64{-2048} << QStringLiteral("-10.0%")
                                        << QStringLiteral("00:00") << QStringLiteral("-2.0 KB");
}

void ResultsWindowTest::summaryTexts() {
    QFETCH(int, compressed);
    QFETCH(double, reductionSum);
    QFETCH(double, seconds);
    QFETCH(qint64, saved);
    QFETCH(QString, average);
    QFETCH(QString, time);
    QFETCH(QString, total);
    SummaryPane pane(nullptr);
    pane.counters.processed = 4;
    pane.counters.failed = 1;
    pane.counters.compressed = compressed;
    pane.counters.reductionSum = reductionSum;
    pane.counters.seconds = seconds;
    pane.counters.bytesSaved = saved;
    // The counters are plain data set from outside; the labels change when this is called.
    pane.showTotals();
    QCOMPARE(labelText(&pane, SummaryPane::ProcessedText), QStringLiteral("4"));
    QCOMPARE(labelText(&pane, SummaryPane::FailedText), QStringLiteral("1"));
    QCOMPARE(labelText(&pane, SummaryPane::AverageText), average);
    QCOMPARE(labelText(&pane, SummaryPane::TimeText), time);
    QCOMPARE(labelText(&pane, SummaryPane::TotalReductionText), total);
}

void ResultsWindowTest::detailsDialogs() {
    const QString original = presentation("deck.ppt");
    // The compressed file is never created, which is the state after deleting it: its name and the
    // texts passed in are still shown, but it cannot be opened.
    SuccessDetailsDialog successful(original, QStringLiteral("1.0 KB"), path("gone.ppt"),
                                    QStringLiteral("Deleted"), QStringLiteral("-"));
    QCOMPARE(successful.windowTitle(), QStringLiteral("Compression Successful"));
    QCOMPARE(labelText(&successful, SuccessDetailsDialog::CompressedName), QStringLiteral("gone.ppt"));
    QCOMPARE(labelText(&successful, SuccessDetailsDialog::CompressedSize), QStringLiteral("Deleted"));
    QVERIFY(findControl(&successful, SuccessDetailsDialog::OpenOriginal)->isEnabled());
    QVERIFY(!findControl(&successful, SuccessDetailsDialog::OpenCompressed)->isEnabled()); // deleted
    qobject_cast<QPushButton*>(findControl(&successful, SuccessDetailsDialog::OpenOriginal))->click();
    QCOMPARE(desktop_->openedUrls.size(), std::size_t{1});
    QCOMPARE(desktop_->openedUrls[0].toLocalFile(), original);

    FailureDetailsDialog failed(original, text(173));
    QCOMPARE(failed.windowTitle(), QStringLiteral("Compression Failed"));
    QCOMPARE(labelText(&failed, FailureDetailsDialog::Description), text(173));
    QVERIFY(findControl(&failed, FailureDetailsDialog::OpenOriginal)->isEnabled());

    CancelDialog question;
    QSignalSpy done(&question, &QDialog::finished);
    // Dismissing the question has to end it with Continue, not with the usual rejected result, so
    // that a stray Escape does not cancel files.
    question.reject(); // Escape and the close box continue
    QCOMPARE(done.count(), 1);
    // The spy keeps the arguments of each signal: the first emission, its first argument, which is
    // the dialog's result.
    QCOMPARE(done[0][0].toInt(), int{CancelDialog::Continue});
}

// The list is indexed by the state's number. Entry 0, for a waiting file, is transparent at its
// centre; the others are compared pair by pair.
void ResultsWindowTest::statePicturesAreDistinct() {
    const QList<QIcon>& pictures = ResultsWindow::statePictures();
    QCOMPARE(pictures.size(), 6);
    const QImage pending = pictures[0].pixmap(16, 16).toImage();
    QCOMPARE(pending.pixelColor(8, 8).alpha(), 0);
    const QImage failed = pictures[2].pixmap(16, 16).toImage();
    const QImage cancelled = pictures[4].pixmap(16, 16).toImage();
    QCOMPARE(failed, cancelled); // both a red cross
    // Entries 1 to 5 make ten pairs, of which the pair 2 and 4 is left out because those two
    // pictures are equal on purpose, as checked above. That leaves nine comparisons.
    for (int first = 1; first < 6; ++first)
        for (int second = first + 1; second < 6; ++second)
            if (!(first == 2 && second == 4))
                QVERIFY(pictures[first].pixmap(16, 16).toImage() !=
                        pictures[second].pixmap(16, 16).toImage());
}

// documentsLeft is what the output must still contain of the three embedded workbooks, and
// promptsForTwoFiles counts over both runs. A ticked box turns "ask" into a fixed mode, so the
// second run adds no prompt and the total stays 1.
void ResultsWindowTest::askMeAsksOncePerFileAndHonoursTheAnswer_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("dontAskAgain");
    QTest::addColumn<int>("documentsLeft");
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<int>("promptsForTwoFiles");
    QTest::newRow("Yes flattens") << true << false << 0 << int{JobSettings::flattenAsk} << 2;
    QTest::newRow("No keeps") << false << false << 3 << int{JobSettings::flattenAsk} << 2;
    QTest::newRow("Yes, don't ask again") << true << true << 0 << int{JobSettings::flattenAlways} << 1;
    QTest::newRow("No, don't ask again") << false << true << 3 << int{JobSettings::flattenNever} << 1;
}

// Single-file runs of a presentation with three embedded workbooks under "Ask me", one window
// after the other: one prompt for the three documents of a file, its answer applied to all of
// them; the next file is asked again unless the first answer was to be kept.
void ResultsWindowTest::askMeAsksOncePerFileAndHonoursTheAnswer() {
    QFETCH(bool, yes);
    QFETCH(bool, dontAskAgain);
    QFETCH(int, documentsLeft);
    QFETCH(int, modeAfter);
    QFETCH(int, promptsForTwoFiles);
    namespace embedtest = trelvane::embedtest;
    trelvane::test::PresentationBuilder builder = embedtest::photoDeck(640, 480, 5);
    // Three documents with numbers of their own, 1 and 9, 2 and 10, 3 and 11, but the same
    // workbook as content.
    std::vector<embedtest::Embedding> documents;
    for (std::uint32_t index = 0; index < 3; ++index)
        documents.push_back({embedtest::Embed{1 + index, 9 + index, "Excel.Sheet.8", 0},
                             embedtest::storageRecord(embedtest::workbookFile())});
    embedtest::embed(builder, documents);
    const QString input = path(QStringLiteral("deck.ppt"));
    builder.save(input.toStdString());
    // Confirms that the input really holds three documents. Otherwise a count of 0 after "Yes"
    // would say nothing about flattening.
    QCOMPARE(embedtest::readPresentationFile(input.toStdString()).embeds.size(), std::size_t{3});

    settings_.flattenMode = JobSettings::flattenAsk;
    // Lives across both runs, so its counters add up: after the first run one prompt, after the
    // second one or two.
    FlattenPromptAnswerer answerer(yes, dontAskAgain);
    for (int run = 1; run <= 2; ++run) {
        const QString output = path(QStringLiteral("deck %1.ppt").arg(run));
        auto dlg = window({input}, std::nullopt, output);
        QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
        dlg->show();
        // A second prompt for the same file would leave the job waiting and the run unfinished.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // In the second run with "Yes, don't ask again" the total has to stay at 1; without the
        // tick it reaches 2.
        QCOMPARE(answerer.prompts, run == 1 ? 1 : promptsForTwoFiles);
        QCOMPARE(answerer.promptsWithClockRunning, 0);
        QCOMPARE(dlg->item(0).state, FileState::Compressed);
        QCOMPARE(embedtest::readPresentationFile(output.toStdString()).embeds.size(),
                 static_cast<std::size_t>(documentsLeft));
        // Read from the fixture's own settings, into which the window has written the kept answer.
        // The next window of the loop is made from these same settings.
        QCOMPARE(settings_.flattenMode, modeAfter);
        QVERIFY(desktop_->messages.empty());
        // Waited for because the dialog may be deleted by a later pass of the event loop and not
        // at the click itself.
        QTRY_VERIFY(dlg->findChild<FlattenPromptDialog*>() == nullptr); // the prompt is gone with its answer
    }
}

void ResultsWindowTest::mediumFullLeavesNoOutput_data() {
    QTest::addColumn<bool>("batch");
    QTest::newRow("batch run") << true;
    QTest::newRow("single-file run") << false;
}

// The output cannot be written to the end (here: files may not grow beyond half the input's
// size, which the engine takes for a full disk): the file fails with 176, nothing is left in the
// output folder, not even the hidden file the output was written to. A single-file run says so.
void ResultsWindowTest::mediumFullLeavesNoOutput() {
    QFETCH(bool, batch);
    // Nothing in this presentation gets smaller, so its output is at least as large as the input.
    const QString input = presentation("deck.ppt", Kind::NotReducible);
    const qint64 inputSize = QFileInfo(input).size();
    QVERIFY(inputSize > 1024);
    const QString out = path("out");
    QDir().mkpath(out);
    const QString output =
        out + (batch ? QStringLiteral("/deck (Trelvane).ppt") : QStringLiteral("/deck small.ppt"));
    // The second file of the batch does not exist. It fails in the checks before any output is
    // written, so the size limit has no effect on it and it only shows that the run continued.
    auto dlg =
        batch ? window({input, path("missing.ppt")}, batchInto(out)) : window({input}, std::nullopt, output);
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    {
        // The limit applies to the whole process, including the worker threads, so it is confined
        // to this block and lifted before the checks. For an input of 40,000 bytes, writing stops
        // at 20,000.
        FileSizeLimit limit(static_cast<rlim_t>(inputSize / 2));
        QVERIFY(limit.active());
        dlg->show();
        QTRY_COMPARE(finished.count(), 1);
    }
    QCOMPARE(dlg->item(0).outputPath, output);
    QCOMPARE(dlg->item(0).state, FileState::Failed);
    QCOMPARE(dlg->item(0).description, text(176));
    QCOMPARE(dlg->item(0).compressedSize, std::uint64_t{0});
    // Only the first file counts. The missing one was turned away before a job began.
    QCOMPARE(dlg->counters().failed, 1);
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(folderFiles(out), QStringList{});
    // The error dialog is for failures described by the engine itself; this one has a text in the
    // table and appears as a plain warning.
    QVERIFY(dlg->findChild<ErrorDialog*>() == nullptr);
    if (batch) {
        QVERIFY(desktop_->messages.empty());
        QCOMPARE(dlg->item(1).description, text(102)); // the run went on with the next file
    } else {
        QCOMPARE(desktop_->messages.size(), std::size_t{1});
        QCOMPARE(desktop_->messages[0].text, text(176));
        QCOMPARE(desktop_->messages[0].kind, MessageKind::Warning);
        QCOMPARE(desktop_->messages[0].buttons, Buttons::Ok);
    }
}

// The moment at which the lock is met decides the outcome. Before the job it leads to a refusal
// that is not counted; during the save it is a failure of the job, or a question if there is just
// one file.
void ResultsWindowTest::lockedOutput_data() {
    QTest::addColumn<bool>("batch");
    QTest::addColumn<bool>("lockedBeforeTheRun");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<bool>("releaseOnQuestion");
    QTest::addColumn<int>("questions");
    QTest::addColumn<FileState>("state");
    QTest::addColumn<int>("failed");
    // Found locked by the checks before the job: turned away, not counted as failed, never asked.
    QTest::newRow("batch run, locked before the run")
        << true << true << QList<Answer>{} << false << 0 << FileState::Failed << 0;
    QTest::newRow("single-file run, locked before the run")
        << false << true << QList<Answer>{} << false << 0 << FileState::Failed << 0;
    // Locked when the job saves: a batch run fails the file at once, a single-file run asks 138.
    QTest::newRow("batch run, locked while compressing")
        << true << false << QList<Answer>{} << false << 0 << FileState::Failed << 1;
    QTest::newRow("single-file run, OK once released")
        << false << false << QList<Answer>{Answer::Ok} << true << 1 << FileState::Compressed << 0;
    QTest::newRow("single-file run, Cancel")
        << false << false << QList<Answer>{Answer::Cancel} << false << 1 << FileState::Failed << 1;
}

// Another program holds the file at the output path locked.
void ResultsWindowTest::lockedOutput() {
    QFETCH(bool, batch);
    QFETCH(bool, lockedBeforeTheRun);
    QFETCH(QList<Answer>, answers);
    QFETCH(bool, releaseOnQuestion);
    QFETCH(int, questions);
    QFETCH(FileState, state);
    QFETCH(int, failed);
    const QString input = presentation("deck.ppt");
    const QString out = path("out");
    QDir().mkpath(out);
    const QString output =
        out + (batch ? QStringLiteral("/deck (Trelvane).ppt") : QStringLiteral("/deck small.ppt"));
    const QByteArray held("the other program's file");
    // Empty until takeLock() runs, so the same test can take the lock before the run or in the
    // middle of it.
    std::optional<trelvane::test::LockHolder> lock;
    const auto takeLock = [&] {
        QFile file(output);
        if (file.open(QIODevice::WriteOnly))
            file.write(held);
        // Closed before the lock is taken, which writes the buffered bytes out: the file has its
        // full content by the time it is held.
        file.close();
        lock.emplace(output.toStdString());
    };
    // The other program lets go of the file while the question is up.
    DesktopWithHook hook(*desktop_, [&] {
        // Called before each message box is answered. Only the row that expects the OK to succeed
        // releases the lock; in the Cancel row it stays held.
        if (releaseOnQuestion && lock)
            lock->release();
    });
    for (Answer answer : answers)
        desktop_->answers.push_back(answer);
    BatchOptions options = batchInto(out);
    // Otherwise the batch run would turn the file away merely because it exists, and the lock
    // would not come into play.
    options.overwriteExisting = true;
    // Made after the hook and so destroyed before it: the window does not meet a desktop that is
    // already gone.
    auto dlg =
        batch ? window({input, presentation("next.ppt")}, options) : window({input}, std::nullopt, output);
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    if (lockedBeforeTheRun) {
        takeLock();
        dlg->show();
    } else {
        holdAtFirstPicture(*dlg); // the checks are over: the job meets the lock when it saves
        // The output path was free when the checks looked at it. The file and its lock appear only
        // now, between the checks and the save.
        takeLock();
        dlg->resumeClock();
    }
    QTRY_COMPARE(finished.count(), 1);

    QCOMPARE(static_cast<int>(desktop_->messages.size()), questions);
    for (const auto& shown : desktop_->messages) {
        QCOMPARE(shown.text, text(138));
        QCOMPARE(shown.kind, MessageKind::Warning);
        QCOMPARE(shown.buttons, Buttons::OkCancel);
    }
    QCOMPARE(dlg->item(0).outputPath, output);
    QCOMPARE(dlg->item(0).state, state);
    // 0 for a lock found by the checks, 1 for a lock met while saving, and 0 again when the retry
    // after OK succeeded.
    QCOMPARE(dlg->counters().failed, failed);
    if (state == FileState::Compressed) {
        QVERIFY(dlg->item(0).description.isEmpty());
        QVERIFY(fileBytes(output) != held);
        // The size in the row has to be that of the file now on disk, not of the one it replaced.
        QCOMPARE(dlg->item(0).compressedSize, static_cast<std::uint64_t>(QFileInfo(output).size()));
    } else {
        // The same text 178 for both moments, whereas the question asked during a single-file run
        // is text 138.
        QCOMPARE(dlg->item(0).description, text(178));
        QCOMPARE(fileBytes(output), held); // the other program's file is left as it was
    }
    QVERIFY(dlg->findChild<ErrorDialog*>() == nullptr);
    if (batch) {
        QCOMPARE(dlg->item(1).state, FileState::Compressed);
        // Hidden files would be listed too, so this also proves that the temporary file of the
        // failed save was removed.
        QCOMPARE(folderFiles(out),
                 (QStringList{QStringLiteral("deck (Trelvane).ppt"), QStringLiteral("next (Trelvane).ppt")}));
    } else {
        QCOMPARE(folderFiles(out), QStringList{QStringLiteral("deck small.ppt")});
    }
}

void ResultsWindowTest::engineErrorReport_data() {
    QTest::addColumn<bool>("batch");
    QTest::newRow("batch run") << true;
    QTest::newRow("single-file run") << false;
}

// A presentation the engine fails on: the row carries the engine's description; a single-file run
// opens the error dialog with both paths and that description, and shows no message box.
void ResultsWindowTest::engineErrorReport() {
    QFETCH(bool, batch);
    const QString input = damagedPresentation("broken.ppt");
    const QString out = path("out");
    QDir().mkpath(out);
    const QString output =
        out + (batch ? QStringLiteral("/broken (Trelvane).ppt") : QStringLiteral("/broken small.ppt"));

    // What the engine itself says about the file.
    trelvane::FileRequest request;
    // The engine is called directly with the same paths and settings, and its own words become the
    // expected text. The test then holds for any wording of the error.
    request.input = input.toStdString();
    request.output = output.toStdString();
    QuietHost host;
    const trelvane::FileResult engine = trelvane::compressFile(request, settings_, host);
    QCOMPARE(engine.state, FileState::Failed);
    // No number from the text table: that is what sets an engine error apart from refusals such as
    // 164 or 176, and what makes the single-file run open the error dialog.
    QVERIFY(engine.messageId == 0);
    const QString description = QString::fromStdString(engine.description);
    QVERIFY(!description.isEmpty());
    // The direct call must not leave an output behind, or the window's run would start from a
    // different situation.
    QVERIFY(!QFileInfo::exists(output));

    auto dlg = batch ? window({input, presentation("next.ppt")}, batchInto(out))
                     : window({input}, std::nullopt, output);
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dlg->item(0).state, FileState::Failed);
    QCOMPARE(dlg->item(0).description, description);
    QCOMPARE(dlg->counters().failed, 1);
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(desktop_->messages.empty());
    auto* error = dlg->findChild<ErrorDialog*>();
    if (batch) {
        QVERIFY(error == nullptr);
        QCOMPARE(dlg->item(1).state, FileState::Compressed);
        QCOMPARE(folderFiles(out), QStringList{QStringLiteral("next (Trelvane).ppt")});
    } else {
        QVERIFY(error);
        // Not only created but on screen: the run opens it by itself, without a command from the
        // user.
        QVERIFY(error->isVisible());
        QVERIFY2(error->errorText().startsWith(QStringLiteral("Input file:")),
                 qPrintable(error->errorText()));
        QVERIFY(error->errorText().contains(input));
        QVERIFY(error->errorText().contains(output));
        QVERIFY(error->errorText().endsWith(description));
        QCOMPARE(folderFiles(out), QStringList{});
    }
}

// The copy fails either because its folder is a regular file, ENOTDIR, or because a folder already
// has the copy's name, EISDIR. `failed` is 1 only in the last row, where the job had run before
// the copy was tried; its compressed output is kept even though the row fails.
void ResultsWindowTest::failedCopyOfTheOriginal_data() {
    QTest::addColumn<bool>("folderIsAFile");     // the batch's folder is a regular file
    QTest::addColumn<bool>("presentationInput"); // otherwise a file that is no presentation
    QTest::addColumn<QString>("reasonPath");     // under the work folder: the path the copy fails on
    QTest::addColumn<int>("reasonError");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QStringList>("outFiles"); // what the batch's folder holds afterwards
    const QString next = QStringLiteral("next (Trelvane).ppt");
    // Turned away before the job (no folder for the output), and no folder for the copy either.
    QTest::newRow("folder is a regular file")
        << true << true << QStringLiteral("out") << ENOTDIR << 0 << QStringList{};
    // Turned away before the job; a folder holds the copy's name.
    QTest::newRow("no presentation, copy's name is a folder")
        << false << false << QStringLiteral("out/deck.ppt") << EISDIR << 0 << QStringList{next};
    // Did not get smaller; a folder holds the copy's name: failed, not "not reduced".
    QTest::newRow("not reduced, copy's name is a folder")
        << false << true << QStringLiteral("out/deck.ppt") << EISDIR << 1
        << QStringList{QStringLiteral("deck (Trelvane).ppt"), next};
}

// A batch run that copies the originals that did not compress, where the copy of the first file
// cannot be made: its row fails with the reason (its details show it), and no copy nor hidden file
// is left behind. The second file compresses when it can.
void ResultsWindowTest::failedCopyOfTheOriginal() {
    QFETCH(bool, folderIsAFile);
    QFETCH(bool, presentationInput);
    QFETCH(QString, reasonPath);
    QFETCH(int, reasonError);
    QFETCH(int, failed);
    QFETCH(QStringList, outFiles);
    QString input;
    if (presentationInput) {
        input = presentation("deck.ppt", Kind::NotReducible);
    } else {
        QFile file(path("deck.ppt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 600 equal bytes carry no signature of a presentation, so the file is refused before the
        // job and only its copy is attempted.
        file.write(QByteArray(600, 'x'));
        input = file.fileName();
    }
    const QByteArray inputBytes = fileBytes(input);
    const QString out = path("out");
    BatchOptions options = batchInto(out, true);
    if (folderIsAFile) {
        // batchInto() has just created the folder, so it has to be removed before a regular file
        // can take its name.
        QVERIFY(QDir(out).removeRecursively());
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    } else {
        // The copy keeps the original's name, so a folder called deck.ppt inside the output folder
        // stands exactly in its way.
        QVERIFY(QDir().mkpath(out + QStringLiteral("/deck.ppt")));
    }

    auto dlg = window({input, presentation("next.ppt")}, options);
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    QTRY_COMPARE(finished.count(), 1);

    const trelvane::gui::ResultsRow& row = dlg->item(0);
    QCOMPARE(row.state, FileState::Failed);
    // Path, colon and the system's message for the error number. For EISDIR this is the path of
    // out/deck.ppt followed by the text strerror() has for it.
    const QString reason =
        path(reasonPath) + QStringLiteral(": ") + QString::fromUtf8(std::strerror(reasonError));
    QVERIFY2(row.description.contains(QStringLiteral("copy of the original")), qPrintable(row.description));
    QVERIFY2(row.description.contains(reason), qPrintable(row.description));
    QCOMPARE(dlg->counters().failed, failed);
    QVERIFY(desktop_->messages.empty());
    QVERIFY(dlg->findChild<ErrorDialog*>() == nullptr);

    dlg->list()->topLevelItem(0)->setSelected(true);
    dlg->showDetails();
    auto* details = dlg->findChild<FailureDetailsDialog*>();
    QVERIFY(details);
    QCOMPARE(labelText(details, FailureDetailsDialog::Description), row.description);
    // Holds for the file that did compress without getting smaller as well: the failed copy
    // decides which dialog its row opens.
    QVERIFY(dlg->findChild<SuccessDetailsDialog*>() == nullptr);
    delete details;

    // No copy, and nothing half-made: the input is as it was.
    QCOMPARE(fileBytes(input), inputBytes);
    if (folderIsAFile) {
        QVERIFY(QFileInfo(out).isFile());
        QCOMPARE(fileBytes(out), QByteArray("not a folder"));
        // The settings live in a different temporary folder, so the work folder holds just the two
        // inputs and the file that took the place of the output folder.
        QCOMPARE(
            folderFiles(work_->path()),
            (QStringList{QStringLiteral("deck.ppt"), QStringLiteral("next.ppt"), QStringLiteral("out")}));
    } else {
        QVERIFY(QFileInfo(out + QStringLiteral("/deck.ppt")).isDir());
        QVERIFY(QDir(out + QStringLiteral("/deck.ppt"))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        // The folder named deck.ppt is not part of this list, as folderFiles() returns files only.
        QCOMPARE(folderFiles(out), outFiles);
    }
}

void ResultsWindowTest::droppedPartsAreShown_data() {
    QTest::addColumn<bool>("batch");
    QTest::newRow("batch run") << true;
    QTest::newRow("single-file run") << false;
}

// A presentation with a stream that cannot be read is compressed without it: the row's details
// list what was left out and why; a single-file run opens the error dialog, which names it too.
void ResultsWindowTest::droppedPartsAreShown() {
    QFETCH(bool, batch);
    std::string reason;
    const QString input = presentationWithBrokenThumbnail("deck.ppt", reason);
    // An empty path means the damaged file could not be built as planned; the checks below would
    // be meaningless then.
    QVERIFY(!input.isEmpty());
    const QString out = path("out");
    QDir().mkpath(out);
    const QString output =
        out + (batch ? QStringLiteral("/deck (Trelvane).ppt") : QStringLiteral("/deck small.ppt"));
    // The expected list, built by the engine's own formatting from the one part left out and the
    // reason predicted when the file was damaged.
    const std::string leftOut = trelvane::droppedText({{"Thumbnail", reason}});

    auto dlg = batch ? window({input, presentation("next.ppt")}, batchInto(out))
                     : window({input}, std::nullopt, output);
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    QTRY_COMPARE(finished.count(), 1);
    // Losing the thumbnail does not make the file fail: the output exists and the loss is reported
    // beside the success.
    QCOMPARE(dlg->item(0).state, FileState::Compressed);
    QVERIFY(QFileInfo::exists(output));
    QVERIFY(desktop_->messages.empty());

    dlg->list()->topLevelItem(0)->setSelected(true);
    dlg->showDetails();
    auto* details = dlg->findChild<SuccessDetailsDialog*>();
    QVERIFY(details);
    auto* list = findControl<QPlainTextEdit>(details, SuccessDetailsDialog::LeftOut);
    QVERIFY(list);
    QVERIFY(list->isReadOnly());
    QVERIFY2(list->toPlainText().contains(
                 QStringLiteral("Thumbnail: cannot be read: sector chain leaves the file")),
             qPrintable(list->toPlainText()));
    // The text box gives its content back with plain line feeds, while the engine's text uses
    // carriage return and line feed. The expected text is converted and trimmed before the
    // comparison.
    QCOMPARE(list->toPlainText(),
             QString::fromStdString(leftOut).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
    // Removed so that the search after selecting the second row cannot find the dialog of the
    // first.
    delete details;

    auto* error = dlg->findChild<ErrorDialog*>();
    if (batch) {
        QVERIFY(error == nullptr);
        // A file that left nothing out has no such list.
        QCOMPARE(dlg->item(1).state, FileState::Compressed);
        dlg->list()->clearSelection();
        dlg->list()->topLevelItem(1)->setSelected(true);
        dlg->showDetails();
        details = dlg->findChild<SuccessDetailsDialog*>();
        QVERIFY(details);
        QVERIFY(findControl(details, SuccessDetailsDialog::LeftOut) == nullptr);
        delete details;
    } else {
        QVERIFY(error);
        QVERIFY(error->isVisible());
        QVERIFY(error->errorText().contains(input));
        QVERIFY(error->errorText().contains(output));
        // Compared unconverted, since the error dialog is asked for its stored text and not for
        // the content of a text box.
        QVERIFY2(error->errorText().endsWith(QString::fromStdString(leftOut)),
                 qPrintable(error->errorText()));
    }
}

// Supplies rows without compressing anything; the paths lead to files that do not exist. With 12
// rows and running 4, rows 0, 1 and 3 are compressed, row 2 has failed, row 4 is running and rows
// 5 to 11 wait.
std::unique_ptr<ResultsWindow> ResultsWindowTest::windowWithRows(int count, int running) {
    std::vector<trelvane::gui::ResultsRow> records;
    QStringList files;
    for (int index = 0; index < count; ++index) {
        trelvane::gui::ResultsRow record;
        record.inputPath = path(QStringLiteral("Quarterly review of the northern region %1.ppt").arg(index));
        record.outputPath = path(QStringLiteral("out/Quarterly review %1 (Trelvane).ppt").arg(index));
        // The widest texts the number columns show: sizes just below a kilobyte and a gigabyte.
        record.originalSize = index % 2 ? 1023 : 1024ULL * 1024 * 1024 - 1;
        if (running < 0 || index < running) {
            // Every third row, 2, 5, 8 and so on, is a failure and keeps no compressed size or
            // reduction, so its cells are filled differently from those of its neighbours.
            record.state = index % 3 == 2 ? FileState::Failed : FileState::Compressed;
            if (record.state == FileState::Compressed) {
                record.compressedSize = index % 2 ? 1023 : 1024ULL * 1024 * 1023;
                record.reduction = index % 2 ? -100.0 : 99.9;
            }
        } else {
            record.state = index == running ? FileState::Running : FileState::Pending;
        }
        records.push_back(record);
        files.append(record.inputPath);
    }
    auto dlg = window(files, batchInto(path("out")));
    // Hands the window finished records in place of a run, so the states stay as set for as long
    // as a test looks at them.
    dlg->showRecords(records, running);
    return dlg;
}

void ResultsWindowTest::windowsHaveRoomForTheirTexts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("fontScale");
    const QStringList names = {"results running",
                               "results finished",
                               "cancel question",
                               "success details",
                               "success details with left-out parts",
                               "failure details",
                               "failure details with left-out parts",
                               "zip and email"};
    // Two font sizes for each of the eight windows make 16 rows, named like "zip and email, font
    // x1.5".
    for (double scale : {1.0, 1.5})
        for (const QString& name : names)
            QTest::addRow("%s, font x%.1f", qPrintable(name), scale) << name << scale;
}

// Every window of the run, at its opening size and at its smallest, with the usual font and one
// half as large again: no control covers another or leaves its parent, every text has its room,
// every caption names its control.
void ResultsWindowTest::windowsHaveRoomForTheirTexts() {
    QFETCH(QString, name);
    QFETCH(double, fontScale);
    // Set before any window is made, because their sizes are worked out from the font when they
    // are built.
    trelvane::test::ScaledApplicationFont font(fontScale);
    const QString original = presentation("Quarterly review.ppt");
    const QString leftOut =
        QStringLiteral("Picture 3 on slide 2\r\nThumbnail\r\nEmbedded workbook on slide 7");
    std::unique_ptr<QWidget> shown;
    std::unique_ptr<ResultsWindow> results;
    if (name == QLatin1String("results running") || name == QLatin1String("results finished")) {
        results = windowWithRows(12, name.endsWith(QLatin1String("running")) ? 4 : -1);
        // From here on the code treats every window as a plain widget owned by `shown`, so the
        // checks below are the same for all of them.
        shown = std::move(results);
    } else if (name == QLatin1String("cancel question")) {
        shown = std::make_unique<CancelDialog>();
    } else if (name.startsWith(QLatin1String("success details"))) {
        shown = std::make_unique<SuccessDetailsDialog>(
            original, QStringLiteral("1023.9 MB"), path("Quarterly review (Trelvane).ppt"),
            QStringLiteral("1.0 KB"), QStringLiteral("100.0%"),
            name.endsWith(QLatin1String("parts")) ? leftOut : QString());
    } else if (name.startsWith(QLatin1String("failure details"))) {
        shown = std::make_unique<FailureDetailsDialog>(
            original, text(192), name.endsWith(QLatin1String("parts")) ? leftOut : QString());
    } else {
        // Made without rows, so its file label is given a long name by hand to have something that
        // needs room.
        auto zip =
            std::make_unique<trelvane::gui::ZipEmailDialog>(std::vector<const trelvane::gui::ResultsRow*>{});
        findControl<QLabel>(zip.get(), trelvane::gui::ZipEmailDialog::FileLabel)
            ->setText(QStringLiteral("A presentation with a rather long name (Trelvane).ppt"));
        shown = std::move(zip);
    }
    // Captions without a control are looked for before showing, as this depends on how the window
    // is built and not on its size.
    QCOMPARE(trelvane::test::captionsWithoutBuddy(shown.get()), QStringList{});
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    QStringList problems = trelvane::test::layoutProblems(shown.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
    // As small as the user can make it.
    shown->resize(shown->minimumSize());
    // The window system may apply a new size later, so the layout is examined only after the size
    // has really arrived.
    QTRY_COMPARE(shown->size(), shown->minimumSize());
    problems = trelvane::test::layoutProblems(shown.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
}

void ResultsWindowTest::listNeedsNoHorizontalScrollBar_data() {
    QTest::addColumn<double>("fontScale");
    QTest::newRow("usual font") << 1.0;
    QTest::newRow("font x1.5") << 1.5;
}

// At the window's opening size the columns fill the list's width exactly, with the vertical scroll
// bar that many rows need and without it once they are gone; the number columns show their whole
// texts, the "%" column too.
void ResultsWindowTest::listNeedsNoHorizontalScrollBar() {
    QFETCH(double, fontScale);
    trelvane::test::ScaledApplicationFont font(fontScale);
    auto dlg = windowWithRows(60, -1);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QTreeWidget* list = dlg->list();
    const auto columnsFit = [list](bool scrolled) {
        // The scroll bar appears or goes away when the layout is next worked out, hence the wait.
        // The widths are read after that, since the viewport is narrower while the bar is visible.
        QTRY_COMPARE(list->verticalScrollBar()->isVisible(), scrolled);
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        int total = 0;
        for (int column = 0; column < list->columnCount(); ++column)
            total += list->columnWidth(column);
        // Equal, not just at most: a smaller sum would leave an empty strip at the right, a larger
        // one would bring up the horizontal bar.
        QCOMPARE(total, list->viewport()->width());
        // The space an item view leaves at each side of a cell's text. It is counted twice below,
        // as a text that only just fits without it would be cut short with an ellipsis.
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        for (int column = 2; column <= 4; ++column) {
            QVERIFY(list->header()->sectionSizeHint(column) <= list->columnWidth(column));
            for (int position = 0; position < list->topLevelItemCount(); ++position) {
                const QString shown = list->topLevelItem(position)->text(column);
                QVERIFY2(list->fontMetrics().horizontalAdvance(shown) + 2 * margin <=
                             list->columnWidth(column),
                         qPrintable(shown));
            }
        }
    };
    columnsFit(true);
    // A failed check inside the lambda leaves the lambda only, so the test has to stop here itself
    // before it goes on to remove rows.
    if (QTest::currentTestFailed())
        return;
    // Down to two rows: the scroll bar goes and the file column takes its place.
    while (list->topLevelItemCount() > 2)
        delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
    columnsFit(false);
}

// A batch of more files than the list shows: whenever a file ends, its row is in view, down to
// the last one.
void ResultsWindowTest::listFollowsTheRunningRow() {
    // None of these files exist, so each one fails at once and the list moves through all 40 rows
    // quickly.
    QStringList files;
    for (int index = 0; index < 40; ++index)
        files.append(path(QStringLiteral("missing %1.ppt").arg(index)));
    auto dlg = window(files, batchInto(path("out")));
    QTreeWidget* list = dlg->list();
    QList<int> outOfView;
    // The lambda runs during the signal, so it sees the list as it is at that moment. The whole
    // row has to lie inside the visible area, and rows that do not are collected, so that a
    // failure names them all.
    connect(dlg.get(), &ResultsWindow::fileFinished, list, [&](int index) {
        const QRect row = list->visualItemRect(list->topLevelItem(index));
        if (!list->viewport()->rect().contains(row))
            outOfView.append(index);
    });
    QSignalSpy finished(dlg.get(), &ResultsWindow::runFinished);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dlg->rowCount(), 40);
    QVERIFY(list->verticalScrollBar()->maximum() > 0); // the list could not show them all at once
    QCOMPARE(outOfView, QList<int>{});
}

// The state column shows only a picture; a screen reader reads its meaning from the cell.
void ResultsWindowTest::stateColumnSpeaks() {
    // Rows 0 to 2 are finished, row 3 is running and the rest wait, which gives four different
    // states to read.
    auto dlg = windowWithRows(6, 3);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QTreeWidget* list = dlg->list();
    const QStringList expected = {"Compressed", "Compressed", "Failed", "Compressing", "Waiting", "Waiting"};
    // Asked for the way a screen reader would, through the accessibility interface. The same words
    // must also be in the item's data and in its tooltip, which serves users who can see the
    // picture but do not know it.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
    QVERIFY(table && table->tableInterface());
    for (int row = 0; row < 6; ++row) {
        QCOMPARE(list->topLevelItem(row)->data(0, Qt::AccessibleTextRole).toString(), expected[row]);
        QCOMPARE(list->topLevelItem(row)->toolTip(0), expected[row]);
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), expected[row]);
    }
    // These two states do not occur in the made-up rows, so their texts are asked for directly.
    QCOMPARE(ResultsWindow::stateText(FileState::NotReduced), QStringLiteral("Not reduced"));
    QCOMPARE(ResultsWindow::stateText(FileState::Cancelled), QStringLiteral("Cancelled"));
    QVERIFY(!list->accessibleName().isEmpty());
}

// At twice the pixel density the pictures are drawn at 32 x 32, not the 16 x 16 ones enlarged.
void ResultsWindowTest::statePicturesAreSharpAtTwice() {
    const QList<QIcon>& pictures = ResultsWindow::statePictures();
    // Starts at 1 because the picture for waiting is blank: drawn sharp or enlarged it would look
    // the same, and the comparison below would fail.
    for (int state = 1; state < 6; ++state) {
        const QPixmap sharp = pictures[state].pixmap(QSize(16, 16), 2.0);
        QCOMPARE(sharp.size(), QSize(32, 32));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        const QImage enlarged = pictures[state].pixmap(QSize(16, 16), 1.0).toImage().scaled(32, 32);
        // Both images are brought to one format first. Images of different formats compare as
        // unequal, and the check would then pass without looking at the pixels.
        QVERIFY2(sharp.toImage().convertToFormat(enlarged.format()) != enlarged,
                 qPrintable(QString::number(state)));
    }
}

// The compressed file's whole name is shown when the dialog opens (on a screen wide enough); narrower, it is
// shortened in the middle and its tooltip holds it whole.
void ResultsWindowTest::successDetailsShowTheWholeName() {
    const QString name =
        QStringLiteral("Quarterly review of the northern and western regions (Trelvane).ppt");
    SuccessDetailsDialog details(presentation("deck.ppt"), QStringLiteral("1.0 MB"), path(name),
                                 QStringLiteral("0.5 MB"), QStringLiteral("50.0%"));
    details.show();
    QVERIFY(QTest::qWaitForWindowExposed(&details));
    auto* label = findControl<QLabel>(&details, SuccessDetailsDialog::CompressedName);
    QCOMPARE(label->text(), name);
    QCOMPARE(label->toolTip(), name);
    // Whole, unless the screen is too narrow for it: then the dialog takes most of the screen.
    const int screenWidth = details.screen()->availableGeometry().width();
    // The second half covers narrow screens. On one 1000 pixels wide the name may be cut short
    // only if the dialog already takes 850 of them.
    QVERIFY2(label->fontMetrics().horizontalAdvance(name) <= label->contentsRect().width() ||
                 details.width() >= screenWidth * 85 / 100,
             qPrintable(QString::number(label->contentsRect().width())));
    details.resize(details.minimumSize());
    // At the smallest size the name must no longer fit, so that the next two checks are about the
    // shortened case. The label still returns the full name then: shortening affects what is
    // painted, not its text.
    QTRY_VERIFY(label->fontMetrics().horizontalAdvance(name) > label->contentsRect().width());
    QCOMPARE(label->text(), name);
    QCOMPARE(label->toolTip(), name);
}

// The cancel question's buttons and the results window's menus each have a letter of their own.
void ResultsWindowTest::mnemonicsAreDistinct() {
    CancelDialog question;
    QStringList buttonKeys;
    for (int id : {int{CancelDialog::CancelAllButton}, int{CancelDialog::CancelCurrentButton},
                   int{CancelDialog::ContinueButton}}) {
        // The key follows from the ampersand in the caption: "Co&ntinue" gives Alt+N. A caption
        // without one gives an empty key, which is rejected before the comparison with the letters
        // collected so far.
        const QKeySequence key = QKeySequence::mnemonic(findControl<QPushButton>(&question, id)->text());
        QVERIFY(!key.isEmpty());
        QVERIFY2(!buttonKeys.contains(key.toString()), qPrintable(key.toString()));
        buttonKeys.append(key.toString());
    }
    QCOMPARE(findControl<QPushButton>(&question, CancelDialog::ContinueButton)->text(),
             QStringLiteral("Co&ntinue"));

    auto dlg = window({presentation("a.ppt")}, std::nullopt, path("out.ppt"));
    QStringList menuKeys;
    // The window is not shown, so no run starts; its menu bar is complete once the window has been
    // made.
    for (QAction* menu : dlg->menuBar()->actions()) {
        const QKeySequence key = QKeySequence::mnemonic(menu->text());
        QVERIFY2(!key.isEmpty(), qPrintable(menu->text()));
        QVERIFY(!menuKeys.contains(key.toString()));
        menuKeys.append(key.toString());
    }
    QCOMPARE(dlg->menuBar()->actions().first()->text(), QStringLiteral("&File"));
}

// Supplies main() with an application object and runs the slots of the class. Because the class
// with Q_OBJECT is declared in a source file, the generated code has to be included after it.
QTEST_MAIN(ResultsWindowTest)
#include "ResultsWindowTest.moc"
