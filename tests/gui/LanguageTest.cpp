/*
 * Checks how a language identifier is turned into a web host prefix, and how a page address is put
 * together from a domain and a page name. The prefix checks pass plain numbers to a static
 * function, while the others build a Language on a store whose two files lie in a fresh temporary
 * folder. Qt runs a test once for each row that the function of the same name ending in _data
 * supplies.
 */
#include "gui/Language.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"

#include <QTemporaryDir>
#include <QTest>

using trelvane::RegistryStore;
using trelvane::gui::Language;

class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void pageUrl_data();
    void pageUrl();
    void identifierIsUsEnglish();
    void prefix_data();
    void prefix();
};

void LanguageTest::prefix_data() {
    QTest::addColumn<uint>("identifier");
    QTest::addColumn<QString>("expected");
    QTest::newRow("US English") << 1033u << "www";
    QTest::newRow("Danish") << 1030u << "da";
    QTest::newRow("German") << 1031u << "de";
    // 3079 is 0x0C07 and 1031 is 0x0407: both have 7 in the low bits that name the language, so
    // the country part must not change the prefix.
    QTest::newRow("Austrian German") << 3079u << "de";
    QTest::newRow("Spanish") << 3082u << "es";
    QTest::newRow("French") << 1036u << "fr";
    QTest::newRow("Japanese") << 1041u << "ja";
    // A language without a host of its own falls back to "www".
    QTest::newRow("Italian") << 1040u << "www";
}

void LanguageTest::prefix() {
    QFETCH(uint, identifier);
    QFETCH(QString, expected);
    QCOMPARE(Language::prefix(static_cast<std::uint16_t>(identifier)), expected);
}

void LanguageTest::pageUrl_data() {
    QTest::addColumn<QString>("storedDomain");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    QTest::newRow("support, built-in domain") << ""
                                              << "support.html"
                                              << "http://www.brisomar.example/file_compressor/support.html";
    QTest::newRow("index, built-in domain") << ""
                                            << "index.html"
                                            << "http://www.brisomar.example/file_compressor/index.html";
    QTest::newRow("domain from settings") << "example.org"
                                          << "support.html"
                                          << "http://www.example.org/file_compressor/support.html";
}

void LanguageTest::pageUrl() {
    QFETCH(QString, storedDomain);
    QFETCH(QString, page);
    QFETCH(QString, expected);
    QTemporaryDir config;
    RegistryStore store(std::filesystem::path(config.path().toStdString()) / "registry.reg",
                        std::filesystem::path(config.path().toStdString()) / "system.reg");
    // An empty column leaves "Web Domain" absent instead of storing an empty value, so those rows
    // cover the built-in domain.
    if (!storedDomain.isEmpty())
        QVERIFY(store.setString(trelvane::settingsKeyPath, "Web Domain", storedDomain.toStdString()));
    const Language language(store);
    QCOMPARE(language.pageUrl(page), expected);
}

void LanguageTest::identifierIsUsEnglish() {
    QTemporaryDir config;
    RegistryStore store(std::filesystem::path(config.path().toStdString()) / "registry.reg",
                        std::filesystem::path(config.path().toStdString()) / "system.reg");
    QCOMPARE(Language(store).identifier(), std::uint16_t(1033));
}

QTEST_GUILESS_MAIN(LanguageTest)
#include "LanguageTest.moc"
