/*
 * Runs presentations through the compression engine for tests and turns document bytes into values
 * a test can compare. A test passes a builder or file content to compressWithEngine, follows the
 * saved edits with mergedDirectory, and hands the resulting id-to-offset map to the two
 * persistObject functions to compare input with output. The last two functions make a file with a
 * broken sector chain and the exact text expected for it; both use brokenLink, so link and text
 * agree.
 */
#include "tests/unit/document/PresentationTestSupport.h"

#include "engine/PowerPointPresentation.h"
#include "engine/cfb/Format.h"
#include "tests/support/CfbBuilder.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace trelvane::test {

FileBlipStoreEntry::Uid uidOf(std::uint8_t value) {
    FileBlipStoreEntry::Uid uid;
    uid.fill(value);
    return uid;
}

CompoundContent compressWithEngine(const PresentationBuilder& builder, const ScratchDir& dir) {
    return compressWithEngine(builder.content(), dir);
}

CompoundContent compressWithEngine(const CompoundContent& input, const ScratchDir& dir) {
    input.save(dir.file("in.ppt"));
    {
        // The block ends the presentation's life before the output is read back.
        PowerPointPresentation presentation(dir.file("in.ppt"), dir.file("out.ppt"));
        // With cancelAfter left at 0, pictureDone returns false for each picture, so the host does
        // not stop the job.
        RecordingHost host;
        presentation.countPictures(host);
        presentation.compressPictures(JobSettings{}, host);
        presentation.save();
    }
    return CompoundContent::read(dir.file("out.ppt"));
}

std::map<std::uint32_t, std::uint32_t> mergedDirectory(const Bytes& document, std::uint32_t currentEdit) {
    std::map<std::uint32_t, std::uint32_t> merged;
    std::set<std::uint32_t> visited;
    for (std::uint32_t offset = currentEdit; offset != 0 && visited.insert(offset).second;) {
        UserEditView edit = readUserEdit(document, offset);
        // The walk goes from the newest edit back, so the first offset stored for an id stays: id
        // 5 at 900 in the newest edit beats id 5 at 300 in an older one.
        merged.merge(readPersistDirectory(document, edit.offsetPersistDirectory)); // keeps what is there
        offset = edit.offsetLastEdit;
    }
    return merged;
}

namespace {

std::vector<RecordView> objectRecords(const Bytes& document, std::uint32_t offset) {
    return walkRecords(document, offset,
                       static_cast<std::uint32_t>(offset + recordAt(document, offset).size()), true);
}

} // namespace

std::vector<RecordView> persistObjectRecords(const Bytes& document,
                                             const std::map<std::uint32_t, std::uint32_t>& directory) {
    std::vector<RecordView> records;
    for (const auto& [id, offset] : directory)
        for (RecordView view : objectRecords(document, offset)) {
            view.offset = 0;
            records.push_back(view);
        }
    return records;
}

std::vector<Bytes> persistObjectAtomBodies(const Bytes& document,
                                           const std::map<std::uint32_t, std::uint32_t>& directory) {
    std::vector<Bytes> bodies;
    for (const auto& [id, offset] : directory)
        for (const RecordView& view : objectRecords(document, offset)) {
            if (view.isContainer())
                continue;
            // view.offset is still the position in the document here; the views from
            // persistObjectRecords have it cleared and would not do.
            Bytes whole = recordAt(document, view.offset);
            bodies.emplace_back(whole.begin() + 8, whole.end());
        }
    return bodies;
}

BrokenStreamPresentation presentationWithBrokenStream() {
    CfbBuilder builder;
    for (const NamedStream& stream : presentationWithStaleSlide().content().streams)
        builder.addStream(CfbBuilder::rootId, cfb::toUtf16(stream.name), stream.data);
    // 9000 bytes is above the 4096-byte limit for mini streams, so the chain to break lies in the
    // FAT.
    const std::uint32_t broken = builder.addStream(CfbBuilder::rootId, u"Thumbnail", patternBytes(9000, 7));
    builder.build();
    // The link is changed after build and before image, so the returned bytes carry it.
    builder.setFatEntry(builder.streamSectors(broken).front(), brokenLink);
    return {builder.image(), brokenChainReason(builder, broken, "Thumbnail")};
}

std::string brokenChainReason(const CfbBuilder& builder, std::uint32_t stream, const std::string& name) {
    const std::string first = std::to_string(builder.streamSectors(stream).front());
    if (!builder.isMini(stream))
        return "cannot be read: sector chain leaves the file at sector " + first + " of stream " + name +
               ": the next link is sector " + std::to_string(brokenLink) + ", past the " +
               std::to_string(builder.sectorCount()) + " sectors of the file";
    // Eight mini sectors to a sector of the mini stream, as far as the mini FAT describes them.
    const std::size_t held = std::min(builder.sectorsOf(CfbBuilder::Region::MiniStream).size() * 8,
                                      builder.sectorsOf(CfbBuilder::Region::MiniFat).size() * 128);
    // Three mini stream sectors give 24 mini sectors and one mini FAT sector describes 128, so
    // held is then 24.
    return "cannot be read: mini sector chain leaves the mini stream at mini sector " + first +
           " of stream " + name + ": the next link is mini sector " + std::to_string(brokenLink) +
           ", past the " + std::to_string(held) + " mini sectors of the mini stream";
}

} // namespace trelvane::test
