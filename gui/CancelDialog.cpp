/*
 * Asks what to do with a run in progress and hands the answer back as the dialog's result code.
 * The constructor is all there is: it builds the question with three buttons, and each button
 * closes the dialog through done() with its own code. Stopping or continuing the run is left to
 * the caller.
 */
#include "gui/CancelDialog.h"

#include "gui/ControlId.h"
#include "gui/Texts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace trelvane::gui {

CancelDialog::CancelDialog(QWidget* parent) : QDialog(parent) {
    setProperty("templateId", 190);
    setWindowTitle(uiText(418));

    auto* icon = new QLabel(this);
    setControlId(icon, QuestionIcon, "questionIcon");
    // 32 by 32 in logical pixels; a screen with ratio 2 gets a pixmap of 64 by 64 device pixels.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(QSize(32, 32), devicePixelRatioF()));

    auto* question = new QLabel(uiText(419), this);
    question->setObjectName(QStringLiteral("questionText"));
    question->setWordWrap(true);
    question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapped to a width that keeps the three buttons beside each other below it.
    question->setMinimumWidth(question->fontMetrics().averageCharWidth() * 46);

    auto* all = new QPushButton(uiText(420), this);
    setControlId(all, CancelAllButton, "cancelAllButton");
    all->setDefault(true);
    connect(all, &QPushButton::clicked, this, [this] { done(CancelAll); });

    auto* current = new QPushButton(uiText(421), this);
    setControlId(current, CancelCurrentButton, "cancelCurrentButton");
    current->setDefault(true);
    connect(current, &QPushButton::clicked, this, [this] { done(CancelCurrent); });

    auto* resume = new QPushButton(uiText(422), this);
    setControlId(resume, ContinueButton, "continueButton");
    connect(resume, &QPushButton::clicked, this, [this] { done(Continue); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(all);
    buttons->addWidget(current);
    buttons->addWidget(resume);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(question, 0, 1);
    grid->addLayout(buttons, 1, 1);
    grid->setColumnStretch(1, 1);
    // Measured in logical pixels, so a 32-pixel icon reserves 40 at any screen ratio.
    grid->setColumnMinimumWidth(0, icon->pixmap().deviceIndependentSize().toSize().width() + 8);
    // The layout keeps the window at its size hint, so the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // While focused, this auto-default button takes Enter, so a hasty key press continues the run
    // instead of cancelling.
    resume->setFocus();
}

} // namespace trelvane::gui
