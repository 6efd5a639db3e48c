#include "gui/EmbeddedDocumentsDialog.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"

#include <QLabel>
#include <QPushButton>

namespace trelvane::gui {

EmbeddedDocumentsDialog::EmbeddedDocumentsDialog(QWidget* parent) : QDialog(parent) {
    setProperty("templateId", 138);
    setWindowTitle(QStringLiteral("About Embedded Documents"));

    auto* text = new QLabel(QString::fromUtf8(stringText(123)), this);
    setControlId(text, 1018, "aboutText");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(12, 12, 476, 222);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    setControlId(close, 2, "closeButton");
    close->setGeometry(212, 246, 75, 26);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(500, 284);
}

} // namespace trelvane::gui
