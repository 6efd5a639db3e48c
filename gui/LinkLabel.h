#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class QKeyEvent;
class QMouseEvent;

namespace trelvane::gui {

// A text that works as a hyperlink: a click, or the space bar while it has the focus, opens its
// target through the desktop (desktop().openUrl). When there is no target or it does not open,
// the string-table text numbered like the control and then the control's own text are tried in
// turn. A successful open shows the link in the visited colour; when nothing opens, the desktop
// beeps once and the colour stays. The colours are the same for every link of the process.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setTarget(const QString& target) { target_ = target; }
    const QString& target() const { return target_; }

    // The colour the link is drawn in now.
    QColor colour() const { return visited_ ? visitedColour() : normalColour(); }
    bool visited() const { return visited_; }

    // Process-wide link colours (set by the About box).
    static void setLinkColours(const QColor& normal, const QColor& visited);
    static QColor normalColour();
    static QColor visitedColour();

public slots:
    // Opens the target (or what stands in for it); false when nothing opened.
    bool openLink();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyColour();

    QString target_;
    bool visited_ = false;
};

} // namespace trelvane::gui
