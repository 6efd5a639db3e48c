/*
 * Packs the files of the selected rows into one ZIP archive and hands it to the e-mail program.
 * run() checks the files, asks for the path and opens the temporary archive. From there the work
 * loops through the event queue: advance() picks a row, archiveNext() gives it to a worker thread,
 * and rowFinished() judges the result and calls advance() again. After the last row archiveNext()
 * calls finish(), which closes, renames and mails the archive. The writer is shared with the
 * worker, so the GUI thread must leave it alone from a row's start until rowFinished().
 */
#include "gui/ZipEmailDialog.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ElidedLabel.h"
#include "gui/LocalPath.h"
#include "gui/MailFiles.h"
#include "gui/Texts.h"
#include "mail/CodePage437.h"
#include "mail/ZipWriter.h"
#include "streams/AtomicFile.h"
#include "streams/Umask.h"
#include "streams/Utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace trelvane::gui {

namespace {

QString systemText(int errorNumber) {
    return QString::fromLocal8Bit(std::generic_category().message(errorNumber));
}

// Why the archive failed, from the writer's result: the system's words where a system call
// failed, otherwise the writer's.
QString archiveFailure(std::uint32_t result, int systemError) {
    if (systemError != 0)
        return systemText(systemError);
    return QString::fromStdString(mail::zipResultText(result));
}

} // namespace

// The hidden temporary file beside the chosen name that the archive is written to, with the
// permissions a newly created file would get. Empty, with the reason, when it cannot be made.
QString ZipEmailDialog::createArchive() {
    archiveFile_ = AtomicFile::createUnique(hiddenNameBeside(localPath(archivePath_)));
    if (!archiveFile_.isOpen())
        return systemText(archiveFile_.error());
    // The mode stays with the file through the later rename, so it must be right here: a umask of
    // 022 gives 0644, one of 027 gives 0640.
    if (const int failed = archiveFile_.setPermissions(0666 & ~processUmask()))
        return systemText(failed);
    std::uint32_t result = mail::zipOk;
    // The writer takes over the descriptor, while archiveFile_ stays in charge of the name for
    // renameOver() and discard(). Nothing is cleaned up here on failure: run() passes the reason
    // to fail(), which drops the file.
    archive_ = mail::ZipWriter::adopt(archiveFile_.releaseDescriptor(), &result);
    if (!archive_)
        return archiveFailure(result, 0);
    return {};
}

