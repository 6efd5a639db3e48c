#include "gui/ResultsCommands.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/MailFiles.h"
#include "gui/ZipEmailDialog.h"
#include "mail/CodePage437.h"
#include "tests/gui/support/PlainDesktop.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>
#include <random>

#include <clocale>
#include <csignal>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

using trelvane::FileState;
using namespace trelvane::gui;

namespace {

// A desktop whose trash really takes the files away (so that the rows see them gone), and which
// answers questions from a script and records what it was asked.
class TrashingDesktop final : public trelvane::test::PlainDesktop {
public:
    // Replies are taken from the front, one per message of whatever kind. Once the script is empty
    // the reply is Yes, so a case that wants a deletion confirmed need not push anything, and one
    // that wants it refused has to push No first.
    std::deque<Answer> answers;
    QStringList refusedByTrash; // paths the trash will not take
    std::vector<std::pair<MessageKind, QString>> messages;
    QStringList trashed;
    std::vector<QUrl> opened;

    // The message is recorded before the reply is chosen, so it is counted even when no answer was
    // scripted. The offered buttons are ignored: a warning uses up a scripted answer just as a
    // question does.
    Answer showMessage(QWidget*, MessageKind kind, const QString& text, Buttons) override {
        messages.emplace_back(kind, text);
        if (answers.empty())
            return Answer::Yes;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    // A refused path leaves both the file and `trashed` untouched. For the others the path is
    // noted first, so `trashed` gives the order of the requests and the return value tells whether
    // the file went.
    bool moveToTrash(const QString& path) override {
        if (refusedByTrash.contains(path))
            return false;
        trashed.append(path);
        return QFile::remove(path);
    }
    int runProgram(const QString&, const QStringList&) override { return 0; }
};

// Expected texts come from the program's own string table by number, so a comparison shows which
// message appeared without repeating its wording here.
QString text(int id) {
    return QString::fromUtf8(trelvane::stringText(id));
}

// A stand-in for the desktop's mail helper, first on PATH while it lives. It writes its arguments,
// one a line, to "xdg-email.args" beside itself, then runs `ending` ("exit 3", "kill -TERM $$").
// With no ending there is no helper at all: PATH holds only an empty folder.
class MailHelperStandIn {
public:
    // The old PATH is saved before either branch changes it, because the destructor needs it. With
    // an ending the folder goes in front of the old PATH and not in its place, so the script wins
    // the search while other programs can still be found.
    explicit MailHelperStandIn(const QByteArray& ending = "exit 0") : previousPath_(qgetenv("PATH")) {
        if (ending.isEmpty()) {
            qputenv("PATH", QFile::encodeName(folder_.path()));
            return;
        }
        QFile script(program());
        // "$0" is the path the script was started by, so its record lands beside it in the
        // temporary folder. The quoted "$@" keeps an argument with spaces, such as "one
        // (Trelvane).ppt", on one line. The redirection creates the record even when there are no
        // arguments.
        if (script.open(QIODevice::WriteOnly))
            script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n" +
                         ending + "\n");
        // The script needs its execute bit, or a search of PATH would pass it over. It is flushed
        // and closed when `script` goes out of scope, before a case can start it.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(folder_.path()) + ':' + previousPath_);
    }
    // The body runs before the members are destroyed, so PATH stops naming the folder before
    // QTemporaryDir removes it.
    ~MailHelperStandIn() { qputenv("PATH", previousPath_); }
    // PATH is shared by the whole process; a copy would put the old value back while the other
    // object still relies on its own.
    MailHelperStandIn(const MailHelperStandIn&) = delete;
    MailHelperStandIn& operator=(const MailHelperStandIn&) = delete;

    QString program() const { return folder_.filePath(QStringLiteral("xdg-email")); }
    // The script writes its record before it runs the ending, so a helper that exits with 3 or
    // ends itself by a signal still counts as run.
    bool ran() const { return QFile::exists(program() + QStringLiteral(".args")); }
    // The marker keeps "never started" apart from "started without arguments", which gives an
    // empty list. Splitting at line ends means an argument holding a line break would come back as
    // two, and empty arguments are dropped.
    QStringList arguments() const {
        QFile file(program() + QStringLiteral(".args"));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("(not run)")};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir folder_;
    QByteArray previousPath_;
};

// What the stand-in's ending makes of message 194 (empty when the message is taken): `program` is
// the helper's path.
QString mailFailure(const QByteArray& ending, const QString& program) {
    // The endings are compared as the literal script lines given to MailHelperStandIn. One without
    // a branch here, such as "exit 0", falls through to the empty text and so means success; a new
    // failing ending needs a branch of its own.
    if (ending.isEmpty())
        return mailFailureText(
            QStringLiteral("No mail helper is installed (xdg-email was not found in PATH)."));
    if (ending == "exit 3")
        return mailFailureText(QStringLiteral("The mail helper %1 ended with exit status 3.").arg(program));
    // "$$" is the shell's own process id, so the script ends itself by SIGTERM, number 15, and has
    // no exit status to report.
    if (ending == "kill -TERM $$")
        return mailFailureText(
            QStringLiteral("The mail helper %1 was ended by signal 15 (Terminated).").arg(program));
    return {};
}

// Sets LC_CTYPE while it lives ("" leaves it as it is).
class CharacterTypeLocale {
public:
    explicit CharacterTypeLocale(const QByteArray& name) {
        if (name.isEmpty())
            return;
        // A null name only asks for the current locale. The string returned may be overwritten by
        // the next setlocale call, so it is copied into previous_ before the locale is changed.
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        std::setlocale(LC_CTYPE, name.constData());
    }
    ~CharacterTypeLocale() {
        // An empty previous_ means the constructor left the locale alone, so there is nothing to
        // put back.
        if (!previous_.empty())
            std::setlocale(LC_CTYPE, previous_.c_str());
    }
    CharacterTypeLocale(const CharacterTypeLocale&) = delete;
    CharacterTypeLocale& operator=(const CharacterTypeLocale&) = delete;

private:
    std::string previous_;
};

// Builds a row from values alone and creates nothing on disk. The reduction is taken as given and
// not worked out from the sizes, so a case can pair any state, sizes and percentage.
ResultsRow row(const QString& name, FileState state, std::uint64_t original, std::uint64_t compressed,
               double reduction) {
    ResultsRow item;
    item.inputPath = QStringLiteral("/talks/") + name;
    item.outputPath = QStringLiteral("/talks/out/") + name;
    item.state = state;
    item.originalSize = original;
    item.compressedSize = compressed;
    item.reduction = reduction;
    return item;
}

// Rows with different keys in every column; their letters name them in the expected orders.
struct SortRows {
    // The names mix letter cases so that two ways of comparing can be told apart. With case
    // ignored the order is A, b, c, D, thus rows b, a, c, d; by character code capitals come
    // first, which would give b, d, a, c.
    ResultsRow a = row(QStringLiteral("b.ppt"), FileState::Compressed, 300, 100, 66.7);
    ResultsRow b = row(QStringLiteral("A.ppt"), FileState::Failed, 100, 0, 0.0);
    ResultsRow c = row(QStringLiteral("c.ppt"), FileState::NotReduced, 200, 250, -25.0);
    ResultsRow d = row(QStringLiteral("D.pps"), FileState::Pending, 400, 10, 97.5);

    // The pointers lead into this object, so a list made here must not outlive it.
    std::vector<ResultsRow*> all() { return {&a, &b, &c, &d}; }
    // Rows are recognised by address and not by content: a pointer to a copy of `a` would be
    // written as 'd', the letter for whatever is not a, b or c.
    QString letters(const std::vector<ResultsRow*>& rows) const {
        QString out;
        for (const ResultsRow* item : rows)
            out += item == &a ? 'a' : item == &b ? 'b' : item == &c ? 'c' : 'd';
        return out;
    }
};

// The files of one finished run: 1 compressed, 2 failed (no output), 3 not reduced.
struct RunFiles {
    // The folder and everything in it is removed with this object. The rows hold paths into it, so
    // they are of use only while the object lives.
    QTemporaryDir folder;
    ResultsRow one, two, three;

