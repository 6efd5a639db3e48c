#pragma once

#include "gui/ResultsRow.h"
#include "streams/AtomicFile.h"

#include <QDialog>
#include <QString>

#include <QFutureWatcher>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace trelvane::mail {
class ZipWriter;
}

namespace trelvane::gui {

class MailHandOff;

// "ZIPping Files" (dialog 191): asks where to save a ZIP archive, packs one file for each selected
// row of the results window into it (the compressed file where the row has one, otherwise the
// original), then opens a new e-mail message with the archive attached. The archive stays on disk.
//
// The rows' files are checked first: when any is gone (or is not a regular file) they are listed,
// no archive is made and nothing is sent. The Save As dialog starts in the folder of the first
// row's file. The archive is written to a hidden temporary file beside the chosen name and renamed
// to it only when every write and the close succeeded. Any failure of the archive itself (a full
// disk, a folder that cannot be written) shows "The ZIP file could not be created: <reason>",
// removes the temporary file and sends nothing; a file already at the chosen name is then left as
// it was. A file that vanishes while the archive is written stops it the same way, listing the
// files that are gone.
//
// Each row is added by QtConcurrent::run on the dialog's own thread pool, one at a time, watched
// by a QFutureWatcher whose finished() starts the next row on the GUI thread, so the window keeps
// painting and Cancel is seen between two files. Cancel lets the file being added finish, then
// removes the archive and sends nothing. The archive is handed to the e-mail program by a
// MailHandOff; the dialog closes when the hand-off has ended.
class ZipEmailDialog : public QDialog {
    Q_OBJECT

public:
    enum Control { CancelButton = 2, FileLabel = 1148, ProgressBar = 1126 };

    // rows: the records of the selected rows in list order. They must not change while the dialog
    // is open (the results window is blocked by it).
    ZipEmailDialog(std::vector<const ResultsRow*> rows, QWidget* parent = nullptr);
    ~ZipEmailDialog() override;

    // Checks the rows' files, then asks for the archive's path (Save As, starting in the folder of
    // the first row's file); when one is chosen, shows the dialog until the rows are packed and
    // mailed or the user cancelled. False when the Save As was cancelled.
    bool run();

    // The name under which a file is stored: composed where possible, as the archive keeps it (in
    // code page 437 when that holds it, otherwise in UTF-8), made unique with " #k" before its
    // first "." for the k-th use of a name (names compare exactly, case included).
    QString entryName(const QString& fileName);

    bool isCancelled() const { return cancelled_; }
    // The archive could not be made, or a file to pack was gone; the error was shown and nothing
    // was sent.
    bool hasFailed() const { return failed_; }
    bool duplicatesRenamed() const { return duplicatesRenamed_; }
    bool originalUsed() const { return originalUsed_; }
    // The folder the Save As dialog starts in: that of the first row's file.
    QString startFolder() const;

signals:
    // A worker has started adding the row at `position` (0-based among the selected rows).
    void rowStarted(int position);

public slots:
    // Cancel button, Escape and the close box: stops after the file being added.
    void reject() override;

private:
    // What adding one row gave: the writer's result and the errno behind it, or the text of an
    // exception.
    struct RowOutcome {
        std::uint32_t result = 0;
        int systemError = 0;
        QString error;
    };

    // The file packed for a row: the compressed file of a Compressed or NotReduced row, otherwise
    // the original.
    static QString sourceOf(const ResultsRow& row);
    static bool usesOriginal(const ResultsRow& row);
    // The files of every row, in row order.
    QStringList sources() const;
    // Counts the step done and queues the next row (or the end).
    void advance();
    void archiveNext();
    void rowFinished();
    void finish();
    // Makes the temporary file and the writer; the reason when that fails, otherwise empty.
    QString createArchive();
    // Drops the writer and its temporary file.
    void dropArchive();
    // Shows the error, drops the archive and closes the dialog.
    void fail(const QString& reason);
    // Lists the rows' files that are gone, drops the archive and closes the dialog.
    void failMissing(const QStringList& missing);

    std::vector<const ResultsRow*> rows_;
    int position_ = -1;
    bool cancelled_ = false;
    bool duplicatesRenamed_ = false;
    bool originalUsed_ = false;
    std::map<QString, int> names_;
    bool failed_ = false;
    std::unique_ptr<mail::ZipWriter> archive_;
    QString archivePath_;
    // The archive under its hidden name until it is complete.
    AtomicFile archiveFile_;
    // Runs one row at a time; the writer is touched by that job only while it runs.
    QThreadPool pool_;
    QFutureWatcher<RowOutcome> rowWatcher_;
    MailHandOff* mail_ = nullptr;

    QLabel* fileLabel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace trelvane::gui
