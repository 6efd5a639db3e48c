#include "ooxml/PresentationPass.h"

#include "engine/api/JobSettings.h"
#include "ooxml/ContentTypes.h"
#include "ooxml/EmbeddedParts.h"
#include "ooxml/Package.h"
#include "ooxml/PackageWriter.h"
#include "ooxml/PartName.h"
#include "ooxml/PictureUses.h"
#include "ooxml/Relationships.h"
#include "ooxml/XmlNames.h"
#include "pictures/MemoryGate.h"
#include "pictures/OrderedWork.h"
#include "pictures/PictureOptimiser.h"
#include "streams/Ascii.h"
#include "streams/Exception.h"
#include "streams/InputStream.h"
#include "streams/TempFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace trelvane::ooxml {

namespace {

constexpr std::uint64_t maxXmlPart = 64 << 20;

// Where the pass's threads read media parts: libzip's archive may be used by one thread at a time,
// so the thread that opened the package reads through it (the pass's other reads, relationships
// parts, are on that thread too) and every other thread through a copy of its own, opened when it
// first reads and kept for the next picture. Reads, inflation included, run side by side.
class PackageReaders {
public:
    explicit PackageReaders(const Package& package) : package_(package), owner_(std::this_thread::get_id()) {}

    // Calls use with a stream over the entry's bytes. Throws what Package and its reads throw, and
    // PackageFormatException when the file no longer holds the entry as it was.
    void read(const Package::Entry& entry, const std::function<void(InputStream&)>& use) {
        if (std::this_thread::get_id() == owner_) {
            use(*package_.open(entry));
            return;
        }
        std::unique_ptr<Package> reader = take();
        const Package::Entry* same = reader->findPart(entry.partName);
        if (!same || same->size != entry.size || same->compressedSize != entry.compressedSize ||
            same->method != entry.method)
            throw PackageFormatException(textDetail(package_.path() + " changed while it was read"));
        use(*reader->open(*same));
        const std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(reader));
    }

private:
    std::unique_ptr<Package> take() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                std::unique_ptr<Package> reader = std::move(spare_.back());
                spare_.pop_back();
                return reader;
            }
        }
        return std::make_unique<Package>(package_.path(), package_.limits());
    }

    const Package& package_;
    const std::thread::id owner_;
    std::mutex mutex_; // guards spare_
    std::vector<std::unique_ptr<Package>> spare_;
};

class PartSource : public PictureSource {
public:
    PartSource(PackageReaders& readers, const Package::Entry& entry, PictureFormat format)
        : readers_(readers), entry_(entry), format_(format) {}
    PictureFormat format() const override { return format_; }
    std::uint64_t storedSize() const override { return entry_.size; }
    void read(const std::function<void(InputStream&)>& use) override { readers_.read(entry_, use); }

private:
    PackageReaders& readers_;
    const Package::Entry& entry_;
    PictureFormat format_;
};

// A crop fraction in a:srcRect's unit.
std::int64_t cropUnits(double fraction) {
    return static_cast<std::int64_t>(std::llround(fraction * 100000));
}

// A relationship's target with its last segment replaced: "../media/image1.png" with "image1.jpeg"
// gives "../media/image1.jpeg".
std::string withFileName(std::string_view target, std::string_view file) {
    const std::size_t slash = target.rfind('/');
    std::string retarget(slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1));
    retarget.append(file);
    return retarget;
}

// Whether a target written in the relationships of source leads to the part.
bool leadsTo(const std::string& source, const std::string& target, std::string_view partName) {
    const TargetResolution resolved = resolveTarget(source, target);
    return resolved.problem.empty() && samePartName(resolved.partName, partName);
}

// The relationships parts of the package, parsed for editing when a picture is renamed.
class RelationshipParts {
public:
    explicit RelationshipParts(const Package& package) : package_(package) {}

