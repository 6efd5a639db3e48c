/*
 * Checks how one start of the program finds an instance already running and hands it its command
 * line over a local socket. The static helpers for names, payloads, records, folder checks and
 * peer users are driven by data tables, while the other tests use real sockets inside temporary
 * folders. A listening channel answers only while an event loop runs on its thread, so most socket
 * tests play the client by hand and poll with the QTRY macros, and one gives the channel a thread
 * of its own. The two tests that need a second user fork a child that switches to user 1, and they
 * are skipped unless run as root.
 */
#include "gui/InstanceChannel.h"
#include "gui/ProgramArguments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <thread>

using trelvane::gui::InstanceChannel;
using trelvane::gui::ProgramArguments;
using Listening = trelvane::gui::InstanceChannel::Listening;

// Lets the type be a test data column; acceptsPeer_data uses the empty optional for a peer whose
// user is unknown.
Q_DECLARE_METATYPE(std::optional<std::uint32_t>)

class InstanceChannelTest : public QObject {
    Q_OBJECT

private slots:
    void serverName_data();
    void serverName();
    void payloadLayout();
    void payloadRoundTrip_data();
    void payloadRoundTrip();
    void malformedPayloads_data();
    void malformedPayloads();
    void recordsForCommandLine_data();
    void recordsForCommandLine();
    void handOverThroughSocket();
    void severalRecordsOnOneConnection();
    void meetRunningInstance_data();
    void meetRunningInstance();
    void secondListenerIsRefused();
    void malformedRecordIsIgnored();
    void noInstanceFound();
    void privateFolder_data();
    void privateFolder();
    void acceptsPeer_data();
    void acceptsPeer();
    void peerUserIdOfRealSockets();
    void otherUsersClientIsDropped();
    void otherUsersServerIsNotUsed();
};

// The expected names are written out in full, as folder, id, user number and display, so a change
// to any part of the name shows up here. Two builds that form the name differently would not find
// each other.
void InstanceChannelTest::serverName_data() {
    QTest::addColumn<uint>("user");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("runtimeDir");
    QTest::addColumn<QString>("expected");

    const QString id = QStringLiteral("{6F1C2B8E-3D4A-4E57-9B21-8C0D5A7E3F19}");
    QTest::newRow("X11 in runtime folder") << 1000u << ":0"
                                           << "/run/user/1000"
                                           << "/run/user/1000/" + id + "-1000-:0";
    QTest::newRow("Wayland") << 1000u << "wayland-0"
                             << "/run/user/1000"
                             << "/run/user/1000/" + id + "-1000-wayland-0";
    // Without a runtime folder: the user's private folder in /tmp, whatever $TMPDIR says.
    QTest::newRow("no runtime folder") << 42u << ":1"
                                       << ""
                                       << "/tmp/trelvane-42/" + id + "-42-:1";
    // "run" is not an absolute path, so it counts as no runtime folder at all and the result
    // equals the row above.
    QTest::newRow("relative runtime folder ignored") << 42u << ":1"
                                                     << "run"
                                                     << "/tmp/trelvane-42/" + id + "-42-:1";
    // A slash would split the socket's file name into folders, so each one becomes an underscore:
    // "/tmp/wl" gives "_tmp_wl".
    QTest::newRow("slash in display") << 7u << "/tmp/wl"
                                      << ""
                                      << "/tmp/trelvane-7/" + id + "-7-_tmp_wl";
}

void InstanceChannelTest::serverName() {
    QFETCH(uint, user);
    QFETCH(QString, display);
    QFETCH(QString, runtimeDir);
    QFETCH(QString, expected);
    // TMPDIR is pointed elsewhere for the call, so a name built from the general temporary folder
    // would start with /var/tmp and fail the comparison.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/var/tmp");
    QCOMPARE(InstanceChannel::serverName(user, display, runtimeDir), expected);
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing, so isNull restores either state exactly.
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
}

