/*
 * Finds where a presentation shows its pictures and at what size, and notes reasons for leaving a
 * picture alone. The constructor walks slides, layouts, masters and notes breadth first through
 * walkPart, which also fills Contexts with the charts, SmartArt and theme styles they name;
 * walkShownParts then walks those parts at the sizes gathered. Both give collectUses a measuring
 * callback, and it records the uses and sorts relationship ids into handledIds_ and otherIds_. A
 * last pass compares these ids with the package's relationships. Parsed parts stay in parts_
 * because recorded uses hold nodes of their documents.
 */
#include "ooxml/PictureUses.h"

#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "ooxml/PartName.h"
#include "ooxml/Relationships.h"
#include "ooxml/XmlNames.h"
#include "streams/Ascii.h"
#include "streams/Exception.h"
#include "streams/InputStream.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <set>

namespace trelvane::ooxml {

namespace {

// The limit handed to package.read for XML and relationships parts: 64 << 20 is 67,108,864 bytes.
constexpr std::uint64_t maxXmlPart = 64 << 20;
constexpr std::uint64_t maxGifScan = 16 << 20;
constexpr double wholeFraction = 100000; // a:srcRect and a:fillRect count in 1/100000
// The walk's bounds: parts parsed (their number and bytes together), uses recorded for one
// picture and for all, siblings counted to place one table cell or style.
constexpr std::size_t maxWalkedParts = 4096;
// load tests the bytes parsed so far plus the next entry's size against this, before it reads that
// entry.
constexpr std::uint64_t maxWalkedBytes = std::uint64_t{512} << 20;
constexpr std::size_t maxUsesPerPicture = 10000;
constexpr std::size_t maxUses = 200000;
constexpr std::size_t maxSiblingScan = 4096;
// A data model with more drawings than this gets no point sizes, which bounds the work of matching
// its points against the shapes of every drawing.
constexpr std::size_t maxDrawingsPerDiagram = 8;



// An integer attribute (absent: fallback); false when it is there and no integer.
bool integerAttribute(pugi::xml_node node, const char* name, std::int64_t fallback, std::int64_t& value) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        value = fallback;
        return true;
    }
    const std::string_view text = attribute.value();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be the number: "12.5" stops at the dot and fails, and so does an empty
    // value. For "12px" value already holds 12 when false is returned, so callers must look at the
    // result before they use it.
    return error == std::errc() && end == text.data() + text.size();
}

// The fallback of -1 makes a missing cx or cy fail the sign test, while an extent of 0 passes. cx
// and cy are written only on success, so a caller's defaults survive a false.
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
    // Starts at the parent, so a transform of the node itself is not counted. A group shown 200
    // wide over child units of 100 gives 2; inside another shown 50 wide over 100 the product is
    // 1. On false, sx and sy may hold the product of the inner groups alone and must not be used.
    for (pugi::xml_node up = node.parent(); up; up = up.parent()) {
        if (localName(up) != "grpSp")
            continue;
        const pugi::xml_node xfrm = child(child(up, "grpSpPr"), "xfrm");
        double cx = 0, cy = 0, chx = 0, chy = 0;
        if (!extentOf(child(xfrm, "ext"), cx, cy) || !extentOf(child(xfrm, "chExt"), chx, chy))
            return false;
        // The child extent is the divisor, so 0 is refused here, although extentOf lets it
        // through.
        if (chx <= 0 || chy <= 0)
            return false;
        sx *= cx / chx;
        sy *= cy / chy;
    }
    return true;
}

// The namespaces of mc:Choice's Requires that a reader of today's presentations understands.
bool isUnderstoodNamespace(std::string_view uri) {
    // std::less<> lets count look up a string_view without building a std::string. The match is
    // exact, letter case included.
    static const std::set<std::string, std::less<>> understood{
        "http://schemas.microsoft.com/office/powerpoint/2010/main",
        "http://schemas.microsoft.com/office/powerpoint/2012/main",
        "http://schemas.microsoft.com/office/drawing/2010/main",
        "http://schemas.microsoft.com/office/drawing/2012/main",
        "http://schemas.microsoft.com/office/drawing/2014/main",
        "http://schemas.microsoft.com/office/drawing/2016/SVG/main",
        "http://schemas.microsoft.com/office/drawing/2010/chart",
        "http://schemas.microsoft.com/office/drawing/2012/chart",
        "http://schemas.microsoft.com/office/drawing/2010/diagram",
        "http://schemas.microsoft.com/office/drawing/2008/diagram",
        "urn:schemas-microsoft-com:vml",
        "urn:schemas-microsoft-com:office:office",
    };
    return understood.count(uri) != 0;
}

bool isMarkupCompatibility(pugi::xml_node node) {
    const std::string_view name = localName(node);
    return name == "AlternateContent" || name == "Choice" || name == "Fallback";
}

// The element a node belongs to once mc:AlternateContent and its branches are looked through.
pugi::xml_node effectiveParent(pugi::xml_node node) {
    pugi::xml_node up = node.parent();
    // For a blipFill inside spPr / AlternateContent / Choice this climbs two levels and returns
    // spPr. The measuring callbacks rely on it to see the same owner whether or not the fill is
    // wrapped. The result is null when the climb runs out of ancestors.
    while (up && isMarkupCompatibility(up))
        up = up.parent();
    return up;
}

