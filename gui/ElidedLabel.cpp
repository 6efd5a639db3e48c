/*
 * Paints the label's text itself, shortening it anew on each paint to the current width, so a
 * resize needs no stored short form.
 */
#include "gui/ElidedLabel.h"

#include <QPainter>

namespace trelvane::gui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setToolTip(text);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    // QLabel's own painting is bypassed, so the palette's text color is set here.
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}

} // namespace trelvane::gui
