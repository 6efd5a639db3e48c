#pragma once

#include "batch/BatchFile.h"
#include "batch/BatchRules.h"
#include "batch/BatchRun.h"
#include "engine/api/JobSettings.h"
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
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class QGroupBox;
class QMenuBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

class ProgressPane;
class SummaryPane;

// The results window (dialog 152, menu 192): runs the files of a run through the batch library's
// run (executeRun), several at once up to the "files at once" setting, shows every file as a row
// with its outcome, sizes and reduction, the progress pane while it works and the summary pane
// when it is done. With batch options it is a batch run (outputs from the options, problems only
// recorded in the rows); without, a single-file run (the given output, problems asked about in
// messages, embedded documents by the settings' flatten mode).
//
// The GUI thread never waits for a job: the run goes on a thread of its own, and its reports and
// questions reach the window as calls posted to it (postTo); a worker that asks waits for the
// answer, and waits at its next picture while the window's clock is paused. Closing the window
// during a run cancels it; the window closes when the running files have ended.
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
    ResultsWindow(QStringList files, QString output, std::optional<BatchOptions> batch, JobSettings& settings,
                  trelvane::RegistryStore& store, QWidget* parent = nullptr);
    ~ResultsWindow() override;

    bool isBatch() const { return batch_.has_value(); }
    bool isFinished() const { return finished_; }
    int rowCount() const { return static_cast<int>(items_.size()); }
    // The record of row `index` in the order of the run (not the sorted order).
    ResultsRow& item(int index) { return *items_[static_cast<std::size_t>(index)]; }
    // The file started last (the progress pane's file).
    int currentIndex() const { return current_; }
    // The number of files the run compresses at once (known once the run has started).
    int filesAtOnce() const { return workers_; }
    // The files being compressed now.
    int runningCount() const { return runningCount_; }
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
    // Starts the run of the listed files (once).
    void startRun();
    // The timer: the elapsed and remaining time while files run.
    void tick();
    // Cancel button, Escape: the cancel question during a run; closes the window after it.
    void reject() override;
    // OK button and "Close": closes the window once the run has finished.
    void accept() override;
    // Around every question asked while files run: the clock stops, the workers wait at their
    // next picture and the ends of files are handled once it resumes; nested pauses resume with
    // the outermost.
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
    class Observer;
    friend class Observer;

    void buildControls();
    void buildList();
    void buildLowerPanes();
    QVBoxLayout* buildButtons();
    void sizeForList();
    void addRow(int index, const QString& input, const QString& output);
    void refreshRow(int index);
    void setColumnWidths();
    void placePanes();
    FileRequest requestFor(int index) const;
    RunPlan runPlan() const;
    bool prepareFile();
    void cancelPendingRows();
    // Reports of the run, posted by its workers.
    void fileStarted(int index);
    void fileEnded(int index, const FileResult& result);
    void runEnded();
    void endFile(int index, const FileResult& result);
    void endRun();
    void showJobMessage(const FileResult& result);
    void finishFile(int index, const FileResult& result);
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
    JobSettings& settings_;
    trelvane::RegistryStore& store_;
    NamingOptions naming_;
    std::shared_ptr<Shared> shared_;
    // The run as the batch library planned it (a batch run of several files), in the rows' order.
    std::vector<RunFile> planned_;

    std::vector<std::unique_ptr<ResultsRow>> items_;
    std::vector<QTreeWidgetItem*> rows_;
    // Per row: what its output was written without (droppedText); empty for none.
    std::vector<QString> leftOut_;
    RunCounters counters_;
    int current_ = 0;
    int cancelChoice_ = 2;
    int pauseDepth_ = 0;
    std::chrono::steady_clock::time_point pauseBegan_{};
    // Per row: its job has started and not ended.
    std::vector<char> running_;
    // Per row: cancelled and counted by the window before the run reported its end.
    std::vector<char> cancelledEarly_;
    int runningCount_ = 0;
    int workers_ = 1;
    bool runStarted_ = false;
    // Reports that arrived while the clock was paused, handled when it resumes.
    std::vector<std::pair<int, FileResult>> deferredEnds_;
    bool runEndDeferred_ = false;
    int endingFiles_ = 0; // ends of files being handled (a message shown for one runs an event loop)
    // The part of the progress pane's elapsed time already counted for files that ended.
    double countedSeconds_ = 0;
    std::jthread run_; // executeRun and its workers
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
