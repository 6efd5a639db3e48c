/*
 * Moves and stretches a dialog's controls as its window changes size. Subclasses set the initial
 * size and register anchors; each resize then compares the new size with previousSize_ and updates
 * the rectangle kept in every anchor whose control is found. The first show fixes the size limits
 * and creates the grip, if one was asked for. The initial size should be set before the anchors
 * are added, since proportional anchors take their ratio from it.
 */
#include "gui/CResizingDialog.h"

#include "gui/ControlId.h"

#include <QEvent>
#include <QResizeEvent>
#include <QSizeGrip>

#include <cmath>

namespace trelvane::gui {

namespace {

constexpr int gripSize = 14;

// Rounded, not truncated: left / (extent - left) times the same extent must give left back, and
// truncating 99.99... would move a control by a pixel on every resize to the same size.
int proportionalStart(int extent, double ratio) { return static_cast<int>(std::lround(extent * ratio / (ratio + 1.0))); }

} // namespace

CResizingDialog::CResizingDialog(int templateId, QWidget* parent, bool showGrip)
    : QDialog(parent), templateId_(templateId), showGrip_(showGrip) {
    setProperty("templateId", templateId);
    setSizeGripEnabled(false); // our own grip, placed and hidden as the window changes
}

void CResizingDialog::setInitialSize(QSize size) {
    // Both sizes are recorded before resize(), so the resize event it causes sees no difference
    // and leaves the anchored controls where they were built.
    initialSize_ = size;
    previousSize_ = size;
    resize(size);
}

void CResizingDialog::addAnchor(int controlId, AnchorMode horizontal, AnchorMode vertical, bool excludeFromErase) {
    QWidget* control = findControl(this, controlId);
    // An unknown number is ignored and gets no anchor.
    if (!control)
        return;
    Anchor anchor;
    anchor.controlId = controlId;
    anchor.horizontal = horizontal;
    anchor.vertical = vertical;
    anchor.rect = control->geometry();
    anchor.excludeFromErase = excludeFromErase;
    const QSize client = previousSize_.isValid() ? previousSize_ : size();
    const int right = client.width() - anchor.rect.left();
    const int bottom = client.height() - anchor.rect.top();
    // With left 100 in a width of 300 the ratio is 100 / 200 = 0.5, and proportionalStart gives
    // 300 * 0.5 / 1.5 = 100 again, or 200 at width 600. A control starting at or beyond the far
    // edge gets 0, which avoids dividing by zero.
    anchor.horizontalRatio = right > 0 ? static_cast<double>(anchor.rect.left()) / right : 0;
    anchor.verticalRatio = bottom > 0 ? static_cast<double>(anchor.rect.top()) / bottom : 0;
    if (excludeFromErase)
        control->setAttribute(Qt::WA_OpaquePaintEvent);
    anchors_.push_back(anchor);
}

void CResizingDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later shows keep the limits and the grip from the first one.
    if (opened_)
        return;
    if (!initialSize_.isValid())
        setInitialSize(size());
    if (showGrip_) {
        grip_ = new QSizeGrip(this);
        grip_->setObjectName(QStringLiteral("sizeGrip"));
        grip_->resize(gripSize, gripSize);
        grip_->show();
    }
    opened_ = true;
    applyTrackingLimits();
    placeGrip();
}

void CResizingDialog::applyTrackingLimits() {
    // A direction that may not grow gets equal minimum and maximum. The two flags are read only
    // here, at the first show, so they must be set before it.
    setMinimumSize(initialSize_);
    setMaximumSize(growsHorizontally ? QWIDGETSIZE_MAX : initialSize_.width(),
                   growsVertically ? QWIDGETSIZE_MAX : initialSize_.height());
}

void CResizingDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QSize now = event->size();
    // Without an earlier size there is no difference to apply; this one becomes the base for the
    // next event.
    if (!previousSize_.isValid()) {
        previousSize_ = now;
        return;
    }
    const int dx = now.width() - previousSize_.width();
    const int dy = now.height() - previousSize_.height();
    for (Anchor& anchor : anchors_) {
        QWidget* control = findControl(this, anchor.controlId);
        if (!control)
            continue;
        // Starts from the anchor's own rectangle, not the control's live geometry. From width 440
        // to 500, Stretch moves the right edge by 60 and Move shifts the whole control by 60.
        QRect rect = anchor.rect;
        switch (anchor.horizontal) {
        case AnchorMode::Fixed: break;
        case AnchorMode::Stretch: rect.setRight(rect.right() + dx); break;
        case AnchorMode::Move: rect.translate(dx, 0); break;
        case AnchorMode::Proportional: rect.moveLeft(proportionalStart(now.width(), anchor.horizontalRatio)); break;
        }
        switch (anchor.vertical) {
        case AnchorMode::Fixed: break;
        case AnchorMode::Stretch: rect.setBottom(rect.bottom() + dy); break;
        case AnchorMode::Move: rect.translate(0, dy); break;
        case AnchorMode::Proportional: rect.moveTop(proportionalStart(now.height(), anchor.verticalRatio)); break;
        }
        if (rect != anchor.rect) {
            control->setGeometry(rect);
            anchor.rect = rect;
        }
    }
    previousSize_ = now;
    placeGrip();
}

void CResizingDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Maximising or restoring changes whether the grip is shown, so it is placed here as well as
    // on a resize.
    if (event->type() == QEvent::WindowStateChange)
        placeGrip();
}

void CResizingDialog::placeGrip() {
    // There is no grip before the first show or when none was asked for.
    if (!grip_)
        return;
    grip_->setVisible(!isMaximized());
    grip_->move(width() - gripSize, height() - gripSize);
    grip_->raise();
}

} // namespace trelvane::gui
