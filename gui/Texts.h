#pragma once

#include <QByteArray>
#include <QString>

#include <span>

class QLocale;

namespace trelvane {
struct JobSettings;
}

namespace trelvane::gui {

// The numbered texts (batch/StringTable) in the user's language. Each has the translation id
// "trelvane-<number>"; without a loaded translation, or for a text it does not translate, the
// English of the table is shown.

// A numbered text and its translation id.
struct TableText {
    int id;
    const char* translationId;
};

// Every number of the table with its translation id, in the table's order (written from
// batch/StringTable.cpp at build time, with the English as the translators' source text).
std::span<const TableText> tableTextIds();

// The numbered text in the installed translation, else in English; empty for an unknown number.
// printf-style placeholders (%d, %s) stay in the text, in the same order.
QString uiText(int id);

// The same text in UTF-8, for the callers that use it as a printf format.
QByteArray uiTextUtf8(int id);

// The description of the settings' compression level shown under the level list, in the user's
// language: the English of settings/SettingsModel's levelDescription.
QString levelDescriptionText(const JobSettings& settings);

// The product's name, as the title of its message boxes.
QString productName();

// Installs the translation of the numbered texts (and of Qt's own dialog texts, where Qt's
// translations are installed) for the first of the locale's user-interface languages that has
// one; QLocale::system() follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG. Replaces translations
// installed before. False when no language of the locale has one: the texts stay English. With a
// translation the batch's messages (batch/StringTable's localText) follow it too; call it before
// any file is compressed.
bool installTranslations(const QLocale& locale);

// Removes what installTranslations installed: the texts are English again.
void removeTranslations();

} // namespace trelvane::gui