    // Every relationship element that leads to the part: (its relationships part, element).
    std::vector<std::pair<XmlPart*, pugi::xml_node>> leadingTo(const std::string& partName) {
        load();
        std::vector<std::pair<XmlPart*, pugi::xml_node>> found;
        for (auto& [source, xml] : parts_)
            for (pugi::xml_node r = xml->root().first_child(); r; r = r.next_sibling()) {
                if (localName(r) != "Relationship" ||
                    std::string_view(r.attribute("TargetMode").value()) == "External")
                    continue;
                if (leadsTo(source, r.attribute("Target").value(), partName))
                    found.emplace_back(xml.get(), r);
            }
        return found;
    }
    std::map<std::string, std::unique_ptr<XmlPart>>& parts() { return parts_; }
    // The relationships part of a source, or nullptr.
    XmlPart* of(const std::string& source) {
        load();
        for (auto& [name, xml] : parts_)
            if (samePartName(name, source))
                return xml.get();
        return nullptr;
    }
    // Every relationships part of the package could be parsed: leadingTo() misses none.
    bool complete() {
        load();
        return complete_;
    }

private:
    void load() {
        if (loaded_)
            return;
        loaded_ = true;
        for (const RelationshipsPart& part : relationshipsParts(package_)) {
            try {
                parts_[part.source] =
                    std::make_unique<XmlPart>(part.entry->partName, package_.read(*part.entry, maxXmlPart));
            } catch (const PackageFormatException&) {
                complete_ = false;
            }
        }
    }

    const Package& package_;
    bool loaded_ = false;
    bool complete_ = true;
    std::map<std::string, std::unique_ptr<XmlPart>> parts_; // by source part name
};

struct Retarget {
    XmlPart* xml;
    pugi::xml_node relationship;
    std::string target;
};

struct CropEdit {
    XmlPart* xml;
    pugi::xml_node srcRect;
    PictureCrop crop;
    bool remove;
};

// The two streams give the same bytes.
bool sameStreams(InputStream& first, InputStream& second) {
    constexpr std::size_t chunk = 64 << 10;
    std::vector<char> left(chunk);
    std::vector<char> right(chunk);
    for (;;) {
        const std::size_t got = first.read(left.data(), chunk);
        std::size_t other = 0;
        while (other < got) {
            const std::size_t more = second.read(right.data() + other, got - other);
            if (more == 0)
                return false;
            other += more;
        }
        if (std::memcmp(left.data(), right.data(), got) != 0)
            return false;
        if (got == 0)
            return second.read(right.data(), 1) == 0;
    }
}

// The two parts hold the same bytes, compared as they are inflated; false when either cannot be
// read (the picture pass then finds out about it on its own).
bool sameBytes(const Package& package, const Package::Entry& a, const Package::Entry& b) {
    if (a.size != b.size || a.crc != b.crc)
        return false;
    try {
        return sameStreams(*package.open(a), *package.open(b));
    } catch (const PackageFormatException&) {
        return false;
    }
}

// A media part stored once with another of the same bytes: left out of the output, its
// relationships retargeted at the kept part, its uses joined to the kept part's.
struct MergedDuplicate {
    std::string duplicate;
    std::string kept;
    std::size_t uses = 0;
    std::uint64_t size = 0;
};

class Pass {
public:
    Pass(const Package& package, ContentTypes& contentTypes, PictureUses& uses, PackageWriter& writer)
        : package_(package), contentTypes_(contentTypes), uses_(uses), writer_(writer), rels_(package) {}

