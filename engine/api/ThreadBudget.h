#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <limits>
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

// A place in a budget, held while the seat lives: what one file being compressed takes. A seat
// made with an outer seat shares the outer one's place instead of trying for its own (the picture
// pass inside the job of a run's worker, which holds a seat for its file). A seat that found no
// free place still lets its job run, but the job's picture pass adds no workers.
class BudgetSeat {
public:
    explicit BudgetSeat(ThreadBudget& budget, const BudgetSeat* outer = nullptr);
    ~BudgetSeat();
    BudgetSeat(const BudgetSeat&) = delete;
    BudgetSeat& operator=(const BudgetSeat&) = delete;

    // The seat holds a place in the budget (its own or its outer seat's).
    bool holdsPlace() const { return holdsPlace_; }

private:
    ThreadBudget& budget_;
    bool took_ = false;       // this seat took a place and gives it back
    bool holdsPlace_ = false;
};

// The places beyond its own thread a picture pass over `pictures` pictures asks for: as many as it
// has pictures, less one, within pictureThreads in all (0: no limit); none when the pass's seat
// holds no place.
inline int extraPicturePlaces(int pictureThreads, std::size_t pictures, const BudgetSeat& seat) {
    const std::size_t limit = pictureThreads > 0 ? static_cast<std::size_t>(pictureThreads)
                                                 : std::numeric_limits<std::size_t>::max();
    const std::size_t wanted = std::min({limit, pictures, static_cast<std::size_t>(INT_MAX)});
    return seat.holdsPlace() && wanted > 1 ? static_cast<int>(wanted - 1) : 0;
}

// Places taken in a budget without waiting (tryAcquire), given back when the holder ends however it
// ends: the extra workers of one picture pass.
class BudgetPlaces {
public:
    BudgetPlaces(ThreadBudget& budget, int wanted) : budget_(budget), taken_(budget.tryAcquire(wanted)) {}
    ~BudgetPlaces() { budget_.release(taken_); }
    BudgetPlaces(const BudgetPlaces&) = delete;
    BudgetPlaces& operator=(const BudgetPlaces&) = delete;
    int taken() const { return taken_; }
    // Gives back the places beyond used.
    void keep(int used) {
        budget_.release(taken_ - used);
        taken_ = used;
    }

private:
    ThreadBudget& budget_;
    int taken_;
};

} // namespace trelvane
