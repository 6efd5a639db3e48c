// The desktop program started on a settings file it cannot parse: the start-up sets the file
// aside as "<file>.bad" and says so once, through the desktop seam, naming the kept copy. The
// program runs in this process (Application::run) and its main window is closed as soon as it
// is shown.
#include "gui/Application.h"
#include "gui/MainWindow.h"
#include "gui/ProgramArguments.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using trelvane::gui::Application;
using trelvane::gui::MainWindow;
using trelvane::gui::MessageKind;
using trelvane::gui::ProgramArguments;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Runs the program's start-up as a start without arguments and closes its main window once it
// is shown; the exit status.
int runProgram(trelvane::RegistryStore& store) {
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<MainWindow*>(widget); window && window->isVisible())
                window->reject();
    });
    closer.start(20);
    Application program(store);
    return program.run(ProgramArguments::fromArguments({QStringLiteral("TrelvaneFC")}));
}

} // namespace

class UnparsableSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void startWarnsOnceAboutAnUnparsableFile_data();
    void startWarnsOnceAboutAnUnparsableFile();

private:
    std::unique_ptr<QTemporaryDir> runtime_;
};

void UnparsableSettingsTest::init() {
    // The program's instance socket goes into a runtime folder of this test's own.
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    QFile::setPermissions(runtime_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
    qputenv("DISPLAY", ":unparsable-settings-test");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("TRELVANE_TEST_REPORT");
}

void UnparsableSettingsTest::startWarnsOnceAboutAnUnparsableFile_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("unparsable");
    QTest::newRow("another format") << QByteArray("[General]\nlevel=3\n") << true;
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
    // A file with a line the store does not know among its keys is read, and kept as it is.
    QTest::newRow("a few unknown lines")
        << QByteArray("junk\n[HKEY_CURRENT_USER\\Software\\Other]\n\"x\"=dword:00000001\n") << false;
}

void UnparsableSettingsTest::startWarnsOnceAboutAnUnparsableFile() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, unparsable);
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    const QString file = QFile::decodeName(scratch.store().userFile().c_str());
    const QString kept = file + QStringLiteral(".bad");
    writeFile(file, settings);

    QCOMPARE(runProgram(scratch.store()), 0);
    if (unparsable) {
        QCOMPARE(desktop.messages.size(), std::size_t(1));
        QCOMPARE(desktop.messages[0].kind, MessageKind::Warning);
        QVERIFY2(desktop.messages[0].text.contains(QStringLiteral("default settings")),
                 qPrintable(desktop.messages[0].text));
        QVERIFY2(desktop.messages[0].text.contains(kept), qPrintable(desktop.messages[0].text));
        QCOMPARE(contents(kept), settings);
        QVERIFY(!scratch.store().userFileUnparsable());
    } else {
        QCOMPARE(desktop.messages.size(), std::size_t(0));
        QVERIFY(!QFile::exists(kept));
        QVERIFY(contents(file).startsWith(settings));
    }

    // The next start, in this process or another, finds nothing to say.
    QCOMPARE(runProgram(scratch.store()), 0);
    trelvane::RegistryStore another(scratch.store().userFile(), scratch.store().systemFile());
    QCOMPARE(runProgram(another), 0);
    QCOMPARE(desktop.messages.size(), std::size_t(unparsable ? 1 : 0));
}

QTEST_MAIN(UnparsableSettingsTest)
#include "UnparsableSettingsTest.moc"
