/*
 * Checks the compression settings dialog: how it turns the settings record into controls, and what
 * OK, Cancel and the custom displays dialog opened from it do to the record and the store. The
 * dialog owns the record; a test may change it between construction and open(), which fills the
 * controls from it. OK carries the controls into the record and into the scratch store, while
 * Cancel leaves both alone. The exception is a chosen display size that is removed from the list,
 * whose replacement is stored at once.
 */
#include "gui/CompressionSettingsDialog.h"
#include "gui/ControlId.h"
#include "gui/CustomDisplaysDialog.h"

#include "batch/StringTable.h"
#include "settings/CompressionLevel.h"
#include "settings/SettingsModel.h"
#include "tests/gui/support/LayoutChecks.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using trelvane::DisplaySize;
using trelvane::gui::CompressionSettingsDialog;
using trelvane::gui::findControl;

namespace {

// Keeps the order of the list, so comparing the result checks the sorting as well as the entries.
QStringList itemTexts(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

} // namespace

// Every test makes its own scratch store and dialog, so none depends on what another has stored or
// chosen.
class CompressionSettingsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void tooltips_data();
    void tooltips();
    void ownsTheSettingsAsTheProgramStartsWithThem();
    void opensWithTheRecord();
    void sizeInNoListSelectsTheFirst();
    void qualityChangesWithTheArrowsOnly();
    void okStoresTheCustomValues();
    void keepLook_data();
    void keepLook();
    void cancelStoresNothing();
    void customDisplaysOkRefillsTheList();
    void removingTheChosenSizeSelectsTheFirstAndStoresIt();
};

// Pairs each control with the number of its text. The quality field and its arrows are two
// controls that share text 132.
void CompressionSettingsDialogTest::tooltips_data() {
    QTest::addColumn<int>("controlId");
    QTest::addColumn<int>("textId");
    QTest::newRow("Allow JPEG") << 1057 << 131;
    QTest::newRow("quality") << 1022 << 132;
    QTest::newRow("quality arrows") << 1050 << 132;
    QTest::newRow("cropping") << 1053 << 133;
    QTest::newRow("resizing") << 1051 << 134;
    QTest::newRow("display list") << 1052 << 135;
    QTest::newRow("Custom...") << 1045 << 137;
}

void CompressionSettingsDialogTest::tooltips() {
    QFETCH(int, controlId);
    QFETCH(int, textId);
    trelvane::test::ScratchSettingsStore scratch;
    CompressionSettingsDialog dialog(scratch.store());
    QWidget* control = findControl(&dialog, controlId);
    QVERIFY(control);
    const QString expected = QString::fromUtf8(trelvane::stringText(textId));
    // Without this, a missing text would compare equal to a missing tooltip and the row would
    // pass.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(control->toolTip(), expected);
    // The same text must come from the widget and from the lookup by number, which needs no dialog
    // object.
    QCOMPARE(CompressionSettingsDialog::tooltipText(controlId), expected);
}

// With an empty store the record holds the starting values: 1024 x 768, JPEG quality 65 and no
// custom sizes.
void CompressionSettingsDialogTest::ownsTheSettingsAsTheProgramStartsWithThem() {
    trelvane::test::ScratchSettingsStore scratch;
    CompressionSettingsDialog dialog(scratch.store());
    const trelvane::JobSettings& settings = dialog.settings();
    QCOMPARE(settings.level, 0);
    QCOMPARE(settings.flattenMode, int(trelvane::JobSettings::flattenAsk));
    QCOMPARE(settings.displayWidth, 1024);
    QCOMPARE(settings.displayHeight, 768);
    QCOMPARE(settings.jpegQuality, 65);
    QVERIFY(dialog.customDisplays().customSizes().empty());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Compression Settings"));
}

