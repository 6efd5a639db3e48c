/*
 * Checks that the program's numbered texts come out in English by default and in German once a
 * translation is installed. The table's English, read through english(), is the reference against
 * which the looked-up texts, the translation source file, the level descriptions and the batch
 * messages are compared. The installed translation is state shared by the whole process, so most
 * German checks hold a GermanInstalled guard, whose scope decides when English returns. Structural
 * checks run over the whole id list, while a few exact strings and filled formats confirm the
 * wording.
 */
#include "batch/StringTable.h"
#include "gui/Desktop.h"
#include "gui/Texts.h"
#include "settings/SettingsModel.h"

#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <cstdio>
#include <map>
#include <set>

using trelvane::stringText;
using trelvane::gui::TableText;
using trelvane::gui::tableTextIds;
using trelvane::gui::uiText;
using trelvane::gui::uiTextUtf8;

namespace {

// The numbered texts that read the same in German: units, the percent sign, the product name and
// "Original", "OK" and "Details".
const std::set<int> sameInGerman = {125, 126, 149, 169, 185, 401, 455};

QString english(int id) {
    // Numbers outside the table have no string at all (stringText gives null), which fromUtf8
    // turns into an empty QString.
    return QString::fromUtf8(stringText(id));
}

// The placeholders of a text, in order: QString::arg's %1, %2... in the texts that have them, else
// the printf conversions.
QStringList placeholders(const QString& text) {
    // A first digit of 1 to 9 followed by an optional second one covers %1 to %99. Both patterns
    // are static, so they are compiled once although this runs twice for each text.
    static const QRegularExpression argument(QStringLiteral("%[1-9][0-9]?"));
    // Flags, width and precision are part of the match, so a translation that changes them differs
    // from its source. "Etwa %d Minuten" gives the single entry "%d".
    static const QRegularExpression conversion(QStringLiteral("%[-+ #0-9.]*[diouxXeEfgGcsp]"));
    const QRegularExpression& pattern = text.contains(argument) ? argument : conversion;
    QStringList found;
    // Matches come from left to right. The resulting lists therefore differ when a translation
    // swaps two placeholders, which matters for printf arguments because they are taken by
    // position.
    for (auto match = pattern.globalMatch(text); match.hasNext();)
        found.append(match.next().captured());
    return found;
}

// The mnemonic markers of a text (a single '&'; "&&" is a literal ampersand).
qsizetype mnemonics(const QString& text) {
    QString rest = text;
    // Pairs must go first, or each literal ampersand would count as two markers. "A && B &C"
    // leaves one.
    rest.remove(QLatin1String("&&"));
    return rest.count(QLatin1Char('&'));
}

// German installed for one test function; English again afterwards.
struct GermanInstalled {
    // The result is only stored here, and tests check it themselves: a QVERIFY inside the
    // constructor would return from the constructor and let the test run on.
    GermanInstalled() {
        installed = trelvane::gui::installTranslations(QLocale(QLocale::German, QLocale::Germany));
    }
    // Runs on an early return too, so a failed QVERIFY or QCOMPARE does not leave German installed
    // for the next test function.
    ~GermanInstalled() { trelvane::gui::removeTranslations(); }
    bool installed = false;
};

} // namespace

// Qt Test runs the private slots in the order declared; a slot ending in _data fills the rows for
// the slot of the same name, which then runs once per row.
class TextsTest : public QObject {
    Q_OBJECT

private slots:
    void idsCoverTheTable();
    void englishWithoutTranslation();
    void germanTexts_data();
    void germanTexts();
    void germanFormatsWithPlaceholders();
    void everyTextTranslatedToGerman();
    void translationFileMatchesTable();
    void languageFollowsLocale_data();
    void languageFollowsLocale();
    void qtDialogTextsFollow();
    void messageBoxTitleIsProductName();
    void levelTextsMatchTheSettings();
    void batchMessagesFollowTheTranslation();
};

