/*
 * Tests the error dialog and the functions behind its "Send report" button. The error text is
 * escaped by escapeForMail, combined with a product name, a system description from OSInfo and a
 * configurable support address into a mailto address, and handed to the desktop to open. The tests
 * take these steps one at a time as plain string functions, and then run the whole chain by a
 * click, with a ScriptedDesktop recording the address.
 */
#include "gui/ErrorDialog.h"
#include "gui/ControlId.h"

#include "batch/ErrorReport.h"
#include "batch/StringTable.h"
#include "settings/SettingsModel.h"
#include "tests/gui/support/PaneLayoutChecks.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using trelvane::OSInfo;
using trelvane::gui::ErrorDialog;
using trelvane::gui::findControl;

// The slots go from the inner functions to the dialog, and Qt Test runs them in that order, so the
// first failure tends to point at the lowest step that is wrong.
class ErrorDialogTest : public QObject {
    Q_OBJECT

private slots:
    void escapeForMail_data();
    void escapeForMail();
    void reportAddress_data();
    void reportAddress();
    void supportAddressIsASetting();
    void prettyName_data();
    void prettyName();
    void osDescription();
    void showsTheErrorText();
    void sendReportOpensTheAddressAndStaysOpen();
};

// Fixes the exact set of escaped characters and the form of an escape: a percent sign and two hex
// digits in lower case. The percent sign is itself escaped, as %25, so text that already contains
// an escape comes through unchanged after decoding.
void ErrorDialogTest::escapeForMail_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "abcXYZ019"
                           << "abcXYZ019";
    QTest::newRow("kept punctuation") << "!()*-._"
                                      << "!()*-._";
    QTest::newRow("line breaks and space") << "\r\n "
                                           << "%0d%0a%20";
    QTest::newRow("every escaped sign")
        << "\"#$%&'+,/:;<=>?@[\\]^`{|}~"
        << "%22%23%24%25%26%27%2b%2c%2f%3a%3b%3c%3d%3e%3f%40%5b%5c%5d%5e%60%7b%7c%7d%7e";
    // Characters outside ASCII are passed on as they are; just the space between them becomes %20.
    QTest::newRow("beyond U+007E unchanged")
        << QString::fromUtf8("caf\u00e9 \u2122") << QString::fromUtf8("caf\u00e9%20\u2122");
    QTest::newRow("the example's first line") << "Input file:  C:\\My Files\\a.ppt\r\n"
                                              << "Input%20file%3a%20%20C%3a%5cMy%20Files%5ca.ppt%0d%0a";
    QTest::newRow("empty") << ""
                           << "";
}

void ErrorDialogTest::escapeForMail() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The text crosses to std::string and back as UTF-8, so the function works on bytes and must
    // not break up a character of several bytes.
    QCOMPARE(QString::fromStdString(trelvane::escapeForMail(text.toStdString())), expected);
}

// The address mixes two kinds of text. The template, the product and the system description go in
// unescaped, with line breaks written as %0A, while the error text is escaped in full, so its
// breaks appear as %0d%0a.
void ErrorDialogTest::reportAddress_data() {
    QTest::addColumn<QString>("support");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("expected");
    const QString product = QString::fromUtf8(trelvane::stringText(149));
    QTest::newRow("the example body")
        << "help@example.org"
        << "Microsoft Windows XP Service Pack 2"
        << "Input file:  C:\\My Files\\a.ppt\r\nOutput file: C:\\My Files\\b.ppt\r\nThe file is damaged."
        << "mailto:help@example.org?Subject=Error report: " + product +
               " &body=OS version:%0AMicrosoft Windows XP Service Pack 2%0A%0AError message:%0A"
               "Input%20file%3a%20%20C%3a%5cMy%20Files%5ca.ppt%0d%0a"
               "Output%20file%3a%20C%3a%5cMy%20Files%5cb.ppt%0d%0aThe%20file%20is%20damaged.";
    // The brackets, slash and spaces of the system description stay, but the ampersand in the
    // error becomes %26. Left as it is, it would end the body and begin another field of the
    // query.
    QTest::newRow("product and system as they are")
        << "s@x.example"
        << "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"
        << "a&b"
        << "mailto:s@x.example?Subject=Error report: " + product +
               " &body=OS version:%0ADebian GNU/Linux 12 (bookworm) 6.1.0-18-amd64%0A%0AError "
               "message:%0Aa%26b";
    // An empty error leaves the heading in place with nothing after it, and the trailing blank of
    // the system description is not trimmed.
    QTest::newRow("empty error") << "s@x.example"
                                 << "Unknown "
                                 << ""
                                 << "mailto:s@x.example?Subject=Error report: " + product +
                                        " &body=OS version:%0AUnknown %0A%0AError message:%0A";
}

