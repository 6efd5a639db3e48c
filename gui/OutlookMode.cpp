#include "gui/OutlookMode.h"

#include "batch/BatchFile.h"
#include "batch/InPlace.h"
#include "batch/StringTable.h"
#include "gui/Desktop.h"
#include "gui/LocalPath.h"
#include "gui/ProgressWindow.h"
#include "gui/Texts.h"
#include "settings/NamingOptions.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>

namespace trelvane::gui {

namespace {

// Tests of the whole program hold it at a stage: with TRELVANE_TEST_HOLD_AT naming the stage
// ("picture": the job's first picture; "replace": the compressed copy written, the input not yet
// replaced) the program creates the file TRELVANE_TEST_HOLD_MARKER there and waits until that
// file is removed again.
bool holdsAt(const char* stage) {
    return qEnvironmentVariable("TRELVANE_TEST_HOLD_AT") == QLatin1String(stage) &&
           !qEnvironmentVariableIsEmpty("TRELVANE_TEST_HOLD_MARKER");
}

void holdWhileMarked(const std::function<bool()>& released) {
    const QString marker = qEnvironmentVariable("TRELVANE_TEST_HOLD_MARKER");
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.close();
    while (QFile::exists(marker) && !released())
        QThread::msleep(20);
}

} // namespace

QString outlookOutputPath(const QString& input) {
    return input + QLatin1Char('1');
}

int runOutlookMode(trelvane::RegistryStore& store, trelvane::JobSettings& settings, const QString& given) {
    // Through a symbolic link the presentation itself is compressed and replaced, never the link.
    const QString canonical = QFileInfo(given).canonicalFilePath();
    const QString input = canonical.isEmpty() ? given : canonical;
    const QString output = outlookOutputPath(input);
    loadNamingOptions(store, &settings);
    // The library's checks of the file before the job: a presentation that is not there (or is a
    // folder) gets its message, as in the main window, instead of the job's failure.
    FileRequest request;
    request.input = localPath(input);
    request.output = localPath(output);
    const FileResult check = checkFile(request);
    if (check.messageId == message::inputMissing || check.messageId == message::inputIsFolder) {
        desktop().showMessage(nullptr, MessageKind::Warning, uiText(check.messageId), Buttons::Ok);
        return 1;
    }
    // A file already at the output name is not ours to remove when the job writes nothing.
    const bool outputExisted = QFileInfo::exists(output) || QFileInfo(output).isSymLink();

    ProgressWindow window(input, output, settings, store);
    if (holdsAt("picture"))
        window.firstPictureHook = [&window] { holdWhileMarked([&window] { return window.cancelled(); }); };
    const int result = window.exec();
    const auto outcome = window.outcome();
    if (holdsAt("replace") && outcome == trelvane::JobOutcome::Compressed)
        holdWhileMarked([] { return false; });
    // The library's in-place replacement: the input's owner, attributes and permission bits go
    // to the compressed file, which is renamed over the input in one step.
    if (result == QDialog::Accepted && outcome == trelvane::JobOutcome::Compressed &&
        replaceInput(request.input, request.output))
        return 0;
    // Cancelled, failed, not a presentation or not replaceable: the input stays as it was.
    if (!outputExisted || outcome == trelvane::JobOutcome::Compressed)
        QFile::remove(output);
    return 1;
}

} // namespace trelvane::gui
