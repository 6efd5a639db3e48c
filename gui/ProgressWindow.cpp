/*
 * Runs one compression job on a worker thread behind a modal-style dialog and serves as the host
 * that job calls back into. The first show starts the clock and the worker; the worker updates
 * atomic counters, which the window's timer turns into elapsed and remaining times, while bar
 * changes are posted to the window's thread. Questions travel the other way round: ask() posts
 * them and blocks the worker until answer() or the destructor wakes it. The worker stores the
 * outcome first, then the finished flag, and the window closes only when that flag is set and no
 * pause is in force.
 */
#include "gui/ProgressWindow.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ErrorDialog.h"
#include "gui/FlattenPromptDialog.h"
#include "gui/GuiThread.h"
#include "gui/LocalPath.h"
#include "gui/ProgressPane.h"
#include "gui/Texts.h"

#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace trelvane::gui {

ProgressWindow::ProgressWindow(QString inputPath, QString outputPath, trelvane::JobSettings& settings,
                               trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), inputPath_(std::move(inputPath)), outputPath_(std::move(outputPath)),
      settings_(settings), jobSettings_(settings), store_(store) {
    setProperty("templateId", 136);
    setWindowTitle(uiText(501));
    // The worker reads this atomic copy, because the flatten prompt may change settings_ on the
    // window's thread while the job runs.
    flattenMode_ = settings_.flattenMode;
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ProgressWindow::tick);
    buildControls();
}

