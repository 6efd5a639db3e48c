// Two real TrelvaneFC processes on the offscreen platform: a later start hands its file to the
// running one. The running program lists its main window's files in the file named by
// TRELVANE_TEST_REPORT whenever the list changes.
#include "shellext/ListFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

const QString program = QStringLiteral(TRELVANE_FC_PATH);

QString readReport(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
}

// The report's files in sorted order (the window's list sorts them itself).
QStringList sortedReport(const QString& path) {
    QStringList lines = readReport(path).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondStartHandsOverItsFile();
    void secondStartWithoutFileOnlyActivates();
    void everyFileOfAStartIsListed();
    void startsAtTheSameMomentMeetInOneWindow();
    void listFileIsHandedOver();
    void documentGivenAsAListIsKept();
    void signalsRemoveTheSocket_data();
    void signalsRemoveTheSocket();
    void signalDuringStartUpMessageEndsTheProgram();
    void withoutRuntimeFolderStartsMeetInAPrivateFolder();
    void otherDisplayIsAnotherInstance();
    void outlookWithoutAFileIsRefused();
    void versionAndHelpNeedNoDisplay_data();
    void versionAndHelpNeedNoDisplay();

private:
    QProcessEnvironment environment(const QString& display, const QString& report) const;
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QProcessEnvironment& environment);
    // Starts the first instance on a display and waits until it reports its (empty) list.
    std::unique_ptr<QProcess> startFirst(const QString& display, const QString& report);
    int runToEnd(const QStringList& arguments, const QProcessEnvironment& environment);

    std::unique_ptr<QTemporaryDir> scratch_;
    std::vector<std::unique_ptr<QProcess>> running_;
};

void SingleInstanceTest::init() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    QVERIFY(QDir(scratch_->path()).mkpath(QStringLiteral("config")));
    QVERIFY(QDir(scratch_->path()).mkpath(QStringLiteral("runtime")));
    QVERIFY(QDir(scratch_->path()).mkpath(QStringLiteral("tmp")));
    QFile::setPermissions(scratch_->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void SingleInstanceTest::cleanup() {
    for (auto& process : running_) {
        process->kill();
        process->waitForFinished(10000);
    }
    running_.clear();
    scratch_.reset();
}

QProcessEnvironment SingleInstanceTest::environment(const QString& display, const QString& report) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch_->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch_->filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("TMPDIR"), scratch_->filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("TRELVANE_TEST_REPORT"), report);
    return environment;
}

std::unique_ptr<QProcess> SingleInstanceTest::start(const QStringList& arguments,
                                                    const QProcessEnvironment& environment) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setWorkingDirectory(scratch_->path());
    process->start(program, arguments);
    return process;
}

std::unique_ptr<QProcess> SingleInstanceTest::startFirst(const QString& display, const QString& report) {
    auto process = start({}, environment(display, report));
    process->waitForStarted(10000);
    return process;
}

int SingleInstanceTest::runToEnd(const QStringList& arguments, const QProcessEnvironment& environment) {
    auto process = start(arguments, environment);
    if (!process->waitForFinished(60000))
        return -1;
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

void SingleInstanceTest::secondStartHandsOverItsFile() {
    const QString report = scratch_->filePath(QStringLiteral("first.txt"));
    running_.push_back(startFirst(QStringLiteral(":71"), report));
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), QString(), 30000);

    const QString talk = scratch_->filePath(QStringLiteral("My Talks/Q3 review.ppt"));
    QCOMPARE(runToEnd({talk},
                      environment(QStringLiteral(":71"), scratch_->filePath(QStringLiteral("second.txt")))),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), talk + u'\n', 30000);
    // The later start never showed a window of its own.
    QVERIFY(!QFile::exists(scratch_->filePath(QStringLiteral("second.txt"))));
    QCOMPARE(running_.front()->state(), QProcess::Running);
}

