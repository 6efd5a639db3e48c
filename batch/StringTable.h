#pragma once

#include "engine/api/MessageIds.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace trelvane {

// The user-interface texts by number, shared by the desktop application and the command line so
// that both say exactly the same. Null for an unknown number.
const char* stringText(int id);

// A numbered text in the user's language, for the messages the batch builds while files are
// compressed: the installed provider's text, else (always, on the command line) stringText(id).
const char* localText(int id);

// Gives localText a translation: the function answers a number with the translated text, or null
// to keep the English. Set before any file is compressed and left unchanged while files are: it
// is called from the worker threads, so it must answer from data that no longer changes. Null
// removes it.
using TextProvider = const char* (*)(int id);
void setTextProvider(TextProvider provider);

// pattern with each "%s" replaced by the next of values, in order; for texts with placeholders that
// take values of any length, such as paths.
std::string fillText(const char* pattern, std::initializer_list<std::string> values);

// A byte count as both front ends show it: "%.1f %s" in megabytes (text 125) from 1048576 bytes,
// kilobytes (126) from 1024, otherwise bytes (127); the units as localText gives them.
std::string sizeText(std::uint64_t bytes);

} // namespace trelvane
