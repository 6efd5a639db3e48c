/*
 * Turns what the worker threads report into one terminal line that is drawn over itself until the
 * run stops. Jobs store their byte counts in the board's slots; the drawing thread reads the
 * combined fraction, feeds it to the time estimate, and has progressLine fit the pieces to the
 * terminal's width. Drawing, printing and stopping take the display's mutex, so their output never
 * mixes, while the board guards its own data with atomics and a separate mutex.
 */
#include "cli/ProgressDisplay.h"

#include "batch/StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <system_error>
#include <utility>

namespace trelvane::cli {

namespace {

// The text behind id must be a printf format that takes one int; a result over 127 characters is
// cut.
std::string formatted(int id, int value) {
    char text[128];
    std::snprintf(text, sizeof text, stringText(id), value);
    return text;
}

} // namespace

std::string remainingText(double seconds) {
    if (seconds < 10)
        return formatted(119, 10);
    // Rounded to tens: 44 seconds gives lround(4.4) * 10 = 40.
    if (seconds < 60)
        return formatted(119, static_cast<int>(std::lround(seconds / 10)) * 10);
    // From 60 up to just under 90 seconds rounds to one minute and takes the singular text; 90
    // gives 2.
    int minutes = static_cast<int>(std::lround(seconds / 60));
    return minutes == 1 ? std::string(stringText(118)) : formatted(117, minutes);
}

std::string clockText(double seconds) {
    // Minutes are not carried into hours: 3725 seconds reads 62:05.
    long whole = std::lround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string TimeEstimate::update(double elapsed, double fraction) {
    if (fraction >= 1) { // all done: nothing is left to estimate
        settled_ = true;
        return remainingText(0);
    }
    // A tiny fraction can push the quotient to infinity. Such a call leaves previous_ alone, so it
    // doesn't count as an estimate.
    if (fraction <= 0 || !std::isfinite(elapsed / fraction))
        return stringText(171);
    // Assumes a steady pace: 20 seconds at 0.25 projects 80 in all, so 60 remain.
    double remaining = std::max(0.0, elapsed / fraction - elapsed);
    if (!settled_) {
        double low = std::min(remaining, previous_);
        double high = std::max(remaining, previous_);
        // previous_ starts at 0, so a first positive estimate has ratio 0 and cannot settle. After
        // 60, an estimate of 50 settles (0.83) but 40 does not (0.67). The test for high keeps 0 /
        // 0 out.
        if (high <= 0 || low / high >= 0.8) {
            settled_ = true;
        } else {
            previous_ = remaining;
            return stringText(171);
        }
    }
    return remainingText(remaining);
}

// Slots hold atomics and can't be moved, so the vector gets its final size here.
RunBoard::RunBoard(int files, int slots) : files_(files), slots_(static_cast<std::size_t>(std::max(slots, 1))) {}

void RunBoard::start(int slot, const std::string& name) {
    Slot& s = slots_.at(static_cast<std::size_t>(slot));
    s.total = 0;
    s.done = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s.name = name;
    }
    // Set last, so that a reader who sees the slot running also sees its counters reset.
    s.running = true;
}

void RunBoard::addBytes(int slot, std::uint64_t bytes) { slots_.at(static_cast<std::size_t>(slot)).total += bytes; }

void RunBoard::pictureDone(int slot, std::uint64_t bytes) { slots_.at(static_cast<std::size_t>(slot)).done += bytes; }

void RunBoard::finish(int slot) {
    // Cleared before the count goes up: fraction may miss this file for a moment but never counts
    // it twice.
    slots_.at(static_cast<std::size_t>(slot)).running = false;
    ++finished_;
}

double RunBoard::fraction() const {
    if (files_ <= 0)
        return 1;
    // With 4 files, one finished and one at 50 of 100 bytes, the result is 1.5 / 4 = 0.375. A
    // running file with no bytes announced adds nothing.
    double done = finished_.load();
    for (const Slot& s : slots_) {
        if (!s.running)
            continue;
        std::uint64_t total = s.total.load();
        done += total > 0 ? std::min(1.0, static_cast<double>(s.done.load()) / static_cast<double>(total)) : 0.0;
    }
    return std::min(1.0, done / files_);
}

std::string RunBoard::runningName() const {
    // The name is copied under the lock because start may be rewriting it.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Slot& s : slots_)
        if (s.running)
            return s.name;
    return "";
}

// Widths are counted in bytes, and filled must lie between 0 and barWidth, or the bar's lengths
// would wrap around.
std::string progressLine(const std::string& counter, std::string name, int filled, int barWidth, int percent,
                         const std::string& elapsed, const std::string& remaining, int columns) {
    const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 1));
    constexpr std::size_t longestName = 30;
    if (name.size() > longestName)
        name = name.substr(0, longestName - 3) + "...";
    auto build = [&](const std::string& shown) {
        return counter + "  " + shown + "  [" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(barWidth - filled), '-') + "] " + std::to_string(percent) + "%  " +
               elapsed + "  " + remaining;
    };
    std::string line = build(name);
    // A narrow terminal first gets a shorter bar (down to ten cells), so that the name and the
    // remaining time keep their words.
    const int shortestBar = std::min(barWidth, 10);
    if (line.size() > room && barWidth > shortestBar) {
        // Ten bytes too many turn a bar of 24 into 14, and 12 filled cells into 12 * 14 / 24 = 7.
        const int narrower = std::max(shortestBar, barWidth - static_cast<int>(line.size() - room));
        filled = filled * narrower / barWidth;
        barWidth = narrower;
        line = build(name);
    }
    if (line.size() > room && !name.empty()) {
        const std::size_t excess = line.size() - room;
        // The dots cost three characters: a name of 20 with an excess of 5 keeps 12 plus "...". A
        // name too short for that is dropped.
        name = name.size() > excess + 3 ? name.substr(0, name.size() - excess - 3) + "..." : std::string();
        line = build(name);
    }
    if (line.size() > room) {
        // Whole words only: the line ends at the last space that leaves room for "...".
        const std::string ellipsis = "...";
        std::string::size_type cut =
            room > ellipsis.size() ? line.rfind(' ', room - ellipsis.size()) : std::string::npos;
        while (cut != std::string::npos && cut > 0 && line[cut - 1] == ' ')
            --cut;
        if (cut != std::string::npos && cut > 0)
            line = line.substr(0, cut) + ellipsis;
        else
            line.resize(room);
    }
    return line;
}