void SingleInstanceTest::secondStartWithoutFileOnlyActivates() {
    const QString report = scratch_->filePath(QStringLiteral("first.txt"));
    running_.push_back(startFirst(QStringLiteral(":72"), report));
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), QString(), 30000);

    QCOMPARE(
        runToEnd({}, environment(QStringLiteral(":72"), scratch_->filePath(QStringLiteral("second.txt")))),
        0);
    const QString talk = QStringLiteral("/tmp/after.ppt");
    QCOMPARE(
        runToEnd({talk}, environment(QStringLiteral(":72"), scratch_->filePath(QStringLiteral("third.txt")))),
        0);
    // Only the file of the third start arrived; the second added nothing.
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), talk + u'\n', 30000);
}

// Every file of the command line, at start-up and handed over, listed with its absolute path (a
// relative name is taken from the folder the program was started in).
void SingleInstanceTest::everyFileOfAStartIsListed() {
    const QString report = scratch_->filePath(QStringLiteral("first.txt"));
    const QStringList first{QStringLiteral("/tmp/a.ppt"), QStringLiteral("My Talks/b.ppt"),
                            QStringLiteral("/tmp/c.pps")};
    const QStringList firstListed{QStringLiteral("/tmp/a.ppt"),
                                  scratch_->filePath(QStringLiteral("My Talks/b.ppt")),
                                  QStringLiteral("/tmp/c.pps")};
    running_.push_back(start(first, environment(QStringLiteral(":80"), report)));
    QTRY_COMPARE_WITH_TIMEOUT(sortedReport(report), sorted(firstListed), 30000);

    const QStringList second{QStringLiteral("/tmp/d.ppt"), QStringLiteral("e.ppt"),
                             QStringLiteral("/tmp/f.ppt")};
    const QStringList secondListed{QStringLiteral("/tmp/d.ppt"), scratch_->filePath(QStringLiteral("e.ppt")),
                                   QStringLiteral("/tmp/f.ppt")};
    QCOMPARE(runToEnd(second,
                      environment(QStringLiteral(":80"), scratch_->filePath(QStringLiteral("second.txt")))),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(sortedReport(report), sorted(firstListed + secondListed), 30000);
    QVERIFY(!QFile::exists(scratch_->filePath(QStringLiteral("second.txt"))));
}

// A file manager starts one process per file, all at once: whichever takes the name first opens
// the window, and the others wait for it to come up and hand their files to it. Each start has a
// report file of its own: only the window's is written.
void SingleInstanceTest::startsAtTheSameMomentMeetInOneWindow() {
    QStringList files;
    QStringList reports;
    for (int i = 0; i < 4; ++i) {
        files.append(QStringLiteral("/tmp/together-%1.ppt").arg(i));
        reports.append(scratch_->filePath(QStringLiteral("report-%1.txt").arg(i)));
    }
    for (int i = 0; i < 4; ++i)
        running_.push_back(start({files[i]}, environment(QStringLiteral(":81"), reports[i])));

    // Three starts hand over and end; one keeps the window.
    const auto ended = [this] {
        int count = 0;
        for (auto& process : running_)
            count += process->state() == QProcess::NotRunning;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 3, 60000);
    int window = -1;
    for (int i = 0; i < 4; ++i) {
        QProcess& process = *running_[static_cast<std::size_t>(i)];
        if (process.state() == QProcess::Running) {
            window = i;
        } else {
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 0);
        }
    }
    QVERIFY(window >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(sortedReport(reports[window]), files, 30000);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(QFile::exists(reports[i]), i == window);
}

void SingleInstanceTest::listFileIsHandedOver() {
    const QString report = scratch_->filePath(QStringLiteral("first.txt"));
    running_.push_back(startFirst(QStringLiteral(":73"), report));
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), QString(), 30000);

    // Written as the extension writes it, into the temporary folder both processes use.
    const QString list = QString::fromStdString(
        trelvane::shellext::writeListFile(scratch_->filePath(QStringLiteral("tmp")).toStdString(),
                                          trelvane::shellext::listFileBytes({"/tmp/a.ppt", "/tmp/b.pps"})));
    QVERIFY(!list.isEmpty());
    QCOMPARE(runToEnd({QStringLiteral("/files"), list},
                      environment(QStringLiteral(":73"), scratch_->filePath(QStringLiteral("second.txt")))),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), QStringLiteral("/tmp/a.ppt\n/tmp/b.pps\n"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(list), 30000);
}

