#include "gui/CompressionRunner.h"

#include "batch/StringTable.h"

#include <utility>

namespace trelvane::gui {

// The job's view of the runner: progress is not shown yet, cancellation comes back through
// pictureDone, embedded documents follow the flatten setting.
class CompressionRunner::Host final : public JobHost {
public:
    explicit Host(CompressionRunner& runner) : runner_(runner) {}

    bool shouldFlatten(const std::string&) override {
        return runner_.settings_.flattenMode == PPSettings::flattenAlways;
    }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    bool pictureDone(std::uint64_t) override { return runner_.cancelled_.load(); }
    bool retryLockedFile(int messageId) override { return runner_.askLockedFile(messageId); }

private:
    CompressionRunner& runner_;
};

CompressionRunner::CompressionRunner(std::vector<FileRequest> requests, const PPSettings& settings, QObject* parent)
    : QObject(parent), requests_(std::move(requests)), settings_(settings) {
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
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    answer_ = false;
    answered_.notify_all();
}

void CompressionRunner::answerLockedFile(bool retry) {
    std::lock_guard lock(mutex_);
    answer_ = retry && !cancelled_.load();
    answered_.notify_all();
}

bool CompressionRunner::askLockedFile(int messageId) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.load())
            return false;
        answer_.reset();
    }
    QMetaObject::invokeMethod(this, [this, messageId] { emit lockedFile(messageId); }, Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answer_.has_value(); });
    return *answer_;
}

void CompressionRunner::work() {
    Host host(*this);
    for (std::size_t index = 0; index < requests_.size(); ++index) {
        FileResult result;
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
    QMetaObject::invokeMethod(
        this,
        [this] {
            running_ = false;
            emit runFinished();
        },
        Qt::QueuedConnection);
}

} // namespace trelvane::gui