// Skips text, comments and other nodes that are no elements; null when no element follows.
pugi::xml_node nextElement(pugi::xml_node node) {
    for (node = node.next_sibling(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element)
            return node;
    return {};
}

pugi::xml_node firstElement(pugi::xml_node node) {
    for (node = node.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element)
            return node;
    return {};
}

// Visits every element under root (root included) in document order: enter on the way down,
// leave on the way up. No recursion: the depth is the part's, which XmlPart bounds anyway.
template <typename Enter, typename Leave>
void visitElements(pugi::xml_node root, const Enter& enter, const Leave& leave) {
    // For a root with children b and c the order is: enter root, enter b, leave b, enter c, leave
    // c, leave root. A null root causes no call at all. Scope depends on this strict pairing of
    // enter and leave.
    pugi::xml_node node = root;
    while (node) {
        enter(node);
        if (const pugi::xml_node down = firstElement(node)) {
            node = down;
            continue;
        }
        for (;;) {
            leave(node);
            // Tested before the sibling step, so elements that follow root in its own parent are
            // not visited.
            if (node == root)
                return;
            if (const pugi::xml_node next = nextElement(node)) {
                node = next;
                break;
            }
            node = node.parent();
        }
    }
}

bool isAnimatedGif(const Package& package, const Package::Entry& entry) {
    std::string data;
    try {
        data = package.read(entry, maxGifScan);
    } catch (const Exception&) {
        return true; // not read: treated as the case that is left alone anyway
    }
    // A plain search for the two application names that mark a looping GIF; the blocks of the file
    // are not parsed, so a match anywhere in the bytes counts. The answer only changes the wording
    // of a reason, because pictureFormatOf refuses GIF either way.
    return data.find("NETSCAPE2.0") != std::string::npos || data.find("ANIMEXTS1.0") != std::string::npos;
}

// A size in the document's own units or, for SmartArt, a pair of scale factors. A default one
// means that the size is not known; width and height count only when measured is true.
struct Measure {
    bool measured = false;
    double width = 0;
    double height = 0;
};

// The largest of several sizes one part is shown at; unmeasured when any of them is.
struct Extent {
    bool any = false;
    bool unmeasured = false;
    double width = 0;
    double height = 0;

    // Width and height grow apart from each other: 100 x 50 and 80 x 70 give 100 x 70, a box that
    // covers both. One unmeasured size spoils the result for good, whatever is added before or
    // after it.
    void add(const Measure& size) {
        any = true;
        if (!size.measured) {
            unmeasured = true;
            return;
        }
        width = std::max(width, size.width);
        height = std::max(height, size.height);
    }
    // An Extent that nothing was added to is unmeasured too, not a size of 0 x 0.
    Measure measure() const { return {any && !unmeasured, width, height}; }
};

// The position of an element among its parent's elements of the same local name; nullopt past
// the bound (a hostile row of a million cells is not counted over again for each of them).
std::optional<std::size_t> positionAmongSiblings(pugi::xml_node node, std::string_view local) {
    // Counts backwards from the node, so the first such element has position 0 and the third has
    // 2. Siblings of another name are stepped over without counting against the bound; position
    // 4096 is still returned, and the next one is nullopt.
    std::size_t position = 0;
    for (pugi::xml_node c = node.previous_sibling(); c; c = c.previous_sibling())
        if (c.type() == pugi::node_element && localName(c) == local && ++position > maxSiblingScan)
            return std::nullopt;
    return position;
}

// A cell carries no size of its own: its width is that of the gridCol at the same position in
// tblGrid and its height that of its row. Both are then scaled by the groups around the table.
Measure tableCellSize(pugi::xml_node tcPr) {
    const pugi::xml_node tc = tcPr.parent();
    const pugi::xml_node tr = tc.parent();
    const pugi::xml_node tbl = tr.parent();
    if (localName(tc) != "tc" || localName(tr) != "tr" || localName(tbl) != "tbl")
        return {};
    // A merged cell spans several columns or rows, which one gridCol and one row height cannot
    // give. The mere presence of such an attribute is enough, even with a value of 1 or 0.
    for (const char* span : {"gridSpan", "rowSpan", "hMerge", "vMerge"})
        if (tc.attribute(span))
            return {};
    const std::optional<std::size_t> column = positionAmongSiblings(tc, "tc");
    if (!column)
        return {};
    pugi::xml_node gridCol;
    std::size_t index = 0;
    for (pugi::xml_node c = child(tbl, "tblGrid").first_child(); c && index <= *column; c = c.next_sibling())
        if (localName(c) == "gridCol" && index++ == *column) {
            gridCol = c;
            break;
        }
    std::int64_t w = -1;
    std::int64_t h = -1;
    // Unlike a shape's extent, a column width or row height of 0 is refused.
    if (!gridCol || !integerAttribute(gridCol, "w", -1, w) || !integerAttribute(tr, "h", -1, h) || w <= 0 ||
        h <= 0)
        return {};
    double sx = 1, sy = 1;
    if (!groupScale(tbl, sx, sy))
        return {};
    return {true, static_cast<double>(w) * sx, static_cast<double>(h) * sy};
}

// The element that holds the xfrm is passed apart from the shape whose groups are climbed. An
// extent of 400 x 200 inside a group that scales by 0.5 gives 200 x 100. A shape without a
// readable extent of its own is unmeasured here, and walkPart may then try inheritedSize.
Measure shapeSize(pugi::xml_node shape, pugi::xml_node spPr) {
    double cx = 0, cy = 0;
    if (!extentOf(child(child(spPr, "xfrm"), "ext"), cx, cy))
        return {};
    double sx = 1, sy = 1;
    if (!groupScale(shape, sx, sy))
        return {};
    return {true, cx * sx, cy * sy};
}

// The graphic frame (p:graphicFrame) a node lies in, or null.
pugi::xml_node frameOf(pugi::xml_node node) {
    for (pugi::xml_node up = node.parent(); up; up = up.parent())
        if (localName(up) == "graphicFrame")
            return up;
    return {};
}

// A graphic frame's extent (p:xfrm) on its slide, scaled by the groups around it.
Measure frameSize(pugi::xml_node frame) {
    // A frame holds its xfrm as a direct child, so it stands in for both the shape and its
    // properties.
    return shapeSize(frame, frame);
}

// Leaves the measured flag as it is, so an unmeasured size stays unmeasured after scaling.
Measure scaled(Measure size, double sx, double sy) {
    size.width *= sx;
    size.height *= sy;
    return size;
}

// The idx of a style reference (p:bgRef, a:fillRef), or 0 when it names none.
std::int64_t styleIndex(pugi::xml_node reference) {
    std::int64_t idx = 0;
    // Zero stands for "no style", which is why callers can test the result as a condition.
    // Malformed, negative and overlarge values end up as 0 too.
    return integerAttribute(reference, "idx", 0, idx) && idx > 0 && idx < 100000 ? idx : 0;
}

// The part a part's first relationship of the kind leads to ("" when none does).
std::string relatedPart(const Package& package, const std::string& partName, std::string_view kind) {
    // An empty name gives an empty result, so calls can be nested: the master of a slide's layout
    // is "" when the slide has no layout.
    if (partName.empty())
        return {};
    try {
        const Relationships relationships = Relationships::read(package, partName);
        const std::vector<const Relationship*> found = relationships.ofKind(kind);
        const Package::Entry* entry = found.empty() ? nullptr : package.findPart(found.front()->targetPart);
        // Returns the name as the package entry spells it, not as the relationship's target does.
        return entry ? entry->partName : std::string();
    } catch (const PackageFormatException&) {
        return {};
    }
}

// The placeholder (p:nvPr/p:ph) a shape stands for, or null.
pugi::xml_node placeholderOf(pugi::xml_node shape) {
    for (pugi::xml_node c = firstElement(shape); c; c = nextElement(c))
        if (localName(c).substr(0, 2) == "nv")
            return child(child(c, "nvPr"), "ph");
    return {};
}

// A placeholder's type as inheritance matches it ("body" when it names none, as for an "obj").
std::string placeholderType(pugi::xml_node ph) {
    const std::string_view type = ph.attribute("type").value();
    return type.empty() || type == "obj" ? std::string("body") : std::string(type);
}

// The chart elements whose picture fills are stacked or scaled by the picture's own size
// (c:pictureOptions/c:pictureFormat other than stretch): their fills', and those of the elements
// inside them (a series' points), sizes are not the elements'.
std::set<const void*> stackedChartElements(const XmlPart& xml) {
    std::set<const void*> stacked;
    for (const pugi::xpath_node found : xml.root().select_nodes("//*[local-name()='pictureFormat']")) {
        const pugi::xml_node format = found.node();
        if (localName(format.parent()) == "pictureOptions" &&
            std::string_view(format.attribute("val").value()) != "stretch")
            stacked.insert(format.parent().parent().internal_object());
    }
    return stacked;
}

// Starts at the element itself and climbs, so a point inside a stacked series is found through the
// series.
bool stackedChartFill(pugi::xml_node element, const std::set<const void*>& stacked) {
    for (pugi::xml_node up = element; up; up = up.parent())
        if (stacked.count(up.internal_object()) != 0)
            return true;
    return false;
}

} // namespace

