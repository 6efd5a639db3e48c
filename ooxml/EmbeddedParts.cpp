/*
 * Turns OLE object frames into plain pictures and shrinks the presentations embedded in a package.
 * For flattening, planFlatten() decides about a frame without editing anything, then flatten()
 * carries out an accepted plan, either on the picture the markup already holds or through
 * flattenToVmlPreview(). Object parts are left out of the package after the loop over the frames,
 * when no relationship leads to them any more. compress() hands the embedded parts to a callback
 * through working files and takes over smaller results. Both work on relationships read once from
 * the unedited package, while dropped_ and removed_ record what flattening took away, so flatten()
 * has to come before compress() for its removals to count.
 */
#include "ooxml/EmbeddedParts.h"

#include "engine/api/JobSettings.h"
#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "ooxml/PackageWriter.h"
#include "ooxml/PartName.h"
#include "ooxml/PictureUses.h"
#include "ooxml/Relationships.h"
#include "ooxml/XmlNames.h"
#include "ooxml/XmlPart.h"
#include "streams/Ascii.h"
#include "streams/Exception.h"
#include "streams/InputStream.h"
#include "streams/TempFile.h"
#include "streams/TempFileOutputStream.h"
#include "streams/XmlEscape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

namespace trelvane::ooxml {

namespace {

// 16 MiB, the limit handed to each read of a relationships part here. vmlPreview() uses the same
// limit for the VML drawings themselves.
constexpr std::uint64_t maxRelationshipsPart = 16 << 20;

// The element that declares a prefix ("" for the default namespace) in scope at `element`, or a
// null node when none does.
pugi::xml_node declarationOf(pugi::xml_node element, std::string_view prefix) {
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    // The walk starts at the element itself, because a declaration also covers the element that
    // carries it, and ends at the document node, which is not an element. The nearest declaration
    // wins, as XML scoping requires.
    for (pugi::xml_node up = element; up && up.type() == pugi::node_element; up = up.parent())
        if (up.attribute(attribute.c_str()))
            return up;
    return {};
}

// Gives "" for a prefix that nothing in scope declares, so an undeclared prefix compares like an
// empty namespace and needs no separate check in the callers.
std::string namespaceOf(pugi::xml_node element, std::string_view prefix) {
    const pugi::xml_node declaring = declarationOf(element, prefix);
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    return declaring ? declaring.attribute(attribute.c_str()).value() : "";
}

bool isRelationshipAttribute(pugi::xml_node element, pugi::xml_attribute attribute) {
    const std::string_view prefix = prefixOf(attribute.name());
    // An attribute without a prefix has no namespace in XML, even under a default xmlns, so a
    // plain id is not a relationship id. Declarations such as xmlns:r are attributes to pugixml
    // too and are ruled out by their prefix.
    return !prefix.empty() && prefix != "xmlns" && isRelationshipsNamespace(namespaceOf(element, prefix));
}

// The value of the element's r:id (under any prefix of the relationships namespace).
std::string relationshipIdOf(pugi::xml_node element) {
    for (const pugi::xml_attribute attribute : element.attributes()) {
        const std::string_view name = attribute.name();
        // For a name without a colon, find() gives npos and npos + 1 wraps to 0, so the whole name
        // is compared. "r:id" gives "id" and passes on to the namespace check; a plain "id" gets
        // as far as that check and fails there for want of a prefix.
        if (name.substr(name.find(':') + 1) == "id" && isRelationshipAttribute(element, attribute))
            return attribute.value();
    }
    return "";
}

// Matches by local name in any namespace and under any prefix, in document order. The node itself
// is not among the results, since the query starts below it.
std::vector<pugi::xml_node> descendants(pugi::xml_node node, std::string_view local) {
    std::vector<pugi::xml_node> found;
    for (const pugi::xpath_node d : node.select_nodes(".//*"))
        if (localName(d.node()) == local)
            found.push_back(d.node());
    return found;
}

// A node counts as inside itself. flatten() relies on this to skip the frame's own element, and
// has to exclude the frame explicitly when it looks for an enclosing frame.
bool inside(pugi::xml_node node, pugi::xml_node ancestor) {
    for (pugi::xml_node up = node; up; up = up.parent())
        if (up == ancestor)
            return true;
    return false;
}

// Accepts an optional minus sign and 1 to 18 digits, which fits a signed 64-bit integer. An empty
// string, which pugixml gives for a missing attribute, is refused, and so are "-", "+5" and "1.5".
bool isInteger(std::string_view text) {
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A prefix the kept picture uses but that only an element being removed declares.
bool needsRemovedDeclaration(pugi::xml_node pic, pugi::xml_node frame, std::string_view extraPrefix) {
    const auto lost = [&](pugi::xml_node at, std::string_view prefix) {
        // These two prefixes are bound by XML itself and need no declaration, so removing elements
        // cannot take them away.
        if (prefix == "xml" || prefix == "xmlns")
            return false;
        const pugi::xml_node declaring = declarationOf(at, prefix);
        // A declaration on the picture or below it moves along with the picture, and one above the
        // frame stays in scope. The loss is in between: an xmlns:a on p:oleObj, for example,
        // disappears with that element while the picture still uses the prefix.
        return declaring && declaring != pic && !inside(declaring, pic) && inside(declaring, frame);
    };
    // The extra prefix belongs to markup that is yet to be inserted into the picture, so the scan
    // of the existing names below would not come across it.
    if (lost(pic, extraPrefix))
        return true;
    // The picture is put in by hand because the query yields its descendants without the picture
    // itself.
    std::vector<pugi::xml_node> all{pic};
    for (const pugi::xpath_node d : pic.select_nodes(".//*"))
        all.push_back(d.node());
    for (const pugi::xml_node element : all) {
        if (lost(element, prefixOf(element.name())))
            return true;
        for (const pugi::xml_attribute attribute : element.attributes())
            if (lost(element, prefixOf(attribute.name())))
                return true;
    }
    return false;
}


// Compares the first eight bytes of the part with the signature. A part shorter than that is
// answered from its recorded size, without opening it.
bool isCompoundFile(const Package& package, const Package::Entry& entry) {
    static constexpr std::array<unsigned char, 8> signature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (entry.size < signature.size())
        return false;
    const std::unique_ptr<InputStream> in = package.open(entry);
    std::array<unsigned char, 8> head{};
    std::size_t got = 0;
    // A read may deliver fewer bytes than asked for, so the loop goes on until eight have arrived.
    // A read of 0 means the data ended early, and the part does not count as a compound file.
    while (got < head.size()) {
        const std::size_t n = in->read(head.data() + got, head.size() - got);
        if (n == 0)
            return false;
        got += n;
    }
    return head == signature;
}

} // namespace

// Where a flattened frame's picture goes: the frame's a:off and a:ext.
struct FlattenGeometry {
    std::string x, y, cx, cy;
    // Taken from a:off and not from the xfrm around it: in a graphic frame the xfrm is p:xfrm,
    // while a picture's spPr needs a:xfrm. Using the prefix of the child gives the right one for
    // the whole new element.
    std::string prefix; // of the frame's a:off element ("a")
};

// What a frame can be flattened to: its preview picture and where it goes, or why not
// (EmbeddedParts.h names it).
struct FlattenPlan {
    // Null when the preview comes from a VML drawing. flatten() chooses between editing this
    // picture and building a new one by this field alone.
    pugi::xml_node pic;
    std::string relationshipId;
    std::string objectPart;
    std::string programId;
    FlattenGeometry geometry;
    std::string frameId;
    std::string frameName;
    // When the markup has no preview: the picture a VML shape shows for the object, and the
    // relationships namespace its relationship is written in.
    std::string vmlPicture;
    std::string relationshipsNamespace;
    std::string shapePrefix;        // the frame's ("p")
    std::string relationshipPrefix; // its r:id's ("r")
    // Empty means the frame can be flattened; any text is the reason it stays. The other fields
    // may be filled only in part when this is set.
    std::string reason;
};

bool isPresentationPackageType(std::string_view contentType) {
    // The lookup lower-cases the argument and not the entries, so an entry added here must be
    // written in lower case or it will never match.
    static const std::set<std::string, std::less<>> types{
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
        "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
        "application/vnd.openxmlformats-officedocument.presentationml.template",
        "application/vnd.ms-powerpoint.presentation.macroenabled.12",
        "application/vnd.ms-powerpoint.slideshow.macroenabled.12",
        "application/vnd.ms-powerpoint.template.macroenabled.12",
    };
    return types.count(asciiLowerCase(contentType)) != 0;
}

EmbeddedParts::EmbeddedParts(const Package& package, ContentTypes& contentTypes, PictureUses& uses,
                             PackageWriter& writer, RelationshipsOf relationshipsOf)
    : package_(package), contentTypes_(contentTypes), uses_(uses), writer_(writer),
      relationshipsOf_(std::move(relationshipsOf)) {}

// Defined here because the header only forward-declares TempFile, and destroying outputs_ needs
// the complete type.
EmbeddedParts::~EmbeddedParts() = default;

namespace {

// The prefix of the element's r:id ("" when it has none).
std::string_view relationshipPrefixOf(pugi::xml_node element) {
    // The same search as in relationshipIdOf(), but for the prefix. The view points into the
    // attribute's name in the document, so planFlatten() copies it into the plan before the frame
    // is edited.
    for (const pugi::xml_attribute attribute : element.attributes()) {
        const std::string_view name = attribute.name();
        if (name.substr(name.find(':') + 1) == "id" && isRelationshipAttribute(element, attribute))
            return prefixOf(name);
    }
    return {};
}

// Whether a prefix is declared above the element (so that markup in its place may use it).
bool declaredOutside(pugi::xml_node element, std::string_view prefix) {
    // The search starts at the parent, since declarations on the element go away with it. An empty
    // prefix is refused because the new markup writes every element and the r:embed attribute with
    // a prefix and a colon.
    return !prefix.empty() && declarationOf(element.parent(), prefix);
}

// The picture part a legacy VML drawing of the part shows for the object (its v:shape with the
// p:oleObj's spid, whose v:imagedata leads to the picture), or "" with the reason.
std::string vmlPreview(const Package& package, const Relationships& relationships,
                       const std::vector<pugi::xml_node>& objects, std::string& reason) {
    // Starts out as a refusal, and is cleared on the one path that finds a picture. planFlatten()
    // takes an empty reason as success, so each early return has to leave a text here.
    reason = "no preview picture in the markup";
    std::string spid;
    // The first spid that is not empty counts, as the same object may be written several times in
    // the frame, in the branches of alternate content, and not each copy needs to carry one.
    for (const pugi::xml_node object : objects)
        if (spid.empty())
            spid = object.attribute("spid").value();
    if (spid.empty())
        return "";
    for (const Relationship* drawing : relationships.ofKind("vmlDrawing")) {
        // A drawing whose part is absent is passed over, since another drawing of the same part
        // may still hold the shape.
        const Package::Entry* entry = package.findPart(drawing->targetPart);
        if (!entry)
            continue;
        const XmlPart vml(entry->partName, package.read(*entry, maxRelationshipsPart));
        for (const pugi::xml_node shape : descendants(vml.root(), "shape")) {
            // The shape's id, or its o:spid when the id is a name of its own.
            bool same = spid == shape.attribute("id").value();
            for (const pugi::xml_attribute attribute : shape.attributes())
                same =
                    same || (prefixOf(attribute.name()).size() > 0 &&
                             std::string_view(attribute.name()).substr(prefixOf(attribute.name()).size()) ==
                                 ":spid" &&
                             spid == attribute.value());
            if (!same)
                continue;
            // The first shape that matches settles the matter: from here on the function returns,
            // with a picture or with a more precise reason. No image or several would leave it
            // open which one is shown.
            const std::vector<pugi::xml_node> images = descendants(shape, "imagedata");
            if (images.size() != 1) {
                reason = "its VML shape is not understood";
                return "";
            }
            std::string id;
            for (const pugi::xml_attribute attribute : images.front().attributes()) {
                const std::string_view name = attribute.name();
                const std::string_view local = name.substr(name.find(':') + 1);
                if (local == "relid" || (local == "id" && isRelationshipAttribute(images.front(), attribute)))
                    id = attribute.value();
                else if (local != "title")
                    id = "?"; // cropped, recoloured or otherwise adjusted
            }
            // The id in v:imagedata belongs to the relationships of the VML drawing and not to
            // those of the slide, so it has to be looked up there. This is also why flattening
            // must write a new relationship for the slide.
            const Relationships vmlRelationships =
                Relationships::read(package, entry->partName, maxRelationshipsPart);
            const Relationship* image = id == "?" ? nullptr : vmlRelationships.byId(id);
            if (!image || !image->isInternalPart() || relationshipKind(image->type) != "image" ||
                !package.findPart(image->targetPart)) {
                reason = "its VML preview picture is not understood";
                return "";
            }
            reason.clear();
            return package.findPart(image->targetPart)->partName;
        }
    }
    return "";
}

// The values go into the markup unescaped. That works because planFlatten() lets a geometry
// through only when all four are digits with an optional minus sign.
std::string xfrmMarkup(const FlattenGeometry& g) {
    const std::string p = g.prefix.empty() ? "" : g.prefix + ":";
    std::string markup;
    markup.append("<").append(p).append("xfrm><").append(p).append("off x=\"").append(g.x);
    markup.append("\" y=\"").append(g.y).append("\"/><").append(p).append("ext cx=\"").append(g.cx);
    markup.append("\" cy=\"").append(g.cy).append("\"/></").append(p).append("xfrm>");
    return markup;
}

// A relative reference from a part's folder to another part ("../media/image1.png").
std::string relativeTarget(std::string_view fromPart, std::string_view toPart) {
    const auto segments = [](std::string_view path) {
        std::vector<std::string_view> parts;
        // Starts at 1 to skip the leading slash of a part name. "/ppt/slides" gives "ppt" and
        // "slides"; an empty path gives no segments, which is the case of a part in the root
        // folder.
        for (std::size_t at = 1; at <= path.size();) {
            const std::size_t slash = std::min(path.find('/', at), path.size());
            parts.push_back(path.substr(at, slash - at));
            at = slash + 1;
        }
        return parts;
    };
    const std::vector<std::string_view> from =
        segments(folderOf(fromPart).substr(0, folderOf(fromPart).size() - 1));
    const std::vector<std::string_view> to = segments(toPart);
    std::size_t common = 0;
    // The bound common + 1 < to.size() keeps the file name of the target out of the comparison, so
    // the result always ends in a name. From /ppt/slides/slide1.xml to /ppt/media/image1.png,
    // "ppt" is shared, "slides" becomes "../", and "media/image1.png" follows.
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common])
        ++common;
    std::string target;
    for (std::size_t i = common; i < from.size(); ++i)
        target += "../";
    for (std::size_t i = common; i < to.size(); ++i)
        target.append(to[i]).append(i + 1 < to.size() ? "/" : "");
    return target;
}

// Makes no edits, so flatten() can drop the plan at any point and the frame stays as it was. The
// frame must contain at least one oleObj, which flatten() ensures when it collects the frames.
FlattenPlan planFlatten(const Package& package, const ContentTypes& contentTypes, PictureUses& uses,
                        const XmlPart& xml, pugi::xml_node frame) {
    FlattenPlan plan;
    const std::vector<pugi::xml_node> objects = descendants(frame, "oleObj");
    plan.programId = objects.front().attribute("progId").value();
    for (const pugi::xml_node object : objects) {
        const std::string id = relationshipIdOf(object);
        // A frame may hold several oleObj elements, for example in the branches of
        // mc:AlternateContent. They must all name one relationship: with rId3 in one and rId4 in
        // another there would be two objects to account for, and the frame stays.
        if (id.empty() || (!plan.relationshipId.empty() && id != plan.relationshipId)) {
            plan.reason = "its OLE object markup is not understood";
            return plan;
        }
        plan.relationshipId = id;
        if (child(object, "link")) {
            plan.reason = "a linked object";
            return plan;
        }
    }
    const Relationships relationships = Relationships::read(package, xml.partName(), maxRelationshipsPart);
    const Relationship* relationship = relationships.byId(plan.relationshipId);
    if (!relationship || relationship->external) {
        plan.reason = relationship ? "a linked object" : "its relationship is missing";
        return plan;
    }
    if (!relationship->isInternalPart() || !package.findPart(relationship->targetPart)) {
        plan.reason = "its embedded part is missing";
        return plan;
    }
    // Takes the name as the package spells it instead of the relationship's target, so that two
    // frames leading to the same part end up with one entry in flattenedParts.
    plan.objectPart = package.findPart(relationship->targetPart)->partName;
    // Either sign is enough: a program id such as "PowerPoint.Show.12" or the content type of the
    // part. The check comes before the job's callback is asked, so a callback cannot agree to
    // flatten an embedded presentation.
    if (asciiLowerCase(plan.programId).rfind("powerpoint.", 0) == 0 ||
        isPresentationPackageType(contentTypes.contentTypeOf(plan.objectPart).value_or(""))) {
        plan.reason = "an embedded presentation is never flattened";
        return plan;
    }
    // This looks above the frame. Alternate content within the frame is fine, but a frame that is
    // itself one of several branches has a counterpart elsewhere that would still show the object.
    for (pugi::xml_node up = frame.parent(); up; up = up.parent())
        if (localName(up) == "AlternateContent") {
            plan.reason = "the frame is alternate content";
            return plan;
        }
    std::vector<pugi::xml_node> previews;
    for (const pugi::xml_node pic : descendants(frame, "pic"))
        if (localName(pic.parent()) == "oleObj")
            previews.push_back(pic);
    if (previews.empty()) {
        plan.vmlPicture = vmlPreview(package, relationships, objects, plan.reason);
        if (!plan.reason.empty())
            return plan;
        const std::size_t slash = relationship->type.rfind('/');
        // Cutting the last segment off a type that ends in "relationships/oleObject" leaves the
        // namespace, to which flattenToVmlPreview() adds "/image". The new relationship thus
        // follows the same variant of the standard, transitional or strict, as the object's.
        plan.relationshipsNamespace = relationship->type.substr(0, slash);
        // The picture must be one that `uses` knows and has at least one reason recorded for. An
        // unknown picture and one without reasons both refuse the frame.
        const MediaPicture* preview = nullptr;
        for (const MediaPicture& picture : uses.pictures())
            if (samePartName(picture.partName, plan.vmlPicture))
                preview = &picture;
        // A picture the pass may change would need the relationship written here followed too.
        if (!preview || preview->reasons.empty()) {
            plan.reason = "its VML preview picture may change";
            return plan;
        }
    } else if (previews.size() > 1) {
        // Keeping one branch's picture cuts the others out, and the picture pass may still edit
        // a use it found in them.
        plan.reason = "more than one preview picture";
        return plan;
    } else {
        plan.pic = previews.front();
        const pugi::xml_node blip = child(child(plan.pic, "blipFill"), "blip");
        const pugi::xml_node spPr = child(plan.pic, "spPr");
        const pugi::xml_node cNvPr = child(child(plan.pic, "nvPicPr"), "cNvPr");
        // flatten() writes the frame's position into spPr and its shape id into cNvPr, so both
        // have to exist before the frame is touched. Without a blip there would be no image to
        // show.
        if (!blip || !spPr || !cNvPr) {
            plan.reason = "its preview picture is not understood";
            return plan;
        }
    }
    const pugi::xml_node xfrm = child(frame, "xfrm");
    const pugi::xml_node off = child(xfrm, "off");
    const pugi::xml_node ext = child(xfrm, "ext");
    plan.geometry = {off.attribute("x").value(), off.attribute("y").value(), ext.attribute("cx").value(),
                     ext.attribute("cy").value(), std::string(prefixOf(off.name()))};
    const FlattenGeometry& g = plan.geometry;
    // The position may be negative, as a frame can start left of or above the slide, but the size
    // may not: x="-9525" passes and cx="-1" does not. The index [0] is valid because isInteger()
    // has already refused empty text.
    if (!isInteger(g.x) || !isInteger(g.y) || !isInteger(g.cx) || !isInteger(g.cy) || g.cx[0] == '-' ||
        g.cy[0] == '-') {
        plan.reason = "the frame has no position and size";
        return plan;
    }
    const pugi::xml_node picXfrm = child(child(plan.pic, "spPr"), "xfrm");
    // Any attribute on an xfrm refuses the frame, since those are the rotation and the flips. Only
    // the offset and the size are carried over, so a turned frame would come out upright.
    if (xfrm.first_attribute() || (picXfrm && picXfrm.first_attribute())) {
        plan.reason = "the frame or its preview is rotated or flipped";
        return plan;
    }
    // flatten() sets attributes on these two elements when the picture has an xfrm, so an
    // incomplete one is refused here, before any edit.
    if (picXfrm && (!child(picXfrm, "off") || !child(picXfrm, "ext"))) {
        plan.reason = "its preview picture is not understood";
        return plan;
    }
    // A kept picture may bring its own declarations, so it is checked for what it would lose; the
    // frame's prefix is added when an xfrm has to be inserted. A picture built anew has none of
    // its own and needs the shape, drawing and relationship prefixes declared above the frame.
    if (plan.pic ? needsRemovedDeclaration(plan.pic, frame, picXfrm ? std::string_view() : g.prefix)
                 : !declaredOutside(frame, prefixOf(frame.name())) || !declaredOutside(frame, g.prefix) ||
                       !declaredOutside(frame, relationshipPrefixOf(objects.front()))) {
        plan.reason = "the preview picture needs a namespace the frame declares";
        return plan;
    }
    plan.shapePrefix = prefixOf(frame.name());
    plan.relationshipPrefix = relationshipPrefixOf(objects.front());
    const pugi::xml_node frameNames = child(child(frame, "nvGraphicFramePr"), "cNvPr");
    plan.frameId = frameNames.attribute("id").value();
    plan.frameName = frameNames.attribute("name").value();
    // The picture takes over this id so that whatever refers to the shape by id, such as an
    // animation, still finds it.
    if (plan.frameId.empty()) {
        plan.reason = "the frame has no shape id";
        return plan;
    }
    return plan;
}

} // namespace

