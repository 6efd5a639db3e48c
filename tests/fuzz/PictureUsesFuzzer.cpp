// libFuzzer target for the picture-use walk: the bytes are a presentation package. The walk must
// end in a result or in the system's own exception. On a result every use must be one the pass
// can act on: its part is a walked part, its a:blipFill and a:srcRect are elements of that part,
// a measured size is finite and not negative, no picture holds more uses than the walk records;
// and rewriting every a:srcRect, as the pass does, must leave each part well-formed XML.
#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "ooxml/PictureUses.h"
#include "ooxml/XmlPart.h"
#include "streams/Exception.h"
#include "tests/fuzz/ScratchFile.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

namespace {

using namespace trelvane;

constexpr ooxml::PackageLimits limits{5000, 8 << 20, 32 << 20};
constexpr std::size_t maxUsesPerPicture = 10000; // as the walk bounds them

bool belongsTo(pugi::xml_node node, const ooxml::XmlPart& xml) {
    return node && node.root() == xml.document().root();
}

void check(ooxml::PictureUses& uses) {
    std::set<ooxml::XmlPart*> edited;
    std::set<const void*> srcRects;
    for (ooxml::MediaPicture& picture : uses.pictures()) {
        if (picture.uses.size() > maxUsesPerPicture)
            __builtin_trap();
        for (const ooxml::MediaUse& use : picture.uses) {
            ooxml::XmlPart* xml = uses.part(use.sourcePart);
            if (!xml || !belongsTo(use.blipFill, *xml) || (use.srcRect && !belongsTo(use.srcRect, *xml)))
                __builtin_trap(); // the pass edits the use's own part
            if (use.measured && (!std::isfinite(use.use.width) || !std::isfinite(use.use.height) ||
                                 use.use.width < 0 || use.use.height < 0))
                __builtin_trap();
            // One a:srcRect is edited once: a second use of it only comes with keepCrop.
            if (use.srcRect && !srcRects.insert(use.srcRect.internal_object()).second && !picture.keepCrop)
                __builtin_trap();
            if (use.srcRect && !picture.keepCrop && !use.srcRect.first_child()) {
                try {
                    xml->setAttribute(use.srcRect, "l", "1");
                    edited.insert(xml);
                } catch (const PackageFormatException&) {
                    // A part that is not UTF-8 is not edited; the pass leaves its pictures.
                }
            }
        }
    }
    for (ooxml::XmlPart* xml : edited) {
        try {
            const ooxml::XmlPart again(xml->partName(), xml->bytes());
        } catch (const PackageFormatException&) {
            __builtin_trap(); // an edit broke the part
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const trelvane::fuzzing::ScratchFile input("uses.pptx");
    if (!input.write(data, size))
        return 0;
    try {
        const ooxml::Package package(input.path(), limits);
        const ooxml::ContentTypes contentTypes = ooxml::ContentTypes::read(package, 1 << 20);
        ooxml::PictureUses uses(package, contentTypes);
        check(uses);
    } catch (const Exception&) {
    }
    return 0;
}