// Pins the bytes on the wire, which the round-trip test cannot do: an encoder and decoder changed
// in the same way would still agree with each other.
void InstanceChannelTest::payloadLayout() {
    const QByteArray payload = InstanceChannel::encodePayload(QStringLiteral("a\u00e9"));
    // The hand-over mark {4C8D2E91-7B35-4A6F-B0E2-95D1C3F7A048} in its binary layout, then
    // UTF-16LE text and a 2-byte NUL.
    const QByteArray expected =
        QByteArray::fromHex("912e8d4c357b6f4ab0e295d1c3f7a048") + QByteArray("a\0\xe9\0\0\0", 6);
    QCOMPARE(payload.toHex(), expected.toHex());
    // The header is two little-endian 32-bit numbers, the kind and the payload length. Here the
    // kind is 1 and the length is 0x16 = 22: 16 bytes of mark, 4 of text and 2 of NUL.
    QCOMPARE(InstanceChannel::encodeRecord(1, payload).left(8).toHex(), QByteArray("0100000016000000"));
}

void InstanceChannelTest::payloadRoundTrip_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/home/ann/talk.ppt";
    QTest::newRow("spaces and accents") << QString::fromUtf8("/home/zoë/My Talks/Q3 review.ppt");
    // This character takes two UTF-16 units, so it shows that surrogate pairs survive the trip.
    QTest::newRow("outside the basic plane") << QString::fromUtf8("/tmp/\U0001F600.ppt");
    // An empty path is a valid payload of 18 bytes, mark and NUL alone; a start without arguments
    // sends one.
    QTest::newRow("empty") << "";
}

void InstanceChannelTest::payloadRoundTrip() {
    QFETCH(QString, path);
    QCOMPARE(InstanceChannel::decodePayload(InstanceChannel::encodePayload(path)),
             std::optional<QString>(path));
}

void InstanceChannelTest::malformedPayloads_data() {
    QTest::addColumn<QByteArray>("payload");
    // The good payload has 28 bytes: 16 of mark, 10 for the five characters and 2 of NUL. The rows
    // below damage it in one place each.
    const QByteArray good = InstanceChannel::encodePayload(QStringLiteral("x.ppt"));
    QByteArray otherMark = good;
    // Flipping a single bit inside the mark is enough, so the decoder has to compare the mark
    // exactly.
    otherMark[3] = static_cast<char>(otherMark[3] ^ 1);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("mark only") << good.left(16);
    QTest::newRow("other mark") << otherMark;
    QTest::newRow("no NUL") << good.chopped(2);
    // 27 bytes leave half a UTF-16 unit at the end, which must be refused rather than rounded
    // down.
    QTest::newRow("odd byte after text") << good.chopped(1);
}

void InstanceChannelTest::malformedPayloads() {
    QFETCH(QByteArray, payload);
    QVERIFY(!InstanceChannel::decodePayload(payload));
    // A valid kind does not rescue a bad payload: decoding the record applies the same checks.
    QVERIFY(!InstanceChannel::decodeRecord(InstanceChannel::file, payload));
}

// Each row gives a whole command line, the one kind that all its records must have, and the paths
// in the order of the records.
void InstanceChannelTest::recordsForCommandLine_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<uint>("kind");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("file") << "TrelvaneFC a.ppt" << uint(InstanceChannel::file) << QStringList{"a.ppt"};
    QTest::newRow("list file") << "TrelvaneFC /files list.txt" << uint(InstanceChannel::listFile)
                               << QStringList{"list.txt"};
    QTest::newRow("list file, later arguments ignored")
        << "TrelvaneFC /files list.txt b.ppt" << uint(InstanceChannel::listFile) << QStringList{"list.txt"};
    // The switch is matched with its case, so in capitals it starts no list: list.txt goes over as
    // an ordinary file, and /FILES itself yields no record.
    QTest::newRow("/FILES is a file")
        << "TrelvaneFC /FILES list.txt" << uint(InstanceChannel::file) << QStringList{"list.txt"};
    QTest::newRow("/addin not passed on")
        << "TrelvaneFC /addin a.ppt" << uint(InstanceChannel::file) << QStringList{"a.ppt"};
    QTest::newRow("every argument, in order")
        << "TrelvaneFC a.ppt \"my talks/b.ppt\" c.pps" << uint(InstanceChannel::file)
        << QStringList{"a.ppt", "my talks/b.ppt", "c.pps"};
    // A start without arguments still sends one record, with an empty path, so that the running
    // instance is activated.
    QTest::newRow("no argument") << "TrelvaneFC" << uint(InstanceChannel::activate) << QStringList{""};
}