    // Leaves five files in the folder: three originals and the outputs of one and three. Cases
    // that count or list the folder depend on that.
    RunFiles() {
        one = make(QStringLiteral("one"), FileState::Compressed, true);
        two = make(QStringLiteral("two"), FileState::Failed, false);
        three = make(QStringLiteral("three"), FileState::NotReduced, true);
    }
    // The output path is set even when no output is written; what marks a row without output is
    // its compressedSize, which is then left at its default. State and sizes are independent here:
    // three is NotReduced although 2048 bytes became 1024.
    ResultsRow make(const QString& name, FileState state, bool withOutput) {
        ResultsRow item;
        item.inputPath = folder.filePath(name + QStringLiteral(".ppt"));
        item.outputPath = folder.filePath(name + QStringLiteral(" (Trelvane).ppt"));
        write(item.inputPath, 2048);
        item.originalSize = 2048;
        if (withOutput) {
            write(item.outputPath, 1024);
            item.compressedSize = 1024;
            item.reduction = 50.0;
        }
        item.state = state;
        return item;
    }
    // An existing file is replaced, as WriteOnly truncates it. The content is one repeated byte,
    // which deflate shrinks to very little; where the archive has to grow, writeNoise() is used
    // instead.
    static void write(const QString& path, int size) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(size, 'x'));
    }
    std::vector<ResultsRow*> all() { return {&one, &two, &three}; }
    // The row a digit of a case names: 1, 2 and 3 are one, two and three, any other is fourth.
    ResultsRow* row(QChar digit, ResultsRow* fourth = nullptr) {
        // Without a fourth row, a digit other than 1, 2 or 3 gives a null pointer, and rows()
        // passes it on unchecked. A case that uses 4 therefore has to supply that row.
        return digit == '1' ? &one : digit == '2' ? &two : digit == '3' ? &three : fourth;
    }
    // The rows the digits name, in their order.
    template <typename Row = const ResultsRow>
    std::vector<Row*> rows(const QString& digits, ResultsRow* fourth = nullptr) {
        // The caller chooses the element type because a vector of ResultsRow* does not convert to
        // a vector of const ResultsRow*: emailCommand() asks for changeable rows, the ZIP cases
        // take the const default.
        std::vector<Row*> named;
        for (QChar digit : digits)
            named.push_back(row(digit, fourth));
        return named;
    }
};

// What the Zip and E-mail cases start from: a scripted desktop, the stand-in mail helper and the
// files of a run, with Save As answered by files.zip in the run's folder.
struct ZipEmailCase {
    explicit ZipEmailCase(const QByteArray& ending = "exit 0") : helper(ending) {
        // Exactly one choice is queued. A case can tell that Save As was not asked by finding it
        // still in the queue.
        desktop.saveFileChoices.push_back(archive);
    }
    // Cases unpack this struct with `auto& [desktop, helper, run, archive]`, which binds by
    // position. Adding, removing or reordering members means changing each of those lines.
    trelvane::test::ScriptedDesktop desktop;
    MailHelperStandIn helper;
    RunFiles run;
    // Built from run.folder, so it has to stay declared after `run`: members are initialised in
    // the order of their declaration.
    const QString archive = run.folder.filePath(QStringLiteral("files.zip"));
};

// Writes one digit per flag in the order that enabling_data() lists. A failed row gives
// 1010100111: Open popup, Open Original, Delete popup, Details, Email and Zip are on, the other
// four off. `close` is left out, and enabling() checks it separately.
QString flags(const CommandStates& s) {
    QString out;
    for (bool flag : {s.openPopup, s.openBoth, s.openOriginal, s.openCompressed, s.deletePopup,
                      s.deleteOriginal, s.deleteCompressed, s.details, s.email, s.zipEmail})
        out += flag ? '1' : '0';
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, not the order of the
// definitions below. A slot whose name ends in _data supplies the rows for the test of the same
// name and is not a test itself.
class ResultsCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot before each test function and before each of its data rows. The
    // program keeps a sort direction per column between sorts, so without the reset a "first
    // click" would depend on the cases that ran earlier.
    void init() { resetSortDirections(); }

    void sorting_data();
    void sorting();
    void directionsArePerColumnAndProgramWide();
    void equalKeysCompareEqual();

    void enabling_data();
    void enabling();

    void open_data();
    void open();

    void deleteCompressed();
    void deleteOriginal();
    void deleteAnsweredNo();
    void deleteWithNothingToDelete();
    void deleteWhenTheTrashRefuses();
    void afterDeletingEmailAttachesOriginals();
    void emailCommand_data();
    void emailCommand();
    void mailHelperStillRunningAtTheTimeLimit();

    void zipEmailPacksEveryRow();
    void zipEmailSaveAsCancelled();
    void zipEmailCancelLeavesNoArchive();
    void zipEmailVanishedFiles_data();
    void zipEmailVanishedFiles();
    void zipEmailMailHelper_data();
    void zipEmailMailHelper();
    void zipEmailSaveDialogStartFolder_data();
    void zipEmailSaveDialogStartFolder();
    void zipEmailKeepsNamesOutsideTheCodePage();
    void zipEntryNames();
    void zipEmailNamesAreOneNamePart();
    void zipEmailFolderCannotBeWritten_data();
    void zipEmailFolderCannotBeWritten();
    void zipEmailWriteFailsMidWay();
    void zipEmailWorkerStackIsItsOwn();

    void details_data();
    void details();
    void columnTexts_data();
    void columnTexts();

    void fileMenu();
    void rowMenu();
};

void ResultsCommandsTest::sorting_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("firstClick");
    QTest::addColumn<QString>("secondClick");
    // The first click puts the states in the order NotReduced, Failed, Compressed, Pending. No two
    // rows share a key in any column, so the second click has to give the exact reverse, here and
    // in the rows below.
    QTest::newRow("state") << 0 << "cbad"
                           << "dabc";
    // Names start in ascending order, A, b, c, D, unlike the number columns, which start with the
    // largest.
    QTest::newRow("file name, letter case ignored") << 1 << "bacd"
                                                    << "dcab";
    // Largest first: 400, 300, 200, 100 are rows d, a, c, b.
    QTest::newRow("original size") << 2 << "dacb"
                                   << "bcad";
    // Largest first: 250, 100, 10, 0 are rows c, a, d, b. The failed row has compressed size 0 and
    // is sorted as that number.
    QTest::newRow("compressed size") << 3 << "cadb"
                                     << "bdac";
    // Highest first: 97.5, 66.7, 0.0, -25.0 are rows d, a, b, c. A file that grew has a negative
    // reduction and comes after the failed row's zero.
    QTest::newRow("reduction") << 4 << "dabc"
                               << "cbad";
}

void ResultsCommandsTest::sorting() {
    QFETCH(int, column);
    QFETCH(QString, firstClick);
    QFETCH(QString, secondClick);
    SortRows rows;
    std::vector<ResultsRow*> list = rows.all();
    sortByColumn(list, column);
    QCOMPARE(rows.letters(list), firstClick);
    sortByColumn(list, column);
    QCOMPARE(rows.letters(list), secondClick);
    // A list in any other order sorts the same way on the next click.
    std::vector<ResultsRow*> shuffled{&rows.c, &rows.d, &rows.a, &rows.b};
    // This is the third click on the column, so the direction has come round to that of the first.
    sortByColumn(shuffled, column);
    QCOMPARE(rows.letters(shuffled), firstClick);
}

void ResultsCommandsTest::directionsArePerColumnAndProgramWide() {
    SortRows rows;
    std::vector<ResultsRow*> list = rows.all();
    sortByColumn(list, 2);
    // After the first click on a size column the stored direction is false, which goes with
    // largest first. The second click turns it to true, smallest first, as checked further down.
    QVERIFY(!sortDirection(2));
    // Another column starts with its own first click: highest reduction first.
    sortByColumn(list, 4);
    QCOMPARE(rows.letters(list), QStringLiteral("dabc"));
    // A later list (another results window) continues with the directions of this run.
    std::vector<ResultsRow*> later = rows.all();
    // This is the second click on column 2, although column 4 was sorted in between and the list
    // is a new one. The sizes therefore rise: 100, 200, 300, 400 are rows b, c, a, d.
    sortByColumn(later, 2);
    QCOMPARE(rows.letters(later), QStringLiteral("bcad"));
    QVERIFY(sortDirection(2));
    sortByColumn(later, 7); // no such column: nothing
    QCOMPARE(rows.letters(later), QStringLiteral("bcad"));
}

void ResultsCommandsTest::equalKeysCompareEqual() {
    // The two names differ only in letter case and the other values are the same, so no column has
    // a reason to put one row before the other.
    ResultsRow x = row(QStringLiteral("Same.ppt"), FileState::Failed, 10, 0, 0.0);
    ResultsRow y = row(QStringLiteral("same.PPT"), FileState::Failed, 10, 0, 0.0);
    // Neither row may come before the other, whichever the direction. A descending order made by
    // negating "less" would be true for equal keys, and that breaks the strict weak ordering the
    // standard sort functions require.
    for (int column = 0; column < statusColumnCount; ++column)
        for (bool direction : {true, false}) {
            QVERIFY(!rowLess(x, y, column, direction));
            QVERIFY(!rowLess(y, x, column, direction));
        }
    // Equal rows keep their order.
    std::vector<ResultsRow*> list{&x, &y};
    sortByColumn(list, 1);
    // The pointers are compared, as the contents of the two rows could not show which came first.
    // With two rows, checking the front settles the whole order.
    QCOMPARE(list.front(), &x);
}

