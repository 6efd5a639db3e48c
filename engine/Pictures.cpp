#include "engine/Pictures.h"

#include "engine/Document.h"
#include "engine/JobContext.h"
#include "engine/RecordTypes.h"
#include "engine/api/JobSettings.h"
#include "engine/api/Progress.h"
#include "streams/Exception.h"

#include "engine/ShapePropertyTable.h"
#include "engine/api/ThreadBudget.h"
#include "pictures/MemoryGate.h"
#include "pictures/OrderedWork.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace trelvane {

Pictures::Pictures(OLEStorage& storage) : Stream("Pictures") {
    try {
        open(storage);
    } catch (const Exception&) {
        // A presentation without pictures has no such stream.
    }
}

// One Blip per picture record: entries that point at the same record share it, so the shapes of
// all of them are known when the picture is optimised.
void Pictures::load(Document& document) {
    if (!isOpen())
        return;
    auto& entries = document.blipStoreEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FileBlipStoreEntry& entry = *entries[i];
        if (!entry.isValid())
            continue;
        Blip* blip = nullptr;
        for (auto& existing : blips_)
            if (existing->recordOffset() == entry.pictureOffset())
                blip = existing.get();
        if (!blip) {
            blips_.push_back(std::make_unique<Blip>(stream(), entry.pictureOffset()));
            blip = blips_.back().get();
        }
        entry.blip = blip;
        auto index = static_cast<std::uint32_t>(i + 1); // shapes count entries from 1
        for (auto& table : document.shapePropertyTables())
            if (table->referencesBlip(index) &&
                std::find(blip->referencingShapes.begin(), blip->referencingShapes.end(), table.get()) ==
                    blip->referencingShapes.end())
                blip->referencingShapes.push_back(table.get());
    }
}

// Whether two pictures may be stored once. Identifiers are digests of the data, but some writers
// leave them all zero, so unchanged pictures are compared byte for byte before they are merged.
bool Pictures::sameRecord(Blip& a, Blip& b) {
    if (&a == &b || a.modified || b.modified)
        return &a == &b || (a.modified && b.modified);
    if (a.totalSize() != b.totalSize())
        return false;
    std::vector<std::uint8_t> left(65536);
    std::vector<std::uint8_t> right(65536);
    for (std::uint64_t done = 0; done < a.totalSize();) {
        auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left.size(), a.totalSize() - done));
        stream().seek(static_cast<std::int64_t>(a.recordOffset() + done), SeekOrigin::Begin);
        std::size_t gotLeft = stream().read(left.data(), piece);
        stream().seek(static_cast<std::int64_t>(b.recordOffset() + done), SeekOrigin::Begin);
        std::size_t gotRight = stream().read(right.data(), piece);
        if (gotLeft != piece || gotRight != piece || !std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(piece), right.begin()))
            return false;
        done += piece;
    }
    return true;
}

Blip* Pictures::find(FileBlipStoreEntry& entry) {
    if (entry.blip)
        return entry.blip;
    for (auto& blip : blips_)
        if (blip->uid1 == entry.uid()) {
            entry.blip = blip.get();
            return entry.blip;
        }
    for (auto& blip : blips_)
        if (blip->recordOffset() == entry.pictureOffset()) {
            entry.blip = blip.get();
            return entry.blip;
        }
    return nullptr;
}

void Pictures::save(OLEStorage& storage, Document& document) {
    create(storage);
    // Padded metafiles are corrected before identical pictures are looked for, so that every entry
    // of a corrected record compares (and is written) with the corrected size.
    for (auto& entry : document.blipStoreEntries())
        if (entry->isValid())
            if (Blip* blip = find(*entry); blip && blip->trimPaddedMetafile())
                entry->setSize(static_cast<std::uint32_t>(blip->totalSize()));
    std::uint64_t position = 0;
    std::vector<FileBlipStoreEntry*> written;
    for (auto& entryPointer : document.blipStoreEntries()) {
        FileBlipStoreEntry& entry = *entryPointer;
        if (!entry.isValid())
            continue;
        Blip* blip = find(entry);
        if (!blip)
            continue;
        FileBlipStoreEntry* same = nullptr;
        for (FileBlipStoreEntry* earlier : written)
            if (earlier->blip == blip ||
                (earlier->uid() == entry.uid() && earlier->size() == entry.size() && sameRecord(*earlier->blip, *blip))) {
                same = earlier;
                break;
            }
        if (same) {
            entry.setPictureOffset(same->pictureOffset());
            continue;
        }
        blip->write(stream(), entry);
        if (position > 0xFFFFFFFFu)
            throw IOException(textDetail("Pictures stream too large"));
        entry.setPictureOffset(static_cast<std::uint32_t>(position));
        position += blip->totalSize();
        written.push_back(&entry);
    }
    stream().closeWrite();
}

void countPictures(Document& document, Progress& progress, Pictures& pictures) {
    std::uint32_t count = 0;
    std::uint64_t bytes = 0;
    if (pictures.isOpen())
        for (auto& entry : document.blipStoreEntries())
            if (entry->isValid())
                if (Blip* blip = pictures.find(*entry)) {
                    ++count;
                    bytes += blip->totalSize();
                }
    progress.addPictures(count);
    progress.addBytes(bytes);
}

