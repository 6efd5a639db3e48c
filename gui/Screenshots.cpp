/*
 * Puts the program's windows into fixed, made-up states and saves a picture of one of them, chosen
 * by name. A table pairs each name with a function that builds the window. takeScreenshot looks
 * the name up, calls that function with the store, shows the widget, pumps events until it is
 * exposed and painted, and then takes its pixels and writes them as PNG. The builders fill in
 * invented paths, sizes and texts, several of which recur from window to window, so the pictures
 * agree with each other.
 */
#include "gui/Screenshots.h"

#include "batch/StringTable.h"

#include "gui/AboutDialog.h"
#include "gui/AddFolders.h"
#include "gui/BatchOptionsDialog.h"
#include "gui/CancelDialog.h"
#include "gui/CompressionSettingsDialog.h"
#include "gui/ControlId.h"
#include "gui/CustomDisplaysDialog.h"
#include "gui/ElidedLabel.h"
#include "gui/EmbeddedDocumentsDialog.h"
#include "gui/ErrorDialog.h"
#include "gui/FailureDetailsDialog.h"
#include "gui/FlattenPromptDialog.h"
#include "gui/MainWindow.h"
#include "gui/OptionsDialog.h"
#include "gui/ProgressWindow.h"
#include "gui/ResultsWindow.h"
#include "gui/SuccessDetailsDialog.h"
#include "gui/Texts.h"
#include "gui/ZipEmailDialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <cstdio>

namespace trelvane::gui {

namespace {

std::unique_ptr<QWidget> mainWindowWithFiles(trelvane::RegistryStore& store, QSize size = {}) {
    auto window = std::make_unique<MainWindow>(store);
    for (const char* path : {"/home/ann/Talks/Quarterly review.ppt", "/home/ann/Talks/Product launch.ppt",
                             "/home/ann/Talks/Team offsite.pps"})
        window->addFile(QString::fromLatin1(path));
    // A default-constructed QSize is invalid (-1 by -1), so a caller that passes no size gets the
    // window at the size it gave itself.
    if (size.isValid())
        window->resize(size);
    return window;
}

// Waits (handling events) until the window is exposed and has painted once, or the time is up.
bool waitUntilShown(QWidget& widget, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    // Events must be handled here because exposure is itself reported through the event loop;
    // merely sleeping would never see it.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // windowHandle() is null until the widget has a native window, so it is tested before
        // isExposed().
        if (widget.windowHandle() && widget.windowHandle()->isExposed())
            break;
    }
    // The loop ends on exposure or on timeout; testing again tells the two apart, and still
    // accepts an exposure that arrived in the very last pass.
    if (!widget.windowHandle() || !widget.windowHandle()->isExposed())
        return false;
    // repaint() paints at once, whereas update() would only queue a paint for later.
    widget.repaint();
    // Let the window system take the painted contents and any late resize.
    const QDeadlineTimer settle(std::chrono::milliseconds(300));
    // This wait comes on top of the limit: with a limit of 10 seconds the function can take about
    // 10.3.
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
}

// The results window with five rows made up for the picture: running (the third file being
// compressed) or finished.
std::unique_ptr<QWidget> resultsWindow(trelvane::RegistryStore& store, bool running) {
    // ResultsWindow keeps a reference to the settings, and the window outlives this function, so
    // the object has to be static.
    static JobSettings settings;
    struct Row {
        const char* name;
        std::uint64_t original;
        std::uint64_t compressed;
        FileState state;
        int descriptionId; // 0 for none
    };
    const Row rows[] = {
        {"Quarterly review.ppt", 8734120, 2104377, FileState::Compressed, 0},
        {"Product launch.ppt", 412876, 415002, FileState::NotReduced, 0},
        {"Team offsite.pps", 15023411, 3011245, FileState::Compressed, 0},
        {"Budget 2027.xlsx", 1204556, 0, FileState::Failed, 192},
        {"Customer visit.ppt", 2290301, 601233, FileState::Compressed, 0},
    };
    std::vector<ResultsRow> records;
    QStringList files;
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        const Row& row = rows[index];
        ResultsRow record;
        record.inputPath = QStringLiteral("/home/ann/Talks/") + QString::fromUtf8(row.name);
        record.outputPath = QStringLiteral("/home/ann/Compressed/") + QString::fromUtf8(row.name);
        record.originalSize = row.original;
        record.description = row.descriptionId ? uiText(row.descriptionId) : QString();
        // While running, rows 0 and 1 are done, row 2 is Running and rows 3 and 4 are Pending,
        // whatever state the table gives them. When finished, each row takes its state from the
        // table.
        const bool done = !running || index < 2;
        record.state = done ? row.state : index == 2 ? FileState::Running : FileState::Pending;
        // A compressed size of 0 stands for no output, so the failed row gets neither a compressed
        // size nor a reduction; rows not yet done get none either.
        if (done && row.compressed) {
            record.compressedSize = row.compressed;
            // 8734120 bytes down to 2104377 gives about 75.9 percent. A file that grew gives a
            // negative figure: 412876 to 415002 is about -0.5. The casts keep the division from
            // being done in integers.
            record.reduction =
                100.0 * (1.0 - static_cast<double>(row.compressed) / static_cast<double>(row.original));
        }
        records.push_back(record);
        files.append(record.inputPath);
    }
    // Passing options makes this a batch window, which is why the single output path above the
    // list can stay empty. The folder matches the one in the rows' output paths.
    BatchOptions batch;
    batch.sameFolder = false;
    batch.singleFolder = "/home/ann/Compressed";
    auto window = std::make_unique<ResultsWindow>(files, QString(), batch, settings, store);
    // The 2 has to be the same row that the loop above marked Running; -1 asks for the finished
    // view with its summary.
    window->showRecords(records, running ? 2 : -1);
    return window;
}

