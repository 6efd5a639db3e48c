#pragma once
// The embedded objects of a presentation package, for the package pass (ooxml/PresentationPass.h).
//
// Flattening: an OLE object frame of a walked part (p:graphicFrame holding p:oleObj) whose
// markup carries the picture it shows (one p:pic in p:oleObj, also within mc:AlternateContent; a
// frame with previews in several branches stays) becomes that p:pic, at the frame's position and
// size with the frame's shape id. Where older writers left the picture only in the part's legacy VML drawing
// (the v:shape of the object's spid, its v:imagedata uncropped), a new p:pic shows that picture
// through a new relationship of the part. The object's relationship goes from the part's relationships, and
// the embedded part, once nothing refers to it any more, from the package with its content-type Override.
// Frames that cannot be flattened this safely (no preview in the markup, a linked object, an embedded
// presentation, a rotated frame, a structure not understood) stay, each with its reason.
//
// Embedded presentations: every part an oleObject or package relationship leads to whose content
// type is that of a presentation package, or whose bytes are a compound file (which may hold a
// 97-2003 presentation: the callback decides), is copied to a working file and handed to
// PassOptions::compressEmbedded; when that writes a smaller presentation, it replaces the part.
#include "ooxml/PresentationPass.h"
#include "ooxml/Relationships.h"
#include "ooxml/XmlPart.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace trelvane {
class TempFile;
}

namespace trelvane::ooxml {

class ContentTypes;
class Package;
class PackageWriter;
class PictureUses;
class XmlPart;
struct FlattenPlan;

// The relationships part of a source part, parsed for editing and written with the package by
// the pass; nullptr when there is none or it cannot be read.
using RelationshipsOf = std::function<XmlPart*(const std::string& sourcePart)>;

class EmbeddedParts {
public:
    EmbeddedParts(const Package& package, ContentTypes& contentTypes, PictureUses& uses,
                  PackageWriter& writer, RelationshipsOf relationshipsOf);
    ~EmbeddedParts();
    EmbeddedParts(const EmbeddedParts&) = delete;
    EmbeddedParts& operator=(const EmbeddedParts&) = delete;

    // Flattens the OLE objects the options (or the settings' flatten mode) agree to; nothing,
    // and no results, when neither asks for flattening. Edits the walked parts in `uses` and the
    // relationships parts, removes parts through the writer and overrides from the content types.
    void flatten(const JobSettings& settings, const PassOptions& options,
                 std::vector<FlattenResult>& results);

    // Compresses the embedded presentations through options.compressEmbedded (the parts left
    // out by flatten() excepted) and reports every embedded object's part. False when the
    // callback asked to stop. Rethrows TemporaryFolderException (the job fails as a whole, as
    // every working file would), any other failure of one part becomes its reason.
    bool compress(const PassOptions& options, std::vector<EmbeddedResult>& results);

private:
    // Replaces the frame by a picture of the VML preview, with a new relationship to it.
    bool flattenToVmlPreview(XmlPart& xml, pugi::xml_node frame, const FlattenPlan& plan,
                             FlattenResult& result);
    // Every relationships part of the package that can be read, as it was read.
    const std::vector<Relationships>& allRelationships();
    bool referencedElsewhere(const std::string& partName);

    const Package& package_;
    ContentTypes& contentTypes_;
    PictureUses& uses_;
    PackageWriter& writer_;
    RelationshipsOf relationshipsOf_;
    std::vector<Relationships> relationships_;
    bool loaded_ = false;
    bool unreadable_ = false;                               // a relationships part could not be read
    std::map<std::string, std::set<std::string>> addedIds_; // relationship ids in use, by part key
    std::set<std::string> removed_;                         // part name keys left out
    std::set<std::pair<std::string, std::string>> dropped_; // (source key, relationship id) removed
    std::vector<std::unique_ptr<TempFile>> outputs_;        // the new parts' bytes, until commit
};

// compressEmbedded for a package: the package pass itself on the working files, with the
// options given (their compressEmbedded recursing further) but request.levelsLeft as
// embeddingLevels. A package the pass refuses (damaged, no presentation) is reported unwritten
// with the pass's detail as its reason; TemporaryFolderException passes through. Meant to be
// called from a compressEmbedded that also handles compound files (or leaves them).
EmbeddedCompression compressEmbeddedPackage(const EmbeddedRequest& request, const JobSettings& settings,
                                            const PassOptions& options);

// Whether a content type is that of a presentation package (.pptx, .pptm, .ppsx, .ppsm, .potx,
// .potm), compared case-insensitively.
bool isPresentationPackageType(std::string_view contentType);

} // namespace trelvane::ooxml