// Sets the cancel flag first so that a running job stops at its next picture, then releases a
// worker blocked in ask(). closing_ changes under the mutex, so a worker between testing its
// condition and going to sleep cannot miss the notification. The join comes last but still inside
// this body, while the object the worker calls into is whole.
ProgressWindow::~ProgressWindow() {
    cancel_ = true;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    answered_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void ProgressWindow::buildControls() {
    elapsedLabel_ = new QLabel(uiText(498), this);
    setControlId(elapsedLabel_, ElapsedLabel, "elapsedLabel");

    elapsed_ = new QLabel(QStringLiteral("00:00"), this);
    setControlId(elapsed_, ElapsedText, "elapsedText");
    elapsed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    remainingLabel_ = new QLabel(uiText(499), this);
    setControlId(remainingLabel_, RemainingLabel, "remainingLabel");

    remaining_ = new QLabel(uiText(171), this);
    setControlId(remaining_, RemainingText, "remainingText");
    remaining_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for the longest estimate, so that the window keeps its width while the job runs.
    int widest = 0;
    // Measured in the label's own font, since text widths differ by font and language. The last
    // sample, 1.0e6 seconds, is about 278 hours.
    for (double seconds : {55.0, 59.0 * 60, 1.0e6})
        widest = std::max(widest,
                          remaining_->fontMetrics().horizontalAdvance(ProgressPane::estimateText(seconds)));
    remaining_->setMinimumWidth(std::max(widest, remaining_->sizeHint().width()));

    bar_ = new QProgressBar(this);
    setControlId(bar_, ProgressBar, "progressBar");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(uiText(496));

    cancelButton_ = new QPushButton(uiText(404), this);
    setControlId(cancelButton_, CancelButton, "cancelButton");
    // Enter therefore leads to the cancel question, as a click does.
    cancelButton_->setDefault(true);
    connect(cancelButton_, &QPushButton::clicked, this, &ProgressWindow::reject);

    // The captions name the times beside them (for screen readers).
    elapsedLabel_->setBuddy(elapsed_);
    remainingLabel_->setBuddy(remaining_);

    auto* grid = new QGridLayout(this);
    grid->addWidget(elapsedLabel_, 0, 0);
    grid->addWidget(elapsed_, 0, 1);
    grid->addWidget(remainingLabel_, 1, 0);
    grid->addWidget(remaining_, 1, 1);
    grid->addWidget(bar_, 2, 0, 1, 2);
    grid->addWidget(cancelButton_, 3, 0, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, remaining_->minimumWidth());
    // The size the layout asks for, and no other.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void ProgressWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets a show event again whenever it is hidden and shown; the clock and the job must
    // start only once.
    if (opened_)
        return;
    opened_ = true;
    startTime_ = desktop().now();
    if (pauseDepth_ == 0)
        timer_.start();
    else
        pauseTime_ = startTime_; // paused before opening: the clock starts when resumed
    if (runsJob)
        startJob();
}

// Builds the result for a failure the job did not report itself. An empty what ends the
// description with a full stop; "disk error" would end it with ": disk error". It touches no
// widgets, so both the worker and the window's thread use it.
JobResult ProgressWindow::unexpectedFailure(const std::string& what) const {
    JobResult result;
    result.outcome = JobOutcome::Failed;
    result.description = localText(536);
    result.description += what.empty() ? std::string(".") : ": " + what;
    result.report = "Input file:  " + localPath(inputPath_) +
                    "\r\nOutput file: " + localPath(outputPath_) + "\r\n" +
                    result.description;
    return result;
}

void ProgressWindow::startJob() {
    try {
        worker_ = std::jthread([this]() noexcept { runJob(); });
    } catch (const std::system_error& error) {
        // No worker: the job has failed before it began, and says so as a failed job does.
        const JobResult result =
            unexpectedFailure(std::string("the job's thread cannot be started (") + error.what() + ")");
        // Same order as in runJob: outcome() trusts outcome_ once jobFinished_ is true.
        outcome_ = static_cast<int>(result.outcome);
        jobFinished_ = true;
        cancelJob();
        // Holds the window open behind the error dialog. Closing that dialog calls answer(), whose
        // resumeClock() matches this pause, and the next tick then closes the window as Rejected.
        // No worker waits for that answer.
        pauseClock();
        showErrorDialog(QString::fromStdString(result.report));
    }
}

void ProgressWindow::runJob() noexcept {
    JobResult result;
    try {
        jobFinished_ = false;
        postTo(this, [this] { setWindowTitle(uiText(120)); });
        // The paths as the file system spells them.
        result = runCompressionJob(localPath(inputPath_),
                                   localPath(outputPath_), jobSettings_, *this);
    } catch (const std::exception& error) {
        result = unexpectedFailure(error.what());
    } catch (...) {
        result = unexpectedFailure("");
    }
    try {
        // Comes before jobFinished_ is set, so a tick cannot close the window while the user is
        // still reading the message, or before cancelJob() has marked the job as cancelled.
        reportOutcome(result);
    } catch (...) {
        // Showing the outcome failed (no memory): the job still ends, cancelled.
        cancel_ = true;
    }
    // The outcome must be stored before the flag; the other way round, outcome() on another thread
    // could see a finished job with the initial -1 and return nothing.
    outcome_ = static_cast<int>(result.outcome);
    jobFinished_ = true;
    // The timer would see it within a second; there is no reason to keep the user waiting.
    try {
        postTo(this, [this] { finishIfDone(); });
    } catch (...) {
    }
}

void ProgressWindow::reportOutcome(const JobResult& result) {
    switch (result.outcome) {
    case JobOutcome::Compressed:
    case JobOutcome::NotPowerPoint:
    case JobOutcome::Cancelled:
        break;
    case JobOutcome::Encrypted:
    case JobOutcome::OldVersion: {
        const int id = result.messageId;
        // The message captures its values by copy, because ask() can return on closing while the
        // posted question has not yet run.
        ask([this, id] {
            desktop().showMessage(this, MessageKind::Warning, uiText(id), Buttons::Ok);
            answer(true);
        });
        cancelJob();
        break;
    }
    case JobOutcome::InputLocked:
    case JobOutcome::OutputLocked:
        // The user chose Cancel at the message.
        cancelJob();
        break;
    case JobOutcome::Failed: {
        const QString report = QString::fromStdString(result.report);
        // The dialog opens without blocking, so the answer comes from its finished signal and not
        // from this question.
        ask([this, report] { showErrorDialog(report); });
        cancelJob();
        break;
    }
    }
}

std::optional<JobOutcome> ProgressWindow::outcome() const {
    if (!jobFinished_.load())
        return std::nullopt;
    const int value = outcome_.load();
    if (value < 0)
        return std::nullopt;
    return static_cast<JobOutcome>(value);
}

// ---- questions ----

bool ProgressWindow::ask(std::function<void()> question) {
    {
        std::lock_guard lock(mutex_);
        if (closing_)
            return false;
        answer_.reset();
    }
    postTo(this, [this, question = std::move(question)] {
        pauseClock();
        question();
    });
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answer_.has_value() || closing_; });
    return answer_.value_or(false);
}

