#include "gui/ResultsWindow.h"

#include "batch/StringTable.h"
#include "gui/BatchNotification.h"
#include "gui/CancelDialog.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ErrorDialog.h"
#include "gui/FailureDetailsDialog.h"
#include "gui/FlattenPromptDialog.h"
#include "gui/GuiThread.h"
#include "gui/LocalPath.h"
#include "gui/ProgressPane.h"
#include "gui/ResultsCommands.h"
#include "gui/SuccessDetailsDialog.h"
#include "gui/SummaryPane.h"
#include "gui/Texts.h"
#include "gui/ZipEmailDialog.h"
#include "settings/Registry.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace trelvane::gui {

namespace {

// An event on a mutex and a condition variable: the worker waits at its next picture while the
// window's clock is paused.
class PauseGate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true; // signalled when the window is created
};

int numberWidth = 0; // the number columns' width, remembered for the program run (GUI thread only)

// The picture of a row state, 16 x 16 device-independent pixels drawn at the given ratio (so it is
// as sharp on a screen of twice the density as on one of normal density).
QPixmap drawPicture(int state, int ratio) {
    QPixmap picture(16 * ratio, 16 * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (static_cast<FileState>(state)) {
    case FileState::Pending:
        break;
    case FileState::Compressed: { // green tick
        QPen pen(QColor(0, 150, 40), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath tick;
        tick.moveTo(3, 8.5);
        tick.lineTo(6.5, 12);
        tick.lineTo(13, 4);
        painter.drawPath(tick);
        break;
    }
    case FileState::Failed:
    case FileState::Cancelled: { // red cross
        QPen pen(QColor(200, 30, 30), 2.6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(4, 4), QPointF(12, 12));
        painter.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    case FileState::NotReduced: { // two documents
        painter.setPen(QPen(QColor(60, 60, 90), 1));
        for (int offset : {0, 5}) {
            const QRectF page(1.5 + offset, 1.5 + offset, 8, 9);
            painter.setBrush(QColor(250, 250, 255));
            painter.drawRect(page);
            painter.drawLine(QPointF(page.left() + 2, page.top() + 3),
                             QPointF(page.right() - 2, page.top() + 3));
            painter.drawLine(QPointF(page.left() + 2, page.top() + 5.5),
                             QPointF(page.right() - 2, page.top() + 5.5));
        }
        break;
    }
    case FileState::Running: { // gear wheel
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(90, 100, 120));
        painter.translate(8, 8);
        for (int tooth = 0; tooth < 8; ++tooth) {
            painter.drawRect(QRectF(-1.5, -7.5, 3, 4));
            painter.rotate(45);
        }
        painter.drawEllipse(QPointF(0, 0), 5, 5);
        painter.setBrush(QColor(235, 235, 240));
        painter.drawEllipse(QPointF(0, 0), 2, 2);
        break;
    }
    }
    return picture;
}

} // namespace

// What the window and its workers share: each value atomic, set before the run starts, or guarded
// by a mutex.
struct ResultsWindow::Shared {
    std::atomic<bool> cancelAll{false};
    std::unique_ptr<std::atomic<bool>[]> cancelFile; // per file: stop at its next picture; set before the run
    std::atomic<int> flattenMode{JobSettings::flattenNever};
    bool batch = false; // set before the run starts
    PauseGate gate;

    std::mutex askMutex;        // one question at a time; held by the worker that asks
    bool flattenAsked = false;  // guarded by askMutex
    bool flattenAnswer = false; // guarded by askMutex

    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> answer; // guarded by mutex
    bool windowGone = false;    // guarded by mutex

    bool fileCancelled(std::size_t index) const { return cancelFile && cancelFile[index].load(); }

    // Asks on the window's thread and waits for answerWorker; no when the window goes away. The
    // window outlives the call: its destructor ends the run (and this wait) before it is gone.
    bool ask(ResultsWindow* window, std::function<void(ResultsWindow&)> question) {
        {
            std::lock_guard lock(mutex);
            if (windowGone)
                return false;
            answer.reset();
        }
        postTo(window, [window, question = std::move(question)] { question(*window); });
        std::unique_lock lock(mutex);
        answered.wait(lock, [this] { return answer.has_value() || windowGone; });
        return answer.value_or(false);
    }
};

// The window's view of the run, on the worker threads: every report is posted to the window, the
// questions are asked there while the worker waits.
class ResultsWindow::Observer final : public RunObserver {
public:
    Observer(ResultsWindow* window, std::shared_ptr<Shared> shared)
        : window_(window), shared_(std::move(shared)) {}

    void fileStarted(int, std::size_t index, const RunFile&) override {
        postTo(window_, [window = window_, index = static_cast<int>(index)] { window->fileStarted(index); });
    }
    void picturesAdded(int, std::uint32_t count) override {
        postTo(window_, [window = window_, count] { window->progress_->addPictures(count); });
    }
    void bytesAdded(int, std::uint64_t bytes) override {
        postTo(window_, [window = window_, bytes] { window->progress_->addBytes(bytes); });
    }
    void pictureDone(int, std::uint64_t bytes) override {
        shared_->gate.wait();
        if (shared_->cancelAll.load())
            return;
        postTo(window_, [window = window_, bytes] { window->progress_->advanceBytes(bytes); });
    }
    bool fileCancelled(int, std::size_t index) override { return shared_->fileCancelled(index); }
    bool shouldFlatten(int, std::size_t, const std::string&, bool planned) override {
        if (shared_->batch)
            return planned;
        switch (shared_->flattenMode.load()) {
        case JobSettings::flattenNever:
            return false;
        case JobSettings::flattenAsk: {
            std::lock_guard lock(shared_->askMutex);
            if (!shared_->flattenAsked) {
                shared_->flattenAnswer =
                    shared_->ask(window_, [](ResultsWindow& window) { window.askFlatten(); });
                shared_->flattenAsked = true;
            }
            return shared_->flattenAnswer;
        }
        default:
            return true;
        }
    }
    bool retryLockedFile(int, std::size_t index, int messageId) override {
        if (shared_->batch || shared_->fileCancelled(index))
            return false;
        std::lock_guard lock(shared_->askMutex);
        return shared_->ask(window_, [messageId](ResultsWindow& window) { window.askLocked(messageId); });
    }
    void fileFinished(int, std::size_t index, const RunFile&, const FileResult& result) override {
        postTo(window_, [window = window_, index = static_cast<int>(index), result] {
            window->fileEnded(index, result);
        });
    }

private:
    ResultsWindow* window_;
    std::shared_ptr<Shared> shared_;
};

ResultsWindow::ResultsWindow(QStringList files, QString output, std::optional<BatchOptions> batch,
                             JobSettings& settings, trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), files_(std::move(files)), singleOutput_(std::move(output)), batch_(std::move(batch)),
      settings_(settings), store_(store), naming_(loadNamingOptions(store, &settings)),
      shared_(std::make_shared<Shared>()) {
    setProperty("templateId", 152);
    setWindowTitle(uiText(510));
    shared_->batch = batch_.has_value();
    shared_->flattenMode = settings_.flattenMode;
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &ResultsWindow::tick);
    buildControls();
    QMetaObject::invokeMethod(this, &ResultsWindow::fillList, Qt::QueuedConnection);
}

