/*
 * Works through a list of files on a worker thread and hands each result to the owner's thread
 * through queued calls. The two threads share atomics for cancelling and the flatten mode, and one
 * answer slot under a mutex: ask() empties it, posts a question and sleeps until answer() or
 * cancel() fills it. The owner's thread must keep its event loop turning, since results and
 * questions arrive there. An object serves one start(), as worker_ stays joinable until the
 * destructor joins it.
 */
#include "gui/CompressionRunner.h"

#include "batch/StringTable.h"

#include <utility>

namespace trelvane::gui {

// The job's view of the runner for one file: progress is not shown yet, cancellation comes back
// through pictureDone, embedded documents follow the flatten mode ("Ask me" asks the owner once).
class CompressionRunner::Host final : public JobHost {
public:
    explicit Host(CompressionRunner& runner) : runner_(runner) {}

    bool shouldFlatten(const std::string& programId) override {
        switch (runner_.flattenMode_.load()) {
        case PPSettings::flattenAlways: return true;
        case PPSettings::flattenAsk:
            if (!flatten_) {
                const QString program = QString::fromStdString(programId);
                flatten_ = runner_.ask([&runner = runner_, program] { emit runner.flattenQuestion(program); });
            }
            return *flatten_;
        default: return false;
        }
    }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    bool pictureDone(std::uint64_t) override { return runner_.cancelled_.load(); }
    bool retryLockedFile(int messageId) override {
        return runner_.ask([&runner = runner_, messageId] { emit runner.lockedFile(messageId); });
    }

private:
    CompressionRunner& runner_;
    std::optional<bool> flatten_;
};

CompressionRunner::CompressionRunner(std::vector<FileRequest> requests, const PPSettings& settings, QObject* parent)
    : QObject(parent), requests_(std::move(requests)), settings_(settings), flattenMode_(settings.flattenMode) {
    qRegisterMetaType<trelvane::FileResult>();
}

CompressionRunner::~CompressionRunner() {
    cancel();
    if (worker_.joinable())
        worker_.join();
}

void CompressionRunner::start() {
    running_ = true;
    worker_ = std::thread([this] { work(); });
}

void CompressionRunner::cancel() {
    // The flag is set before the lock is taken: ask() then either sees it and returns, or has
    // already emptied the slot, so the false written below wakes it.
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    answer_ = false;
    answered_.notify_all();
}

void CompressionRunner::answer(bool yes) {
    std::lock_guard lock(mutex_);
    // A late yes cannot override a cancel that came first.
    answer_ = yes && !cancelled_.load();
    answered_.notify_all();
}

template <typename Emit>
bool CompressionRunner::ask(Emit emitQuestion) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.load())
            return false;
        answer_.reset();
    }
    QMetaObject::invokeMethod(this, emitQuestion, Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answer_.has_value(); });
    return *answer_;
}

void CompressionRunner::work() {
    for (std::size_t index = 0; index < requests_.size(); ++index) {
        // A new Host per file forgets the last file's flatten answer.
        Host host(*this);
        FileResult result;
        // After a cancel the loop runs on, so that files not yet begun still report a result.
        if (cancelled_.load()) {
            result.state = FileState::Cancelled;
            result.messageId = message::cancelled;
            result.description = stringText(message::cancelled);
        } else {
            result = compressFile(requests_[index], settings_, host);
        }
        QMetaObject::invokeMethod(
            this, [this, index, result] { emit fileFinished(static_cast<int>(index), result); }, Qt::QueuedConnection);
    }
    // Posted last, so it arrives after every fileFinished; isRunning() stays true until then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            running_ = false;
            emit runFinished();
        },
        Qt::QueuedConnection);
}

} // namespace trelvane::gui