void ErrorDialogTest::reportAddress() {
    QFETCH(QString, support);
    QFETCH(QString, os);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    const std::string address = trelvane::reportAddress(support.toStdString(), trelvane::stringText(149),
                                                        os.toStdString(), error.toStdString());
    QCOMPARE(QString::fromStdString(address), expected);
}

// Without a stored value the built-in address is used. The second call on the same store already
// sees the new value, so the address is not fixed at the first reading.
void ErrorDialogTest::supportAddressIsASetting() {
    trelvane::test::ScratchSettingsStore scratch;
    QCOMPARE(QString::fromStdString(trelvane::supportAddress(scratch.store())),
             QString::fromLatin1(trelvane::defaultSupportAddress));
    QVERIFY(scratch.store().setString(trelvane::settingsKeyPath, trelvane::supportAddressValue,
                                      "desk@corp.example"));
    QCOMPARE(QString::fromStdString(trelvane::supportAddress(scratch.store())),
             QStringLiteral("desk@corp.example"));
}

// Covers the ways a release file can write the value: in double quotes, in single quotes, bare, or
// with escaped quotes inside. The first row also has a NAME line ahead of the wanted one, which
// must not be picked up.
void ErrorDialogTest::prettyName_data() {
    QTest::addColumn<QString>("fileText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("double quotes")
        << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"
        << "Debian GNU/Linux 12 (bookworm)";
    QTest::newRow("single quotes") << "PRETTY_NAME='Fedora Linux 39'\n"
                                   << "Fedora Linux 39";
    QTest::newRow("unquoted") << "PRETTY_NAME=Arch\n"
                              << "Arch";
    QTest::newRow("escaped quote") << "PRETTY_NAME=\"A \\\"B\\\" C\"\n"
                                   << "A \"B\" C";
    // The carriage return comes after the closing quote and must not become part of the name.
    QTest::newRow("CR LF") << "PRETTY_NAME=\"X 1\"\r\n"
                           << "X 1";
    QTest::newRow("missing") << "NAME=Foo\n"
                             << "";
    // The key counts at the start of a line only; a longer key that merely ends in PRETTY_NAME
    // gives an empty result.
    QTest::newRow("not at line start") << "XPRETTY_NAME=Foo\n"
                                       << "";
}

void ErrorDialogTest::prettyName() {
    QFETCH(QString, fileText);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(OSInfo::prettyName(fileText.toStdString())), expected);
}

// Passing the path and the kernel release makes the result independent of the machine. The
// description is the name from the file, a space and the kernel release.
void ErrorDialogTest::osDescription() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("os-release"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    // Closing writes out the buffered text; before that OSInfo might find the file empty.
    file.close();
    QCOMPARE(QString::fromStdString(OSInfo(path.toStdString(), "6.1.0-18-amd64").osDescription()),
             QStringLiteral("Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"));
    // A file that cannot be found is no failure: the word Unknown takes the place of the name, and
    // the kernel release still follows.
    QCOMPARE(QString::fromStdString(
                 OSInfo(folder.filePath(QStringLiteral("none")).toStdString(), "6.1").osDescription()),
             QStringLiteral("Unknown 6.1"));
    // This machine's: the kernel release is known.
    QVERIFY(!OSInfo().kernelRelease().empty());
}

