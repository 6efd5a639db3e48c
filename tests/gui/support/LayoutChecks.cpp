/*
 * Measures a live window and types into it, turning each fault found into one line of text. Both
 * entry points show the window, gather its controls through controlsOf and judge those; the
 * helpers above them only read widgets, except settle, which runs the event loop. layoutProblems
 * first shrinks the window, so its geometry is judged at the tightest size. mnemonicProblems needs
 * the window active, because it sends real key presses and watches the focus. Each gives up with a
 * single line when its window cannot be brought to that state, and leaves the window shown, with
 * its size or focus changed.
 */
#include "tests/gui/support/LayoutChecks.h"

#include "gui/ElidedLabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>

namespace trelvane::test {

namespace {

bool isControl(const QWidget* widget) {
    // qobject_cast also accepts derived classes, so a QSpinBox counts through QAbstractSpinBox and
    // a QCheckBox through QAbstractButton.
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QProgressBar*>(widget);
}

// Controls that a person types into or picks from, and that need a name of their own.
bool needsAccessibleName(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractItemView*>(widget);
}

// Part of a composite control (a spin box's edit, a list's viewport) or of the menu bar.
bool isPart(const QWidget* widget, const QWidget* window) {
    // Every ancestor below the window is tried, not just the parent: a widget inside a list sits
    // under the viewport, which is no control itself, and the list is found one step further up.
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window;
         parent = parent->parentWidget())
        if (isControl(parent) || qobject_cast<const QMenuBar*>(parent))
            return true;
    return false;
}

// The visible controls of the window itself (not of windows it owns), composites counted once.
QList<QWidget*> controlsOf(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // findChildren also descends into dialogs the window owns, hence the window() test.
        // isVisibleTo drops controls under a hidden parent, such as the pages of a tab widget that
        // are not in front.
        if (widget->window() == window && widget->isVisibleTo(window) && isControl(widget) &&
            !isPart(widget, window))
            controls.append(widget);
    }
    return controls;
}

QString nameOf(const QWidget* widget) {
    // The class name stands in for a missing object name, so an unnamed label reads QLabel "Name:"
    // in a report.
    const QString name = widget->objectName().isEmpty()
                             ? QString::fromLatin1(widget->metaObject()->className())
                             : widget->objectName();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return name + QStringLiteral(" \"") + label->text() + QLatin1Char('"');
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return name + QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    return name;
}

QRect placeIn(const QWidget* widget, const QWidget* window) {
    // Mapped to window coordinates, since controls in different containers can only be compared in
    // a common system.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The text as shown: "&&" is an ampersand, a single '&' marks the next letter.
QString withoutMnemonic(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the marker and keeps what follows: "&Save && Go" becomes "Save & Go". A lone '&'
        // at the very end has nothing to mark and stays.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown.append(text[i]);
    }
    return shown;
}

// The marked letter in lower case, or a null character.
QChar mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        // Steps over the second '&' of a pair. Without this, "R&&D" would be read as marking the
        // D.
        ++i;
    }
    return QChar();
}

QString mnemonicText(const QWidget* widget) {
    // A label set explicitly to plain text counts as having no mnemonic, whatever '&' it holds.
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->textFormat() == Qt::PlainText ? QString() : label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    return QString();
}

void settle(QWidget* window) {
    // Handling one layout request can post another for an enclosing layout, so a single pass may
    // leave sizes stale. The fixed count keeps the loop finite.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    if (window->layout())
        window->layout()->activate();
    QCoreApplication::processEvents();
}

void checkTextFits(const QWidget* control, QStringList& problems) {
    const QString name = nameOf(control);
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        if (label->text().isEmpty() || qobject_cast<const trelvane::gui::ElidedLabel*>(label))
            return;
        if (label->wordWrap()) {
            // The height is asked for at the present width, as wrapping depends on it: a text
            // needing 48 pixels at that width is reported when the label is 32 high.
            if (label->heightForWidth(label->width()) > label->height())
                problems << QStringLiteral("%1: its lines need %2 pixels, it has %3")
                                .arg(name)
                                .arg(label->heightForWidth(label->width()))
                                .arg(label->height());
            return;
        }
    } else if (!qobject_cast<const QAbstractButton*>(control)) {
        // Edits, combo boxes, lists and progress bars are not measured for text.
        return;
    }
    // One-line labels and buttons must reach their size hint in both directions: a hint of 100x24
    // against 90x24 is a fault.
    const QSize wanted = control->sizeHint();
    if (wanted.width() > control->width() || wanted.height() > control->height())
        problems << QStringLiteral("%1: its text needs %2x%3, it has %4x%5")
                        .arg(name)
                        .arg(wanted.width())
                        .arg(wanted.height())
                        .arg(control->width())
                        .arg(control->height());
}

} // namespace