// The generated id list has exactly the table's numbers, in order, each with its own id.
void TextsTest::idsCoverTheTable() {
    std::set<int> listed;
    int previous = 0;
    for (const TableText& text : tableTextIds()) {
        // Starting from 0, strictly rising numbers rule out zero, negative and repeated ids as
        // well as a wrong order.
        QVERIFY2(text.id > previous, qPrintable(QString::number(text.id)));
        previous = text.id;
        QCOMPARE(QString::fromLatin1(text.translationId), QStringLiteral("trelvane-%1").arg(text.id));
        listed.insert(text.id);
    }
    for (int id = 0; id < 1000; ++id)
        QVERIFY2((stringText(id) != nullptr) == listed.contains(id), qPrintable(QString::number(id)));
}

void TextsTest::englishWithoutTranslation() {
    for (const TableText& text : tableTextIds()) {
        QCOMPARE(uiText(text.id), english(text.id));
        QCOMPARE(uiTextUtf8(text.id), QByteArray(stringText(text.id)));
    }
    // Numbers without a text give an empty string, not a placeholder or the id.
    for (int unknown : {0, 100, 107, 999})
        QVERIFY(uiText(unknown).isEmpty());
}

void TextsTest::germanTexts_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("menu command") << 101 << QStringLiteral("&Über Trelvane File Compressor...");
    QTest::newRow("window title") << 120 << QStringLiteral("Präsentation wird komprimiert");
    QTest::newRow("question")
        << 104
        << QStringLiteral("Die komprimierte Datei ist bereits vorhanden.\nMöchten Sie sie überschreiben?");
    // The bars separate the parts of a file filter, so they have to survive translation unchanged.
    QTest::newRow("filter") << 183 << QStringLiteral("ZIP-Dateien (*.zip)|*.zip||");
    QTest::newRow("placeholder") << 117 << QStringLiteral("Etwa %d Minuten");
    QTest::newRow("same in German") << 185 << QStringLiteral("Original");
    QTest::newRow("button") << 485 << QStringLiteral("&Komprimieren");
    QTest::newRow("level name") << 537 << QStringLiteral("Normale Komprimierung");
    QTest::newRow("failure reason") << 546 << QStringLiteral("Die Präsentation kann nicht gelesen werden.");
}

void TextsTest::germanTexts() {
    QFETCH(int, id);
    QFETCH(QString, expected);
    GermanInstalled german;
    QVERIFY(german.installed);
    QCOMPARE(uiText(id), expected);
    QCOMPARE(uiTextUtf8(id), expected.toUtf8());
}

void TextsTest::germanFormatsWithPlaceholders() {
    GermanInstalled german;
    QVERIFY(german.installed);
    char buffer[512];
    // The translated text is itself the printf format, so its conversions must fit the arguments
    // in type and order: here two ints, giving "3 von 7". The compiler cannot check this for a
    // format fetched at run time.
    std::snprintf(buffer, sizeof buffer, uiTextUtf8(170).constData(), 3, 7);
    QCOMPARE(QString::fromUtf8(buffer), QStringLiteral("3 von 7"));
    std::snprintf(buffer, sizeof buffer, uiTextUtf8(119).constData(), 30);
    QCOMPARE(QString::fromUtf8(buffer), QStringLiteral("Weniger als 30 Sekunden"));
    std::snprintf(buffer, sizeof buffer, uiTextUtf8(141).constData(), "1024 x 768");
    QCOMPARE(QString::fromUtf8(buffer),
             QStringLiteral("Bildgröße für die Anzeige mit 1024 x 768 anpassen; "));
}

// Every numbered text has a finished German translation that keeps the English's placeholders in
// order, its line breaks and its mnemonic.
void TextsTest::everyTextTranslatedToGerman() {
    GermanInstalled german;
    QVERIFY(german.installed);
    for (const TableText& text : tableTextIds()) {
        const QString label = QStringLiteral("text %1").arg(text.id);
        // qtTrId returns the id itself when it finds no translation, so a result equal to the id
        // means the German text is missing.
        QVERIFY2(qtTrId(text.translationId) != QLatin1String(text.translationId), qPrintable(label));
        const QString translated = uiText(text.id);
        const QString source = english(text.id);
        // Holds in both directions: a text outside sameInGerman must differ from the English, and
        // one inside must equal it. A new text that reads the same in both languages has to be
        // added to that set.
        QVERIFY2((translated == source) == sameInGerman.contains(text.id),
                 qPrintable(label + QLatin1String(": ") + translated));
        QVERIFY2(placeholders(translated) == placeholders(source), qPrintable(label));
        QVERIFY2(translated.count(QLatin1Char('\n')) == source.count(QLatin1Char('\n')), qPrintable(label));
        QVERIFY2(mnemonics(translated) == mnemonics(source), qPrintable(label));
        QVERIFY2(translated.count(QLatin1Char('|')) == source.count(QLatin1Char('|')), qPrintable(label));
    }
}

