#pragma once

#include <QLabel>
#include <QWidget>

#include <initializer_list>

namespace trelvane::gui {

// A word-wrapped label in a layout: at least `columns` average characters wide and, at that
// width, as tall as its whole text needs. A window's layout cannot shrink it below that, so the
// text never loses lines; call it again when the text or the font changes.
inline void reserveWrappedText(QLabel* label, int columns) {
    const int width = label->fontMetrics().averageCharWidth() * columns;
    label->setMinimumWidth(width);
    label->setMinimumHeight(label->heightForWidth(width));
}

// The keyboard order of the controls, first to last.
inline void chainTabOrder(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace trelvane::gui
