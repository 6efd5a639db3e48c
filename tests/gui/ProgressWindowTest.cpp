/*
 * Drives a progress window for a presentation compression job and checks what it shows, asks and
 * leaves on disk. Some tests open the window without a job and call its host operations by hand,
 * moving a scripted clock, so bar values, times and estimates can be worked out exactly. Others
 * build a presentation in a temporary folder, let the real job run on its worker thread and wait
 * on QDialog::finished for the result. The scripted desktop supplies the clock, answers the
 * message boxes and records them, while the flatten prompt and the error dialog are real child
 * dialogs that a test finds and clicks. Spies, hooks and scripted answers have to be in place
 * before the window is shown, because showing it starts the job.
 */
#include "gui/ControlId.h"
#include "gui/ErrorDialog.h"
#include "gui/FlattenPromptDialog.h"
#include "gui/ProgressWindow.h"

#include "batch/StringTable.h"
#include "engine/CurrentUser.h"
#include "engine/RecordTypes.h"
#include "streams/Exception.h"
#include "tests/gui/support/PaneLayoutChecks.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcesses.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>

using namespace std::chrono_literals;
using trelvane::JobOutcome;
using trelvane::JobSettings;
using trelvane::gui::Answer;
using trelvane::gui::Buttons;
using trelvane::gui::ErrorDialog;
using trelvane::gui::findControl;
using trelvane::gui::FlattenPromptDialog;
using trelvane::gui::MessageKind;
using trelvane::gui::ProgressWindow;
namespace test = trelvane::test;

namespace {

// Expected wording is taken from the program's own string table by id, so a reworded message needs
// no change in the tests that use it. Entries with a number still hold their %d, which the caller
// replaces.
QString text(int id) {
    return QString::fromUtf8(trelvane::stringText(id));
}

// Presentations the job is run on.
void savePresentation(const QString& path, const QString& kind) {
    // Each kind changes one thing about the same small presentation. A kind that matches no
    // branch, such as "small", is saved unchanged.
    test::PresentationBuilder builder = test::smallPresentation();
    if (kind == QLatin1String("encrypted")) {
        builder.headerToken = trelvane::CurrentUser::encryptedToken;
    } else if (kind == QLatin1String("old version")) {
        // The extra stream is added to the finished compound content, not to the builder, so this
        // branch saves the file itself and returns; falling through to builder.save() would write
        // the same path again from the builder.
        test::CompoundContent content = builder.content();
        content.streams.push_back({"PP40", test::patternBytes(64, 6)});
        content.save(path.toStdString());
        return;
    } else if (kind == QLatin1String("four pictures")) {
        // The builder's own pictures and slides are dropped first, so the job meets exactly four
        // pictures. All have 2000 bytes of data, which is why the bar is expected at 25, 50, 75
        // and 100.
        builder.pictures.clear();
        builder.slides = {test::Slide{}};
        for (std::uint8_t index = 0; index < 4; ++index) {
            trelvane::FileBlipStoreEntry::Uid uid{};
            // The first uid byte (1 to 4) and the pattern seed differ per picture, so no two
            // pictures share an identity or contents.
            uid[0] = static_cast<std::uint8_t>(index + 1);
            builder.pictures.push_back(
                test::bitmapPicture(trelvane::blipType::png, uid, test::patternBytes(2000, index + 1)));
            // The shape refers to its picture counting from 1. The third picture (index 2) gets
            // reference 3 and the span 2000 to 2900, leaving a gap of 100 before the next one at
            // 3000.
            builder.slides[0].shapes.push_back({static_cast<std::uint32_t>(index + 1),
                                                0,
                                                static_cast<std::int16_t>(index * 1000),
                                                static_cast<std::int16_t>(index * 1000 + 900),
                                                900,
                                                {}});
        }
    } else if (kind == QLatin1String("not a compound file")) {
        // Five plain bytes written directly, since no builder output could lack the compound file
        // structure.
        test::writeFile(path.toStdString(), {'h', 'e', 'l', 'l', 'o'});
        return;
    }
    builder.save(path.toStdString());
}

// A presentation with `count` embedded documents of other programs (stand-in compound files
// stored as they are), each shown on the slide.
void savePresentationWithDocuments(const QString& path, int count) {
    using namespace test::ppt;
    namespace type = trelvane::recordType;
    // Widens each character to two bytes, low byte first, with a zero high byte. That is correct
    // UTF-16 for the ASCII names used here, but not for multi-byte UTF-8 text.
    const auto utf16 = [](const std::string& text) {
        test::Bytes bytes;
        for (char c : text) {
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(0);
        }
        return bytes;
    };
    test::CompoundContent workbook;
    workbook.streams = {{"Workbook", test::patternBytes(3000, 7)}};
    // The workbook goes through a temporary file beside the presentation because its bytes are
    // needed as a finished compound file. It is read back and removed at once, so the folder holds
    // just the presentation afterwards.
    const QString bookPath = path + QStringLiteral(".xls");
    workbook.save(bookPath.toStdString());
    const test::Bytes book = test::readFile(bookPath.toStdString());
    QFile::remove(bookPath);

    test::PresentationBuilder builder = test::smallPresentation();
    // The list begins with a number one above the last id in use: with three documents the ids are
    // 20, 21 and 22, and this record holds 23.
    std::vector<test::Bytes> children{record(0x0000, 0x040A, u32(static_cast<std::uint32_t>(20 + count)))};
    for (int index = 0; index < count; ++index) {
        // One id ties the parts of a document together: it is in the object atom, in the stored
        // object added to extraObjects and in the shape on the slide. If they differed, the shape
        // would no longer lead to its document.
        const auto id = static_cast<std::uint32_t>(20 + index);
        const test::Bytes atom = join({u32(1), u32(0), u32(id), u32(0), u32(id), u32(0)});
        children.push_back(
            container(type::exEmbed, {record(0x0000, 0x0FCD, join({u32(0), u32(0), u32(0), u32(0)})),
                                      record(0x0000, type::exOleObjAtom, atom),
                                      record(0x0010, type::cString, utf16("Embedded object")),
                                      record(0x0020, type::cString, utf16("Excel.Sheet.8")),
                                      record(0x0030, type::cString, utf16("Object"))}));
        builder.extraObjects.push_back({id, record(0x0000, type::exOleObjStg, book)});
        test::PictureShape shape;
        // Shapes sit side by side, 900 wide at steps of 1000. The right edge must fit in 16 signed
        // bits, which holds for up to 31 documents (the last one ends at 31900).
        shape.left = static_cast<std::int16_t>(1000 + 1000 * index);
        shape.right = static_cast<std::int16_t>(1900 + 1000 * index);
        shape.oleObjectId = id;
        builder.slides.front().shapes.push_back(shape);
    }
    // Wrapped after the loop, because the list container has to enclose the leading record and all
    // the embedded documents.
    builder.documentChildren = {container(type::exObjList, children)};
    builder.save(path.toStdString());
}

} // namespace

