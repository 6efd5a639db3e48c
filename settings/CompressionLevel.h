#pragma once

#include "engine/api/JobSettings.h"

#include <optional>
#include <string>

namespace trelvane {

// The compression levels in list order; Custom takes its values from the user's settings.
enum class CompressionLevel : int { normal = 0, extra = 1, high = 2, mobile = 3, custom = 4 };

// Sets the preset values of a level (every field but flattenMode); Custom leaves the record's
// custom values as they are and only records the level.
void applyLevel(JobSettings& settings, CompressionLevel level);

// The same for a level index: 0..3 set their preset values; 4 and any other value only record
// the index in the level field.
void applyLevel(JobSettings& settings, int level);

// The user's JPEG quality 1..9 as the encoder's quality: 10 x value + 5.
inline int encoderQuality(int userQuality) { return 10 * userQuality + 5; }

// "normal", "extra", "high", "mobile" (the command line's names), or none.
std::optional<CompressionLevel> levelFromKeyword(const std::string& keyword);

} // namespace trelvane