ResultsWindow::~ResultsWindow() {
    // The running files stop at their next picture, the others do not start, and a worker that
    // asks or waits gets its answer; their reports, still posted to this window, are dropped with it.
    shared_->cancelAll = true;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->windowGone = true;
    }
    shared_->answered.notify_all();
    shared_->gate.open();
    // Every output is complete or absent before the process can end.
    if (run_.joinable())
        run_.join();
}

const QList<QIcon>& ResultsWindow::statePictures() {
    static const QList<QIcon> pictures = [] {
        QList<QIcon> icons;
        for (int state = 0; state < 6; ++state) {
            QIcon icon;
            for (int ratio = 1; ratio <= 3; ++ratio)
                icon.addPixmap(drawPicture(state, ratio));
            icons.append(icon);
        }
        return icons;
    }();
    return pictures;
}

QString ResultsWindow::stateText(FileState state) {
    switch (state) {
    case FileState::Pending:
        return uiText(511);
    case FileState::Compressed:
        return uiText(186);
    case FileState::Failed:
        return uiText(512);
    case FileState::NotReduced:
        return uiText(513);
    case FileState::Cancelled:
        return uiText(514);
    case FileState::Running:
        return uiText(515);
    }
    return QString();
}

int ResultsWindow::numberColumnWidth() {
    return numberWidth;
}

void ResultsWindow::buildControls() {
    menuBar_ = createResultsMenuBar(this);
    buildList();
    buildLowerPanes();
    QVBoxLayout* buttons = buildButtons();
    connectCommands(menuBar_);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, &ResultsWindow::showRowMenu);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &ResultsWindow::sortRows);

    auto* grid = new QGridLayout(this);
    grid->setMenuBar(menuBar_);
    grid->addWidget(listGroup_, 0, 0, 1, 2);
    grid->addWidget(lowerGroup_, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    setTabOrder(list_, emailButton_);
    setTabOrder(emailButton_, zipEmailButton_);
    setTabOrder(zipEmailButton_, okButton_);
    setTabOrder(okButton_, cancelButton_);

    placePanes();
    setColumnWidths();
    sizeForList();
}

