/*
 * Moves the compression level, the Custom level's values, display sizes, flatten mode and look
 * threshold between a JobSettings record and the registry store, and words the level's description
 * for the user. Loading lays the legacy key and then the settings key over the record; apart from
 * the screen height, a value missing from the store leaves what the record held, so defaults must
 * be in place first. Writes go to the settings key alone. A level is an index in memory but an
 * English name in the store, and levelNames joins the two.
 */
#include "settings/SettingsModel.h"

#include "settings/CompressionLevel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace trelvane {

namespace {

using Root = RegistryStore::Root;

// The index is the level number, and the text is also what saveLevelName stores and levelFromName
// matches. With one spelling changed, names already stored would no longer match and would load as
// Custom.
const char* const levelNames[] = {"Normal compression", "Extra compression", "High quality compression",
                                  "Mobile device compression", "Custom compression"};
constexpr int customLevel = 4;
// The numbers of levelNames and of the descriptions of the levels before Custom in the text table.
constexpr int levelNameTextIds[] = {537, 538, 539, 540, 541};
// One entry shorter than levelNames, so customLevel is not a valid index here;
// levelDescriptionTextId checks for that.
constexpr int levelDescriptionTextIds[] = {542, 543, 544, 545};

// Takes the 32 stored bits as signed, so 0xFFFFFFFF reads as -1 and a negative number survives
// being saved and loaded.
int asInt(std::uint32_t value) { return static_cast<int>(static_cast<std::int32_t>(value)); }

int heightForWidth(int width) {
    switch (width) {
    case 800: return 600;
    case 1024: return 768;
    case 1280: return 1024;
    case 1600: return 1200;
    default: return 480;
    }
}

void loadCustomValues(const RegistryStore& store, const std::string& key, JobSettings& settings) {
    if (auto value = store.queryInteger(Root::currentUser, key, "Enable JPEG"))
        settings.useJpeg = *value == 1;
    // The store holds the user's step and the record the encoder's number: 8 becomes 85, which
    // customSummary turns back into 8. The arithmetic is unsigned, so an absurdly large stored
    // value wraps instead of overflowing a signed int.
    if (auto value = store.queryInteger(Root::currentUser, key, "JPEG quality"))
        settings.jpegQuality = asInt(10u * *value + 5u);
    if (auto value = store.queryInteger(Root::currentUser, key, "Enable cropping"))
        settings.cropPictures = *value == 1;
    if (auto value = store.queryInteger(Root::currentUser, key, "Enable resizing"))
        settings.resizePictures = *value == 1;
    if (auto value = store.queryInteger(Root::currentUser, key, "Screen width"))
        settings.displayWidth = asInt(*value);
    // Must come after the width: with no stored height, one is derived from the width now in the
    // record, so 1024 gives 768 and a width not in the table gives 480.
    if (auto value = store.queryInteger(Root::currentUser, key, "Screen height"))
        settings.displayHeight = asInt(*value);
    else
        settings.displayHeight = heightForWidth(settings.displayWidth);
}

// One key's part of loadCompressionSettings.
void loadFromKey(const RegistryStore& store, const std::string& key, bool legacy, JobSettings& settings,
                 bool customChosen) {
    if (!store.keyExists(Root::currentUser, key))
        return;
    std::string name = levelNames[customLevel];
    std::optional<std::uint32_t> code;
    if (legacy)
        code = store.queryInteger(Root::currentUser, key, "Compression mode");
    // A legacy integer code decides the level even when customChosen is set. Its numbering differs
    // from the level indexes: code 2 is level 2, but code 4 is level 1, and an unknown code means
    // Custom.
    if (code) {
        switch (*code) {
        case 1: name = levelNames[0]; break;
        case 2: name = levelNames[2]; break;
        case 4: name = levelNames[1]; break;
        default: name = levelNames[customLevel]; break;
        }
    } else if (!customChosen) {
        auto stored = store.queryString(Root::currentUser, key, "Compression mode", levelNameReadLimit);
        // With no stored name the record stays as the earlier pass or the defaults left it.
        if (!stored)
            return;
        name = *stored;
    }
    applyLevel(settings, levelFromName(name));
    if (settings.level == customLevel)
        loadCustomValues(store, key, settings);
}

// The pattern must take exactly one int. A result longer than 127 characters is cut to fit the
// buffer, not overrun.
std::string formatted(const char* pattern, int number) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, number);
    return text;
}

