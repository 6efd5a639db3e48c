// Developer command: runs the picture pass of a presentation package.
//
//   pptxpass [OPTION]... IN OUT
//                      writes the result to OUT (IN stays as it is) and prints one line per
//                      picture: part, uses, outcome (replaced, with its new name, or the reason it
//                      stayed), old and new size in bytes. The settings are the default level's
//                      but for the options: --picture-threads N (pictures optimised at once, 1),
//                      --no-resize, --full-size-decode, --keep-look (at 0.97)
#include "engine/api/JobSettings.h"
#include "ooxml/PresentationPass.h"

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

using namespace trelvane;

int main(int argc, char** argv) {
    ooxml::PassOptions options;
    JobSettings settings;
    int first = 1;
    bool usage = false;
    for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
        const std::string_view option = argv[first];
        if (option == "--picture-threads" && first + 1 < argc) {
            try {
                options.pictureThreads = static_cast<unsigned>(std::stoul(argv[++first]));
            } catch (const std::exception&) {
                usage = true;
            }
        } else if (option == "--no-resize") {
            settings.resizePictures = false;
        } else if (option == "--full-size-decode") {
            settings.reducedJpegDecode = false;
        } else if (option == "--keep-look") {
            settings.keepLook = 0.97;
        } else {
            usage = true;
        }
    }
    if (usage || argc != first + 2) {
        std::cerr << "usage: pptxpass [--picture-threads N] [--no-resize] [--full-size-decode] [--keep-look] "
                     "IN OUT\n";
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
    } catch (const std::exception& e) {
        std::cerr << "pptxpass: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