void ResultsCommandsTest::enabling_data() {
    // Flags in order: Open popup, Both, Open Original, Open Compressed, Delete popup, Delete
    // Original, Delete Compressed, Details, Email, Zip && Email.
    QTest::addColumn<QString>("rows"); // one letter per selected row, see enabling()
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing selected") << ""
                                      << "0000000000";
    QTest::newRow("one compressed") << "C"
                                    << "1111111111";
    QTest::newRow("one not reduced") << "N"
                                     << "1111111111";
    // The Delete popup is on while both of its entries are off: the fifth flag is 1, the sixth and
    // seventh are 0. The popup's flag is thus not simply "one of the entries is on".
    QTest::newRow("one failed") << "F"
                                << "1010100111";
    QTest::newRow("one cancelled") << "X"
                                   << "1010100111";
    QTest::newRow("one pending") << "P"
                                 << "0000000000";
    QTest::newRow("one running") << "R"
                                 << "0000000000";
    // The same as for one failed row except the eighth flag: Details goes off once two rows are
    // selected.
    QTest::newRow("two failed") << "FF"
                                << "1010100011";
    // One row with a compressed file is enough to turn on Both, Open Compressed and the two Delete
    // entries for the whole selection.
    QTest::newRow("compressed and failed") << "CF"
                                           << "1111111011";
    // The row has finished, but with both sizes 0 even Details is off.
    QTest::newRow("one row without files") << "D"
                                           << "0000000000";
    QTest::newRow("two rows without files") << "DD"
                                            << "0000000000";
    // With the compressed file gone the flags equal those of a failed row. Delete Original is off,
    // since the original is the only file left.
    QTest::newRow("compressed file deleted") << "O"
                                             << "1010100111";
    // The counterpart: the compressed file can still be opened and deleted, while the entries that
    // need an original are off.
    QTest::newRow("original deleted") << "K"
                                      << "1001101111";
}

void ResultsCommandsTest::enabling() {
    QFETCH(QString, rows);
    QFETCH(QString, expected);
    // Each row has its own allocation, so the pointers in `selected` stay valid while `items`
    // grows. In a vector of plain rows, a reallocation would leave them dangling.
    std::vector<std::unique_ptr<ResultsRow>> items;
    std::vector<ResultsRow*> selected;
    for (QChar letter : rows) {
        auto item = std::make_unique<ResultsRow>();
        switch (letter.toLatin1()) {
        case 'C':
            *item = row(QStringLiteral("c.ppt"), FileState::Compressed, 100, 50, 50.0);
            break;
        case 'N':
            *item = row(QStringLiteral("n.ppt"), FileState::NotReduced, 100, 120, -20.0);
            break;
        case 'F':
            *item = row(QStringLiteral("f.ppt"), FileState::Failed, 100, 0, 0.0);
            break;
        case 'X':
            *item = row(QStringLiteral("x.ppt"), FileState::Cancelled, 100, 0, 0.0);
            break;
        case 'P':
            *item = row(QStringLiteral("p.ppt"), FileState::Pending, 100, 0, 0.0);
            break;
        case 'R':
            *item = row(QStringLiteral("r.ppt"), FileState::Running, 100, 0, 0.0);
            break;
        // For D, O and K only a size of 0 says that a file is missing. The deleted marks are not
        // set by row(), so the expected flags have to follow from the sizes.
        case 'D':
            *item = row(QStringLiteral("d.ppt"), FileState::Failed, 0, 0, 0.0);
            break;
        case 'O':
            *item = row(QStringLiteral("o.ppt"), FileState::Compressed, 100, 0, 0.0);
            break;
        case 'K':
            *item = row(QStringLiteral("k.ppt"), FileState::Compressed, 0, 50, 0.0);
            break;
        }
        // The address is taken before the move, because the moved-from unique_ptr is null
        // afterwards.
        selected.push_back(item.get());
        items.push_back(std::move(item));
    }
    const CommandStates states = commandStates(selected);
    QCOMPARE(flags(states), expected);
    // Close has to be on for every selection in the table, the empty one included.
    QVERIFY(states.close);
    // commandStates() takes vectors of changeable and of const rows; both calls have to give the
    // same flags.
    const std::vector<const ResultsRow*> constant(selected.begin(), selected.end());
    QCOMPARE(flags(commandStates(constant)), expected);
}

void ResultsCommandsTest::open_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QStringList>("opened");
    // Files open row by row, the original before the compressed one. c gives two paths, f only its
    // original, d nothing because both sizes are 0, and k only its output because its original is
    // gone.
    QTest::newRow("both") << int(OpenWhich::Both)
                          << QStringList{"/talks/c.ppt", "/talks/out/c.ppt", "/talks/f.ppt",
                                         "/talks/out/k.ppt"};
    QTest::newRow("original") << int(OpenWhich::Original) << QStringList{"/talks/c.ppt", "/talks/f.ppt"};
    QTest::newRow("compressed") << int(OpenWhich::Compressed)
                                << QStringList{"/talks/out/c.ppt", "/talks/out/k.ppt"};
}

void ResultsCommandsTest::open() {
    QFETCH(int, which);
    QFETCH(QStringList, opened);
    TrashingDesktop desktop;
    ResultsRow compressed = row(QStringLiteral("c.ppt"), FileState::Compressed, 100, 50, 50.0);
    ResultsRow failed = row(QStringLiteral("f.ppt"), FileState::Failed, 100, 0, 0.0);
    ResultsRow neither = row(QStringLiteral("d.ppt"), FileState::Failed, 0, 0, 0.0);
    ResultsRow originalGone = row(QStringLiteral("k.ppt"), FileState::Compressed, 0, 50, 0.0);
    // The return value counts files and not rows: with Both, the four rows give 2 + 1 + 0 + 1 = 4.
    const int count =
        openFiles({&compressed, &failed, &neither, &originalGone}, static_cast<OpenWhich>(which));
    QCOMPARE(count, int(opened.size()));
    QStringList urls;
    for (const QUrl& url : desktop.opened) {
        // A path passed on without the file scheme would give an empty toLocalFile(); this check
        // reports that cause directly.
        QVERIFY(url.isLocalFile());
        urls.append(url.toLocalFile());
    }
    QCOMPARE(urls, opened);
}

void ResultsCommandsTest::deleteCompressed() {
    TrashingDesktop desktop;
    RunFiles run;
    // No answer is scripted, so the question is answered Yes.
    QVERIFY(deleteFiles(nullptr, run.all(), DeleteWhich::Compressed));
    QCOMPARE(int(desktop.messages.size()), 1);
    QCOMPARE(desktop.messages.front().first, MessageKind::Question);
    // One question covers the whole selection. It counts files, not rows: three rows are passed,
    // but the failed one has no compressed file.
    QVERIFY(desktop.messages.front().second.contains(QStringLiteral("2 files")));
    QCOMPARE(desktop.trashed, (QStringList{run.one.outputPath, run.three.outputPath}));
    QVERIFY(!QFileInfo::exists(run.one.outputPath));
    QVERIFY(QFileInfo::exists(run.one.inputPath));
    // A deleted file is marked and its size is set to 0, so later commands treat it as absent. The
    // column then shows text 187 instead of the "-" used for a file that never existed.
    for (ResultsRow* item : {&run.one, &run.three}) {
        QVERIFY(item->compressedDeleted);
        QCOMPARE(item->compressedSize, std::uint64_t(0));
        QCOMPARE(item->reduction, 0.0);
        QCOMPARE(columnText(*item, CompressedColumn), text(187));
        QCOMPARE(columnText(*item, ReductionColumn), QStringLiteral("-"));
        QCOMPARE(columnText(*item, OriginalColumn), QStringLiteral("2.0 KB"));
        QVERIFY(!item->originalDeleted);
    }
    // A failed row keeps its texts: it never had a compressed file.
    QVERIFY(!run.two.compressedDeleted);
    QCOMPARE(columnText(run.two, CompressedColumn), QStringLiteral("-"));
    QCOMPARE(run.two.originalSize, std::uint64_t(2048));
    // The state does not change; "Original" in "Delete" is now grayed for these rows.
    QCOMPARE(run.one.state, FileState::Compressed);
    // The compressed files are gone, so each row has just its original left, and Delete Original
    // must not offer that last copy.
    QVERIFY(!commandStates(run.all()).deleteOriginal);
    // A second deletion finds nothing: the rows themselves already say that the files are gone.
    QVERIFY(deletePaths(run.all(), DeleteWhich::Compressed).isEmpty());
}

void ResultsCommandsTest::deleteOriginal() {
    TrashingDesktop desktop;
    RunFiles run;
    QVERIFY(deleteFiles(nullptr, run.all(), DeleteWhich::Original));
    // Only originals beside a compressed file go; the failed row's original stays.
    QCOMPARE(desktop.trashed, (QStringList{run.one.inputPath, run.three.inputPath}));
    // Row two has no compressed file, so its original is the only copy and has to survive although
    // the row was selected.
    QVERIFY(QFileInfo::exists(run.two.inputPath));
    for (ResultsRow* item : {&run.one, &run.three}) {
        QVERIFY(item->originalDeleted);
        QCOMPARE(item->originalSize, std::uint64_t(0));
        QCOMPARE(columnText(*item, OriginalColumn), text(187));
        QCOMPARE(columnText(*item, CompressedColumn), QStringLiteral("1.0 KB"));
        // The reduction still reads 50.0% although originalSize is now 0. It comes from the value
        // stored in the row; working it out again from 0 and 1024 could not give this text.
        QCOMPARE(columnText(*item, ReductionColumn), QStringLiteral("50.0%"));
    }
    QVERIFY(!run.two.originalDeleted);
    QCOMPARE(columnText(run.two, OriginalColumn), QStringLiteral("2.0 KB"));
}