// Keeps each reason once, in the order of first mention, so a picture used many times does not
// repeat the same text.
void MediaPicture::addReason(const std::string& reason) {
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
        reasons.push_back(reason);
}

// Sets reason only when it returns nullopt. The content type decides before the extension for JPEG
// and PNG; an HD Photo extension in turn wins over a content type of BMP, TIFF or GIF, because it
// is tested earlier. Types are compared in lower case, but the reason quotes contentType as it was
// given.
std::optional<PictureFormat> pictureFormatOf(const std::string& contentType, std::string_view extension,
                                             std::string& reason) {
    const std::string type = asciiLowerCase(contentType);
    const std::string ext = asciiLowerCase(extension);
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

// The namespace prefixes in scope at an element, and whether it lies in a branch of
// mc:AlternateContent that a reader does not show.
class PictureUses::Scope {
public:
    void enter(pugi::xml_node element) {
        // Bindings come first because a Choice may declare on itself the prefixes that its
        // Requires lists.
        bind(element, true);
        const std::string_view name = localName(element);
        if (name == "AlternateContent") {
            chosen_.push_back(false);
        } else if ((name == "Choice" || name == "Fallback") &&
                   localName(element.parent()) == "AlternateContent" && !chosen_.empty()) {
            // The first Choice that is understood is shown, and a Fallback only when no branch
            // before it was. With one Choice of an unknown namespace followed by a Fallback, the
            // Choice goes to hidden_ and the Fallback sets chosen_ to true.
            const bool show = !chosen_.back() && (name == "Fallback" || understood(element));
            if (show)
                chosen_.back() = true;
            else
                hidden_.push_back(element);
        }
    }
    // Undoes enter for the same element, so the calls must nest as visitElements makes them.
    // hidden_ and chosen_ are stacks: their last items belong to the innermost branch and the
    // innermost AlternateContent.
    void leave(pugi::xml_node element) {
        if (!hidden_.empty() && hidden_.back() == element)
            hidden_.pop_back();
        if (localName(element) == "AlternateContent" && !chosen_.empty())
            chosen_.pop_back();
        bind(element, false);
    }
    // One hidden ancestor is enough: a branch chosen inside a hidden branch is still hidden,
    // because the outer one remains in hidden_.
    bool hidden() const { return !hidden_.empty(); }
    // The namespace an attribute's prefix is bound to ("" when it is bound to none).
    std::string_view uri(std::string_view prefix) const {
        // The innermost declaration is the last in the list. The view points into bindings_, so it
        // must not be kept across a later enter or leave.
        const auto found = bindings_.find(prefix);
        return found == bindings_.end() || found->second.empty() ? std::string_view() : found->second.back();
    }
    // An attribute in the relationships namespace (prefix "r" even undeclared, as ever).
    bool isRelationship(const pugi::xml_attribute attribute) const {
        const std::string_view prefix = prefixOf(attribute.name());
        // Declarations such as xmlns:r carry a prefix as well and would otherwise be looked up
        // like references. An attribute without a prefix is in no namespace.
        if (prefix.empty() || prefix == "xmlns")
            return false;
        const std::string_view bound = uri(prefix);
        // A bound prefix is judged by its namespace alone, so "r" bound to something else is no
        // relationship, and another prefix bound to the relationships namespace is one.
        return bound.empty() ? prefix == "r" : isRelationshipsNamespace(bound);
    }
    // The value of the element's relationship attribute of that local name ("" when none).
    std::string relationshipId(pugi::xml_node element, std::string_view local) const {
        for (const pugi::xml_attribute attribute : element.attributes()) {
            const std::string_view name = attribute.name();
            if (isRelationship(attribute) && name.substr(name.find(':') + 1) == local)
                return attribute.value();
        }
        return {};
    }

private:
    // The pop reads the same attributes as the push did, so an element's declarations must not
    // change between enter and leave.
    void bind(pugi::xml_node element, bool push) {
        for (const pugi::xml_attribute attribute : element.attributes()) {
            const std::string_view name = attribute.name();
            // The default declaration "xmlns" is left out, because it does not apply to attributes
            // or to the prefixes in Requires.
            if (name.substr(0, 6) != "xmlns:")
                continue;
            const std::string prefix(name.substr(6));
            if (push) {
                bindings_[prefix].emplace_back(attribute.value());
            } else if (const auto found = bindings_.find(prefix);
                       found != bindings_.end() && !found->second.empty()) {
                found->second.pop_back();
            }
        }
    }
    // Every prefix in the list must be bound to an understood namespace; an empty or missing list
    // is not understood.
    bool understood(pugi::xml_node choice) const {
        const std::string_view required = choice.attribute("Requires").value();
        std::size_t at = 0;
        bool any = false;
        while (at < required.size()) {
            // With no further space, find gives npos and min turns it into the end of the text,
            // after which at moves past the size and the loop stops. Two spaces in a row make an
            // empty piece, which is skipped.
            const std::size_t end = std::min(required.find(' ', at), required.size());
            if (end > at) {
                any = true;
                if (!isUnderstoodNamespace(uri(required.substr(at, end - at))))
                    return false;
            }
            at = end + 1;
        }
        return any;
    }

    std::map<std::string, std::vector<std::string>, std::less<>> bindings_;
    std::vector<bool> chosen_;           // per open mc:AlternateContent: a branch is shown
    std::vector<pugi::xml_node> hidden_; // the open branches that are not shown
};

// What a measuring callback reports for one blipFill. where goes into the use and into the usual
// phrase "cannot measure a ...".
struct PictureUses::Site {
    std::string where;
    Measure size;
    std::string reason; // why it cannot be measured, when that is not the usual phrase
};

// Gathered while the slides, layouts, masters and notes are walked: the sizes their graphic
// frames show charts and SmartArt at, and the theme styles their backgrounds and shapes name.
struct PictureUses::Contexts {
    // One SmartArt frame. The same data part may appear in several of these, with different
    // drawings and scales.
    struct Diagram {
        std::string dataPart;
        std::string drawingPart; // "" when the data model names no drawing
        Measure scale;           // of the groups around the frame, as a size of 1 x 1
    };
    struct StyleUses {
        std::set<std::int64_t> backgrounds; // p:bgRef idx
        std::set<std::int64_t> shapes;      // a:fillRef idx
        std::string kind;                   // of the part naming them
    };
    std::map<std::string, Extent> charts; // by part name key
    // The keys of charts are in lower case, so the name spelled as in the package is kept here for
    // loading and messages.
    std::map<std::string, std::string> chartNames;
    std::vector<Diagram> diagrams;
    std::map<std::string, StyleUses> styles;   // by walked part name
    std::map<std::string, std::string> themes; // key -> part name of every master's theme
};

// The steps depend on their order: page sizes, then the queue of slides and masters, then the
// charts, SmartArt and themes they show, and at the end the check of relationships. A package
// without a presentation part throws; a damaged slide or layout does not, it only costs its
// pictures their uses.
PictureUses::PictureUses(const Package& package, const ContentTypes& contentTypes)
    : package_(package), contentTypes_(contentTypes) {
    const Relationships packageRelationships = Relationships::read(package, "/");
    const std::vector<const Relationship*> documents = packageRelationships.ofKind("officeDocument");
    if (documents.empty() || !package.findPart(documents.front()->targetPart))
        throw PackageFormatException(textDetail("the package has no presentation part"));
    const std::string presentationName = package.findPart(documents.front()->targetPart)->partName;
    // Held in a local and not put into parts_ by load, since only the page sizes are needed from
    // it.
    const XmlPart presentation(presentationName,
                               package.read(*package.findPart(presentationName), maxXmlPart));
    // Leaves width and height untouched when the element is missing or malformed. The background
    // measures test both for being above 0.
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
    Contexts contexts;
    std::deque<std::pair<std::string, std::string>> queue;
    std::set<std::string> queued;
    const auto follow = [&](const Relationships& relationships, std::string_view sourceKind) {
        for (const Relationship& relationship : relationships.all()) {
            const std::string_view kind = relationshipKind(relationship.type);
            const Package::Entry* entry =
                relationship.isInternalPart() ? package.findPart(relationship.targetPart) : nullptr;
            if (!entry)
                continue;
            // Themes are gathered from masters only: the kind has to be longer than "Master" and
            // end in it, as slideMaster, notesMaster and handoutMaster do.
            if (kind == "theme" && sourceKind.size() > 6 &&
                sourceKind.substr(sourceKind.size() - 6) == "Master")
                contexts.themes.emplace(partNameKey(entry->partName), entry->partName);
            // The queued set is what ends the walk where parts refer to each other, as a layout
            // and its master do. Keys are used, so two spellings of one name count as one part.
            if (walkedKinds.count(kind) != 0 && queued.insert(partNameKey(entry->partName)).second)
                queue.emplace_back(entry->partName, std::string(kind));
        }
    };
    follow(Relationships::read(package, presentationName), "presentation");
    while (!queue.empty()) {
        // The binding is a copy, because pop_front destroys the pair it came from.
        const auto [name, kind] = queue.front();
        queue.pop_front();
        try {
            walkPart(name, kind, contexts);
            follow(Relationships::read(package, name), kind);
        } catch (const PackageFormatException&) {
            forget(name); // its pictures are then used by a part not understood
        }
    }
    // Runs only once the queue is empty: a chart or theme gets the largest size from all the pages
    // that show it, and a later slide could still add one.
    walkShownParts(contexts);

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
    // All pictures are indexed before any reason is given. The next loop looks targets up whatever
    // the kind of their relationship, so it would miss a picture that only a later source names as
    // an image.
    for (const Relationships& relationships : all)
        for (const Relationship& relationship : relationships.all())
            if (relationship.isInternalPart() && relationshipKind(relationship.type) == "image" &&
                package.findPart(relationship.targetPart))
                pictureIndex(package.findPart(relationship.targetPart)->partName);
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
            // handledIds_ keeps its entry after forget, so parts_ is asked as well: a part that
            // was loaded and then dropped counts as not understood.
            if (walked == handledIds_.end() || parts_.count(sourceKey) == 0)
                media.addReason("used by a part not understood (" + relationships.source() + ")");
            else if (walked->second.count(relationship.id) == 0 ||
                     otherIds_[sourceKey].count(relationship.id) != 0)
                media.addReason("referenced by " + relationships.source() + " other than as a picture fill");
        }
    }
    // Comes last, after forget has had its chance to remove uses. A picture whose only part proved
    // damaged ends up here as well.
    for (MediaPicture& picture : pictures_)
        if (picture.uses.empty())
            picture.addReason("no use found");
}