ZipEmailDialog::ZipEmailDialog(std::vector<const ResultsRow*> rows, QWidget* parent)
    : QDialog(parent), rows_(std::move(rows)) {
    setProperty("templateId", 191);
    setWindowTitle(uiText(527));

    auto* adding = new QLabel(uiText(528), this);
    adding->setObjectName(QStringLiteral("addingText"));

    // The name being added is shortened in the middle: the dialog keeps its size from name to name.
    fileLabel_ = new ElidedLabel(QString(), this);
    setControlId(fileLabel_, FileLabel, "fileLabel");
    fileLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    bar_ = new QProgressBar(this);
    setControlId(bar_, ProgressBar, "progressBar");
    bar_->setAccessibleName(uiText(529));
    bar_->setTextVisible(false);
    bar_->setRange(0, 1);
    bar_->setValue(0);

    cancelButton_ = new QPushButton(uiText(404), this);
    setControlId(cancelButton_, CancelButton, "cancelButton");
    cancelButton_->setDefault(true);
    connect(cancelButton_, &QPushButton::clicked, this, &ZipEmailDialog::reject);

    adding->setBuddy(fileLabel_); // names it to a screen reader

    auto* grid = new QGridLayout(this);
    grid->addWidget(adding, 0, 0);
    grid->addWidget(fileLabel_, 0, 1);
    grid->addWidget(bar_, 1, 0, 1, 2);
    grid->addWidget(cancelButton_, 2, 0, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, fileLabel_->fontMetrics().averageCharWidth() * 36);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

ZipEmailDialog::~ZipEmailDialog() {
    // A row being added finishes before the writer it uses goes.
    pool_.waitForDone();
    dropArchive();
}

// A state other than these two counts as the original, so a new FileState that has a compressed
// file must be added here.
bool ZipEmailDialog::usesOriginal(const ResultsRow& row) {
    return row.state != FileState::Compressed && row.state != FileState::NotReduced;
}

QString ZipEmailDialog::sourceOf(const ResultsRow& row) {
    return usesOriginal(row) ? row.inputPath : row.outputPath;
}

QStringList ZipEmailDialog::sources() const {
    QStringList paths;
    for (const ResultsRow* row : rows_)
        paths.append(sourceOf(*row));
    return paths;
}

// The first row with a compressed file decides, even behind rows that pack their original:
// /a/x.ppt as an original followed by /b/y.ppt compressed gives /b. With no compressed file it is
// the first row's folder, with no rows an empty string.
QString ZipEmailDialog::startFolder() const {
    for (const ResultsRow* row : rows_)
        if (!usesOriginal(*row))
            return QFileInfo(row->outputPath).absolutePath();
    return rows_.empty() ? QString() : QFileInfo(sourceOf(*rows_.front())).absolutePath();
}

// True does not mean that an archive was made: a missing file, a failed archive and a cancelled
// packing return it too, and hasFailed() and isCancelled() tell them apart.
bool ZipEmailDialog::run() {
    const QStringList missing = MailHandOff::missingFiles(sources());
    if (!missing.isEmpty()) {
        failed_ = true;
        desktop().showMessage(this, MessageKind::Error, MailHandOff::missingFilesText(missing), Buttons::Ok);
        return true;
    }
    const QString chosen = desktop().chooseSaveFile(this, QString(), startFolder(),
                                                    fileDialogFilter(uiText(183)), QStringLiteral("zip"));
    if (chosen.isEmpty())
        return false;
    archivePath_ = chosen;
    // One row at a time, on threads with a stack of their own size whatever the process's default.
    pool_.setMaxThreadCount(1);
    pool_.setStackSize(4u << 20);
    connect(&rowWatcher_, &QFutureWatcher<RowOutcome>::finished, this, &ZipEmailDialog::rowFinished,
            Qt::UniqueConnection);
    // One step more than the rows, since advance() runs before the first row and after each one:
    // three rows give 0 to 4, and the bar stands at 4 when finish() is due.
    bar_->setRange(0, static_cast<int>(rows_.size()) + 1);
    bar_->setValue(0);
    const QString failure = createArchive();
    if (!failure.isEmpty()) {
        fail(failure);
        return true;
    }
    advance();
    exec();
    return true;
}

// Each call counts as a use of the name, so call it once per row, and on the GUI thread, since
// names_ has no lock.
QString ZipEmailDialog::entryName(const QString& fileName) {
    // As the writer stores it: in code page 437 when that holds the whole name, otherwise as it is.
    const std::string part =
        mail::entryNamePart(fileName.normalized(QString::NormalizationForm_C).toStdString());
    const QString name = mail::holdsInCodePage437(part) || !isValidUtf8(part)
                             ? QString::fromStdString(mail::fromCodePage437(mail::toCodePage437(part, '?')))
                             : QString::fromStdString(part);
    const auto found = names_.find(name);
    if (found == names_.end()) {
        names_.emplace(name, 1);
        return name;
    }
    duplicatesRenamed_ = true;
    // The second "deck.v2.pptx" becomes "deck #2.v2.pptx", the third "deck #3.v2.pptx"; a name
    // without a dot gets the suffix at its end.
    const int use = ++found->second;
    QString renamed = name;
    const qsizetype dot = renamed.indexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" #%1").arg(use);
    if (dot >= 0)
        renamed.insert(dot, suffix);
    else
        renamed.append(suffix);
    return renamed;
}

// QDialog::reject() is not called: the worker may still be using the writer, so the dialog stays
// open, greyed, until rowFinished() sees cancelled_ and closes it.
void ZipEmailDialog::reject() {
    fileLabel_->setEnabled(false);
    bar_->setEnabled(false);
    cancelButton_->setEnabled(false);
    cancelled_ = true;
}

void ZipEmailDialog::advance() {
    bar_->setValue(bar_->value() + 1);
    // With two rows position_ goes from -1 to 0, 1 and back to -1, which archiveNext() reads as
    // the end.
    position_ = position_ + 1 < static_cast<int>(rows_.size()) ? position_ + 1 : -1;
    QMetaObject::invokeMethod(this, &ZipEmailDialog::archiveNext, Qt::QueuedConnection);
}

