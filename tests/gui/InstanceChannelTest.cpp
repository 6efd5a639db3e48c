#include "gui/CommandLine.h"
#include "gui/InstanceChannel.h"

#include <QDir>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using trelvane::gui::CommandLine;
using trelvane::gui::InstanceChannel;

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
    void recordForCommandLine_data();
    void recordForCommandLine();
    void handOverThroughSocket();
    void secondListenerIsRefused();
    void malformedRecordIsIgnored();
    void noInstanceFound();
};

void InstanceChannelTest::serverName_data() {
    QTest::addColumn<uint>("user");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("runtimeDir");
    QTest::addColumn<QString>("expected");

    const QString id = QStringLiteral("{6F1C2B8E-3D4A-4E57-9B21-8C0D5A7E3F19}");
    QTest::newRow("X11 in runtime folder") << 1000u << ":0" << "/run/user/1000" << "/run/user/1000/" + id + "-1000-:0";
    QTest::newRow("Wayland") << 1000u << "wayland-0" << "/run/user/1000" << "/run/user/1000/" + id + "-1000-wayland-0";
    QTest::newRow("no runtime folder") << 42u << ":1" << "" << id + "-42-:1";
    QTest::newRow("relative runtime folder ignored") << 42u << ":1" << "run" << id + "-42-:1";
    QTest::newRow("slash in display") << 7u << "/tmp/wl" << "" << id + "-7-_tmp_wl";
}

void InstanceChannelTest::serverName() {
    QFETCH(uint, user);
    QFETCH(QString, display);
    QFETCH(QString, runtimeDir);
    QFETCH(QString, expected);
    QCOMPARE(InstanceChannel::serverName(user, display, runtimeDir), expected);
}

void InstanceChannelTest::payloadLayout() {
    const QByteArray payload = InstanceChannel::encodePayload(QStringLiteral("a\u00e9"));
    // The hand-over mark {4C8D2E91-7B35-4A6F-B0E2-95D1C3F7A048} in its binary layout, then
    // UTF-16LE text and a 2-byte NUL.
    const QByteArray expected = QByteArray::fromHex("912e8d4c357b6f4ab0e295d1c3f7a048") + QByteArray("a\0\xe9\0\0\0", 6);
    QCOMPARE(payload.toHex(), expected.toHex());
    QCOMPARE(InstanceChannel::encodeRecord(1, payload).left(8).toHex(), QByteArray("0100000016000000"));
}

void InstanceChannelTest::payloadRoundTrip_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/home/ann/talk.ppt";
    QTest::newRow("spaces and accents") << QString::fromUtf8("/home/zoë/My Talks/Q3 review.ppt");
    QTest::newRow("outside the basic plane") << QString::fromUtf8("/tmp/\U0001F600.ppt");
    QTest::newRow("empty") << "";
}

void InstanceChannelTest::payloadRoundTrip() {
    QFETCH(QString, path);
    QCOMPARE(InstanceChannel::decodePayload(InstanceChannel::encodePayload(path)), std::optional<QString>(path));
}

void InstanceChannelTest::malformedPayloads_data() {
    QTest::addColumn<QByteArray>("payload");
    const QByteArray good = InstanceChannel::encodePayload(QStringLiteral("x.ppt"));
    QByteArray otherMark = good;
    otherMark[3] = static_cast<char>(otherMark[3] ^ 1);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("mark only") << good.left(16);
    QTest::newRow("other mark") << otherMark;
    QTest::newRow("no NUL") << good.chopped(2);
    QTest::newRow("odd byte after text") << good.chopped(1);
}

void InstanceChannelTest::malformedPayloads() {
    QFETCH(QByteArray, payload);
    QVERIFY(!InstanceChannel::decodePayload(payload));
    QVERIFY(!InstanceChannel::decodeRecord(InstanceChannel::file, payload));
}

