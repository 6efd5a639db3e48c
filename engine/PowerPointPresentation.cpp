/*
 * Carries one presentation from opening through picture compression to the saved output, with the
 * loaded streams as shared state. Opening classifies the input by its header token and loads the
 * document and its pictures only when it is not encrypted. Compression changes the records and
 * pictures in memory, and saving writes them out in an order where later streams depend on earlier
 * steps. An exception during compression, or once the output has been created, discards the loaded
 * streams.
 */
#include "engine/PowerPointPresentation.h"

#include "engine/JobContext.h"
#include "engine/OldVersion.h"
#include "engine/api/JobSettings.h"
#include "engine/api/Progress.h"
#include "streams/Exception.h"

namespace trelvane {

namespace {

// A stream of the input that the presentation writes itself but could not open: the output is
// saved without it and the job's result says so.
void noteUnopened(OLEStorage& storage, const Stream& stream, const char* reason, DroppedStreams& dropped) {
    if (!stream.isOpen() && storage.hasInput() && storage.hasStream(stream.name()))
        dropped.note(stream.name(), reason);
}

} // namespace

// The context is kept by pointer, so it must outlive the presentation.
PowerPointPresentation::PowerPointPresentation(const std::string& inputPath, const std::string& outputPath,
                                               JobContext& context)
    : CompoundFile(inputPath, outputPath), context_(&context) {
    open();
}

// ownContext_ is declared before context_ and so is initialised first, which lets context_ point
// into it.
PowerPointPresentation::PowerPointPresentation(const std::string& inputPath, const std::string& outputPath)
    : CompoundFile(inputPath, outputPath), ownContext_(std::make_unique<JobContext>()),
      context_(ownContext_.get()) {
    open();
}

void PowerPointPresentation::open() {
    OldVersion check(storage());
    currentUser_ = std::make_unique<CurrentUser>(storage());
    document_ = std::make_unique<Document>(storage());
    documentSummaryInfo_ = std::make_unique<DocumentSummaryInfo>(storage());
    pictures_ = std::make_unique<Pictures>(storage());
    std::uint32_t token = currentUser_->headerToken();
    encrypted_ = token == CurrentUser::encryptedToken;
    // An encrypted presentation still counts as PowerPoint; callers tell the two apart with
    // isEncrypted().
    isPowerPoint_ = token == CurrentUser::plainToken || encrypted_;
    if (!isPowerPoint_ || encrypted_)
        return;
    if (!document_->load(currentUser_->currentEditOffset())) {
        encrypted_ = true; // the first persist object is not a document: an encrypted package
        return;
    }
    // Needs the loaded document, whose blip store entries and shape tables it links to the
    // pictures.
    pictures_->load(*document_);
    // Stays null after either early return above, hence the null checks in save().
    summaryInfo_ = std::make_unique<SummaryInfo>(storage());
}

// Defined here because the header only forward-declares JobContext, and destroying ownContext_
// needs the complete type.
PowerPointPresentation::~PowerPointPresentation() = default;

// Afterwards document() and pictures() have nothing to refer to and must not be called.
void PowerPointPresentation::deleteStreams() {
    currentUser_.reset();
    document_.reset();
    documentSummaryInfo_.reset();
    pictures_.reset();
    summaryInfo_.reset();
}

void PowerPointPresentation::countPictures(Progress& progress) {
    trelvane::countPictures(*document_, progress, *pictures_);
}

void PowerPointPresentation::findEmbeddedPresentations(const JobSettings& settings, Progress& progress,
                                                       EmbeddedPresentationList& list, int depth) {
    // The list holds a pointer, so search can append to the same list without moving the object it
    // runs on.
    list.push_back(std::make_unique<EmbeddedPPT>(settings, progress, *context_, depth));
    list.back()->search(*document_, list);
}

bool PowerPointPresentation::compressPictures(const JobSettings& settings, Progress& progress) {
    try {
        if (flattenEmbeddedObjects(*document_, progress))
            detachFlattenedShapes(*document_);
        // Cancelling returns false and keeps the streams; only an exception discards them.
        return pictureWalk(*document_, *pictures_, settings, progress, *context_);
    } catch (...) {
        deleteStreams();
        throw;
    }
}

void PowerPointPresentation::save() {
    // A locked output throws before anything changes, so the save can be retried.
    createOutput(context_->outputPermissions);
    try {
        OLEStorage& out = storage();
        // With no open pictures stream, the blip store records and shape tables stay as loaded.
        if (pictures_->isOpen()) {
            rebuildBlipStore(*document_);
            for (auto& table : document_->shapePropertyTables())
                table->writeBack(document_->records());
        }
        // open() reads this offset back to load the document, so it is set before the current user
        // stream is written.
        currentUser_->setCurrentEditOffset(document_->userEditOffsetForSave());
        currentUser_->save(out);
        // Runs before the document is saved because it updates the entries' picture offsets, and
        // the rebuilt records point at the entries' bodies without owning them.
        if (pictures_->isOpen())
            pictures_->save(out, *document_);
        document_->save(out);
        if (documentSummaryInfo_->isOpen())
            documentSummaryInfo_->save(out);
        if (summaryInfo_ && summaryInfo_->isOpen())
            summaryInfo_->save(out);
        DroppedStreams& dropped = context_->dropped;
        noteUnopened(out, *pictures_, "damaged pictures stream: cannot be read", dropped);
        noteUnopened(out, *documentSummaryInfo_, "damaged property set: cannot be read", dropped);
        if (summaryInfo_)
            noteUnopened(out, *summaryInfo_, "damaged property set: cannot be read", dropped);
        out.copyRemainingStreams(&dropped);
        out.commitOutput();
    } catch (...) {
        // Unlike a failure in createOutput, one here also drops the streams, so this object cannot
        // retry the save.
        storage().releaseOutput();
        deleteStreams();
        throw;
    }
}

} // namespace trelvane
