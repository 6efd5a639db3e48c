#pragma once

#include "gui/ResultsRow.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace trelvane::mail {
class ZipWriter;
}

namespace trelvane::gui {

// "ZIPping Files" (dialog 191): asks where to save a ZIP archive, packs one file for each selected
// row of the results window into it (the compressed file where the row has one, otherwise the
// original), then opens a new e-mail message with the archive attached. The archive stays on disk.
//
// The archive is written to a hidden temporary file beside the chosen name and renamed to it only
// when every write and the close succeeded. A file that cannot be read is left out; any failure of
// the archive itself (a full disk, a folder that cannot be written, a thread that cannot start)
// shows "The ZIP file could not be created: <reason>", removes the temporary file and sends
// nothing; a file already at the chosen name is then left as it was.
//
// Each row is added on a worker thread of its own, one at a time: the worker's end queues
// advance() on the GUI thread, which queues the start of the next row, so the window keeps painting
// and Cancel is seen between two files. Cancel lets the file being added finish, then removes the
// archive and sends nothing.
class ZipEmailDialog : public QDialog {
    Q_OBJECT

public:
    enum Control { CancelButton = 2, FileLabel = 1148, ProgressBar = 1126 };

    // rows: the records of the selected rows in list order. They must not change while the dialog
    // is open (the results window is blocked by it).
    ZipEmailDialog(std::vector<const ResultsRow*> rows, QWidget* parent = nullptr);
    ~ZipEmailDialog() override;

    // Asks for the archive's path (Save As); when one is chosen, shows the dialog until the rows
    // are packed and mailed or the user cancelled. False when the Save As was cancelled.
    bool run();

    // The name under which a file is stored: as code page 437 can hold it (composed where possible,
    // "-" for what it cannot hold), made unique with " #k" before its first "." for the k-th use
    // of a name (names compare exactly, case included).
    QString entryName(const QString& fileName);

    QString archivePath() const { return archivePath_; }
    bool isCancelled() const { return cancelled_; }
    // The archive could not be made; the error was shown and nothing was sent.
    bool hasFailed() const { return failed_; }
    bool duplicatesRenamed() const { return duplicatesRenamed_; }
    bool originalUsed() const { return originalUsed_; }

signals:
    // A worker has started adding the row at `position` (0-based among the selected rows).
    void rowStarted(int position);

public slots:
    // Cancel button, Escape and the close box: stops after the file being added.
    void reject() override;

private:
    // Queued from the worker by name: a call by name carries no functor whose ownership the two
    // threads share.
    Q_INVOKABLE void advance();
    void archiveNext();
    // The worker's body: adds the row, keeping a failure of the archive (a result or an exception)
    // for advance(). Never throws.
    void addRow(int position) noexcept;
    void finish();
    // Makes the temporary file and the writer; the reason when that fails, otherwise empty.
    QString createArchive();
    // Shows the error, drops the archive and its temporary file and closes the dialog.
    void fail(const QString& reason);

    std::vector<const ResultsRow*> rows_;
    int position_ = -1;
    std::atomic<bool> cancelled_{false};
    // Touched by the one running worker, and by the GUI thread only after joining it.
    bool duplicatesRenamed_ = false;
    bool originalUsed_ = false;
    std::map<QString, int> names_;
    // Set by the worker, read by the GUI thread after joining it: why the archive failed.
    std::uint32_t rowResult_ = 0;
    int rowSystemError_ = 0;
    std::exception_ptr rowError_;
    bool failed_ = false;
    std::unique_ptr<mail::ZipWriter> archive_;
    QString archivePath_;
    QString temporaryPath_;
    std::jthread worker_;

    QLabel* fileLabel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace trelvane::gui