void CompressionSettingsDialogTest::opensWithTheRecord() {
    trelvane::test::ScratchSettingsStore scratch;
    // Custom sizes have to be in the store before the dialog is made.
    trelvane::saveCustomSizes(scratch.store(), {DisplaySize(1152, 864)});
    CompressionSettingsDialog dialog(scratch.store());
    trelvane::JobSettings& settings = dialog.settings();
    // Changed after construction and before open(), so the controls can show these values only if
    // open() reads the record. Each switch is set explicitly, two off and one on.
    settings.jpegQuality = 35;
    settings.useJpeg = false;
    settings.cropPictures = true;
    settings.resizePictures = false;
    settings.displayWidth = 1152;
    settings.displayHeight = 864;
    dialog.open();

    auto* list = findControl<QComboBox>(&dialog, 1052);
    // The stored size takes its place by width between the built-in ones, not at the end. The
    // extra parentheses keep the commas of the list from splitting the macro's arguments.
    QCOMPARE(itemTexts(list), (QStringList{"1600x1200", "1280x1024", "1152x864", "1024x768", "800x600",
                                           "640x480", "320x240"}));
    QCOMPARE(list->currentText(), QStringLiteral("1152x864"));
    // The field shows a step and the record a quality: 3 goes with 35, 6 with 65 and 9 with 95,
    // which is ten times the step plus five.
    QCOMPARE(findControl<QLineEdit>(&dialog, 1022)->text(), QStringLiteral("3"));
    QVERIFY(!findControl<QCheckBox>(&dialog, 1057)->isChecked());
    QVERIFY(findControl<QCheckBox>(&dialog, 1053)->isChecked());
    QVERIFY(!findControl<QCheckBox>(&dialog, 1051)->isChecked());
    // The check boxes enable and disable nothing.
    QVERIFY(findControl(&dialog, 1022)->isEnabled());
    QVERIFY(list->isEnabled());
    const QStringList problems = trelvane::test::layoutProblems(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// The list has 320x240 but not 240x320, so width and height must match in that order. With no
// match the first entry is selected and the box is not left blank.
void CompressionSettingsDialogTest::sizeInNoListSelectsTheFirst() {
    trelvane::test::ScratchSettingsStore scratch;
    CompressionSettingsDialog dialog(scratch.store());
    trelvane::applyLevel(dialog.settings(), trelvane::CompressionLevel::mobile); // 240 x 320
    trelvane::applyLevel(dialog.settings(), trelvane::CompressionLevel::custom);
    dialog.open();
    QCOMPARE(findControl<QComboBox>(&dialog, 1052)->currentIndex(), 0);
    QCOMPARE(findControl<QComboBox>(&dialog, 1052)->currentText(), QStringLiteral("1600x1200"));
}

void CompressionSettingsDialogTest::qualityChangesWithTheArrowsOnly() {
    trelvane::test::ScratchSettingsStore scratch;
    CompressionSettingsDialog dialog(scratch.store());
    dialog.open();
    auto* arrows = findControl<QSpinBox>(&dialog, 1050);
    auto* edit = findControl<QLineEdit>(&dialog, 1022);
    // The field cannot be typed into; its text follows the arrows, a separate spin box with the
    // range 1 to 9.
    QVERIFY(edit->isReadOnly());
    QCOMPARE(arrows->minimum(), 1);
    QCOMPARE(arrows->maximum(), 9);
    QCOMPARE(edit->text(), QStringLiteral("6"));
    arrows->stepUp();
    QCOMPARE(edit->text(), QStringLiteral("7"));
    // At the top another step up has no effect: the value stays at 9 and does not wrap round to 1.
    arrows->setValue(9);
    arrows->stepUp();
    QCOMPARE(edit->text(), QStringLiteral("9"));
}

void CompressionSettingsDialogTest::okStoresTheCustomValues() {
    trelvane::test::ScratchSettingsStore scratch;
    CompressionSettingsDialog dialog(scratch.store());
    trelvane::applyLevel(dialog.settings(), trelvane::CompressionLevel::custom);
    dialog.open();
    // Changes one control of each kind and leaves the resizing box alone, which shows below that
    // OK stores untouched values too.
    findControl<QSpinBox>(&dialog, 1050)->setValue(9);
    findControl<QCheckBox>(&dialog, 1057)->setChecked(false);
    findControl<QCheckBox>(&dialog, 1053)->setChecked(false);
    findControl<QComboBox>(&dialog, 1052)->setCurrentText(QStringLiteral("800x600"));
    QTest::mouseClick(findControl<QPushButton>(&dialog, 1), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The store gets the step, 9, while the record further down gets the quality that goes with
    // it, 95.
    QCOMPARE(scratch.integer("JPEG quality"), std::optional<std::uint32_t>(9));
    QCOMPARE(scratch.integer("Enable JPEG"), std::optional<std::uint32_t>(0));
    QCOMPARE(scratch.integer("Enable cropping"), std::optional<std::uint32_t>(0));
    QCOMPARE(scratch.integer("Enable resizing"), std::optional<std::uint32_t>(1));
    // The one entry "800x600" is split into two stored numbers.
    QCOMPARE(scratch.integer("Screen width"), std::optional<std::uint32_t>(800));
    QCOMPARE(scratch.integer("Screen height"), std::optional<std::uint32_t>(600));
    const trelvane::JobSettings& settings = dialog.settings();
    QCOMPARE(settings.jpegQuality, 95);
    QVERIFY(!settings.useJpeg);
    QCOMPARE(settings.displayWidth, 800);
    const std::string summary = trelvane::customSummary(settings);
    // rfind with start position 0 can match at the very beginning only, so this tests that the
    // summary starts with text 140.
    QVERIFY(summary.rfind(trelvane::stringText(140), 0) == 0);
}

// The guard is stored in thousandths, 0.97 as 970, and 0 means off. The user's figure counts only
// while the box is ticked.
void CompressionSettingsDialogTest::keepLook_data() {
    QTest::addColumn<int>("stored");   // "Keep look" before the dialog is made; -1: none
    QTest::addColumn<bool>("shownOn"); // the box as the dialog opens
    QTest::addColumn<double>("shownSimilarity");
    QTest::addColumn<bool>("turnOn");       // what the user leaves in the box ...
    QTest::addColumn<double>("similarity"); // ... and in the figure before OK
    QTest::addColumn<int>("expectedStored");
    QTest::newRow("off, turned on at the usual figure") << -1 << false << 0.97 << true << 0.97 << 970;
    // The third decimal has to survive: a spin box rounds to its number of decimals, and with two
    // of them 0.925 could not be stored as 925.
    QTest::newRow("off, turned on at a figure of one's own") << -1 << false << 0.97 << true << 0.925 << 925;
    QTest::newRow("off, left off") << -1 << false << 0.97 << false << 0.99 << 0;
    // A stored 0 must not appear as the figure 0; the box is off and the usual 0.97 is shown,
    // ready for turning it on.
    QTest::newRow("stored 0 is off") << 0 << false << 0.97 << false << 0.97 << 0;
    QTest::newRow("on, figure changed") << 950 << true << 0.95 << true << 0.99 << 990;
    // Turning the guard off replaces 950 by 0, so the earlier figure is no longer in the store.
    QTest::newRow("on, turned off") << 950 << true << 0.95 << false << 0.95 << 0;
    QTest::newRow("on at the top") << 1000 << true << 1.0 << true << 1.0 << 1000;
}

void CompressionSettingsDialogTest::keepLook() {
    QFETCH(int, stored);
    QFETCH(bool, shownOn);
    QFETCH(double, shownSimilarity);
    QFETCH(bool, turnOn);
    QFETCH(double, similarity);
    QFETCH(int, expectedStored);
    trelvane::test::ScratchSettingsStore scratch;
    // Written straight into the store and before the dialog is made, as an earlier run would have
    // left it. With -1 the value is absent, which is a different case from a stored 0.
    if (stored >= 0)
        scratch.store().setInteger(trelvane::settingsKeyPath, "Keep look",
                                   static_cast<std::uint32_t>(stored));
    CompressionSettingsDialog dialog(scratch.store());
    dialog.open();

    auto* box = findControl<QCheckBox>(&dialog, 1070);
    auto* figure = findControl<QDoubleSpinBox>(&dialog, 1072);
    QVERIFY(box);
    QVERIFY(figure);
    QCOMPARE(box->text(), QStringLiteral("&Keep each picture's look"));
    QCOMPARE(findControl<QLabel>(&dialog, 1071)->buddy(), figure);
    QVERIFY(!box->toolTip().isEmpty());
    // The box and the figure explain themselves with one text, compared here with each other and
    // not with a fixed wording.
    QCOMPARE(figure->toolTip(), box->toolTip());
    QCOMPARE(box->isChecked(), shownOn);
    QCOMPARE(figure->value(), shownSimilarity);
    QCOMPARE(figure->isEnabled(), shownOn);
    QCOMPARE(figure->maximum(), 1.0);
    QVERIFY(figure->minimum() > 0); // 0 would be the guard switched off

    box->setChecked(turnOn);
    QCOMPARE(figure->isEnabled(), turnOn); // the figure follows the box
    // With the box off the figure is disabled and a user could not change it, so the test leaves
    // it alone as well.
    if (turnOn)
        figure->setValue(similarity);
    QTest::mouseClick(findControl<QPushButton>(&dialog, 1), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(scratch.integer("Keep look"),
             std::optional<std::uint32_t>(static_cast<std::uint32_t>(expectedStored)));
    // Dividing by 1000.0 keeps the fraction, 925 giving 0.925; dividing by the integer 1000 would
    // give 0.
    QCOMPARE(dialog.settings().keepLook, expectedStored / 1000.0);
    // Stored with the other custom values, and read back by the next start.
    QVERIFY(scratch.integer("JPEG quality").has_value());
    // A fresh record filled from the same store stands for the next start of the program and
    // checks that reading undoes the scaling done by writing.
    trelvane::JobSettings next;
    trelvane::initialiseSettings(scratch.store(), next);
    QCOMPARE(next.keepLook, expectedStored / 1000.0);
}

void CompressionSettingsDialogTest::cancelStoresNothing() {
    trelvane::test::ScratchSettingsStore scratch;
    CompressionSettingsDialog dialog(scratch.store());
    dialog.open();
    findControl<QSpinBox>(&dialog, 1050)->setValue(2);
    findControl<QCheckBox>(&dialog, 1070)->setChecked(true);
    QTest::mouseClick(findControl<QPushButton>(&dialog, 2), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The whole settings file is empty, so not one value was written, including those the test did
    // not touch.
    QVERIFY(scratch.fileText().isEmpty());
    // The controls held step 2 and a ticked box, yet the record is unchanged: they are copied into
    // it on OK and not while the user edits.
    QCOMPARE(dialog.settings().jpegQuality, 65);
    QCOMPARE(dialog.settings().keepLook, 0.0);
    // The next opening shows the record again.
    dialog.open();
    // Step 2 from the cancelled round is gone, because opening fills the controls from the record
    // again, where 65 shows as 6.
    QCOMPARE(findControl<QLineEdit>(&dialog, 1022)->text(), QStringLiteral("6"));
}

void CompressionSettingsDialogTest::customDisplaysOkRefillsTheList() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    CompressionSettingsDialog dialog(scratch.store());
    dialog.open();
    auto* list = findControl<QComboBox>(&dialog, 1052);
    list->setCurrentText(QStringLiteral("800x600"));

    QTest::mouseClick(findControl<QPushButton>(&dialog, 1045), Qt::LeftButton);
    auto& custom = dialog.customDisplays();
    // The inner dialog does not block the click that opens it, so the test waits until it is
    // visible before using its controls.
    QTRY_VERIFY(custom.isVisible());
    findControl<QLineEdit>(&custom, 1008)->setText(QStringLiteral("1400"));
    findControl<QLineEdit>(&custom, 1009)->setText(QStringLiteral("1050"));
    // The typed size has to be put into the inner list with this button first; OK then closes the
    // dialog with the new list.
    QTest::mouseClick(findControl<QPushButton>(&custom, 1000), Qt::LeftButton);
    QTest::mouseClick(findControl<QPushButton>(&custom, 1), Qt::LeftButton);

    QVERIFY(!custom.isVisible());
    QVERIFY(desktop.messages.empty());
    // 1400x1050 lands in second place, which moves 800x600 from index 3 to 4. A refill that
    // restored the index would now select 1024x768.
    QCOMPARE(itemTexts(list), (QStringList{"1600x1200", "1400x1050", "1280x1024", "1024x768", "800x600",
                                           "640x480", "320x240"}));
    QCOMPARE(list->currentText(), QStringLiteral("800x600")); // the choice survives the refill
    QVERIFY(dialog.isVisible());
}

void CompressionSettingsDialogTest::removingTheChosenSizeSelectsTheFirstAndStoresIt() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    trelvane::saveCustomSizes(scratch.store(), {DisplaySize(1152, 864), DisplaySize(1400, 1050)});
    CompressionSettingsDialog dialog(scratch.store());
    // Makes one of the two custom sizes the chosen one, so that removing it takes the current
    // choice out of the list.
    dialog.settings().displayWidth = 1152;
    dialog.settings().displayHeight = 864;
    dialog.open();
    auto* list = findControl<QComboBox>(&dialog, 1052);
    QCOMPARE(list->currentText(), QStringLiteral("1152x864"));

    QTest::mouseClick(findControl<QPushButton>(&dialog, 1045), Qt::LeftButton);
    auto& custom = dialog.customDisplays();
    QTRY_VERIFY(custom.isVisible());
    auto* sizes = findControl<QListWidget>(&custom, 1007);
    // Sorted with the larger size first, although 1152x864 was saved first; the chosen size is
    // therefore item 1.
    QCOMPARE(custom.listedSizes(), (QStringList{"1400x1050", "1152x864"}));
    sizes->item(1)->setSelected(true);
    QTest::mouseClick(findControl<QPushButton>(&custom, 1006), Qt::LeftButton);
    QTest::mouseClick(findControl<QPushButton>(&custom, 1), Qt::LeftButton);

    // Removing the size and confirming give one warning between them, not one for each click.
    QCOMPARE(desktop.messages.size(), std::size_t{1});
    QCOMPARE(desktop.messages.front().kind, trelvane::gui::MessageKind::Warning);
    QCOMPARE(desktop.messages.front().text, QString::fromUtf8(trelvane::stringText(128)));
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(list->currentText(), QStringLiteral("1600x1200"));
    // The record follows the new selection straight away, before any OK in the outer dialog.
    QCOMPARE(dialog.settings().displayWidth, 1600);
    QCOMPARE(dialog.settings().displayHeight, 1200);
    // Stored at once, even though Compression Settings is cancelled afterwards.
    QTest::mouseClick(findControl<QPushButton>(&dialog, 2), Qt::LeftButton);
    QCOMPARE(scratch.integer("Screen width"), std::optional<std::uint32_t>(1600));
    QCOMPARE(scratch.integer("Screen height"), std::optional<std::uint32_t>(1200));
    // Just the selected size was removed; the other custom size is still stored.
    QCOMPARE(trelvane::loadCustomSizes(scratch.store()), (std::vector<DisplaySize>{DisplaySize(1400, 1050)}));
}

// Supplies main and the QApplication that the dialogs need, and runs every slot declared above.
QTEST_MAIN(CompressionSettingsDialogTest)
#include "CompressionSettingsDialogTest.moc"
