#pragma once

#include "engine/api/JobSettings.h"
#include "settings/RegistryStore.h"

#include <string>

namespace trelvane {

// How the compressed file is named and whether it keeps the original's times.
struct NamingOptions {
    std::string modifier = " (Trelvane)";
    bool modifierAfter = true;
    bool preserveDateTime = false;

    bool operator==(const NamingOptions&) const = default;
};

// Reads "Modifier" (a value that does not fit the read limit counts as absent), "Modifier After"
// and "Original DateTime" from the settings key; a missing value keeps its default. When settings
// is given and "Flatten mode" is stored, it is copied into settings->flattenMode.
NamingOptions loadNamingOptions(const RegistryStore& store, JobSettings* settings = nullptr);

// Writes, in this order, "Flatten mode", "Modifier After", "Modifier" (as typed, white space
// included) and "Original DateTime". False when the store could not be written.
bool saveNamingOptions(RegistryStore& store, const NamingOptions& options, int flattenMode);

// Whether the text can tell a compressed name from the original: not empty after trimming white
// space at both ends.
bool isUsableModifier(const std::string& modifier);

// The compressed file's path: the modifier inserted before the last "." of the path (at the very
// start when there is none) when it goes after the name, otherwise just after the last "/" (at the
// start when there is none).
std::string compressedName(const std::string& path, const NamingOptions& options);

// The sample the options show for a file called "File.ppt".
std::string namingSample(const std::string& modifier, bool modifierAfter);

// Moves a separator (" - ", " ", "-", "_", tried in that order) to the other end of the text when
// the modifier changes sides: before=true moves a leading separator to the end, false a trailing
// one to the start. A text without one is returned unchanged.
std::string moveSeparator(const std::string& text, bool before);

} // namespace trelvane