    void replace(MediaPicture& picture, OptimisedPicture& optimised, PictureResult& result) {
        std::vector<CropEdit> crops;
        if (!optimised.wholePicture && !picture.keepCrop) {
            for (std::size_t i = 0; i < picture.uses.size(); ++i) {
                const MediaUse& use = picture.uses[i];
                const PictureCrop crop = i < optimised.crops.size() ? optimised.crops[i] : PictureCrop{};
                const bool none = cropUnits(crop.left) == 0 && cropUnits(crop.top) == 0 &&
                                  cropUnits(crop.right) == 0 && cropUnits(crop.bottom) == 0;
                if (!use.srcRect && !none) {
                    result.reason = "a use would need a crop where it has no a:srcRect";
                    return;
                }
                if (use.srcRect && use.srcRect.first_child()) {
                    result.reason = "an a:srcRect has content";
                    return;
                }
                if (use.srcRect)
                    crops.push_back({uses_.part(use.sourcePart), use.srcRect, crop, none});
            }
        }
        std::string newName = picture.partName;
        std::vector<Retarget> retargets;
        std::string extension;
        const char* contentType = optimised.format == PictureFormat::jpeg ? "image/jpeg" : "image/png";
        if (optimised.format != *picture.format) {
            if (!planRename(picture, optimised.format, newName, extension, retargets, result))
                return;
        }
        // A renamed part's Override (some writers give media one, of the type its extension's
        // Default gives as well) goes: the new name takes its type from the new Default.
        if (newName != picture.partName) {
            try {
                contentTypes_.removeOverride(picture.partName);
            } catch (const std::invalid_argument&) {
                result.reason = "its content-type Override has content";
                return;
            }
        }
        // Every check passed: the edits.
        for (const CropEdit& edit : crops) {
            if (edit.remove) {
                edit.xml->removeEmptyElement(edit.srcRect);
                continue;
            }
            const std::pair<const char*, double> sides[] = {
                {"l", edit.crop.left}, {"t", edit.crop.top}, {"r", edit.crop.right}, {"b", edit.crop.bottom}};
            for (const auto& [name, fraction] : sides)
                if (cropUnits(fraction) != 0 || edit.srcRect.attribute(name))
                    edit.xml->setAttribute(edit.srcRect, name, std::to_string(cropUnits(fraction)));
        }
        for (const Retarget& retarget : retargets)
            retarget.xml->setAttribute(retarget.relationship, "Target", retarget.target);
        if (!extension.empty())
            contentTypes_.addDefault(extension, contentType);
        if (newName != picture.partName)
            writer_.rename(picture.partName, newName);
        // The new picture stays in its working file until the package is written.
        writer_.replaceWithFile(newName, optimised.data->path());
        kept_.push_back(std::move(optimised.data));
        taken_.insert(partNameKey(newName));
        result.replaced = true;
        result.newPartName = newName;
        result.newSize = optimised.size;
    }

    RelationshipParts& relationships() { return rels_; }
    // A walked part edited besides its pictures' uses (a flattened object).
    void alsoWrite(const std::string& partName) { written_.insert(partName); }

