/*
 * Zips the files of the given rows behind a modal progress dialog and then mails the archive. On
 * the GUI thread advance steps to the next row and queues archiveNext, which starts a worker for
 * addRow; the worker ends by queuing advance again. One worker runs at a time and advance joins it
 * before going on, which is why the names and flags that addRow changes have no lock. Cancel sets
 * a flag that advance reads between rows.
 */
#include "gui/ZipEmail.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ElidedLabel.h"
#include "gui/MailFiles.h"
#include "mail/CodePage437.h"
#include "mail/ZipWriter.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace trelvane::gui {

namespace {

// The table's text comes straight from stringText, without the translation that uiText looks up.
QString text(int id) { return QString::fromUtf8(stringText(id)); }

std::filesystem::path localPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

} // namespace

// The rows are held by pointer and not owned: they must outlive the dialog's work, as addRow reads
// them from the worker.
ZipEmail::ZipEmail(std::vector<const StatusItem*> rows, QWidget* parent) : QDialog(parent), rows_(std::move(rows)) {
    setProperty("templateId", 191);
    setWindowTitle(QStringLiteral("ZIPping Files"));

    auto* adding = new QLabel(QStringLiteral("Adding:"), this);
    adding->setObjectName(QStringLiteral("addingText"));
    adding->setGeometry(12, 14, 52, 18);

    fileLabel_ = new ElidedLabel(QString(), this);
    setControlId(fileLabel_, FileLabel, "fileLabel");
    fileLabel_->setGeometry(66, 14, 262, 18);

    bar_ = new QProgressBar(this);
    setControlId(bar_, ProgressBar, "progressBar");
    bar_->setTextVisible(false);
    // A range of 0 to 0 would show a busy bar; 0 to 1 shows an empty one until run sets the real
    // range.
    bar_->setRange(0, 1);
    bar_->setValue(0);
    bar_->setGeometry(12, 40, 316, 18);

    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancelButton_, CancelButton, "cancelButton");
    cancelButton_->setGeometry(128, 70, 84, 26);
    cancelButton_->setDefault(true);
    connect(cancelButton_, &QPushButton::clicked, this, &ZipEmail::reject);
    setFixedSize(340, 108);
}

// Destroying a std::thread that is still joinable ends the program, so the worker is waited for.
ZipEmail::~ZipEmail() {
    if (worker_.joinable())
        worker_.join();
}

// False means that no archive name was chosen; a cancelled run also returns true.
bool ZipEmail::run() {
    const QString chosen = desktop().chooseSaveFile(this, QString(), QString(), fileDialogFilter(text(183)),
                                                    QStringLiteral("zip"));
    if (chosen.isEmpty())
        return false;
    archivePath_ = chosen;
    // advance runs once before the first row and once after each: 3 rows take the bar to 4.
    bar_->setRange(0, static_cast<int>(rows_.size()) + 1);
    bar_->setValue(0);
    // A path that cannot be created leaves no writer: the rows then add nothing and the mail
    // step reports the missing attachment as the e-mail program sees it.
    archive_ = mail::ZipWriter::create(localPath(archivePath_));
    advance();
    exec();
    return true;
}

// Names are compared after a trip through code page 437, so two that become equal there count as
// duplicates. The second "a.tar.gz" becomes "a #2.tar.gz", the number going before the first dot;
// "README" becomes "README #2".
QString ZipEmail::entryName(const QString& fileName) {
    const std::string held =
        mail::toCodePage437(fileName.normalized(QString::NormalizationForm_C).toStdString(), '-');
    const QString name = QString::fromStdString(mail::fromCodePage437(held));
    const auto found = names_.find(name);
    if (found == names_.end()) {
        names_.emplace(name, 1);
        return name;
    }
    duplicatesRenamed_ = true;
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

// QDialog::reject is not called, so the window stays open, also on Escape, until advance sees the
// flag.
void ZipEmail::reject() {
    fileLabel_->setEnabled(false);
    bar_->setEnabled(false);
    cancelButton_->setEnabled(false);
    cancelled_ = true;
}

void ZipEmail::advance() {
    if (worker_.joinable())
        worker_.join();
    if (cancelled_) {
        mail::close(archive_);
        QFile::remove(archivePath_);
        done(QDialog::Rejected);
        return;
    }
    bar_->setValue(bar_->value() + 1);
    // With 3 rows, position 1 leads to 2 and 2 leads to -1, on which archiveNext finishes.
    position_ = position_ + 1 < static_cast<int>(rows_.size()) ? position_ + 1 : -1;
    QMetaObject::invokeMethod(this, &ZipEmail::archiveNext, Qt::QueuedConnection);
}

void ZipEmail::archiveNext() {
    if (position_ == -1) {
        finish();
        return;
    }
    const int position = position_;
    emit rowStarted(position);
    worker_ = std::thread([this, position] {
        addRow(position);
        // The slot is looked up by its name at run time, so renaming advance needs a change here
        // that the compiler will not ask for.
        QMetaObject::invokeMethod(this, "advance", Qt::QueuedConnection);
    });
}

// Runs on the worker thread; the label is therefore reached only through a queued call.
void ZipEmail::addRow(int position) {
    const StatusItem& row = *rows_[static_cast<std::size_t>(position)];
    QString path;
    if (row.state == FileState::Compressed || row.state == FileState::NotReduced) {
        path = row.outputPath;
    } else {
        path = row.inputPath;
        originalUsed_ = true;
    }
    const QString name = fileNamePart(path);
    QMetaObject::invokeMethod(fileLabel_, "setText", Qt::QueuedConnection, Q_ARG(QString, name));
    // A file that cannot be read is simply missing from the archive.
    mail::addFile(archive_.get(), entryName(name).toStdString(), localPath(path));
}

void ZipEmail::finish() {
    mail::close(archive_);
    if (originalUsed_)
        desktop().showMessage(this, MessageKind::Warning, text(182), Buttons::Ok);
    if (duplicatesRenamed_)
        desktop().showMessage(this, MessageKind::Warning, text(188), Buttons::Ok);
    sendFilesByMail(this, QStringList{archivePath_});
    done(QDialog::Accepted);
}

} // namespace trelvane::gui
