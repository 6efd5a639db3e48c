#pragma once

// Presentations that embed other presentations and other programs' documents, made by the
// builder, and readers for the embedded objects of a document stream.

#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::embedtest {

using Bytes = std::vector<std::uint8_t>;

// The storage record of an embedded compound file: zlib-compressed (instance 1, with the size it
// inflates to first) or stored as it is (instance 0).
Bytes storageRecord(const Bytes& compoundFile, bool compressed = true);

// What one ExEmbed says about its object.
struct Embed {
    std::uint32_t exObjId = 1;
    std::uint32_t storagePersistId = 0;
    std::string programId;
    std::uint32_t objectType = 0; // 0 embedded, 1 linked
};
Bytes exEmbedRecord(const Embed& embed);
// The ExObjList container: its atom (with the seed) and the ExEmbed records.
Bytes exObjListRecord(const std::vector<Bytes>& embeds, std::uint32_t seed);

// A small compound file that is not a presentation (a stand-in for a workbook).
Bytes workbookFile();

// A presentation builder with one photograph of width x height shown small on its slide, so that
// the picture pass makes it much smaller; seed varies the photograph.
test::PresentationBuilder photoDeck(int width, int height, std::uint32_t seed);

// Adds an embedded object to the builder: its ExEmbed in the document's ExObjList, its storage
// as the persist object with the given id and, when shown, a picture shape on the first slide
// that shows it (over picture 1).
struct Embedding {
    Embed embed;
    Bytes storage; // the storage record
};
void embed(test::PresentationBuilder& builder, const std::vector<Embedding>& objects, bool showOnSlide = true);

// Saves the builder to a file in the folder and returns its bytes.
Bytes fileBytes(const test::PresentationBuilder& builder, const test::ScratchDir& dir);

// ---- reading ----

struct EmbedView {
    std::uint32_t exObjId = 0;
    std::uint32_t storagePersistId = 0;
    std::uint32_t objectType = 0;
    std::string programId;
};

struct DocumentView {
    Bytes document;
    std::map<std::uint32_t, std::uint32_t> directory; // persist id -> offset
    bool hasObjectList = false;
    std::vector<EmbedView> embeds;

    // The storage record (header and body) a persist id names; empty when it is not listed.
    Bytes storage(std::uint32_t persistId) const;
    // The compound file stored in it, inflated when compressed.
    Bytes storedFile(std::uint32_t persistId) const;
};
DocumentView readDocument(const Bytes& document);
DocumentView readPresentationFile(const std::string& path);

// The record count of each type in a document stream's persist objects.
std::map<std::uint16_t, int> recordTypeCounts(const DocumentView& view);

// The length of the picture data of the first blip record of a presentation file.
std::uint32_t firstPictureSize(const std::string& path);

Bytes inflate(const Bytes& compressed);

} // namespace trelvane::embedtest
