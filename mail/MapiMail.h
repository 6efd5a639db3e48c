#pragma once

#include <filesystem>
#include <string>

namespace trelvane::mail {

// What the hand-off of files to the user's e-mail program needs (the desktop's mail helper
// `xdg-email`, started with one `--attach` per file): whether a path can be
// given to it in the locale's character set.

// The character set of the locale's LC_CTYPE as set now ("ANSI_X3.4-1968" when it names none).
std::string currentCharacterSet();

// `text` (UTF-8) in the character set, or false when it holds a character the set cannot encode.
bool encodeText(const std::string& text, const std::string& characterSet, std::string& encoded);

} // namespace trelvane::mail
