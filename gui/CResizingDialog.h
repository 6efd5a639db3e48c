#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>

#include <vector>

class QSizeGrip;

namespace trelvane::gui {

// How one edge pair of a control follows the window: not at all, its far edge only (the control
// grows), both edges (it moves), or to a fixed fraction of the window's extent.
enum class AnchorMode { Fixed = 0, Stretch = 1, Move = 2, Proportional = 3 };

struct Anchor {
    int controlId = 0;
    AnchorMode horizontal = AnchorMode::Fixed;
    AnchorMode vertical = AnchorMode::Fixed;
    QRect rect;                   // the control's current geometry in the dialog
    bool excludeFromErase = false;
    double horizontalRatio = 0;   // for Proportional: left / (client width - left) at set-up
    double verticalRatio = 0;
};

// A dialog whose controls are placed at fixed positions and follow its size through anchors. It
// cannot be made smaller than the size it opened with; a subclass may forbid growing in either
// direction. The controls are found by their controlId (see ControlId.h).
class CResizingDialog : public QDialog {
    Q_OBJECT

public:
    CResizingDialog(int templateId, QWidget* parent, bool showGrip);

    int templateId() const { return templateId_; }
    QSize initialSize() const { return initialSize_; }

    // Registers a control, by number, to follow the window; its current geometry is the start.
    void addAnchor(int controlId, AnchorMode horizontal, AnchorMode vertical, bool excludeFromErase = false);
    const std::vector<Anchor>& anchors() const { return anchors_; }

    bool growsHorizontally = true;
    bool growsVertically = true;

protected:
    // The size the dialog opens with (and never goes below); subclasses set it while building.
    void setInitialSize(QSize size);

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTrackingLimits();
    void placeGrip();

    int templateId_;
    bool showGrip_;
    bool opened_ = false;
    QSize initialSize_;
    QSize previousSize_;
    std::vector<Anchor> anchors_;
    QSizeGrip* grip_ = nullptr;
};

} // namespace trelvane::gui
