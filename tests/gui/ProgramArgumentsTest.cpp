/*
 * Fixes how a command line is split into program path, switches and arguments, for two kinds of
 * input with different rules. Text is cut at spaces and quotes, and a later token that begins with
 * a slash becomes a switch, even if it is an absolute path. A ready-made vector keeps its elements
 * whole, and an absolute path in it stays an argument. joinArguments() links the two by quoting
 * elements so that the text form can be split again. Each table method feeds the test method of
 * the same name, one run per row.
 */
#include "gui/ProgramArguments.h"

#include <QTemporaryDir>
#include <QTest>

using trelvane::gui::ProgramArguments;

class ProgramArgumentsTest : public QObject {
    Q_OBJECT

private slots:
    void parsesText_data();
    void parsesText();
    void switchesAreCaseSensitive();
    void argumentsPastTheEndAreEmpty();
    void fromArguments_data();
    void fromArguments();
    void joinedArgumentsReadBack_data();
    void joinedArgumentsReadBack();
};

void ProgramArgumentsTest::parsesText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("programPath");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("program only") << "TrelvaneFC"
                                  << "TrelvaneFC" << QStringList{} << QStringList{};
    QTest::newRow("quoted program only") << "\"/opt/Trelvane FC/TrelvaneFC\""
                                         << "/opt/Trelvane FC/TrelvaneFC" << QStringList{} << QStringList{};
    // One space after the program only ends its token; it does not open an empty argument.
    QTest::newRow("program with trailing space") << "TrelvaneFC "
                                                 << "TrelvaneFC" << QStringList{} << QStringList{};
    QTest::newRow("quoted program, quoted file with spaces")
        << "\"/opt/Trelvane FC/TrelvaneFC\" \"My Talks/Q3 review.ppt\""
        << "/opt/Trelvane FC/TrelvaneFC" << QStringList{} << QStringList{"My Talks/Q3 review.ppt"};
    // Quotes group characters but do not protect a leading slash, so the path lands among the
    // switches and the argument list stays empty.
    QTest::newRow("quoted token with a leading slash is a switch")
        << "TrelvaneFC \"/home/ann/My Talks/a.ppt\""
        << "TrelvaneFC" << QStringList{"/home/ann/My Talks/a.ppt"} << QStringList{};
    QTest::newRow("plain file") << "TrelvaneFC talk.ppt"
                                << "TrelvaneFC" << QStringList{} << QStringList{"talk.ppt"};
    QTest::newRow("/files with quoted list file")
        << "\"C:\\Program Files\\TrelvaneFC.exe\" /files \"C:\\Temp\\mwl 12.tmp\""
        << "C:\\Program Files\\TrelvaneFC.exe" << QStringList{"/files"}
        << QStringList{"C:\\Temp\\mwl 12.tmp"};
    QTest::newRow("/FILES is another switch")
        << "\"TrelvaneFC\" /FILES list.txt"
        << "TrelvaneFC" << QStringList{"/FILES"} << QStringList{"list.txt"};
    // Exactly one space is taken as the separator. The first one ends the program, the second ends
    // a token of no characters, and so an empty argument comes before talk.ppt.
    QTest::newRow("two spaces give an empty argument")
        << "\"TrelvaneFC\"  talk.ppt"
        << "TrelvaneFC" << QStringList{} << QStringList{"", "talk.ppt"};
    QTest::newRow("two spaces after an unquoted program")
        << "TrelvaneFC  talk.ppt"
        << "TrelvaneFC" << QStringList{} << QStringList{"", "talk.ppt"};
    // The quotes are stripped before the token is sorted, and the switch keeps its slash.
    QTest::newRow("quoted switch") << "TrelvaneFC \"/addin\" talk.ppt"
                                   << "TrelvaneFC" << QStringList{"/addin"} << QStringList{"talk.ppt"};
    QTest::newRow("quoted switch with a space") << "TrelvaneFC \"/add in\""
                                                << "TrelvaneFC" << QStringList{"/add in"} << QStringList{};
    // Order is kept inside each list, but the lists do not record which switch b.ppt followed.
    QTest::newRow("switches and arguments keep their order")
        << "TrelvaneFC /addin a.ppt /outlook b.ppt"
        << "TrelvaneFC" << QStringList{"/addin", "/outlook"} << QStringList{"a.ppt", "b.ppt"};
    QTest::newRow("no escape character") << "TrelvaneFC \"a\\\" b\""
                                         << "TrelvaneFC" << QStringList{} << QStringList{"a\\", "b\""};
    QTest::newRow("unclosed quote runs to the end")
        << "TrelvaneFC \"my talk.ppt"
        << "TrelvaneFC" << QStringList{} << QStringList{"my talk.ppt"};
    QTest::newRow("empty quoted argument") << "TrelvaneFC \"\" b.ppt"
                                           << "TrelvaneFC" << QStringList{} << QStringList{"", "b.ppt"};
    // The character after a closing quote is skipped as the separator, whatever it is. Here that
    // is the c, which leaves .ppt as the next argument.
    QTest::newRow("quote glued to the next token loses one character")
        << "TrelvaneFC \"a b\"c.ppt"
        << "TrelvaneFC" << QStringList{} << QStringList{"a b", ".ppt"};
    // Empty text is accepted and gives an empty program path and two empty lists.
    QTest::newRow("empty text") << ""
                                << "" << QStringList{} << QStringList{};
}

