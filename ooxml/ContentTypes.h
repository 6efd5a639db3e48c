#pragma once
// The content types of a package's parts, from "[Content_Types].xml": an Override names the type
// of one part, a Default the type of every part with an extension (both compared
// case-insensitively, as part names and extensions are); an Override wins over a Default.
#include "ooxml/XmlPart.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trelvane::ooxml {

class Package;

class ContentTypes {
public:
    // Parses the text of "[Content_Types].xml". Throws PackageFormatException when it is no XML
    // within the limits, its root is no Types element, a Default lacks its Extension or
    // ContentType, an Override lacks its PartName or ContentType, or two Defaults (two Overrides)
    // are for the same extension (part).
    explicit ContentTypes(std::string bytes, XmlLimits limits = {});
    // Reads the package's "[Content_Types].xml" (at most maxBytes); throws as Package::read and
    // the constructor above.
    static ContentTypes read(const Package& package, std::uint64_t maxBytes = 16 << 20);

    // The type of the part: its Override, else the Default of its extension, else nullopt.
    std::optional<std::string> contentTypeOf(std::string_view partName) const;
    // The Default for an extension (without its dot), or nullopt.
    std::optional<std::string> defaultFor(std::string_view extension) const;

    // Makes sure parts with that extension have that type: adds a Default when there is none
    // (true), does nothing when there is one of that type (false). Throws std::invalid_argument
    // when the extension has a Default of another type (changing it would change the type of
    // other parts) or the extension is empty or holds a '/' or '.'.
    bool addDefault(std::string_view extension, std::string_view contentType);

    // Removes the Override of a part (one left out of the package); false when it has none.
    // Throws as XmlPart::removeEmptyElement for an Override with content.
    bool removeOverride(std::string_view partName);

    bool changed() const { return xml_->changed(); }
    // The text to write back: the original bytes when nothing was added, otherwise the
    // original with the new Default elements inserted at the start of Types.
    std::string bytes() const { return xml_->bytes(); }

private:
    std::unique_ptr<XmlPart> xml_;
    std::unordered_map<std::string, std::string> defaults_;  // by lower-case extension
    std::unordered_map<std::string, std::string> overrides_; // by part name key
};

} // namespace trelvane::ooxml