void ErrorDialogTest::showsTheErrorText() {
    trelvane::test::ScratchSettingsStore scratch;
    ErrorDialog dialog(QStringLiteral("Input file:  /a.ppt\r\nOutput file: /b.ppt\r\nBroken."),
                       scratch.store());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Error"));
    QVERIFY(!findControl<QLabel>(&dialog, 1041)->pixmap().isNull());
    auto* text = findControl<QPlainTextEdit>(&dialog, 1038);
    QVERIFY(text->isReadOnly());
    // The text edit gives its line breaks back as a single line feed, so the carriage returns of
    // the input are gone here.
    QCOMPARE(text->toPlainText(), QStringLiteral("Input file:  /a.ppt\nOutput file: /b.ppt\nBroken."));
    QCOMPARE(findControl<QPushButton>(&dialog, 1040)->text(), QStringLiteral("Send report"));
    QVERIFY(findControl<QPushButton>(&dialog, 1)->isDefault());
    QVERIFY(findControl<QLabel>(&dialog, 1058)
                ->text()
                .startsWith(QStringLiteral("More information about the problem")));
    QVERIFY(findControl<QLabel>(&dialog, 1001)
                ->text()
                .startsWith(QStringLiteral("Clicking the \"Send report\" button")));
    QCOMPARE(text->accessibleName(), QStringLiteral("Error details"));
    // Laid out with room for every text, with the usual font and one half as large again.
    for (double scale : {1.0, 1.5}) {
        // The font is declared ahead of the dialog, so the dialog is built while the scaled font
        // is in force and is destroyed before the font object at the end of each pass.
        trelvane::test::ScaledApplicationFont font(scale);
        ErrorDialog shown(dialog.errorText(), scratch.store());
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        const QStringList problems = trelvane::test::layoutProblems(&shown);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
    }
}

// The support address is stored and the desktop replaced before the click, so the recorded address
// holds known values and no mail program is started.
void ErrorDialogTest::sendReportOpensTheAddressAndStaysOpen() {
    trelvane::test::ScratchSettingsStore scratch;
    QVERIFY(scratch.store().setString(trelvane::settingsKeyPath, trelvane::supportAddressValue,
                                      "desk@corp.example"));
    trelvane::test::ScriptedDesktop desktop;
    desktop.openUrlSucceeds = false; // no mail program: nothing visible happens
    ErrorDialog dialog(QStringLiteral("Input file:  /a b.ppt\r\nBroken."), scratch.store());
    dialog.show();
    QTest::mouseClick(findControl<QPushButton>(&dialog, 1040), Qt::LeftButton);
    QCOMPARE(desktop.openedUrls.size(), std::size_t(1));
    const QUrl& url = desktop.openedUrls.front();
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    QCOMPARE(url.path(), QStringLiteral("desk@corp.example"));
    // The expected address is built by the same function from this machine's own system
    // description, which lets the test run on any system.
    const QString expectedQuery = QString::fromStdString(
        trelvane::reportAddress("desk@corp.example", trelvane::stringText(149), OSInfo().osDescription(),
                                "Input file:  /a b.ppt\r\nBroken."));
    QCOMPARE(dialog.reportUrl(), expectedQuery);
    // The hand-off keeps the address as built (QUrl writes the hex digits of an escape in capitals,
    // which means the same).
    QCOMPARE(url, QUrl(expectedQuery, QUrl::TolerantMode));
    // The template's space is now encoded as well, giving Error%20message. The comparison ignores
    // case because %3a and %3A are the same escape.
    QVERIFY(url.toString(QUrl::FullyEncoded)
                .contains(QStringLiteral("Error%20message:%0AInput%20file%3a%20%20%2fa%20b.ppt%0d%0aBroken."),
                          Qt::CaseInsensitive));
    // Opening the address failed in this test, yet the dialog stays open and no message appears.
    QVERIFY(dialog.isVisible());
    QVERIFY(desktop.messages.empty());
}

QTEST_MAIN(ErrorDialogTest)
#include "ErrorDialogTest.moc"
