#pragma once

#include "batch/BatchFile.h"

#include <QString>

#include <chrono>
#include <optional>

namespace trelvane::gui {

// The desktop notification at the end of a long run: someone who started a run that takes
// minutes and went on with other work hears how it ended without looking for the window. A run
// counts as long when the elapsed time its summary shows (the time spent compressing, without
// the pauses for questions, measured on the desktop seam's clock) is over a minute, and it is
// announced only when no window of the program is the active one.
class BatchNotification {
public:
    // Runs no longer than this end without a notification.
    static constexpr std::chrono::seconds longRun{60};

    struct Notification {
        QString title;
        QString body;
        friend bool operator==(const Notification&, const Notification&) = default;
    };

    // The notification for a run with these totals, or none: none for a run no longer than
    // longRun or one that ended while the program was active.
    static std::optional<Notification> decide(const RunCounters& counters, bool programActive);

    // Decides for the run whose summary has just been shown (the elapsed time from its counters,
    // the program active when one of its windows is) and sends the notification through the
    // desktop seam.
    static void runEnded(const RunCounters& counters);
};

} // namespace trelvane::gui
