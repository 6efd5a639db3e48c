#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>

class QLabel;
class QProgressBar;

namespace trelvane::gui {

// The progress pane of the results window (dialog 154): which file of how many, its name, the
// elapsed time, an estimate of the time remaining and a bar driven by the picture bytes the job
// reports. A child of the results window, on its thread only: the job's reports reach it through
// queued calls. Laid out to follow the width it is given; the long file name is shortened in the
// middle.
class ProgressPane : public QWidget {
    Q_OBJECT

public:
    enum Control {
        Group = 1145,
        FileLabel = 1058,
        NumberText = 1129,
        NameText = 1130,
        ElapsedLabel = 1001,
        ElapsedText = 1004,
        RemainingLabel = 1061,
        RemainingText = 1005,
        Bar = 1126,
    };

    ProgressPane(int totalFiles, QWidget* parent);

    // While the results window fills its list: the file's name and number; the bar moves on by
    // one file.
    void listFile(const QString& path, int number);
    // File number (1-based) starts now: counters, times and bar back to their start. In a run of
    // several files at once (wholeRun) only the first start does that: later ones show the file.
    // True when the times started again.
    bool startFile(const QString& path, int number);
    // A file of the run has ended (any outcome). In a run of several files at once the bar and the
    // estimate follow the files ended of totalFiles, the elapsed time runs from the run's start.
    void countFileEnded();
    // File number (1-based) starts while others run: only the name and number change; the times
    // and the bar go on over the files running together.
    void showFile(const QString& path, int number);

    void addPictures(std::uint32_t count) { picturesLeft += static_cast<std::int64_t>(count); }
    void addBytes(std::uint64_t bytes) {
        bytesLeft += bytes;
        totalBytes += bytes;
    }
    // One picture of this many bytes is done: the share done grows and the bar steps with it.
    void advanceBytes(std::uint64_t bytes);
    // The elapsed time and, once it has settled, the estimate of the time remaining.
    void tick();
    void showCancelling();
    // The file's start moves forward (a pause does not count as elapsed time).
    void shiftStart(std::chrono::milliseconds pause) { startTime += pause; }

    // "Less than 10 seconds" ... "About N minutes" for r seconds remaining.
    static QString estimateText(double seconds);
    // "%02d:%02d" of whole minutes and seconds, rounded to the nearest second.
    static QString clockText(double seconds);

    int totalFiles;
    double fractionDone = 0;
    std::int64_t picturesLeft = 0;
    std::uint64_t bytesLeft = 0;
    std::uint64_t totalBytes = 0;
    std::chrono::steady_clock::time_point startTime{};
    double elapsedSeconds = 0;
    bool estimateSettled = false;
    double previousEstimate = 0;
    bool wholeRun = false;
    int filesEnded = 0;

    QProgressBar* bar() const { return bar_; }

private:
    bool runStarted_ = false;
    QLabel* number_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* elapsedLabel_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* remainingLabel_ = nullptr;
    QLabel* remaining_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

} // namespace trelvane::gui
