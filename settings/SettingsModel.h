#pragma once

#include "engine/api/JobSettings.h"
#include "settings/DisplaySize.h"
#include "settings/RegistryStore.h"

#include <functional>
#include <string>
#include <vector>

namespace trelvane {

// Key read (never written) for values of earlier versions, and the key every value goes to.
inline constexpr const char* legacyKeyPath = "Software\\Brisomar Presentations, LLC\\Trelvane File Compressor";
inline constexpr const char* settingsKeyPath = "Software\\Brisomar Presentations, LLC\\Trelvane File Compressor\\2.0";

// Read limits in bytes of the string values.
inline constexpr std::size_t levelNameReadLimit = 127;
inline constexpr std::size_t customSizeReadLimit = 127;
inline constexpr std::size_t modifierReadLimit = 128;
inline constexpr std::size_t batchDirectoryReadLimit = 520;

// The record as the desktop application starts with it: "Ask me" for embedded documents, the
// Normal level, then whatever the store holds.
void initialiseSettings(const RegistryStore& store, JobSettings& settings);

// Reads the level (and, for Custom, the custom values) from the legacy key and then from the
// settings key, so that the settings key wins. With customChosen the stored level name is not
// read and Custom is assumed.
void loadCompressionSettings(const RegistryStore& store, JobSettings& settings, bool customChosen);

// The user picked a level in the list: records it, stores its name and loads the custom values
// for Custom.
void chooseLevel(RegistryStore& store, JobSettings& settings, int level);

// Level index of a display name (exact match); 4 (Custom) when none matches.
int levelFromName(const std::string& name);
// Display name of a level index; Normal for indexes outside 1..4.
std::string levelName(int level);
// The text shown under the level list; the custom summary for Custom.
std::string levelDescription(const JobSettings& settings);
// What the Custom level does, assembled from the record.
std::string customSummary(const JobSettings& settings);

// The same texts by their numbers in the shared text table (batch/StringTable), for a front end
// that shows them in the user's language: the table's English is exactly the text above.
// The number of levelName(level).
int levelNameTextId(int level);
// The number of levelDescription for a level other than Custom; 0 for Custom, whose description
// is the custom summary.
int levelDescriptionTextId(int level);
// customSummary with its pieces (texts 139-144, two of them printf formats) from text.
std::string customSummary(const JobSettings& settings, const std::function<std::string(int id)>& text);

// Writes "Compression mode" = levelName(level) to the settings key.
void saveLevelName(RegistryStore& store, int level);

// Puts the custom values into the record and writes them to the settings key.
void saveCustomSettings(RegistryStore& store, JobSettings& settings, bool useJpeg, int userQuality,
                        bool cropPictures, bool resizePictures, const DisplaySize& size);

// The user's custom display sizes ("Custom sizes0", "Custom sizes1", ... up to the first gap).
std::vector<DisplaySize> loadCustomSizes(const RegistryStore& store);
// Writes the list from index 0 and removes the values a longer earlier list left behind.
void saveCustomSizes(RegistryStore& store, const std::vector<DisplaySize>& sizes);

// "Flatten mode": copied into the record when present; written as an integer.
void loadFlattenMode(const RegistryStore& store, JobSettings& settings);
void saveFlattenMode(RegistryStore& store, int flattenMode);

// "Keep look": the look guard's threshold in thousandths (970: a structural similarity of 0.97;
// 0: off), next to the custom values. Read by initialiseSettings; a value above 1000 counts as
// 1000.
void loadKeepLook(const RegistryStore& store, JobSettings& settings);
void saveKeepLook(RegistryStore& store, double keepLook);

} // namespace trelvane
