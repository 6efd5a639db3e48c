#include "gui/Texts.h"

#include "batch/StringTable.h"
#include "settings/SettingsModel.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trelvane::gui {

namespace {

// The translations installed by installTranslations: the numbered texts' and Qt's own.
std::unique_ptr<QTranslator> textsTranslator;
std::unique_ptr<QTranslator> qtTranslator;

// Loads and installs a translation; null when the locale has none.
std::unique_ptr<QTranslator> install(const QLocale& locale, const QString& name, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, name, QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

// The numbered texts in the installed language, for the batch's messages (batch/StringTable's
// localText): written while the translation is installed, before any file is compressed, and
// only read afterwards, from the worker threads too.
std::vector<std::pair<int, std::string>> translatedTexts;

const char* translatedText(int id) {
    const auto entry = std::lower_bound(
        translatedTexts.begin(), translatedTexts.end(), id,
        [](const std::pair<int, std::string>& text, int wanted) { return text.first < wanted; });
    return entry != translatedTexts.end() && entry->first == id ? entry->second.c_str() : nullptr;
}

} // namespace

QString uiText(int id) {
    const std::span<const TableText> table = tableTextIds();
    const auto entry = std::lower_bound(table.begin(), table.end(), id,
                                        [](const TableText& text, int wanted) { return text.id < wanted; });
    const char* english = stringText(id);
    if (entry == table.end() || entry->id != id || english == nullptr)
        return {};
    // qtTrId answers with the id itself when no installed translation has the text.
    const QString translated = qtTrId(entry->translationId);
    if (translated == QLatin1String(entry->translationId))
        return QString::fromUtf8(english);
    return translated;
}

QByteArray uiTextUtf8(int id) {
    return uiText(id).toUtf8();
}

QString levelDescriptionText(const JobSettings& settings) {
    if (const int id = levelDescriptionTextId(settings.level))
        return uiText(id);
    return QString::fromStdString(
        customSummary(settings, [](int id) { return uiTextUtf8(id).toStdString(); }));
}

QString productName() {
    return QStringLiteral("Trelvane File Compressor");
}

bool installTranslations(const QLocale& locale) {
    removeTranslations();
    textsTranslator = install(locale, QStringLiteral("trelvane"), QStringLiteral(":/i18n"));
    if (!textsTranslator)
        return false;
    for (const TableText& text : tableTextIds())
        translatedTexts.emplace_back(text.id, uiTextUtf8(text.id).toStdString());
    setTextProvider(translatedText);
    // The standard buttons and file dialogs in the same language, when Qt's translations exist.
    qtTranslator =
        install(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return true;
}

void removeTranslations() {
    setTextProvider(nullptr);
    translatedTexts.clear();
    for (std::unique_ptr<QTranslator>* translator : {&qtTranslator, &textsTranslator}) {
        if (*translator)
            QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
}

} // namespace trelvane::gui
