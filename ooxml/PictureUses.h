#pragma once
// Where a presentation package shows its pictures. The walk starts at the presentation part
// (the package's office document) and follows its relationships to the slides, slide layouts,
// slide masters, notes slides, the notes master and the handout master. In each of these parts
// every picture element (p:pic, a video's or sound's poster frame and an OLE object's preview
// among them), picture fill of a shape (p:spPr/a:blipFill), background (p:bgPr/a:blipFill) and
// table cell fill (a:tcPr/a:blipFill) is one use of the media part its a:blip's r:embed leads to:
// the crop (a:srcRect, in 1/100000 of the picture per side) and the size it is shown at in EMU (the
// shape's a:xfrm/a:ext scaled by every group around it, the graphic frame's extent for an OLE
// object, the slide's size for a background, the cell's column width and row height for a cell).
// From there the walk reaches the parts those shapes show:
// - charts (a graphic frame's c:chart): every picture fill of a chart element is shown within
//   the chart, so at most at the frame's extent, which is taken as its size (a stacked picture
//   fill has none);
// - SmartArt (a graphic frame's dgm:relIds): the drawing the data model names (dsp:dataModelExt)
//   gives each shape's size, scaled by the groups around the frame; a fill in the data model is
//   shown by the drawing's shapes of its point (presentation points by modelId, other points
//   through the presentation points that name them in presAssocID);
// - the themes of the masters: a background style (a:bgFillStyleLst, or a:fillStyleLst) that a
//   part's p:bgRef names by idx is shown at the slide's (or notes page's) size; a style some
//   shape's a:fillRef names, or none names, cannot be measured.
// Inside an a:blip, an artistic effect's original (a14:imgLayer) and an SVG (asvg:svgBlip) have the
// uses of the picture they belong to; both pictures keep their crops then (keepCrop), since one
// a:srcRect crops them both. Of the branches of mc:AlternateContent, the one a reader shows (the
// first mc:Choice whose Requires it understands, or mc:Fallback) holds shown uses; the uses of
// the other branches are kept so that every branch stays right, and are not counted as shown.
// Relationship attributes are found by the namespace their prefix is bound to (Transitional or
// Strict); elements by their local name, so Strict parts read as Transitional ones.
//
// A media part is left as it is for every reason found: a tiled fill, an external link, a format
// the optimiser does not re-encode (vector pictures, HD Photo, GIF), a use whose size
// cannot be measured, and any reference the walk does not understand: a relationship to the part
// from a part outside the walk (VML drawings, chart drawings, embedded objects), a relationship id
// a walked part refers to from anything but a handled a:blip. The walk is bounded: the parts it
// parses (their number and bytes) and the uses it records (per picture and in all); what lies
// beyond a bound makes its pictures stay.
#include "ooxml/XmlPart.h"
#include "pictures/PictureSource.h"
#include "pictures/PictureUse.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelvane::ooxml {

class Package;
class ContentTypes;

// One place a media part is shown.
struct MediaUse {
    std::string sourcePart; // the slide, layout, master or notes part
    std::string relationshipId;
    pugi::xml_node blipFill; // the a:blipFill (or p:blipFill) element in the source part's tree
    pugi::xml_node srcRect;  // its a:srcRect, when it has one
    std::string where;       // "picture", "shape fill", "background", "table cell", ...
    bool measured = false;
    bool shown = true; // false in a branch of mc:AlternateContent a reader does not show
    PictureUse use; // crop, and the shown size in EMU when measured
};

struct MediaPicture {
    std::string partName;
    std::string contentType;
    std::optional<PictureFormat> format; // when the optimiser re-encodes it
    std::vector<MediaUse> uses;
    std::vector<std::string> reasons; // why it stays as it is; empty when it may change
    // One of its a:srcRect elements also crops another picture (an artistic effect's original, an
    // SVG and its fallback): it may be fitted but not cropped, and its crops stay as they are.
    bool keepCrop = false;

    void addReason(const std::string& reason);
    // The uses a reader shows (those in unshown mc:AlternateContent branches not counted).
    std::size_t shownUses() const;
};

class PictureUses {
public:
    // Walks the package. Throws PackageFormatException when there is no presentation part or its
    // XML is damaged; a damaged slide (layout, ...) makes every picture it refers to stay.
    PictureUses(const Package& package, const ContentTypes& contentTypes);
    PictureUses(const PictureUses&) = delete;
    PictureUses& operator=(const PictureUses&) = delete;
    ~PictureUses();

    // The slide size (p:sldSz) in EMU; 0 when the presentation does not give it.
    double slideWidth() const { return slideWidth_; }
    double slideHeight() const { return slideHeight_; }

    // Every media part some relationship or use leads to, by part name.
    std::vector<MediaPicture>& pictures() { return pictures_; }
    const std::vector<MediaPicture>& pictures() const { return pictures_; }
    // The parsed walked part (edits to it go out with the package), or nullptr.
    XmlPart* part(const std::string& partName);

private:
    class Scope;     // the namespace bindings and mc:AlternateContent branches around an element
    struct Site;     // what one handled a:blip shows and at what size
    struct Contexts; // what the walked parts say of the charts, diagrams and themes they show
    using Measurer = std::function<Site(pugi::xml_node blipFill)>;
    using Visitor = std::function<void(pugi::xml_node element, const Scope& scope)>;

    std::size_t pictureIndex(const std::string& partName);
    // Parses a part of the walk and keeps it; nullptr when the walk's bounds leave it out. Throws
    // PackageFormatException for a part that cannot be read or edited.
    XmlPart* load(const std::string& partName);
    // Drops a part that turned out damaged, with the uses found in it: its pictures stay.
    void forget(const std::string& partName);
    void walkPart(const std::string& partName, const std::string& kind, Contexts& contexts);
    void walkShownParts(Contexts& contexts);
    // The extent a placeholder without its own takes from the layout or master (scaled by the
    // groups around the shape); false when none gives one.
    bool inheritedSize(const std::string& partName, const std::string& kind, pugi::xml_node shape,
                       double& width, double& height);
    void collectUses(XmlPart& xml, const Measurer& measure, const Visitor& visit = {});
    void addUse(std::size_t picture, const MediaUse& use, const std::string& unmeasuredReason);

    const Package& package_;
    const ContentTypes& contentTypes_;
    double slideWidth_ = 0;
    double slideHeight_ = 0;
    double notesWidth_ = 0;
    double notesHeight_ = 0;
    std::map<std::string, std::unique_ptr<XmlPart>> parts_; // walked parts by part name key
    std::uint64_t walkedBytes_ = 0;
    std::size_t recordedUses_ = 0;
    std::vector<MediaPicture> pictures_;
    std::map<std::string, std::size_t> byKey_;
    // Per walked part (by key): the relationship ids its handled a:blip elements refer to, and
    // those anything else in it refers to.
    std::map<std::string, std::set<std::string>> handledIds_;
    std::map<std::string, std::set<std::string>> otherIds_;
    std::set<std::string> collected_; // the parts whose uses were collected (each once)
    // Per layout or master (by key): its placeholder shapes by "idx N" and "type T".
    std::map<std::string, std::map<std::string, pugi::xml_node>> placeholders_;
};

// The optimiser's name for a content type (and extension), or nullopt with the reason it is left.
std::optional<PictureFormat> pictureFormatOf(const std::string& contentType, std::string_view extension,
                                             std::string& reason);

} // namespace trelvane::ooxml