// Qt Test calls the private slots as test functions; a slot ending in _data fills the rows for the
// slot of the same name. init() and cleanup() run around every row, so rows share no files,
// answers or settings. Helpers must stay out of the slots section, or they would be run as tests.
class ProgressWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsItsControls();
    void roomForEveryTextAtAnyFont_data();
    void roomForEveryTextAtAnyFont();
    void barForFourEqualPictures();
    void barFollowsTheEnginesPictures();
    void lastPictureGivesExactlyOne_data();
    void lastPictureGivesExactlyOne();
    void elapsedTime_data();
    void elapsedTime();
    void pausedTimeIsNotCounted();
    void estimateSettles_data();
    void estimateSettles();
    void estimateTexts_data();
    void estimateTexts();
    void cancelAnsweredNoChangesNothing();
    void cancelAnsweredYesStopsTheJob();
    void closeBoxAsksLikeCancel();
    void askMeAsksOncePerJob();
    void dontAskAgainChangesTheSettings();
    void askMeAsksOnceForAJobWithThreeDocuments();
    void jobMessages_data();
    void jobMessages();
    void errorDialogForOtherErrors();
    void anyExceptionOfTheJobShowsTheErrorDialog_data();
    void anyExceptionOfTheJobShowsTheErrorDialog();
    void aWorkerThatCannotStartShowsTheErrorDialog();
    void lockedInputOkRetries();
    void lockedOutputOkRetriesTheSaveOnly();
    void compressedJobCloses();

private:
    std::unique_ptr<test::ScratchSettingsStore> scratch_;
    std::unique_ptr<test::ScriptedDesktop> desktop_;
    std::unique_ptr<QTemporaryDir> folder_;
    // Windows work on this object itself, not on a copy: dontAskAgainChangesTheSettings reads the
    // changed mode from here after the prompt is answered. It must therefore outlive the window.
    JobSettings settings_;

    QString path(const QString& name) const { return folder_->filePath(name); }
    // The presentation a window compresses, and where it writes the compressed one.
    QString input() const { return path(QStringLiteral("in.ppt")); }
    // Several tests spell this name out as "in.ppt1" when they check the disk, so the two have to
    // change together.
    QString output() const { return path(QStringLiteral("in.ppt1")); }
    // The result a window finished with (its spy on QDialog::finished), once it has finished
    // exactly once; -1 when it has not within 30 seconds or finished more than once.
    static int finishedWith(QSignalSpy& finished) {
        // qWaitFor keeps the event loop running, which the worker's questions and the closing of
        // the window depend on. The value -1 is neither Rejected (0) nor Accepted (1), so a
        // timeout or a second finish fails whichever result the caller expects.
        const bool ended = QTest::qWaitFor([&finished] { return finished.count() >= 1; }, 30000);
        return ended && finished.count() == 1 ? finished.at(0).at(0).toInt() : -1;
    }
    // A window whose opening starts the clock at t = 0 but no job.
    std::unique_ptr<ProgressWindow> hostOnly() {
        // runsJob is cleared before show(), since opening the window is what would start the
        // worker. Without a worker nothing ends the job, so such a window also stays open after it
        // is cancelled.
        auto window = std::make_unique<ProgressWindow>(input(), output(), settings_, scratch_->store());
        window->runsJob = false;
        window->show();
        return window;
    }
    // Sets an absolute time counted from the steady clock's zero point; it does not advance the
    // clock. Calling it with 10 and then 40 means 30 seconds have passed.
    void setClock(double seconds) {
        desktop_->clock = std::chrono::steady_clock::time_point{} +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    }
    // Label 1005 shows the estimate, or "calculating..." until two successive estimates are close
    // enough.
    QString remaining(ProgressWindow& window) { return findControl<QLabel>(&window, 1005)->text(); }
};