void ResultsCommandsTest::deleteAnsweredNo() {
    TrashingDesktop desktop;
    // Takes the place of the default Yes for the one question that follows.
    desktop.answers.push_back(Answer::No);
    RunFiles run;
    std::vector<ResultsRow*> one{&run.one};
    QVERIFY(!deleteFiles(nullptr, one, DeleteWhich::Compressed));
    QCOMPARE(int(desktop.messages.size()), 1);
    // For a single file the question gives its name in quotes, without the folder, instead of a
    // count.
    QVERIFY(desktop.messages.front().second.contains(QStringLiteral("\"one (Trelvane).ppt\"")));
    QVERIFY(desktop.trashed.isEmpty());
    // After a No, neither the disk nor the row may have changed: the file is there, the size is
    // still 1024 and the mark is unset.
    QVERIFY(QFileInfo::exists(run.one.outputPath));
    QCOMPARE(run.one.compressedSize, std::uint64_t(1024));
    QVERIFY(!run.one.compressedDeleted);
}

void ResultsCommandsTest::deleteWithNothingToDelete() {
    TrashingDesktop desktop;
    RunFiles run;
    std::vector<ResultsRow*> failed{&run.two};
    // A failed row offers nothing either way: its original is the only copy, and it has no
    // compressed file. deleteFiles() returns false without asking, so the message list stays
    // empty.
    QVERIFY(!deleteFiles(nullptr, failed, DeleteWhich::Original));
    QVERIFY(!deleteFiles(nullptr, failed, DeleteWhich::Compressed));
    QVERIFY(desktop.messages.empty());
    QVERIFY(!commandStates(failed).deleteOriginal);
    QVERIFY(!commandStates(failed).deleteCompressed);
}

void ResultsCommandsTest::deleteWhenTheTrashRefuses() {
    TrashingDesktop desktop;
    RunFiles run;
    desktop.refusedByTrash.append(run.three.outputPath);
    // The result is true although one of the two files stayed: one was moved, so the command did
    // change something.
    QVERIFY(deleteFiles(nullptr, run.all(), DeleteWhich::Compressed));
    // The question comes first, then a single warning that names the refused path.
    QCOMPARE(int(desktop.messages.size()), 2);
    QCOMPARE(desktop.messages.back().first, MessageKind::Warning);
    QVERIFY(desktop.messages.back().second.contains(run.three.outputPath));
    // Each row is updated by the outcome for its own file. The refused one keeps its size and its
    // column text, so the deletion can be tried again.
    QVERIFY(run.one.compressedDeleted);
    QVERIFY(!run.three.compressedDeleted);
    QCOMPARE(run.three.compressedSize, std::uint64_t(1024));
    QCOMPARE(columnText(run.three, CompressedColumn), QStringLiteral("1.0 KB"));
}

void ResultsCommandsTest::afterDeletingEmailAttachesOriginals() {
    TrashingDesktop desktop;
    RunFiles run;
    EmailFiles before = emailFiles(run.all());
    // For each row the compressed file is taken if there is one, otherwise the original, in the
    // order of the rows. usedOriginal is set when at least one row fell back.
    QCOMPARE(before.paths, (QStringList{run.one.outputPath, run.two.inputPath, run.three.outputPath}));
    QVERIFY(before.usedOriginal); // the failed row
    std::vector<ResultsRow*> compressed{&run.one, &run.three};
    QVERIFY(!emailFiles(compressed).usedOriginal);
    QVERIFY(deleteFiles(nullptr, compressed, DeleteWhich::Compressed));
    const EmailFiles after = emailFiles(compressed);
    // The same rows now give their originals, because deleteFiles() set their compressed sizes to
    // 0.
    QCOMPARE(after.paths, (QStringList{run.one.inputPath, run.three.inputPath}));
    QVERIFY(after.usedOriginal);
}

void ResultsCommandsTest::emailCommand_data() {
    QTest::addColumn<QString>("rows");         // 1, 2, 3 of RunFiles; 4 a compressed file named in CJK
    QTest::addColumn<QString>("removed");      // rows whose attached file is deleted first
    QTest::addColumn<QByteArray>("ending");    // of the stand-in helper; empty: no helper
    QTest::addColumn<QByteArray>("locale");    // LC_CTYPE while sending; empty: as it is
    QTest::addColumn<QStringList>("attached"); // letters again; empty: the helper does not run
    QTest::addColumn<QList<int>>("messages");  // message numbers in order; 0 lists missing files
    QTest::newRow("compressed files")
        << "13"
        << "" << QByteArray("exit 0") << QByteArray() << QStringList{"1", "3"} << QList<int>{};
    // Sending goes ahead with the original of the failed row; 182 is a warning and does not stop
    // it.
    QTest::newRow("a failed row attaches its original")
        << "12"
        << "" << QByteArray("exit 0") << QByteArray() << QStringList{"1", "2"} << QList<int>{182};
    QTest::newRow("no selection sends nothing")
        << ""
        << "" << QByteArray("exit 0") << QByteArray() << QStringList{} << QList<int>{};
    // The empty ending leaves PATH with just an empty folder, so the search for xdg-email fails
    // and no hand-off starts.
    QTest::newRow("no mail helper installed")
        << "1"
        << "" << QByteArray() << QByteArray() << QStringList{} << QList<int>{194};
    QTest::newRow("the mail helper exits with status 3")
        << "13"
        << "" << QByteArray("exit 3") << QByteArray() << QStringList{"1", "3"} << QList<int>{194};
    QTest::newRow("the mail helper is ended by a signal")
        << "1"
        << "" << QByteArray("kill -TERM $$") << QByteArray() << QStringList{"1"} << QList<int>{194};
    // One path that cannot be encoded stops the whole message: file 1 has a plain name but is not
    // sent alone. The error names the path concerned.
    QTest::newRow("paths the locale cannot encode")
        << "14"
        << "" << QByteArray("exit 0") << QByteArray("C") << QStringList{} << QList<int>{193};
    QTest::newRow("the same paths in UTF-8")
        << "14"
        << "" << QByteArray("exit 0") << QByteArray("C.UTF-8") << QStringList{"1", "4"} << QList<int>{};
    QTest::newRow("a compressed file that vanished")
        << "13"
        << "3" << QByteArray("exit 0") << QByteArray() << QStringList{} << QList<int>{0};
    // Row 2 failed, so the file removed for it is its original. Its use is warned about first,
    // then one error lists both missing files, and file 3 is not sent without them.
    QTest::newRow("files that vanished are all named, after 182")
        << "123"
        << "12" << QByteArray("exit 0") << QByteArray() << QStringList{} << QList<int>{182, 0};
}

void ResultsCommandsTest::emailCommand() {
    QFETCH(QString, rows);
    QFETCH(QString, removed);
    QFETCH(QByteArray, ending);
    QFETCH(QByteArray, locale);
    QFETCH(QStringList, attached);
    QFETCH(QList<int>, messages);
    TrashingDesktop desktop;
    MailHelperStandIn helper(ending);
    RunFiles run;
    ResultsRow cjk = run.make(QStringLiteral("\u65e5\u672c"), FileState::Compressed, true);
    auto pick = [&](QChar letter) { return run.row(letter, &cjk); };
    // Works out the expected attachment from the size and not from the disk, so a file removed
    // below is still the one the command is expected to look for.
    auto file = [](const ResultsRow* item) {
        return item->compressedSize != 0 ? item->outputPath : item->inputPath;
    };
    const std::vector<ResultsRow*> selected = run.rows<ResultsRow>(rows, &cjk);
    QStringList missing;
    for (QChar letter : removed) {
        missing.append(file(pick(letter)));
        QVERIFY(QFile::remove(missing.back()));
    }
    // A QPointer turns null when its object is destroyed, so the case does not have to know how
    // long the hand-off lives.
    QPointer<MailHandOff> handOff;
    {
        // The locale is in force only while the hand-off starts and is put back at the end of the
        // block. The waiting below runs in the usual locale, so the paths have to be encoded by
        // then.
        CharacterTypeLocale characterType(locale);
        handOff = emailSelected(nullptr, selected);
    }
    // A hand-off comes back exactly when the helper is expected to run; in the other cases the
    // command has given up before starting a process.
    QCOMPARE(bool(handOff), !attached.isEmpty());
    if (handOff) {
        // The spy is attached after the start, so the case relies on the signal arriving through
        // the event loop that wait() runs, not during emailSelected().
        QSignalSpy finished(handOff.data(), &MailHandOff::finished);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), !messages.contains(194));
        QStringList expected;
        // Each path has an --attach of its own in front: "13" gives --attach, the output of one,
        // --attach, the output of three.
        for (const QString& letter : attached)
            expected << QStringLiteral("--attach") << file(pick(letter.front()));
        QCOMPARE(helper.arguments(), expected);
    } else {
        QVERIFY(!helper.ran());
    }
    QCOMPARE(desktop.messages.size(), std::size_t(messages.size()));
    for (qsizetype index = 0; index < messages.size(); ++index) {
        const int id = messages[index];
        QCOMPARE(desktop.messages[std::size_t(index)].first,
                 id == 182 ? MessageKind::Warning : MessageKind::Error);
        QString expectedText = text(id);
        // Message 193 holds a %s for the path that could not be encoded. Only the row with the CJK
        // name can be that one.
        if (id == 193)
            expectedText.replace(QLatin1String("%s"), cjk.outputPath);
        if (id == 194)
            expectedText = mailFailure(ending, helper.program());
        if (id == 0)
            expectedText = MailHandOff::missingFilesText(missing);
        QCOMPARE(desktop.messages[std::size_t(index)].second, expectedText);
    }
}