// Resumes the clock before waking the worker; otherwise a job that ends right after the answer
// could find the window still paused and have to wait for the timer to close it.
void ProgressWindow::answer(bool value) {
    resumeClock();
    {
        std::lock_guard lock(mutex_);
        answer_ = value;
    }
    answered_.notify_all();
}

// Returns at once; the finished signal delivers the reply. Dismissing the prompt with Escape gives
// Rejected, which counts as No.
void ProgressWindow::askFlatten() {
    auto* prompt = new FlattenPromptDialog(store_, this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    connect(prompt, &QDialog::finished, this, [this, prompt](int result) {
        const bool yes = result == QDialog::Accepted;
        if (prompt->dontAskAgain()) {
            // The prompt stored the answer; the process's settings follow it too.
            settings_.flattenMode = yes ? JobSettings::flattenAlways : JobSettings::flattenNever;
            flattenMode_ = settings_.flattenMode;
        }
        answer(yes);
    });
    prompt->open();
}

void ProgressWindow::showErrorDialog(const QString& report) {
    auto* dialog = new ErrorDialog(report, store_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] { answer(true); });
    dialog->open();
}

// ---- the job's host ----

bool ProgressWindow::shouldFlatten(const std::string&) {
    switch (flattenMode_.load()) {
    case JobSettings::flattenNever:
        return false;
    case JobSettings::flattenAsk:
        // One question serves the whole job: later calls reuse the stored answer. The two plain
        // flags need no lock because only the worker touches them.
        if (!flattenAsked_) {
            flattenAnswer_ = ask([this] { askFlatten(); });
            flattenAsked_ = true;
        }
        return flattenAnswer_;
    default:
        return true;
    }
}

void ProgressWindow::addPictures(std::uint32_t count) {
    picturesToDo_ += static_cast<int>(count);
}

// bytesToDo_ runs down to zero, while totalBytes_ only grows and is the divisor in pictureDone().
// Bytes announced late do not move the bar back; they make the share of later pictures smaller.
void ProgressWindow::addBytes(std::uint64_t bytes) {
    bytesToDo_ += static_cast<std::int64_t>(bytes);
    totalBytes_ += bytes;
}

// Returning true tells the job to stop, and that picture is not counted. Otherwise the picture
// adds its share of the bytes announced so far: with 4000 announced and 0.25 done, 1000 more give
// 0.5, and the bar goes from 25 to 50.
bool ProgressWindow::pictureDone(std::uint64_t bytes) {
    if (!firstPictureSeen_) {
        firstPictureSeen_ = true;
        if (firstPictureHook)
            firstPictureHook();
    }
    if (cancel_.load())
        return true;
    --picturesToDo_;
    const std::int64_t left = bytesToDo_ -= static_cast<std::int64_t>(bytes);
    const double before = fractionDone_.load();
    const std::uint64_t total = totalBytes_.load();
    double after = 1.0;
    // When nothing is left the fraction is set to exactly 1, so that rounding in the summed shares
    // cannot leave the bar at 99. A total of zero is kept out of the division.
    if (left != 0)
        after = total > 0 ? before + static_cast<double>(bytes) / static_cast<double>(total) : before;
    fractionDone_ = after;
    const int percent = std::clamp(static_cast<int>(std::trunc(after * 100)), 0, 100);
    // Posts only when the whole percent changes, so many small pictures do not fill the window's
    // event queue.
    if (percent != static_cast<int>(std::trunc(before * 100)))
        postTo(this, [this, percent] { bar_->setValue(percent); });
    return false;
}

