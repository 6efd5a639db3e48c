#include "ooxml/PictureUses.h"

#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "ooxml/PartName.h"
#include "ooxml/Relationships.h"
#include "ooxml/XmlNames.h"
#include "streams/Exception.h"
#include "streams/InputStream.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <set>

namespace trelvane::ooxml {

namespace {

constexpr std::uint64_t maxXmlPart = 64 << 20;
constexpr std::uint64_t maxGifScan = 16 << 20;
constexpr double wholeFraction = 100000; // a:srcRect and a:fillRect count in 1/100000

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

pugi::xml_node child(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c) == local)
            return c;
    return {};
}

// An integer attribute (absent: fallback); false when it is there and no integer.
bool integerAttribute(pugi::xml_node node, const char* name, std::int64_t fallback, std::int64_t& value) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        value = fallback;
        return true;
    }
    const std::string_view text = attribute.value();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool extentOf(pugi::xml_node ext, double& cx, double& cy) {
    std::int64_t x = -1;
    std::int64_t y = -1;
    if (!ext || !integerAttribute(ext, "cx", -1, x) || !integerAttribute(ext, "cy", -1, y) || x < 0 || y < 0)
        return false;
    cx = static_cast<double>(x);
    cy = static_cast<double>(y);
    return true;
}

// The scale every group around the node puts on its extents: ext / chExt of each, nested groups
// multiplied. False when a group's transform does not say.
bool groupScale(pugi::xml_node node, double& sx, double& sy) {
    sx = 1;
    sy = 1;
    for (pugi::xml_node up = node.parent(); up; up = up.parent()) {
        if (localName(up) != "grpSp")
            continue;
        const pugi::xml_node xfrm = child(child(up, "grpSpPr"), "xfrm");
        double cx = 0, cy = 0, chx = 0, chy = 0;
        if (!extentOf(child(xfrm, "ext"), cx, cy) || !extentOf(child(xfrm, "chExt"), chx, chy))
            return false;
        if (chx <= 0 || chy <= 0)
            return false;
        sx *= cx / chx;
        sy *= cy / chy;
    }
    return true;
}

// The prefixes the part binds to the relationships namespace ("r" as well, the usual one).
std::set<std::string> relationshipPrefixes(const XmlPart& xml) {
    std::set<std::string> prefixes{"r"};
    for (const pugi::xml_attribute attribute : xml.root().attributes()) {
        const std::string_view name = attribute.name();
        const std::string_view value = attribute.value();
        if (name.substr(0, 6) == "xmlns:" &&
            (value == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
             value == "http://purl.oclc.org/ooxml/officeDocument/relationships"))
            prefixes.emplace(name.substr(6));
    }
    return prefixes;
}

std::string_view prefixOf(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

bool isMediaClip(pugi::xml_node pic) {
    const pugi::xml_node nvPr = child(child(pic, "nvPicPr"), "nvPr");
    for (pugi::xml_node c = nvPr.first_child(); c; c = c.next_sibling()) {
        const std::string_view name = localName(c);
        if (name == "videoFile" || name == "audioFile" || name == "quickTimeFile" || name == "wavAudioFile")
            return true;
    }
    for (const pugi::xpath_node found : nvPr.select_nodes(".//*"))
        if (localName(found.node()) == "media")
            return true;
    return false;
}

bool isAnimatedGif(const Package& package, const Package::Entry& entry) {
    std::string data;
    try {
        data = package.read(entry, maxGifScan);
    } catch (const Exception&) {
        return true; // not read: treated as the case that is left alone anyway
    }
    return data.find("NETSCAPE2.0") != std::string::npos || data.find("ANIMEXTS1.0") != std::string::npos;
}

struct Measure {
    bool measured = false;
    double width = 0;
    double height = 0;
};

Measure tableCellSize(pugi::xml_node tcPr) {
    const pugi::xml_node tc = tcPr.parent();
    const pugi::xml_node tr = tc.parent();
    const pugi::xml_node tbl = tr.parent();
    if (localName(tc) != "tc" || localName(tr) != "tr" || localName(tbl) != "tbl")
        return {};
    for (const char* span : {"gridSpan", "rowSpan", "hMerge", "vMerge"})
        if (tc.attribute(span))
            return {};
    std::size_t column = 0;
    for (pugi::xml_node c = tc.previous_sibling(); c; c = c.previous_sibling())
        if (localName(c) == "tc")
            ++column;
    pugi::xml_node gridCol;
    std::size_t index = 0;
    for (pugi::xml_node c = child(tbl, "tblGrid").first_child(); c; c = c.next_sibling())
        if (localName(c) == "gridCol" && index++ == column) {
            gridCol = c;
            break;
        }
    std::int64_t w = -1;
    std::int64_t h = -1;
    if (!gridCol || !integerAttribute(gridCol, "w", -1, w) || !integerAttribute(tr, "h", -1, h) || w <= 0 ||
        h <= 0)
        return {};
    double sx = 1, sy = 1;
    if (!groupScale(tbl, sx, sy))
        return {};
    return {true, static_cast<double>(w) * sx, static_cast<double>(h) * sy};
}

Measure shapeSize(pugi::xml_node shape, pugi::xml_node spPr) {
    double cx = 0, cy = 0;
    if (!extentOf(child(child(spPr, "xfrm"), "ext"), cx, cy))
        return {};
    double sx = 1, sy = 1;
    if (!groupScale(shape, sx, sy))
        return {};
    return {true, cx * sx, cy * sy};
}

} // namespace

