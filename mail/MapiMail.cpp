/*
 * Names the character set of the current locale and converts UTF-8 text to a given set with iconv,
 * succeeding only when the whole text can be held exactly.
 */
#include "mail/MapiMail.h"

#include <iconv.h>
#include <langinfo.h>

namespace trelvane::mail {

std::string currentCharacterSet() {
    const char* name = nl_langinfo(CODESET);
    return name != nullptr && *name != '\0' ? name : "ANSI_X3.4-1968";
}

bool encodeText(const std::string& text, const std::string& characterSet, std::string& encoded) {
    const iconv_t converter = iconv_open(characterSet.c_str(), "UTF-8");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string input = text;
    char* in = input.data();
    std::size_t inLeft = input.size();
    // Three input bytes get 28 bytes of room; were that too little, iconv would fail rather than
    // cut the text.
    std::string output(input.size() * 4 + 16, '\0');
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    // The second call, without input, writes the closing shift sequence that stateful sets such as
    // ISO-2022-JP need.
    const bool complete = result != static_cast<std::size_t>(-1) && inLeft == 0 &&
                          iconv(converter, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    // iconv counts characters it replaced by its own choice in `result`: those could not be held.
    if (!complete || result != 0)
        return false;
    output.resize(output.size() - outLeft);
    // Set only on success; otherwise the caller's string stays as it was.
    encoded = std::move(output);
    return true;
}

} // namespace trelvane::mail
