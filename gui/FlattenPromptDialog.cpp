/*
 * Asks a yes/no question and, if the user wants it remembered, saves the answer before the dialog
 * closes. The constructor builds the widgets and connects each button to a slot. Both answer slots
 * pass their mode to storeAnswer(), which reads the check box, and only then end the dialog. The
 * store is held by reference, so it must outlive the prompt.
 */
#include "gui/FlattenPromptDialog.h"

#include "gui/ControlId.h"
#include "gui/EmbeddedDocumentsDialog.h"
#include "gui/Texts.h"
#include "settings/SettingsModel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace trelvane::gui {

FlattenPromptDialog::FlattenPromptDialog(trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    setProperty("templateId", 137);
    setWindowTitle(uiText(459));

    auto* icon = new QLabel(this);
    setControlId(icon, 1012, "questionIcon");
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(QSize(32, 32), devicePixelRatioF()));

    auto* explanation = new QLabel(uiText(460), this);
    explanation->setObjectName(QStringLiteral("explanationText"));
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A word-wrapped label has no firm width of its own; at 7 pixels per average character this
    // keeps the text at least 350 wide.
    explanation->setMinimumWidth(explanation->fontMetrics().averageCharWidth() * 50);

    auto* question = new QLabel(uiText(461), this);
    setControlId(question, 1058, "questionText");
    question->setWordWrap(true);

    dontAsk_ = new QCheckBox(uiText(462), this);
    setControlId(dontAsk_, 1007, "dontAskAgain");

    auto* yes = new QPushButton(uiText(463), this);
    setControlId(yes, 6, "yesButton");
    yes->setDefault(true);
    connect(yes, &QPushButton::clicked, this, &FlattenPromptDialog::answerYes);

    auto* no = new QPushButton(uiText(464), this);
    setControlId(no, 7, "noButton");
    connect(no, &QPushButton::clicked, this, &FlattenPromptDialog::answerNo);

    auto* moreInfo = new QPushButton(uiText(409), this);
    setControlId(moreInfo, 188, "moreInfoButton");
    connect(moreInfo, &QPushButton::clicked, this, &FlattenPromptDialog::showMoreInfo);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(yes);
    buttons->addWidget(no);
    buttons->addStretch(1);
    buttons->addWidget(moreInfo);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 4, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(explanation, 0, 1);
    grid->addWidget(question, 1, 1);
    grid->addWidget(dontAsk_, 2, 1);
    grid->addLayout(buttons, 3, 1);
    grid->setColumnStretch(1, 1);
    // Device-independent size: a 64-pixel pixmap at ratio 2 counts as 32, giving a 40-wide column
    // instead of 72.
    grid->setColumnMinimumWidth(0, icon->pixmap().deviceIndependentSize().toSize().width() + 8);
    // Ties the dialog to its size hint, so the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // The answer first, as the buttons read; the box before them.
    setTabOrder(dontAsk_, yes);
    setTabOrder(yes, no);
    setTabOrder(no, moreInfo);
}

void FlattenPromptDialog::answerYes() {
    // Stored before accept(), whose signals may run code that reads dontAskAgain().
    storeAnswer(JobSettings::flattenAlways);
    QDialog::accept();
}

void FlattenPromptDialog::answerNo() {
    // reject() yields the same result as Escape, so the result alone cannot tell the two apart.
    storeAnswer(JobSettings::flattenNever);
    QDialog::reject();
}

// Escape and the close box go through reject() alone and store nothing, even with the box ticked.
void FlattenPromptDialog::storeAnswer(int flattenMode) {
    if (!dontAsk_->isChecked())
        return;
    saveFlattenMode(store_, flattenMode); // a store that cannot be written changes nothing here
    dontAskAgain_ = true;
}

void FlattenPromptDialog::showMoreInfo() {
    auto* box = new EmbeddedDocumentsDialog(this);
    // open() returns at once, so the box must live on the heap; without this attribute every click
    // would leave a closed box behind until the prompt is destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace trelvane::gui
