#pragma once

#include "engine/Blip.h"
#include "engine/Stream.h"

#include <memory>
#include <vector>

namespace trelvane {

class Document;
class PPSettings;
class Progress;

// The "Pictures" stream: one Blip per valid blip store entry, linked to the shapes that show it.
class Pictures : public Stream {
public:
    // Opens the stream when it exists; otherwise the object stays closed.
    explicit Pictures(OLEStorage& storage);

    void load(Document& document);
    Blip* find(FileBlipStoreEntry& entry);
    // Writes the new stream: unchanged pictures byte for byte, replaced ones from their files,
    // and identical pictures (same identifier and size) once.
    void save(OLEStorage& storage, Document& document);

    std::vector<std::unique_ptr<Blip>>& blips() { return blips_; }

private:
    bool sameRecord(Blip& a, Blip& b);

    std::vector<std::unique_ptr<Blip>> blips_;
};

// The width and height of the slide fitted into the display, keeping the slide's aspect.
struct DisplayFit {
    double width;
    double height;
};
DisplayFit fitSlideIntoDisplay(int displayWidth, int displayHeight, std::int32_t slideWidth, std::int32_t slideHeight);

// The pictures replaced by the picture walks of one job: how many, and their records' sizes
// before and after.
struct PictureTotals {
    std::uint32_t replaced = 0;
    std::uint64_t bytesBefore = 0;
    std::uint64_t bytesAfter = 0;
    std::vector<LookCheck> looks; // the look guard's findings, in the walks' order
};

// Adds up the replacements of every picture walk run on the creating thread while it lives (the
// main presentation's and its embedded presentations'); scopes nest, the innermost collects.
class PictureTotalsScope {
public:
    PictureTotalsScope();
    ~PictureTotalsScope();
    PictureTotalsScope(const PictureTotalsScope&) = delete;
    PictureTotalsScope& operator=(const PictureTotalsScope&) = delete;
    const PictureTotals& totals() const { return totals_; }

private:
    friend bool pictureWalk(Document&, Pictures&, const PPSettings&, Progress&);
    static PictureTotalsScope* current();
    PictureTotals totals_;
    PictureTotalsScope* outer_;
};

// Reports the pictures the picture walk will handle: their number and stored bytes.
void countPictures(Document& document, Progress& progress, Pictures& pictures);
// Hands every picture to the optimisation pass; false when the progress sink asked to cancel.
bool pictureWalk(Document& document, Pictures& pictures, const PPSettings& settings, Progress& progress);
// Replaces the blip store's FBSE records with the entries' current bodies.
void rebuildBlipStore(Document& document);

} // namespace trelvane
