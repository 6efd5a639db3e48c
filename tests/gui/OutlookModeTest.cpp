/*
 * Checks the /outlook mode, mostly by running the built program as a child process on a file in a
 * temporary folder, then comparing exit code, file bytes, permission bits and folder listing.
 * init() makes the folders, start() launches the child with an environment pointing into them,
 * waitForExit() turns its end into a number, and cleanup() stops a child still running before the
 * folders go. A test that must look at a halfway state passes a hold point; it then waits for a
 * marker file to appear, and removing the marker lets the child go on. Two tests call the mode's
 * functions directly instead.
 */
#include "batch/StringTable.h"
#include "engine/CurrentUser.h"
#include "engine/api/JobSettings.h"
#include "gui/OutlookMode.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace test = trelvane::test;

namespace {

// The path comes from a macro the build has to define as a string literal, since QStringLiteral
// accepts nothing else.
const QString program = QStringLiteral(TRELVANE_FC_PATH);

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Follows links and returns 0 when stat fails. The mask drops the file type and keeps the
// permission, set-id and sticky bits: 0100640 becomes 0640.
mode_t permissionBits(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

} // namespace

// "/outlook FILE" run as its own process: the file is compressed in place through FILE + "1".
class OutlookModeTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test, and for each data row too, so
    // every row starts with fresh folders.
    void init();
    void cleanup();
    void outputNameAddsOne();
    void compressesInPlace_data();
    void compressesInPlace();
    void notAPresentationLeavesTheInput();
    void killedMidRunLeavesTheInput();
    void anEarlierFileAtTheOutputNameIsKept();
    void throughALinkTheTargetIsReplaced();
    void withoutAFileEnds();
    void aMissingOrFolderInputShowsItsMessage_data();
    void aMissingOrFolderInputShowsItsMessage();

private:
    std::unique_ptr<QTemporaryDir> scratch_;
    std::unique_ptr<QProcess> process_;

    QString folder() const { return scratch_->filePath(QStringLiteral("work")); }
    QString deck() const { return scratch_->filePath(QStringLiteral("work/Deck.ppt")); }
    // Lies beside the work folder, not in it, so the marker never shows up in folderEntries().
    QString marker() const { return scratch_->filePath(QStringLiteral("held")); }
    // Hidden entries are listed too, so a leftover dot file fails the comparison. Sorting by name
    // gives a fixed order to compare with.
    QStringList folderEntries() const {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    void start(const QStringList& arguments, const QString& holdAt = QString());
    int waitForExit();
};

void OutlookModeTest::init() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    for (const char* name : {"work", "config", "runtime", "tmp"})
        QVERIFY(QDir(scratch_->path()).mkpath(QString::fromLatin1(name)));
    // A runtime directory is expected to be open to its owner alone (0700), and Qt checks this
    // when it uses XDG_RUNTIME_DIR.
    QFile::setPermissions(scratch_->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void OutlookModeTest::cleanup() {
    // A test that fails while the child is held returns early and leaves it running, so it is
    // ended here.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(10000);
    }
    // The process goes first, because its working files lie in the folder that the next line
    // deletes.
    process_.reset();
    scratch_.reset();
}

void OutlookModeTest::start(const QStringList& arguments, const QString& holdAt) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child create windows without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Settings, runtime and temporary files are sent to the scratch folders, so the user's own
    // settings are neither read nor changed.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch_->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch_->filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("TMPDIR"), scratch_->filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":81"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("TRELVANE_TEST_REPORT"));
    // Without a hold point neither variable is added, and the child runs straight through.
    if (!holdAt.isEmpty()) {
        environment.insert(QStringLiteral("TRELVANE_TEST_HOLD_AT"), holdAt);
        environment.insert(QStringLiteral("TRELVANE_TEST_HOLD_MARKER"), marker());
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment);
    // Passes the child's error output on to the test's own, where it helps to explain a failure.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(program, arguments);
    QVERIFY(process_->waitForStarted(10000));
}

// Returns the exit code, or -1 for a timeout or a crash, which cannot be confused with the codes
// 0, 1 and 2 that the tests expect.
int OutlookModeTest::waitForExit() {
    if (!process_->waitForFinished(120000))
        return -1;
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

// The digit follows the extension, so the result is "Deck.ppt1" and not "Deck1.ppt".
void OutlookModeTest::outputNameAddsOne() {
    QCOMPARE(trelvane::gui::outlookOutputPath(QStringLiteral("/home/ann/Deck.ppt")),
             QStringLiteral("/home/ann/Deck.ppt1"));
}

// None of these modes is what a new file gets under the common umask 022 (0644), so a replacement
// that did not take over the input's mode would show.
void OutlookModeTest::compressesInPlace_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("0640") << 0640;
    QTest::newRow("0604") << 0604;
    QTest::newRow("0600") << 0600;
}

void OutlookModeTest::compressesInPlace() {
    QFETCH(int, mode);
    test::presentationWithStaleSlide().save(deck().toStdString());
    // Set explicitly because the mode of a newly saved file depends on the umask, which chmod
    // ignores.
    QVERIFY(::chmod(QFile::encodeName(deck()).constData(), static_cast<mode_t>(mode)) == 0);
    const QByteArray original = contents(deck());

    start({QStringLiteral("/outlook"), deck()}, QStringLiteral("replace"));
    // Held after the job: the compressed copy is written beside the input, which is unchanged.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 60000);
    QVERIFY(QFile::exists(deck() + QLatin1Char('1')));
    QCOMPARE(contents(deck()), original);
    // Lets the held child carry on and replace the input.
    QFile::remove(marker());

    QCOMPARE(waitForExit(), 0);
    const QByteArray compressed = contents(deck());
    QVERIFY(compressed != original);
    QVERIFY(compressed.size() < original.size());
    // The input now holds a presentation the engine reads again.
    const test::CompoundContent content = test::CompoundContent::read(deck().toStdString());
    QVERIFY(content.find("PowerPoint Document") != nullptr);
    QVERIFY(content.find("Current User") != nullptr);
    // The compressed data was written to a different file, so the input's mode has to be carried
    // over to it.
    QCOMPARE(int(permissionBits(deck())), mode);
    // Only the input's name is left: the file with the added 1 is gone, and so is any temporary
    // file.
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("Deck.ppt")});
}

