/*
 * Checks how a dialog built on CResizingDialog reacts to size changes: the smallest size it
 * accepts, where its anchored control goes, growth locked to one direction, and the corner grip.
 * The tests build a TestDialog of 400 x 300 with a single control, show it, wait until the window
 * is exposed and then resize it. A window system may apply a new size later, so sizes are polled
 * with QTRY_COMPARE before the geometry that depends on them is compared.
 */
#include "gui/CResizingDialog.h"
#include "gui/ControlId.h"

#include <QSizeGrip>
#include <QTest>

using trelvane::gui::AnchorMode;
using trelvane::gui::CResizingDialog;
using trelvane::gui::findControl;
using trelvane::gui::setControlId;

namespace {

constexpr QSize initial{400, 300};

// A dialog with one control per test, placed with fixed geometry and anchored as asked.
class TestDialog : public CResizingDialog {
public:
    // Order matters here: the growth flags are set before setInitialSize, and the control has its
    // id and starting geometry before addAnchor refers to it by the number 1001. The expected
    // rectangles in the tests are worked out from that starting geometry. The dialog owns the
    // control as its parent.
    TestDialog(AnchorMode horizontal, AnchorMode vertical, QRect controlRect, bool growsH = true, bool growsV = true)
        : CResizingDialog(999, nullptr, true) {
        growsHorizontally = growsH;
        growsVertically = growsV;
        auto* control = new QWidget(this);
        setControlId(control, 1001, "control");
        control->setGeometry(controlRect);
        setInitialSize(initial);
        addAnchor(1001, horizontal, vertical);
    }
    QWidget* control() const { return findControl(this, 1001); }
};

} // namespace

// Lets AnchorMode travel through addColumn and QFETCH as a data column. The macro must stand
// outside any namespace and ahead of those uses.
Q_DECLARE_METATYPE(AnchorMode)

class CResizingDialogTest : public QObject {
    Q_OBJECT

private slots:
    void cannotShrinkBelowInitialSize();
    void anchorsFollowResize_data();
    void anchorsFollowResize();
    void growsOnlyVertically();
    void growsOnlyHorizontally();
    void gripHiddenWhenMaximised();
};

void CResizingDialogTest::cannotShrinkBelowInitialSize() {
    TestDialog dialog(AnchorMode::Fixed, AnchorMode::Fixed, {10, 10, 50, 20});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.initialSize(), initial);
    QCOMPARE(dialog.minimumSize(), initial);
    dialog.resize(200, 100);
    QTRY_COMPARE(dialog.size(), initial);
    // The two directions are limited separately: the width of 500 is accepted while the height of
    // 100 is raised to 300.
    dialog.resize(500, 100);
    QTRY_COMPARE(dialog.size(), QSize(500, 300));
}

void CResizingDialogTest::anchorsFollowResize_data() {
    QTest::addColumn<AnchorMode>("horizontal");
    QTest::addColumn<AnchorMode>("vertical");
    QTest::addColumn<QRect>("start");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("expected");

    const QRect start(100, 60, 80, 30);
    QTest::newRow("fixed") << AnchorMode::Fixed << AnchorMode::Fixed << start << QSize(470, 345) << start;
    // From 400 x 300 to 470 x 345 the dialog gains 70 and 45. Stretch adds that to the control's
    // size, 80 + 70 = 150 and 30 + 45 = 75; Move in the next row adds it to the position, 100 + 70
    // = 170 and 60 + 45 = 105.
    QTest::newRow("stretch both") << AnchorMode::Stretch << AnchorMode::Stretch << start << QSize(470, 345)
                                  << QRect(100, 60, 150, 75);
    QTest::newRow("move both") << AnchorMode::Move << AnchorMode::Move << start << QSize(470, 345)
                               << QRect(170, 105, 80, 30);
    QTest::newRow("stretch across, move down") << AnchorMode::Stretch << AnchorMode::Move << start
                                               << QSize(401, 333) << QRect(100, 93, 81, 30);
    QTest::newRow("fixed across, stretch down") << AnchorMode::Fixed << AnchorMode::Stretch << start
                                                << QSize(450, 301) << QRect(100, 60, 80, 31);
    // left / (width - left) = 100 / 300; at width 800: 800 * (1/3) / (4/3) = 200. Likewise
    // 60 / 240 at height 600: 600 * 0.25 / 1.25 = 120.
    QTest::newRow("proportional") << AnchorMode::Proportional << AnchorMode::Proportional << start << QSize(800, 600)
                                  << QRect(200, 120, 80, 30);
}

void CResizingDialogTest::anchorsFollowResize() {
    QFETCH(AnchorMode, horizontal);
    QFETCH(AnchorMode, vertical);
    QFETCH(QRect, start);
    QFETCH(QSize, size);
    QFETCH(QRect, expected);

    TestDialog dialog(horizontal, vertical, start);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.control()->geometry(), start);
    dialog.resize(size);
    QTRY_COMPARE(dialog.size(), size);
    // Not polled: once the dialog reports its new size, the control must already be in place, and
    // the anchor's own record must agree with the widget.
    QCOMPARE(dialog.control()->geometry(), expected);
    QCOMPARE(dialog.anchors().front().rect, expected);
    // Back to the initial size, every control is where it started.
    dialog.resize(initial);
    QTRY_COMPARE(dialog.size(), initial);
    QCOMPARE(dialog.control()->geometry(), start);
}

void CResizingDialogTest::growsOnlyVertically() {
    TestDialog dialog(AnchorMode::Stretch, AnchorMode::Stretch, {10, 10, 50, 20}, false, true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.minimumSize(), initial);
    QCOMPARE(dialog.maximumWidth(), initial.width());
    QCOMPARE(dialog.maximumHeight(), QWIDGETSIZE_MAX);
    dialog.resize(600, 500);
    QTRY_COMPARE(dialog.size(), QSize(initial.width(), 500));
    // The width is locked, so Stretch has nothing to add across and 50 stays. Down, the dialog
    // gains 200 and the control goes from 20 to 220.
    QCOMPARE(dialog.control()->geometry(), QRect(10, 10, 50, 220));
}

void CResizingDialogTest::growsOnlyHorizontally() {
    TestDialog dialog(AnchorMode::Stretch, AnchorMode::Stretch, {10, 10, 50, 20}, true, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.maximumHeight(), initial.height());
    QCOMPARE(dialog.maximumWidth(), QWIDGETSIZE_MAX);
    dialog.resize(600, 500);
    QTRY_COMPARE(dialog.size(), QSize(600, initial.height()));
}

void CResizingDialogTest::gripHiddenWhenMaximised() {
    TestDialog dialog(AnchorMode::Fixed, AnchorMode::Fixed, {10, 10, 50, 20});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* grip = dialog.findChild<QSizeGrip*>(QStringLiteral("sizeGrip"));
    QVERIFY(grip);
    QVERIFY(grip->isVisible());
    // The grip is a 14 pixel square in the bottom right corner, so at 400 x 300 it starts at 386,
    // 286.
    QCOMPARE(grip->geometry(), QRect(initial.width() - 14, initial.height() - 14, 14, 14));
    dialog.resize(500, 350);
    QTRY_COMPARE(grip->geometry(), QRect(500 - 14, 350 - 14, 14, 14));
    dialog.showMaximized();
    QTRY_VERIFY(dialog.isMaximized());
    QTRY_VERIFY(!grip->isVisible());
    dialog.showNormal();
    QTRY_VERIFY(!dialog.isMaximized());
    QTRY_VERIFY(grip->isVisible());
}

QTEST_MAIN(CResizingDialogTest)
#include "CResizingDialogTest.moc"