// The German source file has one finished message for each numbered text, with the table's English
// as its source: nothing unfinished, obsolete or left over from texts no longer in the table.
void TextsTest::translationFileMatchesTable() {
    QFile file(QStringLiteral(TRELVANE_TS_DE));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QXmlStreamReader reader(&file);
    std::map<int, QString> sources;
    // The id of the message being read. The source and translation elements carry no id of their
    // own, so they are matched to the message element that came before them.
    int current = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        if (name == QLatin1String("message")) {
            const QString id = reader.attributes().value(QLatin1String("id")).toString();
            QVERIFY2(id.startsWith(QLatin1String("trelvane-")), qPrintable(id));
            // "trelvane-" has 9 characters, so "trelvane-124" gives 124. A tail that is not a
            // number gives 0, which is not a table id.
            current = id.mid(9).toInt();
            QVERIFY2(!sources.contains(current), qPrintable(id));
        } else if (name == QLatin1String("source")) {
            sources[current] = reader.readElementText();
        } else if (name == QLatin1String("translation")) {
            // Qt Linguist marks unfinished, obsolete and vanished messages with a type attribute;
            // a finished one has none.
            QVERIFY2(!reader.attributes().hasAttribute(QLatin1String("type")),
                     qPrintable(QString::number(current)));
            QVERIFY2(!reader.readElementText().isEmpty(), qPrintable(QString::number(current)));
        }
    }
    // atEnd() is also true after a parse error, so without this check a broken file would look
    // like one that simply ended early.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // Equal counts, together with every table id being found below, mean that the file holds no
    // extra ids.
    QCOMPARE(sources.size(), tableTextIds().size());
    for (const TableText& text : tableTextIds()) {
        QVERIFY2(sources.contains(text.id), qPrintable(QString::number(text.id)));
        QCOMPARE(sources[text.id], english(text.id));
    }
}

// A locale's user-interface languages pick the translation: every German variant gets German,
// other languages stay English.
void TextsTest::languageFollowsLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("german");
    QTest::newRow("Germany") << "de_DE" << true;
    QTest::newRow("Austria") << "de_AT" << true;
    QTest::newRow("Switzerland") << "de_CH" << true;
    QTest::newRow("United States") << "en_US" << false;
    QTest::newRow("France") << "fr_FR" << false;
    QTest::newRow("C") << "C" << false;
}

void TextsTest::languageFollowsLocale() {
    QFETCH(QString, locale);
    QFETCH(bool, german);
    // The return value tells whether a translation was installed, so it is false for the locales
    // that stay English.
    QCOMPARE(trelvane::gui::installTranslations(QLocale(locale)), german);
    QCOMPARE(uiText(124),
             german ? QStringLiteral("Möchten Sie die Komprimierung dieser Präsentation wirklich beenden?")
                    : english(124));
    // Also called in the rows where nothing was installed, and must leave English in place there.
    trelvane::gui::removeTranslations();
    QCOMPARE(uiText(124), english(124));
}

