#pragma once

#include <QMetaObject>
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace trelvane::gui {

// Calls that worker threads hand to a window's (GUI) thread. They wait in a queue guarded by a
// std::mutex and the window is told there is work by a queued call of its slot "runPostedCalls",
// made by name: each call's data then passes between the threads under that mutex, where a thread
// checker sees the hand-off, and no functor is shared through Qt's own (uninstrumented) event queue.
class PostedCalls {
public:
    // Any thread. The owner must have a Q_INVOKABLE runPostedCalls() that calls run(), and must
    // outlive the call of post (callers guard that themselves).
    void post(QObject* owner, std::function<void()> call) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = calls_.empty();
            calls_.push_back(std::move(call));
        }
        if (first)
            QMetaObject::invokeMethod(owner, "runPostedCalls", Qt::QueuedConnection);
    }

    // The owner's thread: runs every call queued so far, in order, outside the lock.
    void run() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(calls_);
        }
        for (std::function<void()>& call : batch)
            call();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

} // namespace trelvane::gui