std::string customSizeName(std::size_t index) { return "Custom sizes" + std::to_string(index); }

} // namespace

void initialiseSettings(const RegistryStore& store, JobSettings& settings) {
    // Defaults go in before the loads, which overwrite only what they find. A stored "Flatten
    // mode" is not read here; that takes a call to loadFlattenMode.
    settings.flattenMode = JobSettings::flattenAsk;
    applyLevel(settings, 0);
    loadCompressionSettings(store, settings, false);
    loadKeepLook(store, settings);
}

void loadCompressionSettings(const RegistryStore& store, JobSettings& settings, bool customChosen) {
    loadFromKey(store, legacyKeyPath, true, settings, customChosen);
    loadFromKey(store, settingsKeyPath, false, settings, customChosen);
}

void chooseLevel(RegistryStore& store, JobSettings& settings, int level) {
    applyLevel(settings, level);
    // Saved before the custom values are loaded, and taken from the record that applyLevel has
    // just set, not from the argument.
    saveLevelName(store, settings.level);
    if (settings.level == customLevel)
        loadCompressionSettings(store, settings, true);
}

int levelFromName(const std::string& name) {
    // Stops short of Custom, which is the fallback anyway: an empty, unknown or differently cased
    // name ends there too.
    for (int level = 0; level < customLevel; ++level)
        if (name == levelNames[level])
            return level;
    return customLevel;
}

std::string levelName(int level) {
    return (level >= 1 && level <= customLevel) ? levelNames[level] : levelNames[0];
}

std::string levelDescription(const JobSettings& settings) {
    switch (settings.level) {
    case 0: return "Gives good compression for on-screen shows and high-resolution projectors.";
    case 1:
        return "Compresses presentations for distribution on the web or via email. Presentations will generally be "
               "smaller than with Normal compression, but may be poorer quality.";
    case 2:
        return "Generally produces larger files than Normal compression, but compressed presentations will be more "
               "suitable for printing.";
    case 3: return "Gives good results for mobile devices with screens of 320x240 pixels or smaller.";
    case 4: return customSummary(settings);
    default: return "**ERROR**";
    }
}

std::string customSummary(const JobSettings& settings) {
    return customSummary(settings, [](int id) -> std::string {
        switch (id) {
        case 139: return "Use JPEG compression at quality %d; ";
        case 140: return "Don't use JPEG compression; ";
        case 141: return "resize images for viewing at %s; ";
        case 142: return "don't resize images; ";
        case 143: return "crop visible portions of images.";
        default: return "don't crop images.";
        }
    });
}

int levelNameTextId(int level) {
    return (level >= 1 && level <= customLevel) ? levelNameTextIds[level] : levelNameTextIds[0];
}

int levelDescriptionTextId(int level) {
    return (level >= 0 && level < customLevel) ? levelDescriptionTextIds[level] : 0;
}

std::string customSummary(const JobSettings& settings, const std::function<std::string(int id)>& text) {
    std::string summary;
    // Undoes the scaling of loadCustomValues: 15 shows as 1, and 85 as (85 - 15) / 10 + 1 = 8.
    if (settings.useJpeg)
        summary += formatted(text(139).c_str(), (settings.jpegQuality - 15) / 10 + 1);
    else
        summary += text(140);
    if (settings.resizePictures) {
        std::string resize = text(141);
        // Replaced by hand, not through formatted, so the length is not limited and a text without
        // "%s" is used unchanged.
        if (const std::size_t at = resize.find("%s"); at != std::string::npos)
            resize.replace(at, 2, formatDisplaySize(settings.displayWidth, settings.displayHeight));
        summary += resize;
    } else
        summary += text(142);
    summary += text(settings.cropPictures ? 143 : 144);
    return summary;
}

