#include "gui/InstanceChannel.h"

#include "gui/LocalPath.h"
#include "gui/ProgramArguments.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QUuid>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace trelvane::gui {

namespace {

// Fixed identifiers of this program: the instance name, the identity the running instance answers
// with, and the hand-over payload's mark.
constexpr const char* instanceIdentifier = "{6F1C2B8E-3D4A-4E57-9B21-8C0D5A7E3F19}";
constexpr const char* identityIdentifier = "{A3E95D17-62B0-4F8C-8E4D-1B7C90F2A5E6}";
constexpr const char* handOverIdentifier = "{4C8D2E91-7B35-4A6F-B0E2-95D1C3F7A048}";

constexpr qsizetype guidBytes = 16;
constexpr qsizetype headerBytes = 8;

// A GUID in its standard binary layout: 32-bit, 16-bit and 16-bit fields little-endian, then
// 8 bytes in order.
QByteArray binaryGuid(const char* text) {
    const QUuid uuid(QString::fromLatin1(text));
    QByteArray bytes(guidBytes, '\0');
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    qToLittleEndian<quint32>(uuid.data1, out);
    qToLittleEndian<quint16>(uuid.data2, out + 4);
    qToLittleEndian<quint16>(uuid.data3, out + 6);
    for (int i = 0; i < 8; ++i)
        out[8 + i] = uuid.data4[i];
    return bytes;
}

// Byte by byte: GCC 12 with the sanitizers warns falsely (-Warray-bounds) about the unaligned
// load of qFromLittleEndian when the array might be the shared empty one.
std::uint32_t readLittleEndian32(const QByteArray& bytes, qsizetype offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    return value;
}

} // namespace

QString InstanceChannel::serverName(std::uint32_t userId, const QString& display, const QString& runtimeDir) {
    QString shownDisplay = display;
    shownDisplay.replace(u'/', u'_');
    const QString name =
        QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(instanceIdentifier)).arg(userId).arg(shownDisplay);
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir))
        return QDir(runtimeDir).filePath(name);
    return QDir(privateFolder(userId)).filePath(name);
}

QString InstanceChannel::privateFolder(std::uint32_t userId) {
    return QStringLiteral("/tmp/trelvane-%1").arg(userId);
}

