#include "gui/ErrorDialog.h"

#include "batch/ErrorReport.h"
#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/Texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace trelvane::gui {

namespace {

// A paragraph of the dialog: word-wrapped and set from its top left corner.
QLabel* paragraph(QWidget* parent, int textId) {
    auto* label = new QLabel(uiText(textId), parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* errorIcon(QWidget* parent) {
    auto* icon = new QLabel(parent);
    setControlId(icon, ErrorDialog::IconControl, "errorIcon");
    icon->setPixmap(parent->style()
                        ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, parent)
                        .pixmap(QSize(32, 32), parent->devicePixelRatioF()));
    return icon;
}

// The details of the error, which the user can select and copy but not change.
QPlainTextEdit* detailsView(QWidget* parent, const QString& errorText) {
    auto* text = new QPlainTextEdit(parent);
    setControlId(text, ErrorDialog::ErrorText, "errorText");
    text->setReadOnly(true);
    // The callers join the lines with CR LF; the edit shows them as lines.
    text->setPlainText(QString(errorText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    text->setAccessibleName(uiText(451));
    text->setMinimumHeight(text->fontMetrics().lineSpacing() * 6);
    return text;
}

} // namespace

ErrorDialog::ErrorDialog(QString errorText, trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), errorText_(std::move(errorText)), store_(store) {
    setProperty("templateId", 147);
    setWindowTitle(uiText(448));

    QLabel* icon = errorIcon(this);
    QLabel* intro = paragraph(this, 449);
    intro->setObjectName(QStringLiteral("introText"));
    QLabel* info = paragraph(this, 450);
    setControlId(info, InfoText, "moreInformationText");
    QPlainTextEdit* text = detailsView(this, errorText_);
    // The paragraph above the details names them to a screen reader.
    info->setBuddy(text);
    QLabel* note = paragraph(this, 452);
    setControlId(note, MailNote, "mailNoteText");
    QHBoxLayout* buttons = buildButtons();

    // The paragraphs wrap at a width that reads well; the dialog is as large as they and the
    // details need, and the user cannot change it.
    const int paragraphWidth = fontMetrics().averageCharWidth() * 72;
    intro->setMinimumWidth(paragraphWidth - icon->pixmap().deviceIndependentSize().toSize().width() - 8);
    for (QLabel* wide : {info, note})
        wide->setMinimumWidth(paragraphWidth);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addSpacing(8);
    top->addWidget(intro, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(info);
    layout->addWidget(text, 1);
    layout->addWidget(note);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// "Send Error Report" and OK, at the right.
QHBoxLayout* ErrorDialog::buildButtons() {
    auto* send = new QPushButton(uiText(453), this);
    setControlId(send, SendReportButton, "sendReportButton");
    send->setAutoDefault(false);
    connect(send, &QPushButton::clicked, this, &ErrorDialog::sendReport);

    auto* ok = new QPushButton(uiText(401), this);
    setControlId(ok, OkButton, "okButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(send);
    buttons->addWidget(ok);
    return buttons;
}

QString ErrorDialog::reportUrl() const {
    const std::string address = reportAddress(supportAddress(store_), stringText(149),
                                              OSInfo().osDescription(), errorText_.toStdString());
    return QString::fromStdString(address);
}

void ErrorDialog::sendReport() {
    // The address is already escaped where it must be; keep it as written.
    desktop().openUrl(QUrl(reportUrl(), QUrl::TolerantMode));
}

} // namespace trelvane::gui
