#pragma once
// The relationships of a package ("/_rels/.rels") or of one part
// ("/ppt/slides/_rels/slide1.xml.rels"): each has an Id, a Type and a Target, a URI reference
// resolved against the source part's folder. An external target (TargetMode="External") is kept
// as written and never resolved. A relationship whose target cannot be a part of the package
// (it leaves the package with "..", is an absolute URI, has a query or fragment, resolves to an
// invalid part name or to the relationships part itself) or whose Id repeats an earlier one
// carries a defect: callers skip it, the rest of the relationships stay usable.
#include "ooxml/Package.h"
#include "ooxml/XmlPart.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelvane::ooxml {

struct Relationship {
    std::string id;
    std::string type;
    std::string target; // as written
    bool external = false;
    std::string targetPart; // the part name it resolves to ("" when external or defective)
    std::string defect;     // why it cannot be followed ("" when it can)

    bool isInternalPart() const { return !external && defect.empty(); }
};

// Where a target leads from a source part ("/" for the package itself): the part name, or why it
// leads to none.
struct TargetResolution {
    std::string partName;
    std::string problem;
};
TargetResolution resolveTarget(std::string_view sourcePartName, std::string_view target);

// The last segment of a relationship type under either namespace of the document relationships,
// Transitional ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image") or
// Strict ("http://purl.oclc.org/ooxml/officeDocument/relationships/image"): "image"; "" for any
// other type.
std::string_view relationshipKind(std::string_view type);

// Every relationships part of the package with the source part it belongs to ("/" for the
// package's own), in the archive's order.
struct RelationshipsPart {
    const Package::Entry* entry;
    std::string source;
};
std::vector<RelationshipsPart> relationshipsParts(const Package& package);

class Relationships {
public:
    // Parses `bytes`, the relationships part of `sourcePartName`. Throws PackageFormatException
    // when it is no XML within the limits or its root is no Relationships element. Defects of
    // single relationships are recorded in them (see above), never thrown.
    Relationships(std::string sourcePartName, std::string bytes, XmlLimits limits = {});
    // The relationships of a source in the package: none when it has no relationships part.
    // Throws as Package::read (at most maxBytes) and the constructor.
    static Relationships read(const Package& package, std::string_view sourcePartName,
                              std::uint64_t maxBytes = 16 << 20);

    const std::string& source() const { return source_; }
    const std::vector<Relationship>& all() const { return relationships_; }
    // The first relationship with that Id, or nullptr.
    const Relationship* byId(std::string_view id) const;
    // The usable internal relationships of one kind (relationshipKind).
    std::vector<const Relationship*> ofKind(std::string_view kind) const;

private:
    explicit Relationships(std::string sourcePartName) : source_(std::move(sourcePartName)) {}

    std::string source_;
    std::vector<Relationship> relationships_;
    std::unordered_map<std::string, std::size_t> byId_; // the first of each Id
};

} // namespace trelvane::ooxml
