/*
 * Builds the options dialog on a scratch settings store, works its widgets by numeric control id,
 * and compares the texts, the naming sample, the JobSettings object and the stored values with
 * what is expected. Each test makes its own store and settings before the dialog. The settings
 * object is both input and output: loading can overwrite its flatten mode from the store, and OK
 * writes the chosen mode back to it and to the store. Ids stand for the same control throughout,
 * for example 1001 for the modifier text, 1003 and 1004 for Before and After, and 1 and 2 for OK
 * and Cancel.
 */
#include "gui/ControlId.h"
#include "gui/OptionsDialog.h"

#include "batch/StringTable.h"
#include "engine/api/JobSettings.h"
#include "settings/NamingOptions.h"
#include "tests/gui/support/LayoutChecks.h"
#include "tests/gui/support/MoreInfoCheck.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using trelvane::JobSettings;
using trelvane::gui::findControl;
using trelvane::gui::OptionsDialog;

// Qt Test finds the private slots by name at run time and runs them as tests. A slot ending in
// _data is not a test itself: it fills the rows for the slot with the same name without that
// ending, so both must be renamed together.
class OptionsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void opensWithTheStoredOptions();
    void opensWithDefaults();
    void sample_data();
    void sample();
    void separatorMoves_data();
    void separatorMoves();
    void modifierOfOnlyWhiteSpaceIsRefused();
    void okWritesTheValuesInOrder();
    void cancelChangesNothing();
    void moreInfo();
};

void OptionsDialogTest::opensWithTheStoredOptions() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::NamingOptions stored;
    // All three values differ from what an empty store gives (see opensWithDefaults), so the
    // checks below cannot pass on defaults alone.
    stored.modifier = "-small";
    stored.modifierAfter = false;
    stored.preserveDateTime = true;
    // The flatten mode is saved through its own argument because it belongs to JobSettings, not to
    // NamingOptions.
    QVERIFY(trelvane::saveNamingOptions(scratch.store(), stored, JobSettings::flattenNever));

    // Starts at a mode other than the stored one, so that the change to flattenNever shows the
    // load took place.
    JobSettings settings;
    settings.flattenMode = JobSettings::flattenAsk;
    OptionsDialog dialog(scratch.store(), settings);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(settings.flattenMode, int(JobSettings::flattenNever)); // loading copies the stored mode
    auto* flatten = findControl<QComboBox>(&dialog, 1054);
    QCOMPARE(flatten->count(), 3);
    QCOMPARE(flatten->itemText(0), QStringLiteral("Never"));
    QCOMPARE(flatten->itemText(1), QStringLiteral("Always"));
    QCOMPARE(flatten->itemText(2), QStringLiteral("Ask me"));
    QCOMPARE(flatten->currentIndex(), 0);
    QCOMPARE(findControl<QLineEdit>(&dialog, 1001)->text(), QStringLiteral("-small"));
    QVERIFY(findControl<QRadioButton>(&dialog, 1003)->isChecked());
    QVERIFY(!findControl<QRadioButton>(&dialog, 1004)->isChecked());
    QVERIFY(findControl<QCheckBox>(&dialog, 1051)->isChecked());
    QCOMPARE(findControl<QLabel>(&dialog, 1050)->text(), QStringLiteral("File.ppt"));
    // With Before chosen the modifier is put straight in front of the name: "-small" and
    // "File.ppt" give "-smallFile.ppt". The leading hyphen stays in front, since loading a side,
    // unlike clicking one, moves no separator.
    QCOMPARE(dialog.sample(), QStringLiteral("-smallFile.ppt"));
    QCOMPARE(findControl<QLabel>(&dialog, 1011)->text(), dialog.sample());
}

void OptionsDialogTest::opensWithDefaults() {
    trelvane::test::ScratchSettingsStore scratch;
    JobSettings settings;
    // With nothing stored, the mode passed in stands, and flattenAsk selects index 2, "Ask me".
    settings.flattenMode = JobSettings::flattenAsk;
    OptionsDialog dialog(scratch.store(), settings);
    QCOMPARE(findControl<QComboBox>(&dialog, 1054)->currentIndex(), 2);
    QCOMPARE(findControl<QLineEdit>(&dialog, 1001)->text(), QStringLiteral(" (Trelvane)"));
    QVERIFY(findControl<QRadioButton>(&dialog, 1004)->isChecked());
    QVERIFY(!findControl<QCheckBox>(&dialog, 1051)->isChecked());
    // After puts the modifier between the base name and the extension, not at the very end.
    QCOMPARE(dialog.sample(), QStringLiteral("File (Trelvane).ppt"));
    const QStringList problems = trelvane::test::layoutProblems(&dialog);
    // Joining the problems with line breaks makes a failure print each one on its own line.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void OptionsDialogTest::sample_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("expected");
    QTest::newRow("after") << " (Trelvane)" << true << "File (Trelvane).ppt";
    QTest::newRow("before") << "(Trelvane) " << false << "(Trelvane) File.ppt";
    // With nothing typed the sample is the plain file name, without a stray separator.
    QTest::newRow("after, empty") << "" << true << "File.ppt";
    QTest::newRow("before, hyphen") << "small-" << false << "small-File.ppt";
}