QStringList layoutProblems(QWidget* window) {
    QStringList problems;
    // Comes before the shrinking below, which relies on a layout to set the minimum size.
    if (!window->layout())
        return {QStringLiteral("the window has no layout")};
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return {QStringLiteral("the window was not shown")};
    // Settled once so that the minimum is up to date before the resize, and again after it so that
    // the controls have their final places.
    settle(window);
    window->resize(0, 0); // the layout's minimum stops it
    settle(window);
    // Either side being too small is enough: 40x200 is reported, 50x30 passes.
    if (window->width() < 50 || window->height() < 30)
        problems << QStringLiteral("the window can be made %1x%2").arg(window->width()).arg(window->height());

    const QList<QWidget*> controls = controlsOf(window);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect place = placeIn(controls[i], window);
        if (!window->rect().contains(place))
            problems << QStringLiteral("%1 is outside the window").arg(nameOf(controls[i]));
        // Starting at i + 1 compares each pair once. Rectangles that merely touch do not
        // intersect: one covering x 0 to 9 is clear of one starting at 10.
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            if (place.intersects(placeIn(controls[j], window)))
                problems << QStringLiteral("%1 overlaps %2").arg(nameOf(controls[i]), nameOf(controls[j]));
        checkTextFits(controls[i], problems);
    }

    for (QWidget* control : controls) {
        if (auto* label = qobject_cast<QLabel*>(control)) {
            const QString text = label->text().trimmed();
            // Trimming lets "Name: " count as a caption. Labels with neither sign may go without a
            // buddy.
            const bool names = !mnemonic(mnemonicText(label)).isNull() || text.endsWith(QLatin1Char(':'));
            QWidget* buddy = label->buddy();
            if (names && (!buddy || buddy->window() != window || !buddy->isVisibleTo(window)))
                problems << QStringLiteral("%1 has no buddy in the window").arg(nameOf(label));
            // The comparison is exact, colon included: "&Name:" asks for the accessible name
            // "Name:". A buddy with an empty name therefore gets a line here and another from the
            // check below.
            if (buddy && needsAccessibleName(buddy) &&
                buddy->accessibleName() != withoutMnemonic(label->text()))
                problems << QStringLiteral("%1 is called \"%2\", its label \"%3\"")
                                .arg(nameOf(buddy), buddy->accessibleName(), label->text());
        }
        if (needsAccessibleName(control) && control->accessibleName().isEmpty())
            problems << QStringLiteral("%1 has no accessible name").arg(nameOf(control));
    }
    return problems;
}

QStringList mnemonicProblems(QWidget* window) {
    QStringList problems;
    window->show();
    window->activateWindow();
    // Keyboard focus and shortcuts belong to the active window, so being visible is not enough
    // here.
    if (!QTest::qWaitForWindowActive(window))
        return {QStringLiteral("the window did not become active")};

    QMap<QChar, QWidget*> letters;
    const QList<QWidget*> controls = controlsOf(window);
    for (QWidget* control : controls) {
        const QChar letter = mnemonic(mnemonicText(control));
        if (letter.isNull())
            continue;
        if (QWidget* other = letters.value(letter))
            problems << QStringLiteral("%1 and %2 share the letter %3")
                            .arg(nameOf(other), nameOf(control), letter);
        // Replaces the earlier holder, so a third control with the same letter is reported against
        // the second.
        letters.insert(letter, control);
    }

    for (QWidget* control : controls) {
        auto* label = qobject_cast<QLabel*>(control);
        const QChar letter = label ? mnemonic(mnemonicText(label)) : QChar();
        // Anything but a label has a null letter, which sorts below 'a', so the test stops before
        // label is dereferenced. Letters outside a to z are skipped because the key is computed
        // from that range.
        if (letter < QLatin1Char('a') || letter > QLatin1Char('z') || !label->buddy() ||
            !label->buddy()->isEnabled())
            continue;
        // Start from another control, so that the move is the key's doing.
        for (QWidget* other : controls) {
            if (other != label->buddy() && other->focusPolicy() & Qt::TabFocus && other->isEnabled()) {
                other->setFocus();
                break;
            }
        }
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        // Qt's letter keys are consecutive like the letters: 'd' is 3 past 'a', giving Qt::Key_D.
        QTest::keyClick(from, static_cast<Qt::Key>(Qt::Key_A + (letter.unicode() - u'a')), Qt::AltModifier);
        QWidget* focus = QApplication::focusWidget();
        // Focus may rest on an inner part of the buddy, or on a widget whose focus proxy is the
        // buddy; both count as arrival.
        const bool reached = focus && (focus == label->buddy() || label->buddy()->isAncestorOf(focus) ||
                                       focus->focusProxy() == label->buddy());
        if (!reached)
            problems << QStringLiteral("Alt+%1 took the focus to %2, not to %3")
                            .arg(letter, focus ? nameOf(focus) : QStringLiteral("nothing"),
                                 nameOf(label->buddy()));
    }
    return problems;
}

} // namespace trelvane::test