// The list group (its frame) and the list of files with its columns.
void ResultsWindow::buildList() {
    listGroup_ = new QGroupBox(this);
    setControlId(listGroup_, ListGroup, "listGroup");

    list_ = new QTreeWidget(listGroup_);
    setControlId(list_, List, "resultsList");
    list_->setAccessibleName(uiText(516));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setIconSize(QSize(16, 16));
    list_->setTextElideMode(Qt::ElideMiddle); // a long file name keeps its start and extension
    list_->setColumnCount(statusColumnCount);
    list_->setHeaderLabels({QString(), uiText(161), uiText(185), uiText(186), uiText(169)});
    list_->headerItem()->setData(StateColumn, Qt::AccessibleTextRole, uiText(517));
    QHeaderView* header = list_->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setMinimumSectionSize(16);
    // The file column takes the width the others leave, whether or not the vertical scroll bar
    // is shown; the state column holds the picture; the number columns can be dragged wider.
    header->setSectionResizeMode(StateColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(FileColumn, QHeaderView::Stretch);
    for (int column = OriginalColumn; column <= ReductionColumn; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        list_->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &ResultsWindow::updateCommands);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { showDetails(); });
    auto* listLayout = new QVBoxLayout(listGroup_);
    listLayout->addWidget(list_);
}

void ResultsWindow::buildLowerPanes() {
    // Both panes in one place: the stack is as tall as the taller, so the list does not change its
    // height when the summary replaces the progress.
    lowerGroup_ = new QWidget(this);
    setControlId(lowerGroup_, LowerGroup, "lowerGroup");
    progress_ = new ProgressPane(static_cast<int>(files_.size()), lowerGroup_);
    summary_ = new SummaryPane(lowerGroup_);
    auto* panes = new QStackedLayout(lowerGroup_);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->addWidget(progress_);
    panes->addWidget(summary_);
}

// The column of buttons beside the panes: the two e-mail commands, and OK and Cancel, which share
// the bottom place (one of them is shown at a time).
QVBoxLayout* ResultsWindow::buildButtons() {
    auto button = [this](int id, const char* name, const QString& caption) {
        auto* control = new QPushButton(caption, this);
        setControlId(control, id, name);
        control->setAutoDefault(false);
        return control;
    };
    emailButton_ = button(EmailButton, "emailButton", uiText(518));
    zipEmailButton_ = button(ZipEmailButton, "zipEmailButton", uiText(519));
    okButton_ = button(OkButton, "okButton", uiText(401));
    cancelButton_ = button(CancelButton, "cancelButton", uiText(404));
    emailButton_->setEnabled(false);
    zipEmailButton_->setEnabled(false);
    okButton_->hide();
    cancelButton_->setEnabled(false);
    connect(okButton_, &QPushButton::clicked, this, &ResultsWindow::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &ResultsWindow::reject);
    connect(emailButton_, &QPushButton::clicked, this, [this] { runCommand(EmailCommand); });
    connect(zipEmailButton_, &QPushButton::clicked, this, [this] { runCommand(ZipEmailCommand); });

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(emailButton_);
    buttons->addWidget(zipEmailButton_);
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    return buttons;
}

// The list has room for its number columns and a file name of some length; the window opens with
// room for a longer one.
void ResultsWindow::sizeForList() {
    const int fixedColumns = list_->columnWidth(StateColumn) + 3 * numberWidth +
                             style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_) +
                             2 * list_->frameWidth();
    const int character = list_->fontMetrics().averageCharWidth();
    list_->setMinimumWidth(fixedColumns + 12 * character);
    setSizeGripEnabled(true);
    resize(sizeHint().expandedTo(QSize(std::max(640, sizeHint().width() + 18 * character), 448)));
}

// The lower place shows the progress pane while the run goes on and the summary pane once it has
// finished.
void ResultsWindow::placePanes() {
    if (auto* panes = qobject_cast<QStackedLayout*>(lowerGroup_->layout()))
        panes->setCurrentWidget(finished_ ? static_cast<QWidget*>(summary_)
                                          : static_cast<QWidget*>(progress_));
}

void ResultsWindow::setColumnWidths() {
    // The picture with the margins the style puts around an item's decoration.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1;
    list_->setColumnWidth(StateColumn, list_->iconSize().width() + 2 * margin);
    // The longest texts the number columns show, and their headers; once known, the width only
    // grows (a larger font in a later window).
    const QFontMetrics metrics = list_->fontMetrics();
    int widest = 0;
    for (const QString& sample : {sizeText(1023), sizeText(1023ULL * 1024 * 1024 + 1023ULL * 1024),
                                  uiText(187), QStringLiteral("-100.0%")})
        widest = std::max(widest, metrics.horizontalAdvance(sample) + 2 * margin);
    for (int column = OriginalColumn; column <= ReductionColumn; ++column)
        widest = std::max(widest, list_->header()->sectionSizeHint(column));
    numberWidth = std::max(numberWidth, widest + metrics.averageCharWidth());
    for (int column = OriginalColumn; column <= ReductionColumn; ++column)
        list_->setColumnWidth(column, numberWidth);
}

