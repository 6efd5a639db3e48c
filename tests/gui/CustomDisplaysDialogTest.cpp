/*
 * Tests the dialog in which the user keeps a list of custom display sizes: typing a width and a
 * height, adding, removing, and then OK or Cancel. Sizes are saved to a scratch store before the
 * dialog is constructed; after that the tests act through the widgets and compare listedSizes(),
 * which reflects the pending edits, with customSizes() and the store, which change on OK. The list
 * is ordered by pixel count, largest first, so the row numbers used in the tests follow from that
 * order and not from the order of saving.
 */
#include "gui/CustomDisplaysDialog.h"
#include "gui/ControlId.h"

#include "batch/StringTable.h"
#include "settings/SettingsModel.h"
#include "tests/gui/support/LayoutChecks.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using trelvane::DisplaySize;
using trelvane::gui::CustomDisplaysDialog;
using trelvane::gui::findControl;

namespace {

// Types into the two edits key by key, so how they filter the keys is part of what is tested. The
// edits keep their text after an addition; without the clear() calls a second entry would be
// appended to the first, as in 6401400.
void enter(CustomDisplaysDialog& dialog, const QString& width, const QString& height) {
    auto* widthEdit = findControl<QLineEdit>(&dialog, 1008);
    auto* heightEdit = findControl<QLineEdit>(&dialog, 1009);
    widthEdit->clear();
    heightEdit->clear();
    QTest::keyClicks(widthEdit, width);
    QTest::keyClicks(heightEdit, height);
}

// Of the numbers passed here, 1000 adds the typed size, 1006 removes the selected entries, 1 is OK
// and 2 is Cancel.
QPushButton* button(CustomDisplaysDialog& dialog, int id) {
    return findControl<QPushButton>(&dialog, id);
}

} // namespace

// The tests share no state. Each starts from its own store, so a list saved in one is not seen by
// the next.
class CustomDisplaysDialogTest : public QObject {
    Q_OBJECT

private slots:
    void opensWithTheStoredSizesLargestFirst();
    void addIsEnabledForTwoPositiveNumbers_data();
    void addIsEnabledForTwoPositiveNumbers();
    void add_data();
    void add();
    void removeDeletesEverySelectedEntry();
    void okStoresTheList();
    void cancelForgetsTheChanges();
    void largerWindowGivesTheListTheRoom();
};

