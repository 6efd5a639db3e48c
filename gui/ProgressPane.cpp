/*
 * Turns the bytes or files a run has finished into a bar position, an elapsed time and an estimate
 * of the time left. Work is announced through addBytes and counted down by advanceBytes, which
 * moves the bar, while tick derives both times from the same share done. With wholeRun set, the
 * count of ended files takes the place of the bytes for the bar and the estimate. There is no
 * timer or lock here: the owner has to call tick regularly, on the thread the widgets live on.
 */
#include "gui/ProgressPane.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ElidedLabel.h"
#include "gui/Texts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace trelvane::gui {

namespace {

// The string table supplies the format, which has to take two ints in this order. A text longer
// than the buffer is cut, not overrun.
QString numberText(int number, int total) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, uiTextUtf8(170).constData(), number, total);
    return QString::fromUtf8(buffer);
}

// "/home/a/Deck.ppt" gives "Deck.ppt"; a path without a slash comes back whole.
QString namePart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QLabel* label(QWidget* parent, int id, const char* name, const QString& caption,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* control = new QLabel(caption, parent);
    setControlId(control, id, name);
    control->setAlignment(alignment);
    return control;
}

// A control that keeps its place in the layout while it is hidden: the pane does not change its
// height when the times appear with the first file.
void keepPlaceWhenHidden(QWidget* control) {
    QSizePolicy policy = control->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    // sizePolicy() returns a copy, so the changed policy has to be set again to take effect.
    control->setSizePolicy(policy);
}

} // namespace