    // Stores identical media parts once. A part is merged into an earlier one of the same bytes
    // and content type when neither has relationships of its own, every relationship to it comes
    // from a walked part and can be retargeted, and both may change or both stay (so that the
    // merge never keeps the kept part from being optimised). Parts nothing refers to are not in
    // the walk and stay as they are.
    std::vector<MergedDuplicate> mergeDuplicates() {
        std::vector<MergedDuplicate> merged;
        std::vector<MediaPicture>& pictures = uses_.pictures();
        if (pictures.size() < 2 || !rels_.complete())
            return merged;
        // Candidates by size, CRC and content type, in the walk's order.
        std::map<std::tuple<std::uint64_t, std::uint32_t, std::string>, std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const Package::Entry* entry = package_.findPart(pictures[i].partName);
            if (!entry || package_.findPart(relationshipsPartOf(pictures[i].partName)))
                continue;
            // Content types compare without regard to case, as part names do.
            const std::string type =
                asciiLowerCase(contentTypes_.contentTypeOf(entry->partName).value_or(""));
            if (!type.empty())
                groups[{entry->size, entry->crc, type}].push_back(i);
        }
        std::set<std::size_t> gone;
        for (const auto& [key, members] : groups) {
            for (std::size_t d = 1; d < members.size(); ++d) {
                MediaPicture& duplicate = pictures[members[d]];
                for (std::size_t k = 0; k < d; ++k) {
                    if (gone.count(members[k]) != 0)
                        continue;
                    MediaPicture& kept = pictures[members[k]];
                    if (kept.reasons.empty() != duplicate.reasons.empty() ||
                        !sameBytes(package_, *package_.findPart(kept.partName),
                                   *package_.findPart(duplicate.partName)))
                        continue;
                    const MergedDuplicate found{duplicate.partName, kept.partName, duplicate.uses.size(),
                                                package_.findPart(duplicate.partName)->size};
                    if (merge(duplicate, kept)) {
                        merged.push_back(found);
                        gone.insert(members[d]);
                    }
                    break;
                }
            }
        }
        // The merged parts leave the walk's list: their uses are the kept parts' now.
        std::vector<MediaPicture> left;
        left.reserve(pictures.size() - gone.size());
        for (std::size_t i = 0; i < pictures.size(); ++i)
            if (gone.count(i) == 0)
                left.push_back(std::move(pictures[i]));
        pictures = std::move(left);
        return merged;
    }

    void write() {
        for (MediaPicture& picture : uses_.pictures())
            for (const MediaUse& use : picture.uses)
                written_.insert(use.sourcePart);
        for (const std::string& name : written_)
            if (XmlPart* xml = uses_.part(name); xml && xml->changed())
                writer_.replace(name, xml->bytes());
        for (auto& [source, xml] : rels_.parts())
            if (xml->changed())
                writer_.replace(xml->partName(), xml->bytes());
        if (contentTypes_.changed())
            writer_.replaceContentTypes(contentTypes_.bytes());
    }

