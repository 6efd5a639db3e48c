#include "gui/OutlookMode.h"

#include "batch/InPlace.h"
#include "gui/CProgressDlg.h"
#include "settings/NamingOptions.h"

#include <QFile>
#include <QFileInfo>

namespace trelvane::gui {

QString outlookOutputPath(const QString& input) { return input + QLatin1Char('1'); }

int runOutlookMode(trelvane::RegistryStore& store, trelvane::PPSettings& settings, const QString& input) {
    const QString output = outlookOutputPath(input);
    loadNamingOptions(store, &settings);
    // A file already at the output name is not ours to remove when the job writes nothing.
    const bool outputExisted = QFileInfo::exists(output) || QFileInfo(output).isSymLink();

    CProgressDlg window(input, output, settings, store);
    const int result = window.exec();
    const auto outcome = window.outcome();
    if (result == QDialog::Accepted && outcome == trelvane::JobOutcome::Compressed &&
        replaceInput(QFile::encodeName(input).toStdString(), QFile::encodeName(output).toStdString()))
        return 0;
    // Cancelled, failed, not a presentation or not replaceable: the input stays as it was.
    if (!outputExisted || outcome == trelvane::JobOutcome::Compressed)
        QFile::remove(output);
    return 1;
}

} // namespace trelvane::gui
