#pragma once

#include "batch/BatchFile.h"
#include "batch/BatchRules.h"
#include "engine/api/JobSettings.h"
#include "settings/RecentFiles.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

class ResultsWindow;
class CompressionSettingsDialog;

// The program's main window (dialog 102 with menu 129): the list of presentations to compress,
// the compressed file's name when there is one file, the compression level and the Compress
// button. Every refusal is a message box through desktop(); every run goes to a worker thread.
class MainWindow : public QDialog {
    Q_OBJECT

public:
    // Control numbers of dialog 102.
    enum Control {
        FilesGroup = 1151,
        FilesLabel = 1058,
        FileList = 1115,
        AddFilesButton = 1000,
        AddFolderButton = 1149,
        RemoveButton = 1116,
        OutputLabel = 1061,
        OutputEdit = 1006,
        BrowseButton = 1009,
        LevelGroup = 1085,
        LevelList = 1113,
        SettingsButton = 1068,
        LevelDescription = 1076,
        CompressButton = 1001,
    };
    // Command numbers of menu 129 and the recent-file entries.
    enum Command {
        ExitCommand = 32771,
        AboutCommand = 32772,
        OptionsCommand = 32775,
        FaqCommand = 32776,
        FirstRecentFile = 33000,
        LastRecentFile = 33008,
    };

    explicit MainWindow(trelvane::RegistryStore& store, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Set by start-up before the window is shown; the first show adds the file or reads the list.
    void setInitialFile(const QString& path);
    void setFileListPath(const QString& path);
    void setAddInMode(bool addInMode);
    bool addInMode() const { return addInMode_; }

    // Adds the path unless the list holds it already, then refreshes the output name.
    void addFile(const QString& path);
    // Adds every path of the list file and deletes it when it is a list the file manager's menu
    // wrote (shellext::readListFile); otherwise shows why it was not used and leaves it alone.
    void readFileList();
    // The listed paths in list order.
    QStringList files() const;
    // The text of the output field (the compressed name of a one-file run).
    QString outputName() const;

    // Commands, callable directly (tests, other windows).
    void addFiles();
    void addFolder();
    void removeSelected();
    void browse();
    void chooseLevel(int level);
    void compress();

    // The checks before a one-file run; every refusal shows its message, moves the focus and
    // gives false.
    bool validateSingleFile();
    void refreshOutput();
    void refreshLevel();

    // Whether a compression run is going on.
    bool isRunning() const;
    // The results window while it is open (a run going on or its results shown), otherwise null.
    ResultsWindow* resultsWindow() const;

    // The settings the next run uses.
    JobSettings& settings();

    QListWidget* fileList() const { return fileList_; }
    QMenuBar* menuBar() const { return menuBar_; }
    QMenu* fileMenu() const { return fileMenu_; }

public slots:
    // Escape and Exit: closes the window; during a run, cancels it and closes when it has ended.
    void reject() override;

signals:
    // A run has ended: its results window shows the summary.
    void runFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();
    QGroupBox* buildFilesGroup();
    QGroupBox* buildLevelGroup();
    QPushButton* plainButton(QWidget* parent, int textId, int id, const char* objectName,
                             void (MainWindow::*slot)());
    void buildMenu();
    void buildRecentFilesMenu();
    void addPaths(const QStringList& paths);
    bool addPath(const QString& path);
    bool contains(const QString& path) const;
    void caretToEnd();
    void showLevelDescription();
    void startRun(std::optional<BatchOptions> batch);
    void resultsClosed();
    void showOptions();
    void showCompressionSettings();
    void showAbout();
    void openFaq();

    trelvane::RegistryStore& store_;
    RecentFiles recentFiles_;
    // Compression Settings: owns the process's settings record; a window of its own (not a child
    // widget), so that its controls are never taken for this window's.
    std::unique_ptr<CompressionSettingsDialog> settingsDlg_;
    QString initialFile_;
    QString fileListPath_;
    bool addInMode_ = false;
    bool initialised_ = false;
    bool closeAfterRun_ = false;

    QMenuBar* menuBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QListWidget* fileList_ = nullptr;
    QPushButton* addFilesButton_ = nullptr;
    QPushButton* addFolderButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QLineEdit* outputEdit_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QComboBox* levelList_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QLabel* levelDescription_ = nullptr;
    QPushButton* compressButton_ = nullptr;

    // The results window of the run going on or finished and still open; it deletes itself.
    ResultsWindow* results_ = nullptr;
};

} // namespace trelvane::gui