void EmbeddedParts::flatten(const JobSettings& settings, const PassOptions& options,
                            std::vector<FlattenResult>& results) {
    // A callback is enough to turn flattening on, whatever the mode. Once there is one, it decides
    // for each object, even under flattenAlways; without it, that mode accepts them all.
    if (!options.shouldFlatten && settings.flattenMode != JobSettings::flattenAlways)
        return;
    const auto wanted = [&](const std::string& programId) {
        return options.shouldFlatten ? options.shouldFlatten(programId) : true;
    };
    std::set<std::string> flattenedParts;
    for (const Package::Entry& entry : package_.entries()) {
        // Parts that were not walked have no parsed markup in uses_ and are skipped.
        XmlPart* xml = entry.kind == Package::EntryKind::Part ? uses_.part(entry.partName) : nullptr;
        if (!xml)
            continue;
        std::vector<pugi::xml_node> frames;
        for (const pugi::xml_node frame : descendants(xml->root(), "graphicFrame"))
            if (!descendants(frame, "oleObj").empty())
                frames.push_back(frame);
        // Frames inside frames are not flattened (a structure not understood) and not looked at twice.
        for (const pugi::xml_node frame : frames) {
            FlattenResult& result = results.emplace_back();
            result.sourcePart = xml->partName();
            if (std::any_of(frames.begin(), frames.end(),
                            [&](pugi::xml_node other) { return other != frame && inside(frame, other); })) {
                result.reason = "a frame inside a frame";
                continue;
            }
            // Reading the relationships or the VML drawing may fail on a damaged part. That costs
            // this one frame its flattening, and the loop goes on with the next.
            FlattenPlan plan;
            try {
                plan = planFlatten(package_, contentTypes_, uses_, *xml, frame);
            } catch (const PackageFormatException& failure) {
                plan.reason = failure.what();
            }
            // Copied before the reason is looked at, so a frame that stays is still reported with
            // the object and program as far as the plan got.
            result.objectPart = plan.objectPart;
            result.programId = plan.programId;
            // The job is asked last, and only about frames that could really be flattened.
            if (plan.reason.empty() && !wanted(plan.programId))
                plan.reason = "not flattened: the job declined";
            if (!plan.reason.empty()) {
                result.reason = plan.reason;
                continue;
            }
            // The relationship goes when nothing outside the frame uses its id.
            bool idUsedElsewhere = false;
            // Two frames can share one relationship. While the first is flattened, the second
            // still uses rId5 and the relationship stays; when the second's turn comes, the first
            // no longer holds its object and rId5 can go.
            for (const pugi::xpath_node d : xml->root().select_nodes("//*")) {
                if (inside(d.node(), frame))
                    continue;
                for (const pugi::xml_attribute attribute : d.node().attributes())
                    if (plan.relationshipId == attribute.value() &&
                        isRelationshipAttribute(d.node(), attribute))
                        idUsedElsewhere = true;
            }
            // A null here means the object's relationship is left alone, either because its id is
            // still in use or because there is no relationships part to edit.
            XmlPart* rels = idUsedElsewhere ? nullptr : relationshipsOf_(xml->partName());
            pugi::xml_node relationship;
            if (rels)
                for (pugi::xml_node r = rels->root().first_child(); r; r = r.next_sibling())
                    if (localName(r) == "Relationship" && plan.relationshipId == r.attribute("Id").value())
                        relationship = r;
            if (!plan.pic) {
                if (!flattenToVmlPreview(*xml, frame, plan, result))
                    continue;
            } else {
                try {
                    xml->keepOnly(frame, plan.pic);
                } catch (const std::invalid_argument& failure) {
                    // keepOnly refuses before it changes anything.
                    result.reason = std::string("the markup cannot be edited: ") + failure.what();
                    continue;
                }
                const pugi::xml_node spPr = child(plan.pic, "spPr");
                const FlattenGeometry& g = plan.geometry;
                if (const pugi::xml_node picXfrm = child(spPr, "xfrm")) {
                    const pugi::xml_node off = child(picXfrm, "off");
                    const pugi::xml_node ext = child(picXfrm, "ext");
                    const std::pair<pugi::xml_node, std::pair<const char*, const std::string*>> values[] = {
                        {off, {"x", &g.x}}, {off, {"y", &g.y}}, {ext, {"cx", &g.cx}}, {ext, {"cy", &g.cy}}};
                    // An attribute that already has the right value is not written again, so a
                    // preview that sits exactly on its frame gets no needless edits.
                    for (const auto& [element, value] : values)
                        if (*value.second != element.attribute(value.first).value())
                            xml->setAttribute(element, value.first, *value.second);
                } else {
                    // The insertion point matters: xfrm is the first child the schema allows in
                    // spPr, ahead of the geometry, fill and line.
                    xml->insertAfterStartTag(spPr, xfrmMarkup(g));
                }
                const pugi::xml_node cNvPr = child(child(plan.pic, "nvPicPr"), "cNvPr");
                if (plan.frameId != cNvPr.attribute("id").value())
                    xml->setAttribute(cNvPr, "id", plan.frameId);
            }
            if (relationship) {
                try {
                    // The removal comes first and the note in dropped_ after it. If the element is
                    // refused, nothing is noted, referencedElsewhere() still counts the
                    // relationship, and the embedded part stays in the package.
                    rels->removeEmptyElement(relationship);
                    dropped_.emplace(partNameKey(xml->partName()), plan.relationshipId);
                } catch (const std::invalid_argument&) {
                    // A relationship with content stays: nothing uses it any more.
                }
            }
            result.flattened = true;
            flattenedParts.insert(plan.objectPart);
        }
    }
    // Parts nothing refers to any more are left out (kept when they have relationships of their own).
    for (const std::string& part : flattenedParts) {
        if (referencedElsewhere(part) || package_.findPart(relationshipsPartOf(part)))
            continue;
        // Three things belong together: the part leaves the package, its Override goes so that no
        // content type names an absent part, and the key in removed_ makes compress() report the
        // part as removed instead of reading it.
        writer_.remove(part);
        contentTypes_.removeOverride(part);
        removed_.insert(partNameKey(part));
    }
}