// The same test object serves all tests, so everything one test may change is made anew here,
// including the settings that a prompt can alter. The clock is set last because it lives in the
// desktop created above.
void ProgressWindowTest::init() {
    scratch_ = std::make_unique<test::ScratchSettingsStore>();
    desktop_ = std::make_unique<test::ScriptedDesktop>();
    folder_ = std::make_unique<QTemporaryDir>();
    settings_ = JobSettings();
    setClock(0);
}

// Windows are locals of the test functions and are already destroyed here, so nothing still uses
// the store, the desktop or the folder when they go.
void ProgressWindowTest::cleanup() {
    desktop_.reset();
    scratch_.reset();
    folder_.reset();
}

void ProgressWindowTest::showsItsControls() {
    // The captions are compared with literal English text, not with text(id), so this test pins
    // the wording itself.
    auto window = hostOnly();
    QCOMPARE(window->windowTitle(), QStringLiteral("Compressing - please wait"));
    QCOMPARE(findControl<QLabel>(window.get(), 1058)->text(), QStringLiteral("Elapsed time:"));
    QCOMPARE(findControl<QLabel>(window.get(), 1001)->text(), QStringLiteral("Time remaining:"));
    QCOMPARE(findControl<QLabel>(window.get(), 1004)->text(), QStringLiteral("00:00"));
    QCOMPARE(remaining(*window), QStringLiteral("calculating..."));
    QVERIFY(findControl<QLabel>(window.get(), 1004)->alignment() & Qt::AlignRight);
    auto* bar = findControl<QProgressBar>(window.get(), 1002);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(findControl<QPushButton>(window.get(), 2)->text(), QStringLiteral("Cancel"));
    // A label narrower than its size hint would cut off its text. The window is already shown, so
    // its layout has given the labels their real widths.
    for (QLabel* label : window->findChildren<QLabel*>())
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->objectName()));
}

void ProgressWindowTest::roomForEveryTextAtAnyFont_data() {
    QTest::addColumn<double>("fontScale");
    QTest::newRow("usual font") << 1.0;
    QTest::newRow("font x1.5") << 1.5;
}

// Opening, with the longest estimate it shows, and cancelling: every text has its room, nothing
// overlaps, and the window keeps its size throughout.
void ProgressWindowTest::roomForEveryTextAtAnyFont() {
    QFETCH(double, fontScale);
    // The font is scaled before the window is created, so the window is built and laid out with
    // the larger font from the start.
    test::ScaledApplicationFont font(fontScale);
    auto window = hostOnly();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QSize opened = window->size();
    QCOMPARE(test::captionsWithoutBuddy(window.get()), QStringList{});
    // Pending events are handled first so that a relayout caused by a new text has taken effect
    // before anything is measured. A failing check returns from the lambda only: the test is
    // marked failed, and the later stages still run.
    const auto check = [&window, opened](const char* when) {
        QApplication::processEvents();
        QCOMPARE(window->size(), opened);
        const QStringList problems = test::layoutProblems(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(QString::fromLatin1(when) + QStringLiteral(": ") +
                                                problems.join(QStringLiteral("\n"))));
    };
    check("opened");
    // One picture in a hundred after 35 seconds: "About 58 minutes" once the estimate has settled.
    window->addPictures(100);
    // 1000 of 100000 bytes in 35 seconds leaves 99 times as much: 35 x 99 = 3465 seconds, or 57.75
    // minutes, shown as 58.
    window->addBytes(100000);
    window->pictureDone(1000);
    setClock(35);
    // One tick is not enough: the first estimate has nothing to be compared with, and the second,
    // being equal, settles it.
    window->tick();
    window->tick();
    QCOMPARE(remaining(*window), QString(text(117)).replace(QStringLiteral("%d"), QStringLiteral("58")));
    check("estimate");
    window->cancelJob();
    QCOMPARE(window->windowTitle(), text(121));
    check("cancelling");
}

void ProgressWindowTest::barForFourEqualPictures() {
    auto window = hostOnly();
    auto* bar = findControl<QProgressBar>(window.get(), 1002);
    // The totals are announced before any picture is done, because the share done is measured
    // against them: 2500 of 10000 bytes is 25 percent per picture.
    window->addPictures(4);
    for (int picture = 0; picture < 4; ++picture)
        window->addBytes(2500);
    for (int expected : {25, 50, 75, 100}) {
        QVERIFY(!window->pictureDone(2500));
        // The bar is polled, so an update that arrives through the event loop after pictureDone()
        // has returned is accepted too.
        QTRY_COMPARE(bar->value(), expected);
    }
    QCOMPARE(window->picturesToDo(), 0);
    // Compared with == on purpose: QCOMPARE treats doubles that are nearly equal as equal and
    // would accept a value just under 1.
    QVERIFY(window->fractionDone() == 1.0);
}

void ProgressWindowTest::barFollowsTheEnginesPictures() {
    savePresentation(path(QStringLiteral("in.ppt")), QStringLiteral("four pictures"));
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    // Connected before show(), so the first change is not missed. A progress bar signals only real
    // changes; the exact list 25, 50, 75, 100 therefore also shows that the bar never goes back or
    // takes a value in between.
    QSignalSpy values(findControl<QProgressBar>(&window, 1002), &QProgressBar::valueChanged);
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QCOMPARE(finishedWith(finished), int(QDialog::Accepted));
    QList<int> seen;
    for (const QList<QVariant>& value : values)
        seen.append(value.at(0).toInt());
    QCOMPARE(seen, (QList<int>{25, 50, 75, 100}));
    QVERIFY(window.fractionDone() == 1.0);
    QCOMPARE(window.outcome(), std::optional(JobOutcome::Compressed));
}