// The sizes are saved out of order on purpose. By pixel count they are 1,470,000, 995,328 and
// 20,000, which gives the expected order.
void CustomDisplaysDialogTest::opensWithTheStoredSizesLargestFirst() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::saveCustomSizes(scratch.store(),
                              {DisplaySize(1152, 864), DisplaySize(1400, 1050), DisplaySize(200, 100)});
    CustomDisplaysDialog dialog(scratch.store());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Custom Displays"));
    dialog.show();
    QCOMPARE(dialog.listedSizes(), (QStringList{"1400x1050", "1152x864", "200x100"}));
    // Both buttons start disabled: nothing has been typed to add, and nothing is selected to
    // remove.
    QVERIFY(!button(dialog, 1000)->isEnabled());
    QVERIFY(!button(dialog, 1006)->isEnabled());
    // With entries present the focus starts in the list; with none it starts in the Width edit.
    // focusWidget() reports the dialog's own focus child, so the window need not be the active
    // one.
    QCOMPARE(dialog.focusWidget(), findControl(&dialog, 1007));
    QCOMPARE(findControl<QListWidget>(&dialog, 1007)->selectionMode(), QAbstractItemView::ExtendedSelection);
    const QStringList problems = trelvane::test::layoutProblems(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// The typed text is judged as a number: 0800 counts as 800 and is accepted, while 000 is zero and
// is refused just like an empty edit.
void CustomDisplaysDialogTest::addIsEnabledForTwoPositiveNumbers_data() {
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("both") << "800"
                          << "600" << true;
    QTest::newRow("leading zero") << "0800"
                                  << "600" << true;
    QTest::newRow("no height") << "800"
                               << "" << false;
    QTest::newRow("no width") << ""
                              << "600" << false;
    QTest::newRow("zero width") << "0"
                                << "600" << false;
    QTest::newRow("zero height") << "800"
                                 << "000" << false;
    // The letter and the minus sign are dropped as they are typed, leaving 80 and 60, which are
    // two positive numbers.
    QTest::newRow("letters are not typed") << "8a0"
                                           << "6-0" << true; // the edits take digits only
}

void CustomDisplaysDialogTest::addIsEnabledForTwoPositiveNumbers() {
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(bool, enabled);
    trelvane::test::ScratchSettingsStore scratch;
    CustomDisplaysDialog dialog(scratch.store());
    dialog.show();
    QCOMPARE(dialog.focusWidget(), findControl(&dialog, 1008)); // empty list: the Width edit
    enter(dialog, width, height);
    QCOMPARE(button(dialog, 1000)->isEnabled(), enabled);
}

// Each row is a run of additions in one dialog. At most the last addition of a row is refused, so
// the test can expect exactly one message or none.
void CustomDisplaysDialogTest::add_data() {
    QTest::addColumn<QStringList>("entries"); // width, height, width, height, ...
    QTest::addColumn<int>("refusal");         // text number of the last message, 0 for none
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("one") << QStringList{"1152", "864"} << 0 << QStringList{"1152x864"};
    QTest::newRow("kept largest first") << QStringList{"640", "400", "1400", "1050", "1152", "864"} << 0
                                        << QStringList{"1400x1050", "1152x864", "640x400"};
    // Both sizes have 120,000 pixels, so the width decides and 400x300 comes first.
    QTest::newRow("equal pixel counts: wider first")
        << QStringList{"300", "400", "400", "300"} << 0 << QStringList{"400x300", "300x400"};
    QTest::newRow("a standard size") << QStringList{"1024", "768"} << 122 << QStringList{};
    QTest::newRow("the same size twice")
        << QStringList{"1152", "864", "1152", "864"} << 115 << QStringList{"1152x864"};
    // The check against the standard sizes compares text: 0800x600 differs from 800x600 and
    // passes. The entry is then listed from its numbers, as 800x600.
    QTest::newRow("0800 is no standard text") << QStringList{"0800", "600"} << 0 << QStringList{"800x600"};
    // The same holds for duplicates: the typed 0800x600 is not equal to the listed 800x600, so the
    // second addition passes as well and the list shows the size twice.
    QTest::newRow("0800 again is no duplicate text")
        << QStringList{"0800", "600", "0800", "600"} << 0 << QStringList{"800x600", "800x600"};
}

void CustomDisplaysDialogTest::add() {
    QFETCH(QStringList, entries);
    QFETCH(int, refusal);
    QFETCH(QStringList, listed);
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    CustomDisplaysDialog dialog(scratch.store());
    dialog.show();
    // Takes the entries two at a time. The condition i + 1 < size keeps the second index in range.
    for (qsizetype i = 0; i + 1 < entries.size(); i += 2) {
        enter(dialog, entries[i], entries[i + 1]);
        QTest::mouseClick(button(dialog, 1000), Qt::LeftButton);
    }
    QCOMPARE(dialog.listedSizes(), listed);
    if (refusal == 0) {
        QVERIFY(desktop.messages.empty());
    } else {
        QCOMPARE(desktop.messages.size(), std::size_t{1});
        QCOMPARE(desktop.messages.front().kind, trelvane::gui::MessageKind::Error);
        QCOMPARE(desktop.messages.front().text, QString::fromUtf8(trelvane::stringText(refusal)));
    }
    // The edits keep their text.
    QCOMPARE(findControl<QLineEdit>(&dialog, 1008)->text(), entries[entries.size() - 2]);
}

void CustomDisplaysDialogTest::removeDeletesEverySelectedEntry() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::saveCustomSizes(scratch.store(), {DisplaySize(1152, 864), DisplaySize(1400, 1050),
                                                DisplaySize(200, 100), DisplaySize(300, 200)});
    CustomDisplaysDialog dialog(scratch.store());
    dialog.show();
    auto* list = findControl<QListWidget>(&dialog, 1007);
    QCOMPARE(dialog.listedSizes(), (QStringList{"1400x1050", "1152x864", "300x200", "200x100"}));
    // Rows 0 and 2 are not neighbours, which matters: if removal went down the list by row number,
    // taking out row 0 would shift the others and the wrong entry would go.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    QVERIFY(button(dialog, 1006)->isEnabled());
    QTest::mouseClick(button(dialog, 1006), Qt::LeftButton);
    QCOMPARE(dialog.listedSizes(), (QStringList{"1152x864", "200x100"}));

    list->selectAll();
    QTest::mouseClick(button(dialog, 1006), Qt::LeftButton);
    QVERIFY(dialog.listedSizes().isEmpty());
    // Removing the last entries also ends the selection, so the button must be disabled again.
    QVERIFY(!button(dialog, 1006)->isEnabled());
}

