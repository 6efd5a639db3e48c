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

ErrorDialog::ErrorDialog(QString errorText, trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), errorText_(std::move(errorText)), store_(store) {
    setProperty("templateId", 147);
    setWindowTitle(uiText(448));

    auto* icon = new QLabel(this);
    setControlId(icon, IconControl, "errorIcon");
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(QSize(32, 32), devicePixelRatioF()));

    auto* intro = new QLabel(uiText(449), this);
    intro->setObjectName(QStringLiteral("introText"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* info = new QLabel(uiText(450), this);
    setControlId(info, InfoText, "moreInformationText");
    info->setWordWrap(true);
    info->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* text = new QPlainTextEdit(this);
    setControlId(text, ErrorText, "errorText");
    text->setReadOnly(true);
    // The callers join the lines with CR LF; the edit shows them as lines.
    text->setPlainText(QString(errorText_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    text->setAccessibleName(uiText(451));
    text->setMinimumHeight(text->fontMetrics().lineSpacing() * 6);
    // The paragraph above the details names them to a screen reader.
    info->setBuddy(text);

    auto* note = new QLabel(uiText(452), this);
    setControlId(note, MailNote, "mailNoteText");
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* send = new QPushButton(uiText(453), this);
    setControlId(send, SendReportButton, "sendReportButton");
    send->setAutoDefault(false);
    connect(send, &QPushButton::clicked, this, &ErrorDialog::sendReport);

    auto* ok = new QPushButton(uiText(401), this);
    setControlId(ok, OkButton, "okButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The paragraphs wrap at a width that reads well; the dialog is as large as they and the
    // details need, and the user cannot change it.
    const int paragraphWidth = fontMetrics().averageCharWidth() * 72;
    intro->setMinimumWidth(paragraphWidth - icon->pixmap().deviceIndependentSize().toSize().width() - 8);
    for (QLabel* paragraph : {info, note})
        paragraph->setMinimumWidth(paragraphWidth);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addSpacing(8);
    top->addWidget(intro, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(send);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(info);
    layout->addWidget(text, 1);
    layout->addWidget(note);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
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
