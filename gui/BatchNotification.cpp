#include "gui/BatchNotification.h"

#include "gui/Desktop.h"
#include "gui/ResultsRow.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdint>

namespace trelvane::gui {

namespace {

QString translated(const char* text) { return QCoreApplication::translate("trelvane::gui::BatchNotification", text); }

} // namespace

std::optional<BatchNotification::Notification> BatchNotification::decide(const RunCounters& counters,
                                                                          bool programActive) {
    if (programActive || !(counters.seconds > static_cast<double>(longRun.count())))
        return std::nullopt;
    QString body;
    if (counters.compressed == 0) {
        body = translated("No file was compressed.");
    } else {
        const QString files = counters.compressed == 1 ? translated("1 file compressed")
                                                       : translated("%1 files compressed").arg(counters.compressed);
        const std::int64_t saved = counters.bytesSaved;
        body = saved >= 0 ? translated("%1, %2 saved.").arg(files, sizeText(static_cast<std::uint64_t>(saved)))
                          : translated("%1, %2 larger in all.").arg(files, sizeText(static_cast<std::uint64_t>(-saved)));
    }
    if (counters.failed == 1)
        body += QLatin1Char(' ') + translated("1 file failed.");
    else if (counters.failed > 1)
        body += QLatin1Char(' ') + translated("%1 files failed.").arg(counters.failed);
    return Notification{translated("Compression finished"), body};
}

void BatchNotification::runEnded(const RunCounters& counters) {
    if (auto notification = decide(counters, QApplication::activeWindow() != nullptr))
        desktop().notify(notification->title, notification->body);
}

} // namespace trelvane::gui