const std::vector<Relationships>& EmbeddedParts::allRelationships() {
    if (loaded_)
        return relationships_;
    // Set before the loop, so the relationships are read at most once and a part that failed is
    // not tried again. The result shows the package before any edit, which is why removals need
    // dropped_.
    loaded_ = true;
    for (const RelationshipsPart& part : relationshipsParts(package_)) {
        try {
            relationships_.emplace_back(part.source, package_.read(*part.entry, maxRelationshipsPart));
        } catch (const PackageFormatException&) {
            unreadable_ = true;
        }
    }
    return relationships_;
}

bool EmbeddedParts::flattenToVmlPreview(XmlPart& xml, pugi::xml_node frame, const FlattenPlan& plan,
                                        FlattenResult& result) {
    // Fetched again because flatten() passes no relationships part on, and its own pointer is null
    // when the object's id is still in use.
    XmlPart* rels = relationshipsOf_(xml.partName());
    const std::string target = relativeTarget(xml.partName(), plan.vmlPicture);
    // Resolves the new target back to a part name, so that a relative path that does not lead to
    // the picture is noticed before anything is written.
    const TargetResolution resolved = resolveTarget(xml.partName(), target);
    if (!rels || !resolved.problem.empty() || !samePartName(resolved.partName, plan.vmlPicture)) {
        result.reason = "no relationship to its VML preview picture can be written";
        return false;
    }
    // The set outlives this call, so ids given to earlier frames of the same part count as taken
    // whether or not the parsed tree shows them.
    std::set<std::string>& ids = addedIds_[partNameKey(xml.partName())];
    for (pugi::xml_node r = rels->root().first_child(); r; r = r.next_sibling())
        ids.insert(r.attribute("Id").value());
    std::string id;
    // Takes the lowest free number: with rId1, rId2 and rId4 in use the new id is rId3. An id of
    // another form, such as "R12", cannot collide.
    for (int n = 1; id.empty(); ++n)
        if (ids.count("rId" + std::to_string(n)) == 0)
            id = "rId" + std::to_string(n);
    const std::string p = plan.shapePrefix + ":";
    const std::string a = plan.geometry.prefix + ":";
    std::string pic;
    // Builds the children in the order the schema demands: nvPicPr, blipFill, spPr. The id and the
    // name come unescaped out of the parsed document, so a name like "A & B" has to be escaped
    // again to keep the markup well formed.
    pic.append("<").append(p).append("pic><").append(p).append("nvPicPr><").append(p).append("cNvPr id=\"");
    pic.append(xmlEscaped(plan.frameId, XmlEscape::attribute)).append("\" name=\"");
    pic.append(xmlEscaped(plan.frameName, XmlEscape::attribute))
        .append("\"/><")
        .append(p)
        .append("cNvPicPr/><");
    pic.append(p).append("nvPr/></").append(p).append("nvPicPr><").append(p).append("blipFill><").append(a);
    pic.append("blip ")
        .append(plan.relationshipPrefix)
        .append(":embed=\"")
        .append(id)
        .append("\"/><")
        .append(a);
    pic.append("stretch><").append(a).append("fillRect/></").append(a).append("stretch></").append(p);
    pic.append("blipFill><")
        .append(p)
        .append("spPr>")
        .append(xfrmMarkup(plan.geometry))
        .append("<")
        .append(a);
    pic.append("prstGeom prst=\"rect\"><").append(a).append("avLst/></").append(a).append("prstGeom></");
    pic.append(p).append("spPr></").append(p).append("pic>");
    try {
        // The frame is replaced before the relationship is added. If the edit is refused, the
        // function returns with nothing written and no unused relationship is left behind.
        xml.replaceElement(frame, pic);
    } catch (const std::invalid_argument& failure) {
        result.reason = std::string("the markup cannot be edited: ") + failure.what();
        return false;
    }
    const std::string_view root = rels->root().name();
    // Keeps the colon with the prefix: a root named "Relationships" gives "", and
    // "r:Relationships" gives "r:". The new element thus lands in the same namespace as its
    // siblings.
    const std::string prefix(
        root.substr(0, root.find(':') == std::string_view::npos ? 0 : root.find(':') + 1));
    rels->insertAfterStartTag(rels->root(),
                              "<" + prefix + "Relationship Id=\"" + id + "\" Type=\"" +
                                  xmlEscaped(plan.relationshipsNamespace, XmlEscape::attribute) +
                                  "/image\" Target=\"" + xmlEscaped(target, XmlEscape::attribute) + "\"/>");
    ids.insert(id);
    return true;
}

