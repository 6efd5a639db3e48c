/*
 * Keeps the content types of a package in two forms: the XML text, which is what gets written
 * back, and two maps for lookups. The constructor fills the maps from the XML and rejects
 * ambiguous entries; addDefault and removeOverride change the XML first and the map after it, so
 * an exception from the XML edit leaves the map as it was. Map keys go through partNameKey both
 * when stored and when looked up.
 */
#include "ooxml/ContentTypes.h"

#include "ooxml/Package.h"
#include "ooxml/PartName.h"
#include "ooxml/XmlNames.h"
#include "streams/Exception.h"
#include "streams/XmlEscape.h"

#include <stdexcept>

namespace trelvane::ooxml {
namespace {

[[noreturn]] void refuse(const std::string& text) {
    throw PackageFormatException(textDetail(std::string(Package::contentTypesItem) + " " + text));
}

} // namespace

ContentTypes::ContentTypes(std::string bytes, XmlLimits limits)
    : xml_(std::make_unique<XmlPart>(std::string(Package::contentTypesItem), std::move(bytes), limits)) {
    const pugi::xml_node types = xml_->root();
    if (localName(types) != "Types")
        refuse("has no Types element");
    for (pugi::xml_node child = types.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view kind = localName(child);
        // pugixml gives an empty string for a missing attribute, so the type.empty() tests below
        // catch an absent and an empty ContentType alike.
        const std::string type = child.attribute("ContentType").value();
        if (kind == "Default") {
            const pugi::xml_attribute extension = child.attribute("Extension");
            if (!extension || type.empty())
                refuse("has a Default without its Extension or ContentType");
            // emplace leaves an existing key alone and reports false, which exposes the duplicate;
            // "PNG" and "png" collide because the key ignores case.
            if (!defaults_.emplace(partNameKey(extension.value()), type).second)
                refuse("has two Defaults for the extension \"" + std::string(extension.value()) + "\"");
        } else if (kind == "Override") {
            const pugi::xml_attribute part = child.attribute("PartName");
            if (!part || type.empty())
                refuse("has an Override without its PartName or ContentType");
            if (!overrides_.emplace(partNameKey(part.value()), type).second)
                refuse("has two Overrides for the part \"" + std::string(part.value()) + "\"");
        }
    }
}

ContentTypes ContentTypes::read(const Package& package, std::uint64_t maxBytes) {
    return ContentTypes(package.read(package.contentTypes(), maxBytes));
}

// The map answers quickly when there is nothing to remove. Afterwards contentTypeOf falls back to
// the Default of the part's extension, if there is one.
bool ContentTypes::removeOverride(std::string_view partName) {
    const std::string key = partNameKey(partName);
    if (overrides_.count(key) == 0)
        return false;
    for (pugi::xml_node child = xml_->root().first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child) == "Override" &&
            partNameKey(child.attribute("PartName").value()) == key) {
            // The loop must not go on from child once it is removed; returning is enough, as the
            // constructor admits only one Override per part.
            xml_->removeEmptyElement(child);
            overrides_.erase(key);
            return true;
        }
    return false;
}

std::optional<std::string> ContentTypes::contentTypeOf(std::string_view partName) const {
    const auto found = overrides_.find(partNameKey(partName));
    if (found != overrides_.end())
        return found->second;
    return defaultFor(extensionOf(partName));
}

std::optional<std::string> ContentTypes::defaultFor(std::string_view extension) const {
    if (extension.empty())
        return std::nullopt;
    const auto found = defaults_.find(partNameKey(extension));
    return found == defaults_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

bool ContentTypes::addDefault(std::string_view extension, std::string_view contentType) {
    if (extension.empty() || extension.find_first_of("/.") != std::string_view::npos)
        throw std::invalid_argument("not an extension: \"" + std::string(extension) + "\"");
    if (const std::optional<std::string> existing = defaultFor(extension)) {
        // The types are compared exactly, so one that differs only in case counts as a conflict
        // and throws.
        if (*existing == contentType)
            return false;
        throw std::invalid_argument("the extension \"" + std::string(extension) + "\" already has the type " +
                                    *existing);
    }
    // Prefixed like the Types element, so that it lands in the same namespace.
    const std::string_view rootName = xml_->root().name();
    const std::size_t colon = rootName.find(':');
    // For a root named "ct:Types" the prefix is "ct:" and the new element "<ct:Default"; for plain
    // "Types" it is empty. It is copied into a string, so it does not depend on the document while
    // that is being edited.
    const std::string prefix =
        colon == std::string_view::npos ? "" : std::string(rootName.substr(0, colon + 1));
    // Both values are escaped because they go into the document as raw text; a quotation mark
    // would otherwise end the attribute.
    xml_->insertAfterStartTag(xml_->root(), "<" + prefix + "Default Extension=\"" +
                                                xmlEscaped(extension, XmlEscape::attribute) + "\" ContentType=\"" +
                                                xmlEscaped(contentType, XmlEscape::attribute) + "\"/>");
    defaults_.emplace(partNameKey(extension), std::string(contentType));
    return true;
}

} // namespace trelvane::ooxml
