#pragma once
// Names in a parsed part. pugixml knows nothing of namespaces: an element's name is what the text
// says ("p:sp"), so elements are matched by local name.
#include <pugixml.hpp>

#include <cstddef>
#include <string_view>

namespace trelvane::ooxml {

// The name without its prefix: "sp" for "p:sp" and for "sp".
inline std::string_view localName(pugi::xml_node node) {
    const std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The prefix of a qualified name: "r" for "r:id", "" for "id".
inline std::string_view prefixOf(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// The namespace of relationship attributes (r:id, r:embed), transitional or Strict.
inline bool isRelationshipsNamespace(std::string_view uri) {
    return uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
           uri == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}

inline constexpr std::size_t maxChildScan = 1024;

// The first child element of that local name among the first maxChildScan children (an element
// with more children than any property list has is not searched further: each use looks up a few
// children of its shape, and a hostile shape of a million children must not cost that per use).
inline pugi::xml_node child(pugi::xml_node node, std::string_view local) {
    std::size_t scanned = 0;
    for (pugi::xml_node c = node.first_child(); c && scanned < maxChildScan; c = c.next_sibling(), ++scanned)
        if (c.type() == pugi::node_element && localName(c) == local)
            return c;
    return {};
}

} // namespace trelvane::ooxml
