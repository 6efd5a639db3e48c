/*
 * Drives the batch options dialog as a user would, finding its controls by number, and checks what
 * it shows, which folders it refuses and what it leaves in its options and in the settings store.
 * Each test builds a scratch store first, puts earlier settings into it where it needs them, and
 * then makes the dialog on that store. Where the dialog may ask or report something, a scripted
 * desktop holds the answers queued beforehand and records the messages. Results are read from
 * three places: the dialog's result and visibility, its options, and the stored values.
 */
#include "gui/BatchOptionsDialog.h"
#include "gui/ControlId.h"

#include "batch/StringTable.h"
#include "settings/Registry.h"
#include "tests/gui/support/LayoutChecks.h"
#include "tests/gui/support/MoreInfoCheck.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using trelvane::gui::Answer;
using trelvane::gui::BatchOptionsDialog;
using trelvane::gui::Buttons;
using trelvane::gui::findControl;
using trelvane::gui::MessageKind;

namespace {

// Expected messages are looked up by number in the program's own string table, so the tests pin
// down which message appears and not its wording.
QString text(int id) {
    return QString::fromUtf8(trelvane::stringText(id));
}

// The content is of no interest to the tests, which need a file to exist at the path. A failed
// QVERIFY leaves this helper only; the calling test runs on with the failure recorded.
void writeFile(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// The four controls that belong to "Single folder".
QList<QWidget*> folderControls(const BatchOptionsDialog& dialog) {
    // In order: the folder field, Browse, the copy box and the same-name box. They are enabled and
    // disabled together, so the tests loop over them.
    return {findControl(&dialog, 1121), findControl(&dialog, 1122), findControl(&dialog, 1120),
            findControl(&dialog, 1141)};
}

} // namespace

// QTest runs the private slots in turn and calls a slot once for each row of the slot with the
// same name plus _data. In each test the store is declared before the dialog that refers to it, so
// the dialog is destroyed first.
class BatchOptionsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void defaultFolderIsTheStoredBatchDirectory();
    void radioRules();
    void sameFolderAcceptsAtOnce_data();
    void sameFolderAcceptsAtOnce();
    void refusals_data();
    void refusals();
    void missingFolderIsCreated();
    void existingFolderIsAcceptedAndStored();
    void storedFolderIsTheNextDefault();
    void browse();
    void moreInfo();
    void filesAtOnce_data();
    void filesAtOnce();
};

