#pragma once

namespace trelvane::shellext {

// The extension's numbered texts.
inline constexpr const char* launchFailedText = // 101
    "Unable to launch Trelvane File Compressor.\nPlease make sure Trelvane File Compressor is properly "
    "installed.";
inline constexpr const char* launchFailedCaption = "Trelvane File Compressor"; // 102
inline constexpr const char* menuItemText = "Compress with Trelvane...";       // 103

// Where the installation records the program's path, in the per-user and the system store.
inline constexpr const char* installerKey =
    "Software\\Brisomar Presentations, LLC\\Installer\\Trelvane File Compressor 2.0";
inline constexpr const char* exePathValue = "EXEPath";

} // namespace trelvane::shellext
