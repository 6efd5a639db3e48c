#pragma once

namespace trelvane::shellext {

// The extension's numbered texts.
inline constexpr const char* launchFailedText = // 101
    "Unable to launch Trelvane File Compressor.\nPlease make sure Trelvane File Compressor is properly "
    "installed.";
inline constexpr const char* launchFailedCaption = "Trelvane File Compressor"; // 102
inline constexpr const char* menuItemText = "Compress with Trelvane...";       // 103

// The extensions the item is offered for, in any letter case: the 97-2003 presentation, show and
// template, and the six kinds of presentation package (plain and with macros).
inline constexpr const char* powerPointExtensions[] = {"ppt",  "pps",  "pot",  "pptx", "pptm",
                                                       "ppsx", "ppsm", "potx", "potm"};

// The same files by their MIME types, for the file managers that match on those.
inline constexpr const char* powerPointMimeTypes[] = {
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
    "application/vnd.openxmlformats-officedocument.presentationml.template",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.12",
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.12",
    "application/vnd.ms-powerpoint.template.macroEnabled.12",
};

// Where the installation records the program's path, in the per-user and the system store.
inline constexpr const char* installerKey =
    "Software\\Brisomar Presentations, LLC\\Installer\\Trelvane File Compressor 2.0";
inline constexpr const char* exePathValue = "EXEPath";

} // namespace trelvane::shellext