// "/files" with a user's document, at start-up and handed over: the document is neither read as a
// list nor deleted. A real list handed over afterwards is taken, so both were dealt with by then.
void SingleInstanceTest::documentGivenAsAListIsKept() {
    const QString deck = scratch_->filePath(QStringLiteral("tmp/deck.ppt"));
    const QByteArray presentation =
        QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\x01');
    {
        QFile file(deck);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(presentation), qint64(presentation.size()));
    }
    const QString report = scratch_->filePath(QStringLiteral("first.txt"));
    running_.push_back(start({QStringLiteral("/files"), deck}, environment(QStringLiteral(":77"), report)));
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), QString(), 30000);
    QCOMPARE(runToEnd({QStringLiteral("/files"), deck},
                      environment(QStringLiteral(":77"), scratch_->filePath(QStringLiteral("second.txt")))),
             0);
    const QString list = QString::fromStdString(
        trelvane::shellext::writeListFile(scratch_->filePath(QStringLiteral("tmp")).toStdString(),
                                          trelvane::shellext::listFileBytes({"/tmp/c.ppt"})));
    QCOMPARE(runToEnd({QStringLiteral("/files"), list},
                      environment(QStringLiteral(":77"), scratch_->filePath(QStringLiteral("third.txt")))),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), QStringLiteral("/tmp/c.ppt\n"), 30000);
    QFile file(deck);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), presentation);
    QCOMPARE(running_.front()->state(), QProcess::Running);
}