void MediaPicture::addReason(const std::string& reason) {
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
        reasons.push_back(reason);
}

std::optional<PictureFormat> pictureFormatOf(const std::string& contentType, std::string_view extension,
                                             std::string& reason) {
    const std::string type = lowerCase(contentType);
    const std::string ext = lowerCase(extension);
    if (type == "image/jpeg" || type == "image/jpg" || type == "image/pjpeg")
        return PictureFormat::jpeg;
    if (type == "image/png")
        return PictureFormat::png;
    if (type == "image/x-emf" || type == "image/emf" || type == "image/x-wmf" || type == "image/wmf" ||
        type == "image/svg+xml" || type == "image/x-pict" || type == "image/pict")
        reason = "vector picture (" + contentType + ")";
    else if (type == "image/vnd.ms-photo" || type == "image/jxr" || ext == "wdp" || ext == "jxr" ||
             ext == "hdp")
        reason = "HD Photo";
    else if (type == "image/bmp" || type == "image/x-bmp" || type == "image/x-ms-bmp")
        return PictureFormat::bmp;
    else if (type == "image/tiff")
        return PictureFormat::tiff;
    else if (type == "image/gif")
        reason = "GIF is not re-encoded";
    else
        reason = "format not handled (" +
                 (contentType.empty() ? std::string("no content type") : contentType) + ")";
    return std::nullopt;
}

PictureUses::PictureUses(const Package& package, const ContentTypes& contentTypes)
    : package_(package), contentTypes_(contentTypes) {
    const Relationships packageRelationships = Relationships::read(package, "/");
    const std::vector<const Relationship*> documents = packageRelationships.ofKind("officeDocument");
    if (documents.empty() || !package.findPart(documents.front()->targetPart))
        throw PackageFormatException(textDetail("the package has no presentation part"));
    const std::string presentationName = package.findPart(documents.front()->targetPart)->partName;
    const XmlPart presentation(presentationName,
                               package.read(*package.findPart(presentationName), maxXmlPart));
    const auto sizeOf = [&](std::string_view local, double& width, double& height) {
        double cx = 0, cy = 0;
        if (extentOf(child(presentation.root(), local), cx, cy)) {
            width = cx;
            height = cy;
        }
    };
    sizeOf("sldSz", slideWidth_, slideHeight_);
    sizeOf("notesSz", notesWidth_, notesHeight_);

    // The walk: the presentation's slides and masters, and what each of them leads to.
    static const std::set<std::string, std::less<>> walkedKinds{"slide",      "slideLayout", "slideMaster",
                                                                "notesSlide", "notesMaster", "handoutMaster"};
    std::deque<std::pair<std::string, std::string>> queue;
    std::set<std::string> queued;
    const auto follow = [&](const Relationships& relationships) {
        for (const Relationship& relationship : relationships.all()) {
            const std::string_view kind = relationshipKind(relationship.type);
            if (!relationship.isInternalPart() || walkedKinds.count(kind) == 0)
                continue;
            const Package::Entry* entry = package.findPart(relationship.targetPart);
            if (entry && queued.insert(partNameKey(entry->partName)).second)
                queue.emplace_back(entry->partName, std::string(kind));
        }
    };
    follow(Relationships::read(package, presentationName));
    while (!queue.empty()) {
        const auto [name, kind] = queue.front();
        queue.pop_front();
        try {
            walkPart(name, kind);
            follow(Relationships::read(package, name));
        } catch (const PackageFormatException&) {
            parts_.erase(partNameKey(name)); // its pictures are then used by a part not understood
        }
    }

    // Every relationship of the package to a picture: from a part outside the walk, or from a
    // walked part other than through a handled a:blip, the picture stays.
    std::vector<Relationships> all;
    for (const Package::Entry& entry : package.entries()) {
        if (entry.kind != Package::EntryKind::Part)
            continue;
        const std::string source = sourceOfRelationshipsPart(entry.partName);
        if (source.empty())
            continue;
        try {
            all.emplace_back(source, package.read(entry, maxXmlPart));
        } catch (const PackageFormatException&) {
            // Relationships that cannot be read lead nowhere, for us and for any reader.
        }
    }
    for (const Relationships& relationships : all)
        for (const Relationship& relationship : relationships.all())
            if (relationship.isInternalPart() && relationshipKind(relationship.type) == "image" &&
                package.findPart(relationship.targetPart))
                pictureFor(package.findPart(relationship.targetPart)->partName);
    for (const Relationships& relationships : all) {
        const std::string sourceKey = partNameKey(relationships.source());
        const auto walked = handledIds_.find(sourceKey);
        for (const Relationship& relationship : relationships.all()) {
            if (!relationship.isInternalPart())
                continue;
            const auto picture = byKey_.find(partNameKey(relationship.targetPart));
            if (picture == byKey_.end())
                continue;
            MediaPicture& media = pictures_[picture->second];
            if (walked == handledIds_.end() || parts_.count(sourceKey) == 0)
                media.addReason("used by a part not understood (" + relationships.source() + ")");
            else if (walked->second.count(relationship.id) == 0 ||
                     otherIds_[sourceKey].count(relationship.id) != 0)
                media.addReason("referenced by " + relationships.source() + " other than as a picture fill");
        }
    }
    for (MediaPicture& picture : pictures_)
        if (picture.uses.empty())
            picture.addReason("no use found");
}

