// Developer command: runs the picture pass of a presentation package with the default settings.
//
//   pptxpass [--flatten] [--embedded] [--picture-threads N] [--no-resize] [--full-size-decode]
//            [--keep-look] IN OUT
//                      writes the result to OUT (IN stays as it is) and prints one line per
//                      picture: part, uses, outcome (replaced, with its new name, or the reason it
//                      stayed), old and new size in bytes; then one line per embedded object's
//                      part ("embedded", the part, its outcome, old and new size) and, with
//                      --flatten, one per OLE object frame ("flatten", the slide, the object's
//                      part and program, its outcome).
//   --flatten          flattens OLE objects to their preview pictures (the settings' "always")
//   --embedded         compresses embedded presentation packages by the same pass, recursively
//                      (97-2003 presentations embedded as compound files need the job's engine)
//   --picture-threads N  optimises N pictures at once (1)
//   --no-resize, --full-size-decode, --keep-look (at 0.97): the settings of the command line's
//                      options of those names; the others are the default level's
#include "engine/api/JobSettings.h"
#include "ooxml/EmbeddedParts.h"
#include "ooxml/PresentationPass.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

using namespace trelvane;

int main(int argc, char** argv) {
    JobSettings settings;
    ooxml::PassOptions options;
    int first = 1;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
        if (std::strcmp(argv[first], "--flatten") == 0) {
            settings.flattenMode = JobSettings::flattenAlways;
        } else if (std::strcmp(argv[first], "--embedded") == 0) {
            options.compressEmbedded = [&](const ooxml::EmbeddedRequest& request) {
                if (request.kind != ooxml::EmbeddedRequest::Kind::package)
                    return ooxml::EmbeddedCompression{false, false,
                                                      "a compound file needs the 97-2003 engine"};
                return ooxml::compressEmbeddedPackage(request, settings, options);
            };
        } else if (std::strcmp(argv[first], "--picture-threads") == 0 && first + 1 < argc) {
            try {
                options.pictureThreads = static_cast<unsigned>(std::stoul(argv[++first]));
            } catch (const std::exception&) {
                first = argc;
            }
        } else if (std::strcmp(argv[first], "--no-resize") == 0) {
            settings.resizePictures = false;
        } else if (std::strcmp(argv[first], "--full-size-decode") == 0) {
            settings.reducedJpegDecode = false;
        } else if (std::strcmp(argv[first], "--keep-look") == 0) {
            settings.keepLook = 0.97;
        } else {
            first = argc;
        }
    }
    if (argc - first != 2) {
        std::cerr << "usage: pptxpass [--flatten] [--embedded] [--picture-threads N] [--no-resize] "
                     "[--full-size-decode] [--keep-look] IN OUT\n";
        return 2;
    }
    try {
        const ooxml::PresentationPassResult result =
            ooxml::runPresentationPass(argv[first], argv[first + 1], settings, options);
        for (const ooxml::PictureResult& picture : result.pictures) {
            std::cout << picture.partName << "\tuses " << picture.uses << "\t";
            if (picture.replaced)
                std::cout << "replaced -> " << picture.newPartName;
            else
                std::cout << "kept: " << picture.reason;
            std::cout << "\t" << picture.oldSize << " -> " << picture.newSize << "\n";
        }
        for (const ooxml::EmbeddedResult& part : result.embedded) {
            std::cout << "embedded\t" << part.partName << "\t"
                      << (part.replaced ? "compressed, " + std::to_string(part.picturesReplaced) + " pictures"
                          : part.removed ? std::string("removed")
                                         : "kept: " + part.reason)
                      << "\t" << part.oldSize << " -> " << part.newSize << "\n";
        }
        for (const ooxml::FlattenResult& frame : result.flattened)
            std::cout << "flatten\t" << frame.sourcePart << "\t" << frame.objectPart << "\t"
                      << frame.programId << "\t"
                      << (frame.flattened ? std::string("flattened") : "kept: " + frame.reason) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "pptxpass: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