private:
    // Retargets every relationship to the duplicate at the kept part and moves its uses there;
    // false, with nothing changed, when some relationship cannot follow.
    bool merge(MediaPicture& duplicate, MediaPicture& kept) {
        std::vector<Retarget> retargets;
        const std::string_view keptFolder = folderOf(kept.partName);
        const std::string keptFile(std::string_view(kept.partName).substr(keptFolder.size()));
        for (const auto& [xml, relationship] : rels_.leadingTo(duplicate.partName)) {
            const std::string source = sourceOfRelationshipsPart(xml->partName());
            if (uses_.part(source) == nullptr)
                return false; // a part the walk does not understand refers to it
            const std::string_view target = relationship.attribute("Target").value();
            const std::string retarget =
                folderOf(duplicate.partName) == keptFolder ? withFileName(target, keptFile) : kept.partName;
            if (!leadsTo(source, retarget, kept.partName))
                return false;
            retargets.push_back({xml, relationship, retarget});
        }
        try {
            contentTypes_.removeOverride(duplicate.partName);
        } catch (const std::invalid_argument&) {
            return false;
        }
        for (const Retarget& retarget : retargets)
            retarget.xml->setAttribute(retarget.relationship, "Target", retarget.target);
        for (const std::string& reason : duplicate.reasons)
            kept.addReason(reason);
        kept.keepCrop = kept.keepCrop || duplicate.keepCrop; // one a:srcRect may crop another picture too
        kept.uses.insert(kept.uses.end(), std::make_move_iterator(duplicate.uses.begin()),
                         std::make_move_iterator(duplicate.uses.end()));
        duplicate.uses.clear();
        writer_.remove(duplicate.partName);
        return true;
    }

    bool planRename(const MediaPicture& picture, PictureFormat format, std::string& newName,
                    std::string& extension, std::vector<Retarget>& retargets, PictureResult& result) {
        const std::string oldType = contentTypes_.contentTypeOf(picture.partName).value_or("");
        if (contentTypes_.defaultFor(extensionOf(picture.partName)) != oldType) {
            result.reason = "its content type is an Override; a new format would need another";
            return false;
        }
        if (package_.findPart(relationshipsPartOf(picture.partName))) {
            result.reason = "the picture has relationships of its own";
            return false;
        }
        const std::string contentType = format == PictureFormat::jpeg ? "image/jpeg" : "image/png";
        const std::vector<std::string> candidates = format == PictureFormat::jpeg
                                                        ? std::vector<std::string>{"jpeg", "jpg"}
                                                        : std::vector<std::string>{"png"};
        for (const std::string& candidate : candidates) {
            const std::optional<std::string> existing = contentTypes_.defaultFor(candidate);
            if (!existing || samePartName(*existing, contentType)) {
                extension = candidate;
                break;
            }
        }
        if (extension.empty()) {
            result.reason = "no extension is free for the new format";
            return false;
        }
        const std::string_view old = picture.partName;
        const std::string_view folder = folderOf(old);
        std::string stem(old.substr(folder.size()));
        if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos)
            stem.resize(dot);
        for (int n = 0; n < 1000; ++n) {
            std::string candidate(folder);
            candidate.append(stem);
            if (n > 0)
                candidate.append("-").append(std::to_string(n));
            candidate.append(".").append(extension);
            if (!package_.findPart(candidate) && taken_.count(partNameKey(candidate)) == 0 &&
                partNameProblem(candidate).empty()) {
                newName = candidate;
                break;
            }
        }
        if (newName == picture.partName) {
            result.reason = "no free name for the new format";
            return false;
        }
        const std::string newFile = newName.substr(folder.size());
        for (const auto& [xml, relationship] : rels_.leadingTo(picture.partName)) {
            const std::string retarget = withFileName(relationship.attribute("Target").value(), newFile);
            if (!leadsTo(sourceOfRelationshipsPart(xml->partName()), retarget, newName)) {
                result.reason = "a relationship to it cannot be retargeted";
                return false;
            }
            retargets.push_back({xml, relationship, retarget});
        }
        if (!extension.empty() && contentTypes_.defaultFor(extension))
            extension.clear(); // the Default is there already
        return true;
    }

    const Package& package_;
    ContentTypes& contentTypes_;
    PictureUses& uses_;
    PackageWriter& writer_;
    RelationshipParts rels_;
    std::set<std::string> taken_;
    std::set<std::string> written_;
    std::vector<std::unique_ptr<TempFile>> kept_; // the new pictures, until the package is written
};

// One result for each part stored once with another, after the kept part's own.
void reportMerged(const std::vector<MergedDuplicate>& merged, PresentationPassResult& results) {
    std::map<std::string, std::string> finalNames;
    for (const PictureResult& result : results.pictures)
        finalNames[partNameKey(result.partName)] = result.newPartName;
    for (const MergedDuplicate& duplicate : merged) {
        PictureResult& result = results.pictures.emplace_back();
        result.partName = duplicate.duplicate;
        const auto found = finalNames.find(partNameKey(duplicate.kept));
        result.newPartName = found != finalNames.end() ? found->second : duplicate.kept;
        result.storedWith = duplicate.kept;
        result.uses = duplicate.uses;
        result.reason = "stored once with " + duplicate.kept;
        result.oldSize = duplicate.size;
        result.newSize = 0;
    }
}

std::string joined(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons)
        text += (text.empty() ? "" : "; ") + reason;
    return text;
}

} // namespace

