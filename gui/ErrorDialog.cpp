#include "gui/ErrorDialog.h"

#include "batch/ErrorReport.h"
#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"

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
    setWindowTitle(QStringLiteral("Error"));

    auto* icon = new QLabel(this);
    setControlId(icon, IconControl, "errorIcon");
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(32, 32));

    auto* intro = new QLabel(
        QStringLiteral(
            "An error occurred while compressing your presentation. This is usually caused by a network "
            "error or a damaged presentation file, but could indicate a bug in Trelvane File Compressor."),
        this);
    intro->setObjectName(QStringLiteral("introText"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* info = new QLabel(
        QStringLiteral(
            "More information about the problem is given below. We're always looking for ways to improve "
            "Trelvane File Compressor, so if you think you've found a bug, we'd appreciate it if you "
            "could let us know."),
        this);
    setControlId(info, InfoText, "moreInformationText");
    info->setWordWrap(true);
    info->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* text = new QPlainTextEdit(this);
    setControlId(text, ErrorText, "errorText");
    text->setReadOnly(true);
    // The callers join the lines with CR LF; the edit shows them as lines.
    text->setPlainText(QString(errorText_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    text->setAccessibleName(QStringLiteral("Error details"));
    text->setMinimumHeight(text->fontMetrics().lineSpacing() * 6);
    // The paragraph above the details names them to a screen reader.
    info->setBuddy(text);

    auto* note = new QLabel(
        QStringLiteral(
            "Clicking the \"Send report\" button should open a new message in your email software. You "
            "will not be added to any mailing lists or contacted except about the problem you have "
            "reported."),
        this);
    setControlId(note, MailNote, "mailNoteText");
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* send = new QPushButton(QStringLiteral("Send report"), this);
    setControlId(send, SendReportButton, "sendReportButton");
    send->setAutoDefault(false);
    connect(send, &QPushButton::clicked, this, &ErrorDialog::sendReport);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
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
