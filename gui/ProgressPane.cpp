#include "gui/ProgressPane.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

#include <cmath>
#include <cstdio>

namespace trelvane::gui {

namespace {

QString text(int id) { return QString::fromUtf8(stringText(id)); }

QString numberText(int number, int total) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, stringText(170), number, total);
    return QString::fromUtf8(buffer);
}

QString namePart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QLabel* label(QWidget* parent, int id, const char* name, const QString& caption, QRect geometry,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* control = new QLabel(caption, parent);
    setControlId(control, id, name);
    control->setGeometry(geometry);
    control->setAlignment(alignment);
    return control;
}

} // namespace

ProgressPane::ProgressPane(int files, QWidget* parent) : CResizingDialog(154, parent, false), totalFiles(files) {
    setWindowFlags(Qt::Widget);
    auto* group = new QGroupBox(QStringLiteral("Progress"), this);
    setControlId(group, Group, "progressGroup");
    group->setGeometry(0, 0, 360, 136);
    label(this, FileLabel, "fileLabel", QStringLiteral("File:"), QRect(12, 22, 120, 18));
    number_ = label(this, NumberText, "fileNumber", QStringLiteral("1 of 1"), QRect(228, 22, 120, 18),
                    Qt::AlignRight | Qt::AlignVCenter);
    name_ = label(this, NameText, "fileName", QStringLiteral("filename"), QRect(12, 42, 336, 18));
    elapsedLabel_ = label(this, ElapsedLabel, "elapsedLabel", QStringLiteral("Elapsed time:"), QRect(12, 64, 140, 18));
    elapsed_ = label(this, ElapsedText, "elapsedTime", QStringLiteral("00:00"), QRect(188, 64, 160, 18),
                     Qt::AlignRight | Qt::AlignVCenter);
    remainingLabel_ =
        label(this, RemainingLabel, "remainingLabel", QStringLiteral("Time remaining:"), QRect(12, 84, 140, 18));
    remaining_ = label(this, RemainingText, "remainingTime", text(171), QRect(168, 84, 180, 18),
                       Qt::AlignRight | Qt::AlignVCenter);
    bar_ = new QProgressBar(this);
    setControlId(bar_, Bar, "progressBar");
    bar_->setGeometry(12, 108, 336, 18);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    setInitialSize(QSize(360, 140));

    // No control is kept out of the background erase: Qt paints without erasing first, and a
    // label that claims to paint opaquely shows black behind its text.
    addAnchor(Group, AnchorMode::Stretch, AnchorMode::Fixed);
    for (int id : {FileLabel, ElapsedLabel, RemainingLabel})
        addAnchor(id, AnchorMode::Fixed, AnchorMode::Move);
    for (int id : {NumberText, ElapsedText, RemainingText})
        addAnchor(id, AnchorMode::Move, AnchorMode::Move);
    for (int id : {NameText, Bar})
        addAnchor(id, AnchorMode::Stretch, AnchorMode::Move);

    for (QWidget* hidden : {static_cast<QWidget*>(elapsedLabel_), static_cast<QWidget*>(elapsed_),
                            static_cast<QWidget*>(remainingLabel_), static_cast<QWidget*>(remaining_)})
        hidden->hide();
}

void ProgressPane::listFile(const QString& path, int number) {
    name_->setText(namePart(path));
    number_->setText(numberText(number, totalFiles));
    advanceBytes(1);
}

void ProgressPane::startFile(const QString& path, int number) {
    fractionDone = 0;
    estimateSettled = false;
    previousEstimate = 0;
    picturesLeft = 0;
    elapsedSeconds = 0;
    bytesLeft = 0;
    totalBytes = 0;
    startTime = desktop().now();
    for (QWidget* shown : {static_cast<QWidget*>(elapsedLabel_), static_cast<QWidget*>(elapsed_),
                           static_cast<QWidget*>(remainingLabel_), static_cast<QWidget*>(remaining_)})
        shown->show();
    number_->setText(numberText(number, totalFiles));
    name_->setText(namePart(path));
    elapsed_->setText(QStringLiteral("00:00"));
    remaining_->setText(text(171));
    bar_->setRange(0, 100);
    bar_->setValue(0);
}

void ProgressPane::showFile(const QString& path, int number) {
    number_->setText(numberText(number, totalFiles));
    name_->setText(namePart(path));
}

void ProgressPane::advanceBytes(std::uint64_t bytes) {
    const double old = fractionDone;
    --picturesLeft;
    bytesLeft = bytes >= bytesLeft ? 0 : bytesLeft - bytes;
    if (bytesLeft == 0)
        fractionDone = 1;
    else if (totalBytes > 0)
        fractionDone = old + static_cast<double>(bytes) / static_cast<double>(totalBytes);
    const int step = static_cast<int>(std::trunc(fractionDone * 100)) - static_cast<int>(std::trunc(old * 100));
    bar_->setValue(std::min(bar_->maximum(), bar_->value() + step));
}

void ProgressPane::tick() {
    const double e = std::chrono::duration<double>(desktop().now() - startTime).count();
    elapsedSeconds = e;
    elapsed_->setText(clockText(e));
    const double r = fractionDone > 0 ? e / fractionDone - e : 0;
    if (!estimateSettled && fractionDone > 0) {
        const double hi = std::max(r, previousEstimate);
        const double lo = std::min(r, previousEstimate);
        if (hi == 0 || lo / hi >= 0.8)
            estimateSettled = true;
        else
            previousEstimate = r;
    }
    if (estimateSettled)
        remaining_->setText(estimateText(r));
}

void ProgressPane::showCancelling() {
    elapsed_->setText(QStringLiteral("00:00"));
    remaining_->setText(text(121));
}

QString ProgressPane::estimateText(double r) {
    char buffer[64];
    if (r < 10) {
        std::snprintf(buffer, sizeof buffer, stringText(119), 10);
    } else if (r < 60) {
        std::snprintf(buffer, sizeof buffer, stringText(119), 10 * static_cast<int>(std::trunc(r / 10 + 0.5)));
    } else {
        const int minutes = static_cast<int>(std::trunc(r / 60 + 0.5));
        if (minutes == 1)
            return text(118);
        std::snprintf(buffer, sizeof buffer, stringText(117), minutes);
    }
    return QString::fromUtf8(buffer);
}

QString ProgressPane::clockText(double seconds) {
    const long long s = static_cast<long long>(std::trunc(seconds + 0.5));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", s / 60, s % 60);
    return QString::fromUtf8(buffer);
}

} // namespace trelvane::gui
