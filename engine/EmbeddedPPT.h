#pragma once

#include "streams/TempFile.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace trelvane {

class Document;
struct JobContext;
struct JobSettings;
class PowerPointPresentation;
class Progress;
class Record;

// One presentation embedded in another: its ExEmbed container, the ExOleObjStg record that stores
// it, the extracted compound file and the presentation opened on it. The presentation writes its
// output into the storage record's replacement file.
struct EmbeddedEntry {
    EmbeddedEntry();
    ~EmbeddedEntry();
    EmbeddedEntry(const EmbeddedEntry&) = delete;
    EmbeddedEntry& operator=(const EmbeddedEntry&) = delete;

    Record* exEmbed = nullptr;
    Record* storage = nullptr;
    std::unique_ptr<TempFile> extracted;
    std::unique_ptr<PowerPointPresentation> presentation;
};

// The presentations embedded in one presentation (the main one or an embedded one), found by a
// search of its first ExObjList and compressed and stored back by processEmbedded.
class EmbeddedPPT {
public:
    // Presentations nested deeper than this are left as they are: every level must be extracted
    // and opened, and a compressed stream can be made to contain itself.
    static constexpr int maxNestingDepth = 16;

    // depth: how deep the searched presentation itself is nested (0 for the main presentation).
    // The embedded presentations are opened in the job's context.
    EmbeddedPPT(const JobSettings& settings, Progress& progress, JobContext& context, int depth);
    virtual ~EmbeddedPPT();
    EmbeddedPPT(const EmbeddedPPT&) = delete;
    EmbeddedPPT& operator=(const EmbeddedPPT&) = delete;

    // Finds the embedded presentations of the document; each unencrypted one reports its pictures
    // and is searched in turn, adding its own EmbeddedPPT to list. An embedded document that cannot
    // be extracted or opened is left as it is, silently.
    void search(Document& document, std::vector<std::unique_ptr<EmbeddedPPT>>& list);

    // Compresses every entry, last to first, and stores it back into its ExOleObjStg record. False
    // when the progress sink cancelled the job; then nothing more is done. Failures inside an
    // embedded presentation's picture pass or save pass to the caller.
    bool processEmbedded();

    const std::vector<std::unique_ptr<EmbeddedEntry>>& entries() const { return entries_; }

private:
    void searchEmbed(Document& document, std::int64_t exEmbed, std::vector<std::unique_ptr<EmbeddedPPT>>& list);
    void openEntry(Document& document, Record& exEmbed, Record& storage,
                   std::vector<std::unique_ptr<EmbeddedPPT>>& list);
    bool processEntry(EmbeddedEntry& entry);
    void storeBack(EmbeddedEntry& entry);

    const JobSettings* settings_;
    Progress* progress_;
    JobContext* context_;
    int depth_;
    std::vector<std::unique_ptr<EmbeddedEntry>> entries_;
};

using EmbeddedPresentationList = std::vector<std::unique_ptr<EmbeddedPPT>>;

// Processes the list from its last element to its first, so that inner presentations are finished
// before the ones that hold them, then empties it. False when the job was cancelled.
bool processEmbeddedPresentations(EmbeddedPresentationList& list);

// Removes, from the document's first ExObjList, every embedded document that is not a presentation
// and that the progress sink agrees to flatten, together with its storage object; the ExObjList
// goes too when nothing else is left in it. The identifiers of the removed objects are added to
// the document's flattenedObjectIds. True when something was removed.
bool flattenEmbeddedObjects(Document& document, Progress& progress);

// Makes every shape that showed a flattened object a plain picture.
void detachFlattenedShapes(Document& document);

} // namespace trelvane
