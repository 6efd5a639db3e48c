#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace trelvane::gui {

// Hands files to the user's e-mail program as the attachments of a new message, through the
// desktop's mail helper `xdg-email` found on PATH (one "--attach" per file, no recipient, subject
// or text). The helper is started directly, never through a shell, and the GUI thread never waits
// for it: its end arrives as QProcess's signals.
//
// start() checks everything that can be checked first and sends nothing when:
//   - a file is not there (or is not a regular file): the missing files are listed (error);
//   - a path the locale's character set cannot encode: message 193 lists them;
//   - no executable xdg-email is on PATH: message 194 with the reason.
// After a start, finished() reports once whether the e-mail program took the message: the helper
// exited with status 0, or was still running after the time limit (some helpers stay in the
// foreground as long as the e-mail program runs; the message is with it by then). A helper that
// could not be started, exited with another status or was ended by a signal shows message 194
// followed by the reason.
//
// The helper's process outlives this object when it is still running: it is never killed, and its
// QProcess is freed when it ends.
class MailHandOff : public QObject {
    Q_OBJECT

public:
    // owner: the window the messages belong to (may be null).
    explicit MailHandOff(QWidget* owner, QObject* parent = nullptr);
    ~MailHandOff() override;

    // How long the helper may run before the message counts as handed over; 30 seconds by default.
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

    // Checks the files and starts the helper. False when nothing was started (the reason has been
    // shown; finished() does not follow); true when finished() follows. Call once.
    bool start(const QStringList& paths);

    // Whether the helper has been started and has not reported its end yet.
    bool isRunning() const { return process_ != nullptr; }

    // The paths of `paths` that are not regular files (following symbolic links), in their order.
    static QStringList missingFiles(const QStringList& paths);
    // The text listing missing attachments.
    static QString missingFilesText(const QStringList& missing);

signals:
    // The helper's end: true when the e-mail program took the message.
    void finished(bool sent);

private:
    void helperFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void helperFailedToStart(const QString& reason);
    void timeLimitReached();
    void report(bool sent, const QString& reason);
    void release();

    QPointer<QWidget> owner_;
    QByteArray characterSet_;
    std::chrono::milliseconds timeLimit_{std::chrono::seconds(30)};
    QString program_;
    QProcess* process_ = nullptr;
    QTimer timer_;
};

// Message 194 followed by why the hand-off failed.
QString mailFailureText(const QString& reason);

} // namespace trelvane::gui