void InstanceChannelTest::recordsForCommandLine() {
    QFETCH(QString, commandLine);
    QFETCH(uint, kind);
    QFETCH(QStringList, paths);
    const QList<QByteArray> records = InstanceChannel::recordsFor(ProgramArguments(commandLine));
    // Comparing the sizes first keeps paths[i] in range in the loop.
    QCOMPARE(records.size(), paths.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        // The kind is stored low byte first, so for these small values the first byte is the whole
        // kind.
        QCOMPARE(uint(quint8(records[i][0])), kind);
        // The payload begins after the 8 header bytes, and decodeRecord takes the kind separately.
        const auto handOver = InstanceChannel::decodeRecord(kind, records[i].mid(8));
        QVERIFY(handOver);
        // The running instance gets the path resolved in this process's working folder.
        QCOMPARE(handOver->path, paths[i].isEmpty() ? paths[i] : QDir::current().absoluteFilePath(paths[i]));
    }
}

namespace {

// A channel of user 1 on display ":9" in a runtime folder of its own, with spies on what it is
// handed, and a client socket; it is not listening yet.
struct ChannelSetUp {
    // The order of the members matters. Each is built from those above it, and destruction runs
    // backwards, so the client and channel are gone before the folder is removed. The tests also
    // unpack all seven by position, so a new or moved member means changing their bindings.
    QTemporaryDir runtime;
    // The 1 only becomes part of the name; listening is expected to work whichever user runs the
    // test.
    const QString name = InstanceChannel::serverName(1, QStringLiteral(":9"), runtime.path());
    InstanceChannel channel{name};
    QSignalSpy activated{&channel, &InstanceChannel::activationRequested};
    QSignalSpy files{&channel, &InstanceChannel::fileHandedOver};
    QSignalSpy lists{&channel, &InstanceChannel::listFileHandedOver};
    QLocalSocket client;

    // Listens, connects the client and reads the identity the channel greets it with.
    void listenAndGreet() {
        // A failed check in here returns from this function alone, so callers must test
        // currentTestFailed() before they go on.
        QCOMPARE(channel.listen(), Listening::listening);
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(5000));
        // The connection can be made before the channel has served it. This wait runs the event
        // loop, in which the channel accepts the client and sends its 16 bytes.
        QTRY_COMPARE(client.bytesAvailable(), qint64(16));
        QCOMPARE(client.read(16), InstanceChannel::identity());
    }
};

} // namespace

void InstanceChannelTest::handOverThroughSocket() {
    // The client side blocks, so the test plays it by hand while its loop serves the channel.
    ChannelSetUp setUp;
    // A reference, so the names stand for the members of setUp themselves; the channel and sockets
    // cannot be copied.
    auto& [runtime, name, channel, activated, files, lists, client] = setUp;
    setUp.listenAndGreet();
    if (QTest::currentTestFailed())
        return;
    // "T" takes the place of the program name, and the quotes keep the path with its space as one
    // argument.
    const QList<QByteArray> records =
        InstanceChannel::recordsFor(ProgramArguments(QStringLiteral("T /files \"my list.txt\"")));
    QCOMPARE(records.size(), 1);
    client.write(records.front());
    QTRY_COMPARE(lists.size(), 1);
    QCOMPARE(lists[0][0].toString(), QDir::current().absoluteFilePath(QStringLiteral("my list.txt")));
    // Handing over a list also asks for activation, once for the record, and is not reported as a
    // file.
    QCOMPARE(activated.size(), 1);
    QCOMPARE(files.size(), 0);
    // A dropped connection ends the wait too, so that the next line fails at once instead of the
    // wait running out its time.
    QTRY_VERIFY(client.bytesAvailable() > 0 || client.state() == QLocalSocket::UnconnectedState);
    // The byte 1 is the acknowledgement of a record.
    QCOMPARE(client.read(1), QByteArray("\x01", 1));
}

