/*
 * Opens windows and run dialogs of the desktop program and checks them for layout faults,
 * mnemonics, tab order and growth on resizing. Two tables hold a maker for each window; the _data
 * functions turn table positions into test rows, and each table-driven test makes its window
 * afresh on a scratch store. Language and font belong to the whole process, so guard objects set
 * them before a window is made and put them back once it is gone. The fault finding lies in the
 * functions of LayoutChecks.h, which the first test tries on a dialog with known faults.
 */
#include "gui/AboutDialog.h"
#include "gui/AddFolders.h"
#include "gui/BatchOptionsDialog.h"
#include "gui/CancelDialog.h"
#include "gui/CompressionSettingsDialog.h"
#include "gui/ControlId.h"
#include "gui/CustomDisplaysDialog.h"
#include "gui/EmbeddedDocumentsDialog.h"
#include "gui/ErrorDialog.h"
#include "gui/FailureDetailsDialog.h"
#include "gui/FlattenPromptDialog.h"
#include "gui/MainWindow.h"
#include "gui/OptionsDialog.h"
#include "gui/SuccessDetailsDialog.h"
#include "gui/Texts.h"

#include "engine/api/JobSettings.h"
#include "tests/gui/support/LayoutChecks.h"
#include "tests/gui/support/ScratchSettingsStore.h"
#include "tests/gui/support/ScriptedDesktop.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

using trelvane::gui::findControl;

