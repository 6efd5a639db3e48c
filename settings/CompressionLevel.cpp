/*
 * Turns a compression level, given as enum, index or command-line keyword, into concrete picture
 * settings of a job. The resize flag and display size come from a table by level; JPEG use,
 * quality, cropping and threshold are the same for each preset.
 */
#include "settings/CompressionLevel.h"

namespace trelvane {

namespace {

struct Preset {
    bool resize;
    int width;
    int height;
};

Preset presetOf(CompressionLevel level) {
    switch (level) {
    case CompressionLevel::extra: return {true, 800, 600};
    case CompressionLevel::high: return {false, 1280, 1024};
    case CompressionLevel::mobile: return {true, 240, 320}; // 240 wide, 320 high
    default: return {true, 1024, 768};
    }
}

} // namespace

void applyLevel(JobSettings& settings, CompressionLevel level) {
    settings.level = static_cast<int>(level);
    // The level is stored before this return, so custom is recorded while the values already in
    // settings stay.
    if (level == CompressionLevel::custom)
        return;
    Preset preset = presetOf(level);
    settings.useJpeg = true;
    settings.jpegQuality = encoderQuality(6);
    settings.cropPictures = true;
    settings.resizePictures = preset.resize;
    settings.displayWidth = preset.width;
    settings.displayHeight = preset.height;
    settings.jpegThreshold = 0.1;
}

void applyLevel(JobSettings& settings, int level) {
    // Checked before the cast: an index such as -1 would otherwise land in presetOf's default case
    // and overwrite the settings.
    if (level >= static_cast<int>(CompressionLevel::normal) && level <= static_cast<int>(CompressionLevel::mobile))
        applyLevel(settings, static_cast<CompressionLevel>(level));
    else
        settings.level = level;
}

std::optional<CompressionLevel> levelFromKeyword(const std::string& keyword) {
    if (keyword == "normal")
        return CompressionLevel::normal;
    if (keyword == "extra")
        return CompressionLevel::extra;
    if (keyword == "high")
        return CompressionLevel::high;
    if (keyword == "mobile")
        return CompressionLevel::mobile;
    return std::nullopt;
}

} // namespace trelvane