// The records of one start arrive on one connection, each acted on and acknowledged in turn, also
// when they come in one piece or split inside a record; the connection stays open for more.
void InstanceChannelTest::severalRecordsOnOneConnection() {
    ChannelSetUp setUp;
    auto& [runtime, name, channel, activated, files, lists, client] = setUp;
    setUp.listenAndGreet();
    if (QTest::currentTestFailed())
        return;
    const QList<QByteArray> records = InstanceChannel::recordsFor(
        ProgramArguments::fromArguments({"T", "/d/a.ppt", "/d/b.ppt", "/d/c.ppt"}));
    QCOMPARE(records.size(), 3);
    // Two whole records and the first 5 bytes of the third go out together. The cut lies inside
    // the 8-byte header, so the channel must act on the first two and keep the fragment until the
    // rest comes.
    client.write(records[0] + records[1] + records[2].left(5));
    QTRY_COMPARE(files.size(), 2);
    QTRY_COMPARE(client.bytesAvailable(), qint64(2));
    client.write(records[2].mid(5));
    QTRY_COMPARE(files.size(), 3);
    // One acknowledgement per record: two after the first write, the third only once its record is
    // complete.
    QTRY_COMPARE(client.bytesAvailable(), qint64(3));
    QCOMPARE(client.readAll(), QByteArray("\x01\x01\x01", 3));
    QCOMPARE(files[0][0].toString(), QStringLiteral("/d/a.ppt"));
    QCOMPARE(files[1][0].toString(), QStringLiteral("/d/b.ppt"));
    QCOMPARE(files[2][0].toString(), QStringLiteral("/d/c.ppt"));
    QCOMPARE(activated.size(), 3);
    QCOMPARE(client.state(), QLocalSocket::ConnectedState);
}

namespace {

// A running instance on a thread of its own whose event loop starts only after `lateBy`, as the
// program's does once its window is made. It records the files handed to it.
class LateInstance : public QThread {
public:
    LateInstance(QString name, std::chrono::milliseconds lateBy) : name_(std::move(name)), lateBy_(lateBy) {}

    // Waits until the instance has taken its name; whether it listens.
    bool waitUntilListening() {
        // run() releases the semaphore once, so this may be called once; a second call would block
        // forever. The acquire also orders the threads, which is why listening_ needs no lock: it
        // is written before the release and read after it.
        up_.acquire();
        return listening_;
    }

    QStringList files() const {
        // The list is appended to on the instance's thread and read from the test's.
        QMutexLocker lock(&mutex_);
        return files_;
    }

protected:
    void run() override {
        // Made inside run() so that the channel belongs to this thread and is served by its event
        // loop, not by the test's.
        InstanceChannel channel(name_);
        listening_ = channel.listen() == Listening::listening;
        // Connected before the event loop starts, so no file can arrive unrecorded. Without a
        // receiver object the function runs on the emitting thread, which is this one.
        QObject::connect(&channel, &InstanceChannel::fileHandedOver, [this](const QString& path) {
            QMutexLocker lock(&mutex_);
            files_.append(path);
        });
        // Released before the sleep: from here on clients can connect, but nothing greets them
        // until exec() runs.
        up_.release();
        std::this_thread::sleep_for(lateBy_);
        exec();
    }

private:
    QString name_;
    std::chrono::milliseconds lateBy_;
    QSemaphore up_;
    bool listening_ = false;
    mutable QMutex mutex_;
    QStringList files_;
};

} // namespace

void InstanceChannelTest::meetRunningInstance_data() {
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("listening"); // Listening
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("problem");
    // The name's lock is held but nobody ever listens: the start gives up and says why.
    QTest::newRow("never listens") << "lock only" << int(Listening::otherInstance) << false
                                   << "did not start listening within 0.3 s";
    // The holder ends while the start waits: the start takes the name.
    QTest::newRow("holder ends") << "lock released" << int(Listening::listening) << false << "";
    // The instance listens but answers only once its event loop runs: the start waits for it and
    // hands over every file.
    QTest::newRow("answers late") << "late instance" << int(Listening::otherInstance) << true << "";
}