namespace {

// A window of the desktop program as it opens, made with the store of the test.
using WindowMaker = std::function<std::unique_ptr<QWidget>(trelvane::RegistryStore&)>;

// One row of the table below. Tests refer to a window by its position there, and the name goes
// into the names of their rows.
struct Window {
    const char* name;
    WindowMaker make;
    // 0 when no control is expected to grow; largerWindowGrowsItsList_data then makes no row for
    // the window.
    int growingControl; // the control that takes the room a larger window gives
    bool growsDown;     // ... in height too
};

// Static, so a reference handed to a dialog stays valid however long the dialog lives. The one
// object serves every Options window of the process, so a change made to it in one test is still
// there in the next.
trelvane::JobSettings& optionsSettings() {
    static trelvane::JobSettings settings;
    return settings;
}

// The table is built before main() runs, when there is no QApplication yet. That is why it holds
// makers and not windows: a maker is called only inside a test. The order matters, because
// tabOrder_data keeps its expected lists by the same positions; a window added here needs a list
// at the same place there.
const Window windows[] = {
    {"main window", [](auto& store) { return std::make_unique<trelvane::gui::MainWindow>(store); }, 1115,
     true},
    {"Compression Settings",
     [](auto& store) { return std::make_unique<trelvane::gui::CompressionSettingsDialog>(store); }, 1052,
     false},
    {"Custom Displays",
     [](auto& store) { return std::make_unique<trelvane::gui::CustomDisplaysDialog>(store); }, 1007, true},
    {"Options",
     [](auto& store) { return std::make_unique<trelvane::gui::OptionsDialog>(store, optionsSettings()); },
     1001, false},
    {"Batch Processing",
     [](auto& store) {
         return std::make_unique<trelvane::gui::BatchOptionsDialog>(store,
                                                                    QStringList{QStringLiteral("/a.ppt")});
     },
     1121, false},
    {"Adding Files", [](auto&) { return std::make_unique<trelvane::gui::AddFolders>(); }, 1152, false},
    {"About", [](auto& store) { return std::make_unique<trelvane::gui::AboutDialog>(store); }, 0, false},
    {"About Embedded Documents",
     [](auto&) { return std::make_unique<trelvane::gui::EmbeddedDocumentsDialog>(); }, 1018, false},
};

// The dialogs of a run, whose own tests lay them out in English: here in German.
const std::pair<const char*, WindowMaker> runDialogs[] = {
    {"Flatten embedded documents?",
     [](auto& store) { return std::make_unique<trelvane::gui::FlattenPromptDialog>(store); }},
    {"Cancel Compression", [](auto&) { return std::make_unique<trelvane::gui::CancelDialog>(); }},
    {"Compression Successful",
     [](auto&) {
         // The sample figures agree with each other: 1 - 2.0 / 8.3 = 0.759, a saving of 75.9%.
         return std::make_unique<trelvane::gui::SuccessDetailsDialog>(
             QStringLiteral("/home/ann/Talks/Quarterly review.ppt"), QStringLiteral("8.3 MB"),
             QStringLiteral("/home/ann/Compressed/Quarterly review (Trelvane).ppt"), QStringLiteral("2.0 MB"),
             QStringLiteral("75.9%"));
     }},
    {"Compression Failed",
     [](auto&) {
         // The text is fetched when the dialog is made, not when the table is built, so the lookup
         // happens with the test's language already installed.
         return std::make_unique<trelvane::gui::FailureDetailsDialog>(
             QStringLiteral("/home/ann/Talks/Budget.docx"), trelvane::gui::uiText(192));
     }},
    {"Error",
     [](auto& store) {
         return std::make_unique<trelvane::gui::ErrorDialog>(
             QStringLiteral("Input file:  /a.ppt\r\nOutput file: /b.ppt\r\nThe compound file is damaged."),
             store);
     }},
};

// The application font, larger by a factor while the object lives.
class ScaledFont {
public:
    // Has to be made before the window it is meant for. A 10 point font becomes 15 points with
    // factor 1.5; factor 1.0 leaves the size as it was.
    explicit ScaledFont(double factor) : original_(QApplication::font()) {
        QFont larger = original_;
        larger.setPointSizeF(original_.pointSizeF() * factor);
        QApplication::setFont(larger);
    }
    ~ScaledFont() { QApplication::setFont(original_); }
    // A copy would set the font back when it died, while the first object still counted on the
    // larger one.
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;

private:
    QFont original_;
};

// The windows in German while the object lives (when asked for), in English again afterwards.
class Language {
public:
    // For English nothing is installed and installed() stays false. Tests compare installed() with
    // the language they asked for, so a German row fails if its translations did not load, rather
    // than passing on English texts.
    explicit Language(bool german) {
        if (german)
            installed_ = trelvane::gui::installTranslations(QLocale(QLocale::German, QLocale::Germany));
    }
    // Runs for English rows too, where nothing had been installed.
    ~Language() { trelvane::gui::removeTranslations(); }
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;
    bool installed() const { return installed_; }

private:
    bool installed_ = false;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, and calls a slot ending in
// _data before the test of that name to fill its rows.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void checkerFindsTheFaults();
    void laidOutWithoutFaults_data();
    void laidOutWithoutFaults();
    void mnemonicsReachTheirControls_data();
    void mnemonicsReachTheirControls();
    void runDialogsInGerman_data();
    void runDialogsInGerman();
    void tabOrder_data();
    void tabOrder();
    void largerWindowGrowsItsList_data();
    void largerWindowGrowsItsList();
};

// The checker itself, on a window with one fault of each kind.
void WindowLayoutTest::checkerFindsTheFaults() {
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    // Has a mnemonic and ends in a colon, but gets no buddy.
    auto* unbound = new QLabel(QStringLiteral("&Name:"), &window);
    unbound->setObjectName(QStringLiteral("unbound"));
    // Gets no accessible name. It does get a buddy label further down, which shows that a label
    // alone does not satisfy the checker.
    auto* unnamed = new QLineEdit(&window);
    unnamed->setObjectName(QStringLiteral("unnamed"));
    auto* kindLabel = new QLabel(QStringLiteral("&Kind:"), &window);
    auto* kind = new QComboBox(&window);
    kind->setObjectName(QStringLiteral("kind"));
    kindLabel->setBuddy(kind);
    // Differs from the "Kind:" of its label, the mismatch to be reported.
    kind->setAccessibleName(QStringLiteral("Sort"));
    auto* narrow = new QLabel(QStringLiteral("A text far wider than its place"), &window);
    narrow->setObjectName(QStringLiteral("narrow"));
    // 20 pixels cannot hold the text, and the layout may not go beyond this maximum.
    narrow->setMaximumWidth(20);
    // Its N clashes with that of "&Name:", for the mnemonic check at the end.
    auto* again = new QLabel(QStringLiteral("&Number:"), &window);
    again->setBuddy(unnamed);
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* control :
         {static_cast<QWidget*>(unbound), static_cast<QWidget*>(unnamed), static_cast<QWidget*>(kindLabel),
          static_cast<QWidget*>(kind), static_cast<QWidget*>(narrow), static_cast<QWidget*>(again)})
        layout->addWidget(control);
    // Placed by hand over the edit, outside the layout.
    auto* stray = new QPushButton(QStringLiteral("Stray"), &window);
    stray->setObjectName(QStringLiteral("stray"));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Only after the window is exposed has the layout given the edit its place. mapTo turns that
    // place into window coordinates, which are those of the button's parent.
    stray->setGeometry(QRect(unnamed->mapTo(&window, QPoint(0, 0)), unnamed->size()));
    const QString problems = trelvane::test::layoutProblems(&window).join(QLatin1Char('\n'));
    // Each expected piece is looked for anywhere in the joined report, so further faults in it do
    // no harm.
    for (const char* expected : {"unbound \"&Name:\" has no buddy", "unnamed has no accessible name",
                                 "kind is called \"Sort\", its label \"&Kind:\"", "narrow \"A text far wider",
                                 "unnamed overlaps stray \"Stray\""})
        QVERIFY2(problems.contains(QString::fromUtf8(expected)),
                 qPrintable(expected + ("\nin\n" + problems)));
    // The same letter twice, in either order.
    const QString mnemonics = trelvane::test::mnemonicProblems(&window).join(QLatin1Char('\n'));
    QVERIFY2(mnemonics.contains(QStringLiteral("share the letter n")), qPrintable(mnemonics));
}