// Errs towards keeping the part. The relationships are compared as they were read, and a match
// counts unless flatten() noted that very source and id in dropped_.
bool EmbeddedParts::referencedElsewhere(const std::string& partName) {
    const std::vector<Relationships>& all = allRelationships();
    if (unreadable_)
        return true; // relationships we cannot read might lead to it
    for (const Relationships& relationships : all)
        for (const Relationship& r : relationships.all())
            if (r.isInternalPart() && samePartName(r.targetPart, partName) &&
                dropped_.count({partNameKey(relationships.source()), r.id}) == 0)
                return true;
    return false;
}

bool EmbeddedParts::compress(const PassOptions& options, std::vector<EmbeddedResult>& results) {
    // The parts embedded objects and embedded packages lead to, in the package's order.
    std::set<std::string> embedded;
    // Keys instead of names make the lookup below independent of how a target is spelled, and the
    // set lets a part that several objects share be handled once.
    for (const Relationships& relationships : allRelationships())
        for (const Relationship& r : relationships.all()) {
            const std::string_view kind = relationshipKind(r.type);
            if (r.isInternalPart() && (kind == "oleObject" || kind == "package") &&
                package_.findPart(r.targetPart))
                embedded.insert(partNameKey(r.targetPart));
        }
    for (const Package::Entry& entry : package_.entries()) {
        if (entry.kind != Package::EntryKind::Part || embedded.count(partNameKey(entry.partName)) == 0)
            continue;
        EmbeddedResult& result = results.emplace_back();
        result.partName = entry.partName;
        result.contentType = contentTypes_.contentTypeOf(entry.partName).value_or("");
        result.oldSize = entry.size;
        result.newSize = entry.size;
        // The relationships read earlier still lead to parts that flatten() left out, so these
        // turn up here as well and are reported with a new size of 0.
        if (removed_.count(partNameKey(entry.partName)) != 0) {
            result.removed = true;
            result.newSize = 0;
            continue;
        }
        EmbeddedRequest request;
        request.partName = entry.partName;
        // Each package inside another has one level less. With embeddingLevels 2 the callback gets
        // 1, a presentation within that one gets 0, and a presentation deeper still is refused by
        // the check below.
        request.levelsLeft = options.embeddingLevels - 1;
        try {
            // The content type is tried first, as it needs no reading. Other parts are opened for
            // their first bytes, which can fail and then becomes this part's reason.
            if (isPresentationPackageType(result.contentType))
                request.kind = EmbeddedRequest::Kind::package;
            else if (isCompoundFile(package_, entry))
                request.kind = EmbeddedRequest::Kind::compoundFile;
            else {
                result.reason = "not a presentation (" + result.contentType + ")";
                continue;
            }
        } catch (const PackageFormatException& failure) {
            result.reason = failure.what();
            continue;
        }
        if (!options.compressEmbedded) {
            result.reason = "embedded presentations are not compressed here";
            continue;
        }
        if (options.embeddingLevels <= 0) {
            result.reason = "nested more than " + std::to_string(maxEmbeddingLevels) + " levels deep";
            continue;
        }
        // The input file lives until the end of this turn of the loop. The output file does too,
        // unless it is moved into outputs_ below.
        auto input = std::make_unique<TempFile>();
        auto output = std::make_unique<TempFile>();
        try {
            {
                TempFileOutputStream out(*input);
                package_.copyTo(entry, out);
                out.flush();
            }
            request.inputPath = input->path();
            request.outputPath = output->path();
        } catch (const TemporaryFolderException&) {
            throw;
        } catch (const Exception& failure) {
            result.reason = failure.what();
            continue;
        }
        const EmbeddedCompression compressed = options.compressEmbedded(request);
        // Ends the loop at once. The results reported so far stay in the list, and later parts get
        // none.
        if (compressed.cancelled)
            return false;
        if (!compressed.written) {
            result.reason = compressed.reason.empty() ? "not compressed" : compressed.reason;
            continue;
        }
        const std::uint64_t size = output->size();
        // An empty output is treated like one that brings no gain. Equal size is no gain either,
        // so the original bytes stay unless the new part is strictly smaller.
        if (size == 0 || size >= entry.size) {
            result.reason = "the compressed presentation is not smaller";
            continue;
        }
        writer_.replaceWithFile(entry.partName, output->path());
        // The writer was given a path and not the bytes, so the file has to outlive this loop.
        // Moving the pointer keeps the TempFile object, and with it the file, in place.
        outputs_.push_back(std::move(output));
        result.replaced = true;
        result.newSize = size;
        result.picturesReplaced = compressed.picturesReplaced;
        result.pictureBytesBefore = compressed.pictureBytesBefore;
        result.pictureBytesAfter = compressed.pictureBytesAfter;
    }
    return true;
}