// The progress window of the Outlook mode part way through a job: five pictures announced, two
// done, the clock and the estimate as they would read a little later.
std::unique_ptr<QWidget> progressWindow(trelvane::RegistryStore& store) {
    static JobSettings settings;
    auto window = std::make_unique<ProgressWindow>(QStringLiteral("/home/ann/Talks/Quarterly review.ppt"),
                                                   QStringLiteral("/home/ann/Talks/Quarterly review.ppt1"),
                                                   settings, store);
    window->runsJob = false;
    window->setWindowTitle(uiText(120));
    window->addPictures(5);
    // The five sizes, one for each announced picture, add up to 500000 bytes; the two reported
    // done below are the first two, 200000 bytes together.
    for (std::uint64_t bytes : {120000u, 80000u, 200000u, 60000u, 40000u})
        window->addBytes(bytes);
    window->pictureDone(120000);
    window->pictureDone(80000);
    // Set after the calls above, so these texts stand even if those calls write to the same
    // labels.
    if (auto* elapsed = findControl<QLabel>(window.get(), ProgressWindow::ElapsedText))
        elapsed->setText(QStringLiteral("00:37"));
    if (auto* remaining = findControl<QLabel>(window.get(), ProgressWindow::RemainingText))
        remaining->setText(uiText(118));
    window->pauseClock(); // the texts stay as set while the picture is taken
    return window;
}

// "ZIPping Files" part way through five files: two added, the third being added.
std::unique_ptr<QWidget> zipEmailWindow() {
    // The dialog gets no rows, so the state in the picture comes from the bar and the label set
    // below.
    auto window = std::make_unique<ZipEmailDialog>(std::vector<const ResultsRow*>{});
    if (auto* bar = findControl<QProgressBar>(window.get(), ZipEmailDialog::ProgressBar)) {
        // The range is set first because a QProgressBar ignores a value outside its range. 3 of 6
        // shows the bar half full.
        bar->setRange(0, 6);
        bar->setValue(3);
    }
    if (auto* file = findControl<QLabel>(window.get(), ZipEmailDialog::FileLabel))
        file->setText(QStringLiteral("Team offsite (Trelvane).pps"));
    return window;
}

// The text is three lines parted by CR LF; the last one spans two adjacent literals, which join
// into one string.
std::unique_ptr<QWidget> errorDialog(trelvane::RegistryStore& store) {
    return std::make_unique<ErrorDialog>(
        QStringLiteral(
            "Input file:  /home/ann/Talks/Quarterly review.ppt\r\n"
            "Output file: /home/ann/Talks/Quarterly review (Trelvane).ppt\r\n"
            "The compound file is damaged: the FAT chain of stream \"Pictures\" ends at sector 412 "
            "before its 98304 bytes"),
        store);
}

} // namespace

