#include "gui/Language.h"

#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"

namespace trelvane::gui {

namespace {

// US English: every text and resource of the program is in this language.
constexpr std::uint16_t englishUnitedStates = 1033;

// Where the product's web domain may be set (per user first, then system-wide), and the domain
// used when neither holds one.
constexpr const char* webDomainValue = "Web Domain";
constexpr std::size_t webDomainReadLimit = 512;
constexpr const char* defaultWebDomain = "brisomar.example";

} // namespace

QString Language::prefix(std::uint16_t identifier) {
    switch (identifier & 0xFFu) {
    case 6:
        return QStringLiteral("da");
    case 7:
        return QStringLiteral("de");
    case 10:
        return QStringLiteral("es");
    case 12:
        return QStringLiteral("fr");
    case 17:
        return QStringLiteral("ja");
    default:
        return QStringLiteral("www");
    }
}

Language::Language(trelvane::RegistryStore& store) : store_(store) {}

Language::~Language() = default;

std::uint16_t Language::identifier() const {
    return englishUnitedStates;
}

QString Language::pageUrl(const QString& page) const {
    QString domain = QString::fromLatin1(defaultWebDomain);
    for (auto root : {RegistryStore::Root::currentUser, RegistryStore::Root::localMachine}) {
        auto stored = store_.queryString(root, settingsKeyPath, webDomainValue, webDomainReadLimit);
        if (stored && !stored->empty()) {
            domain = QString::fromStdString(*stored);
            break;
        }
    }
    return QStringLiteral("http://%1.%2/file_compressor/%3").arg(prefix(identifier()), domain, page);
}

} // namespace trelvane::gui
