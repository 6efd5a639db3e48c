#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trelvane::cli {

// The remaining-time text of a run: nothing is promised until two estimates in a row agree within
// a factor of 0.8, then the estimate is rounded the way people say it.
class TimeEstimate {
public:
    // elapsed in seconds, fraction of the work done (0..1). Returns "calculating..." until settled;
    // once everything is done (fraction 1) it is settled at once and says less than 10 seconds.
    std::string update(double elapsed, double fraction);
    bool settled() const { return settled_; }

private:
    bool settled_ = false;
    double previous_ = 0;
};

// The remaining time as a text ("Less than 10 seconds", "About a minute", ...).
std::string remainingText(double seconds);
// "mm:ss" of whole seconds, rounded.
std::string clockText(double seconds);

// What the running jobs have reported, shared between the worker threads and the display.
class RunBoard {
public:
    explicit RunBoard(int files, int slots);

    void start(int slot, const std::string& name);
    void addBytes(int slot, std::uint64_t bytes);
    void pictureDone(int slot, std::uint64_t bytes);
    void finish(int slot);

    // Files finished plus the share done of the running ones, over all files.
    double fraction() const;
    int finished() const { return finished_.load(); }
    int files() const { return files_; }
    std::string runningName() const;

private:
    struct Slot {
        std::atomic<std::uint64_t> total{0};
        std::atomic<std::uint64_t> done{0};
        std::atomic<bool> running{false};
        std::string name; // guarded by mutex_
    };
    int files_;
    std::atomic<int> finished_{0};
    std::vector<Slot> slots_;
    mutable std::mutex mutex_;
};

// The progress line itself, cut to fit columns (at least one column is left free, so that the
// terminal never wraps): the bar is shortened first (to no less than ten cells), then the file
// name, then the end of the line goes, whole words at a time, with "..." where it was cut.
std::string progressLine(const std::string& counter, std::string name, int filled, int barWidth, int percent,
                         const std::string& elapsed, const std::string& remaining, int columns);

// A line on the terminal, redrawn every half second from the board: file i of n, a bar, the
// elapsed and the remaining time. Erased when stopped. columns gives the terminal's width at each
// redraw (0 when unknown: 80 is assumed).
class ProgressDisplay {
public:
    ProgressDisplay(const RunBoard& board, std::ostream& terminal, std::function<int()> columns = {});
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Erases the line and stops redrawing; lines printed meanwhile go through print.
    void stop();
    // Prints a whole line to target (the terminal's other stream) above the progress line.
    void print(std::ostream& target, const std::string& line);

private:
    // The drawing thread, or none when it cannot be started.
    std::jthread startDrawing();
    void loop();
    void draw();

    const RunBoard& board_;
    std::ostream& terminal_;
    std::function<int()> columns_;
    std::chrono::steady_clock::time_point start_;
    TimeEstimate estimate_;
    std::string remaining_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::size_t drawnWidth_ = 0;
    std::jthread thread_; // none when it could not be started: the line is drawn only by print()
};

} // namespace trelvane::cli
