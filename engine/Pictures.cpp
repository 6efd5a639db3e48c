#include "engine/Pictures.h"

#include "engine/Document.h"
#include "engine/PPSettings.h"
#include "engine/Progress.h"
#include "engine/RecordTypes.h"
#include "streams/Exception.h"

#include <algorithm>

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

DisplayFit fitSlideIntoDisplay(int displayWidth, int displayHeight, std::int32_t slideWidth, std::int32_t slideHeight) {
    double w = displayWidth;
    double h = displayHeight;
    if (slideWidth <= 0 || slideHeight <= 0 || h <= 0)
        return {w, h}; // no usable slide size: the display itself is the best guess
    double aspect = static_cast<double>(slideWidth) / slideHeight;
    if (w / h > aspect)
        return {h * aspect, h};
    return {w, w / aspect};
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

bool pictureWalk(Document& document, Pictures& pictures, const PPSettings& settings, Progress& progress) {
    if (!pictures.isOpen())
        return true;
    DisplayFit fit = fitSlideIntoDisplay(settings.displayWidth(), settings.displayHeight(), document.slideWidth(),
                                         document.slideHeight());
    for (auto& entry : document.blipStoreEntries()) {
        if (!entry->isValid())
            continue;
        Blip* blip = pictures.find(*entry);
        if (!blip)
            continue;
        std::uint64_t sizeBefore = blip->totalSize();
        blip->optimise(*entry, fit.width, fit.height, document.slideWidth(), document.slideHeight(), settings);
        if (progress.pictureDone(sizeBefore))
            return false;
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