PresentationPassResult runPresentationPass(const std::string& inputPath, const std::string& outputPath,
                                           const JobSettings& settings, const PassOptions& options) {
    const Package package(inputPath);
    ContentTypes contentTypes = ContentTypes::read(package);
    PictureUses uses(package, contentTypes);
    PackageWriter writer(package, outputPath);
    if (options.outputPermissions)
        writer.setPermissions(*options.outputPermissions);
    const DisplayFit fit = fitSlideIntoDisplay(settings.displayWidth, settings.displayHeight,
                                               uses.slideWidth(), uses.slideHeight());
    // Pictures whose a:srcRect also crops another picture are fitted whole. The optimisers share
    // one working-memory gate between the pass's threads.
    MemoryGate memory(pictureMemoryBudget);
    const PictureOptimiser optimiser({fit.width, fit.height, uses.slideWidth(), uses.slideHeight()}, settings,
                                     &memory);
    JobSettings uncropped = settings;
    uncropped.cropPictures = false;
    const PictureOptimiser keepCropOptimiser({fit.width, fit.height, uses.slideWidth(), uses.slideHeight()},
                                             uncropped, &memory);
    Pass pass(package, contentTypes, uses, writer);
    const std::vector<MergedDuplicate> merged = pass.mergeDuplicates();

    PresentationPassResult results;
    // Embedded objects first: flattened ones leave the package, presentations are compressed.
    EmbeddedParts embedded(package, contentTypes, uses, writer,
                           [&pass](const std::string& source) { return pass.relationships().of(source); });
    embedded.flatten(settings, options, results.flattened);
    for (const FlattenResult& flattened : results.flattened)
        if (flattened.flattened)
            pass.alsoWrite(flattened.sourcePart);
    if (!embedded.compress(options, results.embedded)) {
        results.cancelled = true;
        return results;
    }
    // Every picture's result in the walk's order; the ones the optimiser takes are queued.
    std::vector<MediaPicture>& pictures = uses.pictures();
    results.pictures.reserve(pictures.size());
    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const MediaPicture& picture = pictures[i];
        const Package::Entry* entry = package.findPart(picture.partName);
        PictureResult& result = results.pictures.emplace_back();
        result.partName = picture.partName;
        result.newPartName = picture.partName;
        result.uses = picture.shownUses();
        result.oldSize = entry ? entry->size : 0;
        result.newSize = result.oldSize;
        if (!picture.reasons.empty() || !picture.format || !entry)
            result.reason = picture.reasons.empty() ? "not in the package" : joined(picture.reasons);
        else
            queue.push_back(i);
    }
    if (options.picturesCounted) {
        std::uint64_t bytes = 0;
        for (const PictureResult& result : results.pictures)
            bytes += result.oldSize;
        options.picturesCounted(pictures.size(), bytes);
    }

    // The queued pictures are optimised on up to pictureThreads threads (this one among them) and
    // stored here in the walk's order, so the output is the same whatever the number of threads.
    PackageReaders readers(package);
    OrderedWork<OptimisedPicture> optimised(pictures.size(), queue, [&](std::size_t i) {
        const MediaPicture& picture = pictures[i];
        std::vector<PictureUse> pictureUses;
        pictureUses.reserve(picture.uses.size());
        for (const MediaUse& use : picture.uses)
            pictureUses.push_back(use.use);
        PartSource source(readers, *package.findPart(picture.partName), *picture.format);
        return (picture.keepCrop ? keepCropOptimiser : optimiser).optimise(source, pictureUses);
    });
    const std::size_t threads = std::min<std::size_t>(std::max(options.pictureThreads, 1U), queue.size());
    if (threads > 1)
        optimised.start(static_cast<int>(threads - 1));
    for (std::size_t i = 0; i <= pictures.size(); ++i) {
        if (i > 0 && options.pictureDone && !options.pictureDone()) {
            // The workers finish the picture each is on and stop; their files are removed.
            results.pictures.resize(i);
            results.cancelled = true;
            return results;
        }
        if (i == pictures.size() || !results.pictures[i].reason.empty())
            continue;
        OptimisedPicture picture = optimised.take(i);
        if (!picture.replace || !picture.data)
            results.pictures[i].reason =
                picture.failure.empty() ? "no smaller picture" : "not decoded: " + picture.failure;
        else
            pass.replace(pictures[i], picture, results.pictures[i]);
    }
    reportMerged(merged, results);
    pass.write();
    writer.commit();
    return results;
}

} // namespace trelvane::ooxml