PictureUses::~PictureUses() = default;

XmlPart* PictureUses::part(const std::string& partName) {
    const auto found = parts_.find(partNameKey(partName));
    return found == parts_.end() ? nullptr : found->second.get();
}

MediaPicture& PictureUses::pictureFor(const std::string& partName) {
    const std::string key = partNameKey(partName);
    const auto found = byKey_.find(key);
    if (found != byKey_.end())
        return pictures_[found->second];
    MediaPicture picture;
    picture.partName = partName;
    picture.contentType = contentTypes_.contentTypeOf(partName).value_or("");
    std::string reason;
    picture.format = pictureFormatOf(picture.contentType, extensionOf(partName), reason);
    if (!picture.format) {
        const Package::Entry* entry = package_.findPart(partName);
        if (lowerCase(picture.contentType) == "image/gif" && entry && isAnimatedGif(package_, *entry))
            reason = "animated GIF";
        picture.reasons.push_back(reason);
    }
    byKey_.emplace(key, pictures_.size());
    pictures_.push_back(std::move(picture));
    return pictures_.back();
}

void PictureUses::walkPart(const std::string& partName, const std::string& kind) {
    const Package::Entry* entry = package_.findPart(partName);
    std::string bytes = package_.read(*entry, maxXmlPart);
    if (bytes.size() >= 2 &&
        (static_cast<unsigned char>(bytes[0]) >= 0xFE || bytes[0] == '\0' || bytes[1] == '\0'))
        throw PackageFormatException(textDetail(partName + " is not UTF-8")); // cannot be edited
    const std::string key = partNameKey(partName);
    auto xml = std::make_unique<XmlPart>(partName, std::move(bytes));
    XmlPart& part = *xml;
    parts_[key] = std::move(xml);
    handledIds_[key];
    otherIds_[key];
    collectUses(part, kind);
}