void InstanceChannelTest::meetRunningInstance() {
    QFETCH(QString, holder);
    QFETCH(int, listening);
    QFETCH(bool, found);
    QFETCH(QString, problem);
    QTemporaryDir runtime;
    // A fresh folder per row, so neither a lock nor a socket of an earlier row is met.
    const QString name = InstanceChannel::serverName(1, QStringLiteral(":9"), runtime.path());

    // The same file the channel locks to own its name, so holding it looks like an instance that
    // has the name but no socket yet.
    QLockFile lock(name + QStringLiteral(".lock"));
    std::unique_ptr<LateInstance> instance;
    // Declared after the lock, so that if a failed check returns early the thread is joined before
    // the lock it uses is destroyed.
    std::jthread releaser;
    if (holder == QLatin1String("late instance")) {
        instance = std::make_unique<LateInstance>(name, std::chrono::milliseconds(300));
        instance->start();
        QVERIFY(instance->waitUntilListening());
    } else {
        QVERIFY(lock.tryLock(0));
        if (holder == QLatin1String("lock released"))
            releaser = std::jthread([&lock] {
                // The delay lets the first listen() below still find the lock held; the release
                // then falls into the wait of meetRunningInstance.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                lock.unlock();
            });
    }

    InstanceChannel channel(name);
    QCOMPARE(channel.listen(), Listening::otherInstance);
    // The row that must give up waits 300 ms, which its expected message states as 0.3 s, so
    // change both together. The other rows get a generous limit and end as soon as the matter is
    // settled.
    const auto startUpWait = std::chrono::milliseconds(holder == QLatin1String("lock only") ? 300 : 30000);
    InstanceChannel::Meeting meeting = channel.meetRunningInstance(
        startUpWait, std::chrono::milliseconds(30000), std::chrono::milliseconds(20));
    if (releaser.joinable())
        releaser.join();
    QCOMPARE(int(meeting.listening), listening);
    QCOMPARE(bool(meeting.instance), found);
    // Every text contains the empty one, so a row that expects no problem has to check for
    // emptiness itself.
    QVERIFY2(problem.isEmpty() ? meeting.problem.isEmpty() : meeting.problem.contains(problem),
             qPrintable(meeting.problem));
    // Only the late row gets here with an instance, and the check of `found` above makes the
    // dereference valid.
    if (instance) {
        QVERIFY(InstanceChannel::handOver(*meeting.instance,
                                          ProgramArguments::fromArguments({"T", "/d/a.ppt", "/d/b.ppt"}),
                                          std::chrono::milliseconds(30000)));
        // Read without waiting: once handOver has succeeded, both files must already have been
        // acted on.
        QCOMPARE(instance->files(), (QStringList{QStringLiteral("/d/a.ppt"), QStringLiteral("/d/b.ppt")}));
        // The files were served by the event loop, so it is running and quit() takes effect.
        // Waiting for the thread is needed because a QThread must not be destroyed while it runs.
        instance->quit();
        QVERIFY(instance->wait(30000));
    }
}

void InstanceChannelTest::secondListenerIsRefused() {
    QTemporaryDir runtime;
    const QString name = InstanceChannel::serverName(1, QStringLiteral(":9"), runtime.path());
    // Stays alive through the test, since it must hold the name while the second channel tries to
    // take it.
    InstanceChannel first(name);
    QCOMPARE(first.listen(), Listening::listening);
    InstanceChannel second(name);
    QCOMPARE(second.listen(), Listening::otherInstance);
    // Another display is another instance.
    InstanceChannel otherDisplay(InstanceChannel::serverName(1, QStringLiteral(":10"), runtime.path()));
    QCOMPARE(otherDisplay.listen(), Listening::listening);
}

void InstanceChannelTest::malformedRecordIsIgnored() {
    ChannelSetUp setUp;
    auto& [runtime, name, channel, activated, files, lists, client] = setUp;
    // Listens without reading the greeting, so the greeting's bytes are still counted below.
    QCOMPARE(channel.listen(), Listening::listening);

    client.connectToServer(name);
    QVERIFY(client.waitForConnected(5000));
    QByteArray badPayload = InstanceChannel::encodePayload(QStringLiteral("x.ppt"));
    // Spoils the mark but leaves the header and length right, so the channel can tell where the
    // record ends and the fault lies in the payload alone.
    badPayload[0] = 'X';
    client.write(InstanceChannel::encodeRecord(InstanceChannel::file, badPayload));
    // The record is answered (so the sender does not wait) but has no effect.
    QTRY_VERIFY(client.bytesAvailable() >= 17);
    QCOMPARE(activated.size(), 0);
    QCOMPARE(files.size(), 0);
}

