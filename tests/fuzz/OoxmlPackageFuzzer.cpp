// libFuzzer target for the package reader: the bytes are the package file. It opens the package,
// reads every entry through the stream, parses the content types, every relationships part and
// every other XML part it can, and copies the package: the copy must open again with the same
// entries. Refusals are the system's own exceptions; anything else escaping is a finding.
#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "ooxml/PackageWriter.h"
#include "ooxml/PartName.h"
#include "ooxml/Relationships.h"
#include "ooxml/XmlPart.h"
#include "streams/Exception.h"
#include "streams/InputStream.h"
#include "tests/fuzz/ScratchFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace trelvane;

constexpr ooxml::PackageLimits limits{5000, 8 << 20, 32 << 20};
constexpr std::uint64_t maxXml = 1 << 20;

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           ooxml::samePartName(text.substr(text.size() - suffix.size()), suffix);
}

void readEntry(const ooxml::Package& package, const ooxml::Package::Entry& entry) {
    try {
        const std::unique_ptr<InputStream> in = package.open(entry);
        char buffer[16384];
        std::uint64_t total = 0;
        while (const std::size_t got = in->read(buffer, sizeof buffer))
            total += got;
        if (total != entry.size)
            __builtin_trap(); // a read ends exactly at the declared size or throws
    } catch (const PackageFormatException&) {
    }
    if (entry.kind != ooxml::Package::EntryKind::Part || entry.size > maxXml)
        return;
    try {
        const std::string_view folder = ooxml::folderOf(entry.partName);
        if (endsWith(entry.partName, ".rels") && endsWith(std::string(folder), "/_rels/")) {
            // "/ppt/_rels/a.xml.rels" holds the relationships of "/ppt/a.xml".
            const std::string source =
                std::string(folder.substr(0, folder.size() - 6)) +
                entry.partName.substr(folder.size(), entry.partName.size() - folder.size() - 5);
            const ooxml::Relationships relationships(source, package.read(entry, maxXml));
            for (const ooxml::Relationship& r : relationships.all()) {
                if (r.isInternalPart() && !ooxml::partNameProblem(r.targetPart).empty())
                    __builtin_trap(); // a usable target is a valid part name
            }
        } else if (endsWith(entry.partName, ".xml")) {
            const ooxml::XmlPart part(entry.partName, package.read(entry, maxXml));
            if (part.bytes() != part.originalBytes())
                __builtin_trap(); // an unedited part is written back as it was
        }
    } catch (const PackageFormatException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const trelvane::fuzzing::ScratchFile input("package.zip");
    static const trelvane::fuzzing::ScratchFile copy("copy.zip");
    if (!input.write(data, size))
        return 0;
    std::size_t entries = 0;
    try {
        const ooxml::Package package(input.path(), limits);
        entries = package.entries().size();
        try {
            ooxml::ContentTypes::read(package, maxXml);
        } catch (const PackageFormatException&) {
        }
        for (const ooxml::Package::Entry& entry : package.entries())
            readEntry(package, entry);
        ooxml::PackageWriter writer(package, copy.path());
        writer.commit();
    } catch (const Exception&) {
        return 0;
    }
    try {
        const ooxml::Package reopened(copy.path(), limits);
        if (reopened.entries().size() != entries)
            __builtin_trap(); // the copy holds every entry
    } catch (const Exception&) {
        __builtin_trap(); // what was read and copied opens again
    }
    return 0;
}
