#pragma once

#include "batch/BatchFile.h"
#include "batch/BatchRules.h"
#include "engine/PPSettings.h"
#include "gui/ResultsRow.h"
#include "settings/NamingOptions.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>
#include <optional>
#include <vector>

class QGroupBox;
class QMenuBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

class ProgressPane;
class SummaryPane;

// The results window (dialog 152, menu 192): compresses the files of a run one after another,
// each on a worker thread of its own that runs compressFile, shows every file as a row with its
// outcome, sizes and reduction, the progress pane while it works and the summary pane when it is
// done. With batch options it is a batch run (outputs from the options, problems only recorded in
// the rows); without, a single-file run (the given output, problems asked about in messages,
// embedded documents by the settings' flatten mode).
//
// The GUI thread never waits for a job: the job's reports and questions reach the window through
// queued calls, the end of a file through a queued call that the 500 ms timer's tick handles, and
// the worker waits on the pause gate while the window's clock is paused. Closing the window during
// a run cancels it; the window closes when the current file has ended.
//
// The list takes the window's growth; its file column takes what the other columns leave, with or
// without a vertical scroll bar, so there is no horizontal one at the window's usual sizes. The
// pane below it is the progress pane during the run and the summary pane after it, in one place.
class ResultsWindow : public QDialog {
    Q_OBJECT

public:
    enum Control {
        OkButton = 1,
        CancelButton = 2,
        EmailButton = 1146,
        ZipEmailButton = 1147,
        LowerGroup = 1125,
        ListGroup = 1151,
        List = 1115,
    };

    // files: the main window's list in its order. output: the compressed file of a single-file
    // run (unused in a batch run). settings: the main window's record; an "Ask me" answer with
    // "Don't ask me this question again" is written back into it.
    ResultsWindow(QStringList files, QString output, std::optional<BatchOptions> batch, PPSettings& settings,
              trelvane::RegistryStore& store, QWidget* parent = nullptr);
    ~ResultsWindow() override;

    bool isBatch() const { return batch_.has_value(); }
    bool isFinished() const { return finished_; }
    int rowCount() const { return static_cast<int>(items_.size()); }
    // The record of row `index` in the order of the run (not the sorted order).
    ResultsRow& item(int index) { return *items_[static_cast<std::size_t>(index)]; }
    int currentIndex() const { return current_; }
    const RunCounters& counters() const { return counters_; }
    ProgressPane* progressPane() const { return progress_; }
    SummaryPane* summaryPane() const { return summary_; }
    QTreeWidget* list() const { return list_; }
    QMenuBar* menuBar() const { return menuBar_; }
    bool isClockPaused() const { return pauseDepth_ > 0; }
    bool timerRunning() const { return timer_.isActive(); }

    // Shows the given rows without running anything (pictures of the window for the manual):
    // with `running` a row index, that row as the file being compressed; with -1, the run as
    // finished with its summary.
    void showRecords(const std::vector<ResultsRow>& records, int running);

    // The six 16 x 16 row pictures in FileState order (Pending transparent), drawn for each
    // device pixel ratio up to 3.
    static const QList<QIcon>& statePictures();
    // What a row's state says to a screen reader and in its tooltip ("Compressed", "Failed", ...).
    static QString stateText(FileState state);
    // The remembered width of the number columns (0 before the first window computed it): room for
    // their headers and the longest size in the window's font.
    static int numberColumnWidth();

public slots:
    void fillList();
    void startNextFile();
    // The timer: the elapsed and remaining time while the job runs; the file's end once the
    // worker has published it.
    void tick();
    // Cancel button, Escape: the cancel question during a run; closes the window after it.
    void reject() override;
    // OK button and "Close": closes the window once the run has finished.
    void accept() override;
    // Around every question asked while a file runs: the clock stops and the worker waits at its
    // next picture; nested pauses resume with the outermost.
    void pauseClock();
    void resumeClock();
    void updateCommands();
    // Details: the successful or failed file's dialog for the selected row, with what its output
    // was written without when it left anything out.
    void showDetails();
    // A command of menu 192 or the row menu, by its number (ResultsCommand); commands the window
    // does not handle itself (Help) go to the window that opened it.
    void runCommand(int commandId);
    // Column header click after the run: sorts the rows by that column.
    void sortRows(int column);

signals:
    // A row's file has ended (index in the order of the run).
    void fileFinished(int index);
    // Every file has ended and the summary is shown.
    void runFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Shared;
    class WorkerHost;

    // The calls the workers posted (see Shared::post).
    Q_INVOKABLE void runPostedCalls();
    friend class WorkerHost;

    void buildControls();
    void addRow(int index, const QString& input, const QString& output);
    void refreshRow(int index);
    void setColumnWidths();
    void placePanes();
    FileRequest requestFor(int index) const;
    bool prepareFile();
    void skipFile(const FileResult& result);
    void workerEnded(const FileResult& result);
    void showJobMessage(const FileResult& result);
    void finishFile(const FileResult& result);
    void finishSession();
    void cancelAnswered(int choice);
    void askFlatten();
    void askLocked(int messageId);
    void answerWorker(bool yes);
    std::vector<int> selectedRows() const;
    std::vector<ResultsRow*> selectedItems() const;
    void connectCommands(QWidget* menu);
    void showRowMenu(const QPoint& position);
    void zipAndEmail();

    QStringList files_;
    QString singleOutput_;
    std::optional<BatchOptions> batch_;
    PPSettings& settings_;
    trelvane::RegistryStore& store_;
    NamingOptions naming_;
    std::shared_ptr<Shared> shared_;

    std::vector<std::unique_ptr<ResultsRow>> items_;
    std::vector<QTreeWidgetItem*> rows_;
    // Per row: what its output was written without (droppedText); empty for none.
    std::vector<QString> leftOut_;
    RunCounters counters_;
    int current_ = 0;
    int cancelChoice_ = 2;
    int pauseDepth_ = 0;
    std::chrono::steady_clock::time_point pauseBegan_{};
    std::optional<FileResult> pendingResult_;
    bool workerRunning_ = false;
    std::jthread worker_; // the job of the current (or last) file
    bool finished_ = false;
    bool closeWhenDone_ = false;
    bool cancelDialogOpen_ = false;
    int selectedRow_ = -1;
    FileState selectedState_ = FileState::Pending;
    QTimer timer_;

    QMenuBar* menuBar_ = nullptr;
    QGroupBox* listGroup_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QWidget* lowerGroup_ = nullptr; // holds the two panes, one shown at a time
    QPushButton* emailButton_ = nullptr;
    QPushButton* zipEmailButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    ProgressPane* progress_ = nullptr;
    SummaryPane* summary_ = nullptr;
};

} // namespace trelvane::gui