void InstanceChannelTest::noInstanceFound() {
    QTemporaryDir runtime;
    const QString name = InstanceChannel::serverName(1, QStringLiteral(":9"), runtime.path());
    // Nothing ever listened in this new folder, so the search must come back empty.
    QVERIFY(!InstanceChannel::findRunningInstance(name, std::chrono::milliseconds(200)));
}

void InstanceChannelTest::privateFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // empty when the folder may hold the socket
    QTest::newRow("made") << "missing"
                          << "";
    QTest::newRow("existing 0700") << "0700"
                                   << "";
    QTest::newRow("mode 0755") << "0755"
                               << "has mode 0755, not 0700";
    QTest::newRow("mode 0777") << "0777"
                               << "has mode 0777, not 0700";
    QTest::newRow("another owner") << "owner"
                                   << "belongs to another user";
    QTest::newRow("link to a good folder") << "link"
                                           << "is a symbolic link";
    QTest::newRow("a file") << "file"
                            << "is not a folder";
}

// The folder of the socket: made 0700 when missing, else used only when it is this user's own real
// folder with mode 0700; a refused folder is left as it is and no socket is made in it.
void InstanceChannelTest::privateFolder() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("trelvane-test"));
    const QByteArray native = QFile::encodeName(folder);
    const auto user = static_cast<std::uint32_t>(::getuid());
    if (kind == QLatin1String("0700") || kind == QLatin1String("0755") || kind == QLatin1String("0777") ||
        kind == QLatin1String("owner")) {
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
        // mkdir's mode is cut by the process's umask, for example 0777 to 0755 under 022, while
        // chmod sets it exactly. The row's name is read as an octal number.
        QCOMPARE(::chmod(native.constData(), kind == QLatin1String("owner") ? 0700 : kind.toUInt(nullptr, 8)),
                 0);
        if (kind == QLatin1String("owner")) {
            if (::getuid() != 0)
                QSKIP("giving a folder to another user needs root");
            // The mode stays 0700 and -1 leaves the group alone, so the owner is the one thing
            // wrong with this folder.
            QCOMPARE(::chown(native.constData(), 1, static_cast<gid_t>(-1)), 0);
        }
    } else if (kind == QLatin1String("link")) {
        // The target would pass as a folder, so a refusal can only come from looking at the link
        // itself.
        const QString target = scratch.filePath(QStringLiteral("real"));
        QCOMPARE(::mkdir(QFile::encodeName(target).constData(), 0700), 0);
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), native.constData()), 0);
    } else if (kind == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // lstat does not follow a link, so for the link row this records the link and not its target.
    struct stat before {};
    const bool existed = ::lstat(native.constData(), &before) == 0;

    // The result is the problem as text, beginning with the folder's path, or empty when the
    // folder may be used.
    const QString found = InstanceChannel::preparePrivateFolder(folder, user);
    if (problem.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found));
        struct stat made {};
        QCOMPARE(::lstat(native.constData(), &made), 0);
        QVERIFY(S_ISDIR(made.st_mode));
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky, none of which may be set.
        QCOMPARE(made.st_mode & 07777, mode_t(0700));
        QCOMPARE(made.st_uid, ::getuid());
    } else {
        QVERIFY2(found.contains(problem), qPrintable(found));
        QVERIFY(found.startsWith(folder));
        QVERIFY(existed);
        struct stat after {};
        QCOMPARE(::lstat(native.constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        // The same inode shows that the refused entry was not removed and made anew.
        QCOMPARE(after.st_ino, before.st_ino);
    }
    // Runs after the preparation because it makes no allowance for the "made" row, whose folder
    // exists only by now; on the same folder both must give the same answer.
    QCOMPARE(InstanceChannel::checkPrivateFolder(folder, user), found);

    // Listening follows the check.
    const QString name = InstanceChannel::serverName(user, QStringLiteral(":9"), folder);
    InstanceChannel channel(name);
    QCOMPARE(channel.listen(), problem.isEmpty() ? Listening::listening : Listening::unavailable);
    if (!problem.isEmpty()) {
        QVERIFY(!QFileInfo::exists(name));
        QVERIFY(!QFileInfo::exists(name + QStringLiteral(".lock")));
    }
}

void InstanceChannelTest::acceptsPeer_data() {
    QTest::addColumn<std::optional<std::uint32_t>>("peer");
    QTest::addColumn<uint>("own");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same user") << std::optional<std::uint32_t>(1000) << 1000u << true;
    QTest::newRow("root and root") << std::optional<std::uint32_t>(0) << 0u << true;
    QTest::newRow("another user") << std::optional<std::uint32_t>(1001) << 1000u << false;
    // Root gets no exception in either direction: the two numbers must be equal.
    QTest::newRow("root peer of a user") << std::optional<std::uint32_t>(0) << 1000u << false;
    QTest::newRow("user peer of root") << std::optional<std::uint32_t>(1000) << 0u << false;
    // A peer whose user cannot be found out is refused.
    QTest::newRow("unknown peer") << std::optional<std::uint32_t>() << 1000u << false;
}

void InstanceChannelTest::acceptsPeer() {
    QFETCH(std::optional<std::uint32_t>, peer);
    QFETCH(uint, own);
    QFETCH(bool, accepted);
    QCOMPARE(InstanceChannel::acceptsPeer(peer, own), accepted);
}

// The peer's user as the system reports it, on a socket pair and on both ends of a local socket.
void InstanceChannelTest::peerUserIdOfRealSockets() {
    std::array<int, 2> pair{};
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()), 0);
    // Both ends were made by this process, so the peer's user is its own.
    QCOMPARE(InstanceChannel::peerUserId(pair[0]), std::optional<std::uint32_t>(::getuid()));
    ::close(pair[0]);
    ::close(pair[1]);
    // Not a socket, or no descriptor: unknown.
    std::array<int, 2> pipe{};
    QCOMPARE(::pipe(pipe.data()), 0);
    // A pipe is an open descriptor but has no peer credentials, so the answer is empty and not
    // some default user; 0 would mean root.
    QCOMPARE(InstanceChannel::peerUserId(pipe[0]), std::optional<std::uint32_t>());
    ::close(pipe[0]);
    ::close(pipe[1]);
    QCOMPARE(InstanceChannel::peerUserId(-1), std::optional<std::uint32_t>());

    QTemporaryDir runtime;
    QLocalServer server;
    QVERIFY(server.listen(runtime.filePath(QStringLiteral("peer"))));
    QLocalSocket client;
    client.connectToServer(server.fullServerName());
    QVERIFY(client.waitForConnected(5000));
    // Blocks until the connection is there, so this test needs no event loop.
    QVERIFY(server.waitForNewConnection(5000));
    QLocalSocket* accepted = server.nextPendingConnection();
    QVERIFY(accepted);
    // Both directions matter: the channel judges its clients, and a start judges the instance it
    // has found.
    QCOMPARE(InstanceChannel::peerUserId(client.socketDescriptor()),
             std::optional<std::uint32_t>(::getuid()));
    QCOMPARE(InstanceChannel::peerUserId(accepted->socketDescriptor()),
             std::optional<std::uint32_t>(::getuid()));
}

