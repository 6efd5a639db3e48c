#pragma once

#include "engine/api/CompressionJob.h"
#include "engine/api/JobSettings.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

// "Compressing - please wait" (dialog 136): runs one compression job on a worker thread and is
// the job's host. Shows the elapsed time, once it has settled an estimate of the time remaining,
// and a bar driven by the picture bytes done; Cancel (also Escape and the close box) asks first.
// The window closes itself when the worker has ended: Accepted when the job was not cancelled,
// Rejected otherwise (a failure shown to the user also cancels the job).
//
// The host operations run on the worker thread. Every question the job asks (the flatten prompt,
// the locked-file messages, the job's own messages and the error dialog) is put to the user on
// the window's thread through a queued call while the worker waits for the answer; the clock is
// paused meanwhile. Any exception the job lets out, and a worker that cannot be started, is a
// failed job: the error dialog shows "Unexpected error: <what>".
//
// The window's size follows its layout and cannot be changed by the user; the labels have room for
// the longest texts they show, so it does not jump while the job runs.
class ProgressWindow : public QDialog, public trelvane::JobHost {
    Q_OBJECT

public:
    enum ControlIds {
        ElapsedLabel = 1058,
        RemainingLabel = 1001,
        ElapsedText = 1004,
        RemainingText = 1005,
        ProgressBar = 1002,
        CancelButton = 2
    };

    ProgressWindow(QString inputPath, QString outputPath, trelvane::JobSettings& settings,
                   trelvane::RegistryStore& store, QWidget* parent = nullptr);
    // Waits for a worker that is still running (it stops at its next picture).
    ~ProgressWindow() override;

    // False: opening the window starts the clock but no job (tests drive the host operations).
    bool runsJob = true;
    // Called on the worker thread when the first picture is done, before it is counted (tests of
    // a whole program hold the job there).
    std::function<void()> firstPictureHook;

    const QString& inputPath() const { return inputPath_; }
    const QString& outputPath() const { return outputPath_; }

    // The job's host, on the worker thread.
    bool shouldFlatten(const std::string& programId) override;
    void addPictures(std::uint32_t count) override;
    void addBytes(std::uint64_t bytes) override;
    bool pictureDone(std::uint64_t bytes) override;
    bool retryLockedFile(int messageId) override;

    // State for the window and its callers (any thread).
    double fractionDone() const { return fractionDone_.load(); }
    bool cancelled() const { return cancel_.load(); }
    bool jobFinished() const { return jobFinished_.load(); }
    int picturesToDo() const { return picturesToDo_.load(); }
    // How the job ended, once the worker has ended.
    std::optional<trelvane::JobOutcome> outcome() const;

    // Window thread: the clock that the timer shows. Pausing nests: only the outermost resume
    // starts it again.
    void pauseClock();
    void resumeClock();

public slots:
    // Sets the cancel flag, says "Cancelling compression" and disables the controls. Any thread.
    void cancelJob();
    // The one-second timer: closes the window once the worker has ended, otherwise shows the
    // elapsed time and the estimate.
    void tick();
    // Cancel, Escape and the close box: question 124; anything but No cancels the job.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    // Starts the worker; a worker that cannot be started fails the job at once (the error dialog).
    void startJob();
    // The worker's body: runs the job and reports how it ended. Whatever the job throws becomes a
    // failed job with an "Unexpected error" report; nothing leaves the thread.
    void runJob() noexcept;
    // Puts the job's outcome to the user (messages, the error dialog) from the worker.
    void reportOutcome(const trelvane::JobResult& result);
    trelvane::JobResult unexpectedFailure(const std::string& what) const;
    void finishIfDone();
    // Puts a question to the user on the window's thread and waits for answer(); false when the
    // window goes away first. question receives the window's thread and must lead to answer().
    bool ask(std::function<void()> question);
    void answer(bool value);
    void askFlatten();
    void showErrorDialog(const QString& report);
    double elapsedSeconds() const;

    QString inputPath_;
    QString outputPath_;
    trelvane::JobSettings& settings_;
    trelvane::JobSettings jobSettings_; // the worker's copy
    trelvane::RegistryStore& store_;

    QLabel* elapsedLabel_ = nullptr;
    QLabel* remainingLabel_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* remaining_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTimer timer_;

    // Shared between the window and the worker.
    std::atomic<bool> cancel_{false};
    std::atomic<bool> jobFinished_{false};
    std::atomic<int> picturesToDo_{0};
    std::atomic<std::int64_t> bytesToDo_{0};
    std::atomic<std::uint64_t> totalBytes_{0};
    std::atomic<double> fractionDone_{0.0};
    std::atomic<int> flattenMode_{trelvane::JobSettings::flattenNever};
    std::atomic<int> outcome_{-1};

    // The worker's alone.
    bool flattenAsked_ = false;
    bool firstPictureSeen_ = false;
    bool flattenAnswer_ = false;

    // The window's alone.
    bool opened_ = false;
    bool estimateSettled_ = false;
    double previousEstimate_ = 0.0;
    int pauseDepth_ = 0;
    std::chrono::steady_clock::time_point startTime_{};
    std::chrono::steady_clock::time_point pauseTime_{};

    // A question to the user and its answer.
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<bool> answer_; // guarded by mutex_
    bool closing_ = false;       // guarded by mutex_

    std::jthread worker_;
};

} // namespace trelvane::gui
