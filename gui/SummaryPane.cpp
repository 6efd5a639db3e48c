/*
 * Builds a grid of captions and values from a small table and later writes the run's counters into
 * it. The constructor puts in starting values; showTotals finds each value label by its control id
 * and replaces its text. The pane does not watch its counters, so whoever changes them must call
 * showTotals afterwards.
 */
#include "gui/SummaryPane.h"

#include "gui/ControlId.h"
#include "gui/ProgressPane.h"
#include "gui/ResultsRow.h"
#include "gui/Texts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace trelvane::gui {

SummaryPane::SummaryPane(QWidget* parent) : QWidget(parent) {
    setProperty("templateId", 155);
    auto* group = new QGroupBox(uiText(526), this);
    setControlId(group, Group, "summaryGroup");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);
    // labelId and valueId are control ids, while captionId is a number for uiText. A row added to
    // the table also needs its own line in showTotals to get past its initial text.
    struct Row {
        int labelId;
        const char* labelName;
        int captionId;
        int valueId;
        const char* valueName;
        const char* initial;
        bool right;
    };
    const Row rows[] = {
        {1058, "processedLabel", 532, ProcessedText, "processedCount", "0", true},
        {1001, "failedLabel", 533, FailedText, "failedCount", "0", true},
        // Right-aligned like its neighbours: left-aligned, its value looked out of line with them.
        {1050, "totalReductionLabel", 534, TotalReductionText, "totalReduction", "0", true},
        {1061, "averageLabel", 535, AverageText, "averageReduction", "0.0%", true},
        {1085, "timeLabel", 498, TimeText, "totalTime", "00:00", true},
    };
    int line = 0;
    for (const Row& row : rows) {
        auto* caption = new QLabel(uiText(row.captionId), group);
        setControlId(caption, row.labelId, row.labelName);
        auto* value = new QLabel(QString::fromUtf8(row.initial), group);
        setControlId(value, row.valueId, row.valueName);
        value->setAlignment((row.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        caption->setBuddy(value); // names it to a screen reader
        grid->addWidget(caption, line, 0);
        grid->addWidget(value, line, 1);
        ++line;
    }
    grid->setColumnStretch(1, 1);
    // After the loop line is 5, the empty row under the last one; it takes the spare height, so
    // the rows stay together at the top.
    grid->setRowStretch(line, 1);
}

void SummaryPane::showTotals() {
    // An id that leads to no QLabel is passed over silently.
    auto set = [this](int id, const QString& value) {
        if (auto* label = qobject_cast<QLabel*>(findControl(this, id)))
            label->setText(value);
    };
    set(ProcessedText, QString::number(counters.processed));
    set(FailedText, QString::number(counters.failed));
    // A run whose compressed files came out larger than their originals shows the growth negative.
    const std::int64_t saved = counters.bytesSaved;
    set(TotalReductionText, saved < 0 ? QStringLiteral("-") + sizeText(static_cast<std::uint64_t>(-saved))
                                      : sizeText(static_cast<std::uint64_t>(saved)));
    // One decimal is kept, so an average of 12.34 shows as 12.3%; snprintf cuts a longer text off
    // at the buffer's end.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", counters.averageReduction());
    set(AverageText, QString::fromUtf8(buffer));
    set(TimeText, ProgressPane::clockText(counters.seconds));
}

} // namespace trelvane::gui
