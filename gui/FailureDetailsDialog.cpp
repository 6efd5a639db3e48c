/*
 * Lays out the details of one file that was not compressed: its name with a button to open it, and
 * the reason below. The constructor fills a grid inside a group box, then hands both to
 * finishDetailsDialog() with the left-out text, which it does not examine itself.
 */
#include "gui/FailureDetailsDialog.h"

#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ElidedLabel.h"
#include "gui/ResultsRow.h"
#include "gui/SuccessDetailsDialog.h"
#include "gui/Texts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace trelvane::gui {

FailureDetailsDialog::FailureDetailsDialog(const QString& originalPath, const QString& description,
                                           const QString& leftOut, QWidget* parent)
    : QDialog(parent) {
    setProperty("templateId", 162);
    setWindowTitle(uiText(454));
    auto* group = new QGroupBox(uiText(455), this);
    setControlId(group, Group, "detailsGroup");

    auto* nameLabel = new QLabel(uiText(456), group);
    auto* name = new ElidedLabel(fileNamePart(originalPath), group);
    setControlId(name, OriginalName, "originalName");
    // An explicit minimum replaces the label's own, which is the width of the whole name; without
    // it a long name would force the dialog wide instead of being elided.
    name->setMinimumWidth(name->fontMetrics().averageCharWidth() * 16);
    auto* open = new QPushButton(uiText(457), group);
    setControlId(open, OpenOriginal, "openOriginal");
    // Keeps this button from becoming the default one that Enter presses.
    open->setAutoDefault(false);
    // Checked once, when the dialog is built; a file removed later leaves the button enabled.
    open->setEnabled(openableFile(originalPath));
    // The path is captured by value, since the constructor's reference may no longer be valid when
    // the button is clicked.
    connect(open, &QPushButton::clicked, this,
            [originalPath] { desktop().openUrl(QUrl::fromLocalFile(originalPath)); });

    auto* reasonLabel = new QLabel(uiText(458), group);
    auto* reason = new QLabel(description, group);
    setControlId(reason, Description, "description");
    reason->setWordWrap(true);
    reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reason->setMinimumWidth(reason->fontMetrics().averageCharWidth() * 36);

    // The captions name the values beside them (for screen readers).
    nameLabel->setBuddy(name);
    reasonLabel->setBuddy(reason);

    auto* grid = new QGridLayout(group);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(name, 0, 1);
    grid->addWidget(open, 0, 2);
    grid->addWidget(reasonLabel, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(reason, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    finishDetailsDialog(this, group, grid, leftOut);
}

} // namespace trelvane::gui