void ProgressWindowTest::lastPictureGivesExactlyOne_data() {
    QTest::addColumn<QList<int>>("pictureBytes");
    // Sizes whose shares cannot be written exactly in binary. Adding 0.1 ten times in double gives
    // 0.9999999999999999, so a plain running sum of shares would miss 1.
    QTest::newRow("thirds") << QList<int>{1, 1, 1};
    QTest::newRow("uneven") << QList<int>{333, 333, 334};
    QTest::newRow("tenths") << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    QTest::newRow("one") << QList<int>{7};
}

void ProgressWindowTest::lastPictureGivesExactlyOne() {
    QFETCH(QList<int>, pictureBytes);
    auto window = hostOnly();
    window->addPictures(static_cast<std::uint32_t>(pictureBytes.size()));
    for (int bytes : pictureBytes)
        window->addBytes(static_cast<std::uint64_t>(bytes));
    for (int bytes : pictureBytes) {
        // Checked before each picture is reported, so the fraction must still be below 1 with just
        // the last one outstanding and reach 1 only through that last call.
        QVERIFY(window->fractionDone() < 1.0);
        window->pictureDone(static_cast<std::uint64_t>(bytes));
    }
    QVERIFY(window->fractionDone() == 1.0);
    QTRY_COMPARE(findControl<QProgressBar>(window.get(), 1002)->value(), 100);
}

void ProgressWindowTest::elapsedTime_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0") << 0.0 << "00:00";
    QTest::newRow("0.4") << 0.4 << "00:00";
    // Seconds are rounded to the nearest, halves up, before they are split: 59.5 becomes 60 and
    // shows as 01:00, never as 00:60. Minutes do not turn into hours, so 3599.6 shows as 60:00.
    QTest::newRow("0.5") << 0.5 << "00:01";
    QTest::newRow("59.4") << 59.4 << "00:59";
    QTest::newRow("59.5") << 59.5 << "01:00";
    QTest::newRow("125") << 125.0 << "02:05";
    QTest::newRow("3599.6") << 3599.6 << "60:00";
}

void ProgressWindowTest::elapsedTime() {
    QFETCH(double, seconds);
    QFETCH(QString, shown);
    auto window = hostOnly();
    setClock(seconds);
    window->tick();
    QCOMPARE(findControl<QLabel>(window.get(), 1004)->text(), shown);
}

// The clock reads 50 at the tick, but the 30 seconds between pausing at 10 and resuming at 40 are
// left out, which gives 20.
void ProgressWindowTest::pausedTimeIsNotCounted() {
    auto window = hostOnly();
    setClock(10);
    window->pauseClock();
    setClock(40);
    window->resumeClock();
    setClock(50);
    window->tick();
    QCOMPARE(findControl<QLabel>(window.get(), 1004)->text(), QStringLiteral("00:20"));
}

// Two ticks with estimates r1 and r2 (total picture bytes 1000, elapsed and bytes done chosen so).
void ProgressWindowTest::estimateSettles_data() {
    // The time left is the elapsed time multiplied by the bytes to do and divided by the bytes
    // done. moreBytes comes on top of firstBytes, and secondElapsed counts from the opening, not
    // from the first tick.
    QTest::addColumn<double>("firstElapsed");
    QTest::addColumn<int>("firstBytes");
    QTest::addColumn<double>("secondElapsed");
    QTest::addColumn<int>("moreBytes");
    QTest::addColumn<QString>("shown");
    // 50 s then 45 s: 45 / 50 = 0.9, settled, shown rounded to 50.
    QTest::newRow("50 then 45") << 50.0 << 500 << 67.5 << 100
                                << text(119).replace(QStringLiteral("%d"), QStringLiteral("50"));
    // 50 s then 30 s: 0.6, not settled.
    QTest::newRow("50 then 30") << 50.0 << 500 << 50.0 << 125 << "calculating...";
    // 50 s then 40 s: exactly 0.8 settles.
    QTest::newRow("50 then 40") << 50.0 << 500 << 60.0 << 100
                                << text(119).replace(QStringLiteral("%d"), QStringLiteral("40"));
}

void ProgressWindowTest::estimateSettles() {
    QFETCH(double, firstElapsed);
    QFETCH(int, firstBytes);
    QFETCH(double, secondElapsed);
    QFETCH(int, moreBytes);
    QFETCH(QString, shown);
    auto window = hostOnly();
    // Three pictures are announced and two reported, so one is still to do at the second tick and
    // the job does not count as complete.
    window->addPictures(3);
    window->addBytes(1000);
    window->pictureDone(static_cast<std::uint64_t>(firstBytes));
    setClock(firstElapsed);
    window->tick();
    QCOMPARE(remaining(*window), QStringLiteral("calculating..."));
    window->pictureDone(static_cast<std::uint64_t>(moreBytes));
    setClock(secondElapsed);
    window->tick();
    QCOMPARE(remaining(*window), shown);
}

