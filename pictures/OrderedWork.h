#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace trelvane {

// Pictures prepared on worker threads and collected by one thread in a fixed order: the picture
// passes of both containers optimise the pictures of a walk on several threads and store the
// results on the job's thread in the walk's order, so that the output does not depend on how many
// threads ran. Steps are numbered 0 .. steps-1; the queued ones (in the order given) are handed to
// the workers, the others the collecting thread prepares itself (prepareHere). While the
// collecting thread waits for a step, it prepares queued steps no worker has taken yet, so a
// queue without workers is prepared on that thread in order.
template <typename Result> class OrderedWork {
public:
    // prepare(i) makes step i's result; it runs on any of the threads.
    OrderedWork(std::size_t steps, std::vector<std::size_t> queue, std::function<Result(std::size_t)> prepare)
        : prepare_(std::move(prepare)), queue_(std::move(queue)), slots_(steps) {}
    // Stops the workers at their next step and waits for them; results not taken are destroyed.
    ~OrderedWork() { stop(); }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    std::size_t queued() const { return queue_.size(); }

    // Starts up to count worker threads; returns how many started (fewer when the system has no
    // more threads to give: the collecting thread then prepares what they do not).
    int start(int count) {
        int started = 0;
        for (; started < count; ++started) {
            try {
                threads_.emplace_back([this]() noexcept { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return started;
    }

    // Lets every worker finish the step it is preparing, takes no further step and joins them.
    void stop() {
        stopping_.store(true);
        for (std::jthread& thread : threads_)
            thread.join();
        threads_.clear();
    }

    // The result of queued step i, prepared by whichever thread took it; rethrows what its
    // prepare threw on a worker.
    Result take(std::size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!slots_[i].ready) {
            if (next_ < queue_.size()) {
                const std::size_t other = queue_[next_++];
                lock.unlock();
                Result result = prepare_(other);
                lock.lock();
                slots_[other].result = std::move(result);
                slots_[other].ready = true;
                continue;
            }
            ready_.wait(lock);
        }
        Slot& slot = slots_[i];
        slot.ready = false;
        if (slot.error)
            std::rethrow_exception(std::exchange(slot.error, nullptr));
        return std::move(slot.result);
    }

    // Prepares step i on the calling thread.
    Result prepareHere(std::size_t i) { return prepare_(i); }

private:
    struct Slot {
        Result result{};
        std::exception_ptr error;
        bool ready = false;
    };

    void work() {
        for (;;) {
            std::size_t i = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_.load() || next_ >= queue_.size())
                    return;
                i = queue_[next_++];
            }
            // Nothing leaves this thread: what prepare throws goes to the collecting thread.
            Result result{};
            std::exception_ptr error;
            try {
                result = prepare_(i);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slots_[i].result = std::move(result);
                slots_[i].error = error;
                slots_[i].ready = true;
            }
            ready_.notify_all();
        }
    }

    const std::function<Result(std::size_t)> prepare_;
    const std::vector<std::size_t> queue_; // steps prepared on workers, in order
    std::size_t next_ = 0;                 // the next of queue_ to prepare
    std::vector<Slot> slots_;              // by step
    std::mutex mutex_;                     // guards next_ and slots_
    std::condition_variable ready_;
    std::atomic<bool> stopping_{false};
    std::vector<std::jthread> threads_;
};

} // namespace trelvane