// The standard buttons of the message boxes speak German with the numbered texts, where Qt's own
// translations are installed.
void TextsTest::qtDialogTextsFollow() {
    // Qt's own button texts come from its qtbase catalogue, which is separate from the program's
    // translation and may be absent on a build machine.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1String("/qtbase_de.qm")))
        QSKIP("Qt's German translation is not installed");
    GermanInstalled german;
    QVERIFY(german.installed);
    // The box is only built, not shown, so no event loop is needed to read its button texts.
    QMessageBox box(QMessageBox::Question, QString(), QString(),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Nein"));
}

// Message boxes carry the product's name in every language, not the executable's.
void TextsTest::messageBoxTitleIsProductName() {
    QCOMPARE(trelvane::gui::messageBoxTitle(), QStringLiteral("Trelvane File Compressor"));
    GermanInstalled german;
    QCOMPARE(trelvane::gui::messageBoxTitle(), QStringLiteral("Trelvane File Compressor"));
}

// The level list's numbered texts are the settings' English names and descriptions, and the custom
// summary built from the numbered texts is the settings' own; in German the description follows.
void TextsTest::levelTextsMatchTheSettings() {
    for (int level = 0; level < 5; ++level) {
        QCOMPARE(english(trelvane::levelNameTextId(level)),
                 QString::fromStdString(trelvane::levelName(level)));
        trelvane::JobSettings settings;
        settings.level = level;
        QCOMPARE(trelvane::gui::levelDescriptionText(settings),
                 QString::fromStdString(trelvane::levelDescription(settings)));
    }
    // Level 4 is the custom level: 0 means it has no fixed description, since customSummary builds
    // one from the settings.
    QCOMPARE(trelvane::levelDescriptionTextId(4), 0);
    for (const bool on : {false, true}) {
        trelvane::JobSettings settings;
        settings.level = 4;
        settings.useJpeg = on;
        // The expected German summary shows this 65 as "Qualität 6".
        settings.jpegQuality = 65;
        settings.resizePictures = on;
        settings.displayWidth = 1024;
        settings.displayHeight = 768;
        settings.cropPictures = on;
        const std::string summary = trelvane::customSummary(settings);
        // The second argument supplies the text for each id. Fed with the table's English, it must
        // give the same summary as the settings' built-in wording.
        QCOMPARE(trelvane::customSummary(settings, [](int id) { return std::string(stringText(id)); }),
                 summary);
        QCOMPARE(trelvane::gui::levelDescriptionText(settings), QString::fromStdString(summary));
        // Installed only after the English summary was compared, and removed at the end of each
        // pass, so the second pass starts in English again.
        GermanInstalled german;
        QVERIFY(german.installed);
        const QString translated = trelvane::gui::levelDescriptionText(settings);
        QCOMPARE(translated,
                 on ? QStringLiteral("JPEG-Komprimierung mit Qualität 6 verwenden; Bildgröße für die Anzeige "
                                     "mit 1024x768 anpassen; Bilder auf die sichtbaren Bereiche zuschneiden.")
                    : QStringLiteral("Keine JPEG-Komprimierung verwenden; Bildgröße nicht anpassen; Bilder "
                                     "nicht zuschneiden."));
    }
    GermanInstalled german;
    trelvane::JobSettings settings;
    settings.level = 3;
    QCOMPARE(trelvane::gui::levelDescriptionText(settings), uiText(545));
    // Without this, the comparison above would also pass if both sides had fallen back to English.
    QVERIFY(uiText(545) != english(545));
}

// The batch's messages and units (localText) are English until a translation is installed, then
// in its language, and English again once it is removed.
void TextsTest::batchMessagesFollowTheTranslation() {
    QCOMPARE(QString::fromUtf8(trelvane::localText(546)), english(546));
    QCOMPARE(trelvane::sizeText(100), std::string("100.0 bytes"));
    {
        // The inner block ends the guard's life before the English check that follows it.
        GermanInstalled german;
        QVERIFY(german.installed);
        for (const TableText& text : tableTextIds())
            QCOMPARE(QByteArray(trelvane::localText(text.id)), uiTextUtf8(text.id));
        QCOMPARE(trelvane::sizeText(100), std::string("100.0 Byte"));
        // The values fill the %s places in order: the output name first, then the input file it
        // would replace.
        QCOMPARE(
            QString::fromStdString(trelvane::fillText(trelvane::localText(549), {"a.ppt1", "a.ppt"})),
            QStringLiteral("Die komprimierte Datei a.ppt1 würde in diesem Durchlauf die Eingabedatei a.ppt "
                           "ersetzen; sie wurde nicht erstellt."));
    }
    QCOMPARE(QString::fromUtf8(trelvane::localText(546)), english(546));
    // Inserted values are not scanned again, so a file name that contains "%s" stays as it is and
    // does not use up the next value.
    QCOMPARE(trelvane::fillText("%s and %s", {"%s", "b"}), std::string("%s and b"));
}

// QTEST_MAIN rather than the guiless variant, because QMessageBox needs a QApplication.
QTEST_MAIN(TextsTest)
#include "TextsTest.moc"