namespace {

// Runs `body` in a child process as user 1; the child's exit status is body's result.
template <typename Body> pid_t runAsOtherUser(Body body) {
    // The child goes on with a copy of everything `body` refers to. If fork fails the result is
    // -1, which the callers check for.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, since after giving up root the process could no longer change it.
        // Status 90 lies apart from the results of the bodies, and _exit keeps the child from
        // running the test program's own exit handlers.
        if (::setgid(1) != 0 || ::setuid(1) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    return child;
}

// Blocks until the child ends; -1 means that it could not be waited for or was ended by a signal.
int exitStatus(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool fillAddress(sockaddr_un& address, const QByteArray& path) {
    address.sun_family = AF_UNIX;
    // The path must leave room for its NUL: if sun_path has 108 bytes, the longest path that fits
    // has 107.
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    // The extra byte copies the NUL that QByteArray keeps after its data.
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    return true;
}

} // namespace

// A process of another user that reaches the socket gets nothing and hands nothing over.
void InstanceChannelTest::otherUsersClientIsDropped() {
    if (::getuid() != 0)
        QSKIP("connecting as another user needs root");
    QTemporaryDir runtime;
    const QString name = InstanceChannel::serverName(0, QStringLiteral(":9"), runtime.path());
    InstanceChannel channel(name);
    QCOMPARE(channel.listen(), Listening::listening);
    QSignalSpy activated(&channel, &InstanceChannel::activationRequested);
    QSignalSpy files(&channel, &InstanceChannel::fileHandedOver);
    // Opened up after the check, so that the other user can connect at all.
    QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
    // Connecting to a socket file needs write permission on it, besides passage through the
    // folder.
    QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0777), 0);

