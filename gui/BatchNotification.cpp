/*
 * Turns the totals of a finished run into a desktop notification, or into none. runEnded adds
 * whether a window of the program is active, decide makes the choice and the text from its
 * arguments alone, and only a text it returns is sent.
 */
#include "gui/BatchNotification.h"

#include "gui/Desktop.h"
#include "gui/ResultsRow.h"
#include "gui/Texts.h"

#include <QApplication>

#include <cstdint>

namespace trelvane::gui {

std::optional<BatchNotification::Notification> BatchNotification::decide(const RunCounters& counters,
                                                                         bool programActive) {
    // The limit itself is not long: 60 seconds stays silent, 61 is announced.
    if (programActive || !(counters.seconds > static_cast<double>(longRun.count())))
        return std::nullopt;
    QString body;
    if (counters.compressed == 0) {
        body = uiText(553);
    } else {
        const QString files = counters.compressed == 1 ? uiText(554) : uiText(555).arg(counters.compressed);
        // sizeText takes an unsigned size, so the sign picks the text instead: -2048 gives text
        // 557 with the size of 2048.
        const std::int64_t saved = counters.bytesSaved;
        body = saved >= 0 ? uiText(556).arg(files, sizeText(static_cast<std::uint64_t>(saved)))
                          : uiText(557).arg(files, sizeText(static_cast<std::uint64_t>(-saved)));
    }
    // Added to either body; without failures nothing is added.
    if (counters.failed == 1)
        body += QLatin1Char(' ') + uiText(558);
    else if (counters.failed > 1)
        body += QLatin1Char(' ') + uiText(559).arg(counters.failed);
    return Notification{uiText(552), body};
}

void BatchNotification::runEnded(const RunCounters& counters) {
    if (auto notification = decide(counters, QApplication::activeWindow() != nullptr))
        desktop().notify(notification->title, notification->body);
}

} // namespace trelvane::gui