// ---- filling the list ----

void ResultsWindow::addRow(int index, const QString& input, const QString& output) {
    auto item = std::make_unique<ResultsRow>();
    item->inputPath = input;
    item->outputPath = output;
    const QFileInfo original(input);
    item->originalSize = original.isFile() ? static_cast<std::uint64_t>(original.size()) : 0;
    auto* row = new QTreeWidgetItem(list_);
    row->setData(StateColumn, Qt::UserRole, index);
    for (int column = OriginalColumn; column <= ReductionColumn; ++column)
        row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    items_.push_back(std::move(item));
    rows_.push_back(row);
    leftOut_.emplace_back();
    running_.push_back(0);
    cancelledEarly_.push_back(0);
    refreshRow(index);
}

void ResultsWindow::refreshRow(int index) {
    const ResultsRow& record = *items_[static_cast<std::size_t>(index)];
    QTreeWidgetItem* row = rows_[static_cast<std::size_t>(index)];
    row->setIcon(StateColumn, statePictures()[static_cast<int>(record.state)]);
    // The picture's meaning in words, for screen readers and as its tooltip.
    const QString state = stateText(record.state);
    row->setData(StateColumn, Qt::AccessibleTextRole, state);
    row->setToolTip(StateColumn, state);
    for (int column = FileColumn; column <= ReductionColumn; ++column)
        row->setText(column, columnText(record, column));
    // The list follows the run: the file being compressed is always in view.
    if (record.state == FileState::Running)
        list_->scrollToItem(row);
}

void ResultsWindow::fillList() {
    if (!items_.empty())
        return; // filled already
    const int n = static_cast<int>(files_.size());
    if (n == 1) {
        addRow(0, files_[0], singleOutput_);
    } else {
        progress_->bar()->setRange(0, 100);
        progress_->bar()->setValue(0);
        progress_->addPictures(static_cast<std::uint32_t>(n));
        progress_->addBytes(static_cast<std::uint64_t>(n));
        // Planned by the batch library as the command line plans a run: the outputs' names, and
        // outputs that would replace one another refused.
        std::vector<RunInput> inputs;
        for (const QString& file : files_)
            inputs.push_back({localPath(file), std::string()});
        planned_ = planBatchFiles(inputs, batch_.value_or(BatchOptions{}), naming_);
        for (int index = 0; index < n; ++index) {
            addRow(index, files_[index],
                   fromLocalPath(planned_[static_cast<std::size_t>(index)].output));
            progress_->listFile(files_[index], index + 1);
        }
    }
    setColumnWidths();
    current_ = 0;
    QMetaObject::invokeMethod(this, &ResultsWindow::startRun, Qt::QueuedConnection);
}

void ResultsWindow::showRecords(const std::vector<ResultsRow>& records, int running) {
    list_->clear();
    items_.clear();
    rows_.clear();
    leftOut_.clear();
    running_.clear();
    cancelledEarly_.clear();
    counters_ = RunCounters{};
    for (std::size_t index = 0; index < records.size(); ++index) {
        const int row = static_cast<int>(index);
        addRow(row, records[index].inputPath, records[index].outputPath);
        item(row) = records[index];
        refreshRow(row);
        if (running >= 0 && row >= running)
            continue;
        FileResult result;
        result.state = records[index].state;
        result.originalSize = records[index].originalSize;
        result.compressedSize = records[index].compressedSize;
        result.reduction = records[index].reduction;
        result.countedAsFailed = result.state == FileState::Failed;
        result.seconds = 7.4;
        counters_.add(result);
    }
    setColumnWidths();
    if (running >= 0 && running < rowCount()) {
        current_ = running;
        progress_->startFile(item(running).inputPath, running + 1);
        progress_->addPictures(4);
        progress_->addBytes(4000);
        progress_->advanceBytes(1000);
        progress_->advanceBytes(1000);
        progress_->startTime -= std::chrono::seconds(9);
        progress_->tick();
        progress_->tick();
        cancelButton_->setEnabled(true);
    } else {
        current_ = rowCount();
        finishSession();
    }
}

// ---- one file ----

FileRequest ResultsWindow::requestFor(int index) const {
    const ResultsRow& record = *items_[static_cast<std::size_t>(index)];
    FileRequest request;
    request.input = localPath(record.inputPath);
    request.output = localPath(record.outputPath);
    request.preserveDateTime = naming_.preserveDateTime;
    if (batch_) {
        request.batch = true;
        request.overwriteExisting = batch_->overwriteExisting;
        if (!batch_->sameFolder && batch_->copyUncompressed)
            request.copyUncompressedTo = batch_->singleFolder;
    } else {
        request.overwriteExisting = true; // the main window asked before the run
    }
    return request;
}