PictureUses::~PictureUses() = default;

// Looks up only and does not load; null when the part was not walked or was dropped by forget.
XmlPart* PictureUses::part(const std::string& partName) {
    const auto found = parts_.find(partNameKey(partName));
    return found == parts_.end() ? nullptr : found->second.get();
}

std::size_t MediaPicture::shownUses() const {
    return static_cast<std::size_t>(
        std::count_if(uses.begin(), uses.end(), [](const MediaUse& use) { return use.shown; }));
}

void PictureUses::forget(const std::string& partName) {
    const std::string key = partNameKey(partName);
    const auto found = parts_.find(key);
    if (found == parts_.end())
        return;
    for (MediaPicture& picture : pictures_) {
        // The uses must go before the part does, because their blipFill and srcRect nodes belong
        // to the document that parts_.erase destroys.
        const auto from = std::remove_if(picture.uses.begin(), picture.uses.end(), [&](const MediaUse& use) {
            return partNameKey(use.sourcePart) == key;
        });
        // Gives the places back to the overall bound, so uses that were dropped do not count
        // against maxUses.
        recordedUses_ -= static_cast<std::size_t>(picture.uses.end() - from);
        picture.uses.erase(from, picture.uses.end());
    }
    parts_.erase(found);
}

// Returns an index, not a reference, so that it stays good while pictures_ grows. A picture is
// added on its first mention, with its format or the reason for having none, and later spellings
// of the same name find it by key.
std::size_t PictureUses::pictureIndex(const std::string& partName) {
    const std::string key = partNameKey(partName);
    const auto found = byKey_.find(key);
    if (found != byKey_.end())
        return found->second;
    MediaPicture picture;
    picture.partName = partName;
    picture.contentType = contentTypes_.contentTypeOf(partName).value_or("");
    std::string reason;
    picture.format = pictureFormatOf(picture.contentType, extensionOf(partName), reason);
    if (!picture.format) {
        const Package::Entry* entry = package_.findPart(partName);
        if (asciiLowerCase(picture.contentType) == "image/gif" && entry && isAnimatedGif(package_, *entry))
            reason = "animated GIF";
        picture.reasons.push_back(reason);
    }
    // The size before push_back is the index the new picture is about to get.
    byKey_.emplace(key, pictures_.size());
    pictures_.push_back(std::move(picture));
    return pictures_.size() - 1;
}

// Parses a part once and returns the same document from then on. Null means that there is no such
// part or that a bound of the walk is reached; damage is reported by an exception instead, and
// parts_ is not changed then.
XmlPart* PictureUses::load(const std::string& partName) {
    const std::string key = partNameKey(partName);
    if (const auto found = parts_.find(key); found != parts_.end())
        return found->second.get();
    const Package::Entry* entry = package_.findPart(partName);
    if (!entry || parts_.size() >= maxWalkedParts || walkedBytes_ + entry->size > maxWalkedBytes)
        return nullptr;
    std::string bytes = package_.read(*entry, maxXmlPart);
    // A first byte of 0xFE or 0xFF is the start of a UTF-16 byte order mark, and a zero among the
    // first two bytes shows UTF-16 or UTF-32 without one. A UTF-8 mark starts with 0xEF and
    // passes.
    if (bytes.size() >= 2 &&
        (static_cast<unsigned char>(bytes[0]) >= 0xFE || bytes[0] == '\0' || bytes[1] == '\0'))
        throw PackageFormatException(textDetail(partName + " is not UTF-8")); // cannot be edited
    // Counted before the next line, which moves bytes away.
    walkedBytes_ += bytes.size();
    auto xml = std::make_unique<XmlPart>(partName, std::move(bytes));
    XmlPart* loaded = xml.get();
    parts_[key] = std::move(xml);
    // The empty sets matter: they mark the part as walked even when it yields no handled id, so
    // the constructor tells it apart from a part outside the walk.
    handledIds_[key];
    otherIds_[key];
    return loaded;
}

