#pragma once

#include "batch/BatchFile.h"
#include "engine/PPSettings.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace trelvane::gui {

// Runs the files of one compression run one after another on a worker thread of its own. Each
// file's result comes back to the owner's thread by the queued signal fileFinished, the end of
// the run by runFinished. A locked file is asked about on the owner's thread (lockedFile) while
// the worker waits for answer(); cancel() stops the job at its next picture and answers
// a pending question with "give up". The destructor cancels and waits for the worker.
class CompressionRunner : public QObject {
    Q_OBJECT

public:
    CompressionRunner(std::vector<FileRequest> requests, const PPSettings& settings, QObject* parent = nullptr);
    ~CompressionRunner() override;

    void start();
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    bool isRunning() const { return running_.load(); }

    // The owner's answer to lockedFile (true tries the file again) or to flattenQuestion (true
    // flattens the embedded documents of the current file).
    void answer(bool yes);
    // The user chose a flatten mode for good ("Don't ask me this question again"): the next files
    // of this run follow it.
    void setFlattenMode(int flattenMode) { flattenMode_ = flattenMode; }

signals:
    void fileFinished(int index, const trelvane::FileResult& result);
    void runFinished();
    // The job found the input (156) or output (138) locked; answer with answer().
    void lockedFile(int messageId);
    // The current file has an embedded document and the flatten mode is "Ask me"; answer with
    // answer(). Asked at most once per file: the answer holds for the rest of its job.
    void flattenQuestion(const QString& programId);

private:
    class Host;
    void work();
    // Has the owner's thread emit the question and waits for answer() or cancel().
    template <typename Emit>
    bool ask(Emit emitQuestion);

    std::vector<FileRequest> requests_;
    PPSettings settings_; // the worker's copy
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> running_{false};
    std::atomic<int> flattenMode_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<bool> answer_; // guarded by mutex_
    std::thread worker_;
};

} // namespace trelvane::gui

Q_DECLARE_METATYPE(trelvane::FileResult)
