#include "gui/Application.h"

#include "gui/CMirrowellDlg.h"
#include "gui/CommandLine.h"
#include "gui/InstanceChannel.h"
#include "gui/Language.h"
#include "gui/OutlookMode.h"
#include "settings/SettingsModel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QListWidget>
#include <QFile>
#include <QIcon>
#include <QLocalSocket>
#include <QLocale>
#include <QSaveFile>

#include <cstdio>

namespace trelvane::gui {

namespace {

// How long a later start waits for the running instance to answer, and for it to take the file.
constexpr std::chrono::milliseconds answerTimeout{200};
constexpr std::chrono::milliseconds handOverTimeout{10000};

// Tests observe the running instance through a file that lists the main window's files, one per
// line, rewritten whenever the list may have changed; TRELVANE_TEST_REPORT names it.
void writeTestReport(const CMirrowellDlg& window) {
    const QString path = qEnvironmentVariable("TRELVANE_TEST_REPORT");
    if (path.isEmpty())
        return;
    QSaveFile report(path);
    if (!report.open(QIODevice::WriteOnly))
        return;
    for (const QString& file : window.files())
        report.write(file.toUtf8() + '\n');
    report.commit();
}

} // namespace

Application::Application(trelvane::RegistryStore& store) : store_(store) {}

Application::~Application() = default;

void Application::configure(CMirrowellDlg& window, const CommandLine& commandLine) {
    if (commandLine.argumentCount() > 0) {
        if (commandLine.hasSwitch(QStringLiteral("/files")))
            window.setFileListPath(commandLine.argument(0));
        else
            window.setInitialFile(commandLine.argument(0));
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

void Application::activate(CMirrowellDlg& window) {
    if (window.isMinimized())
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

void Application::connectHandOvers(InstanceChannel& channel, CMirrowellDlg& window) {
    QObject::connect(&channel, &InstanceChannel::activationRequested, &window, [&window] { activate(window); });
    QObject::connect(&channel, &InstanceChannel::fileHandedOver, &window, [&window](const QString& path) {
        window.addFile(path);
    });
    QObject::connect(&channel, &InstanceChannel::listFileHandedOver, &window, [&window](const QString& path) {
        window.setFileListPath(path);
        window.readFileList();
    });
}

int Application::run(const CommandLine& commandLine) {
    // Every text and resource is US English, and so are the number and date formats.
    const Language language(store_);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setWindowIcon(programIcon());

    InstanceChannel channel(InstanceChannel::currentServerName());
    if (!channel.listen()) {
        // Another instance runs for this user and display: it comes to the front and takes the
        // file. When it does not answer in time, this start ends silently.
        if (auto instance = InstanceChannel::findRunningInstance(channel.name(), answerTimeout))
            InstanceChannel::handOver(*instance, commandLine, handOverTimeout);
        return 0;
    }

    if (commandLine.hasSwitch(QStringLiteral("/outlook"))) {
        // No main window: the one file is compressed in place with the progress window.
        if (commandLine.argumentCount() == 0) {
            std::fprintf(stderr, "TrelvaneFC: /outlook needs the file to compress\n");
            return unavailableStatus;
        }
        PPSettings settings;
        initialiseSettings(store_, settings);
        return runOutlookMode(store_, settings, commandLine.argument(0));
    }

    CMirrowellDlg window(store_);
    configure(window, commandLine);
    connectHandOvers(channel, window);
    QObject::connect(&window, &QDialog::finished, qApp, &QCoreApplication::quit);
    if (!qEnvironmentVariableIsEmpty("TRELVANE_TEST_REPORT")) {
        QAbstractItemModel* model = window.fileList()->model();
        const auto report = [&window] { writeTestReport(window); };
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &window, report);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &window, report);
        QObject::connect(model, &QAbstractItemModel::modelReset, &window, report);
        writeTestReport(window);
    }
    window.show();
    return QApplication::exec();
}

} // namespace trelvane::gui