void ProgressWindowTest::estimateTexts_data() {
    QTest::addColumn<double>("estimate");
    QTest::addColumn<QString>("shown");
    // QString::replace changes the string it is called on, so each row works on a copy and the
    // template keeps its %d.
    const QString lessThan = text(119);
    QTest::newRow("5") << 5.0 << QString(lessThan).replace(QStringLiteral("%d"), QStringLiteral("10"));
    QTest::newRow("14") << 14.0 << QString(lessThan).replace(QStringLiteral("%d"), QStringLiteral("10"));
    // Below a minute the estimate goes to the nearest ten seconds, halves up: 14 gives 10, 15
    // gives 20 and 59 gives 60.
    QTest::newRow("15") << 15.0 << QString(lessThan).replace(QStringLiteral("%d"), QStringLiteral("20"));
    QTest::newRow("59") << 59.0 << QString(lessThan).replace(QStringLiteral("%d"), QStringLiteral("60"));
    // From 60 to 89 seconds a fixed text without a number is shown. At 90 seconds, 1.5 minutes
    // rounds up to 2 and the text in minutes takes over.
    QTest::newRow("60") << 60.0 << text(118);
    QTest::newRow("89") << 89.0 << text(118);
    QTest::newRow("90") << 90.0 << QString(text(117)).replace(QStringLiteral("%d"), QStringLiteral("2"));
    QTest::newRow("600") << 600.0 << QString(text(117)).replace(QStringLiteral("%d"), QStringLiteral("10"));
}

void ProgressWindowTest::estimateTexts() {
    QFETCH(double, estimate);
    QFETCH(QString, shown);
    auto window = hostOnly();
    // Half the bytes done: the estimate equals the elapsed time. The same estimate twice settles.
    window->addPictures(2);
    window->addBytes(2000);
    window->pictureDone(1000);
    setClock(estimate);
    window->tick();
    window->tick();
    QCOMPARE(remaining(*window), shown);
}

void ProgressWindowTest::cancelAnsweredNoChangesNothing() {
    auto window = hostOnly();
    // Scripted answers are used up in order, one for each message box.
    desktop_->answers = {Answer::No};
    setClock(5);
    QTest::mouseClick(findControl<QPushButton>(window.get(), 2), Qt::LeftButton);
    QCOMPARE(desktop_->messages.size(), std::size_t(1));
    QCOMPARE(desktop_->messages[0].text, text(124));
    QCOMPARE(desktop_->messages[0].kind, MessageKind::Question);
    QCOMPARE(desktop_->messages[0].buttons, Buttons::YesNo);
    QVERIFY(!window->cancelled());
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Compressing - please wait"));
    for (int id : {1058, 1001, 1004, 1005, 1002, 2})
        QVERIFY(findControl(window.get(), id)->isEnabled());
    window->addPictures(1);
    window->addBytes(10);
    // A false return tells the engine to carry on, so the refused cancel has left no trace in the
    // job either.
    QVERIFY(!window->pictureDone(5));
}

void ProgressWindowTest::cancelAnsweredYesStopsTheJob() {
    // Answered before the worker reaches its picture: the engine is told to stop there, and the
    // window closes as cancelled when the worker has ended.
    savePresentation(path(QStringLiteral("in.ppt")), QStringLiteral("four pictures"));
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    QSignalSpy finished(&window, &QDialog::finished);
    desktop_->answers = {Answer::Yes};
    // Cancelled before show(), while no worker exists yet. The job therefore finds the cancel
    // already set when it starts, and the result does not depend on which thread is faster.
    window.reject();
    QVERIFY(window.cancelled());
    QCOMPARE(window.windowTitle(), text(121));
    // The controls, Cancel among them, are disabled while the window waits for the worker to end.
    for (int id : {1058, 1001, 1004, 1005, 1002, 2})
        QVERIFY(!findControl(&window, id)->isEnabled());
    window.show();
    QCOMPARE(finishedWith(finished), int(QDialog::Rejected));
    QCOMPARE(window.outcome(), std::optional(JobOutcome::Cancelled));
    QVERIFY(!QFile::exists(path(QStringLiteral("in.ppt1"))));
    // Asked once: Cancel while cancelling asks nothing more.
    window.reject();
    QCOMPARE(desktop_->messages.size(), std::size_t(1));
    // A true return tells the engine to stop, and it stays true after the window has closed.
    QVERIFY(window.pictureDone(1));
}

void ProgressWindowTest::closeBoxAsksLikeCancel() {
    auto window = hostOnly();
    desktop_->answers = {Answer::No, Answer::Yes};
    // close() returns false because the window refuses the close event once the question is
    // answered No. The Escape key below takes the second answer, so both ways out lead to the same
    // question.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QVERIFY(!window->cancelled());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(window->cancelled());
    QVERIFY(window->isVisible()); // until the worker has ended
    QCOMPARE(desktop_->messages.size(), std::size_t(2));
}