// Removes one size and adds another before OK, then expects the dialog and the store to hold the
// same ordered list.
void CustomDisplaysDialogTest::okStoresTheList() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    trelvane::saveCustomSizes(scratch.store(),
                              {DisplaySize(300, 200), DisplaySize(200, 100), DisplaySize(100, 50)});
    CustomDisplaysDialog dialog(scratch.store());
    dialog.open();
    // Row 2 is 100x50, the smallest of the three saved sizes.
    findControl<QListWidget>(&dialog, 1007)->item(2)->setSelected(true);
    QTest::mouseClick(button(dialog, 1006), Qt::LeftButton);
    enter(dialog, QStringLiteral("1400"), QStringLiteral("1050"));
    QTest::mouseClick(button(dialog, 1000), Qt::LeftButton);
    QTest::mouseClick(button(dialog, 1), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const std::vector<DisplaySize> expected{DisplaySize(1400, 1050), DisplaySize(300, 200),
                                            DisplaySize(200, 100)};
    QVERIFY(dialog.customSizes() == expected);
    QVERIFY(trelvane::loadCustomSizes(scratch.store()) == expected);
    QVERIFY(!scratch.string("Custom sizes3")); // the longer earlier list left nothing behind
}

// Makes both kinds of change, an addition and a removal, and expects Cancel to undo them together.
// Comparing the whole text of the settings file also catches a value written under some other
// name.
void CustomDisplaysDialogTest::cancelForgetsTheChanges() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    trelvane::saveCustomSizes(scratch.store(), {DisplaySize(1152, 864)});
    const QString before = scratch.fileText();
    CustomDisplaysDialog dialog(scratch.store());
    dialog.open();
    enter(dialog, QStringLiteral("1400"), QStringLiteral("1050"));
    QTest::mouseClick(button(dialog, 1000), Qt::LeftButton);
    // The added 1400x1050 has taken row 0, so the saved 1152x864 is now in row 1.
    findControl<QListWidget>(&dialog, 1007)->item(1)->setSelected(true);
    QTest::mouseClick(button(dialog, 1006), Qt::LeftButton);
    QCOMPARE(dialog.listedSizes(), QStringList{"1400x1050"});
    QTest::mouseClick(button(dialog, 2), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(scratch.fileText(), before);
    // customSizes() must still give the saved list, although the widget showed a different one
    // when Cancel was clicked.
    QVERIFY(dialog.customSizes() == std::vector<DisplaySize>{DisplaySize(1152, 864)});
    dialog.open(); // the next opening shows the previous list
    QCOMPARE(dialog.listedSizes(), QStringList{"1152x864"});
}

// The starting size depends on the layout, so the test uses differences rather than fixed
// coordinates: it enlarges the window by 60 x 40 and looks at how far each control moved.
void CustomDisplaysDialogTest::largerWindowGivesTheListTheRoom() {
    trelvane::test::ScratchSettingsStore scratch;
    CustomDisplaysDialog dialog(scratch.store());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QSize initial = dialog.size();
    QVERIFY(dialog.minimumSize().width() <= initial.width());
    QVERIFY(dialog.minimumSize().height() <= initial.height());

    const QRect list = findControl(&dialog, 1007)->geometry();
    const QRect add = findControl(&dialog, 1000)->geometry();
    // The distance from the bottom right corner to the button's top left. If it is unchanged after
    // the resize, the button moved by the full 60 and 40.
    const QPoint okFromCorner =
        QPoint(initial.width(), initial.height()) - findControl(&dialog, 1)->geometry().topLeft();
    const QPoint cancelFromCorner =
        QPoint(initial.width(), initial.height()) - findControl(&dialog, 2)->geometry().topLeft();

    dialog.resize(initial.width() + 60, initial.height() + 40);
    QTRY_COMPARE(dialog.size(), QSize(initial.width() + 60, initial.height() + 40));
    const QPoint corner(dialog.width(), dialog.height());
    // The list takes all of the room; the buttons keep their places at the corner or the top.
    QTRY_COMPARE(findControl(&dialog, 1007)->geometry(), list.adjusted(0, 0, 60, 40));
    QCOMPARE(corner - findControl(&dialog, 1)->geometry().topLeft(), okFromCorner);
    QCOMPARE(corner - findControl(&dialog, 2)->geometry().topLeft(), cancelFromCorner);
    QCOMPARE(findControl(&dialog, 1000)->geometry(), add.translated(60, 0));

    // Never smaller than its layout allows.
    dialog.resize(10, 10);
    QTRY_COMPARE(dialog.size(), dialog.minimumSize());
    // Makes sure that the limit really was above the requested 10.
    QVERIFY(dialog.minimumSize().width() > 10);
}

QTEST_MAIN(CustomDisplaysDialogTest)
#include "CustomDisplaysDialogTest.moc"