RunPlan ResultsWindow::runPlan() const {
    RunPlan plan;
    plan.common = requestFor(0);
    plan.common.input.clear();
    plan.common.output.clear();
    plan.settings = settings_;
    plan.settings.flattenMode = shared_->flattenMode.load();
    plan.flatten = batch_ && batch_->flattenDocuments;
    plan.workers = workers_;
    for (std::size_t index = 0; index < items_.size(); ++index) {
        RunFile file;
        if (index < planned_.size())
            file = planned_[index];
        file.input = localPath(items_[index]->inputPath);
        file.output = localPath(items_[index]->outputPath);
        plan.files.push_back(std::move(file));
    }
    return plan;
}

void ResultsWindow::startRun() {
    if (finished_ || runStarted_)
        return;
    runStarted_ = true;
    if (shared_->cancelAll.load()) {
        // Cancelled before the run started (the window was closed before the list was filled).
        cancelPendingRows();
        finishSession();
        return;
    }
    if (rowCount() == 0) {
        finishSession();
        return;
    }
    if (!batch_) {
        // The questions about the file before its job, on this thread.
        item(0).state = FileState::Running;
        refreshRow(0);
        if (!prepareFile())
            return;
    }
    workers_ = std::max(1, std::min(Registry(store_).filesAtOnce(), rowCount()));
    progress_->wholeRun = workers_ > 1;
    const std::size_t count = items_.size();
    shared_->cancelFile = std::make_unique<std::atomic<bool>[]>(count);
    cancelButton_->setEnabled(true);
    cancelButton_->setFocus();
    try {
        run_ = std::jthread([this, shared = shared_, plan = runPlan()]() noexcept {
            Observer observer(this, shared);
            try {
                executeRun(plan, observer, shared->cancelAll);
            } catch (...) {
                // A report the observer could not post (no memory): the run has ended all the same.
            }
            try {
                postTo(this, [this] { runEnded(); });
            } catch (...) {
                // Only a lack of memory stops the end being posted; nothing is left to tell it to.
            }
        });
    } catch (const std::system_error& error) {
        // No thread for the run: every file fails with the reason.
        const FileResult result =
            unexpectedFailure(std::string("the run's thread cannot be started (") + error.what() + ")");
        for (int index = 0; index < rowCount(); ++index)
            finishFile(index, result);
        finishSession();
    }
}

bool ResultsWindow::prepareFile() {
    const FileRequest request = requestFor(0);
    for (;;) {
        const FileResult check = checkFile(request);
        if (check.state == FileState::Pending)
            return true;
        if (check.messageId == message::inputLocked) {
            if (desktop().showMessage(this, MessageKind::Warning, uiText(message::inputLocked),
                                      Buttons::OkCancel) == Answer::Ok)
                continue;
        } else if (check.messageId == message::notPowerPoint || check.messageId == message::office2007) {
            desktop().showMessage(this, MessageKind::Warning, uiText(check.messageId), Buttons::Ok);
        }
        // A copy of the original that cannot be made fails the file with the reason, as after a job.
        finishFile(0, withCopyOfOriginal(request, check));
        finishSession();
        return false;
    }
}

void ResultsWindow::fileStarted(int index) {
    if (finished_ || cancelledEarly_[static_cast<std::size_t>(index)])
        return;
    running_[static_cast<std::size_t>(index)] = 1;
    ++runningCount_;
    current_ = index;
    ResultsRow& record = item(index);
    record.state = FileState::Running;
    refreshRow(index);
    if (runningCount_ == 1) {
        if (progress_->startFile(record.inputPath, index + 1))
            countedSeconds_ = 0;
        if (pauseDepth_ == 0)
            timer_.start();
        else
            pauseBegan_ = desktop().now(); // the pause began before this file: none of it counts
    } else {
        progress_->showFile(record.inputPath, index + 1);
    }
    if (!shared_->cancelAll.load()) {
        cancelButton_->setEnabled(true);
        cancelButton_->setFocus();
    }
}

void ResultsWindow::fileEnded(int index, const FileResult& result) {
    if (pauseDepth_ > 0) {
        deferredEnds_.emplace_back(index, result);
        return;
    }
    endFile(index, result);
}

void ResultsWindow::runEnded() {
    // While a file's end is being handled (its message's own event loop may deliver this) the
    // run ends after it.
    if (pauseDepth_ > 0 || endingFiles_ > 0) {
        runEndDeferred_ = true;
        return;
    }
    endRun();
}

