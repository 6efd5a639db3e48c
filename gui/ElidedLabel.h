#pragma once

#include <QLabel>

namespace trelvane::gui {

// A one-line label for a file name that may be longer than its place: it keeps the whole text
// (text() and the tooltip) and draws it with an ellipsis in the middle when it does not fit,
// so the start of the name and its extension stay visible.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    ElidedLabel(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace trelvane::gui