void SingleInstanceTest::signalsRemoveTheSocket_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A signal that arrives while the window opens with a message (here: a document given as a list
// is refused) ends the program too, though that message's own event loop took it.
void SingleInstanceTest::signalDuringStartUpMessageEndsTheProgram() {
    const QDir runtime(scratch_->filePath(QStringLiteral("runtime")));
    const QString document = scratch_->filePath(QStringLiteral("deck.ppt"));
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a list");
    file.close();
    const QString report = scratch_->filePath(QStringLiteral("first.txt"));
    running_.push_back(
        start({QStringLiteral("/files"), document}, environment(QStringLiteral(":77"), report)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 30000);
    QCOMPARE(::kill(static_cast<pid_t>(running_.front()->processId()), SIGTERM), 0);
    QVERIFY(running_.front()->waitForFinished(30000));
    QCOMPARE(running_.front()->exitStatus(), QProcess::NormalExit);
    QCOMPARE(runtime.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(QFile::exists(document));
}

// Ended by a signal, the running instance leaves neither its socket nor its lock file, and the next
// start is the first instance again.
void SingleInstanceTest::signalsRemoveTheSocket() {
    QFETCH(int, signal);
    const QDir runtime(scratch_->filePath(QStringLiteral("runtime")));
    const QString report = scratch_->filePath(QStringLiteral("first.txt"));
    running_.push_back(startFirst(QStringLiteral(":78"), report));
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), QString(), 30000);
    // The socket and its lock file.
    QCOMPARE(runtime.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 2);

    QCOMPARE(::kill(static_cast<pid_t>(running_.front()->processId()), signal), 0);
    QVERIFY(running_.front()->waitForFinished(30000));
    QCOMPARE(running_.front()->exitStatus(), QProcess::NormalExit);
    QCOMPARE(running_.front()->exitCode(), 0);
    QCOMPARE(runtime.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());

    const QString next = scratch_->filePath(QStringLiteral("next.txt"));
    running_.push_back(start({QStringLiteral("/tmp/n.ppt")}, environment(QStringLiteral(":78"), next)));
    QTRY_COMPARE_WITH_TIMEOUT(readReport(next), QStringLiteral("/tmp/n.ppt\n"), 30000);
}

// Without a runtime folder both starts use /tmp/trelvane-<uid>, whatever their $TMPDIR: a start
// from a terminal and one from a file manager meet.
void SingleInstanceTest::withoutRuntimeFolderStartsMeetInAPrivateFolder() {
    const QString folder = QStringLiteral("/tmp/trelvane-%1").arg(::getuid());
    const QString report = scratch_->filePath(QStringLiteral("first.txt"));
    QProcessEnvironment first = environment(QStringLiteral(":79"), report);
    first.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    running_.push_back(start({}, first));
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), QString(), 30000);
    QFileInfo info(folder);
    QVERIFY(info.isDir() && !info.isSymLink());
    QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                   QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());

    QProcessEnvironment second =
        environment(QStringLiteral(":79"), scratch_->filePath(QStringLiteral("second.txt")));
    second.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    second.insert(QStringLiteral("TMPDIR"), scratch_->path());
    QCOMPARE(runToEnd({QStringLiteral("/tmp/p.ppt")}, second), 0);
    QTRY_COMPARE_WITH_TIMEOUT(readReport(report), QStringLiteral("/tmp/p.ppt\n"), 30000);
    QVERIFY(!QFile::exists(scratch_->filePath(QStringLiteral("second.txt"))));

    // Ended by a signal, it leaves nothing of its own in the shared folder.
    QCOMPARE(::kill(static_cast<pid_t>(running_.front()->processId()), SIGTERM), 0);
    QVERIFY(running_.front()->waitForFinished(30000));
    QVERIFY(QDir(folder).entryList({QStringLiteral("*-:79*")}, QDir::AllEntries | QDir::System).isEmpty());
}

void SingleInstanceTest::otherDisplayIsAnotherInstance() {
    const QString reportA = scratch_->filePath(QStringLiteral("a.txt"));
    const QString reportB = scratch_->filePath(QStringLiteral("b.txt"));
    running_.push_back(startFirst(QStringLiteral(":74"), reportA));
    QTRY_COMPARE_WITH_TIMEOUT(readReport(reportA), QString(), 30000);

    // A start on another display opens its own window with its file.
    running_.push_back(start({QStringLiteral("/tmp/b.ppt")}, environment(QStringLiteral(":75"), reportB)));
    QTRY_COMPARE_WITH_TIMEOUT(readReport(reportB), QStringLiteral("/tmp/b.ppt\n"), 30000);
    QCOMPARE(running_.back()->state(), QProcess::Running);
    QCOMPARE(readReport(reportA), QString());
}

// "/outlook" compresses its file in place (OutlookModeTest); without a file there is nothing to do.
void SingleInstanceTest::outlookWithoutAFileIsRefused() {
    QCOMPARE(runToEnd({QStringLiteral("/outlook")},
                      environment(QStringLiteral(":76"), scratch_->filePath(QStringLiteral("r.txt")))),
             2);
}

void SingleInstanceTest::versionAndHelpNeedNoDisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expectedStart");
    QTest::newRow("version") << "--version"
                             << "TrelvaneFC " TRELVANE_VERSION_TEXT "\n";
    QTest::newRow("help") << "--help"
                          << "Usage: TrelvaneFC";
}

void SingleInstanceTest::versionAndHelpNeedNoDisplay() {
    QFETCH(QString, option);
    QFETCH(QString, expectedStart);
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        bare.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(bare);
    process.start(program, {option});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(QString::fromUtf8(process.readAllStandardOutput()).startsWith(expectedStart),
             qPrintable(option));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
