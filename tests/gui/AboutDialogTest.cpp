/*
 * Exercises the about dialog from outside: a test builds one on a settings store of its own, looks
 * its controls up by numeric id and compares their captions, colours and effects. The store is
 * declared before the dialog, so it outlives the dialog that was given it. Where a click would
 * open a page, a scripted desktop stands in and records the address for the test to read.
 */
#include "gui/AboutDialog.h"
#include "gui/ControlId.h"
#include "gui/Language.h"
#include "gui/LinkLabel.h"

#include "batch/StringTable.h"
#include "tests/gui/support/LayoutChecks.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QUrl>

using trelvane::gui::AboutDialog;
using trelvane::gui::findControl;
using trelvane::gui::LinkLabel;

class AboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheProductAndItsCaption();
    void linkGoesToTheIndexPageInTheUsersLanguage();
    void linkColoursAreSetForTheProcess();
    void backgroundCoversTheDialog();
    void okCloses();
};

void AboutDialogTest::showsTheProductAndItsCaption() {
    trelvane::test::ScratchSettingsStore scratch;
    AboutDialog dialog(scratch.store());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Trelvane File Compressor"));
    auto* product = findControl<QLabel>(&dialog, 1037);
    QVERIFY(product);
    QCOMPARE(product->text(), QString::fromUtf8(trelvane::stringText(149)));
    // This label has to exist and be empty; the pointer is checked first so that a lost control
    // fails here and does not crash the line after.
    auto* extra = findControl<QLabel>(&dialog, 1058);
    QVERIFY(extra);
    QVERIFY(extra->text().isEmpty());
    const QStringList problems = trelvane::test::layoutProblems(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void AboutDialogTest::linkGoesToTheIndexPageInTheUsersLanguage() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    // The expected address comes from a Language on the same store as the dialog, so the test
    // holds for whichever language that store yields. Requiring it to be non-empty keeps two empty
    // addresses from passing as equal.
    const QString expected = trelvane::gui::Language(scratch.store()).pageUrl(QStringLiteral("index.html"));
    QVERIFY(!expected.isEmpty());

    AboutDialog dialog(scratch.store());
    auto* link = findControl<LinkLabel>(&dialog, 1039);
    QVERIFY(link);
    QCOMPARE(link, dialog.link());
    QCOMPARE(link->target(), expected);
    // The label shows only the host, while target() holds the full address that a click opens.
    QCOMPARE(link->text(), QUrl(expected).host());

    dialog.open();
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(desktop.openedUrls.size(), std::size_t{1});
    QCOMPARE(desktop.openedUrls.front(), QUrl(expected));
    QCOMPARE(desktop.beeps, 0);
}

void AboutDialogTest::linkColoursAreSetForTheProcess() {
    trelvane::test::ScratchSettingsStore scratch;
    // The colours are shared by the whole process, so a dialog from an earlier test may already
    // have set the expected ones. Putting red and green in first proves that this constructor sets
    // them.
    LinkLabel::setLinkColours(Qt::red, Qt::green);
    AboutDialog dialog(scratch.store());
    QCOMPARE(LinkLabel::normalColour(), QColor(57, 58, 144));
    QCOMPARE(LinkLabel::visitedColour(), QColor(57, 58, 144));
    QCOMPARE(dialog.link()->colour(), QColor(57, 58, 144));
}

void AboutDialogTest::backgroundCoversTheDialog() {
    trelvane::test::ScratchSettingsStore scratch;
    AboutDialog dialog(scratch.store());
    dialog.show();
    const QImage image = dialog.grab().toImage();
    // The band at the top is dark and the text area below is light; nothing is left unpainted
    // in the window's own colour.
    const QColor top = image.pixelColor(5, 5);
    const QColor bottom = image.pixelColor(5, image.height() - 5);
    QVERIFY2(top.lightness() < 100, qPrintable(top.name()));
    QVERIFY2(bottom.lightness() > 200, qPrintable(bottom.name()));
    QSet<QRgb> colours;
    // Samples every seventh pixel of rows 0 to 119, which is 18 rows (0, 7, ... 119), enough to
    // tell a picture from a plain band without visiting each pixel.
    for (int y = 0; y < 120; y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 20); // a picture, not a flat fill
}

void AboutDialogTest::okCloses() {
    trelvane::test::ScratchSettingsStore scratch;
    AboutDialog dialog(scratch.store());
    dialog.open();
    auto* ok = findControl<QPushButton>(&dialog, 1);
    QVERIFY(ok);
    QVERIFY(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

QTEST_MAIN(AboutDialogTest)
#include "AboutDialogTest.moc"
