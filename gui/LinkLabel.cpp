#include "gui/LinkLabel.h"

#include "batch/StringTable.h"
#include "gui/Desktop.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QUrl>

namespace trelvane::gui {

namespace {

// Until the About box sets them: the colours browsers have long used for links.
QColor normalLinkColour(0, 0, 238);
QColor visitedLinkColour(85, 26, 139);

bool openAddress(const QString& address) {
    if (address.trimmed().isEmpty())
        return false;
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    return url.isValid() && desktop().openUrl(url);
}

} // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus); // like a push button: reachable with Tab, opened with space
    setTextFormat(Qt::PlainText);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    applyColour();
}

void LinkLabel::setLinkColours(const QColor& normal, const QColor& visited) {
    normalLinkColour = normal;
    visitedLinkColour = visited;
}

QColor LinkLabel::normalColour() {
    return normalLinkColour;
}
QColor LinkLabel::visitedColour() {
    return visitedLinkColour;
}

bool LinkLabel::openLink() {
    bool opened = openAddress(target_);
    if (!opened) {
        bool numbered = false;
        const int id = property("controlId").toInt(&numbered);
        if (numbered) {
            if (const char* resourceText = stringText(id))
                opened = openAddress(QString::fromUtf8(resourceText));
        }
    }
    if (!opened)
        opened = openAddress(text());
    if (!opened) {
        desktop().beep();
        return false;
    }
    visited_ = true;
    applyColour();
    return true;
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        openLink();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        event->accept();
        openLink();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::applyColour() {
    // The colours can change after the link was made (the About box sets them), so a showing
    // picks them up again.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour());
    setPalette(palette);
    update();
}

} // namespace trelvane::gui