void WindowLayoutTest::laidOutWithoutFaults_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("fontFactor");
    QTest::addColumn<bool>("german"); // the longer German texts fit too
    // Eight windows, two languages and two font sizes give 32 rows, with names such as "About,
    // German, font 1.5 times larger".
    for (int index = 0; index < int(std::size(windows)); ++index)
        for (const bool german : {false, true}) {
            const char* language = german ? ", German" : "";
            QTest::addRow("%s%s, usual font", windows[index].name, language) << index << 1.0 << german;
            QTest::addRow("%s%s, font 1.5 times larger", windows[index].name, language)
                << index << 1.5 << german;
        }
}

void WindowLayoutTest::laidOutWithoutFaults() {
    QFETCH(int, window);
    QFETCH(double, fontFactor);
    QFETCH(bool, german);
    // The order of these locals matters. They are destroyed in reverse, so the window goes first,
    // while its font, desktop, store and language are still in place.
    const Language language(german);
    QCOMPARE(language.installed(), german);
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    const ScaledFont font(fontFactor);
    const std::unique_ptr<QWidget> shown = windows[window].make(scratch.store());
    // No show() is needed before this call: the checker shows the window itself and shrinks it as
    // far as its layout allows.
    const QStringList problems = trelvane::test::layoutProblems(shown.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void WindowLayoutTest::mnemonicsReachTheirControls_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<bool>("german");
    // Each language has its own row, since letters that are distinct in one can clash in the
    // other. Font size has no part in this, so there is no column for it.
    for (int index = 0; index < int(std::size(windows)); ++index) {
        QTest::addRow("%s", windows[index].name) << index << false;
        QTest::addRow("%s, German", windows[index].name) << index << true;
    }
}

void WindowLayoutTest::mnemonicsReachTheirControls() {
    QFETCH(int, window);
    QFETCH(bool, german);
    const Language language(german);
    QCOMPARE(language.installed(), german);
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    const std::unique_ptr<QWidget> shown = windows[window].make(scratch.store());
    const QStringList problems = trelvane::test::mnemonicProblems(shown.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void WindowLayoutTest::runDialogsInGerman_data() {
    QTest::addColumn<int>("dialog");
    QTest::addColumn<double>("fontFactor");
    // Five dialogs at two font sizes give ten rows.
    for (int index = 0; index < int(std::size(runDialogs)); ++index) {
        QTest::addRow("%s, usual font", runDialogs[index].first) << index << 1.0;
        QTest::addRow("%s, font 1.5 times larger", runDialogs[index].first) << index << 1.5;
    }
}

void WindowLayoutTest::runDialogsInGerman() {
    QFETCH(int, dialog);
    QFETCH(double, fontFactor);
    const Language language(true);
    QVERIFY(language.installed());
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    const ScaledFont font(fontFactor);
    const std::unique_ptr<QWidget> shown = runDialogs[dialog].second(scratch.store());
    // Both checks go into one list, so a failure reports layout and mnemonic faults together.
    QStringList problems = trelvane::test::layoutProblems(shown.get());
    problems += trelvane::test::mnemonicProblems(shown.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void WindowLayoutTest::tabOrder_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<QList<int>>("controls"); // the controls Tab reaches, in order
    // One list for each entry of windows, in the same order. The first id of a list is also where
    // tabOrder starts its walk, so no list may be empty.
    const QList<QList<int>> orders = {
        {1115, 1000, 1149, 1116, 1006, 1009, 1113, 1068, 1001},
        {1057, 1050, 1070, 1072, 1053, 1051, 1052, 1045, 1, 2},
        {1007, 1008, 1009, 1000, 1006, 1, 2},
        {1054, 188, 1001, 1003, 1004, 1051, 1, 2},
        {1007, 188, 1117, 1074, 1118, 1119, 1121, 1122, 1120, 1141, 1, 2},
        {2},
        {1039, 1},
        {2},
    };
    for (int index = 0; index < int(std::size(windows)); ++index)
        QTest::addRow("%s", windows[index].name) << index << orders[index];
}

void WindowLayoutTest::tabOrder() {
    QFETCH(int, window);
    QFETCH(QList<int>, controls);
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    const std::unique_ptr<QWidget> shown = windows[window].make(scratch.store());
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    // The focus chain from the first of them, each control that takes the focus with Tab once. A
    // control that hands its focus on (a spin box's edit to its box) is reached as the one it
    // hands to.
    QWidget* first = findControl(shown.get(), controls.front());
    QVERIFY(first);
    QList<int> reached;
    QWidget* widget = first;
    // The focus chain is a ring that also runs through widgets Tab does not stop at, so the walk
    // ends when it is back at its start. For "About" it begins at 1039, picks up 1 on the way
    // round and yields {1039, 1}.
    do {
        // A widget without the property gives 0 as well, and 0 is passed over below.
        const int id = widget->focusProxy() ? 0 : widget->property("controlId").toInt();
        // Leaves out widgets of other windows, hidden ones, those Tab skips and ids already noted.
        if (id && widget->window() == shown.get() && widget->isVisibleTo(shown.get()) &&
            (widget->focusPolicy() & Qt::TabFocus) && !reached.contains(id))
            reached.append(id);
        widget = widget->nextInFocusChain();
    } while (widget != first);
    // Compares the whole list, so an extra control fails the test just as a missing or misplaced
    // one does.
    QCOMPARE(reached, controls);
}

void WindowLayoutTest::largerWindowGrowsItsList_data() {
    QTest::addColumn<int>("window");
    for (int index = 0; index < int(std::size(windows)); ++index)
        if (windows[index].growingControl)
            QTest::addRow("%s", windows[index].name) << index;
}

// Enlarges the opened window by 120 by 90 pixels and expects its growing control to take nearly
// all of that.
void WindowLayoutTest::largerWindowGrowsItsList() {
    QFETCH(int, window);
    trelvane::test::ScratchSettingsStore scratch;
    trelvane::test::ScriptedDesktop desktop;
    const std::unique_ptr<QWidget> shown = windows[window].make(scratch.store());
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    QWidget* control = findControl(shown.get(), windows[window].growingControl);
    QVERIFY(control);
    // Measured once the window is exposed, so the layout has already placed the control.
    const QSize before = control->size();
    const QSize opened = shown->size();
    shown->resize(opened + QSize(120, 90));
    // A resize may take effect only later, through the event loop, so this and the checks below
    // retry until it holds or time runs out.
    QTRY_COMPARE(shown->size(), opened + QSize(120, 90));
    // Leaves 20 pixels of the 120 for the rest of the window: a control 300 wide must reach 400.
    // In height, 80 of the 90 are asked for, and only where growsDown is set.
    QTRY_VERIFY2(control->width() >= before.width() + 100, qPrintable(QString::number(control->width())));
    if (windows[window].growsDown)
        QTRY_VERIFY2(control->height() >= before.height() + 80,
                     qPrintable(QString::number(control->height())));
}

// Supplies main(), which creates the QApplication that fonts and windows depend on, then runs the
// slots. The moc include after it is needed because the Q_OBJECT class is defined in a source
// file, not in a header.
QTEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
