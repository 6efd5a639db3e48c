#include "gui/MailFiles.h"

#include "gui/Desktop.h"
#include "gui/LocalPath.h"
#include "gui/Texts.h"
#include "mail/MapiMail.h"
#include "streams/ProgramPath.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>
#include <string>

namespace trelvane::gui {

QString mailFailureText(const QString& reason) {
    return uiText(194) + QStringLiteral("\n\n") + reason;
}

MailHandOff::MailHandOff(QWidget* owner, QObject* parent)
    : QObject(parent), owner_(owner), characterSet_(QByteArray::fromStdString(mail::currentCharacterSet())) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MailHandOff::timeLimitReached);
}

// A helper still running is left to finish on its own: its QProcess frees itself when it ends.
MailHandOff::~MailHandOff() {
    release();
}

// A folder counts as missing too, and an empty list gives an empty result, so start() goes on with
// no attachments.
QStringList MailHandOff::missingFiles(const QStringList& paths) {
    QStringList missing;
    for (const QString& path : paths)
        if (!QFileInfo(path).isFile())
            missing.append(path);
    return missing;
}

QString MailHandOff::missingFilesText(const QStringList& missing) {
    return uiText(465) + missing.join(QLatin1Char('\n'));
}

bool MailHandOff::start(const QStringList& paths) {
    const QStringList missing = missingFiles(paths);
    if (!missing.isEmpty()) {
        desktop().showMessage(owner_.data(), MessageKind::Error, missingFilesText(missing), Buttons::Ok);
        return false;
    }
    QStringList unencodable;
    const std::string characterSet = characterSet_.toStdString();
    for (const QString& path : paths) {
        std::string encoded;
        if (!mail::encodeText(localPath(path), characterSet, encoded))
            unencodable.append(path);
    }
    if (!unencodable.isEmpty()) {
        QString message = uiText(193);
        message.replace(QLatin1String("%s"), unencodable.join(QLatin1Char('\n')));
        desktop().showMessage(owner_.data(), MessageKind::Error, message, Buttons::Ok);
        return false;
    }
    const std::string helper = findProgramOnPath("xdg-email");
    if (helper.empty()) {
        desktop().showMessage(owner_.data(), MessageKind::Error, mailFailureText(uiText(466)), Buttons::Ok);
        return false;
    }
    program_ = fromLocalPath(helper);
    QStringList arguments;
    for (const QString& path : paths)
        arguments << QStringLiteral("--attach") << path;

    // The process object has no parent: it frees itself once the helper has ended or could not
    // start, whether or not this hand-off still waits for it.
    auto* process = new QProcess;
    process_ = process;
    process->setProgram(program_);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    connect(process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus exitStatus) { helperFinished(exitCode, exitStatus); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            helperFailedToStart(process->errorString());
    });
    timer_.start(timeLimit_);
    process->start();
    return true;
}

void MailHandOff::helperFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (exitStatus == QProcess::NormalExit && exitCode == 0) {
        report(true, {});
    } else if (exitStatus == QProcess::NormalExit) {
        report(false, uiText(467).arg(program_).arg(exitCode));
    } else {
        // For a helper that did not exit, QProcess gives the number of the signal that ended it.
        const char* name = ::strsignal(exitCode);
        report(false, uiText(468).arg(program_).arg(exitCode).arg(
                          name != nullptr ? QString::fromLocal8Bit(name) : uiText(469)));
    }
}

void MailHandOff::helperFailedToStart(const QString& reason) {
    report(false, uiText(470).arg(program_, reason));
}

// Still running: the helper has become the e-mail program's own process, which has the message.
void MailHandOff::timeLimitReached() {
    report(true, {});
}

// Everything is disarmed before the message is shown, so an event handled while it is open cannot
// lead back here.
void MailHandOff::report(bool sent, const QString& reason) {
    timer_.stop();
    release();
    if (!sent)
        desktop().showMessage(owner_.data(), MessageKind::Error, mailFailureText(reason), Buttons::Ok);
    emit finished(sent);
}

// Forgets the helper without stopping it. Clearing the pointer makes isRunning() false and keeps
// it from outliving the self-deleting process; a second call does nothing.
void MailHandOff::release() {
    if (process_ != nullptr) {
        disconnect(process_, nullptr, this, nullptr);
        process_ = nullptr;
    }
}

} // namespace trelvane::gui