EmbeddedCompression compressEmbeddedPackage(const EmbeddedRequest& request, const JobSettings& settings,
                                            const PassOptions& options) {
    EmbeddedCompression compressed;
    // A copy, so that lowering the level does not touch the caller's options. The callbacks come
    // along, which is what lets the inner pass go on to deeper presentations.
    PassOptions inner = options;
    inner.embeddingLevels = request.levelsLeft;
    try {
        const PresentationPassResult result =
            runPresentationPass(request.inputPath, request.outputPath, settings, inner);
        if (result.cancelled) {
            compressed.cancelled = true;
            return compressed;
        }
        for (const PictureResult& picture : result.pictures)
            if (picture.replaced) {
                ++compressed.picturesReplaced;
                compressed.pictureBytesBefore += picture.oldSize;
                compressed.pictureBytesAfter += picture.newSize;
            }
        // The counts of deeper packages are already totals for everything below them, so adding
        // one level here covers the whole tree. compress() sets them only for parts it replaced,
        // so discarded work adds nothing.
        for (const EmbeddedResult& part : result.embedded) {
            compressed.picturesReplaced += part.picturesReplaced;
            compressed.pictureBytesBefore += part.pictureBytesBefore;
            compressed.pictureBytesAfter += part.pictureBytesAfter;
        }
        // Reached only when the pass ran to its end without cancelling or throwing. Whether the
        // output is worth keeping is decided in compress(), by its size.
        compressed.written = true;
    } catch (const TemporaryFolderException&) {
        throw;
    } catch (const Exception& failure) {
        compressed.reason = failure.what();
    }
    return compressed;
}

} // namespace trelvane::ooxml
