/*
 * Drives the real main window through one compression run and turns the rows of its results window
 * into a JSON report. runAutomated lists the files, queues the step that presses Compress and
 * fills in the options, then waits in exec(). When the run finishes, the report is written and the
 * event loop ends. The status starts as failure and turns to 0 only after a complete write.
 */
#include "gui/AutomatedRun.h"

#include "batch/BatchFile.h"
#include "gui/BatchOptionsDialog.h"
#include "gui/ControlId.h"
#include "gui/MainWindow.h"
#include "gui/ResultsRow.h"
#include "gui/ResultsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

namespace trelvane::gui {

namespace {

// Control numbers of the batch options (dialog 151).
constexpr int flattenBox = 1007;
constexpr int overwriteBox = 1117;
constexpr int singleFolderButton = 1119;
constexpr int copyUncompressedBox = 1120;
constexpr int folderField = 1121;
constexpr int keepNameBox = 1141;

// A number with no check box behind it is skipped, so acceptBatchOptions insists only on the radio
// button and the folder field.
void setBox(const QWidget* dialog, int id, bool checked) {
    if (auto* box = findControl<QCheckBox>(dialog, id))
        box->setChecked(checked);
}

// Fills the batch options the main window has opened and presses OK; false when they are missing
// or refuse the folder.
bool acceptBatchOptions(const MainWindow& window, const QString& folder) {
    auto* options = window.findChild<BatchOptionsDialog*>();
    if (!options)
        return false;
    auto* single = findControl<QRadioButton>(options, singleFolderButton);
    auto* field = findControl<QLineEdit>(options, folderField);
    if (!single || !field)
        return false;
    single->setChecked(true);
    field->setText(folder);
    setBox(options, flattenBox, false);
    setBox(options, overwriteBox, false);
    setBox(options, copyUncompressedBox, false);
    setBox(options, keepNameBox, false);
    // This runs the same checks as a click on OK. A refusal returns with the dialog still open, so
    // only result() tells the two outcomes apart.
    options->accept();
    return options->result() == QDialog::Accepted;
}

QJsonObject row(ResultsRow& item) {
    QJsonObject object;
    object.insert(QStringLiteral("input"), item.inputPath);
    // A compressed size of 0 means there is no output: the value is then null, whatever path the
    // row holds.
    object.insert(QStringLiteral("output"), item.compressedSize ? QJsonValue(item.outputPath) : QJsonValue());
    object.insert(QStringLiteral("outcome"), QString::fromUtf8(fileStateName(item.state)));
    object.insert(QStringLiteral("description"), item.description);
    // JSON numbers are doubles here, exact for sizes up to 2^53 bytes.
    object.insert(QStringLiteral("originalSize"), static_cast<double>(item.originalSize));
    object.insert(QStringLiteral("compressedSize"), static_cast<double>(item.compressedSize));
    return object;
}

bool writeReport(ResultsWindow& results, const QString& path) {
    QJsonArray rows;
    for (int index = 0; index < results.rowCount(); ++index)
        rows.append(row(results.item(index)));
    QJsonObject top;
    top.insert(QStringLiteral("files"), rows);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QJsonDocument(top).toJson();
    // write() may only fill QFile's buffer, so a full disk can first show in flush(); both must
    // succeed.
    return file.write(text) == text.size() && file.flush();
}

} // namespace

int runAutomated(trelvane::RegistryStore& store, const QString& folder, const QString& report,
                 const QStringList& files) {
    MainWindow window(store);
    window.show();
    for (const QString& file : files)
        window.addFile(file);
    // Counted after adding, so only files the window really lists matter; the batch options belong
    // to runs of more than one file.
    if (window.files().size() < 2) {
        std::fprintf(stderr, "TrelvaneFC --automated-run: at least two presentations are needed\n");
        return 1;
    }

    int status = 1;
    // Connected before the run is started so that its end cannot be missed. The captured locals
    // stay valid because exec() returns before this function does.
    QObject::connect(&window, &MainWindow::runFinished, &window, [&] {
        ResultsWindow* results = window.resultsWindow();
        if (results && writeReport(*results, report))
            status = 0;
        else
            std::fprintf(stderr, "TrelvaneFC --automated-run: could not write %s\n", qPrintable(report));
        QApplication::exit(status);
    });
    // The zero timer fires once exec() is running, which QApplication::exit needs to have any
    // effect. The options are looked up as soon as compress() returns, so it must leave their
    // dialog open as a child of the window.
    QTimer::singleShot(0, &window, [&] {
        window.compress();
        if (!acceptBatchOptions(window, folder)) {
            std::fprintf(stderr, "TrelvaneFC --automated-run: the batch options did not accept %s\n",
                         qPrintable(folder));
            QApplication::exit(1);
        }
    });
    QApplication::exec();
    // The results window closes with the main window; no run is going on any more.
    return status;
}

} // namespace trelvane::gui