// Walks one slide, layout, master or notes part. Two callbacks go into a single pass of
// collectUses: visit gathers charts, SmartArt and style numbers for walkShownParts, and measure
// gives the size of a picture fill when its blip is recorded.
void PictureUses::walkPart(const std::string& partName, const std::string& kind, Contexts& contexts) {
    XmlPart* xml = load(partName);
    if (!xml)
        return;
    const bool notesPage = kind == "notesSlide" || kind == "notesMaster" || kind == "handoutMaster";
    const Relationships relationships = Relationships::read(package_, partName);
    // Turns a relationship id into a part name of the package, or "" when the id is empty,
    // unknown, external, of another kind or leads to no part.
    const auto target = [&](const std::string& id, std::string_view kindWanted) -> std::string {
        const Relationship* r = id.empty() ? nullptr : relationships.byId(id);
        if (!r || !r->isInternalPart() || relationshipKind(r->type) != kindWanted)
            return {};
        const Package::Entry* entry = package_.findPart(r->targetPart);
        return entry ? entry->partName : std::string();
    };
    // A reference into a std::map stays valid when other parts are added, so visit can go on
    // filling it.
    Contexts::StyleUses& styles = contexts.styles[partName];
    styles.kind = kind;

    // The graphic frames' charts and SmartArt, and the styles the part names.
    const Visitor visit = [&](pugi::xml_node element, const Scope& scope) {
        const std::string_view name = localName(element);
        if (name == "chart" && localName(element.parent()) == "graphicData") {
            const std::string chart = target(scope.relationshipId(element, "id"), "chart");
            if (!chart.empty()) {
                // A chart may sit in several frames, on this part or on others; the Extent keeps
                // the largest and turns unmeasured if one frame cannot be measured.
                contexts.charts[partNameKey(chart)].add(frameSize(frameOf(element)));
                contexts.chartNames.emplace(partNameKey(chart), chart);
            }
        } else if (name == "relIds" && localName(element.parent()) == "graphicData") {
            Contexts::Diagram diagram;
            diagram.dataPart = target(scope.relationshipId(element, "dm"), "diagramData");
            if (diagram.dataPart.empty() || contexts.diagrams.size() >= maxWalkedParts)
                return;
            double sx = 1, sy = 1;
            // The braces are evaluated from left to right, so groupScale has written sx and sy
            // before they are copied.
            diagram.scale = {groupScale(frameOf(element), sx, sy), sx, sy};
            try {
                // The data model names its drawing by a relationship of the part that shows it.
                if (XmlPart* data = load(diagram.dataPart)) {
                    for (const pugi::xpath_node found :
                         data->root().select_nodes("//*[local-name()='dataModelExt']")) {
                        const Relationship* r = relationships.byId(found.node().attribute("relId").value());
                        const std::string_view type = r ? std::string_view(r->type) : std::string_view();
                        // Accepts a relationship type by its last 14 characters, the length of
                        // "diagramDrawing". The first dataModelExt that leads to an existing part
                        // settles the drawing.
                        if (r && r->isInternalPart() && type.size() >= 14 &&
                            type.substr(type.size() - 14) == "diagramDrawing" &&
                            package_.findPart(r->targetPart)) {
                            diagram.drawingPart = package_.findPart(r->targetPart)->partName;
                            break;
                        }
                    }
                }
            } catch (const PackageFormatException&) {
                // The frame is then not recorded, so walkShownParts does not come to the damaged
                // data part through it.
                forget(diagram.dataPart);
                return;
            }
            contexts.diagrams.push_back(diagram);
        } else if (name == "bgRef" && localName(element.parent()) == "bg") {
            if (const std::int64_t idx = styleIndex(element))
                styles.backgrounds.insert(idx);
        } else if (name == "fillRef") {
            if (const std::int64_t idx = styleIndex(element))
                styles.shapes.insert(idx);
        }
    };

    const Measurer measure = [&](pugi::xml_node blipFill) {
        Site site;
        const pugi::xml_node owner = effectiveParent(blipFill);
        const std::string_view context = localName(owner);
        // A p:pic owns its blipFill directly, while a shape keeps it inside spPr; the shape is
        // therefore one level further up in the next case.
        if (context == "pic") {
            site.where = "picture";
            site.size = shapeSize(owner, child(owner, "spPr"));
            // inheritedSize writes width and height through the references and its result becomes
            // the flag, so the three fields change together.
            if (!site.size.measured)
                site.size.measured = inheritedSize(partName, kind, owner, site.size.width, site.size.height);
            if (localName(effectiveParent(owner)) == "oleObj") {
                // An OLE object's preview is shown over its graphic frame.
                site.where = "OLE object's preview";
                // The frame's size replaces the picture's own only when it could be measured;
                // otherwise the size found above is kept.
                if (const Measure frame = frameSize(frameOf(owner)); frame.measured)
                    site.size = frame;
            }
        } else if (context == "spPr") {
            site.where = "shape fill";
            site.size = shapeSize(effectiveParent(owner), owner);
            // A shape with an xfrm of its own does not inherit: if that one cannot be read or
            // scaled, the fill stays unmeasured and no placeholder's size is used in its place.
            if (!site.size.measured && !child(owner, "xfrm"))
                site.size.measured =
                    inheritedSize(partName, kind, effectiveParent(owner), site.size.width, site.size.height);
        } else if (context == "bgPr") {
            site.where = "background";
            const double w = notesPage ? notesWidth_ : slideWidth_;
            const double h = notesPage ? notesHeight_ : slideHeight_;
            // A background covers the page, so the page size is its measure. Notes and handout
            // pages use the notes size, the others the slide size.
            site.size = {w > 0 && h > 0, w, h};
        } else if (context == "tcPr") {
            site.where = "table cell";
            site.size = tableCellSize(owner);
        } else if (context == "buBlip") {
            // The size is left unset, so the use is recorded as unmeasured and gets the usual
            // phrase as its reason.
            site.where = "picture bullet";
        } else {
            site.where = std::string("fill of ") + owner.name();
        }
        return site;
    };
    collectUses(*xml, measure, visit);
}