void ProgramArgumentsTest::parsesText() {
    QFETCH(QString, text);
    QFETCH(QString, programPath);
    QFETCH(QStringList, switches);
    QFETCH(QStringList, arguments);

    const ProgramArguments line(text);
    // The text is kept exactly as given, quotes and double spaces included.
    QCOMPARE(line.text(), text);
    QCOMPARE(line.programPath(), programPath);
    QCOMPARE(line.switches(), switches);
    QCOMPARE(line.arguments(), arguments);
    QCOMPARE(line.argumentCount(), arguments.size());
}

void ProgramArgumentsTest::switchesAreCaseSensitive() {
    const ProgramArguments line(QStringLiteral("\"TrelvaneFC\" /FILES list.txt"));
    QVERIFY(line.hasSwitch(QStringLiteral("/FILES")));
    QVERIFY(!line.hasSwitch(QStringLiteral("/files")));
    // The name is compared whole, so the slash belongs to it.
    QVERIFY(!line.hasSwitch(QStringLiteral("FILES")));
}

void ProgramArgumentsTest::argumentsPastTheEndAreEmpty() {
    const ProgramArguments line(QStringLiteral("TrelvaneFC a.ppt"));
    QCOMPARE(line.argument(0), QStringLiteral("a.ppt"));
    // An index past the end gives an empty string instead of failing. An argument that was given
    // as empty looks the same, so argumentCount() has to tell the two apart.
    QCOMPARE(line.argument(1), QString());
}

void ProgramArgumentsTest::fromArguments_data() {
    QTest::addColumn<QStringList>("vector");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QStringList>("arguments");

    // Unlike in the text form, a leading slash alone does not make a switch: this path is an
    // argument, while /files and /FILES in the next rows are switches.
    QTest::newRow("absolute path is an argument") << QStringList{"/usr/bin/TrelvaneFC", "/home/ann/talk.ppt"}
                                                  << QStringList{} << QStringList{"/home/ann/talk.ppt"};
    QTest::newRow("/files and its list") << QStringList{"TrelvaneFC", "/files", "/tmp/mwl A.tmp"}
                                         << QStringList{"/files"} << QStringList{"/tmp/mwl A.tmp"};
    QTest::newRow("/FILES stays a switch") << QStringList{"TrelvaneFC", "/FILES", "list.txt"}
                                           << QStringList{"/FILES"} << QStringList{"list.txt"};
    // Elements are already separate, so a space inside one needs no quotes and does not split it.
    QTest::newRow("path with spaces") << QStringList{"TrelvaneFC", "/addin", "My Talks/a b.ppt"}
                                      << QStringList{"/addin"} << QStringList{"My Talks/a b.ppt"};
    QTest::newRow("empty element") << QStringList{"TrelvaneFC", "", "a.ppt"} << QStringList{}
                                   << QStringList{"", "a.ppt"};
    // The desktop entry's %F: every selected file, in order.
    QTest::newRow("several files") << QStringList{"TrelvaneFC", "/home/ann/a.ppt", "/home/ann/My Talks/b.pps",
                                                  "c.ppt"}
                                   << QStringList{}
                                   << QStringList{"/home/ann/a.ppt", "/home/ann/My Talks/b.pps", "c.ppt"};
}

void ProgramArgumentsTest::fromArguments() {
    QFETCH(QStringList, vector);
    QFETCH(QStringList, switches);
    QFETCH(QStringList, arguments);

    const ProgramArguments line = ProgramArguments::fromArguments(vector);
    // The program path is the first element unchanged, so the rows need at least one element.
    QCOMPARE(line.programPath(), vector.first());
    QCOMPARE(line.switches(), switches);
    QCOMPARE(line.arguments(), arguments);
}

void ProgramArgumentsTest::joinedArgumentsReadBack_data() {
    QTest::addColumn<QStringList>("vector");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QStringList{"TrelvaneFC", "/files", "list.txt"} << "TrelvaneFC /files list.txt";
    // Quotes go around elements that contain a space and, in the next row, around an empty one,
    // which would otherwise vanish between two separators. Plain elements stay bare.
    QTest::newRow("spaces quoted") << QStringList{"/opt/T FC/TrelvaneFC", "a b.ppt"}
                                   << "\"/opt/T FC/TrelvaneFC\" \"a b.ppt\"";
    QTest::newRow("empty quoted") << QStringList{"TrelvaneFC", "", "a.ppt"} << "TrelvaneFC \"\" a.ppt";
}

void ProgramArgumentsTest::joinedArgumentsReadBack() {
    QFETCH(QStringList, vector);
    QFETCH(QString, text);

    QCOMPARE(ProgramArguments::joinArguments(vector), text);
    // The text grammar reads the joined text back into the same tokens.
    const ProgramArguments line(text);
    QCOMPARE(line.programPath(), vector.first());
    // Only the number of tokens is compared, without the program: the first row gives one switch
    // and one argument for a vector of three.
    QCOMPARE(QStringList(line.switches() + line.arguments()).size(), vector.size() - 1);
    // A line made from a vector reports the joined form as its text, so both ways of building it
    // agree.
    QCOMPARE(ProgramArguments::fromArguments(vector).text(), text);
}

// Only strings and lists are handled here, so the test runs without a GUI application or a
// display.
QTEST_GUILESS_MAIN(ProgramArgumentsTest)
#include "ProgramArgumentsTest.moc"
