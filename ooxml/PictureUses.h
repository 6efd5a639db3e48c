#pragma once
// Where a presentation package shows its pictures. The walk starts at the presentation part
// (the package's office document) and follows its relationships to the slides, slide layouts,
// slide masters, notes slides, the notes master and the handout master. In each of these parts
// every picture element (p:pic), picture fill of a shape (p:spPr/a:blipFill), background
// (p:bgPr/a:blipFill) and table cell fill (a:tcPr/a:blipFill) is one use of the media part its
// a:blip's r:embed leads to: the crop (a:srcRect, in 1/100000 of the picture per side) and the
// size it is shown at in EMU (the shape's a:xfrm/a:ext scaled by every group around it, the
// slide's size for a background, the cell's column width and row height for a cell).
//
// A media part is left as it is for every reason found: a tiled fill, an external link, a format
// the optimiser does not re-encode (vector pictures, HD Photo, GIF), a use whose size
// cannot be measured, and any reference the walk does not understand: a relationship to the part
// from a part outside the walk (charts, diagrams, embedded objects, VML), a relationship id a walked
// part refers to from anything but a handled a:blip, the poster of a media clip.
#include "ooxml/XmlPart.h"
#include "pictures/PictureSource.h"
#include "pictures/PictureUse.h"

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
    std::string where;       // "picture", "shape fill", "background", "table cell"
    bool measured = false;
    PictureUse use; // crop, and the shown size in EMU when measured
};

struct MediaPicture {
    std::string partName;
    std::string contentType;
    std::optional<PictureFormat> format; // when the optimiser re-encodes it
    std::vector<MediaUse> uses;
    std::vector<std::string> reasons; // why it stays as it is; empty when it may change

    void addReason(const std::string& reason);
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
    MediaPicture& pictureFor(const std::string& partName);
    void walkPart(const std::string& partName, const std::string& kind);
    void collectUses(XmlPart& xml, const std::string& kind);

    const Package& package_;
    const ContentTypes& contentTypes_;
    double slideWidth_ = 0;
    double slideHeight_ = 0;
    double notesWidth_ = 0;
    double notesHeight_ = 0;
    std::map<std::string, std::unique_ptr<XmlPart>> parts_; // walked parts by part name key
    std::map<std::string, std::string> partNames_;          // key -> part name as the package has it
    std::vector<MediaPicture> pictures_;
    std::map<std::string, std::size_t> byKey_;
    // Per walked part (by key): the relationship ids its handled a:blip elements refer to, and
    // those anything else in it refers to.
    std::map<std::string, std::set<std::string>> handledIds_;
    std::map<std::string, std::set<std::string>> otherIds_;
};

// The optimiser's name for a content type (and extension), or nullopt with the reason it is left.
std::optional<PictureFormat> pictureFormatOf(const std::string& contentType, std::string_view extension,
                                             std::string& reason);

} // namespace trelvane::ooxml