// The table is built on the first call and lives until the program ends, so pointers to its
// entries stay valid. Building it creates no window: that happens only when an entry's make is
// called. The order here is the order in which screenshotNames lists the names.
const std::vector<ScreenshotWindow>& screenshotWindows() {
    static const std::vector<ScreenshotWindow> windows = {
        {QStringLiteral("main-empty"), [](auto& store) { return std::make_unique<MainWindow>(store); }},
        {QStringLiteral("main-three-files"), [](auto& store) { return mainWindowWithFiles(store); }},
        {QStringLiteral("main-900x600"),
         [](auto& store) {
             return mainWindowWithFiles(store, {900, 600});
         }},
        {QStringLiteral("compression-settings"),
         [](auto& store) { return std::make_unique<CompressionSettingsDialog>(store); }},
        {QStringLiteral("custom-displays"),
         [](auto& store) { return std::make_unique<CustomDisplaysDialog>(store); }},
        {QStringLiteral("options"),
         [](auto& store) {
             static JobSettings settings;
             // Set on each call, not just once, because the static object keeps whatever an
             // earlier use left in it.
             settings.flattenMode = JobSettings::flattenAsk;
             return std::make_unique<OptionsDialog>(store, settings);
         }},
        {QStringLiteral("flatten-prompt"),
         [](auto& store) { return std::make_unique<FlattenPromptDialog>(store); }},
        {QStringLiteral("about-embedded-documents"),
         [](auto&) { return std::make_unique<EmbeddedDocumentsDialog>(); }},
        {QStringLiteral("about"), [](auto& store) { return std::make_unique<AboutDialog>(store); }},
        {QStringLiteral("results-running"), [](auto& store) { return resultsWindow(store, true); }},
        {QStringLiteral("results-finished"), [](auto& store) { return resultsWindow(store, false); }},
        {QStringLiteral("cancel-compression"), [](auto&) { return std::make_unique<CancelDialog>(); }},
        {QStringLiteral("compression-successful"),
         [](auto&) {
             // The figures are those of the first row in resultsWindow: 8734120 bytes is 8.3 MB at
             // 1048576 bytes to the MB, 2104377 is 2.0 MB, and the reduction is 75.9 percent. They
             // must be changed together. With leftOut not given, no list appears below the sizes.
             return std::make_unique<SuccessDetailsDialog>(
                 QStringLiteral("/home/ann/Talks/Quarterly review.ppt"), QStringLiteral("8.3 MB"),
                 QStringLiteral("/home/ann/Compressed/Quarterly review (Trelvane).ppt"),
                 QStringLiteral("2.0 MB"), QStringLiteral("75.9%"));
         }},
        {QStringLiteral("compression-failed"),
         [](auto&) {
             // The same file and the same text number as the failed row in resultsWindow.
             return std::make_unique<FailureDetailsDialog>(QStringLiteral("/home/ann/Talks/Budget 2027.xlsx"),
                                                           uiText(192));
         }},
        {QStringLiteral("progress"), [](auto& store) { return progressWindow(store); }},
        {QStringLiteral("error"), [](auto& store) { return errorDialog(store); }},
        {QStringLiteral("zip-email"), [](auto&) { return zipEmailWindow(); }},
        {QStringLiteral("adding-files"),
         [](auto&) {
             auto window = std::make_unique<AddFolders>();
             if (auto* folder = findControl<ElidedLabel>(window.get(), AddFolders::FolderText))
                 folder->setText(QStringLiteral("/home/ann/Talks/2026/Customer visits"));
             return window;
         }},
        {QStringLiteral("batch-options"),
         [](auto& store) {
             return std::make_unique<BatchOptionsDialog>(
                 store, QStringList{QStringLiteral("/home/ann/Talks/Quarterly review.ppt"),
                                    QStringLiteral("/home/ann/Talks/Product launch.ppt")});
         }},
    };
    return windows;
}

QStringList screenshotNames() {
    QStringList names;
    for (const ScreenshotWindow& window : screenshotWindows())
        names.append(window.name);
    return names;
}

int takeScreenshot(trelvane::RegistryStore& store, const QString& name, const QString& outputPath) {
    const ScreenshotWindow* entry = nullptr;
    // The match is exact and case-sensitive. The loop runs on after a hit, so names must be
    // unique: of two equal ones the later would win.
    for (const ScreenshotWindow& window : screenshotWindows())
        if (window.name == name)
            entry = &window;
    if (!entry) {
        std::fprintf(stderr, "TrelvaneFC: no window named \"%s\"; known: %s\n", qPrintable(name),
                     qPrintable(screenshotNames().join(QStringLiteral(", "))));
        return 2;
    }
    // The widget is owned here, so every return below also destroys the window.
    std::unique_ptr<QWidget> widget = entry->make(store);
    widget->show();
    if (!waitUntilShown(*widget, std::chrono::seconds(10))) {
        std::fprintf(stderr, "TrelvaneFC: the window \"%s\" was not shown\n", qPrintable(name));
        return 1;
    }
    QPixmap picture;
    // With a window manager the frame belongs to the picture: take it from the screen.
    QScreen* screen = widget->screen();
    // The two geometries differ only when the window has a frame around it. On other platforms, or
    // without a frame, picture stays null and the fallback below is used.
    if (screen && widget->frameGeometry() != widget->geometry() &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QRect frame = widget->frameGeometry();
        picture = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    // Also reached when the screen grab came back empty. grab() renders the widget itself, so this
    // picture has no frame.
    if (picture.isNull())
        picture = widget->grab();
    // The format is named explicitly, so the file is PNG whatever suffix the path has.
    if (picture.isNull() || !picture.save(outputPath, "PNG")) {
        std::fprintf(stderr, "TrelvaneFC: cannot write %s\n", qPrintable(outputPath));
        return 1;
    }
    return 0;
}

} // namespace trelvane::gui