void OutlookModeTest::notAPresentationLeavesTheInput() {
    // A compound file of another kind: the job writes nothing and asks nothing.
    test::PresentationBuilder builder = test::smallPresentation();
    builder.headerToken = 0x11223344;
    builder.save(deck().toStdString());
    QVERIFY(::chmod(QFile::encodeName(deck()).constData(), 0640) == 0);
    const QByteArray original = contents(deck());
    // Kept because equal bytes alone would not reveal a file rewritten with the same content.
    const QDateTime modified = QFileInfo(deck()).lastModified();

    start({QStringLiteral("/outlook"), deck()});
    QCOMPARE(waitForExit(), 1);
    QCOMPARE(contents(deck()), original);
    QCOMPARE(QFileInfo(deck()).lastModified(), modified);
    QCOMPARE(int(permissionBits(deck())), 0640);
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("Deck.ppt")});
}

void OutlookModeTest::killedMidRunLeavesTheInput() {
    test::presentationWithStaleSlide().save(deck().toStdString());
    const QByteArray original = contents(deck());

    start({QStringLiteral("/outlook"), deck()}, QStringLiteral("picture"));
    // Held inside the job, at its first picture.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 60000);
    // On Unix this sends SIGKILL, which the child cannot catch, so it gets no chance to tidy up
    // and the folder shows exactly what was there at that moment.
    process_->kill();
    QVERIFY(process_->waitForFinished(30000));
    // Confirms that the kill ended the child, rather than a normal exit just before it.
    QCOMPARE(process_->exitStatus(), QProcess::CrashExit);

    QCOMPARE(contents(deck()), original);
    // The output name is not in use yet at the first picture, and the listing below shows no
    // partial file under another name in this folder either.
    QVERIFY(!QFile::exists(deck() + QLatin1Char('1')));
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("Deck.ppt")});
}

// The input is again one the job turns down, so this run writes no output. Clearing up after it
// must not delete a file that was already there under the output name.
void OutlookModeTest::anEarlierFileAtTheOutputNameIsKept() {
    test::PresentationBuilder builder = test::smallPresentation();
    builder.headerToken = 0x11223344;
    builder.save(deck().toStdString());
    QFile earlier(deck() + QLatin1Char('1'));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("not ours");
    earlier.close();
    const QByteArray original = contents(deck());

    start({QStringLiteral("/outlook"), deck()});
    QCOMPARE(waitForExit(), 1);
    QCOMPARE(contents(deck()), original);
    QCOMPARE(contents(deck() + QLatin1Char('1')), QByteArray("not ours"));
}

void OutlookModeTest::throughALinkTheTargetIsReplaced() {
    test::presentationWithStaleSlide().save(deck().toStdString());
    const QByteArray original = contents(deck());
    const QString link = QFileInfo(deck()).absolutePath() + QStringLiteral("/Link.ppt");
    QVERIFY(QFile::link(deck(), link));

    start({QStringLiteral("/outlook"), link});
    QCOMPARE(waitForExit(), 0);
    // The link must still be a link and the deck behind it smaller. Replacing the path as given
    // would put a regular file in the link's place and leave the deck as it was.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(contents(deck()).size() < original.size());
    QCOMPARE(folderEntries(), (QStringList{QStringLiteral("Deck.ppt"), QStringLiteral("Link.ppt")}));
}

void OutlookModeTest::withoutAFileEnds() {
    start({QStringLiteral("/outlook")});
    // A missing argument has its own code, 2, apart from the 1 for an input that could not be
    // processed.
    QCOMPARE(waitForExit(), 2);
}

void OutlookModeTest::aMissingOrFolderInputShowsItsMessage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("message");
    // The numbers are entries in the string table, looked up with stringText() in the test.
    QTest::newRow("missing") << QStringLiteral("Gone.ppt") << 102;
    QTest::newRow("folder") << QStringLiteral("Folder.ppt") << 105;
}

// In this process, with the scripted desktop: the message is the numbered one, before any job
// (no progress window, no error dialog), and nothing is written.
void OutlookModeTest::aMissingOrFolderInputShowsItsMessage() {
    QFETCH(QString, name);
    QFETCH(int, message);
    const QString input = scratch_->filePath(QStringLiteral("work/") + name);
    // The message number also selects the setup: for 105 a folder is made at the input path, for
    // 102 the path is left without anything.
    if (message == 105)
        QVERIFY(QDir().mkpath(input));
    test::ScratchSettingsStore settingsStore;
    test::ScriptedDesktop desktop;
    trelvane::JobSettings settings;
    QCOMPARE(trelvane::gui::runOutlookMode(settingsStore.store(), settings, input), 1);
    QCOMPARE(desktop.messages.size(), std::size_t{1});
    QCOMPARE(desktop.messages[0].text, QString::fromUtf8(trelvane::stringText(message)));
    QCOMPARE(desktop.messages[0].kind, trelvane::gui::MessageKind::Warning);
    // The folder row leaves just the folder it made, and the missing row leaves the work folder
    // empty.
    QCOMPARE(folderEntries(), message == 105 ? QStringList{name} : QStringList{});
}

QTEST_MAIN(OutlookModeTest)
#include "OutlookModeTest.moc"