// Driven through the host operations: a worker thread asks for three embedded documents.
void ProgressWindowTest::askMeAsksOncePerJob() {
    settings_.flattenMode = JobSettings::flattenAsk;
    auto window = hostOnly();
    std::atomic<int> finished{0};
    std::atomic<int> yesAnswers{0};
    // shouldFlatten() is called on this thread, as the engine would call it, and returns once the
    // window's own thread has an answer. The counters are atomic because both threads use them.
    std::thread worker([&] {
        for (int document = 0; document < 3; ++document)
            if (window->shouldFlatten("Excel.Chart.8"))
                ++yesAnswers;
        finished = 1;
    });
    FlattenPromptDialog* prompt = nullptr;
    QTRY_VERIFY((prompt = window->findChild<FlattenPromptDialog*>()) != nullptr && prompt->isVisible());
    // Button 6 answers yes and button 7 answers no.
    QTest::mouseClick(findControl<QPushButton>(prompt, 6), Qt::LeftButton);
    // The wait keeps the event loop running until the worker is through. Joining straight away
    // would block the thread that has to handle the worker's question.
    QTRY_COMPARE(finished.load(), 1);
    worker.join();
    QCOMPARE(yesAnswers.load(), 3);
    QTRY_VERIFY(window->findChild<FlattenPromptDialog*>() == nullptr); // one prompt, closed
    // An answer given without ticking "don't ask again" holds for this job and leaves the setting
    // at asking.
    QCOMPARE(settings_.flattenMode, int(JobSettings::flattenAsk));
}

// The real job on a presentation with three embedded documents: one prompt; the job can only end
// if no second question is asked.
void ProgressWindowTest::askMeAsksOnceForAJobWithThreeDocuments() {
    settings_.flattenMode = JobSettings::flattenAsk;
    savePresentationWithDocuments(path(QStringLiteral("in.ppt")), 3);
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    FlattenPromptDialog* prompt = nullptr;
    // The prompt appears only when the job has read far enough to reach the first document, hence
    // the longer limit than the macro's default of five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        (prompt = window.findChild<FlattenPromptDialog*>()) != nullptr && prompt->isVisible(), 30000);
    QVERIFY(!window.jobFinished());
    QTest::mouseClick(findControl<QPushButton>(prompt, 6), Qt::LeftButton);
    QCOMPARE(finishedWith(finished), int(QDialog::Accepted));
    QCOMPARE(window.outcome(), std::optional(JobOutcome::Compressed));
    // The answered prompt may still be waiting for its deletion, so one is allowed; a second would
    // mean a second question.
    QVERIFY(window.findChildren<FlattenPromptDialog*>().size() <= 1);
    // Flattened: the documents' storages are gone from the output.
    QVERIFY(QFileInfo(path(QStringLiteral("in.ppt1"))).size() <
            QFileInfo(path(QStringLiteral("in.ppt"))).size());
}

void ProgressWindowTest::dontAskAgainChangesTheSettings() {
    settings_.flattenMode = JobSettings::flattenAsk;
    auto window = hostOnly();
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = window->shouldFlatten("Word.Document.8") ? 1 : 0; });
    FlattenPromptDialog* prompt = nullptr;
    QTRY_VERIFY((prompt = window->findChild<FlattenPromptDialog*>()) != nullptr && prompt->isVisible());
    // The box has to be ticked before the click, because the click gives the answer and closes the
    // question.
    findControl<QAbstractButton>(prompt, 1007)->setChecked(true);
    QTest::mouseClick(findControl<QPushButton>(prompt, 7), Qt::LeftButton);
    QTRY_COMPARE(answer.load(), 0);
    worker.join();
    QCOMPARE(settings_.flattenMode, int(JobSettings::flattenNever));
    // The choice must reach both places: the settings in memory, for the running program, and the
    // store, where "never" is kept as 0.
    QCOMPARE(scratch_->integer("Flatten mode"), std::optional<std::uint32_t>(0));
}

void ProgressWindowTest::jobMessages_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("messageId");
    QTest::addColumn<int>("outcome");
    // Each row names a presentation kind, the string id of the expected warning and the outcome,
    // passed as an int and cast back in the test.
    QTest::newRow("encrypted") << "encrypted" << 164 << int(JobOutcome::Encrypted);
    QTest::newRow("old version") << "old version" << 155 << int(JobOutcome::OldVersion);
}

void ProgressWindowTest::jobMessages() {
    QFETCH(QString, kind);
    QFETCH(int, messageId);
    QFETCH(int, outcome);
    savePresentation(path(QStringLiteral("in.ppt")), kind);
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QCOMPARE(finishedWith(finished), int(QDialog::Rejected));
    QCOMPARE(desktop_->messages.size(), std::size_t(1));
    QCOMPARE(desktop_->messages[0].text, text(messageId));
    QCOMPARE(desktop_->messages[0].kind, MessageKind::Warning);
    QCOMPARE(desktop_->messages[0].buttons, Buttons::Ok);
    QCOMPARE(window.outcome(), std::optional(static_cast<JobOutcome>(outcome)));
    // cancelled() is also true when the job ends on its own without a result, not just when the
    // user stops it.
    QVERIFY(window.cancelled());
    QVERIFY(!QFile::exists(path(QStringLiteral("in.ppt1"))));
}

