#pragma once

#include "batch/BatchFile.h"

#include <QWidget>

namespace trelvane::gui {

// The summary pane of the results window (dialog 155), shown in place of the progress pane when
// every file is done: files processed and failed, total and average reduction, total time.
class SummaryPane : public QWidget {
    Q_OBJECT

public:
    enum Control {
        Group = 1144,
        ProcessedText = 1131,
        FailedText = 1132,
        TotalReductionText = 1150,
        AverageText = 1133,
        TimeText = 1134,
    };

    explicit SummaryPane(QWidget* parent);

    // The run's counters, kept by the results window.
    RunCounters counters;

    void showTotals();
};

} // namespace trelvane::gui