// The desktop of a real session hands the files to the mail helper found on PATH (here a stand-in
// that records its arguments) without stopping the window's event loop.
// A helper still in the foreground when the time limit is reached has become the e-mail program's
// own process: the message counts as taken, no message box is shown, and the helper is not ended.
void ResultsCommandsTest::mailHelperStillRunningAtTheTimeLimit() {
    TrashingDesktop desktop;
    // The stand-in waits until the test writes a line into its pipe.
    MailHelperStandIn helper("read line < \"$0.fifo\"; echo \"$line\" > \"$0.done\"");
    // Opening a pipe for reading blocks until someone opens it for writing, so the script stands
    // still without any sleep. The pipe has to exist before the helper starts, or the script's
    // redirection would fail and it would not wait.
    QCOMPARE(::mkfifo(QFile::encodeName(helper.program() + QStringLiteral(".fifo")).constData(), 0600), 0);
    RunFiles run;
    MailHandOff handOff(nullptr);
    // With a limit of zero the time is up as soon as the event loop runs, so the case does not
    // depend on how fast the script starts.
    handOff.setTimeLimit(std::chrono::milliseconds(0));
    QSignalSpy finished(&handOff, &MailHandOff::finished);
    QVERIFY(handOff.start(QStringList{run.one.outputPath}));
    QVERIFY(handOff.isRunning());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!handOff.isRunning());
    QVERIFY(desktop.messages.empty());
    const QString done = helper.program() + QStringLiteral(".done");
    // The script writes this file only after its read returns, so its absence shows that the
    // helper is still waiting after finished was emitted.
    QVERIFY(!QFile::exists(done));
    QFile pipe(helper.program() + QStringLiteral(".fifo"));
    // Opening for writing also blocks, until the script has its end open. If the helper had been
    // ended there would be no reader.
    QVERIFY(pipe.open(QIODevice::WriteOnly));
    pipe.write("released\n");
    pipe.close();
    // The file can appear only if the script went on past the time limit. It runs in another
    // process, so its progress is polled for and not assumed.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 60000);
    QCOMPARE(helper.arguments(), (QStringList{"--attach", run.one.outputPath}));
}

namespace {

// The entry names of an archive, from its central directory (the archive writer's own tests read
// archives with independent readers; here only the names matter), as the flags say they are stored.
QStringList archiveEntries(const QString& archive) {
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("no archive")};
    const QByteArray bytes = file.readAll();
    // ZIP stores numbers with the low byte first, so the loop starts at the highest byte: 50 4B 05
    // 06 is read as 0x06054B50.
    auto number = [&bytes](qsizetype at, int size) {
        quint32 value = 0;
        for (int index = size - 1; index >= 0; --index)
            value = (value << 8) | quint8(bytes.at(at + index));
        return value;
    };
    // The end record is 22 bytes long when the archive has no comment, so it is looked for at
    // exactly that distance from the end. An archive with a comment would be reported as having no
    // end record.
    if (bytes.size() < 22 || number(bytes.size() - 22, 4) != 0x06054B50u)
        return {QStringLiteral("no end record")};
    QStringList names;
    // Offset 16 of the end record says where the central directory starts, and offset 10 how many
    // entries it has. The loop counts entries instead of looking for a signature.
    qsizetype at = number(bytes.size() - 22 + 16, 4);
    for (quint32 entry = number(bytes.size() - 22 + 10, 2); entry > 0; --entry) {
        const qsizetype nameLength = number(at + 28, 2);
        const QByteArray name = bytes.mid(at + 46, nameLength);
        // General purpose bit 11: the name is UTF-8; otherwise it is code page 437.
        names.append((number(at + 8, 2) & 0x0800u) != 0
                         ? QString::fromUtf8(name)
                         : QString::fromStdString(trelvane::mail::fromCodePage437(name.toStdString())));
        // An entry is 46 fixed bytes followed by the name, an extra field and a comment. All three
        // lengths have to be added, or the next entry would be read from the wrong place.
        at += 46 + nameLength + number(at + 30, 2) + number(at + 32, 2);
    }
    return names;
}

// Every file of a folder, hidden ones included, sorted.
QStringList filesIn(const QString& folder) {
    // Hidden files are included so that a temporary file left behind shows up even when its name
    // starts with a dot.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Bytes that deflate cannot shrink.
void writeNoise(const QString& path, int size) {
    // The fixed seed gives the same bytes in every run, so the size of the packed result does not
    // vary from one run to the next.
    std::mt19937 random(7);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    QFile file(path);
    // A failed check returns from this helper only. The case is marked as failed, but its caller
    // carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(size));
}

// The start of the message for an archive that could not be made; the cause follows it. One case
// checks just this start, as the cause differs by folder, another the full text.
const QString zipFailure = QStringLiteral("The ZIP file could not be created: ");

} // namespace

void ResultsCommandsTest::zipEmailPacksEveryRow() {
    trelvane::test::ScriptedDesktop desktop;
    MailHelperStandIn helper;
    RunFiles run;
    QTemporaryDir other;
    // make() writes the files of row one again with the same content. The paths are then pointed
    // at another folder, which leaves two rows with the same file name but different files.
    ResultsRow sameName = run.make(QStringLiteral("one"), FileState::Compressed, true);
    sameName.inputPath = other.filePath(QStringLiteral("one.ppt"));
    sameName.outputPath = other.filePath(QStringLiteral("one (Trelvane).ppt"));
    // Only the output is written in the other folder. The row counts as compressed, so its
    // original is not needed and its absence must not be reported.
    RunFiles::write(sameName.outputPath, 4000);
    const QString archive = run.folder.filePath(QStringLiteral("files.zip"));
    desktop.saveFileChoices.push_back(archive);

    ZipEmailDialog dialog({&run.one, &run.two, &run.three, &sameName});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ZIPping Files"));
    auto* bar = findControl<QProgressBar>(&dialog, ZipEmailDialog::ProgressBar);
    QVERIFY(bar);
    QVERIFY(dialog.run());
    QCOMPARE(desktop.lastSaveFilter, QStringLiteral("ZIP Files (*.zip)"));
    QCOMPARE(desktop.lastSaveSuffix, QStringLiteral("zip"));
    // Four rows give a maximum of 5, one step more than there are files, and the bar has to reach
    // it by the end.
    QCOMPARE(bar->maximum(), 5);
    QCOMPARE(bar->value(), bar->maximum());
    // The label shows the file's own name. The last row is stored as "one (Trelvane) #2.ppt", but
    // the label is without the number.
    QCOMPARE(findControl<QLabel>(&dialog, ZipEmailDialog::FileLabel)->text(),
             QStringLiteral("one (Trelvane).ppt"));
    // Row two failed, so its original is packed. The second "one (Trelvane).ppt" gets its number
    // before the extension, so the file type is kept.
    QCOMPARE(archiveEntries(archive),
             (QStringList{"one (Trelvane).ppt", "two.ppt", "three (Trelvane).ppt", "one (Trelvane) #2.ppt"}));
    QVERIFY(dialog.originalUsed());
    QVERIFY(dialog.duplicatesRenamed());
    // Both warnings appear, in this order, and neither stops the sending.
    QCOMPARE(desktop.messages.size(), std::size_t(2));
    QCOMPARE(desktop.messages[0].text, text(182));
    QCOMPARE(desktop.messages[0].kind, MessageKind::Warning);
    QCOMPARE(desktop.messages[1].text, text(188));
    QCOMPARE(desktop.messages[1].kind, MessageKind::Warning);
    QCOMPARE(helper.arguments(), (QStringList{"--attach", archive}));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.hasFailed());
    // The temporary file became the archive, with the permissions of a newly created file.
    QCOMPARE(filesIn(run.folder.path()), (QStringList{"files.zip", "one (Trelvane).ppt", "one.ppt",
                                                      "three (Trelvane).ppt", "three.ppt", "two.ppt"}));
    // The mask can only be read by setting another one, so it is changed and put back at once.
    // With a mask of 022 the expected permissions are 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(archive).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0666 & ~mask);
}

void ResultsCommandsTest::zipEmailSaveAsCancelled() {
    trelvane::test::ScriptedDesktop desktop;
    MailHelperStandIn helper;
    RunFiles run;
    // No choice was queued for Save As, so the dialog is cancelled and run() returns false. That
    // differs from a run that fails or is cancelled later, where it returns true.
    ZipEmailDialog dialog({&run.one});
    QVERIFY(!dialog.run());
    QVERIFY(!helper.ran());
    QVERIFY(desktop.messages.empty());
    QCOMPARE(QDir(run.folder.path()).entryList(QDir::Files).size(), 5); // the run's files only
}

