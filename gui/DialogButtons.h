#pragma once

#include "gui/ControlId.h"
#include "gui/Texts.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace trelvane::gui {

// A dialog's OK (control 1, the default button) and Cancel (control 2) buttons, connected to its
// accept() and reject(), and the row that holds them at its right end.
struct OkCancelButtons {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QHBoxLayout* row = nullptr;
};

inline OkCancelButtons addOkCancelButtons(QDialog* dialog) {
    OkCancelButtons buttons;
    buttons.ok = new QPushButton(uiText(401), dialog);
    setControlId(buttons.ok, 1, "okButton");
    buttons.ok->setDefault(true);
    QObject::connect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons.cancel = new QPushButton(uiText(404), dialog);
    setControlId(buttons.cancel, 2, "cancelButton");
    buttons.cancel->setAutoDefault(false);
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons.row = new QHBoxLayout;
    buttons.row->addStretch(1);
    buttons.row->addWidget(buttons.ok);
    buttons.row->addWidget(buttons.cancel);
    return buttons;
}

} // namespace trelvane::gui
