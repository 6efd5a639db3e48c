#pragma once

#include <QString>

#include <cstdint>

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

// The user interface language and the product's web pages in that language: every page address
// starts with a language prefix in front of the product's web domain (the domain is a setting
// with a built-in default).
class Language {
public:
    explicit Language(trelvane::RegistryStore& store);
    virtual ~Language();

    // The Windows-style language identifier of the user interface (1033 for US English).
    std::uint16_t identifier() const;

    // The full address of a page of the product's web site, in the user's language.
    QString pageUrl(const QString& page) const;

    // The host prefix of a language's pages, by its primary language (the identifier's low byte):
    // "da", "de", "es", "fr", "ja", else "www".
    static QString prefix(std::uint16_t identifier);

private:
    trelvane::RegistryStore& store_;
};

} // namespace trelvane::gui
