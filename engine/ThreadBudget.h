#pragma once

#include <mutex>

namespace trelvane {

// The threads a process may keep busy with picture work: one per processor unless resized. A run
// of several files takes one place for each file that is being compressed (see BudgetSeat), and the
// picture pass of a file takes what is left for its extra workers, so files and pictures share the
// processors instead of multiplying. Thread-safe.
class ThreadBudget {
public:
    explicit ThreadBudget(int size);
    ThreadBudget(const ThreadBudget&) = delete;
    ThreadBudget& operator=(const ThreadBudget&) = delete;

    // The process's budget, sized to the processors at first use.
    static ThreadBudget& process();

    // Takes up to wanted places without waiting; returns how many were taken (0 when none is free).
    int tryAcquire(int wanted);
    // Gives back places taken with tryAcquire.
    void release(int count);
    // Changes the number of places; places already taken stay taken (the free count may be
    // negative until they are given back). At least 1.
    void resize(int size);
    int size() const;
    int inUse() const;

private:
    mutable std::mutex mutex_;
    int size_;
    int inUse_ = 0;
};

// The place of the calling thread in the process's budget while it compresses one file. The first
// seat a thread takes tries for a place; seats taken further down on the same thread (the run's
// worker, then the picture pass inside its job) share it. A thread whose seat found no free place
// still runs its job, but its picture pass adds no workers.
class BudgetSeat {
public:
    explicit BudgetSeat(ThreadBudget& budget);
    ~BudgetSeat();
    BudgetSeat(const BudgetSeat&) = delete;
    BudgetSeat& operator=(const BudgetSeat&) = delete;

    // The calling thread holds a place in the budget.
    bool holdsPlace() const;

private:
    ThreadBudget& budget_;
    bool outermost_ = false;
    bool took_ = false;
};

} // namespace trelvane
