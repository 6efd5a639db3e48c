#pragma once

#include "gui/ControlId.h"
#include "gui/EmbeddedDocumentsDialog.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>

namespace trelvane::test {

// "More Info" (188) of a dialog about embedded documents: opens the explanation as a child of the
// dialog, which goes away once it is closed and leaves the dialog open.
inline void checkMoreInfo(QDialog& dialog) {
    dialog.open();
    QTest::mouseClick(gui::findControl<QPushButton>(&dialog, 188), Qt::LeftButton);
    auto* about = dialog.findChild<gui::EmbeddedDocumentsDialog*>();
    QVERIFY(about);
    QTRY_VERIFY(about->isVisible());
    about->reject();
    QTRY_VERIFY(!dialog.findChild<gui::EmbeddedDocumentsDialog*>());
    QVERIFY(dialog.isVisible());
}

} // namespace trelvane::test
