/*
 * Keeps the naming choices for compressed files in the registry store and applies them to paths.
 * Loading starts from the defaults and overrides only what the store returns; saving writes the
 * same values back together with the flatten mode, which belongs to JobSettings. The remaining
 * functions only work on text and touch no store.
 */
#include "settings/NamingOptions.h"

#include "settings/SettingsModel.h"

#include <cstdint>

namespace trelvane {

namespace {

using Root = RegistryStore::Root;

// Separators moved with the modifier, tried in this order.
const char* const separators[] = {" - ", " ", "-", "_"};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The size test must come first: for a text shorter than the suffix the subtraction would wrap and
// compare would throw.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

NamingOptions loadNamingOptions(const RegistryStore& store, JobSettings* settings) {
    NamingOptions options;
    if (auto text = store.queryString(Root::currentUser, settingsKeyPath, "Modifier", modifierReadLimit))
        options.modifier = *text;
    // Saved as one binary byte, which queryInteger accepts because it takes up to four bytes; a
    // nonzero number means true.
    if (auto value = store.queryInteger(Root::currentUser, settingsKeyPath, "Modifier After"))
        options.modifierAfter = *value != 0;
    if (auto value = store.queryInteger(Root::currentUser, settingsKeyPath, "Original DateTime"))
        options.preserveDateTime = *value != 0;
    if (settings)
        loadFlattenMode(store, *settings);
    return options;
}

bool saveNamingOptions(RegistryStore& store, const NamingOptions& options, int flattenMode) {
    // saveFlattenMode does not report failures, so the value is written here the same way.
    bool written = store.setInteger(settingsKeyPath, "Flatten mode", static_cast<std::uint32_t>(flattenMode));
    // The setter stands left of && so that it still runs after an earlier failure; one failed
    // write makes the result false without stopping the others.
    written = store.setBoolean(settingsKeyPath, "Modifier After", options.modifierAfter) && written;
    written = store.setString(settingsKeyPath, "Modifier", options.modifier) && written;
    written = store.setBoolean(settingsKeyPath, "Original DateTime", options.preserveDateTime) && written;
    return written;
}

bool isUsableModifier(const std::string& modifier) {
    for (char c : modifier)
        if (!isSpace(c))
            return true;
    return false;
}

std::string compressedName(const std::string& path, const NamingOptions& options) {
    std::string::size_type at;
    if (options.modifierAfter) {
        // Before the extension of the file name; a name without one gets the text at its end. (A dot
        // in a folder name, or the start of the path, would name a different folder.)
        const std::string::size_type slash = path.rfind('/');
        at = path.rfind('.');
        // In "/a.b/File" the last dot is at 2 and the slash at 4, so the modifier goes to the end.
        if (at == std::string::npos || (slash != std::string::npos && at < slash))
            at = path.size();
    } else {
        at = path.rfind('/');
        at = at == std::string::npos ? 0 : at + 1;
    }
    std::string result = path;
    result.insert(at, options.modifier);
    return result;
}

std::string namingSample(const std::string& modifier, bool modifierAfter) {
    return modifierAfter ? "File" + modifier + ".ppt" : modifier + "File" + ".ppt";
}

// Only the first match moves, so " - " has to be tried before " ": with before=true " - small"
// becomes "small - ", where " " first would give "- small ".
std::string moveSeparator(const std::string& text, bool before) {
    for (const char* candidate : separators) {
        const std::string separator = candidate;
        if (before && startsWith(text, separator))
            return text.substr(separator.size()) + separator;
        if (!before && endsWith(text, separator))
            return separator + text.substr(0, text.size() - separator.size());
    }
    return text;
}

} // namespace trelvane
