#pragma once

#include "engine/CompoundFile.h"
#include "engine/CurrentUser.h"
#include "engine/Document.h"
#include "engine/EmbeddedPPT.h"
#include "engine/Pictures.h"
#include "engine/Stream.h"

#include <memory>
#include <string>

namespace trelvane {

struct JobContext;
struct JobSettings;
class Progress;

// One open presentation carried through a compression job: opened and classified, its pictures
// counted and compressed, and saved as a new compound file.
class PowerPointPresentation : public CompoundFile {
public:
    // Opens and, for an unencrypted presentation, loads the input. Throws the exception tree:
    // OLEStorageSharingException, OLEStorageNotStorageException, OldVersionException, and IOException
    // or Exception for anything unreadable. The presentation's picture walk and save add to the
    // job's context; one opened without a context has one of its own.
    PowerPointPresentation(const std::string& inputPath, const std::string& outputPath, JobContext& context);
    PowerPointPresentation(const std::string& inputPath, const std::string& outputPath);
    ~PowerPointPresentation() override;

    bool isPowerPoint() const { return isPowerPoint_; }
    bool isEncrypted() const { return encrypted_; }

    void countPictures(Progress& progress);
    // Adds an EmbeddedPPT for this presentation to list and lets it find the embedded
    // presentations, which add their own. depth: how deep this presentation is nested.
    void findEmbeddedPresentations(const JobSettings& settings, Progress& progress, EmbeddedPresentationList& list,
                                   int depth = 0);
    // Flattens the embedded documents the progress sink agrees to, then runs the picture pass.
    // False when the progress sink asked to cancel.
    bool compressPictures(const JobSettings& settings, Progress& progress);
    // Writes the output file and moves it into place. An OLEStorageSharingException (the output is
    // locked) leaves everything as it was, so the save can be tried again.
    void save();

    Document& document() { return *document_; }
    Pictures& pictures() { return *pictures_; }

    JobContext& context() { return *context_; }

private:
    void open();
    void deleteStreams();

    std::unique_ptr<JobContext> ownContext_;
    JobContext* context_;

    std::unique_ptr<CurrentUser> currentUser_;
    std::unique_ptr<Document> document_;
    std::unique_ptr<DocumentSummaryInfo> documentSummaryInfo_;
    std::unique_ptr<Pictures> pictures_;
    std::unique_ptr<SummaryInfo> summaryInfo_;
    bool encrypted_ = false;
    bool isPowerPoint_ = false;
};

} // namespace trelvane