// Cancel while the first file is being added: that file is finished, then the archive is removed
// and no message is sent.
void ResultsCommandsTest::zipEmailCancelLeavesNoArchive() {
    ZipEmailCase setUp;
    auto& [desktop, helper, run, archive] = setUp;
    ZipEmailDialog dialog({&run.one, &run.two, &run.three});
    QList<int> started;
    // The click comes from inside the signal for the first row, so the cancel arrives while work
    // is under way and not before or after it.
    connect(&dialog, &ZipEmailDialog::rowStarted, &dialog, [&](int position) {
        started.append(position);
        findControl<QPushButton>(&dialog, ZipEmailDialog::CancelButton)->click();
    });
    QVERIFY(dialog.run());
    // Positions count from 0. No second one may follow, because the cancel takes effect between
    // files.
    QCOMPARE(started, QList<int>{0});
    QVERIFY(dialog.isCancelled());
    QVERIFY(!findControl<QPushButton>(&dialog, ZipEmailDialog::CancelButton)->isEnabled());
    QVERIFY(!findControl<QProgressBar>(&dialog, ZipEmailDialog::ProgressBar)->isEnabled());
    QVERIFY(!QFile::exists(archive));
    QVERIFY(!helper.ran());
    QVERIFY(desktop.messages.empty());
}

void ResultsCommandsTest::zipEmailVanishedFiles_data() {
    QTest::addColumn<QString>("rows");    // 1, 2, 3 of RunFiles
    QTest::addColumn<QString>("removed"); // rows whose file to pack is deleted first
    // A row whose compressed file was deleted after the run still counts as compressed: its
    // original is not packed in its place.
    QTest::newRow("a compressed file") << "13"
                                       << "1";
    QTest::newRow("the original of a failed row") << "123"
                                                  << "2";
    QTest::newRow("every file gone") << "13"
                                     << "13";
    // The removed rows are given in reverse to show that the message follows the order of the
    // rows: one is named before three.
    QTest::newRow("two of three files") << "123"
                                        << "31";
}

// Files that are gone are named and nothing is made or sent: not even the Save As is asked.
void ResultsCommandsTest::zipEmailVanishedFiles() {
    QFETCH(QString, rows);
    QFETCH(QString, removed);
    ZipEmailCase setUp;
    auto& [desktop, helper, run, archive] = setUp;
    const std::vector<const ResultsRow*> selected = run.rows(rows);
    QStringList missing;
    // Goes through `rows` and not `removed`, so that the expected paths are in row order: "123"
    // with "31" gives 1, then 3.
    for (QChar letter : rows) {
        if (!removed.contains(letter))
            continue;
        const ResultsRow* item = run.row(letter);
        // Here the state decides which file is meant. A Compressed or NotReduced row means its
        // output even when that file has disappeared.
        missing.append(item->state == FileState::Failed ? item->inputPath : item->outputPath);
        QVERIFY(QFile::remove(missing.back()));
    }
    // Taken after the removals, so the comparison at the end covers only what the dialog does.
    const QStringList before = filesIn(run.folder.path());
    ZipEmailDialog dialog(selected);
    QVERIFY(dialog.run());
    QVERIFY(dialog.hasFailed());
    // Stays false even when a failed row is selected, and no warning 182 is shown. The direct
    // e-mail command differs: it warns first and then lists the missing files.
    QVERIFY(!dialog.originalUsed());
    // The queued answer is still there, so Save As was not asked.
    QCOMPARE(desktop.saveFileChoices.size(), std::size_t(1));
    QCOMPARE(desktop.messages.size(), std::size_t(1));
    QCOMPARE(desktop.messages[0].kind, MessageKind::Error);
    QCOMPARE(desktop.messages[0].text, MailHandOff::missingFilesText(missing));
    QVERIFY(!helper.ran());
    QCOMPARE(filesIn(run.folder.path()), before);
}

void ResultsCommandsTest::zipEmailMailHelper_data() {
    QTest::addColumn<QByteArray>("ending"); // of the stand-in helper; empty: no helper
    QTest::newRow("the helper takes the message") << QByteArray("exit 0");
    QTest::newRow("no mail helper installed") << QByteArray();
    QTest::newRow("the helper exits with status 3") << QByteArray("exit 3");
    QTest::newRow("the helper is ended by a signal") << QByteArray("kill -TERM $$");
}

// The archive is made and stays on disk whatever becomes of the hand-off; a failed hand-off shows
// message 194 with its reason, and the dialog closes either way.
void ResultsCommandsTest::zipEmailMailHelper() {
    QFETCH(QByteArray, ending);
    ZipEmailCase setUp(ending);
    auto& [desktop, helper, run, archive] = setUp;
    ZipEmailDialog dialog({&run.one, &run.three});
    QVERIFY(dialog.run());
    // hasFailed() is about making the archive. A mail helper that fails does not set it, and the
    // dialog is still accepted.
    QVERIFY(!dialog.hasFailed());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(archiveEntries(archive), (QStringList{"one (Trelvane).ppt", "three (Trelvane).ppt"}));
    const QString failure = mailFailure(ending, helper.program());
    if (failure.isEmpty()) {
        QVERIFY(desktop.messages.empty());
    } else {
        QCOMPARE(desktop.messages.size(), std::size_t(1));
        QCOMPARE(desktop.messages[0].kind, MessageKind::Error);
        QCOMPARE(desktop.messages[0].text, failure);
    }
    // A helper that ended badly had recorded its arguments before that, so only the case without a
    // helper expects the marker.
    QCOMPARE(helper.arguments(),
             (ending.isEmpty() ? QStringList{"(not run)"} : QStringList{"--attach", archive}));
}

void ResultsCommandsTest::zipEmailSaveDialogStartFolder_data() {
    QTest::addColumn<QString>("rows");   // 1, 2, 3 of RunFiles; 4 a compressed row of another folder
    QTest::addColumn<QString>("folder"); // "run" or "other"
    QTest::newRow("a compressed file") << "1"
                                       << "run";
    QTest::newRow("the first compressed file's folder") << "41"
                                                        << "other";
    // The first compressed row decides, even when a failed row stands before it in the selection.
    QTest::newRow("a failed row before a compressed one") << "24"
                                                          << "other";
    QTest::newRow("only a failed row: its original's folder") << "2"
                                                              << "run";
}

// Save As starts in the folder of the files being packed, not in the working folder.
void ResultsCommandsTest::zipEmailSaveDialogStartFolder() {
    QFETCH(QString, rows);
    QFETCH(QString, folder);
    trelvane::test::ScriptedDesktop desktop;
    MailHelperStandIn helper;
    RunFiles run;
    QTemporaryDir other;
    // make() puts both files of this row in the run's folder, then only the output path is moved.
    // Original and output now lie in different folders, so the case shows that the output's folder
    // is the one used.
    ResultsRow elsewhere = run.make(QStringLiteral("four"), FileState::Compressed, true);
    elsewhere.outputPath = other.filePath(QStringLiteral("four (Trelvane).ppt"));
    RunFiles::write(elsewhere.outputPath, 1024);
    const std::vector<const ResultsRow*> selected = run.rows(rows, &elsewhere);
    const QString expected =
        QDir(folder == QStringLiteral("run") ? run.folder.path() : other.path()).absolutePath();
    // Guards the case itself: if the working folder were the expected one, a dialog that simply
    // started there would pass unnoticed.
    QVERIFY(QDir::currentPath() != expected);
    ZipEmailDialog dialog(selected);
    QCOMPARE(dialog.startFolder(), expected);
    QVERIFY(!dialog.run()); // Save As cancelled
    QCOMPARE(desktop.lastSaveInitialPath, expected);
    QVERIFY(!helper.ran());
}

void ResultsCommandsTest::zipEntryNames() {
    // The dialog remembers the names it has given out, so the calls below build on each other and
    // their order matters.
    ZipEmailDialog dialog({});
    const QString decomposed = QStringLiteral("Cafe") + QChar(0x0301) + QStringLiteral(".ppt");
    // The letter e followed by a combining acute accent is joined into the single character
    // U+00E9, which code page 437 can hold.
    QCOMPARE(dialog.entryName(decomposed), QStringLiteral("Caf") + QChar(0x00E9) + QStringLiteral(".ppt"));
    QVERIFY(!dialog.duplicatesRenamed());
    // Names code page 437 cannot hold are stored in UTF-8, whole.
    QCOMPARE(dialog.entryName(QString(QChar(0x65E5)) + QChar(0x672C) + QStringLiteral(".ppt")),
             QString(QChar(0x65E5)) + QChar(0x672C) + QStringLiteral(".ppt"));
    QCOMPARE(dialog.entryName(QStringLiteral("\u65e5\u672c\u8a9e U\u0308berblick.ppt")),
             QStringLiteral("\u65e5\u672c\u8a9e \u00dcberblick.ppt"));
    QCOMPARE(dialog.entryName(QStringLiteral("Report.ppt")), QStringLiteral("Report.ppt"));
    // Names that differ only in letter case count as different, so no number is added and
    // duplicatesRenamed() stays false.
    QCOMPARE(dialog.entryName(QStringLiteral("report.ppt")), QStringLiteral("report.ppt"));
    QVERIFY(!dialog.duplicatesRenamed());
    QCOMPARE(dialog.entryName(QStringLiteral("Report.ppt")), QStringLiteral("Report #2.ppt"));
    QVERIFY(dialog.duplicatesRenamed());
    // The count goes on from the last one used: the third "Report.ppt" becomes #3 and does not
    // clash with the #2 given out before.
    QCOMPARE(dialog.entryName(QStringLiteral("Report.ppt")), QStringLiteral("Report #3.ppt"));
    QCOMPARE(dialog.entryName(QStringLiteral("my.deck.ppt")), QStringLiteral("my.deck.ppt"));
    // The number goes before the first dot and not before the last, so "my.deck.ppt" becomes "my
    // #2.deck.ppt". A name without a dot gets it at the end, as README shows.
    QCOMPARE(dialog.entryName(QStringLiteral("my.deck.ppt")), QStringLiteral("my #2.deck.ppt"));
    QCOMPARE(dialog.entryName(QStringLiteral("README")), QStringLiteral("README"));
    QCOMPARE(dialog.entryName(QStringLiteral("README")), QStringLiteral("README #2"));
}

