#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QTest>

#ifndef TRELVANE_DESKTOP_ENTRY
#error "TRELVANE_DESKTOP_ENTRY names gui/TrelvaneFC.desktop"
#endif

namespace {

// The MIME types of the desktop entry's MimeType key, in lower case (MIME types ignore case).
QStringList entryMimeTypes() {
    QFile file(QStringLiteral(TRELVANE_DESKTOP_ENTRY));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("MimeType="))
            return QString::fromUtf8(line.mid(9)).toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return {};
}

} // namespace

// The program's desktop entry offers it for every kind of file it compresses, by the MIME type
// the desktop's shared MIME database gives a file of that name, and for no other Office file.
class DesktopEntryTest : public QObject {
    Q_OBJECT

private slots:
    void mimeTypesCoverTheKinds_data();
    void mimeTypesCoverTheKinds();
};

void DesktopEntryTest::mimeTypesCoverTheKinds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("offered");
    for (const char* name : {"a.ppt", "a.pps", "a.pot", "a.pptx", "a.pptm", "a.ppsx", "a.ppsm", "a.potx", "a.potm"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    for (const char* name : {"a.docx", "a.xlsx", "a.doc", "a.odp"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void DesktopEntryTest::mimeTypesCoverTheKinds() {
    QFETCH(QString, name);
    QFETCH(bool, offered);
    const QStringList listed = entryMimeTypes();
    QVERIFY(!listed.isEmpty());
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QVERIFY2(type.isValid() && !type.isDefault(), qPrintable(name));
    QStringList names = type.aliases();
    names.prepend(type.name());
    bool found = false;
    for (const QString& candidate : names)
        found = found || listed.contains(candidate.toLower());
    QVERIFY2(found == offered, qPrintable(type.name()));
}

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "DesktopEntryTest.moc"