// With nothing stored, every box starts unticked, the folder is empty and "Same folder as
// original" is chosen.
void BatchOptionsDialogTest::defaults() {
    trelvane::test::ScratchSettingsStore scratch;
    BatchOptionsDialog dialog(scratch.store(), {});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Batch Processing"));
    QCOMPARE(dialog.property("templateId").toInt(), 151);
    // An ampersand marks the letter that works as the keyboard shortcut. The caption also serves
    // as the failure text when no box has the number.
    const struct {
        int id;
        const char* caption;
    } checks[] = {{1007, "&Flatten embedded documents"},
                  {1117, "&Overwrite compressed files if they already exist"},
                  {1120, "&Copy files that don't compress to this folder"},
                  {1141, "Sa&ve compressed files with same name as original"}};
    for (const auto& check : checks) {
        auto* box = findControl<QCheckBox>(&dialog, check.id);
        QVERIFY2(box, check.caption);
        QCOMPARE(box->text(), QString::fromUtf8(check.caption));
        QVERIFY(!box->isChecked());
    }
    auto* same = findControl<QRadioButton>(&dialog, 1118);
    auto* single = findControl<QRadioButton>(&dialog, 1119);
    QCOMPARE(same->text(), QStringLiteral("S&ame folder as original"));
    QCOMPARE(single->text(), QStringLiteral("&Single folder"));
    QVERIFY(same->isChecked());
    QVERIFY(!single->isChecked());
    QCOMPARE(findControl<QLineEdit>(&dialog, 1121)->text(), QString());
    QCOMPARE(findControl<QPushButton>(&dialog, 1122)->text(), QStringLiteral("&Browse..."));
    QCOMPARE(findControl<QPushButton>(&dialog, 188)->text(), QStringLiteral("More &Info"));
    // Being the default button, number 1 is the one that Enter presses.
    QVERIFY(findControl<QPushButton>(&dialog, 1)->isDefault());
    QCOMPARE(findControl<QPushButton>(&dialog, 2)->text(), QStringLiteral("Cancel"));
    // "Same folder" is chosen at the start, so the controls of the other choice must be off from
    // the beginning, not just after a first click.
    for (QWidget* control : folderControls(dialog))
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(dialog.findChild<QGroupBox*>()->title() == QStringLiteral("Batch processing options"));
    // The check returns one text for each problem it finds; joining them puts the whole list into
    // the failure message.
    const QStringList problems = trelvane::test::layoutProblems(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void BatchOptionsDialogTest::defaultFolderIsTheStoredBatchDirectory() {
    trelvane::test::ScratchSettingsStore scratch;
    // Stored before the dialog is made, because the field is read below without the dialog ever
    // being opened. The folder is shown as it stands, space included, and nothing here creates it.
    trelvane::Registry(scratch.store()).setBatchDirectory("/srv/compressed talks");
    BatchOptionsDialog dialog(scratch.store(), {});
    QCOMPARE(findControl<QLineEdit>(&dialog, 1121)->text(), QStringLiteral("/srv/compressed talks"));
}

void BatchOptionsDialogTest::radioRules() {
    trelvane::test::ScratchSettingsStore scratch;
    BatchOptionsDialog dialog(scratch.store(), {});
    auto* folder = findControl<QLineEdit>(&dialog, 1121);
    // click() goes through the button's signals as a user's click does, so the enabling rules run;
    // the two radio buttons exclude each other.
    findControl<QRadioButton>(&dialog, 1119)->click();
    for (QWidget* control : folderControls(dialog))
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(!findControl<QRadioButton>(&dialog, 1118)->isChecked());
    // Gives the field and the box something to lose, so that the way back can show that switching
    // them off clears neither.
    folder->setText(QStringLiteral("/somewhere"));
    findControl<QCheckBox>(&dialog, 1141)->setChecked(true);

    findControl<QRadioButton>(&dialog, 1118)->click();
    for (QWidget* control : folderControls(dialog))
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    // Disabled controls keep what they hold.
    QCOMPARE(folder->text(), QStringLiteral("/somewhere"));
    QVERIFY(findControl<QCheckBox>(&dialog, 1141)->isChecked());
}

// All four combinations of the two boxes that do not depend on the folder choice; each must reach
// the options independently of the other.
void BatchOptionsDialogTest::sameFolderAcceptsAtOnce_data() {
    QTest::addColumn<bool>("flatten");
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("nothing ticked") << false << false;
    QTest::newRow("flatten") << true << false;
    QTest::newRow("overwrite") << false << true;
    QTest::newRow("both") << true << true;
}

void BatchOptionsDialogTest::sameFolderAcceptsAtOnce() {
    QFETCH(bool, flatten);
    QFETCH(bool, overwrite);
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    BatchOptionsDialog dialog(scratch.store(), {QStringLiteral("/a/b.ppt"), QStringLiteral("/a/c.ppt")});
    // open() shows the dialog and returns at once, where exec() would block the test before it
    // could click anything.
    dialog.open();
    // Ticked while "Single folder" was chosen, with a folder that would be refused: not consulted.
    findControl<QRadioButton>(&dialog, 1119)->click();
    findControl<QLineEdit>(&dialog, 1121)->setText(QStringLiteral("relative/folder"));
    findControl<QCheckBox>(&dialog, 1120)->setChecked(true);
    findControl<QCheckBox>(&dialog, 1141)->setChecked(true);
    findControl<QRadioButton>(&dialog, 1118)->click();
    findControl<QCheckBox>(&dialog, 1007)->setChecked(flatten);
    findControl<QCheckBox>(&dialog, 1117)->setChecked(overwrite);

    QTest::mouseClick(findControl<QPushButton>(&dialog, 1), Qt::LeftButton);
    // QCOMPARE wants both sides to have one type, hence the conversion of the enumerator to int.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QVERIFY(desktop.messages.empty());
    const trelvane::BatchOptions& options = dialog.options();
    QVERIFY(options.sameFolder);
    QCOMPARE(options.flattenDocuments, flatten);
    QCOMPARE(options.overwriteExisting, overwrite);
    // Boxes 1120 and 1141 are still ticked, though disabled. With "Same folder" chosen their state
    // must not get into the options.
    QVERIFY(!options.copyUncompressed);
    QVERIFY(!options.keepOriginalName);
    // The unused folder is not remembered either: no value for it has been written.
    QVERIFY(!scratch.string("Batch Directory"));
}

void BatchOptionsDialogTest::refusals_data() {
    // folder: relative to a scratch folder holding "talks/one.ppt" and a file "file.txt", or
    // written as given when it starts with "!".
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("keepName");
    QTest::addColumn<QList<int>>("answers"); // 1 = Yes, 0 = No, to the questions in order
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<bool>("stored");
    // The path exists but is a file, so there is nothing to offer to create, and the error comes
    // straight away.
    QTest::newRow("a file") << "file.txt" << false << QList<int>{} << QList<int>{168} << false;
    // Two messages: the offer to create the folder is accepted, creating it fails because file.txt
    // is not a folder, and the error follows.
    QTest::newRow("below a file, create")
        << "file.txt/out" << false << QList<int>{1} << QList<int>{174, 168} << false;
    // Declining the offer is an answer in itself, so no error comes after the question.
    QTest::newRow("missing, not created") << "new/out" << false << QList<int>{0} << QList<int>{174} << false;
    // Keeping the names would put the compressed file over the listed talks/one.ppt. The folder
    // itself is fine and is already stored when this refusal comes, hence true in the last column.
    QTest::newRow("folder of a listed file, same names")
        << "talks" << true << QList<int>{} << QList<int>{177} << true;
    // The trailing slash makes the text differ from the folder of the listed file, so comparing
    // the two as plain text would let this one through.
    QTest::newRow("same folder written with a slash")
        << "talks/" << true << QList<int>{} << QList<int>{177} << true;
    QTest::newRow("empty") << "!" << false << QList<int>{} << QList<int>{168} << false;
    QTest::newRow("relative") << "!talks" << false << QList<int>{} << QList<int>{168} << false;
}

// Every row ends with the dialog still open. The rows differ in the messages on the way, in
// whether the folder was stored and in where the focus ends.
void BatchOptionsDialogTest::refusals() {
    QFETCH(QString, folder);
    QFETCH(bool, keepName);
    QFETCH(QList<int>, answers);
    QFETCH(QList<int>, messages);
    QFETCH(bool, stored);
    QTemporaryDir scratchFolder;
    QVERIFY(scratchFolder.isValid());
    const QString root = scratchFolder.path();
    QVERIFY(QDir(root).mkdir(QStringLiteral("talks")));
    writeFile(root + QStringLiteral("/talks/one.ppt"));
    writeFile(root + QStringLiteral("/file.txt"));
    // "talks" becomes the scratch folder plus "/talks", while "!talks" is typed as the relative
    // path "talks" and "!" alone as an empty field.
    const QString typed =
        folder.startsWith(QLatin1Char('!')) ? folder.mid(1) : root + QLatin1Char('/') + folder;

    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    // The answers have to be queued before the click, since the dialog asks its questions while it
    // handles OK.
    for (int answer : answers)
        desktop.answers.push_back(answer ? Answer::Yes : Answer::No);
    // The file that shares the folder "talks" comes second, so a check that looked at the first
    // file alone would miss it.
    BatchOptionsDialog dialog(scratch.store(), {root + QStringLiteral("/elsewhere/x.ppt"),
                                                root + QStringLiteral("/talks/one.ppt")});
    dialog.open();
    findControl<QRadioButton>(&dialog, 1119)->click();
    auto* edit = findControl<QLineEdit>(&dialog, 1121);
    edit->setText(typed);
    findControl<QCheckBox>(&dialog, 1141)->setChecked(keepName);
    // Starts the focus away from the folder field, so that finding it there afterwards shows that
    // the refusal moved it.
    findControl<QPushButton>(&dialog, 2)->setFocus();

    QTest::mouseClick(findControl<QPushButton>(&dialog, 1), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    // 0 is also the value of QDialog::Rejected, so it is the visibility checked above that tells a
    // refused OK from a closed dialog.
    QCOMPARE(dialog.result(), 0);
    // A wrong count ends the test here, which keeps the indexing below within the recorded
    // messages.
    QCOMPARE(int(desktop.messages.size()), messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        const auto& message = desktop.messages[static_cast<std::size_t>(i)];
        QCOMPARE(message.text, text(messages[i]));
        // 174 is the question whether to create the folder and needs Yes and No; the other
        // messages just report, with OK alone.
        if (messages[i] == 174) {
            QCOMPARE(message.kind, MessageKind::Warning);
            QCOMPARE(message.buttons, Buttons::YesNo);
        } else {
            QCOMPARE(message.kind, MessageKind::Error);
            QCOMPARE(message.buttons, Buttons::Ok);
        }
    }
    // A refusal puts the focus on the folder field; "No" to the question leaves it where it was.
    if (messages.last() != 174)
        QCOMPARE(dialog.focusWidget(), edit);
    QCOMPARE(edit->text(), typed);
    // Tests for presence alone; the value is read only when there should be one. It is stored
    // exactly as typed, so "talks/" keeps its slash.
    QCOMPARE(bool(scratch.string("Batch Directory")), stored);
    if (stored)
        QCOMPARE(QString::fromStdString(*scratch.string("Batch Directory")), typed);
    // Matters for the row "new/out": after the answer No, not even its upper folder may have been
    // made.
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/new")));
}

void BatchOptionsDialogTest::missingFolderIsCreated() {
    QTemporaryDir scratchFolder;
    // None of the three levels below the scratch folder exists, so one Yes has to create the whole
    // chain.
    const QString target = scratchFolder.path() + QStringLiteral("/out/2026/december");
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    desktop.answers.push_back(Answer::Yes);
    BatchOptionsDialog dialog(scratch.store(), {scratchFolder.path() + QStringLiteral("/a.ppt")});
    dialog.open();
    findControl<QRadioButton>(&dialog, 1119)->click();
    findControl<QLineEdit>(&dialog, 1121)->setText(target);
    findControl<QCheckBox>(&dialog, 1120)->setChecked(true);
    findControl<QCheckBox>(&dialog, 1141)->setChecked(true);
    findControl<QCheckBox>(&dialog, 1117)->setChecked(true);

    QTest::mouseClick(findControl<QPushButton>(&dialog, 1), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // After a successful creation the question stays the only message.
    QCOMPARE(int(desktop.messages.size()), 1);
    QCOMPARE(desktop.messages.front().text, text(174));
    QVERIFY(QFileInfo(target).isDir());
    // value_or turns a missing value into an empty text, which fails the comparison instead of
    // reading an empty optional.
    QCOMPARE(QString::fromStdString(scratch.string("Batch Directory").value_or("")), target);
    const trelvane::BatchOptions& options = dialog.options();
    QVERIFY(!options.sameFolder);
    QCOMPARE(QString::fromStdString(options.singleFolder), target);
    QVERIFY(options.copyUncompressed);
    QVERIFY(options.keepOriginalName);
    QVERIFY(options.overwriteExisting);
    QVERIFY(!options.flattenDocuments);
}

// The case next to the refusal with message 177: the folder is again that of the listed files, but
// the same-name box is left unticked, so OK goes through without a message.
void BatchOptionsDialogTest::existingFolderIsAcceptedAndStored() {
    QTemporaryDir scratchFolder;
    const QString root = scratchFolder.path();
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    // The folder of a listed file is fine as long as the compressed files get other names.
    BatchOptionsDialog dialog(scratch.store(),
                              {root + QStringLiteral("/a.ppt"), root + QStringLiteral("/b.pps")});
    dialog.open();
    findControl<QRadioButton>(&dialog, 1119)->click();
    findControl<QLineEdit>(&dialog, 1121)->setText(root);
    QTest::mouseClick(findControl<QPushButton>(&dialog, 1), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(desktop.messages.empty());
    QCOMPARE(QString::fromStdString(scratch.string("Batch Directory").value_or("")), root);
    QVERIFY(!dialog.options().sameFolder);
    QVERIFY(!dialog.options().keepOriginalName);
    QVERIFY(!dialog.options().copyUncompressed);
}

void BatchOptionsDialogTest::storedFolderIsTheNextDefault() {
    QTemporaryDir scratchFolder;
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    {
        BatchOptionsDialog dialog(scratch.store(), {});
        findControl<QRadioButton>(&dialog, 1119)->click();
        findControl<QLineEdit>(&dialog, 1121)->setText(scratchFolder.path());
        // Called directly on a dialog that was never shown: checking and storing the folder must
        // be part of accept() and not of the button's click alone.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // A new store reads the file again: the value was written, not only kept.
    trelvane::RegistryStore reread;
    BatchOptionsDialog next(reread, {});
    QCOMPARE(findControl<QLineEdit>(&next, 1121)->text(), scratchFolder.path());
    // The folder is remembered but the choice is not: the next dialog starts with "Same folder"
    // again.
    QVERIFY(findControl<QRadioButton>(&next, 1118)->isChecked());
}

void BatchOptionsDialogTest::browse() {
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    trelvane::Registry(scratch.store()).setBatchDirectory("/start/here");
    BatchOptionsDialog dialog(scratch.store(), {});
    dialog.open();
    findControl<QRadioButton>(&dialog, 1119)->click();
    auto* edit = findControl<QLineEdit>(&dialog, 1121);

    // The scripted desktop hands this out as the folder picked; it must be queued before Browse is
    // clicked.
    desktop.folderChoices.push_back(QStringLiteral("/chosen/folder"));
    QTest::mouseClick(findControl<QPushButton>(&dialog, 1122), Qt::LeftButton);
    QCOMPARE(edit->text(), QStringLiteral("/chosen/folder"));
    // The picker opens at the folder the field held before the click.
    QCOMPARE(desktop.lastFolderInitial, QStringLiteral("/start/here"));

    // A null text stands for a cancelled picker. The field must then keep the earlier choice and
    // not be emptied.
    desktop.folderChoices.push_back(QString()); // cancelled
    QTest::mouseClick(findControl<QPushButton>(&dialog, 1122), Qt::LeftButton);
    QCOMPARE(edit->text(), QStringLiteral("/chosen/folder"));
    QVERIFY(dialog.isVisible());
}

void BatchOptionsDialogTest::moreInfo() {
    trelvane::test::ScratchSettingsStore scratch;
    BatchOptionsDialog dialog(scratch.store(), {});
    trelvane::test::checkMoreInfo(dialog);
}

// The first row is the delicate one: OK with the number left alone writes nothing, so the default
// is not turned into a stored number.
void BatchOptionsDialogTest::filesAtOnce_data() {
    QTest::addColumn<int>("stored"); // 0: nothing stored
    QTest::addColumn<int>("chosen"); // 0: left as shown
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("afterwards"); // -1: nothing stored
    QTest::newRow("nothing stored, left alone") << 0 << 0 << true << -1;
    QTest::newRow("nothing stored, seven chosen") << 0 << 7 << true << 7;
    QTest::newRow("three stored, left alone") << 3 << 0 << true << 3;
    QTest::newRow("three stored, one chosen") << 3 << 1 << true << 1;
    QTest::newRow("cancelled") << 3 << 5 << false << 3;
}

// The spin box shows the run's number of files at once (by default the processors) and an
// accepted OK stores a changed number; Cancel stores nothing.
void BatchOptionsDialogTest::filesAtOnce() {
    QFETCH(int, stored);
    QFETCH(int, chosen);
    QFETCH(bool, accepted);
    QFETCH(int, afterwards);
    trelvane::test::ScratchSettingsStore scratch;
    // 0 means that the store is left without the value, which makes the dialog fall back to the
    // default.
    if (stored != 0)
        trelvane::Registry(scratch.store()).setFilesAtOnce(stored);
    BatchOptionsDialog dialog(scratch.store(), {});
    auto* box = findControl<QSpinBox>(&dialog, 1074);
    QVERIFY(box);
    // The default depends on the machine, so the expected number is asked from the same store and
    // not written down here.
    QCOMPARE(box->value(), trelvane::Registry(scratch.store()).filesAtOnce());
    QCOMPARE(box->minimum(), 1);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("filesAtOnceLabel"));
    QVERIFY(label);
    // The buddy is the control that gets the focus when the label's shortcut is pressed.
    QCOMPARE(label->buddy(), box);
    if (chosen != 0)
        box->setValue(chosen);
    if (accepted)
        dialog.accept();
    else
        dialog.reject();
    const std::optional<std::uint32_t> value = scratch.integer("Files At Once");
    // Folds "no value" into -1, which no row uses as a real number, so one comparison covers both
    // presence and value.
    QCOMPARE(value ? static_cast<int>(*value) : -1, afterwards);
}

// Supplies main and the QApplication, so this file becomes a test program of its own.
QTEST_MAIN(BatchOptionsDialogTest)
#include "BatchOptionsDialogTest.moc"