void ProgressWindowTest::errorDialogForOtherErrors() {
    savePresentation(path(QStringLiteral("in.ppt")), QStringLiteral("not a compound file"));
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    // The report is a child dialog of the window, not a message box of the scripted desktop, so it
    // has to be found and clicked here, and the desktop's message list stays empty.
    ErrorDialog* error = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((error = window.findChild<ErrorDialog*>()) != nullptr && error->isVisible(),
                             30000);
    const QString shown = findControl<QPlainTextEdit>(error, 1038)->toPlainText();
    // Only the file lines are pinned; what follows them is the engine's own description of the
    // damaged file.
    QVERIFY2(shown.startsWith(QStringLiteral("Input file:  ") + path(QStringLiteral("in.ppt")) +
                              QStringLiteral("\nOutput file: ") + path(QStringLiteral("in.ppt1")) +
                              QLatin1Char('\n')),
             qPrintable(shown));
    QVERIFY(!window.jobFinished()); // the worker waits for the dialog
    QTest::mouseClick(findControl<QPushButton>(error, 1), Qt::LeftButton);
    QCOMPARE(finishedWith(finished), int(QDialog::Rejected));
    QCOMPARE(window.outcome(), std::optional(JobOutcome::Failed));
    QVERIFY(desktop_->messages.empty());
}

// What the job throws from its thread, and what the error report then says after "Unexpected error".
void ProgressWindowTest::anyExceptionOfTheJobShowsTheErrorDialog_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("described");
    // The text of a standard exception follows the prefix as what() returns it.
    QTest::newRow("std::out_of_range") << 0 << QStringLiteral("Unexpected error: index 7");
    // what() of a system_error joins the given text with the system's message for the code. That
    // message depends on the platform, so it is asked for rather than written out.
    QTest::newRow("std::system_error") << 1
                                       << QStringLiteral("Unexpected error: setting up: ") +
                                              QString::fromStdString(std::generic_category().message(EIO));
    // The system's own exceptions are the engine's failures: reported by the job as it reports a
    // damaged file.
    QTest::newRow("system Exception") << 2 << QStringLiteral("I/O exception [disk]");
    // An object that is not a std::exception has no text to show, so the sentence ends with a full
    // stop instead of a colon and a description.
    QTest::newRow("not a std::exception") << 3 << QStringLiteral("Unexpected error.");
}