void ResultsCommandsTest::details_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("kind");
    QTest::newRow("pending") << int(FileState::Pending) << int(DetailsKind::None);
    QTest::newRow("running") << int(FileState::Running) << int(DetailsKind::None);
    QTest::newRow("compressed") << int(FileState::Compressed) << int(DetailsKind::Successful);
    QTest::newRow("not reduced") << int(FileState::NotReduced) << int(DetailsKind::Successful);
    // A cancelled row shares the kind of a failed one, and a file that was not reduced still
    // counts as successful, since it has a result to describe.
    QTest::newRow("failed") << int(FileState::Failed) << int(DetailsKind::Failed);
    QTest::newRow("cancelled") << int(FileState::Cancelled) << int(DetailsKind::Failed);
}

void ResultsCommandsTest::details() {
    QFETCH(int, state);
    QFETCH(int, kind);
    ResultsRow item;
    item.state = static_cast<FileState>(state);
    QCOMPARE(int(detailsKind(item)), kind);
}

void ResultsCommandsTest::columnTexts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<qulonglong>("original");
    QTest::addColumn<qulonglong>("compressed");
    QTest::addColumn<double>("reduction");
    QTest::addColumn<QStringList>("texts"); // columns 1 to 4
    // Below 1024 the size is given in bytes, still with one decimal. A compressed size of 0 in a
    // pending row is shown as "-", and so is the reduction.
    QTest::newRow("pending") << int(FileState::Pending) << 512ULL << 0ULL << 0.0
                             << QStringList{"Deck.ppt", "512.0 bytes", "-", "-"};
    // Units step by 1024: 2621440 / 1048576 = 2.5 MB and 1536 / 1024 = 1.5 KB. The reduction is
    // cut to one decimal, so 99.94 reads 99.9%.
    QTest::newRow("compressed") << int(FileState::Compressed) << 2621440ULL << 1536ULL << 99.94
                                << QStringList{"Deck.ppt", "2.5 MB", "1.5 KB", "99.9%"};
    // 1100 / 1024 is about 1.07 and reads 1.1 KB. A file that grew keeps its minus sign.
    QTest::newRow("not reduced") << int(FileState::NotReduced) << 1024ULL << 1100ULL << -7.42
                                 << QStringList{"Deck.ppt", "1.0 KB", "1.1 KB", "-7.4%"};
    // 1023 is the last value before the unit changes to KB.
    QTest::newRow("failed") << int(FileState::Failed) << 1023ULL << 0ULL << 0.0
                            << QStringList{"Deck.ppt", "1023.0 bytes", "-", "-"};
}

void ResultsCommandsTest::columnTexts() {
    QFETCH(int, state);
    QFETCH(qulonglong, original);
    QFETCH(qulonglong, compressed);
    QFETCH(double, reduction);
    QFETCH(QStringList, texts);
    ResultsRow item =
        row(QStringLiteral("Deck.ppt"), static_cast<FileState>(state), original, compressed, reduction);
    // The state column gives no text, so the expected list starts at column 1 and is read with
    // column - 1.
    QCOMPARE(columnText(item, StateColumn), QString());
    for (int column = 1; column < statusColumnCount; ++column)
        QCOMPARE(columnText(item, column), texts.at(column - 1));
}

void ResultsCommandsTest::fileMenu() {
    QWidget owner;
    QMenuBar* bar = createResultsMenuBar(&owner);
    const QList<QAction*> top = bar->actions();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top.at(0)->text(), QStringLiteral("&File"));
    QCOMPARE(top.at(1)->text(), QStringLiteral("&Help"));
    QMenu* file = top.at(0)->menu();
    const QList<QAction*> entries = file->actions();
    QCOMPARE(entries.size(), 8);
    QStringList captions;
    for (QAction* entry : entries)
        captions.append(entry->isSeparator() ? QStringLiteral("|") : entry->text());
    // The doubled ampersand is how Qt shows a single one; "Zip & Email" would instead make the
    // next character a keyboard mnemonic.
    QCOMPARE(captions,
             (QStringList{"Open", "Delete", "Details", "|", "Email", "Zip && Email", "|", "Close"}));
    // Grayed as the menu resource has them until the run has finished; Close is always there.
    for (int id : {int(OpenBothCommand), int(OpenOriginalCommand), int(OpenCompressedCommand),
                   int(DeleteOriginalCommand), int(DeleteCompressedCommand), int(DetailsCommand),
                   int(EmailCommand), int(ZipEmailCommand)}) {
        // The search has to reach into submenus: the Both command, for one, is an entry of the
        // Open popup and not of the File menu itself.
        QAction* action = findCommand(file, id);
        QVERIFY2(action, qPrintable(QString::number(id)));
        QVERIFY(!action->isEnabled());
    }
    QVERIFY(findCommand(file, CloseCommand)->isEnabled());
    QCOMPARE(findCommand(top.at(1)->menu(), FaqCommand)->text(),
             QStringLiteral("&Frequently asked questions (online)"));
    QCOMPARE(findCommand(top.at(1)->menu(), AboutCommand)->text(),
             QStringLiteral("&About Trelvane File Compressor"));
    QStringList openItems;
    for (QAction* item : entries.at(0)->menu()->actions())
        openItems.append(item->text());
    QCOMPARE(openItems, (QStringList{"Both", "Original", "Compressed"}));
    QCOMPARE(entries.at(1)->menu()->actions().size(), 2);

    CommandStates states;
    // Three flags are set and the others keep their defaults, so the checks below show both that
    // entries are turned on and that the rest stay off.
    states.openPopup = states.openOriginal = states.details = true;
    applyCommandStates(file, states);
    // Popups are told apart by position: entry 0 is Open and entry 1 is Delete. The Open popup can
    // be on while Both inside it is off.
    QVERIFY(entries.at(0)->isEnabled());
    QVERIFY(!entries.at(1)->isEnabled());
    QVERIFY(findCommand(file, OpenOriginalCommand)->isEnabled());
    QVERIFY(!findCommand(file, OpenBothCommand)->isEnabled());
    QVERIFY(findCommand(file, DetailsCommand)->isEnabled());
    QVERIFY(!findCommand(file, EmailCommand)->isEnabled());
}

void ResultsCommandsTest::rowMenu() {
    QWidget owner;
    ResultsRow compressed = row(QStringLiteral("c.ppt"), FileState::Compressed, 100, 50, 50.0);
    std::vector<ResultsRow*> selected{&compressed};
    QMenu* menu = createRowMenu(&owner, commandStates(selected));
    // The menu deletes itself when it is closed. It is not shown in this case, so it is deleted by
    // hand at the end.
    QVERIFY(menu->testAttribute(Qt::WA_DeleteOnClose));
    QStringList captions;
    for (QAction* entry : menu->actions())
        captions.append(entry->isSeparator() ? QStringLiteral("|") : entry->text());
    QCOMPARE(captions, (QStringList{"Open", "Delete", "Details", "|", "Email", "Zip && Email"}));
    // The row menu has the entries of the File menu except Close, with the last separator gone as
    // well.
    QVERIFY(!findCommand(menu, CloseCommand));
    for (int id :
         {int(OpenBothCommand), int(DeleteOriginalCommand), int(DetailsCommand), int(ZipEmailCommand)})
        QVERIFY(findCommand(menu, id)->isEnabled());
    delete menu;
}

// A presentation whose name holds backslashes, colons or dots is stored under one name part: the
// recipient never gets an entry that climbs out of the folder it is unpacked into.
void ResultsCommandsTest::zipEmailNamesAreOneNamePart() {
    trelvane::test::ScriptedDesktop desktop;
    MailHelperStandIn helper;
    QTemporaryDir folder;
    std::vector<ResultsRow> items;
    // On Linux a backslash or colon is an ordinary character in a file name, so these files can
    // really be created. The last two names differ on disk but become the same once the backslash
    // is replaced.
    for (const QString& name :
         {QStringLiteral("..\\..\\.config\\autostart\\x.ppt"), QStringLiteral("C:x.ppt"),
          QStringLiteral("a\\b.ppt"), QStringLiteral("a_b.ppt")}) {
        ResultsRow item;
        item.inputPath = folder.filePath(name);
        item.outputPath = item.inputPath;
        item.state = FileState::Compressed;
        RunFiles::write(item.inputPath, 100);
        items.push_back(item);
    }
    // ".." as a file name part is the folder above, never a file to pack; its entry name is still
    // made harmless.
    QCOMPARE(ZipEmailDialog({}).entryName(QStringLiteral("..")), QStringLiteral("__"));
    QTemporaryDir out;
    const QString archive = out.filePath(QStringLiteral("names.zip"));
    desktop.saveFileChoices.push_back(archive);
    // The pointers are collected after `items` is complete; taken inside the loop above, they
    // could be left dangling when the vector grows.
    std::vector<const ResultsRow*> rows;
    for (const ResultsRow& item : items)
        rows.push_back(&item);
    ZipEmailDialog dialog(rows);
    QVERIFY(dialog.run());
    QVERIFY(!dialog.hasFailed());
    // Backslashes and colons become underscores, while dots inside a longer name stay. Duplicates
    // are looked for after this replacement, so "a\b.ppt" takes "a_b.ppt" and the real "a_b.ppt"
    // becomes "a_b #2.ppt".
    QCOMPARE(archiveEntries(archive),
             (QStringList{".._.._.config_autostart_x.ppt", "C_x.ppt", "a_b.ppt", "a_b #2.ppt"}));
    QVERIFY(dialog.duplicatesRenamed());
    QCOMPARE(helper.arguments(), (QStringList{"--attach", archive}));
}

