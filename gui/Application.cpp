#include "gui/Application.h"

#include "gui/Desktop.h"
#include "gui/InstanceChannel.h"
#include "gui/Language.h"
#include "gui/LocalPath.h"
#include "gui/MainWindow.h"
#include "gui/OutlookMode.h"
#include "gui/ProgramArguments.h"
#include "gui/Texts.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QListWidget>
#include <QLocalSocket>
#include <QLocale>
#include <QSaveFile>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace trelvane::gui {

namespace {

// A later start that finds the instance still starting (its lock taken, its socket not yet
// listening) tries to connect again every retryPause until startUpWait has passed. A listening
// instance answers from its event loop, which runs only once its window is made: it has
// answerTimeout for that, and handOverTimeout to take the files.
constexpr std::chrono::milliseconds startUpWait{5000};
constexpr std::chrono::milliseconds retryPause{50};
constexpr std::chrono::milliseconds answerTimeout{10000};
constexpr std::chrono::milliseconds handOverTimeout{10000};

// Tests observe the running instance through a file that lists the main window's files, one per
// line, rewritten whenever the list may have changed; TRELVANE_TEST_REPORT names it.
void writeTestReport(const MainWindow& window) {
    const QString path = qEnvironmentVariable("TRELVANE_TEST_REPORT");
    if (path.isEmpty())
        return;
    QSaveFile report(path);
    if (!report.open(QIODevice::WriteOnly))
        return;
    for (const QString& file : window.files())
        report.write(QByteArray::fromStdString(localPath(file)) + '\n');
    report.commit();
}

// SIGTERM, SIGHUP and SIGINT end the event loop as closing the window does, so that the objects
// of run() go in order and the instance channel removes its socket and lock file. The handler
// only writes a byte into a socket pair (a self-pipe); the event loop reads it and quits. The
// earlier dispositions come back when this object goes.
class QuitOnSignals {
public:
    QuitOnSignals() {
        std::array<int, 2> ends{};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends.data()) != 0)
            return;
        writeEnd_ = ends[0];
        readEnd_ = ends[1];
        notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char drained[16];
            while (::read(readEnd_, drained, sizeof drained) > 0) {
            }
            requested_ = true;
            // exit() ends every running event loop (a message box's too); quit() asks the windows
            // to close, which a modal message box does not do.
            QCoreApplication::exit(0);
        });
        struct sigaction action {};
        action.sa_handler = &QuitOnSignals::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < signals_.size(); ++i)
            ::sigaction(signals_[i], &action, &previous_[i]);
    }

    ~QuitOnSignals() {
        if (readEnd_ < 0)
            return;
        for (std::size_t i = 0; i < signals_.size(); ++i)
            ::sigaction(signals_[i], &previous_[i], nullptr);
        notifier_.reset();
        const int writeEnd = writeEnd_;
        writeEnd_ = -1;
        ::close(writeEnd);
        ::close(readEnd_);
    }

    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // Whether a signal has been taken. One taken by an event loop of its own (a message box shown
    // while the window opens) ends that loop only: the main loop, started later, never hears of it.
    bool requested() const { return requested_; }

private:
    static void handle(int) {
        const int saved = errno;
        const char byte = 1;
        if (writeEnd_ >= 0)
            (void)!::write(writeEnd_, &byte, 1);
        errno = saved;
    }

    static constexpr std::array<int, 3> signals_{SIGTERM, SIGHUP, SIGINT};
    static inline volatile std::sig_atomic_t writeEnd_ = -1;
    int readEnd_ = -1;
    std::array<struct sigaction, 3> previous_{};
    std::unique_ptr<QSocketNotifier> notifier_;
    bool requested_ = false;
};

} // namespace

Application::Application(trelvane::RegistryStore& store) : store_(store) {}

Application::~Application() = default;

void Application::configure(MainWindow& window, const ProgramArguments& commandLine) {
    if (commandLine.hasSwitch(QStringLiteral("/files"))) {
        if (commandLine.argumentCount() > 0)
            window.setFileListPath(commandLine.argument(0));
    } else {
        // Listed as absolute paths, as a handed-over start lists them: the window's folder is not
        // the caller's once the window runs on, and a later Add Folder must find the same names.
        for (const QString& path : commandLine.arguments())
            window.addFile(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
    }
    if (commandLine.hasSwitch(QStringLiteral("/addin")))
        window.setAddInMode(true);
}

QIcon Application::programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/TrelvaneFC-%1.png").arg(size), QSize(size, size));
    return icon;
}