bool ProgressWindow::retryLockedFile(int messageId) {
    if (cancel_.load())
        return false;
    return ask([this, messageId] {
        const Answer pressed =
            desktop().showMessage(this, MessageKind::Warning, uiText(messageId), Buttons::OkCancel);
        answer(pressed == Answer::Ok);
    });
}

// ---- the window ----

void ProgressWindow::cancelJob() {
    // Set before the thread check, so the worker sees the cancellation without waiting for the
    // window. Widgets may be touched only on the window's thread, so a call from the worker posts
    // itself there for the rest.
    cancel_ = true;
    if (QThread::currentThread() != thread()) {
        postTo(this, [this] { cancelJob(); });
        return;
    }
    setWindowTitle(uiText(121));
    for (QWidget* control : {static_cast<QWidget*>(elapsedLabel_), static_cast<QWidget*>(remaining_),
                             static_cast<QWidget*>(remainingLabel_), static_cast<QWidget*>(elapsed_),
                             static_cast<QWidget*>(bar_), static_cast<QWidget*>(cancelButton_)})
        control->setEnabled(false);
}

void ProgressWindow::pauseClock() {
    if (pauseDepth_++ > 0)
        return;
    timer_.stop();
    pauseTime_ = desktop().now();
}

void ProgressWindow::resumeClock() {
    // A resume without a matching pause is ignored. Moving the start forward leaves the pause out
    // of the elapsed time: started at 0, paused at 10 and resumed at 25 seconds, the start becomes
    // 15, so the clock continues from 10.
    if (pauseDepth_ == 0 || --pauseDepth_ > 0)
        return;
    startTime_ += desktop().now() - pauseTime_;
    timer_.start();
}

double ProgressWindow::elapsedSeconds() const {
    return std::chrono::duration<double>(desktop().now() - startTime_).count();
}

void ProgressWindow::finishIfDone() {
    // While a question is open (the clock paused) the answer still counts: a Yes to "cancel?"
    // must not find the window already closed as a success. The timer closes it after resuming.
    if (pauseDepth_ > 0)
        return;
    // Both the timer and the worker's posted call arrive here; the visibility test keeps the
    // second from ending the dialog again.
    if (jobFinished_.load() && isVisible())
        done(cancel_.load() ? QDialog::Rejected : QDialog::Accepted);
}

void ProgressWindow::tick() {
    if (jobFinished_.load()) {
        finishIfDone();
        return;
    }
    if (cancel_.load())
        return;
    const double e = elapsedSeconds();
    elapsed_->setText(ProgressPane::clockText(e));
    const double fraction = fractionDone_.load();
    if (fraction <= 0)
        return; // nothing done yet: no estimate to make
    // Assumes the rest goes at the average speed so far: 10 seconds for a quarter of the bytes
    // gives 40 in total, so 30 remain.
    const double r = e / fraction - e;
    if (!estimateSettled_) {
        const double lo = std::min(r, previousEstimate_);
        const double hi = std::max(r, previousEstimate_);
        // The first estimate is shown once two in a row agree within a fifth: 30 then 33 gives
        // 0.91 and settles, 30 then 60 gives 0.5 and waits. previousEstimate_ starts at 0, so a
        // first estimate cannot settle alone. Once settled, later estimates are shown without this
        // test.
        if (hi > 0 && lo / hi >= 0.8) {
            estimateSettled_ = true;
        } else {
            previousEstimate_ = r;
            return;
        }
    }
    remaining_->setText(ProgressPane::estimateText(r));
}

void ProgressWindow::reject() {
    if (cancel_.load())
        return; // already stopping: the window closes when the worker has ended
    // Pauses only the clock and the closing of the window; the worker goes on compressing while
    // the question is open. If it finishes meanwhile, a Yes still sets the cancel flag and the
    // window ends as Rejected.
    pauseClock();
    const Answer pressed = desktop().showMessage(this, MessageKind::Question, uiText(124), Buttons::YesNo);
    resumeClock();
    if (pressed != Answer::No)
        cancelJob();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // The close box asks like Cancel; the window itself closes only when the worker has ended.
    event->ignore();
    reject();
}

} // namespace trelvane::gui
