/*
 * Turns a relationships part into records a caller can follow or skip, with each internal target
 * resolved to a part name. The constructor reads the XML through XmlPart, checks every
 * Relationship element and hands internal targets to resolveTarget, whose problem text becomes the
 * record's defect. byId and ofKind then answer from the finished list, and the pointers they
 * return lead into it. relationshipsParts works on the package instead and pairs each
 * relationships part with its source.
 */
#include "ooxml/Relationships.h"

#include "ooxml/Package.h"
#include "ooxml/PartName.h"
#include "ooxml/XmlNames.h"
#include "streams/Exception.h"

namespace trelvane::ooxml {
namespace {

constexpr std::string_view transitionalBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view strictBase = "http://purl.oclc.org/ooxml/officeDocument/relationships/";

// Whether the reference starts with a URI scheme ("http:", "mailto:").
bool hasScheme(std::string_view target) {
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    // A letter must come first, then letters, digits, '+', '-' or '.'. A colon further along a
    // path is therefore no scheme: "media/a:b.png" fails at its '/'.
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

} // namespace

// Refuses by form first, then builds an absolute path, removes its dot segments and checks the
// result as a part name. From "/ppt/slides/slide1.xml", "../media/image1.png" gives the segments
// ppt, slides; ".." drops slides; the result is "/ppt/media/image1.png".
TargetResolution resolveTarget(std::string_view sourcePartName, std::string_view target) {
    if (target.empty())
        return {{}, "has an empty target"};
    if (hasScheme(target) || target.substr(0, 2) == "//")
        return {{}, "has an absolute URI as its target but is not external"};
    if (target.find_first_of("?#") != std::string_view::npos)
        return {{}, "has a query or fragment in its target"};
    // No separator is added, so the source's folder has to end in '/'. The segments below are
    // views into this string, which must outlive them.
    const std::string path = target.front() == '/'
                                 ? std::string(target)
                                 : std::string(folderOf(sourcePartName)) + std::string(target);
    // The dot segments removed as a URI resolution removes them, except that ".." above the root
    // is a defect here: it names something outside the package.
    std::vector<std::string_view> segments;
    const std::string_view view(path);
    std::size_t start = 1;
    bool endsInFolder = false;
    // The <= lets a path that ends in '/' yield one last empty segment, so the slash is still
    // there when the name is checked.
    while (start <= view.size()) {
        std::size_t end = view.find('/', start);
        if (end == std::string_view::npos)
            end = view.size();
        const std::string_view segment = view.substr(start, end - start);
        // Only the last segment's value survives the loop. A target ending in "." or ".." names a
        // folder, and the slash added below keeps it from passing as the part of that name:
        // "/a/b/.." becomes "/a/", not "/a".
        endsInFolder = segment == "." || segment == "..";
        if (segment == "..") {
            if (segments.empty())
                return {{}, "has a target outside the package"};
            segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string partName;
    for (const std::string_view segment : segments)
        partName += "/" + std::string(segment);
    if (endsInFolder || partName.empty())
        partName += "/";
    const std::string problem = partNameProblem(partName);
    if (!problem.empty())
        return {{}, "has a target that is no part name (\"" + partName + "\" " + problem + ")"};
    if (samePartName(partName, relationshipsPartOf(sourcePartName)))
        return {{}, "has its own relationships part as its target"};
    return {partName, {}};
}

// The result is a view into `type`, so it must not outlive it. Exactly one segment has to follow
// the base: ".../relationships/a/b" gives "".
std::string_view relationshipKind(std::string_view type) {
    for (const std::string_view base : {transitionalBase, strictBase}) {
        if (type.size() > base.size() && type.substr(0, base.size()) == base &&
            type.find('/', base.size()) == std::string_view::npos)
            return type.substr(base.size());
    }
    return {};
}

Relationships::Relationships(std::string sourcePartName, std::string bytes, XmlLimits limits)
    : source_(std::move(sourcePartName)) {
    const std::string partName = relationshipsPartOf(source_);
    const XmlPart xml(partName, std::move(bytes), limits);
    if (localName(xml.root()) != "Relationships")
        throw PackageFormatException(
            textDetail("relationships part \"" + partName + "\" has no Relationships element"));
    for (pugi::xml_node node = xml.root().first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element || localName(node) != "Relationship")
            continue;
        Relationship relationship;
        relationship.id = node.attribute("Id").value();
        relationship.type = node.attribute("Type").value();
        relationship.target = node.attribute("Target").value();
        const std::string_view mode = node.attribute("TargetMode").value();
        relationship.external = mode == "External";
        // The order of these checks matters. An Id enters byId_ only once the attributes and the
        // mode have passed, so a record refused here does not claim it; one whose target fails to
        // resolve does. The index stored is the place push_back fills below. Target is tested for
        // presence, so an empty one goes on to resolveTarget.
        if (relationship.id.empty() || relationship.type.empty() || !node.attribute("Target"))
            relationship.defect = "lacks its Id, Type or Target";
        else if (!mode.empty() && mode != "External" && mode != "Internal")
            relationship.defect = "has the unknown target mode \"" + std::string(mode) + "\"";
        else if (!byId_.emplace(relationship.id, relationships_.size()).second)
            relationship.defect = "repeats the Id of an earlier relationship";
        else if (!relationship.external) {
            TargetResolution resolution = resolveTarget(source_, relationship.target);
            relationship.targetPart = std::move(resolution.partName);
            relationship.defect = std::move(resolution.problem);
        }
        relationships_.push_back(std::move(relationship));
    }
}

Relationships Relationships::read(const Package& package, std::string_view sourcePartName,
                                  std::uint64_t maxBytes) {
    const Package::Entry* entry = package.findPart(relationshipsPartOf(sourcePartName));
    if (!entry)
        return Relationships(std::string(sourcePartName));
    return Relationships(std::string(sourcePartName), package.read(*entry, maxBytes));
}

// May return an external or defective relationship, so the caller checks isInternalPart before
// following it.
const Relationship* Relationships::byId(std::string_view id) const {
    const auto found = byId_.find(std::string(id));
    return found == byId_.end() ? nullptr : &relationships_[found->second];
}

// Keeps the order of the XML. An empty kind would match the internal relationships whose type is
// under neither base.
std::vector<const Relationship*> Relationships::ofKind(std::string_view kind) const {
    std::vector<const Relationship*> found;
    for (const Relationship& relationship : relationships_) {
        if (relationship.isInternalPart() && relationshipKind(relationship.type) == kind)
            found.push_back(&relationship);
    }
    return found;
}

// Each result points at the package's own entry, so the package must outlive the list.
std::vector<RelationshipsPart> relationshipsParts(const Package& package) {
    std::vector<RelationshipsPart> parts;
    for (const Package::Entry& entry : package.entries()) {
        std::string source =
            entry.kind == Package::EntryKind::Part ? sourceOfRelationshipsPart(entry.partName) : "";
        if (!source.empty())
            parts.push_back({&entry, std::move(source)});
    }
    return parts;
}

} // namespace trelvane::ooxml