void saveLevelName(RegistryStore& store, int level) {
    store.setString(settingsKeyPath, "Compression mode", levelName(level));
}

void saveCustomSettings(RegistryStore& store, JobSettings& settings, bool useJpeg, int userQuality,
                        bool cropPictures, bool resizePictures, const DisplaySize& size) {
    settings.jpegQuality = encoderQuality(userQuality);
    settings.displayHeight = size.height;
    settings.displayWidth = size.width;
    settings.useJpeg = useJpeg;
    settings.cropPictures = cropPictures;
    settings.resizePictures = resizePictures;
    // The record is already updated here, so when the key cannot be created the new values still
    // hold for this run but are not stored.
    if (!store.createKey(settingsKeyPath))
        return;
    store.setBoolean(settingsKeyPath, "Enable JPEG", useJpeg);
    // Stores the user's step, not the encoder quality put into the record above, because
    // loadCustomValues scales the number again on reading.
    store.setInteger(settingsKeyPath, "JPEG quality", static_cast<std::uint32_t>(userQuality));
    store.setBoolean(settingsKeyPath, "Enable cropping", cropPictures);
    store.setBoolean(settingsKeyPath, "Enable resizing", resizePictures);
    store.setInteger(settingsKeyPath, "Screen width", static_cast<std::uint32_t>(size.width));
    store.setInteger(settingsKeyPath, "Screen height", static_cast<std::uint32_t>(size.height));
}

std::vector<DisplaySize> loadCustomSizes(const RegistryStore& store) {
    std::vector<DisplaySize> sizes;
    if (!store.keyExists(Root::currentUser, settingsKeyPath))
        return sizes;
    // Ends at the first missing index, so a size stored beyond a gap is not seen; saveCustomSizes
    // therefore numbers without gaps.
    for (std::size_t index = 0;; ++index) {
        auto text = store.queryString(Root::currentUser, settingsKeyPath, customSizeName(index), customSizeReadLimit);
        if (!text)
            break;
        sizes.push_back(parseDisplaySize(*text));
    }
    return sizes;
}

void saveCustomSizes(RegistryStore& store, const std::vector<DisplaySize>& sizes) {
    if (!store.createKey(settingsKeyPath))
        return;
    for (std::size_t index = 0; index < sizes.size(); ++index)
        store.setString(settingsKeyPath, customSizeName(index), formatDisplaySize(sizes[index]));
    // The condition does the deleting and ends the loop at the first index with nothing to delete.
    // Saving three sizes over five removes 3 and 4 and stops at 5; an empty list starts at 0 and
    // clears them all.
    for (std::size_t index = sizes.size(); store.deleteValue(settingsKeyPath, customSizeName(index)); ++index) {
    }
}

void loadFlattenMode(const RegistryStore& store, JobSettings& settings) {
    if (auto value = store.queryInteger(Root::currentUser, settingsKeyPath, "Flatten mode"))
        settings.flattenMode = asInt(*value);
}

void saveFlattenMode(RegistryStore& store, int flattenMode) {
    store.setInteger(settingsKeyPath, "Flatten mode", static_cast<std::uint32_t>(flattenMode));
}

void loadKeepLook(const RegistryStore& store, JobSettings& settings) {
    if (auto value = store.queryInteger(Root::currentUser, settingsKeyPath, "Keep look"))
        settings.keepLook = std::min<std::uint32_t>(*value, 1000) / 1000.0;
}

void saveKeepLook(RegistryStore& store, double keepLook) {
    // Adding 0.5 makes the cast below round to nearest instead of down, and the clamp keeps the
    // result within 0 to 1000: 0.97 is stored as 970, and 1.2 as 1000.
    const double thousandths = std::clamp(keepLook, 0.0, 1.0) * 1000 + 0.5;
    store.setInteger(settingsKeyPath, "Keep look", static_cast<std::uint32_t>(thousandths));
}

} // namespace trelvane