void InstanceChannelTest::recordForCommandLine_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<uint>("kind");
    QTest::addColumn<QString>("path");
    QTest::newRow("file") << "TrelvaneFC a.ppt" << uint(InstanceChannel::file) << "a.ppt";
    QTest::newRow("list file") << "TrelvaneFC /files list.txt" << uint(InstanceChannel::listFile) << "list.txt";
    QTest::newRow("/FILES is a file") << "TrelvaneFC /FILES list.txt" << uint(InstanceChannel::file) << "list.txt";
    QTest::newRow("/addin not passed on") << "TrelvaneFC /addin a.ppt" << uint(InstanceChannel::file) << "a.ppt";
    QTest::newRow("first argument only") << "TrelvaneFC a.ppt b.ppt" << uint(InstanceChannel::file) << "a.ppt";
    QTest::newRow("no argument") << "TrelvaneFC" << uint(InstanceChannel::activate) << "";
}

void InstanceChannelTest::recordForCommandLine() {
    QFETCH(QString, commandLine);
    QFETCH(uint, kind);
    QFETCH(QString, path);
    const QByteArray record = InstanceChannel::recordFor(CommandLine(commandLine));
    QCOMPARE(uint(quint8(record[0])), kind);
    const auto handOver = InstanceChannel::decodeRecord(kind, record.mid(8));
    QVERIFY(handOver);
    // The running instance gets the path resolved in this process's working folder.
    QCOMPARE(handOver->path, path.isEmpty() ? path : QDir::current().absoluteFilePath(path));
}

void InstanceChannelTest::handOverThroughSocket() {
    QTemporaryDir runtime;
    const QString name = InstanceChannel::serverName(1, QStringLiteral(":9"), runtime.path());
    InstanceChannel channel(name);
    QVERIFY(channel.listen());
    QSignalSpy activated(&channel, &InstanceChannel::activationRequested);
    QSignalSpy files(&channel, &InstanceChannel::fileHandedOver);
    QSignalSpy lists(&channel, &InstanceChannel::listFileHandedOver);

    // The client side blocks, so it runs as a queued call while the test's loop serves the channel.
    bool found = false;
    bool delivered = false;
    QLocalSocket client;
    client.connectToServer(name);
    QVERIFY(client.waitForConnected(5000));
    QTRY_COMPARE(client.bytesAvailable(), qint64(16));
    found = client.read(16) == InstanceChannel::identity();
    QVERIFY(found);
    client.write(InstanceChannel::recordFor(CommandLine(QStringLiteral("T /files \"my list.txt\""))));
    QTRY_COMPARE(lists.size(), 1);
    QCOMPARE(lists[0][0].toString(), QDir::current().absoluteFilePath(QStringLiteral("my list.txt")));
    QCOMPARE(activated.size(), 1);
    QCOMPARE(files.size(), 0);
    QTRY_VERIFY(client.bytesAvailable() > 0 || client.state() == QLocalSocket::UnconnectedState);
    delivered = client.read(1) == QByteArray("\x01", 1);
    QVERIFY(delivered);
}

void InstanceChannelTest::secondListenerIsRefused() {
    QTemporaryDir runtime;
    const QString name = InstanceChannel::serverName(1, QStringLiteral(":9"), runtime.path());
    InstanceChannel first(name);
    QVERIFY(first.listen());
    InstanceChannel second(name);
    QVERIFY(!second.listen());
    // Another display is another instance.
    InstanceChannel otherDisplay(InstanceChannel::serverName(1, QStringLiteral(":10"), runtime.path()));
    QVERIFY(otherDisplay.listen());
}

void InstanceChannelTest::malformedRecordIsIgnored() {
    QTemporaryDir runtime;
    const QString name = InstanceChannel::serverName(1, QStringLiteral(":9"), runtime.path());
    InstanceChannel channel(name);
    QVERIFY(channel.listen());
    QSignalSpy activated(&channel, &InstanceChannel::activationRequested);
    QSignalSpy files(&channel, &InstanceChannel::fileHandedOver);

    QLocalSocket client;
    client.connectToServer(name);
    QVERIFY(client.waitForConnected(5000));
    QByteArray badPayload = InstanceChannel::encodePayload(QStringLiteral("x.ppt"));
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
    QVERIFY(!InstanceChannel::findRunningInstance(name, std::chrono::milliseconds(200)));
}

QTEST_GUILESS_MAIN(InstanceChannelTest)
#include "InstanceChannelTest.moc"