    sockaddr_un address{};
    QVERIFY(fillAddress(address, QFile::encodeName(name)));
    // Built before the fork, so that the child has nothing left to do but system calls.
    const QByteArray record = InstanceChannel::encodeRecord(
        InstanceChannel::file, InstanceChannel::encodePayload(QStringLiteral("/d/x.ppt")));
    const pid_t child = runAsOtherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // A child that never got through reports 2, so a failed connection cannot pass for a
        // dropped one.
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return 2;
        (void)!::write(fd, record.constData(), static_cast<std::size_t>(record.size()));
        char byte;
        const ssize_t n = ::read(fd, &byte, 1);
        return n <= 0 ? 0 : 1; // the server closed (or reset) without a byte, or answered
    });
    QVERIFY(child > 0);
    // The test's event loop serves the channel while the child waits for its answer.
    int status = -1;
    // Remembers that the child was reaped. QTRY may evaluate its condition again, and a second
    // waitpid for the same child would fail.
    bool ended = false;
    const auto reaped = [&] {
        // WNOHANG returns at once; a blocking wait would stop the event loop, and the child would
        // wait for a channel that is not served.
        ended = ended || ::waitpid(child, &status, WNOHANG) == child;
        return ended;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reaped(), 30000);
    // Must come before WEXITSTATUS, which has a meaning only for a child that exited by itself.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(activated.size(), 0);
    QCOMPARE(files.size(), 0);
}

// A socket of the right name held by another user's process is not handed anything.
void InstanceChannelTest::otherUsersServerIsNotUsed() {
    if (::getuid() != 0)
        QSKIP("listening as another user needs root");
    QTemporaryDir scratch;
    // User 1 must be able to create its socket in this folder, which root owns.
    QCOMPARE(::chmod(QFile::encodeName(scratch.path()).constData(), 0777), 0);
    const QString name = scratch.filePath(QStringLiteral("taken"));
    sockaddr_un address{};
    QVERIFY(fillAddress(address, QFile::encodeName(name)));
    // The child sends the genuine identity, so its user is the only thing that can give it away.
    const QByteArray identity = InstanceChannel::identity();
    // Tells the parent when the child listens. If the child fails earlier, its end closes and the
    // parent's read returns 0, which fails the test instead of hanging it; for that the parent
    // must close its own write end first.
    std::array<int, 2> ready{};
    QCOMPARE(::pipe(ready.data()), 0);
    const pid_t child = runAsOtherUser([&] {
        ::close(ready[0]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 1) != 0)
            return 2;
        (void)!::write(ready[1], "r", 1);
        ::close(ready[1]);
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0)
            return 3;
        (void)!::write(connection, identity.constData(), static_cast<std::size_t>(identity.size()));
        char buffer[256];
        ssize_t received = 0;
        // Reads until the other side closes the connection, so anything sent at any time before
        // that is counted.
        for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;)
            received += n;
        return received == 0 ? 0 : 1; // nothing was sent to it
    });
    QVERIFY(child > 0);
    ::close(ready[1]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);

    bool otherUser = false;
    // This may block, since the child answers from its own process. The flag tells a name held by
    // another user apart from no instance at all.
    QVERIFY(!InstanceChannel::findRunningInstance(name, std::chrono::milliseconds(5000), &otherUser));
    QVERIFY(otherUser);
    // Status 0 means that the child was connected to and received nothing; 2 and 3 mean that it
    // could not listen or accept.
    QCOMPARE(exitStatus(child), 0);
}

// Gives the tests an application object and event loop without a display. The moc output is
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(InstanceChannelTest)
#include "InstanceChannelTest.moc"
