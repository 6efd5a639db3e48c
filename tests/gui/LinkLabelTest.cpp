/*
 * Drives a LinkLabel with synthetic clicks and key presses, then checks which addresses it tries
 * to open, in which order, and how its colour and visited state change. The label is not handed a
 * desktop: a test creates a SelectiveDesktop first, fills its openable set, and finds the label's
 * requests and beeps recorded there afterwards. init sets the two link colours again before each
 * test, so the colour checks rest on known values.
 */
#include "gui/LinkLabel.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "tests/gui/support/PlainDesktop.h"

#include <QSet>
#include <QTest>

#include <vector>

using trelvane::gui::LinkLabel;

namespace {

// A desktop that opens only the addresses it is told to, and records every attempt.
class SelectiveDesktop final : public trelvane::test::PlainDesktop {
public:
    QSet<QString> openable;
    std::vector<QUrl> attempts;
    int beeps = 0;

    bool openUrl(const QUrl& url) override {
        attempts.push_back(url);
        return openable.contains(url.toString());
    }
    void beep() override { ++beeps; }
};

} // namespace

class LinkLabelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void looksAndActsLikeALink();
    void opens_data();
    void opens();
    void nothingOpensBeepsOnceAndKeepsItsColour();
    void spaceOpensTheTarget();
};

void LinkLabelTest::init() {
    // The first colour is that of an unvisited link, the second that of one opened successfully.
    LinkLabel::setLinkColours(QColor(10, 20, 30), QColor(200, 100, 50));
}

void LinkLabelTest::looksAndActsLikeALink() {
    LinkLabel link(QStringLiteral("www.example.org"));
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(link.focusPolicy() & Qt::TabFocus);
    QVERIFY(link.font().underline());
    QCOMPARE(link.colour(), QColor(10, 20, 30));
    QCOMPARE(link.palette().color(QPalette::WindowText), QColor(10, 20, 30));
}

void LinkLabelTest::opens_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("openable");
    QTest::addColumn<QStringList>("expectedAttempts");

    QTest::newRow("the target opens")
        << "https://www.example.org/en/index.html"
        << "www.example.org" << QStringList{"https://www.example.org/en/index.html"}
        << QStringList{"https://www.example.org/en/index.html"};
    // The failed target stays in the expected attempts, so the row checks the order as well:
    // target first, then the text, which has no scheme and is expected as an http address.
    QTest::newRow("the target fails, the text opens")
        << "https://broken.example/"
        << "www.example.org" << QStringList{"http://www.example.org"}
        << QStringList{"https://broken.example/", "http://www.example.org"};
    // With an empty target there must be no attempt for it, just the one for the text.
    QTest::newRow("no target, the text opens")
        << ""
        << "https://www.example.org/" << QStringList{"https://www.example.org/"}
        << QStringList{"https://www.example.org/"};
}

void LinkLabelTest::opens() {
    QFETCH(QString, target);
    QFETCH(QString, text);
    QFETCH(QStringList, openable);
    QFETCH(QStringList, expectedAttempts);

    SelectiveDesktop desktop;
    for (const QString& address : openable)
        desktop.openable.insert(address);
    LinkLabel link(text);
    link.setTarget(target);
    link.resize(200, 20);
    link.show();
    // The label was sized to 200 by 20 above so that the point (10, 10) lies inside it.
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(10, 10));

    QStringList attempts;
    for (const QUrl& url : desktop.attempts)
        attempts << url.toString();
    QCOMPARE(attempts, expectedAttempts);
    QCOMPARE(desktop.beeps, 0);
    QVERIFY(link.visited());
    QCOMPARE(link.colour(), QColor(200, 100, 50));
    QCOMPARE(link.palette().color(QPalette::WindowText), QColor(200, 100, 50));
}

void LinkLabelTest::nothingOpensBeepsOnceAndKeepsItsColour() {
    SelectiveDesktop desktop;
    LinkLabel link(QStringLiteral("not an address at all"));
    trelvane::gui::setControlId(&link, 1039, "webLink");
    link.setTarget(QStringLiteral("https://unreachable.example/"));
    link.resize(200, 20);
    link.show();
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(10, 10));

    QCOMPARE(desktop.beeps, 1);
    // The number of attempts is left open here; what counts is that failed attempts end in a
    // single beep.
    QVERIFY(!desktop.attempts.empty());
    QVERIFY(!link.visited());
    QCOMPARE(link.colour(), QColor(10, 20, 30));
    QCOMPARE(link.palette().color(QPalette::WindowText), QColor(10, 20, 30));
}

void LinkLabelTest::spaceOpensTheTarget() {
    SelectiveDesktop desktop;
    desktop.openable.insert(QStringLiteral("https://www.example.org/"));
    LinkLabel link(QStringLiteral("www.example.org"));
    link.setTarget(QStringLiteral("https://www.example.org/"));
    link.show();
    link.setFocus();
    QTest::keyClick(&link, Qt::Key_Space);
    // One attempt is the baseline for the check after the A key, where the count must still be 1.
    QCOMPARE(desktop.attempts.size(), std::size_t{1});
    QVERIFY(link.visited());
    QTest::keyClick(&link, Qt::Key_A); // other keys do nothing
    QCOMPARE(desktop.attempts.size(), std::size_t{1});
}

QTEST_MAIN(LinkLabelTest)
#include "LinkLabelTest.moc"