void OptionsDialogTest::sample() {
    QFETCH(QString, typed);
    QFETCH(bool, after);
    QFETCH(QString, expected);
    trelvane::test::ScratchSettingsStore scratch;
    JobSettings settings;
    OptionsDialog dialog(scratch.store(), settings);
    dialog.show();
    // Choose the side first on an empty text, so that no separator moves, then type.
    auto* edit = findControl<QLineEdit>(&dialog, 1001);
    // The dialog opens with " (Trelvane)" in the field; left there, its space would move when
    // Before is clicked.
    edit->clear();
    // The dialog opens with After chosen, so this click changes the side only in the rows for
    // Before.
    QTest::mouseClick(findControl<QRadioButton>(&dialog, after ? 1004 : 1003), Qt::LeftButton);
    QTest::keyClicks(edit, typed);
    // Typing must leave the text as entered. In the "before, hyphen" row "small-" keeps its
    // hyphen, because only a change of side moves separators.
    QCOMPARE(edit->text(), typed);
    QCOMPARE(dialog.sample(), expected);
    QCOMPARE(findControl<QLabel>(&dialog, 1011)->text(), expected);
}

void OptionsDialogTest::separatorMoves_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("clicks"); // B = Before, A = After, in order
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedSample");

    // Going from After to Before takes the separator off the front of the text and adds it to the
    // end, so that it still stands between modifier and file name.
    QTest::newRow("space moves to the end") << " (Trelvane)"
                                            << "B"
                                            << "(Trelvane) "
                                            << "(Trelvane) File.ppt";
    QTest::newRow("and back") << " (Trelvane)"
                              << "BA"
                              << " (Trelvane)"
                              << "File (Trelvane).ppt";
    // The second click finds Before already chosen and must leave the text alone.
    QTest::newRow("Before twice moves once") << " (Trelvane)"
                                             << "BB"
                                             << "(Trelvane) "
                                             << "(Trelvane) File.ppt";
    // The three characters " - " count as one separator. Moving just the first space would give "-
    // Small " instead of "Small - ".
    QTest::newRow("space hyphen space goes whole") << " - Small"
                                                   << "B"
                                                   << "Small - "
                                                   << "Small - File.ppt";
    QTest::newRow("hyphen") << "-small"
                            << "B"
                            << "small-"
                            << "small-File.ppt";
    QTest::newRow("underscore") << "_small"
                                << "B"
                                << "small_"
                                << "small_File.ppt";
    // Nothing is added when the text has no separator to move, so the sample runs modifier and
    // name together.
    QTest::newRow("no separator") << "small"
                                  << "B"
                                  << "small"
                                  << "smallFile.ppt";
    // A click on the side already chosen is no change of side, so the leading space is not carried
    // to the end.
    QTest::newRow("After when already after keeps a leading one") << " (Trelvane)"
                                                                  << "A"
                                                                  << " (Trelvane)"
                                                                  << "File (Trelvane).ppt";
}

void OptionsDialogTest::separatorMoves() {
    QFETCH(QString, start);
    QFETCH(QString, clicks);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedSample);
    trelvane::test::ScratchSettingsStore scratch;
    JobSettings settings;
    OptionsDialog dialog(scratch.store(), settings); // opens with After
    dialog.show();
    auto* edit = findControl<QLineEdit>(&dialog, 1001);
    // Set while After is chosen, so each start text has its separator, if it has one, at the
    // front.
    edit->setText(start);
    // Each letter is one click, made in order; "BA" clicks Before, then After. A letter other than
    // B counts as After.
    for (QChar click : clicks)
        QTest::mouseClick(findControl<QRadioButton>(&dialog, click == QLatin1Char('B') ? 1003 : 1004),
                          Qt::LeftButton);
    QCOMPARE(edit->text(), expectedText);
    QCOMPARE(dialog.sample(), expectedSample);
}

void OptionsDialogTest::modifierOfOnlyWhiteSpaceIsRefused() {
    trelvane::test::ScratchSettingsStore scratch;
    // Collects the messages the dialog shows, so the test can count them and read their kind and
    // text.
    trelvane::test::ScriptedDesktop desktop;
    JobSettings settings;
    OptionsDialog dialog(scratch.store(), settings);
    // Counts how often the dialog closes, whichever result it closes with.
    QSignalSpy finished(&dialog, &QDialog::finished);
    // open() returns at once, while exec() would block here and the clicks below would never be
    // made.
    dialog.open();
    findControl<QLineEdit>(&dialog, 1001)->setText(QStringLiteral("   "));
    QTest::mouseClick(findControl<QPushButton>(&dialog, 1), Qt::LeftButton);

    QCOMPARE(desktop.messages.size(), std::size_t{1});
    QCOMPARE(desktop.messages.front().kind, trelvane::gui::MessageKind::Warning);
    QCOMPARE(desktop.messages.front().text, QString::fromUtf8(trelvane::stringText(157)));
    // The refusal must leave the dialog open for a correction: no finished signal, still visible,
    // and the store still empty.
    QCOMPARE(finished.count(), 0);
    QVERIFY(dialog.isVisible());
    QVERIFY(scratch.fileText().isEmpty()); // nothing stored

    // The letter x with two spaces on each side is accepted, spaces and all.
    findControl<QLineEdit>(&dialog, 1001)->setText(QStringLiteral("  x  "));
    QTest::mouseClick(findControl<QPushButton>(&dialog, 1), Qt::LeftButton);
    // The count is still one, from the refused try, so the accepted text brought no second
    // message.
    QCOMPARE(desktop.messages.size(), std::size_t{1});
    QCOMPARE(finished.count(), 1);
    // White space is looked at only to refuse a text made of nothing else; it is not trimmed
    // before storing.
    QCOMPARE(scratch.string("Modifier"), std::optional<std::string>("  x  "));
}

