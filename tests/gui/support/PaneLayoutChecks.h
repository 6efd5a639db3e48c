#pragma once

// Checks of a laid-out window as the user sees it: no visible control covers another or sticks out
// of its parent, and every label and button has room for its text. Header only: each test that
// uses it includes it.

#include "gui/ElidedLabel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QSizeGrip>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace trelvane::test {

namespace paneLayout {

// The widgets a window is built of, as opposed to the inner parts of a complex widget (a scroll
// area's viewport and bars, a group box's own title, a menu bar's extension button).
inline bool isControl(const QWidget* widget) {
    if (widget->isWindow() || qobject_cast<const QSizeGrip*>(widget))
        return false;
    if (widget->objectName().startsWith(QLatin1String("qt_")))
        return false;
    const QWidget* parent = widget->parentWidget();
    if (qobject_cast<const QAbstractScrollArea*>(parent) || qobject_cast<const QMenuBar*>(parent))
        return false;
    return widget->property("controlId").isValid() || qobject_cast<const QLabel*>(widget) ||
           qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractScrollArea*>(widget) ||
           qobject_cast<const QProgressBar*>(widget) || qobject_cast<const QGroupBox*>(widget);
}

inline QString describe(const QWidget* widget) {
    QString name = widget->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(widget->metaObject()->className());
    if (auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(label->text().left(30));
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        name += QStringLiteral(" \"%1\"").arg(button->text());
    return name;
}

inline QString rectText(const QRect& rect) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Whether the control's text (or picture) has the room it asks for.
inline QString textProblem(const QWidget* widget) {
    const QSize size = widget->size();
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        if (qobject_cast<const trelvane::gui::ElidedLabel*>(label))
            return size.height() < label->fontMetrics().height() ? QStringLiteral("too low for its text")
                                                                 : QString();
        if (!label->pixmap().isNull()) {
            const QSize picture = label->pixmap().deviceIndependentSize().toSize();
            return picture.width() > size.width() || picture.height() > size.height()
                       ? QStringLiteral("too small for its picture")
                       : QString();
        }
        if (label->text().isEmpty())
            return QString();
        if (label->wordWrap())
            return label->heightForWidth(size.width()) > size.height()
                       ? QStringLiteral("needs %1 px of height at its width %2, has %3")
                             .arg(label->heightForWidth(size.width()))
                             .arg(size.width())
                             .arg(size.height())
                       : QString();
        const QSize wanted = label->sizeHint();
        return wanted.width() > size.width() || label->fontMetrics().height() > size.height()
                   ? QStringLiteral("needs %1x%2, has %3x%4")
                         .arg(wanted.width())
                         .arg(wanted.height())
                         .arg(size.width())
                         .arg(size.height())
                   : QString();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        const QSize wanted = button->minimumSizeHint();
        return wanted.width() > size.width() || wanted.height() > size.height()
                   ? QStringLiteral("needs %1x%2, has %3x%4")
                         .arg(wanted.width())
                         .arg(wanted.height())
                         .arg(size.width())
                         .arg(size.height())
                   : QString();
    }
    return QString();
}

inline void collect(const QWidget* parent, QStringList& problems) {
    QList<const QWidget*> shown;
    for (const QObject* child : parent->children()) {
        auto* widget = qobject_cast<const QWidget*>(child);
        if (!widget || !widget->isVisible() || !isControl(widget))
            continue;
        shown.append(widget);
        if (!parent->rect().contains(widget->geometry()))
            problems.append(QStringLiteral("%1 %2 sticks out of %3 %4")
                                .arg(describe(widget), rectText(widget->geometry()), describe(parent),
                                     rectText(parent->rect())));
        if (const QString problem = textProblem(widget); !problem.isEmpty())
            problems.append(describe(widget) + QStringLiteral(": ") + problem);
        collect(widget, problems);
    }
    for (qsizetype first = 0; first < shown.size(); ++first)
        for (qsizetype second = first + 1; second < shown.size(); ++second)
            if (shown[first]->geometry().intersects(shown[second]->geometry()))
                problems.append(QStringLiteral("%1 %2 overlaps %3 %4")
                                    .arg(describe(shown[first]), rectText(shown[first]->geometry()),
                                         describe(shown[second]), rectText(shown[second]->geometry())));
}

} // namespace paneLayout

// What is wrong with the window as it is now laid out; empty when nothing is. The window must be
// shown (its layout has placed the controls).
inline QStringList layoutProblems(const QWidget* window) {
    QStringList problems;
    paneLayout::collect(window, problems);
    return problems;
}

// The captions of the window (labels ending in ":") that name no control: a screen reader cannot
// tell what they are the caption of.
inline QStringList captionsWithoutBuddy(const QWidget* window) {
    QStringList captions;
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->text().trimmed().endsWith(QLatin1Char(':')) && !label->buddy())
            captions.append(label->text());
    return captions;
}

// The application font scaled by `factor` while the object lives (for windows made meanwhile).
class ScaledApplicationFont {
public:
    explicit ScaledApplicationFont(double factor) : previous_(QApplication::font()) {
        QFont scaled = previous_;
        if (scaled.pointSizeF() > 0)
            scaled.setPointSizeF(scaled.pointSizeF() * factor);
        else
            scaled.setPixelSize(static_cast<int>(scaled.pixelSize() * factor));
        QApplication::setFont(scaled);
    }
    ~ScaledApplicationFont() { QApplication::setFont(previous_); }
    ScaledApplicationFont(const ScaledApplicationFont&) = delete;
    ScaledApplicationFont& operator=(const ScaledApplicationFont&) = delete;

private:
    QFont previous_;
};

} // namespace trelvane::test
