#include "cli/ProgressDisplay.h"

#include "batch/StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace trelvane::cli {

namespace {

std::string formatted(int id, int value) {
    char text[128];
    std::snprintf(text, sizeof text, stringText(id), value);
    return text;
}

} // namespace

std::string remainingText(double seconds) {
    if (seconds < 10)
        return formatted(119, 10);
    if (seconds < 60)
        return formatted(119, static_cast<int>(seconds / 10 + 0.5) * 10);
    int minutes = static_cast<int>(seconds / 60 + 0.5);
    return minutes == 1 ? std::string(stringText(118)) : formatted(117, minutes);
}

std::string clockText(double seconds) {
    long whole = static_cast<long>(std::max(0.0, seconds) + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string TimeEstimate::update(double elapsed, double fraction) {
    if (fraction <= 0 || !std::isfinite(elapsed / fraction))
        return stringText(171);
    double remaining = std::max(0.0, elapsed / fraction - elapsed);
    if (!settled_) {
        double low = std::min(remaining, previous_);
        double high = std::max(remaining, previous_);
        if (high <= 0 || low / high >= 0.8) {
            settled_ = true;
        } else {
            previous_ = remaining;
            return stringText(171);
        }
    }
    return remainingText(remaining);
}

RunBoard::RunBoard(int files, int slots) : files_(files), slots_(static_cast<std::size_t>(std::max(slots, 1))) {}

void RunBoard::start(int slot, const std::string& name) {
    Slot& s = slots_.at(static_cast<std::size_t>(slot));
    s.total = 0;
    s.done = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s.name = name;
    }
    s.running = true;
}

void RunBoard::addBytes(int slot, std::uint64_t bytes) { slots_.at(static_cast<std::size_t>(slot)).total += bytes; }

void RunBoard::pictureDone(int slot, std::uint64_t bytes) { slots_.at(static_cast<std::size_t>(slot)).done += bytes; }

void RunBoard::finish(int slot) {
    slots_.at(static_cast<std::size_t>(slot)).running = false;
    ++finished_;
}

double RunBoard::fraction() const {
    if (files_ <= 0)
        return 1;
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
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Slot& s : slots_)
        if (s.running)
            return s.name;
    return "";
}

ProgressDisplay::ProgressDisplay(const RunBoard& board, std::ostream& terminal)
    : board_(board), terminal_(terminal), start_(std::chrono::steady_clock::now()), remaining_(stringText(171)),
      thread_([this] { loop(); }) {}

ProgressDisplay::~ProgressDisplay() { stop(); }

void ProgressDisplay::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        draw();
        wake_.wait_for(lock, std::chrono::milliseconds(500));
    }
}

void ProgressDisplay::draw() {
    constexpr int barWidth = 24;
    double fraction = board_.fraction();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    remaining_ = estimate_.update(elapsed, fraction);
    int filled = static_cast<int>(fraction * barWidth);
    std::string name = board_.runningName();
    if (name.size() > 30)
        name = name.substr(0, 27) + "...";
    char counter[64];
    std::snprintf(counter, sizeof counter, stringText(170), std::min(board_.finished() + 1, board_.files()),
                  board_.files());
    std::string line = std::string(counter) + "  " + name + "  [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(barWidth - filled), '-') + "] " +
                       std::to_string(static_cast<int>(fraction * 100)) + "%  " + clockText(elapsed) + "  " +
                       remaining_;
    std::size_t width = line.size();
    if (width < drawnWidth_)
        line.append(drawnWidth_ - width, ' ');
    drawnWidth_ = width;
    terminal_ << '\r' << line << std::flush;
}

void ProgressDisplay::print(std::ostream& target, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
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
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

} // namespace trelvane::cli