namespace {

// One step of the walk: a valid entry with a blip, in store order.
struct WalkStep {
    FileBlipStoreEntry* entry = nullptr;
    Blip* blip = nullptr;
    // This step prepares its blip on a worker: the first entry of a blip not yet optimised whose
    // shapes show no other blip of the walk. Every other step runs on the job's thread at its turn,
    // after all earlier pictures have been stored, as the single-threaded walk runs it.
    bool onWorker = false;
};

std::vector<WalkStep> walkSteps(Document& document, Pictures& pictures) {
    std::vector<WalkStep> steps;
    for (auto& entry : document.blipStoreEntries()) {
        if (!entry->isValid())
            continue;
        if (Blip* blip = pictures.find(*entry))
            steps.push_back({entry.get(), blip, false});
    }
    // A shape that shows two pictures (its picture and its fill) has its crop rewritten by the
    // first and read by the second: both keep their order.
    std::map<const ShapePropertyTable*, int> blipsShowing;
    std::set<const Blip*> counted;
    for (const WalkStep& step : steps)
        if (counted.insert(step.blip).second)
            for (const ShapePropertyTable* shape : step.blip->referencingShapes)
                ++blipsShowing[shape];
    std::set<const Blip*> seen;
    for (WalkStep& step : steps) {
        const bool first = seen.insert(step.blip).second;
        step.onWorker = first && !step.blip->optimised &&
                        std::all_of(step.blip->referencingShapes.begin(), step.blip->referencingShapes.end(),
                                    [&](const ShapePropertyTable* shape) { return blipsShowing[shape] == 1; });
    }
    return steps;
}

// The steps prepared on workers, in walk order.
std::vector<std::size_t> workerSteps(const std::vector<WalkStep>& steps) {
    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].onWorker)
            queue.push_back(i);
    return queue;
}

} // namespace

bool pictureWalk(Document& document, Pictures& pictures, const JobSettings& settings, Progress& progress,
                 JobContext& context) {
    if (!pictures.isOpen())
        return true;
    DisplayFit fit = fitSlideIntoDisplay(settings.displayWidth, settings.displayHeight, document.slideWidth(),
                                         document.slideHeight());
    std::vector<WalkStep> steps = walkSteps(document, pictures);
    MemoryGate memory(pictureMemoryBudget);
    const PictureTarget target{fit.width, fit.height, document.slideWidth(), document.slideHeight(),
                               settings,  &memory};
    std::mutex inputLock; // held while a picture's data is read from the shared stream
    OrderedWork<PreparedPicture> prepared(steps.size(), workerSteps(steps), [&](std::size_t i) {
        return steps[i].blip->prepare(target, &inputLock);
    });

    // The job's thread counts as one of the threads; workers take the budget's free places.
    ThreadBudget& budget = ThreadBudget::process();
    BudgetSeat seat(budget, context.seat);
    BudgetPlaces places(budget, extraPicturePlaces(settings.pictureThreads, prepared.queued(), seat));
    places.keep(prepared.start(places.taken()));
    const bool parallel = places.taken() > 0;
    // However the walk ends, the workers are joined before their places are given back.
    struct JoinWorkers {
        OrderedWork<PreparedPicture>& pictures;
        ~JoinWorkers() { pictures.stop(); }
    } joinWorkers{prepared};

    for (std::size_t i = 0; i < steps.size(); ++i) {
        FileBlipStoreEntry& entry = *steps[i].entry;
        Blip& blip = *steps[i].blip;
        const std::uint64_t sizeBefore = blip.totalSize();
        const bool wasModified = blip.modified;
        LookCheck look;
        if (steps[i].onWorker && parallel) {
            PreparedPicture picture = prepared.take(i);
            look = picture.look;
            blip.finish(picture, entry);
        } else if (!blip.optimised) {
            PreparedPicture picture = prepared.prepareHere(i);
            look = picture.look;
            blip.finish(picture, entry);
        } else {
            blip.optimise(entry, target);
        }
        PictureTotals& totals = context.pictures;
        if (blip.modified && !wasModified) {
            ++totals.replaced;
            totals.bytesBefore += sizeBefore;
            totals.bytesAfter += blip.totalSize();
        }
        if (look.judged)
            totals.looks.push_back(look);
        if (progress.pictureDone(sizeBefore))
            return false; // the workers stop at their next picture; prepared files are removed
    }
    return true;
}

void rebuildBlipStore(Document& document) {
    RecordList& records = document.records();
    std::int64_t position = -1;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records.at(static_cast<std::int64_t>(i)).type == recordType::blipStoreEntry) {
            position = static_cast<std::int64_t>(i);
            break;
        }
    if (position < 0)
        return;
    while (static_cast<std::size_t>(position) < records.size() && records.at(position).type == recordType::blipStoreEntry)
        records.removeAtom(position, true);
    for (auto& entry : document.blipStoreEntries()) {
        auto record = std::make_unique<Record>(static_cast<std::uint16_t>((entry->instance() << 4) | 2),
                                               recordType::blipStoreEntry,
                                               static_cast<std::uint32_t>(FileBlipStoreEntry::bodySize));
        record->body = entry->body().data();
        position = records.insertRecord(position, std::move(record));
    }
}

} // namespace trelvane
