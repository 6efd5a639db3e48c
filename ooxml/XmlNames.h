#pragma once
// Names in a parsed part. pugixml knows nothing of namespaces: an element's name is what the text
// says ("p:sp"), so elements are matched by local name.
#include <pugixml.hpp>

#include <string_view>

namespace trelvane::ooxml {

// The name without its prefix: "sp" for "p:sp" and for "sp".
inline std::string_view localName(pugi::xml_node node) {
    const std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace trelvane::ooxml