// The thread starts in the last initializer and uses the other members at once, so thread_ must
// stay the last one declared.
ProgressDisplay::ProgressDisplay(const RunBoard& board, std::ostream& terminal, std::function<int()> columns)
    : board_(board), terminal_(terminal), columns_(std::move(columns)),
      start_(std::chrono::steady_clock::now()), remaining_(stringText(171)), thread_(startDrawing()) {}

std::jthread ProgressDisplay::startDrawing() {
    try {
        return std::jthread([this]() noexcept {
            try {
                loop();
            } catch (...) {
                // The progress line is a courtesy: when drawing fails (no memory, a closed
                // terminal) it stops, and the run goes on.
            }
        });
    } catch (const std::system_error&) {
        return {};
    }
}

// The loop watches only stopping_, so without this call the join in the jthread's destructor would
// never return.
ProgressDisplay::~ProgressDisplay() { stop(); }

void ProgressDisplay::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        draw();
        // Waiting releases the mutex, which is when print and stop get their turn. An early
        // wake-up only redraws sooner.
        wake_.wait_for(lock, std::chrono::milliseconds(500));
    }
}

// The caller must hold mutex_, as loop and print do.
void ProgressDisplay::draw() {
    constexpr int barWidth = 24;
    double fraction = board_.fraction();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    remaining_ = estimate_.update(elapsed, fraction);
    int filled = static_cast<int>(fraction * barWidth);
    char counter[64];
    // Shows the file being worked on, capped at the total once the last one is finished.
    std::snprintf(counter, sizeof counter, stringText(170), std::min(board_.finished() + 1, board_.files()),
                  board_.files());
    int columns = columns_ ? columns_() : 0;
    if (columns <= 0)
        columns = 80;
    std::string line = progressLine(counter, board_.runningName(), filled, barWidth, static_cast<int>(fraction * 100),
                                    clockText(elapsed), remaining_, columns);
    // Blanks over the rest of a longer earlier line, never past the edge of a narrowed terminal.
    std::size_t width = line.size();
    const std::size_t blankTo = std::min(drawnWidth_, static_cast<std::size_t>(std::max(columns - 1, 1)));
    if (width < blankTo)
        line.append(blankTo - width, ' ');
    drawnWidth_ = width;
    terminal_ << '\r' << line << std::flush;
}

void ProgressDisplay::print(std::ostream& target, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The erasure is flushed before target is written, since both streams may reach the same
    // terminal.
    if (!stopping_)
        terminal_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
    target << line << '\n' << std::flush;
    if (!stopping_)
        draw();
}

void ProgressDisplay::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
        terminal_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
    }
    // The mutex is already released here: the thread has to take it again to leave its wait, so
    // joining under the lock would deadlock.
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

} // namespace trelvane::cli
