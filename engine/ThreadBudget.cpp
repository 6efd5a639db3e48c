/*
 * Shares a limited number of thread places under one mutex; requests never wait for a place, and a
 * seat ties one place to a scope.
 */
#include "engine/api/ThreadBudget.h"

#include <algorithm>
#include <thread>

namespace trelvane {

ThreadBudget::ThreadBudget(int size) : size_(std::max(1, size)) {}

ThreadBudget& ThreadBudget::process() {
    // hardware_concurrency may return 0 when the count is unknown.
    static ThreadBudget budget(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    return budget;
}

int ThreadBudget::tryAcquire(int wanted) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With size 8, 6 in use and 4 wanted, 2 are granted; a negative free count after a resize
    // grants 0.
    const int granted = std::clamp(size_ - inUse_, 0, std::max(0, wanted));
    inUse_ += granted;
    return granted;
}

void ThreadBudget::release(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    inUse_ = std::max(0, inUse_ - std::max(0, count));
}

void ThreadBudget::resize(int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_ = std::max(1, size);
}

int ThreadBudget::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

int ThreadBudget::inUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inUse_;
}

// A nested seat copies the outer answer and leaves took_ false, so the place is released once.
BudgetSeat::BudgetSeat(ThreadBudget& budget, const BudgetSeat* outer) : budget_(budget) {
    if (outer) {
        holdsPlace_ = outer->holdsPlace_;
        return;
    }
    took_ = budget_.tryAcquire(1) == 1;
    holdsPlace_ = took_;
}

BudgetSeat::~BudgetSeat() {
    if (took_)
        budget_.release(1);
}

} // namespace trelvane