void OptionsDialogTest::okWritesTheValuesInOrder() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    JobSettings settings;
    settings.flattenMode = JobSettings::flattenAsk;
    OptionsDialog dialog(scratch.store(), settings);
    dialog.open();
    findControl<QComboBox>(&dialog, 1054)->setCurrentIndex(0); // Never
    // This click also moves the default modifier's space, turning " (Trelvane)" into "(Trelvane)
    // ", which is the text expected in the store below.
    QTest::mouseClick(findControl<QRadioButton>(&dialog, 1003), Qt::LeftButton);
    // The box starts unchecked, as nothing is stored, so one click turns it on and 1 is stored.
    QTest::mouseClick(findControl<QCheckBox>(&dialog, 1051), Qt::LeftButton);
    QTest::mouseClick(findControl<QPushButton>(&dialog, 1), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(desktop.messages.empty());
    QCOMPARE(settings.flattenMode, int(JobSettings::flattenNever));
    QCOMPARE(scratch.integer("Flatten mode"), std::optional<std::uint32_t>(0));
    QCOMPARE(scratch.integer("Modifier After"), std::optional<std::uint32_t>(0));
    QCOMPARE(scratch.string("Modifier"), std::optional<std::string>("(Trelvane) "));
    QCOMPARE(scratch.integer("Original DateTime"), std::optional<std::uint32_t>(1));

    // Reading values by name cannot show their order or their written form, so the raw text is
    // searched. The flatten mode is written as a dword, the two switches as a single hex byte.
    const QString file = scratch.fileText();
    const qsizetype flatten = file.indexOf(QStringLiteral("\"Flatten mode\"=dword:00000000"));
    const qsizetype after = file.indexOf(QStringLiteral("\"Modifier After\"=hex:00"));
    // The closing quote right after Modifier keeps this search from matching the "Modifier After"
    // entry.
    const qsizetype modifier = file.indexOf(QStringLiteral("\"Modifier\"=\"(Trelvane) \""));
    const qsizetype dateTime = file.indexOf(QStringLiteral("\"Original DateTime\"=hex:01"));
    // indexOf gives -1 for an entry that is not found. The first test rejects that for the flatten
    // mode, and the rising chain rejects it for the others, since -1 cannot be greater than an
    // earlier position.
    QVERIFY2(flatten >= 0 && after > flatten && modifier > after && dateTime > modifier, qPrintable(file));

    // A later load sees what OK stored.
    JobSettings later;
    // Starts at Ask again, so Never can only have come from the store.
    later.flattenMode = JobSettings::flattenAsk;
    OptionsDialog again(scratch.store(), later);
    QCOMPARE(findControl<QComboBox>(&again, 1054)->currentIndex(), 0);
    QCOMPARE(later.flattenMode, int(JobSettings::flattenNever));
    QCOMPARE(again.sample(), QStringLiteral("(Trelvane) File.ppt"));
}

void OptionsDialogTest::cancelChangesNothing() {
    trelvane::test::ScratchSettingsStore scratch;
    JobSettings settings;
    settings.flattenMode = JobSettings::flattenAsk;
    OptionsDialog dialog(scratch.store(), settings);
    dialog.open();
    // Changes one value kept in the settings object and one kept only in the store, so that Cancel
    // is checked against both.
    findControl<QComboBox>(&dialog, 1054)->setCurrentIndex(1);
    findControl<QLineEdit>(&dialog, 1001)->setText(QStringLiteral("_new"));
    QTest::mouseClick(findControl<QPushButton>(&dialog, 2), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Still the mode set before the dialog opened: picking an entry in the list does not touch the
    // settings until OK.
    QCOMPARE(settings.flattenMode, int(JobSettings::flattenAsk));
    QVERIFY(scratch.fileText().isEmpty());
}

void OptionsDialogTest::moreInfo() {
    trelvane::test::ScratchSettingsStore scratch;
    JobSettings settings;
    OptionsDialog dialog(scratch.store(), settings);
    trelvane::test::checkMoreInfo(dialog);
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because a class with Q_OBJECT is defined in a source file rather than a header.
QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