void PictureUses::collectUses(XmlPart& xml, const std::string& kind) {
    const std::string key = partNameKey(xml.partName());
    const Relationships relationships = Relationships::read(package_, xml.partName());
    const std::set<std::string> prefixes = relationshipPrefixes(xml);
    std::set<std::string>& handled = handledIds_[key];
    std::set<std::string>& other = otherIds_[key];
    const bool notesPage = kind == "notesSlide" || kind == "notesMaster" || kind == "handoutMaster";

    for (const pugi::xpath_node found : xml.root().select_nodes("//*")) {
        const pugi::xml_node element = found.node();
        const pugi::xml_node blipFill = element.parent();
        const bool handledBlip = localName(element) == "blip" && localName(blipFill) == "blipFill";
        for (const pugi::xml_attribute attribute : element.attributes()) {
            const std::string_view name = attribute.name();
            if (prefixes.count(std::string(prefixOf(name))) == 0)
                continue;
            const std::string_view local = name.substr(name.find(':') + 1);
            if (!handledBlip || (local != "embed" && local != "link"))
                other.emplace(attribute.value());
        }
        if (!handledBlip)
            continue;

        std::string embed, link;
        for (const std::string& prefix : prefixes) {
            if (embed.empty())
                embed = element.attribute((prefix + ":embed").c_str()).value();
            if (link.empty())
                link = element.attribute((prefix + ":link").c_str()).value();
        }
        const Relationship* embedded = embed.empty() ? nullptr : relationships.byId(embed);
        const Relationship* linked = link.empty() ? nullptr : relationships.byId(link);
        if (linked && linked->isInternalPart() && package_.findPart(linked->targetPart)) {
            // A link that leads into the package after all: that picture stays.
            handled.insert(link);
            pictureFor(package_.findPart(linked->targetPart)->partName).addReason("external link");
        }
        if (!embedded || !embedded->isInternalPart() || !package_.findPart(embedded->targetPart))
            continue;
        handled.insert(embed);
        MediaPicture& picture = pictureFor(package_.findPart(embedded->targetPart)->partName);
        if (!link.empty())
            picture.addReason("external link");

        MediaUse use;
        use.sourcePart = xml.partName();
        use.relationshipId = embed;
        use.blipFill = blipFill;
        use.srcRect = child(blipFill, "srcRect");

        // Layers of a blip's extensions (HD Photo) cover the picture with another one.
        for (const pugi::xpath_node inner : element.select_nodes(".//*"))
            for (const pugi::xml_attribute attribute : inner.node().attributes())
                if (prefixes.count(std::string(prefixOf(attribute.name()))) != 0)
                    picture.addReason("HD Photo layer over the picture");
        use.use.transparentColour = static_cast<bool>(child(element, "clrChange"));

        bool measurable = true;
        if (use.srcRect) {
            std::int64_t l = 0, t = 0, r = 0, b = 0;
            measurable = integerAttribute(use.srcRect, "l", 0, l) &&
                         integerAttribute(use.srcRect, "t", 0, t) &&
                         integerAttribute(use.srcRect, "r", 0, r) && integerAttribute(use.srcRect, "b", 0, b);
            use.use.crop = {static_cast<double>(l) / wholeFraction, static_cast<double>(t) / wholeFraction,
                            static_cast<double>(r) / wholeFraction, static_cast<double>(b) / wholeFraction};
        }
        double fillWidth = 1, fillHeight = 1;
        if (child(blipFill, "tile")) {
            picture.addReason("tiled fill");
        } else if (const pugi::xml_node stretch = child(blipFill, "stretch")) {
            if (const pugi::xml_node fillRect = child(stretch, "fillRect")) {
                std::int64_t l = 0, t = 0, r = 0, b = 0;
                measurable = measurable && integerAttribute(fillRect, "l", 0, l) &&
                             integerAttribute(fillRect, "t", 0, t) && integerAttribute(fillRect, "r", 0, r) &&
                             integerAttribute(fillRect, "b", 0, b);
                fillWidth = 1 - static_cast<double>(l + r) / wholeFraction;
                fillHeight = 1 - static_cast<double>(t + b) / wholeFraction;
            }
        } else {
            measurable = false;
        }

        const std::string_view context = localName(blipFill.parent());
        Measure size;
        if (context == "pic") {
            use.where = "picture";
            size = shapeSize(blipFill.parent(), child(blipFill.parent(), "spPr"));
            if (isMediaClip(blipFill.parent()))
                picture.addReason("poster of a media clip");
        } else if (context == "spPr") {
            use.where = "shape fill";
            size = shapeSize(blipFill.parent().parent(), blipFill.parent());
        } else if (context == "bgPr") {
            use.where = "background";
            const double w = notesPage ? notesWidth_ : slideWidth_;
            const double h = notesPage ? notesHeight_ : slideHeight_;
            size = {w > 0 && h > 0, w, h};
        } else if (context == "tcPr") {
            use.where = "table cell";
            size = tableCellSize(blipFill.parent());
        } else {
            use.where = std::string("fill of ") + blipFill.parent().name();
        }
        use.measured = measurable && size.measured && fillWidth > 0 && fillHeight > 0;
        if (use.measured) {
            use.use.width = size.width * fillWidth;
            use.use.height = size.height * fillHeight;
        } else {
            picture.addReason("cannot measure a " + use.where + " in " + xml.partName());
        }
        picture.uses.push_back(std::move(use));
    }
}

} // namespace trelvane::ooxml