void ResultsWindow::endFile(int index, const FileResult& result) {
    if (finished_)
        return;
    const auto at = static_cast<std::size_t>(index);
    const bool wasRunning = running_[at] != 0;
    if (wasRunning) {
        running_[at] = 0;
        --runningCount_;
    }
    if (cancelledEarly_[at]) {
        if (result.state == FileState::Cancelled)
            return; // counted when the window cancelled it
        // It had started before the cancellation reached it, and ended otherwise: that counts.
        cancelledEarly_[at] = 0;
        --counters_.processed;
    }
    if (wasRunning && (result.state == FileState::Compressed || result.state == FileState::NotReduced))
        progress_->tick(); // the time up to the file's end
    if (runningCount_ == 0 && !progress_->wholeRun)
        timer_.stop();
    progress_->countFileEnded();
    ++endingFiles_;
    if (!batch_)
        showJobMessage(result);
    finishFile(index, result);
    --endingFiles_;
    if (runEndDeferred_ && endingFiles_ == 0 && pauseDepth_ == 0) {
        runEndDeferred_ = false;
        endRun();
    }
}

void ResultsWindow::endRun() {
    if (finished_)
        return;
    // A file whose end was never reported (its report could not be posted) fails.
    for (int index = 0; index < rowCount(); ++index) {
        const FileState state = item(index).state;
        if (state == FileState::Pending || state == FileState::Running)
            finishFile(index, unexpectedFailure("the file's end was not reported"));
    }
    runningCount_ = 0;
    finishSession();
}

void ResultsWindow::tick() {
    if (runningCount_ == 0)
        return;
    bool allCancelled = true;
    for (std::size_t index = 0; index < running_.size(); ++index)
        if (running_[index] && !shared_->fileCancelled(index))
            allCancelled = false;
    if (shared_->cancelAll.load() || allCancelled) {
        progress_->showCancelling();
        return;
    }
    for (std::size_t index = 0; index < running_.size(); ++index)
        if (running_[index])
            rows_[index]->setIcon(StateColumn, statePictures()[static_cast<int>(FileState::Running)]);
    progress_->tick();
}

// A single-file run tells what became of the file when the job could not do it (the locked-file
// questions were asked while it ran), and when the output had to be written without parts of the
// input: the error dialog then names them.
void ResultsWindow::showJobMessage(const FileResult& result) {
    const auto showReport = [this](const std::string& report) {
        // The error dialog, with the paths and the engine's description, and a way to report it.
        auto* dialog = new ErrorDialog(QString::fromStdString(report), store_, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    };
    if (result.state == FileState::Compressed || result.state == FileState::NotReduced) {
        if ((!result.dropped.empty() || result.signatureInvalidated) && !result.report.empty())
            showReport(result.report);
        return;
    }
    if (result.state != FileState::Failed || !result.countedAsFailed)
        return;
    switch (result.messageId) {
    case message::encrypted:
    case message::oldVersion:
    case message::notPowerPoint:
    case message::office2007:
    case message::mediumFull:
        desktop().showMessage(this, MessageKind::Warning, uiText(result.messageId), Buttons::Ok);
        return;
    default:
        if (!result.report.empty())
            showReport(result.report);
    }
}

void ResultsWindow::finishFile(int index, const FileResult& result) {
    ResultsRow& record = item(index);
    FileResult counted = result;
    if (result.state == FileState::Compressed || result.state == FileState::NotReduced) {
        record.compressedSize = result.compressedSize;
        record.reduction = result.reduction;
        record.description.clear();
        // The time since the last file that ended (or since the first of the files running
        // together began): files running at once share their time.
        counted.seconds = std::max(0.0, progress_->elapsedSeconds - countedSeconds_);
        countedSeconds_ = std::max(countedSeconds_, progress_->elapsedSeconds);
    } else {
        record.description = QString::fromStdString(result.description);
        if (!result.cause.empty())
            record.description += QStringLiteral("\n") + QString::fromStdString(result.cause);
    }
    // Kept whatever the file's state: an output that did not get smaller is written, with what it
    // left out, even when the copy of its original then fails the file.
    leftOut_[static_cast<std::size_t>(index)] = QString::fromStdString(detailsText(result));
    counters_.add(counted);
    record.state = result.state;
    refreshRow(index);
    updateCommands();
    emit fileFinished(index);
}

void ResultsWindow::finishSession() {
    finished_ = true;
    timer_.stop();
    placePanes();
    progress_->hide();
    summary_->counters = counters_;
    summary_->showTotals();
    summary_->show();
    BatchNotification::runEnded(counters_);
    cancelButton_->hide();
    cancelButton_->setEnabled(true);
    okButton_->show();
    okButton_->setDefault(true);
    list_->setFocus();
    updateCommands();
    emit runFinished();
    if (closeWhenDone_)
        QDialog::done(QDialog::Rejected);
}

// ---- cancelling and pausing ----

void ResultsWindow::reject() {
    if (finished_) {
        QDialog::done(QDialog::Rejected);
        return;
    }
    if (cancelDialogOpen_ || !cancelButton_->isEnabled())
        return;
    pauseClock();
    cancelDialogOpen_ = true;
    auto* question = new CancelDialog(this);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QDialog::finished, this, [this](int choice) {
        cancelDialogOpen_ = false;
        cancelAnswered(choice);
        resumeClock();
    });
    question->open();
}

