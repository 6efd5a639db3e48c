#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

class QLabel;
class QPushButton;

namespace trelvane::gui {

// The folder scan behind "A&dd Folder..." (dialog 193, "Adding Files"). run() asks for the
// folder, hands over the presentations directly in it and asks whether to include subfolders;
// scanSubfolders() then opens the dialog and walks every folder below on a worker thread, showing
// the folder being searched, until all are scanned or Cancel is pressed. Found files arrive on
// the dialog's thread through the signal found; the dialog ends (finished) when the scan is over.
// A folder that cannot be listed ends the scan there (what was found is kept); a worker that
// cannot be started shows an error and ends the dialog.
class AddFolders : public QDialog {
    Q_OBJECT

public:
    enum Control { FolderText = 1152, CancelButton = 2 };

    explicit AddFolders(QWidget* parent = nullptr);
    ~AddFolders() override;

    // Choose the folder, add its own presentations, ask about subfolders: true for Yes.
    bool run();
    // Opens the dialog (window-modal, without waiting) and starts the worker.
    void scanSubfolders();

signals:
    void found(const QStringList& paths);

public slots:
    void reject() override;

private:
    // The worker's search; the worker catches what it throws.
    void work();
    void showFolder(const QString& folder);
    void scanEnded();

    QString rootFolder_;
    QLabel* folderText_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::atomic<bool> scanCancelled_{false};
    std::jthread worker_;
};

} // namespace trelvane::gui