// The job's thread lets nothing out: whatever reaches its edge is a failed job, shown in the error
// dialog; the window then closes as a failure and the output is not left behind.
void ProgressWindowTest::anyExceptionOfTheJobShowsTheErrorDialog() {
    QFETCH(int, kind);
    QFETCH(QString, described);
    savePresentation(path(QStringLiteral("in.ppt")), QStringLiteral("four pictures"));
    // The input is read before the job starts, so the comparison at the end can show that a failed
    // job leaves it byte for byte as it was.
    const QByteArray original = [&] {
        QFile file(path(QStringLiteral("in.ppt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    // Set before show(), since the worker may reach the first picture immediately after the window
    // opens.
    window.firstPictureHook = [kind] {
        // A type without any base class: a handler for std::exception does not catch it, only one
        // that catches everything.
        struct NotStandard {
            int code;
        };
        switch (kind) {
        case 0:
            throw std::out_of_range("index 7");
        case 1:
            throw std::system_error(EIO, std::generic_category(), "setting up");
        case 2:
            throw trelvane::IOException(trelvane::textDetail("disk"));
        default:
            throw NotStandard{7};
        }
    };
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    ErrorDialog* error = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((error = window.findChild<ErrorDialog*>()) != nullptr && error->isVisible(),
                             30000);
    const QString shown = findControl<QPlainTextEdit>(error, 1038)->toPlainText();
    QCOMPARE(shown, QStringLiteral("Input file:  ") + path(QStringLiteral("in.ppt")) +
                        QStringLiteral("\nOutput file: ") + path(QStringLiteral("in.ppt1")) +
                        QLatin1Char('\n') + described);
    QTest::mouseClick(findControl<QPushButton>(error, 1), Qt::LeftButton);
    QCOMPARE(finishedWith(finished), int(QDialog::Rejected));
    QCOMPARE(window.outcome(), std::optional(JobOutcome::Failed));
    QVERIFY(window.cancelled());
    QVERIFY(desktop_->messages.empty());
    QVERIFY(!QFile::exists(path(QStringLiteral("in.ppt1"))));
    QFile input(path(QStringLiteral("in.ppt")));
    QVERIFY(input.open(QIODevice::ReadOnly));
    QCOMPARE(input.readAll(), original);
}

// The worker's thread cannot be started, and the job fails with the error
// dialog instead of ending the program.
void ProgressWindowTest::aWorkerThatCannotStartShowsTheErrorDialog() {
    savePresentation(path(QStringLiteral("in.ppt")), QStringLiteral("four pictures"));
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    QSignalSpy finished(&window, &QDialog::finished);
    // New threads are to have a stack larger than any address space: none can be started (a
    // cached stack is too small to be used again). Only the opening runs so.
    pthread_attr_t previous;
    QCOMPARE(pthread_getattr_default_np(&previous), 0);
    pthread_attr_t huge;
    QCOMPARE(pthread_getattr_default_np(&huge), 0);
    // This call accepts the size, 2 to the power of 62 bytes; the failure comes later, when a
    // thread is created and its stack cannot be mapped.
    QCOMPARE(pthread_attr_setstacksize(&huge, std::size_t(1) << 62), 0);
    QCOMPARE(pthread_setattr_default_np(&huge), 0);
    bool started = true;
    // A trial thread first shows whether the setting works on this system. If the trial does
    // start, the window is not opened, since its worker would start as well and the test would
    // prove nothing.
    try {
        std::jthread probe([] {});
    } catch (const std::system_error&) {
        started = false;
    }
    if (!started)
        window.show();
    // The default applies to the whole process, so it is put back before anything else is checked.
    // A failed check returns from the function at once and would otherwise leave the following
    // tests unable to start threads.
    QCOMPARE(pthread_setattr_default_np(&previous), 0);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&previous);
    QVERIFY2(!started, "a thread started with an impossible stack");
    ErrorDialog* error = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((error = window.findChild<ErrorDialog*>()) != nullptr && error->isVisible(),
                             30000);
    const QString shown = findControl<QPlainTextEdit>(error, 1038)->toPlainText();
    // The text in the brackets comes from the system, so the comparison stops at the opening one.
    QVERIFY2(shown.contains(QStringLiteral("\nUnexpected error: the job's thread cannot be started (")),
             qPrintable(shown));
    QTest::mouseClick(findControl<QPushButton>(error, 1), Qt::LeftButton);
    QCOMPARE(finishedWith(finished), int(QDialog::Rejected));
    QCOMPARE(window.outcome(), std::optional(JobOutcome::Failed));
    QVERIFY(!QFile::exists(path(QStringLiteral("in.ppt1"))));
}

void ProgressWindowTest::lockedInputOkRetries() {
    savePresentation(path(QStringLiteral("in.ppt")), QStringLiteral("four pictures"));
    // The file stays locked for as long as this object exists; resetting the pointer releases it
    // in the middle of the test.
    auto lock = std::make_unique<test::LockHolder>(path(QStringLiteral("in.ppt")).toStdString());
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    // No scripted answer: every message is answered OK, and each OK tries again.
    QTRY_VERIFY_WITH_TIMEOUT(desktop_->messages.size() >= 2, 30000);
    lock.reset();
    QCOMPARE(finishedWith(finished), int(QDialog::Accepted));
    for (const auto& message : desktop_->messages) {
        QCOMPARE(message.text, text(156));
        QCOMPARE(message.kind, MessageKind::Warning);
        QCOMPARE(message.buttons, Buttons::OkCancel);
    }
    QCOMPARE(window.outcome(), std::optional(JobOutcome::Compressed));
    QVERIFY(QFile::exists(path(QStringLiteral("in.ppt1"))));

    // Cancel gives up: the job ends cancelled without writing.
    QFile::remove(path(QStringLiteral("in.ppt1")));
    // The earlier messages are cleared and the first output is removed, so that the count of one
    // and the missing file below speak for the second window alone.
    desktop_->messages.clear();
    test::LockHolder held(path(QStringLiteral("in.ppt")).toStdString());
    desktop_->answers = {Answer::Cancel};
    ProgressWindow second(input(), output(), settings_, scratch_->store());
    QSignalSpy secondFinished(&second, &QDialog::finished);
    second.show();
    QCOMPARE(finishedWith(secondFinished), int(QDialog::Rejected));
    QCOMPARE(desktop_->messages.size(), std::size_t(1));
    // The dialog ends as rejected, but the outcome still names the lock as the cause and not a
    // cancel by the user.
    QCOMPARE(second.outcome(), std::optional(JobOutcome::InputLocked));
    QVERIFY(!QFile::exists(path(QStringLiteral("in.ppt1"))));
}

void ProgressWindowTest::lockedOutputOkRetriesTheSaveOnly() {
    savePresentation(path(QStringLiteral("in.ppt")), QStringLiteral("four pictures"));
    // A three-byte output from before is what gets locked. The size check at the end relies on it:
    // more than 3 bytes means the old contents were replaced once the save succeeded.
    test::writeFile(path(QStringLiteral("in.ppt1")).toStdString(), {'o', 'l', 'd'});
    auto lock = std::make_unique<test::LockHolder>(path(QStringLiteral("in.ppt1")).toStdString());
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    QSignalSpy values(findControl<QProgressBar>(&window, 1002), &QProgressBar::valueChanged);
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(desktop_->messages.size() >= 2, 30000);
    lock.reset();
    QCOMPARE(finishedWith(finished), int(QDialog::Accepted));
    for (const auto& message : desktop_->messages) {
        QCOMPARE(message.text, text(138));
        QCOMPARE(message.buttons, Buttons::OkCancel);
    }
    // The pictures were compressed once: the bar went through them once and nothing was counted twice.
    QCOMPARE(values.count(), 4);
    QCOMPARE(window.picturesToDo(), 0);
    QVERIFY(window.fractionDone() == 1.0);
    QCOMPARE(window.outcome(), std::optional(JobOutcome::Compressed));
    QVERIFY(QFileInfo(path(QStringLiteral("in.ppt1"))).size() > 3);
}

void ProgressWindowTest::compressedJobCloses() {
    // "small" matches no special kind, so this is the unchanged presentation: the plain run, with
    // no message and no dialog.
    savePresentation(path(QStringLiteral("in.ppt")), QStringLiteral("small"));
    ProgressWindow window(input(), output(), settings_, scratch_->store());
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QCOMPARE(finishedWith(finished), int(QDialog::Accepted));
    QCOMPARE(window.windowTitle(), text(120));
    QVERIFY(desktop_->messages.empty());
    QVERIFY(QFile::exists(path(QStringLiteral("in.ppt1"))));
    QVERIFY(!window.isVisible());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ProgressWindowTest)
#include "ProgressWindowTest.moc"