void ResultsWindow::cancelAnswered(int choice) {
    cancelChoice_ = choice;
    if (choice == CancelDialog::Continue || finished_)
        return;
    cancelButton_->setEnabled(false);
    // "Cancel Current": the files running now stop at their next picture; the run goes on.
    for (std::size_t index = 0; index < running_.size(); ++index) {
        if (!running_[index])
            continue;
        if (shared_->cancelFile)
            shared_->cancelFile[index] = true;
        items_[index]->description = uiText(message::cancelled);
    }
    if (choice == CancelDialog::CancelAll) {
        shared_->cancelAll = true;
        cancelPendingRows();
    }
}

// The files not started yet are cancelled at once, and counted.
void ResultsWindow::cancelPendingRows() {
    for (int index = 0; index < rowCount(); ++index) {
        ResultsRow& later = item(index);
        if (later.state != FileState::Pending)
            continue;
        const auto at = static_cast<std::size_t>(index);
        if (shared_->cancelFile)
            shared_->cancelFile[at] = true;
        cancelledEarly_[at] = 1;
        later.description = uiText(message::cancelled);
        later.state = FileState::Cancelled;
        counters_.addCancelledBeforeStart();
        refreshRow(index);
    }
}

void ResultsWindow::pauseClock() {
    if (pauseDepth_++ > 0)
        return;
    shared_->gate.close();
    timer_.stop();
    pauseBegan_ = desktop().now();
}

void ResultsWindow::resumeClock() {
    if (pauseDepth_ == 0 || --pauseDepth_ > 0)
        return;
    progress_->shiftStart(
        std::chrono::duration_cast<std::chrono::milliseconds>(desktop().now() - pauseBegan_));
    if (!finished_ && runningCount_ > 0)
        timer_.start();
    shared_->gate.open();
    // What ended during the pause, in the order it was reported; a message shown for one of them
    // may pause the clock again, and the rest then waits for that pause to end.
    std::vector<std::pair<int, FileResult>> ended;
    ended.swap(deferredEnds_);
    ++endingFiles_; // the run's end waits for all of them
    for (std::size_t next = 0; next < ended.size(); ++next) {
        if (pauseDepth_ > 0) {
            deferredEnds_.insert(deferredEnds_.begin(),
                                 std::make_move_iterator(ended.begin() + static_cast<std::ptrdiff_t>(next)),
                                 std::make_move_iterator(ended.end()));
            break;
        }
        endFile(ended[next].first, ended[next].second);
    }
    --endingFiles_;
    if (runEndDeferred_ && pauseDepth_ == 0 && endingFiles_ == 0) {
        runEndDeferred_ = false;
        endRun();
    }
}

void ResultsWindow::closeEvent(QCloseEvent* event) {
    if (finished_) {
        QDialog::closeEvent(event);
        return;
    }
    // Closing during a run cancels it; the window goes when the running files have ended.
    event->ignore();
    closeWhenDone_ = true;
    if (!cancelDialogOpen_)
        cancelAnswered(CancelDialog::CancelAll);
    // Before the run has started, its start ends it.
}

void ResultsWindow::accept() {
    if (!finished_ || okButton_->isHidden())
        return;
    QDialog::done(QDialog::Accepted);
}

// ---- questions from the worker ----

void ResultsWindow::answerWorker(bool yes) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->answer = yes;
    }
    shared_->answered.notify_all();
}

