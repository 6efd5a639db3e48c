/*
 * Builds a small help box with one wrapped text above a close button. Everything is set up in the
 * constructor; after that the dialog relies on QDialog's own behaviour.
 */
#include "gui/EmbeddedDocumentsDialog.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Texts.h"
#include "gui/WrappedText.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace trelvane::gui {

EmbeddedDocumentsDialog::EmbeddedDocumentsDialog(QWidget* parent) : QDialog(parent) {
    setProperty("templateId", 138);
    setWindowTitle(uiText(446));

    auto* text = new QLabel(uiText(123), this);
    setControlId(text, 1018, "aboutText");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reserveWrappedText(text, 60);

    auto* close = new QPushButton(uiText(447), this);
    setControlId(close, 2, "closeButton");
    close->setDefault(true);
    // The button takes the same reject() path as Escape, so the result is Rejected either way.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    // The stretch gives spare height to the text; the button keeps its own.
    layout->addWidget(text, 1);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    // Wide enough that the text reads as paragraphs rather than a column.
    resize(sizeHint().expandedTo(QSize(text->fontMetrics().averageCharWidth() * 80, 0)));
}

} // namespace trelvane::gui