ProgressPane::ProgressPane(int files, QWidget* parent) : QWidget(parent), totalFiles(files) {
    setProperty("templateId", 154);
    auto* group = new QGroupBox(uiText(496), this);
    setControlId(group, Group, "progressGroup");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(group);

    auto* fileLabel = label(group, FileLabel, "fileLabel", uiText(497));
    number_ = label(group, NumberText, "fileNumber", numberText(1, 1), Qt::AlignRight | Qt::AlignVCenter);
    // The whole name stays in text() and the tooltip; the pane's width does not depend on it.
    name_ = new ElidedLabel(QStringLiteral("filename"), group);
    setControlId(name_, NameText, "fileName");
    // Ignored keeps a long name's size hint out of the layout; the minimum width below still
    // leaves room for about twelve characters.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_->setMinimumWidth(name_->fontMetrics().averageCharWidth() * 12);
    elapsedLabel_ = label(group, ElapsedLabel, "elapsedLabel", uiText(498));
    elapsed_ =
        label(group, ElapsedText, "elapsedTime", QStringLiteral("00:00"), Qt::AlignRight | Qt::AlignVCenter);
    remainingLabel_ = label(group, RemainingLabel, "remainingLabel", uiText(499));
    remaining_ = label(group, RemainingText, "remainingTime", uiText(171), Qt::AlignRight | Qt::AlignVCenter);
    bar_ = new QProgressBar(group);
    setControlId(bar_, Bar, "progressBar");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(uiText(500));

    // Each caption names the value beside it (for screen readers).
    fileLabel->setBuddy(name_);
    elapsedLabel_->setBuddy(elapsed_);
    remainingLabel_->setBuddy(remaining_);

    auto* grid = new QGridLayout(group);
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(number_, 0, 1);
    grid->addWidget(name_, 1, 0, 1, 2);
    grid->addWidget(elapsedLabel_, 2, 0);
    grid->addWidget(elapsed_, 2, 1);
    grid->addWidget(remainingLabel_, 3, 0);
    grid->addWidget(remaining_, 3, 1);
    grid->addWidget(bar_, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // Row 5 is empty and takes the spare height, which keeps the rows above it together.
    grid->setRowStretch(5, 1);

    // The times mean nothing before a file has started, so they stay hidden until startFile shows
    // them.
    for (QWidget* hidden : {static_cast<QWidget*>(elapsedLabel_), static_cast<QWidget*>(elapsed_),
                            static_cast<QWidget*>(remainingLabel_), static_cast<QWidget*>(remaining_)}) {
        keepPlaceWhenHidden(hidden);
        hidden->hide();
    }
}

void ProgressPane::listFile(const QString& path, int number) {
    name_->setText(namePart(path));
    name_->setToolTip(name_->text());
    number_->setText(numberText(number, totalFiles));
    // Each listed file counts as one byte: with 4 bytes announced through addBytes, every call
    // moves the bar on by 25.
    advanceBytes(1);
}

bool ProgressPane::startFile(const QString& path, int number) {
    // Files that run together overlap and end in any order: their bytes would keep moving the
    // share done back, so the estimate of such a run never settled. It goes by files instead.
    if (wholeRun && runStarted_) {
        showFile(path, number);
        return false;
    }
    // The byte counters go back to zero as well, so the new file's pictures have to be announced
    // after this call, not before it.
    fractionDone = 0;
    estimateSettled = false;
    previousEstimate = 0;
    picturesLeft = 0;
    elapsedSeconds = 0;
    bytesLeft = 0;
    totalBytes = 0;
    // tick subtracts this from the same desktop() clock, so both readings must keep coming from
    // there.
    startTime = desktop().now();
    for (QWidget* shown : {static_cast<QWidget*>(elapsedLabel_), static_cast<QWidget*>(elapsed_),
                           static_cast<QWidget*>(remainingLabel_), static_cast<QWidget*>(remaining_)})
        shown->show();
    number_->setText(numberText(number, totalFiles));
    name_->setText(namePart(path));
    name_->setToolTip(name_->text());
    elapsed_->setText(QStringLiteral("00:00"));
    remaining_->setText(uiText(171));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    // Nothing sets this back, so with wholeRun set every later start takes the showFile branch
    // above.
    runStarted_ = true;
    return true;
}

void ProgressPane::showFile(const QString& path, int number) {
    number_->setText(numberText(number, totalFiles));
    name_->setText(namePart(path));
}

void ProgressPane::countFileEnded() {
    // The count goes up in either mode, but it moves the bar only in a whole run: 1 of 3 files
    // gives 33, and 3 of 3 gives 100.
    ++filesEnded;
    if (wholeRun && totalFiles > 0)
        bar_->setValue(std::min(bar_->maximum(), filesEnded * 100 / totalFiles));
}

void ProgressPane::advanceBytes(std::uint64_t bytes) {
    const double old = fractionDone;
    --picturesLeft;
    // The counter is unsigned, so a report larger than what is left ends at 0 instead of wrapping
    // round.
    bytesLeft = bytes >= bytesLeft ? 0 : bytesLeft - bytes;
    // With nothing left the share is set to exactly 1, whatever rounding the earlier additions
    // gathered.
    if (bytesLeft == 0)
        fractionDone = 1;
    else if (totalBytes > 0)
        fractionDone = old + static_cast<double>(bytes) / static_cast<double>(totalBytes);
    // The bar moves by the difference of two truncated percentages, so lost fractions do not add
    // up: three equal pictures step it by 33, 33 and 34.
    const int step =
        static_cast<int>(std::trunc(fractionDone * 100)) - static_cast<int>(std::trunc(old * 100));
    if (!wholeRun)
        bar_->setValue(std::min(bar_->maximum(), bar_->value() + step));
}

void ProgressPane::tick() {
    const double e = std::chrono::duration<double>(desktop().now() - startTime).count();
    elapsedSeconds = e;
    elapsed_->setText(clockText(e));
    const double done =
        wholeRun ? (totalFiles > 0 ? static_cast<double>(filesEnded) / totalFiles : 0) : fractionDone;
    // Assumes the rest goes at the speed so far: 20 seconds for a share of 0.25 gives 80 - 20 = 60
    // seconds left. With nothing done there is no speed to go by, and r stays 0.
    const double r = done > 0 ? e / done - e : 0;
    // An estimate is trusted once two in a row differ by no more than a fifth. From a previous
    // value of 0, a first estimate of 60 is just remembered; 50 on the next tick gives 50 / 60 =
    // 0.83 and settles it. The test for hi == 0 comes first to avoid dividing zero by zero.
    if (!estimateSettled && done > 0) {
        const double hi = std::max(r, previousEstimate);
        const double lo = std::min(r, previousEstimate);
        if (hi == 0 || lo / hi >= 0.8)
            estimateSettled = true;
        else
            previousEstimate = r;
    }
    // Once settled, the text follows each new r without another comparison, until startFile clears
    // the flag.
    if (estimateSettled)
        remaining_->setText(estimateText(r));
}

void ProgressPane::showCancelling() {
    elapsed_->setText(QStringLiteral("00:00"));
    remaining_->setText(uiText(121));
}

QString ProgressPane::estimateText(double r) {
    char buffer[64];
    if (r < 10) {
        std::snprintf(buffer, sizeof buffer, uiTextUtf8(119).constData(), 10);
    } else if (r < 60) {
        // Rounds to the nearest ten seconds: 14 gives 10, 15 gives 20, and 55 to just under 60
        // gives 60.
        std::snprintf(buffer, sizeof buffer, uiTextUtf8(119).constData(),
                      10 * static_cast<int>(std::trunc(r / 10 + 0.5)));
    } else {
        // Rounds to the nearest minute: 89 seconds is still 1, which has its own text, and 90
        // seconds becomes 2.
        const int minutes = static_cast<int>(std::trunc(r / 60 + 0.5));
        if (minutes == 1)
            return uiText(118);
        std::snprintf(buffer, sizeof buffer, uiTextUtf8(117).constData(), minutes);
    }
    return QString::fromUtf8(buffer);
}

QString ProgressPane::clockText(double seconds) {
    // Rounding comes before the split, so 59.6 seconds shows as 01:00 and not 00:60. Minutes do
    // not roll over into hours: 3600 seconds gives 60:00.
    const long long s = static_cast<long long>(std::trunc(seconds + 0.5));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", s / 60, s % 60);
    return QString::fromUtf8(buffer);
}

} // namespace trelvane::gui