void ResultsWindow::askFlatten() {
    pauseClock();
    auto* prompt = new FlattenPromptDialog(store_, this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    connect(prompt, &QDialog::finished, this, [this, prompt](int result) {
        const bool flatten = result == QDialog::Accepted;
        if (prompt->dontAskAgain()) {
            settings_.flattenMode = flatten ? JobSettings::flattenAlways : JobSettings::flattenNever;
            shared_->flattenMode = settings_.flattenMode;
        }
        resumeClock();
        answerWorker(flatten);
    });
    prompt->open();
}

void ResultsWindow::askLocked(int messageId) {
    pauseClock();
    const bool retry =
        !shared_->cancelAll.load() && !shared_->fileCancelled(static_cast<std::size_t>(current_)) &&
        desktop().showMessage(this, MessageKind::Warning, uiText(messageId), Buttons::OkCancel) == Answer::Ok;
    resumeClock();
    answerWorker(retry);
}

// ---- commands ----

std::vector<int> ResultsWindow::selectedRows() const {
    std::vector<int> indices;
    for (int position = 0; position < list_->topLevelItemCount(); ++position) {
        QTreeWidgetItem* row = list_->topLevelItem(position);
        if (row->isSelected())
            indices.push_back(row->data(StateColumn, Qt::UserRole).toInt());
    }
    return indices;
}

void ResultsWindow::updateCommands() {
    if (!finished_)
        return;
    const std::vector<int> indices = selectedRows();
    std::vector<ResultsRow*> selected;
    for (int index : indices)
        selected.push_back(items_[static_cast<std::size_t>(index)].get());
    if (indices.size() == 1) {
        selectedRow_ = indices.front();
        selectedState_ = item(selectedRow_).state;
    }
    const CommandStates states = commandStates(selected);
    if (QMenu* file = menuBar_->findChild<QMenu*>())
        applyCommandStates(file, states);
    emailButton_->setEnabled(states.email);
    zipEmailButton_->setEnabled(states.zipEmail);
}

void ResultsWindow::connectCommands(QWidget* menu) {
    for (QAction* action : menu->findChildren<QAction*>()) {
        bool ok = false;
        const int id = action->property("commandId").toInt(&ok);
        if (ok && id != 0)
            connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    }
}

std::vector<ResultsRow*> ResultsWindow::selectedItems() const {
    std::vector<ResultsRow*> selected;
    for (int index : selectedRows())
        selected.push_back(items_[static_cast<std::size_t>(index)].get());
    return selected;
}

void ResultsWindow::runCommand(int commandId) {
    switch (commandId) {
    case CloseCommand:
        accept();
        return;
    case DetailsCommand:
        showDetails();
        return;
    case FaqCommand:
    case AboutCommand:
        if (parentWidget())
            for (QAction* action : parentWidget()->findChildren<QAction*>())
                if (action->property("commandId").toInt() == commandId) {
                    action->trigger();
                    return;
                }
        return;
    default:
        break;
    }
    if (!finished_)
        return;
    switch (commandId) {
    case OpenBothCommand:
        openFiles(selectedItems(), OpenWhich::Both);
        break;
    case OpenOriginalCommand:
        openFiles(selectedItems(), OpenWhich::Original);
        break;
    case OpenCompressedCommand:
        openFiles(selectedItems(), OpenWhich::Compressed);
        break;
    case DeleteOriginalCommand:
    case DeleteCompressedCommand:
        if (deleteFiles(this, selectedItems(),
                        commandId == DeleteOriginalCommand ? DeleteWhich::Original
                                                           : DeleteWhich::Compressed)) {
            for (int index = 0; index < rowCount(); ++index)
                refreshRow(index);
        }
        updateCommands();
        break;
    case EmailCommand:
        emailSelected(this, selectedItems());
        break;
    case ZipEmailCommand:
        zipAndEmail();
        break;
    default:
        break;
    }
}

void ResultsWindow::zipAndEmail() {
    const std::vector<ResultsRow*> selected = selectedItems();
    if (selected.empty())
        return;
    ZipEmailDialog dialog(std::vector<const ResultsRow*>(selected.begin(), selected.end()), this);
    dialog.run();
}

void ResultsWindow::showRowMenu(const QPoint& position) {
    const std::vector<ResultsRow*> selected = selectedItems();
    if (!finished_ || selected.empty())
        return;
    QMenu* menu = createRowMenu(window(), commandStates(selected));
    connectCommands(menu);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

void ResultsWindow::sortRows(int column) {
    if (!finished_)
        return;
    std::vector<ResultsRow*> order;
    for (int position = 0; position < list_->topLevelItemCount(); ++position)
        order.push_back(items_[static_cast<std::size_t>(
                                   list_->topLevelItem(position)->data(StateColumn, Qt::UserRole).toInt())]
                            .get());
    sortByColumn(order, column);
    const std::vector<int> selected = selectedRows();
    while (list_->topLevelItemCount() > 0)
        list_->takeTopLevelItem(0);
    for (ResultsRow* record : order)
        for (std::size_t index = 0; index < items_.size(); ++index)
            if (items_[index].get() == record)
                list_->addTopLevelItem(rows_[index]);
    for (int index : selected)
        rows_[static_cast<std::size_t>(index)]->setSelected(true);
}

void ResultsWindow::showDetails() {
    if (!finished_ || selectedRow_ < 0 || selectedRow_ >= rowCount())
        return;
    const ResultsRow& record = item(selectedRow_);
    const QString& leftOut = leftOut_[static_cast<std::size_t>(selectedRow_)];
    QDialog* details = nullptr;
    switch (detailsKind(record)) {
    case DetailsKind::None:
        return;
    case DetailsKind::Successful:
        details = new SuccessDetailsDialog(record.inputPath, columnText(record, OriginalColumn),
                                           record.outputPath, columnText(record, CompressedColumn),
                                           columnText(record, ReductionColumn), leftOut, this);
        break;
    case DetailsKind::Failed:
        details = new FailureDetailsDialog(record.inputPath, record.description, leftOut, this);
        break;
    }
    details->setAttribute(Qt::WA_DeleteOnClose);
    details->open();
}

} // namespace trelvane::gui
