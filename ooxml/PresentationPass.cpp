#include "ooxml/PresentationPass.h"

#include "engine/api/JobSettings.h"
#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "ooxml/PackageWriter.h"
#include "ooxml/PartName.h"
#include "ooxml/PictureUses.h"
#include "ooxml/Relationships.h"
#include "ooxml/XmlNames.h"
#include "pictures/MemoryGate.h"
#include "pictures/OrderedWork.h"
#include "pictures/PictureOptimiser.h"
#include "streams/Exception.h"
#include "streams/InputStream.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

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
                const TargetResolution resolved = resolveTarget(source, r.attribute("Target").value());
                if (resolved.problem.empty() && samePartName(resolved.partName, partName))
                    found.emplace_back(xml.get(), r);
            }
        return found;
    }
    std::map<std::string, std::unique_ptr<XmlPart>>& parts() { return parts_; }

private:
    void load() {
        if (loaded_)
            return;
        loaded_ = true;
        for (const Package::Entry& entry : package_.entries()) {
            const std::string source =
                entry.kind == Package::EntryKind::Part ? sourceOfRelationshipsPart(entry.partName) : "";
            if (source.empty())
                continue;
            try {
                parts_[source] = std::make_unique<XmlPart>(entry.partName, package_.read(entry, maxXmlPart));
            } catch (const PackageFormatException&) {
            }
        }
    }

    const Package& package_;
    bool loaded_ = false;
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

class Pass {
public:
    Pass(const Package& package, ContentTypes& contentTypes, PictureUses& uses, PackageWriter& writer)
        : package_(package), contentTypes_(contentTypes), uses_(uses), writer_(writer), rels_(package) {}

    void replace(MediaPicture& picture, OptimisedPicture& optimised, PictureResult& result) {
        std::vector<CropEdit> crops;
        if (!optimised.wholePicture) {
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
        writer_.replace(newName, std::move(optimised.data));
        taken_.insert(partNameKey(newName));
        result.replaced = true;
        result.newPartName = newName;
        result.newSize = optimised.size;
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
            const std::string_view target = relationship.attribute("Target").value();
            const std::size_t slash = target.rfind('/');
            const std::string retarget =
                (slash == std::string_view::npos ? std::string() : std::string(target.substr(0, slash + 1))) +
                newFile;
            const std::string source = sourceOfRelationshipsPart(xml->partName());
            const TargetResolution resolved = resolveTarget(source, retarget);
            if (!resolved.problem.empty() || !samePartName(resolved.partName, newName)) {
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
};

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
    const DisplayFit fit = fitSlideIntoDisplay(settings.displayWidth, settings.displayHeight,
                                               uses.slideWidth(), uses.slideHeight());
    Pass pass(package, contentTypes, uses, writer);
    std::vector<MediaPicture>& pictures = uses.pictures();

    // Every picture's result in the walk's order; the ones the optimiser takes are queued.
    PresentationPassResult results;
    results.pictures.reserve(pictures.size());
    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const MediaPicture& picture = pictures[i];
        const Package::Entry* entry = package.findPart(picture.partName);
        PictureResult& result = results.pictures.emplace_back();
        result.partName = picture.partName;
        result.newPartName = picture.partName;
        result.uses = picture.uses.size();
        result.oldSize = entry ? entry->size : 0;
        result.newSize = result.oldSize;
        if (!picture.reasons.empty() || !picture.format || !entry)
            result.reason = picture.reasons.empty() ? "not in the package" : joined(picture.reasons);
        else
            queue.push_back(i);
    }
    if (options.picturesCounted)
        options.picturesCounted(pictures.size());

    // The queued pictures are optimised on up to pictureThreads threads (this one among them) and
    // stored here in the walk's order, so the output is the same whatever the number of threads.
    MemoryGate memory(pictureMemoryBudget);
    const PictureOptimiser optimiser({fit.width, fit.height, uses.slideWidth(), uses.slideHeight()}, settings,
                                     &memory);
    PackageReaders readers(package);
    OrderedWork<OptimisedPicture> optimised(pictures.size(), queue, [&](std::size_t i) {
        std::vector<PictureUse> pictureUses;
        pictureUses.reserve(pictures[i].uses.size());
        for (const MediaUse& use : pictures[i].uses)
            pictureUses.push_back(use.use);
        PartSource source(readers, *package.findPart(pictures[i].partName), *pictures[i].format);
        return optimiser.optimise(source, pictureUses);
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
            results.pictures[i].reason = "no smaller picture";
        else
            pass.replace(pictures[i], picture, results.pictures[i]);
    }
    pass.write();
    writer.commit();
    return results;
}

} // namespace trelvane::ooxml