void ZipEmailDialog::archiveNext() {
    if (position_ == -1) {
        finish();
        return;
    }
    const int position = position_;
    const ResultsRow& row = *rows_[static_cast<std::size_t>(position)];
    const QString path = sourceOf(row);
    originalUsed_ = originalUsed_ || usesOriginal(row);
    const QString name = fileNamePart(path);
    fileLabel_->setText(name);
    emit rowStarted(position);
    mail::ZipWriter* writer = archive_.get();
    const std::string entry = entryName(name).toStdString();
    const std::filesystem::path source = localPath(path);
    // The job gets the writer pointer and copies of the two names, so it does not touch names_,
    // position_ or the rows.
    rowWatcher_.setFuture(QtConcurrent::run(&pool_, [writer, entry, source]() {
        RowOutcome outcome;
        try {
            outcome.result = mail::addFile(writer, entry, source);
            outcome.systemError = writer != nullptr ? writer->systemError() : 0;
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        } catch (...) {
            outcome.error = uiText(530);
        }
        return outcome;
    }));
}

void ZipEmailDialog::rowFinished() {
    RowOutcome outcome;
    // result() rethrows what escaped the job, and an exception must not travel through Qt's event
    // loop.
    try {
        outcome = rowWatcher_.result();
    } catch (...) {
        outcome.error = uiText(530);
    }
    if (!outcome.error.isEmpty()) {
        fail(outcome.error);
        return;
    }
    if (outcome.result == mail::zipCannotOpen) {
        // The file went while the archive was being written: every row's file is looked at again.
        QStringList missing = MailHandOff::missingFiles(sources());
        // No file is missing, yet one could not be opened: the current row's is listed. position_
        // still points to it because advance() has not run.
        if (missing.isEmpty())
            missing.append(sourceOf(*rows_[static_cast<std::size_t>(position_)]));
        failMissing(missing);
        return;
    }
    if (outcome.result != mail::zipOk) {
        fail(archiveFailure(outcome.result, outcome.systemError));
        return;
    }
    // Tested after the errors, so a failure of the row being added is still shown when Cancel was
    // pressed.
    if (cancelled_) {
        dropArchive();
        done(QDialog::Rejected);
        return;
    }
    advance();
}

void ZipEmailDialog::dropArchive() {
    // The writer holds the descriptor, so it goes before the temporary file. After a failure or a
    // cancel the destructor calls this a second time, so both steps must bear repeating.
    archive_.reset();
    archiveFile_.discard();
}

void ZipEmailDialog::fail(const QString& reason) {
    failed_ = true;
    dropArchive();
    desktop().showMessage(this, MessageKind::Error, uiText(531) + reason, Buttons::Ok);
    done(QDialog::Rejected);
}

void ZipEmailDialog::failMissing(const QStringList& missing) {
    failed_ = true;
    dropArchive();
    desktop().showMessage(this, MessageKind::Error, MailHandOff::missingFilesText(missing), Buttons::Ok);
    done(QDialog::Rejected);
}

void ZipEmailDialog::finish() {
    const std::uint32_t closed = archive_ ? archive_->close() : mail::zipBadArguments;
    // Read before reset() destroys the writer that holds it.
    const int systemError = archive_ ? archive_->systemError() : 0;
    archive_.reset();
    if (closed != mail::zipOk) {
        fail(archiveFailure(closed, systemError));
        return;
    }
    if (const int failed = archiveFile_.renameOver(localPath(archivePath_))) {
        fail(systemText(failed));
        return;
    }
    if (originalUsed_)
        desktop().showMessage(this, MessageKind::Warning, uiText(182), Buttons::Ok);
    if (duplicatesRenamed_)
        desktop().showMessage(this, MessageKind::Warning, uiText(188), Buttons::Ok);
    // Nothing is left to cancel: the dialog closes when the e-mail program has the message or the
    // hand-off failed (and said why).
    cancelButton_->setEnabled(false);
    mail_ = new MailHandOff(this, this);
    connect(mail_, &MailHandOff::finished, this, [this] { done(QDialog::Accepted); });
    // When start() returns false the dialog closes here instead of waiting for finished(). The
    // result is Accepted either way, as the archive is already complete under its chosen name.
    if (!mail_->start(QStringList{archivePath_}))
        done(QDialog::Accepted);
}

} // namespace trelvane::gui