QString InstanceChannel::checkPrivateFolder(const QString& folder, std::uint32_t userId) {
    struct stat info {};
    if (::lstat(localPath(folder).c_str(), &info) != 0)
        return QStringLiteral("%1 cannot be examined (%2)")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(folder);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (info.st_uid != userId)
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if ((info.st_mode & 07777) != 0700)
        return QStringLiteral("%1 has mode %2, not 0700")
            .arg(folder)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

QString InstanceChannel::preparePrivateFolder(const QString& folder, std::uint32_t userId) {
    // mkdir never follows a link in the last component, and the umask can only remove bits: the
    // check below sees what is really there.
    if (::mkdir(localPath(folder).c_str(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("%1 cannot be made (%2)")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return checkPrivateFolder(folder, userId);
}

std::optional<std::uint32_t> InstanceChannel::peerUserId(qintptr socketDescriptor) {
    if (socketDescriptor < 0)
        return std::nullopt;
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return static_cast<std::uint32_t>(credentials.uid);
}

bool InstanceChannel::acceptsPeer(std::optional<std::uint32_t> peerUser, std::uint32_t ownUser) {
    return peerUser && *peerUser == ownUser;
}

QString InstanceChannel::currentServerName() {
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    return serverName(static_cast<std::uint32_t>(::getuid()), display,
                      qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

QByteArray InstanceChannel::identity() {
    return binaryGuid(identityIdentifier);
}

QByteArray InstanceChannel::encodePayload(const QString& path) {
    QByteArray payload = binaryGuid(handOverIdentifier);
    for (QChar c : path) {
        payload.append(static_cast<char>(c.unicode() & 0xFF));
        payload.append(static_cast<char>(c.unicode() >> 8));
    }
    payload.append(2, '\0');
    return payload;
}

std::optional<QString> InstanceChannel::decodePayload(const QByteArray& payload) {
    if (payload.size() <= guidBytes || !payload.startsWith(binaryGuid(handOverIdentifier)))
        return std::nullopt;
    QString path;
    for (qsizetype at = guidBytes; at + 1 < payload.size(); at += 2) {
        const auto unit =
            static_cast<char16_t>(static_cast<uchar>(payload[at]) | static_cast<uchar>(payload[at + 1]) << 8);
        if (unit == 0)
            return path;
        path.append(QChar(unit));
    }
    return std::nullopt; // no terminating NUL
}

QByteArray InstanceChannel::encodeRecord(std::uint32_t kind, const QByteArray& payload) {
    QByteArray record(headerBytes, '\0');
    auto* out = reinterpret_cast<uchar*>(record.data());
    qToLittleEndian<quint32>(kind, out);
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), out + 4);
    return record + payload;
}

QList<QByteArray> InstanceChannel::recordsFor(const ProgramArguments& commandLine) {
    if (commandLine.argumentCount() == 0)
        return {encodeRecord(activate, {})};
    // The running instance has a working folder of its own: a relative path must not reach it.
    const auto record = [](Kind kind, const QString& path) {
        return encodeRecord(kind, encodePayload(QFileInfo(path).absoluteFilePath()));
    };
    if (commandLine.hasSwitch(QStringLiteral("/files")))
        return {record(listFile, commandLine.argument(0))};
    QList<QByteArray> records;
    for (const QString& path : commandLine.arguments())
        records.append(record(file, path));
    return records;
}

std::optional<InstanceChannel::HandOver> InstanceChannel::decodeRecord(std::uint32_t kind,
                                                                       const QByteArray& payload) {
    if (kind == activate)
        return payload.isEmpty() ? std::optional<HandOver>(HandOver{activate, {}}) : std::nullopt;
    if (kind != file && kind != listFile)
        return std::nullopt;
    auto path = decodePayload(payload);
    if (!path)
        return std::nullopt;
    return HandOver{static_cast<Kind>(kind), *path};
}

InstanceChannel::InstanceChannel(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

InstanceChannel::~InstanceChannel() {
    if (server_)
        server_->close();
}

InstanceChannel::Listening InstanceChannel::listen() {
    const QString socketPath = QDir::isAbsolutePath(name_) ? name_ : QDir(QDir::tempPath()).filePath(name_);
    // The socket's folder must be this user's alone: without a runtime folder it is one made in
    // the shared /tmp, and one that someone else made, or made open, is not used.
    const auto userId = static_cast<std::uint32_t>(::getuid());
    const QString folder = QFileInfo(socketPath).path();
    const QString problem = folder == privateFolder(userId) ? preparePrivateFolder(folder, userId)
                                                            : checkPrivateFolder(folder, userId);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "TrelvaneFC: %s: running without passing files to a running window\n",
                     qPrintable(problem));
        return Listening::unavailable;
    }
    // The lock file is the instance marker: held while this process lives, released by the system
    // when it ends (a lock of a process that no longer exists is taken over). The socket itself
    // cannot be the marker, as listening replaces an existing socket file.
    if (!lock_) {
        lock_ = std::make_unique<QLockFile>(socketPath + QStringLiteral(".lock"));
        lock_->setStaleLockTime(0);
    }
    if (!lock_->isLocked() && !lock_->tryLock(0) && lock_->error() == QLockFile::LockFailedError)
        return Listening::otherInstance;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    }
    if (server_->isListening())
        return Listening::listening;
    // A socket file left by an ended instance goes; without the lock (it could not be made at
    // all) nothing is removed, and a name in use leaves this process on its own.
    if (lock_->isLocked())
        QLocalServer::removeServer(name_);
    return server_->listen(name_) ? Listening::listening : Listening::unavailable;
}

void InstanceChannel::acceptConnections() {
    const auto userId = static_cast<std::uint32_t>(::getuid());
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // A process of another user gets nothing, not even the identity.
        if (!acceptsPeer(peerUserId(socket->socketDescriptor()), userId)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        pending_.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRecord(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            socket->deleteLater();
        });
        socket->write(identity());
    }
}

void InstanceChannel::readRecord(QLocalSocket* socket) {
    auto found = pending_.find(socket);
    if (found == pending_.end())
        return;
    found->append(socket->readAll());
    // Every whole record is acted on and acknowledged; the caller closes after its last one.
    for (;;) {
        found = pending_.find(socket);
        if (found == pending_.end())
            return;
        QByteArray& buffer = *found;
        if (buffer.size() < headerBytes)
            return;
        const std::uint32_t kind = readLittleEndian32(buffer, 0);
        const std::uint32_t size = readLittleEndian32(buffer, 4);
        if (size > maxPayloadBytes) {
            pending_.erase(found);
            socket->abort();
            return;
        }
        if (buffer.size() < headerBytes + static_cast<qsizetype>(size))
            return;
        const QByteArray payload = buffer.mid(headerBytes, size);
        buffer.remove(0, headerBytes + static_cast<qsizetype>(size));
        // Acknowledged after it was acted on; a slot may end the connection meanwhile (it is then
        // no longer pending).
        if (auto handOver = decodeRecord(kind, payload)) {
            emit activationRequested();
            if (handOver->kind == file)
                emit fileHandedOver(handOver->path);
            else if (handOver->kind == listFile)
                emit listFileHandedOver(handOver->path);
        }
        if (!pending_.contains(socket))
            return;
        socket->write("\x01", 1);
    }
}

std::unique_ptr<QLocalSocket> InstanceChannel::findRunningInstance(const QString& name,
                                                                   std::chrono::milliseconds timeout,
                                                                   bool* otherUser, bool* connected) {
    if (otherUser)
        *otherUser = false;
    if (connected)
        *connected = false;
    const QDeadlineTimer deadline(timeout);
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(name);
    if (!socket->waitForConnected(static_cast<int>(deadline.remainingTime())))
        return nullptr;
    if (connected)
        *connected = true;
    // Files are handed only to a process of this user.
    if (!acceptsPeer(peerUserId(socket->socketDescriptor()), static_cast<std::uint32_t>(::getuid()))) {
        if (otherUser)
            *otherUser = true;
        socket->abort();
        return nullptr;
    }
    const QByteArray expected = identity();
    QByteArray received;
    while (received.size() < expected.size()) {
        if (!socket->bytesAvailable() &&
            !socket->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return nullptr;
        received += socket->read(expected.size() - received.size());
    }
    return received == expected ? std::move(socket) : nullptr;
}

bool InstanceChannel::handOver(QLocalSocket& instance, const ProgramArguments& commandLine,
                               std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    for (const QByteArray& record : recordsFor(commandLine)) {
        instance.write(record);
        while (instance.bytesToWrite() > 0)
            if (!instance.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
                return false;
        // The running instance acknowledges after it has acted on the record.
        if (!instance.bytesAvailable() &&
            !instance.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
        if (instance.read(1) != QByteArray("\x01", 1))
            return false;
    }
    instance.disconnectFromServer();
    return true;
}

InstanceChannel::Meeting InstanceChannel::meetRunningInstance(std::chrono::milliseconds startUpWait,
                                                              std::chrono::milliseconds answerWait,
                                                              std::chrono::milliseconds pause) {
    const QDeadlineTimer deadline(startUpWait);
    const auto seconds = [](std::chrono::milliseconds wait) {
        return QString::number(static_cast<double>(wait.count()) / 1000.0);
    };
    for (;;) {
        bool otherUser = false;
        bool connected = false;
        if (auto instance = findRunningInstance(name_, answerWait, &otherUser, &connected))
            return {Listening::otherInstance, std::move(instance), {}};
        if (otherUser)
            return {Listening::otherInstance, nullptr,
                    QStringLiteral("%1 is held by another user's process").arg(name_)};
        if (connected)
            return {
                Listening::otherInstance, nullptr,
                QStringLiteral("the running instance did not answer within %1 s").arg(seconds(answerWait))};
        // Nobody listens yet. The holder of the name may have ended meanwhile: then this process
        // is the instance.
        const Listening now = listen();
        if (now != Listening::otherInstance)
            return {now, nullptr, {}};
        if (deadline.hasExpired())
            return {Listening::otherInstance, nullptr,
                    QStringLiteral("the instance that holds %1 did not start listening within %2 s")
                        .arg(name_, seconds(startUpWait))};
        std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(deadline.remainingTime())));
    }
}

} // namespace trelvane::gui