bool PictureUses::inheritedSize(const std::string& partName, const std::string& kind, pugi::xml_node shape,
                                double& width, double& height) {
    const pugi::xml_node ph = placeholderOf(shape);
    double sx = 1, sy = 1;
    // The groups around the shape itself still scale a size that comes from a layout or master, so
    // they have to be known before the search starts.
    if (!ph || !groupScale(shape, sx, sy))
        return false;
    // A slide's placeholder takes the extent of its layout's (by idx, or by type when it has no
    // idx), a layout's that of its master's (by type); a notes slide's that of the notes master.
    std::string key = ph.attribute("idx") ? std::string("idx ") + ph.attribute("idx").value()
                                          : "type " + placeholderType(ph);
    std::string current = partName;
    std::string currentKind = kind;
    // Two steps reach from a slide over its layout to the master. A notes slide ends after one,
    // because a notes master has no parent kind.
    for (int level = 0; level < 2; ++level) {
        const char* parentKind = currentKind == "slide"         ? "slideLayout"
                                 : currentKind == "slideLayout" ? "slideMaster"
                                 : currentKind == "notesSlide"  ? "notesMaster"
                                                                : nullptr;
        if (!parentKind)
            return false;
        const std::string parent = relatedPart(package_, current, parentKind);
        if (parent.empty())
            return false;
        // The placeholders of a layout or master are indexed once, since many slides share them.
        // The index holds nodes of the parent's document in parts_.
        auto index = placeholders_.find(partNameKey(parent));
        if (index == placeholders_.end()) {
            std::map<std::string, pugi::xml_node> shapes;
            try {
                if (XmlPart* xml = load(parent))
                    for (const pugi::xpath_node found : xml->root().select_nodes("//*[local-name()='ph']")) {
                        const pugi::xml_node place = found.node();
                        // Three levels up from ph: nvPr, then the nv element, then the shape
                        // itself.
                        const pugi::xml_node owner = place.parent().parent().parent();
                        // emplace keeps the first shape for a key. A placeholder with an idx is
                        // entered under its type as well, so a search by type finds it too.
                        if (place.attribute("idx"))
                            shapes.emplace(std::string("idx ") + place.attribute("idx").value(), owner);
                        shapes.emplace("type " + placeholderType(place), owner);
                    }
            } catch (const PackageFormatException&) {
                return false;
            }
            index = placeholders_.emplace(partNameKey(parent), std::move(shapes)).first;
        }
        auto found = index->second.find(key);
        // An idx the parent does not have falls back to the type, so a placeholder with idx 13 and
        // type "pic" can still match the first "pic" of the parent.
        if (found == index->second.end() && key.substr(0, 4) == "idx ")
            found = index->second.find("type " + placeholderType(ph));
        if (found == index->second.end())
            return false;
        const pugi::xml_node inherited = found->second;
        const Measure size = shapeSize(inherited, child(inherited, "spPr"));
        if (size.measured) {
            width = size.width * sx;
            height = size.height * sy;
            return true;
        }
        // The next level is searched by the type of the shape just found, not by the slide's idx,
        // as idx values tie a slide to its layout. A layout shape "idx 13" of type "pic" with no
        // extent thus leads to "type pic" on the master.
        key = "type " + placeholderType(placeholderOf(inherited));
        current = parent;
        currentKind = parentKind;
    }
    return false;
}

