#pragma once

#include <string>
#include <string_view>

namespace trelvane::mail {

// Archive entry names are stored in the original IBM PC code page (437), the one ZIP readers assume
// when an entry does not say it is UTF-8.

// UTF-8 text in code page 437. Every character the code page cannot hold, and every byte that is
// not part of valid UTF-8, becomes `replacement`.
std::string toCodePage437(std::string_view utf8, char replacement);

// Whether the code page holds every character of the UTF-8 text (false for bytes that are not
// valid UTF-8).
bool holdsInCodePage437(std::string_view utf8);

// Code page 437 bytes as UTF-8 text.
std::string fromCodePage437(std::string_view bytes);

} // namespace trelvane::mail
