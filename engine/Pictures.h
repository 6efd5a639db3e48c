#pragma once

#include "engine/Blip.h"
#include "engine/Stream.h"
#include "pictures/PictureDisplay.h" // fitSlideIntoDisplay

#include <memory>
#include <vector>

namespace trelvane {

class Document;
struct JobContext;
struct JobSettings;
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

// Reports the pictures the picture walk will handle: their number and stored bytes.
void countPictures(Document& document, Progress& progress, Pictures& pictures);
// Hands every picture to the optimisation pass; false when the progress sink asked to cancel. The
// pictures it replaces are added to the context's totals; its workers take places in the process's
// thread budget when the context's seat (or, without one, a seat of the walk's own) holds a place.
bool pictureWalk(Document& document, Pictures& pictures, const JobSettings& settings, Progress& progress,
                 JobContext& context);
// Replaces the blip store's FBSE records with the entries' current bodies.
void rebuildBlipStore(Document& document);

} // namespace trelvane