void Application::activate(MainWindow& window) {
    if (window.isMinimized())
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

void Application::connectHandOvers(InstanceChannel& channel, MainWindow& window) {
    QObject::connect(&channel, &InstanceChannel::activationRequested, &window,
                     [&window] { activate(window); });
    QObject::connect(&channel, &InstanceChannel::fileHandedOver, &window,
                     [&window](const QString& path) { window.addFile(path); });
    // Read after the hand-over is acknowledged: a list that is refused shows a message, and the
    // later start must not wait for the user to close it.
    QObject::connect(
        &channel, &InstanceChannel::listFileHandedOver, &window,
        [&window](const QString& path) {
            window.setFileListPath(path);
            window.readFileList();
        },
        Qt::QueuedConnection);
}

void Application::reportUnparsableSettings(trelvane::RegistryStore& store, QWidget* parent) {
    const std::optional<std::filesystem::path> kept = store.setAsideUnparsableFile();
    if (!kept)
        return;
    desktop().showMessage(parent, MessageKind::Warning, uiText(551).arg(fromLocalPath(kept->string())),
                          Buttons::Ok);
}

int Application::run(const ProgramArguments& commandLine) {
    // Every text and resource is US English, and so are the number and date formats.
    const Language language(store_);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setWindowIcon(programIcon());

    std::optional<QuitOnSignals> quitOnSignals(std::in_place);
    InstanceChannel channel(InstanceChannel::currentServerName());
    if (channel.listen() == InstanceChannel::Listening::otherInstance) {
        // A later start holds no socket: the signals end it as they would any program.
        quitOnSignals.reset();
        // Another instance runs (or is starting) for this user and display: it comes to the front
        // and takes the files. When it does not come up or answer in time, or the name is held by
        // a process of another user, this start says why and runs on its own.
        InstanceChannel::Meeting meeting =
            channel.meetRunningInstance(startUpWait, answerTimeout, retryPause);
        if (meeting.instance) {
            if (InstanceChannel::handOver(*meeting.instance, commandLine, handOverTimeout))
                return 0;
            meeting.problem = QStringLiteral("the running instance did not take the files");
        }
        if (meeting.listening == InstanceChannel::Listening::listening)
            quitOnSignals.emplace(); // the holder ended meanwhile: this process is the instance
        else if (!meeting.problem.isEmpty())
            std::fprintf(stderr, "TrelvaneFC: %s: running on its own\n", qPrintable(meeting.problem));
    }

    if (commandLine.hasSwitch(QStringLiteral("/outlook"))) {
        // No main window: the one file is compressed in place with the progress window.
        if (commandLine.argumentCount() == 0) {
            std::fprintf(stderr, "TrelvaneFC: /outlook needs the file to compress\n");
            return unavailableStatus;
        }
        reportUnparsableSettings(store_, nullptr);
        JobSettings settings;
        initialiseSettings(store_, settings);
        return runOutlookMode(store_, settings, commandLine.argument(0));
    }

    MainWindow window(store_);
    configure(window, commandLine);
    connectHandOvers(channel, window);
    QObject::connect(&window, &QDialog::finished, qApp, &QCoreApplication::quit);
    QAbstractItemModel* reportedModel = nullptr;
    if (!qEnvironmentVariableIsEmpty("TRELVANE_TEST_REPORT")) {
        reportedModel = window.fileList()->model();
        const auto report = [&window] { writeTestReport(window); };
        QObject::connect(reportedModel, &QAbstractItemModel::rowsInserted, &window, report);
        QObject::connect(reportedModel, &QAbstractItemModel::rowsRemoved, &window, report);
        QObject::connect(reportedModel, &QAbstractItemModel::modelReset, &window, report);
        writeTestReport(window);
    }
    window.show();
    reportUnparsableSettings(store_, &window);
    const int status = quitOnSignals && quitOnSignals->requested() ? 0 : QApplication::exec();
    // The list's model resets while the window is being destroyed, when the window is no longer
    // a MainWindow: the report must not be written from there.
    if (reportedModel != nullptr)
        QObject::disconnect(reportedModel, nullptr, &window, nullptr);
    return status;
}

} // namespace trelvane::gui
