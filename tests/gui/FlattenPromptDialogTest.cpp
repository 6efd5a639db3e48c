/*
 * Drives the flatten prompt as a user would, with clicks and key presses, then checks its wording,
 * its result code and what it leaves in the settings. Controls are found by number, so the numbers
 * used here must match those the dialog gives them. Every test function makes its own scratch
 * settings store and hands it to the dialogs it builds; answers() reads the same store back to see
 * what was written. answers_data() supplies the rows for answers(), while the other two tests
 * stand alone.
 */
#include "gui/FlattenPromptDialog.h"
#include "gui/ControlId.h"
#include "gui/EmbeddedDocumentsDialog.h"

#include "batch/StringTable.h"
#include "tests/gui/support/PaneLayoutChecks.h"
#include "tests/gui/support/ScratchSettingsStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using trelvane::gui::EmbeddedDocumentsDialog;
using trelvane::gui::findControl;
using trelvane::gui::FlattenPromptDialog;

class FlattenPromptDialogTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheQuestion();
    void answers_data();
    void answers();
    void moreInfoExplainsEmbeddedDocuments();
};

void FlattenPromptDialogTest::showsTheQuestion() {
    trelvane::test::ScratchSettingsStore scratch;
    FlattenPromptDialog dialog(scratch.store());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Flatten embedded documents?"));
    QVERIFY(!findControl<QLabel>(&dialog, 1012)->pixmap().isNull());
    QCOMPARE(findControl<QLabel>(&dialog, 1058)->text(),
             QStringLiteral("Would you like to flatten embedded documents?"));
    auto* box = findControl<QCheckBox>(&dialog, 1007);
    QCOMPARE(box->text(), QStringLiteral("Don't ask me this question again"));
    QVERIFY(!box->isChecked());
    QVERIFY(findControl<QPushButton>(&dialog, 6)->isDefault());
    QCOMPARE(findControl<QPushButton>(&dialog, 6)->text(), QStringLiteral("&Yes"));
    QCOMPARE(findControl<QPushButton>(&dialog, 7)->text(), QStringLiteral("&No"));
    QCOMPARE(findControl<QPushButton>(&dialog, 188)->text(), QStringLiteral("More &Info"));
    QVERIFY(!dialog.dontAskAgain());
    // Laid out with room for every text, with the usual font and one half as large again.
    for (double scale : {1.0, 1.5}) {
        // Made before the dialog, so that the dialog is built and laid out while the scaled font
        // is in force; both go at the end of each pass.
        trelvane::test::ScaledApplicationFont font(scale);
        FlattenPromptDialog shown(scratch.store());
        shown.show();
        // Sizes are final only once the window is really shown, so the layout is measured after
        // this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        const QStringList problems = trelvane::test::layoutProblems(&shown);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
    }
}

void FlattenPromptDialogTest::answers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<int>("storedMode"); // -1: nothing stored
    QTest::addColumn<bool>("dontAskAgain");

    const int yes = QDialog::Accepted;
    // No, Escape and the close box share this result, so the result code can't tell them apart;
    // with the box ticked, No stores 0 and the other two store nothing.
    const int no = QDialog::Rejected;
    QTest::newRow("Yes") << "yes" << false << yes << -1 << false;
    QTest::newRow("Yes, don't ask again") << "yes" << true << yes << 1 << true;
    QTest::newRow("No") << "no" << false << no << -1 << false;
    QTest::newRow("No, don't ask again") << "no" << true << no << 0 << true;
    QTest::newRow("Enter answers Yes") << "enter" << true << yes << 1 << true;
    QTest::newRow("Escape") << "escape" << false << no << -1 << false;
    QTest::newRow("Escape with the box ticked stores nothing") << "escape" << true << no << -1 << false;
    QTest::newRow("Close box with the box ticked stores nothing") << "close" << true << no << -1 << false;
}

void FlattenPromptDialogTest::answers() {
    QFETCH(QString, action);
    QFETCH(bool, ticked);
    QFETCH(int, expectedResult);
    QFETCH(int, storedMode);
    QFETCH(bool, dontAskAgain);

    trelvane::test::ScratchSettingsStore scratch;
    FlattenPromptDialog dialog(scratch.store());
    // The spy has to exist before any answer is given. open() returns at once, unlike exec(), so
    // the test can go on to click.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    if (ticked)
        QTest::mouseClick(findControl<QCheckBox>(&dialog, 1007), Qt::LeftButton);

    if (action == QLatin1String("yes"))
        QTest::mouseClick(findControl<QPushButton>(&dialog, 6), Qt::LeftButton);
    else if (action == QLatin1String("no"))
        QTest::mouseClick(findControl<QPushButton>(&dialog, 7), Qt::LeftButton);
    else if (action == QLatin1String("enter"))
        QTest::keyClick(&dialog, Qt::Key_Return);
    else if (action == QLatin1String("escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();

    // Exactly one finish is expected. The result code is the first argument of that single
    // emission.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.front().front().toInt(), expectedResult);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.dontAskAgain(), dontAskAgain);
    // A missing value and a stored 0 are different outcomes: "No, don't ask again" needs a value
    // that is present and equals 0.
    const auto stored = scratch.integer("Flatten mode");
    if (storedMode < 0) {
        QVERIFY(!stored);
    } else {
        QVERIFY(stored);
        QCOMPARE(int(*stored), storedMode);
    }
}

void FlattenPromptDialogTest::moreInfoExplainsEmbeddedDocuments() {
    trelvane::test::ScratchSettingsStore scratch;
    FlattenPromptDialog dialog(scratch.store());
    dialog.open();
    QTest::mouseClick(findControl<QPushButton>(&dialog, 188), Qt::LeftButton);
    auto* about = dialog.findChild<EmbeddedDocumentsDialog*>();
    QVERIFY(about);
    QTRY_VERIFY(about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("About Embedded Documents"));
    auto* text = findControl<QLabel>(about, 1018);
    QCOMPARE(text->text(), QString::fromUtf8(trelvane::stringText(123)));
    // Wrapped text grows taller as its label gets narrower, so the height needed at the label's
    // actual width is compared with the height it was given. A failure prints the needed height.
    QVERIFY2(text->heightForWidth(text->width()) <= text->height(),
             qPrintable(QString::number(text->heightForWidth(text->width()))));
    auto* close = findControl<QPushButton>(about, 2);
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!dialog.findChild<EmbeddedDocumentsDialog*>()); // deleted when closed
    QVERIFY(dialog.isVisible());                                // the prompt still waits for its answer
}

// The dialogs are widgets, so this main must create a full QApplication.
QTEST_MAIN(FlattenPromptDialogTest)
#include "FlattenPromptDialogTest.moc"
