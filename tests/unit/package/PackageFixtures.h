#pragma once
// Small presentation packages computed for the tests of the job, the batch and the command line
// on Office Open XML presentations.
#include "tests/support/PresentationBuilder.h"
#include "tests/unit/ooxml/ZipBuilder.h"

#include <string>
#include <vector>

namespace trelvane::test {

inline constexpr const char* presentationMainType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";

// A package with one slide that shows a photograph-like JPEG of width x height pixels on a quarter
// of its 10 x 7.5 in slide: the pass at the default level reduces it to 256 x 192 pixels.
struct PhotoPackage {
    int width = 1600;
    int height = 1200;
    int quality = 92; // of the JPEG: a small picture at a low quality cannot get smaller
    std::string mainType = presentationMainType; // the content type of /ppt/presentation.xml
    bool signedPackage = false; // an origin part, a signature part and the package's relationship to them
    bool macrosAndCustomXml = false; // /ppt/vbaProject.bin and /customXml/item1.xml with their relationships
};
std::vector<ZipEntry> photoPackage(const PhotoPackage& spec = {});
void writePhotoPackage(const std::string& path, const PhotoPackage& spec = {});

// The parts that PhotoPackage's signature, macros and custom XML add, which the pass must copy as
// they are: their names in the archive.
std::vector<std::string> partsCopiedAsTheyAre();

// A compound file as an encrypted Office Open XML document is stored: "EncryptionInfo" and
// "EncryptedPackage" streams (and the data spaces storage's stream names are not needed).
CompoundContent encryptedPackage();

} // namespace trelvane::test