// Goes through charts, SmartArt drawings, SmartArt data models and themes in that order. Drawings
// must precede data models, because a point takes its size from the shapes drawn for it.
// collectUses walks each part once, so sizes have to be complete before that walk.
void PictureUses::walkShownParts(Contexts& contexts) {
    const auto walk = [&](const std::string& partName, const Measurer& measure) {
        try {
            if (XmlPart* xml = load(partName))
                collectUses(*xml, measure);
        } catch (const PackageFormatException&) {
            forget(partName);
        }
    };
    // An empty reason is allowed: collectUses then uses its phrase built from where and the part
    // name.
    const auto notMeasured = [](std::string where, std::string reason) {
        Site site;
        site.where = std::move(where);
        site.reason = std::move(reason);
        return site;
    };
    const auto measuredAt = [](std::string where, const Measure& size) {
        Site site;
        site.where = std::move(where);
        site.size = size;
        return site;
    };

    // Charts: every element lies within the chart, shown over its frames.
    for (const auto& [key, extent] : contexts.charts) {
        const std::string& name = contexts.chartNames[key];
        // A named copy, because a lambda cannot capture a structured binding in C++17.
        const Extent shown = extent;
        std::set<const void*> stacked;
        try {
            // The walk below gets this same document from load, so the node pointers in stacked
            // match those the callback sees.
            if (const XmlPart* xml = load(name))
                stacked = stackedChartElements(*xml);
        } catch (const PackageFormatException&) {
            continue; // damaged: its pictures are used by a part not understood
        }
        walk(name, [&, shown](pugi::xml_node blipFill) {
            const pugi::xml_node owner = effectiveParent(blipFill);
            const pugi::xml_node element = effectiveParent(owner);
            if (localName(owner) != "spPr")
                return notMeasured(std::string("chart's fill of ") + owner.name(), "");
            if (stackedChartFill(element, stacked))
                return notMeasured("chart's fill", "a stacked picture fill in " + name);
            // The element's own size is not worked out. The whole chart's size stands in for it as
            // an upper bound: a bar in a chart shown at 800 x 600 is reported at 800 x 600.
            return measuredAt(std::string("chart's fill of ") + element.name(), shown.measure());
        });
    }

    // SmartArt: the drawings first, for the sizes of the shapes the data models' points name.
    std::map<std::string, Extent> scales;                    // by drawing key
    std::map<std::string, std::set<std::string>> drawingsOf; // data key -> drawing keys
    std::map<std::string, std::string> names;
    for (const Contexts::Diagram& diagram : contexts.diagrams) {
        names.emplace(partNameKey(diagram.dataPart), diagram.dataPart);
        // The entry is made even when there is no drawing, so that the data part is still walked
        // and its points get the reason that no drawing shows them.
        std::set<std::string>& drawings = drawingsOf[partNameKey(diagram.dataPart)];
        if (diagram.drawingPart.empty())
            continue;
        // A drawing shown by several frames takes the largest group scale in each direction, or
        // none when one of the frames has no scale.
        scales[partNameKey(diagram.drawingPart)].add(diagram.scale);
        names.emplace(partNameKey(diagram.drawingPart), diagram.drawingPart);
        drawings.insert(partNameKey(diagram.drawingPart));
    }
    std::map<std::string, std::map<std::string, Extent>> shapeSizes; // drawing key -> modelId -> size
    for (const auto& [key, scale] : scales) {
        const Measure by = scale.measure();
        const std::string& name = names[key];
        std::map<std::string, Extent>& sizes = shapeSizes[key];
        try {
            if (XmlPart* xml = load(name))
                for (const pugi::xpath_node found : xml->root().select_nodes("//*[local-name()='sp']")) {
                    const pugi::xml_node sp = found.node();
                    const Measure size = shapeSize(sp, child(sp, "spPr"));
                    // A shape without a modelId cannot be matched to a point and is skipped. An
                    // empty Measure is added when the frame's scale is unknown, which makes that
                    // model's size unmeasured instead of wrong.
                    if (const char* model = sp.attribute("modelId").value(); *model)
                        sizes[model].add(by.measured ? scaled(size, by.width, by.height) : Measure{});
                }
        } catch (const PackageFormatException&) {
            forget(names[key]);
            continue;
        }
        walk(name, [&, by](pugi::xml_node blipFill) {
            const pugi::xml_node owner = effectiveParent(blipFill);
            const pugi::xml_node shape = effectiveParent(owner);
            if (localName(owner) != "spPr" || localName(shape) != "sp")
                return notMeasured(std::string("SmartArt fill of ") + owner.name(), "");
            // shapeSize covers the groups inside the drawing and by those around the frame on its
            // page: 300 x 200 in the drawing at a scale of 0.5 gives 150 x 100.
            return measuredAt("SmartArt shape fill",
                              by.measured ? scaled(shapeSize(shape, owner), by.width, by.height) : Measure{});
        });
    }
    for (const auto& [key, drawings] : drawingsOf) {
        const std::string& name = names[key];
        // A presentation point is drawn by the shapes of its modelId; any other point by those of
        // the presentation points that name it (presAssocID).
        std::map<std::string, Extent> pointSizes;
        const bool tooMany = drawings.size() > maxDrawingsPerDiagram; // its points are not measured
        try {
            XmlPart* xml = load(name);
            if (!xml)
                continue;
            // With too many drawings the set is empty, so pointSizes stays empty and the walk
            // below reports the reason for each point's fill.
            const pugi::xpath_node_set presentationPoints =
                tooMany ? pugi::xpath_node_set() : xml->root().select_nodes("//*[local-name()='pt']");
            for (const pugi::xpath_node found : presentationPoints) {
                const pugi::xml_node pt = found.node();
                if (std::string_view(pt.attribute("type").value()) != "pres")
                    continue;
                const std::string model = pt.attribute("modelId").value();
                const std::string associated = child(pt, "prSet").attribute("presAssocID").value();
                for (const std::string& drawing : drawings) {
                    const auto& sizes = shapeSizes[drawing];
                    const auto shape = sizes.find(model);
                    if (shape == sizes.end())
                        continue;
                    // The prefix keeps presentation points apart from the others in one map. A
                    // point of type "pres" with modelId 7 and presAssocID 3, drawn at 300 x 200,
                    // adds that size under "pres 7" and under "3".
                    pointSizes["pres " + model].add(shape->second.measure());
                    if (!associated.empty())
                        pointSizes[associated].add(shape->second.measure());
                }
            }
        } catch (const PackageFormatException&) {
            forget(names[key]);
            continue;
        }
        walk(name, [&](pugi::xml_node blipFill) {
            const pugi::xml_node owner = effectiveParent(blipFill);
            const pugi::xml_node pt = effectiveParent(owner);
            if (localName(owner) != "spPr" || localName(pt) != "pt")
                return notMeasured(std::string("SmartArt fill of ") + owner.name(), "");
            if (tooMany)
                return notMeasured("SmartArt point's fill",
                                   "a SmartArt data model of too many drawings in " + name);
            const std::string model = pt.attribute("modelId").value();
            const bool pres = std::string_view(pt.attribute("type").value()) == "pres";
            // Looks up under the same prefix as above. A point that several shapes stand for gets
            // the largest of their sizes.
            const auto found = pointSizes.find(pres ? "pres " + model : model);
            if (found == pointSizes.end())
                return notMeasured("SmartArt point's fill", "a SmartArt point no drawing shows in " + name);
            return measuredAt("SmartArt point's fill", found->second.measure());
        });
    }

    // Themes: the background styles the walked parts name, each shown at their page's size.
    std::map<std::string, std::map<std::int64_t, Extent>> backgrounds; // theme key -> idx -> size
    std::map<std::string, std::set<std::int64_t>> shapeStyles;         // theme key -> idx
    const auto related = [&](const std::string& partName, std::string_view kind) {
        return relatedPart(package_, partName, kind);
    };
    for (const auto& [partName, styles] : contexts.styles) {
        // Parts that name no style are left out before any relationships are read for them.
        if (styles.backgrounds.empty() && styles.shapes.empty())
            continue;
        // The master whose theme the part's styles come from.
        std::string master = partName;
        // A master keeps its own name here; the cases below replace it for slides, layouts and
        // notes slides. A missing link in the chain makes master empty, and the part is then
        // passed over.
        const std::string& kind = styles.kind;
        if (kind == "slide")
            master = related(related(partName, "slideLayout"), "slideMaster");
        else if (kind == "slideLayout")
            master = related(partName, "slideMaster");
        else if (kind == "notesSlide")
            master = related(partName, "notesMaster");
        const std::string theme = master.empty() ? std::string() : related(master, "theme");
        if (theme.empty())
            continue;
        const bool notesPage = kind == "notesSlide" || kind == "notesMaster" || kind == "handoutMaster";
        const double w = notesPage ? notesWidth_ : slideWidth_;
        const double h = notesPage ? notesHeight_ : slideHeight_;
        for (const std::int64_t idx : styles.backgrounds)
            backgrounds[partNameKey(theme)][idx].add({w > 0 && h > 0, w, h});
        // Style numbers used by shapes are collected without a size, because one theme fill may
        // serve shapes of many sizes.
        shapeStyles[partNameKey(theme)].insert(styles.shapes.begin(), styles.shapes.end());
    }
    for (const auto& theme : contexts.themes) {
        const std::string& key = theme.first;
        const std::string& name = theme.second;
        // The brackets create an empty entry for a theme no part takes a style from, so its fills
        // get the reason that no background uses them.
        const std::map<std::int64_t, Extent>& shown = backgrounds[key];
        const std::set<std::int64_t>& byShapes = shapeStyles[key];
        walk(name, [&](pugi::xml_node blipFill) {
            const pugi::xml_node list = effectiveParent(blipFill);
            const std::string_view listName = localName(list);
            if (listName != "bgFillStyleLst" && listName != "fillStyleLst")
                return notMeasured(std::string("theme's fill in ") + list.name(), "");
            std::size_t index = 0; // among every fill of the list, not only the picture fills
            for (pugi::xml_node c = list.first_child(); c && c != blipFill && index <= maxSiblingScan;
                 c = c.next_sibling())
                if (c.type() == pugi::node_element)
                    ++index;
            // References count the fills of bgFillStyleLst from 1001 and those of fillStyleLst
            // from 1, so the third background fill, with index 2, is 1003.
            const std::int64_t idx =
                static_cast<std::int64_t>(index) + (listName == "bgFillStyleLst" ? 1001 : 1);
            if (index > maxSiblingScan)
                return notMeasured("theme's background style", "");
            // Tested before the backgrounds: a fill that a shape uses stays unmeasured even when a
            // background of known size uses it too.
            if (byShapes.count(idx) != 0)
                return notMeasured("theme's fill style", "a theme's fill style that shapes use in " + name);
            const auto found = shown.find(idx);
            if (found == shown.end())
                return notMeasured("theme's background style",
                                   "a theme's style no background uses in " + name);
            return measuredAt("theme's background style", found->second.measure());
        });
    }
}

// Records one use within the bounds. An unmeasured use is still recorded, and the picture gets the
// reason with it; past a bound nothing is recorded, but the picture is marked so that its list is
// not taken as complete.
void PictureUses::addUse(std::size_t picture, const MediaUse& use, const std::string& unmeasuredReason) {
    MediaPicture& media = pictures_[picture];
    if (media.uses.size() >= maxUsesPerPicture || recordedUses_ >= maxUses) {
        media.addReason("shown more often than the walk counts");
        return;
    }
    ++recordedUses_;
    if (!use.measured)
        media.addReason(unmeasuredReason);
    media.uses.push_back(use);
}

