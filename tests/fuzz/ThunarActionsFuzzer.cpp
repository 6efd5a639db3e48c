// libFuzzer target for the editor of Thunar's action list: the bytes are the user's uca.xml. Adding
// the entry and taking it out again must give back the list (with at most the line break that was
// put before the closing tag), and adding it twice must leave one entry.
#include "shellext/Registration.h"

#include <cstdint>
#include <string>

namespace {

// A launcher whose path needs every kind of escaping the entry does.
const std::string launcher = "/opt/Trelvane's <apps> & \"more\"/trelvane-shell-launch";
const std::string idElement = "<unique-id>trelvane-file-compressor-compress</unique-id>";

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Whether `longer` is `text` with at most one line break added.
bool sameOrOneBreakMore(const std::string& text, const std::string& longer) {
    if (longer == text)
        return true;
    if (longer.size() != text.size() + 1)
        return false;
    std::size_t at = 0;
    while (at < text.size() && text[at] == longer[at])
        ++at;
    return longer[at] == '\n' && longer.compare(at + 1, std::string::npos, text, at, std::string::npos) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string list(reinterpret_cast<const char*>(data), size);
    const std::string with = trelvane::shellext::withThunarAction(list, launcher);
    const std::string without = trelvane::shellext::withoutThunarAction(list);
    // What the entry is added to: the list without any entry of ours it already holds.
    const std::string base = list.find(idElement) == std::string::npos ? list : without;
    if (with.empty())
        return 0;
    if (base.empty())
        __builtin_trap(); // an entry added to a list that could not be read as one
    if (occurrences(with, idElement) != 1)
        __builtin_trap(); // the list must hold the entry exactly once
    if (trelvane::shellext::withThunarAction(with, launcher) != with)
        __builtin_trap(); // adding it again changes nothing
    const std::string removed = trelvane::shellext::withoutThunarAction(with);
    if (removed.find(idElement) != std::string::npos || !sameOrOneBreakMore(base, removed))
        __builtin_trap(); // taking it out gives back the list it went into
    return 0;
}