// A name code page 437 cannot hold whole is stored in UTF-8 (bit 11), not with characters lost;
// names it holds stay in it.
void ResultsCommandsTest::zipEmailKeepsNamesOutsideTheCodePage() {
    trelvane::test::ScriptedDesktop desktop;
    MailHelperStandIn helper;
    QTemporaryDir folder;
    std::vector<ResultsRow> items;
    // Code page 437 holds the second name in full but has neither the Japanese characters of the
    // first nor the euro sign of the third.
    const QStringList names{QStringLiteral("\u65e5\u672c\u8a9e \u00dcberblick.ppt"),
                            QStringLiteral("Caf\u00e9.ppt"), QStringLiteral("\u20ac 5.ppt")};
    for (const QString& name : names) {
        ResultsRow item;
        item.inputPath = folder.filePath(name);
        item.outputPath = item.inputPath;
        item.state = FileState::Compressed;
        RunFiles::write(item.inputPath, 100);
        items.push_back(item);
    }
    const QString archive = folder.filePath(QStringLiteral("names.zip"));
    desktop.saveFileChoices.push_back(archive);
    std::vector<const ResultsRow*> rows;
    for (const ResultsRow& item : items)
        rows.push_back(&item);
    ZipEmailDialog dialog(rows);
    QVERIFY(dialog.run());
    QVERIFY(!dialog.hasFailed());
    // archiveEntries() decodes each name by its own flag, so an entry with the wrong bit set would
    // come back as different text and fail here.
    QCOMPARE(archiveEntries(archive), names);
    // The raw bytes: the first name in UTF-8, the second in code page 437 ("\x82" for e acute).
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains(names[0].toUtf8()));
    QVERIFY(bytes.contains(QByteArray("Caf\x82.ppt")));
    // In UTF-8 the e acute would take two bytes, C3 A9. Their absence shows that the code page is
    // used wherever it suffices.
    QVERIFY(!bytes.contains(names[1].toUtf8()));
    QVERIFY(desktop.messages.empty());
}

void ResultsCommandsTest::zipEmailFolderCannotBeWritten_data() {
    QTest::addColumn<QString>("folder");
    // The folder exists, but nobody can create a file in it, not even root, so the case does not
    // depend on the user who runs it.
    QTest::newRow("folder of the process table") << QStringLiteral("/proc/self");
    QTest::newRow("folder removed after it was chosen") << QStringLiteral("gone");
    QTest::newRow("a file where the folder should be") << QStringLiteral("file");
}

// The archive cannot even be started: the error is shown, nothing is sent, nothing is left.
void ResultsCommandsTest::zipEmailFolderCannotBeWritten() {
    QFETCH(QString, folder);
    trelvane::test::ScriptedDesktop desktop;
    MailHelperStandIn helper;
    RunFiles run;
    QTemporaryDir scratch;
    QString chosenFolder = folder;
    // The folder is named but not created, which looks the same to the dialog as one removed after
    // the choice.
    if (folder == QStringLiteral("gone"))
        chosenFolder = scratch.filePath(QStringLiteral("gone"));
    if (folder == QStringLiteral("file")) {
        chosenFolder = scratch.filePath(QStringLiteral("file"));
        RunFiles::write(chosenFolder, 10);
    }
    desktop.saveFileChoices.push_back(chosenFolder + QStringLiteral("/files.zip"));
    ZipEmailDialog dialog({&run.one, &run.three});
    QVERIFY(dialog.run());
    QVERIFY(dialog.hasFailed());
    QCOMPARE(desktop.messages.size(), std::size_t(1));
    QCOMPARE(desktop.messages[0].kind, MessageKind::Error);
    QVERIFY2(desktop.messages[0].text.startsWith(zipFailure), qPrintable(desktop.messages[0].text));
    // Some cause has to follow the fixed start. Its wording differs between the three folders, so
    // only its presence is checked.
    QVERIFY(desktop.messages[0].text.size() > zipFailure.size());
    QVERIFY(!helper.ran());
    QVERIFY(!QFile::exists(chosenFolder + QStringLiteral("/files.zip")));
    QCOMPARE(filesIn(scratch.path()), folder == QStringLiteral("file") ? QStringList{"file"} : QStringList{});
}

// The disk fills up in the middle of a file (a file size limit, as a full disk does it): the error
// names the cause, the file that was at the chosen name keeps its bytes, no temporary file is left
// and nothing is sent.
void ResultsCommandsTest::zipEmailWriteFailsMidWay() {
    trelvane::test::ScriptedDesktop desktop;
    MailHelperStandIn helper;
    QTemporaryDir folder;
    // The vector gets its full size at once, so the addresses collected in the loop stay valid.
    std::vector<ResultsRow> items(3);
    std::vector<const ResultsRow*> rows;
    for (std::size_t index = 0; index < items.size(); ++index) {
        ResultsRow& item = items[index];
        item.inputPath = folder.filePath(QStringLiteral("deck%1.ppt").arg(index));
        item.outputPath = item.inputPath;
        item.state = FileState::Compressed;
        // One file of 120000 bytes fits below the limit of 200000 set later, two with 240000 do
        // not. The bytes must not shrink, or all three files could fit.
        writeNoise(item.inputPath, 120000);
        rows.push_back(&item);
    }
    const QString archive = folder.filePath(QStringLiteral("files.zip"));
    // A file of three bytes already has the chosen name; it has to be intact after the failure,
    // which is checked at the end.
    RunFiles::write(archive, 3);
    desktop.saveFileChoices.push_back(archive);
    const QStringList before = filesIn(folder.path());

    ZipEmailDialog dialog(rows);
    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write fails instead with
    // EFBIG, whose text is "File too large".
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without special rights.
    limited.rlim_cur = 200000; // the second file does not fit
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked only after the limit and the signal are restored. A failed
    // check returns from the function at once and would leave both in force for the cases that
    // follow.
    const bool ran = dialog.run();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);

    QVERIFY(ran);
    QVERIFY(dialog.hasFailed());
    QCOMPARE(desktop.messages.size(), std::size_t(1));
    QCOMPARE(desktop.messages[0].kind, MessageKind::Error);
    QCOMPARE(desktop.messages[0].text, zipFailure + QStringLiteral("File too large"));
    QVERIFY(!helper.ran());
    QCOMPARE(filesIn(folder.path()), before);
    QFile kept(archive);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray(3, 'x'));
}

// The rows are packed on threads whose stack size the dialog sets itself: a process default that
// no thread could get (larger than any address space) does not stop them.
void ResultsCommandsTest::zipEmailWorkerStackIsItsOwn() {
    ZipEmailCase setUp;
    auto& [desktop, helper, run, archive] = setUp;
    ZipEmailDialog dialog({&run.one, &run.three});
    pthread_attr_t previous;
    QCOMPARE(pthread_getattr_default_np(&previous), 0);
    // A second set of attributes is changed, so `previous` keeps the original default for putting
    // back.
    pthread_attr_t huge;
    QCOMPARE(pthread_getattr_default_np(&huge), 0);
    // 2 to the power of 62 bytes: setting the attribute works, but a thread that takes this
    // default cannot be started.
    QCOMPARE(pthread_attr_setstacksize(&huge, std::size_t(1) << 62), 0);
    QCOMPARE(pthread_setattr_default_np(&huge), 0);
    const bool ran = dialog.run();
    // The default is restored before the result is checked, as a failed check would return early
    // and leave later threads of the process without a usable stack size.
    QCOMPARE(pthread_setattr_default_np(&previous), 0);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&previous);
    QVERIFY(ran);
    QVERIFY(!dialog.hasFailed());
    QVERIFY(desktop.messages.empty());
    QCOMPARE(archiveEntries(archive), (QStringList{"one (Trelvane).ppt", "three (Trelvane).ppt"}));
    QCOMPARE(helper.arguments(), (QStringList{"--attach", archive}));
}

// Supplies main() with the application object that the widget cases need. The include after it is
// required because the class with Q_OBJECT is defined in a .cpp file and not in a header.
QTEST_MAIN(ResultsCommandsTest)
#include "ResultsCommandsTest.moc"
