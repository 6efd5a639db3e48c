#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;
class QLocalSocket;

namespace trelvane::gui {

class ProgramArguments;

// One running program per user and display. The first instance listens on a local socket named
// after a fixed identifier, the user and the display; a later start connects to it, hands over
// its files and ends. The socket lies in the user's runtime folder, else in a private folder
// /tmp/trelvane-<uid> (mode 0700, checked before use), and both sides talk only to a peer of
// their own user (SO_PEERCRED): another user can neither take the name nor hand over files.
//
// On the socket the listening side first writes the 16 identity bytes; the caller then sends its
// records (kind, 32-bit little-endian; payload size, 32-bit little-endian; payload) one at a time,
// waiting after each for the listening side to acknowledge it with one byte, and closes the
// connection after the last. Kind 0 with no payload only asks for the window to come to the front;
// kind 1 hands over a file to add, kind 2 a list file to read. A
// hand-over payload is the 16-byte hand-over identifier in its standard binary layout followed
// by the path in UTF-16LE with a terminating NUL.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    enum Kind : std::uint32_t { activate = 0, file = 1, listFile = 2 };

    struct HandOver {
        Kind kind;
        QString path;
    };

    // What listen() found.
    enum class Listening {
        listening,     // this process is the instance for the name
        otherInstance, // another live instance holds the name: hand over to it
        unavailable,   // no hand-over is possible (unsafe or missing folder): run alone
    };

    // The socket name for a user on a display: "{identifier}-<user>-<display>", inside runtimeDir
    // when that is an absolute folder, else inside privateFolder(userId). A "/" in the display
    // becomes "_".
    static QString serverName(std::uint32_t userId, const QString& display, const QString& runtimeDir);
    // The name for this process: its real user, $DISPLAY (or $WAYLAND_DISPLAY), $XDG_RUNTIME_DIR.
    static QString currentServerName();

    // The folder of the socket without a runtime folder: "/tmp/trelvane-<uid>", the same whatever
    // $TMPDIR says, so that a start from a terminal and one from the file manager meet.
    static QString privateFolder(std::uint32_t userId);
    // Why the folder must not hold the socket, or empty when it may: it must be a real folder (not
    // a link, checked with lstat) owned by userId with mode exactly 0700.
    static QString checkPrivateFolder(const QString& folder, std::uint32_t userId);
    // Makes the folder with mode 0700 when it does not exist, then checks it as above.
    static QString preparePrivateFolder(const QString& folder, std::uint32_t userId);

    // The user id of the process at the other end of a connected local socket; none when it cannot
    // be told.
    static std::optional<std::uint32_t> peerUserId(qintptr socketDescriptor);
    // Whether a peer may be talked to: only one known to run as the same user.
    static bool acceptsPeer(std::optional<std::uint32_t> peerUser, std::uint32_t ownUser);

    // The hand-over payload for a path, and the path in a payload, or none when the payload is not
    // a hand-over: no longer than the identifier, another identifier, an odd text size or no NUL.
    static QByteArray encodePayload(const QString& path);
    static std::optional<QString> decodePayload(const QByteArray& payload);

    // A whole record as sent on the socket.
    static QByteArray encodeRecord(std::uint32_t kind, const QByteArray& payload);
    // The records a command line hands over, in order: with "/files" one of kind 2 for the first
    // argument; else one of kind 1 for every argument; one of kind 0 when there is no argument.
    static QList<QByteArray> recordsFor(const ProgramArguments& commandLine);
    // What the receiving side does with a record: none for an unknown kind or a payload that is
    // not a hand-over.
    static std::optional<HandOver> decodeRecord(std::uint32_t kind, const QByteArray& payload);

    // The identity the listening side writes first.
    static QByteArray identity();

    // Longest payload accepted; a longer record closes the connection.
    static constexpr std::uint32_t maxPayloadBytes = 64u * 1024u;

    explicit InstanceChannel(QString name, QObject* parent = nullptr);
    ~InstanceChannel() override;

    const QString& name() const { return name_; }

    // Takes the name and starts listening. The name's folder is made first when it is the private
    // folder, and must pass checkPrivateFolder (a runtime folder too). otherInstance when another
    // live instance holds the name (its lock file "<name>.lock" is held for the life of the
    // process); a name left behind by an ended process is taken over. unavailable when the folder
    // fails its check (the reason goes to standard error) or the socket cannot be made.
    // Connections from another user are dropped unanswered. The socket and lock file go when the
    // channel is destroyed.
    Listening listen();

    // Client side: connects to the running instance and waits up to timeout for its identity.
    // Null when no instance answers in time, or when the listening process runs as another user
    // (then *otherUser, when given, is set). *connected, when given, tells whether a process was
    // listening on the name at all.
    static std::unique_ptr<QLocalSocket> findRunningInstance(const QString& name,
                                                             std::chrono::milliseconds timeout,
                                                             bool* otherUser = nullptr,
                                                             bool* connected = nullptr);
    // Sends the command line's records to the found instance, each after the one before was
    // acknowledged, within timeout in all. False when a record could not be delivered.
    static bool handOver(QLocalSocket& instance, const ProgramArguments& commandLine,
                         std::chrono::milliseconds timeout);

    // What a start that found the name held came to.
    struct Meeting {
        // listening when the holder ended meanwhile and this process took the name, unavailable
        // when it then could not listen, else otherInstance.
        Listening listening = Listening::otherInstance;
        // The running instance, its identity read: ready for handOver.
        std::unique_ptr<QLocalSocket> instance;
        // Why neither came about (for standard error).
        QString problem;
    };
    // After listen() gave otherInstance: the holder of the name may still be starting (its lock
    // taken, its socket not yet listening), so connecting is tried again, pausing between tries,
    // until startUpWait has passed; a process that is listening has answerWait to send its
    // identity. When the holder ends meanwhile, this channel takes the name.
    Meeting meetRunningInstance(std::chrono::milliseconds startUpWait, std::chrono::milliseconds answerWait,
                                std::chrono::milliseconds pause);

signals:
    // A well-formed record arrived: the window comes to the front first, then gets the hand-over.
    void activationRequested();
    void fileHandedOver(const QString& path);
    void listFileHandedOver(const QString& path);

private:
    void acceptConnections();
    void readRecord(QLocalSocket* socket);

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> pending_;
};

} // namespace trelvane::gui
