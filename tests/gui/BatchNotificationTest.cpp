// The notification at the end of a long run: when it is sent and what it says, decided from the
// run's totals, sent through the scripted desktop, and sent by the results window as it shows
// its summary.
#include "gui/BatchNotification.h"
#include "gui/ResultsWindow.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

using trelvane::FileState;
using trelvane::RunCounters;
using trelvane::gui::BatchNotification;
using trelvane::gui::ResultsRow;
using trelvane::gui::ResultsWindow;

// Lets a RunCounters travel in a QVariant, which is how QTest keeps the cells of a data table. It
// must stand at global scope and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(RunCounters)

namespace {

// Derives processed from the other two counts, so a row cannot contradict itself: totals(300, 4, 3
// * mb, 2) has 6 files processed. A negative bytesSaved stands for a run whose files grew.
RunCounters totals(double seconds, int compressed, std::int64_t bytesSaved, int failed = 0) {
    RunCounters counters;
    counters.processed = compressed + failed;
    counters.compressed = compressed;
    counters.failed = failed;
    counters.bytesSaved = bytesSaved;
    counters.seconds = seconds;
    return counters;
}

} // namespace

class BatchNotificationTest : public QObject {
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void sentThroughTheDesktopOnlyWhileTheProgramIsInactive();
    void resultsWindowSummaryNotifies_data();
    void resultsWindowSummaryNotifies();
};

// The rows sit close to the limit on both sides: 60 s sends nothing and 61 s does, so a run must
// last longer than a minute. The body of a row with sent false is not compared.
void BatchNotificationTest::decide_data() {
    QTest::addColumn<RunCounters>("counters");
    QTest::addColumn<bool>("programActive");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("body");

    const std::int64_t mb = 1048576;
    QTest::newRow("short batch") << totals(12, 3, 5 * mb) << false << false << "";
    QTest::newRow("exactly a minute") << totals(60, 3, 5 * mb) << false << false << "";
    QTest::newRow("long batch, window active") << totals(600, 3, 5 * mb) << true << false << "";
    // 13 * 1048576 + 524288 bytes divided by 1048576 are 13.5, so the figure must keep its one
    // decimal.
    QTest::newRow("long batch, inactive")
        << totals(61, 3, 13 * mb + mb / 2) << false << true << "3 files compressed, 13.5 MB saved.";
    QTest::newRow("one file") << totals(95, 1, 2048) << false << true << "1 file compressed, 2.0 KB saved.";
    QTest::newRow("some failed") << totals(300, 4, 3 * mb, 2) << false << true
                                 << "4 files compressed, 3.0 MB saved. 2 files failed.";
    // Below 1024 the amount stays in bytes, still with one decimal, and a single failure takes the
    // singular.
    QTest::newRow("one failed") << totals(300, 2, 512, 1) << false << true
                                << "2 files compressed, 512.0 bytes saved. 1 file failed.";
    // With no compressed file the first sentence changes and names no amount.
    QTest::newRow("nothing compressed")
        << totals(120, 0, 0, 3) << false << true << "No file was compressed. 3 files failed.";
    // A negative total is worded as growth, with the figure shown without its sign.
    QTest::newRow("grew") << totals(75, 2, -mb) << false << true
                          << "2 files compressed, 1.0 MB larger in all.";
}

void BatchNotificationTest::decide() {
    QFETCH(RunCounters, counters);
    QFETCH(bool, programActive);
    QFETCH(bool, sent);
    QFETCH(QString, body);
    const auto notification = BatchNotification::decide(counters, programActive);
    QCOMPARE(notification.has_value(), sent);
    // QCOMPARE has already returned if the presence differs from sent, so the optional holds a
    // value where it is read here.
    if (sent) {
        QCOMPARE(notification->title, QStringLiteral("Compression finished"));
        QCOMPARE(notification->body, body);
    }
}

// The program counts as active while one of its windows is the active window.
void BatchNotificationTest::sentThroughTheDesktopOnlyWhileTheProgramIsInactive() {
    trelvane::test::ScriptedDesktop desktop;
    // 90 s is past the limit, so whether the program is active decides alone between the two calls
    // below.
    const RunCounters longRun = totals(90, 2, 4096);

    QWidget window;
    window.show();
    window.activateWindow();
    // Activation comes from the window system some time after the request. Without the wait the
    // first runEnded could find no active window and send.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    BatchNotification::runEnded(longRun);
    QCOMPARE(desktop.notifications.size(), std::size_t(0));

    window.hide();
    // Losing the active window can take a moment too; this runs the event loop until it has
    // happened.
    QTRY_VERIFY(QApplication::activeWindow() == nullptr);
    BatchNotification::runEnded(longRun);
    // Counts both calls together: none from the first, one from the second.
    QCOMPARE(desktop.notifications.size(), std::size_t(1));
    QCOMPARE(desktop.notifications[0].title, QStringLiteral("Compression finished"));
    QCOMPARE(desktop.notifications[0].body, QStringLiteral("2 files compressed, 4.0 KB saved."));
}

void BatchNotificationTest::resultsWindowSummaryNotifies_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("notifications");
    // The shown rows count 7.4 s each: 8 files make 59.2 s, 9 make 66.6 s.
    QTest::newRow("eight files, under a minute") << 8 << 0;
    QTest::newRow("nine files, over a minute") << 9 << 1;
}

// The results window, never shown (so never active), sends the notification as its summary
// appears.
void BatchNotificationTest::resultsWindowSummaryNotifies() {
    QFETCH(int, files);
    QFETCH(int, notifications);
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    std::vector<ResultsRow> records;
    QStringList paths;
    for (int index = 0; index < files; ++index) {
        ResultsRow record;
        record.inputPath = QStringLiteral("/talks/%1.ppt").arg(index);
        record.outputPath = QStringLiteral("/compressed/%1.ppt").arg(index);
        // Each record saves 3 - 1 = 2 MB, which is where 2 * files in the expected body comes
        // from: 9 files give 18.0 MB.
        record.originalSize = 3 * 1048576;
        record.compressedSize = 1048576;
        record.reduction = 66.7;
        record.state = FileState::Compressed;
        records.push_back(record);
        paths.append(record.inputPath);
    }
    trelvane::JobSettings settings;
    trelvane::BatchOptions batch;
    ResultsWindow window(paths, QString(), batch, settings, scratch.store());
    // The rows are handed over finished, with no file created under /talks. Nothing runs the event
    // loop between this call and the checks, so the summary and its notification must be done when
    // it returns.
    window.showRecords(records, -1);
    QVERIFY(window.isFinished());
    QCOMPARE(desktop.notifications.size(), std::size_t(notifications));
    if (notifications > 0)
        QCOMPARE(desktop.notifications[0].body,
                 QStringLiteral("%1 files compressed, %2.0 MB saved.").arg(files).arg(2 * files));
}

// Supplies main with a QApplication, which the widgets above need, and runs the slots in the order
// they are declared.
QTEST_MAIN(BatchNotificationTest)
#include "BatchNotificationTest.moc"