// Walks one loaded part and records its picture fills. Ids met in handled places go to handled and
// all other relationship attributes to other; the constructor judges the pictures by these two
// sets at the end.
void PictureUses::collectUses(XmlPart& xml, const Measurer& measure, const Visitor& visit) {
    const std::string key = partNameKey(xml.partName());
    if (!collected_.insert(key).second)
        return; // a part reached again, as a chart or a theme: its uses are there already
    const Relationships relationships = Relationships::read(package_, xml.partName());
    std::set<std::string>& handled = handledIds_[key];
    std::set<std::string>& other = otherIds_[key];
    Scope scope;
    pugi::xml_node blip;                                     // the handled a:blip being visited
    std::vector<std::pair<std::string, std::string>> layers; // its inner pictures: where, id

    const auto isHandledBlip = [](pugi::xml_node element) {
        // The parent counts as well as the name: a blip directly inside buBlip is not handled, so
        // its embed id goes to other.
        return localName(element) == "blip" && localName(element.parent()) == "blipFill";
    };
    const auto record = [&](pugi::xml_node element) {
        std::string embed = scope.relationshipId(element, "embed");
        const std::string link = scope.relationshipId(element, "link");
        const pugi::xml_node blipFill = element.parent();
        const Relationship* embedded = embed.empty() ? nullptr : relationships.byId(embed);
        const Relationship* linked = link.empty() ? nullptr : relationships.byId(link);
        if (linked && linked->isInternalPart() && package_.findPart(linked->targetPart)) {
            // A link that leads into the package after all: that picture stays.
            handled.insert(link);
            pictures_[pictureIndex(package_.findPart(linked->targetPart)->partName)].addReason(
                "external link");
        }
        // Without an embedded picture in the package there is nothing to measure. Ids of inner
        // pictures are then not marked as handled either, so those pictures are kept by the check
        // at the end.
        if (!embedded || !embedded->isInternalPart() || !package_.findPart(embedded->targetPart))
            return;
        handled.insert(embed);
        const std::size_t picture = pictureIndex(package_.findPart(embedded->targetPart)->partName);
        if (!link.empty())
            pictures_[picture].addReason("external link");

        MediaUse use;
        use.sourcePart = xml.partName();
        use.relationshipId = embed;
        use.blipFill = blipFill;
        use.srcRect = child(blipFill, "srcRect");
        use.shown = !scope.hidden();
        use.use.transparentColour = static_cast<bool>(child(element, "clrChange"));

        bool measurable = true;
        if (use.srcRect) {
            std::int64_t l = 0, t = 0, r = 0, b = 0;
            measurable = integerAttribute(use.srcRect, "l", 0, l) &&
                         integerAttribute(use.srcRect, "t", 0, t) &&
                         integerAttribute(use.srcRect, "r", 0, r) && integerAttribute(use.srcRect, "b", 0, b);
            // Missing sides are 0. With l and r at 25000 the crop takes 0.25 off either side; a
            // side that is no integer makes the use unmeasurable.
            use.use.crop = {static_cast<double>(l) / wholeFraction, static_cast<double>(t) / wholeFraction,
                            static_cast<double>(r) / wholeFraction, static_cast<double>(b) / wholeFraction};
        }
        double fillWidth = 1, fillHeight = 1;
        if (child(blipFill, "tile")) {
            pictures_[picture].addReason("tiled fill");
        } else if (const pugi::xml_node stretch = child(blipFill, "stretch")) {
            if (const pugi::xml_node fillRect = child(stretch, "fillRect")) {
                std::int64_t l = 0, t = 0, r = 0, b = 0;
                measurable = measurable && integerAttribute(fillRect, "l", 0, l) &&
                             integerAttribute(fillRect, "t", 0, t) && integerAttribute(fillRect, "r", 0, r) &&
                             integerAttribute(fillRect, "b", 0, b);
                // The insets shrink the area the picture fills: 25000 on the left and on the right
                // leave 0.5, so a shape 400 wide shows the picture 200 wide. Negative insets give
                // more than 1 and let it reach beyond the shape.
                fillWidth = 1 - static_cast<double>(l + r) / wholeFraction;
                fillHeight = 1 - static_cast<double>(t + b) / wholeFraction;
            }
        } else {
            // With neither tile nor stretch the part does not say how the picture fills the shape.
            measurable = false;
        }

        if (pictures_[picture].uses.size() >= maxUsesPerPicture || recordedUses_ >= maxUses) {
            pictures_[picture].addReason("shown more often than the walk counts");
            return; // neither measured nor recorded, nor its layers
        }
        const Site site = measure(blipFill);
        use.where = site.where;
        // Insets that add up to 100000 or more leave nothing to show, and the use is then
        // unmeasured instead of getting a size of 0 or below.
        use.measured = measurable && site.size.measured && fillWidth > 0 && fillHeight > 0;
        if (use.measured) {
            use.use.width = site.size.width * fillWidth;
            use.use.height = site.size.height * fillHeight;
        }
        // The site's own reason applies only when the site had no size. If a crop or fill
        // rectangle was at fault, the usual phrase is used.
        const std::string reason = !site.size.measured && !site.reason.empty()
                                       ? site.reason
                                       : "cannot measure a " + site.where + " in " + xml.partName();
        addUse(picture, use, reason);
        // An artistic effect's original and an SVG are shown where the picture is, cropped by its
        // a:srcRect: every picture of the a:blip keeps its crops.
        for (const auto& [where, id] : layers) {
            const Relationship* inner = relationships.byId(id);
            if (!inner || !inner->isInternalPart() || !package_.findPart(inner->targetPart))
                continue;
            handled.insert(id);
            const std::size_t layer = pictureIndex(package_.findPart(inner->targetPart)->partName);
            // The layer takes over size, crop and visibility of the outer use; only the id and the
            // description differ.
            MediaUse layered = use;
            layered.relationshipId = id;
            layered.where = where + " of a " + site.where;
            addUse(layer, layered, reason);
            // Set on both pictures: cropping one of them to the shared rectangle would leave the
            // other showing a different area.
            pictures_[layer].keepCrop = true;
            pictures_[picture].keepCrop = true;
        }
    };

    visitElements(
        xml.root(),
        [&](pugi::xml_node element) {
            scope.enter(element);
            // While one blip is open, another inside it is not handled; its ids go to other, and
            // layers stays that of the outer one.
            const bool handledBlip = !blip && isHandledBlip(element);
            if (handledBlip) {
                blip = element;
                layers.clear();
            }
            const std::string_view name = localName(element);
            const bool layer = blip && !handledBlip && (name == "imgLayer" || name == "svgBlip");
            for (const pugi::xml_attribute attribute : element.attributes()) {
                if (!scope.isRelationship(attribute))
                    continue;
                const std::string_view attributeName = attribute.name();
                const std::string_view local = attributeName.substr(attributeName.find(':') + 1);
                // Left for record, which runs when the blip is left and sorts these two ids
                // itself.
                if (handledBlip && (local == "embed" || local == "link"))
                    continue;
                if (layer && local == "embed") {
                    // An empty embed names no relationship and is dropped without going to either
                    // set.
                    if (*attribute.value())
                        layers.emplace_back(name == "imgLayer" ? "artistic effect's original" : "SVG",
                                            attribute.value());
                    continue;
                }
                other.emplace(attribute.value());
            }
            // The parts walked by walkShownParts pass no visitor.
            if (visit)
                visit(element, scope);
        },
        [&](pugi::xml_node element) {
            if (element == blip) {
                // Done on the way out, when the inner pictures have been collected, and before
                // scope.leave, because record still needs the prefixes and the hidden state of
                // this element.
                record(element);
                blip = pugi::xml_node();
            }
            scope.leave(element);
        });
}

} // namespace trelvane::ooxml
