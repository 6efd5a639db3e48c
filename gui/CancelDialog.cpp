#include "gui/CancelDialog.h"

#include "gui/ControlId.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace trelvane::gui {

CancelDialog::CancelDialog(QWidget* parent) : QDialog(parent) {
    setProperty("templateId", 190);
    setWindowTitle(QStringLiteral("Cancel Compression"));

    auto* icon = new QLabel(this);
    setControlId(icon, QuestionIcon, "questionIcon");
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(32, 32));
    icon->setGeometry(14, 14, 32, 32);

    auto* question = new QLabel(QStringLiteral("Would you like to cancel compressing all presentations, just the "
                                               "current presentation, or continue compressing?"),
                                this);
    question->setObjectName(QStringLiteral("questionText"));
    question->setWordWrap(true);
    question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    question->setGeometry(60, 12, 326, 48);

    auto* all = new QPushButton(QStringLiteral("Cancel &All"), this);
    setControlId(all, CancelAllButton, "cancelAllButton");
    all->setGeometry(60, 70, 104, 26);
    all->setDefault(true);
    connect(all, &QPushButton::clicked, this, [this] { done(CancelAll); });

    auto* current = new QPushButton(QStringLiteral("Cancel &Current"), this);
    setControlId(current, CancelCurrentButton, "cancelCurrentButton");
    current->setGeometry(170, 70, 112, 26);
    current->setDefault(true);
    connect(current, &QPushButton::clicked, this, [this] { done(CancelCurrent); });

    auto* resume = new QPushButton(QStringLiteral("&Continue"), this);
    setControlId(resume, ContinueButton, "continueButton");
    resume->setGeometry(288, 70, 98, 26);
    connect(resume, &QPushButton::clicked, this, [this] { done(Continue); });
    resume->setFocus();
    setFixedSize(400, 108);
}

} // namespace trelvane::gui
