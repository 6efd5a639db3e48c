// Developer command: runs the picture pass of a presentation package with the default settings.
//
//   pptxpass [--picture-threads N] IN OUT
//                      writes the result to OUT (IN stays as it is) and prints one line per
//                      picture: part, uses, outcome (replaced, with its new name, or the reason it
//                      stayed), old and new size in bytes; N pictures are optimised at once (1)
#include "engine/api/JobSettings.h"
#include "ooxml/PresentationPass.h"

#include <exception>
#include <iostream>
#include <string>

using namespace trelvane;

int main(int argc, char** argv) {
    ooxml::PassOptions options;
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "--picture-threads") {
        try {
            options.pictureThreads = static_cast<unsigned>(std::stoul(argv[2]));
        } catch (const std::exception&) {
            argc = 0;
        }
        first = 3;
    }
    if (argc != first + 2) {
        std::cerr << "usage: pptxpass [--picture-threads N] IN OUT\n";
        return 2;
    }
    try {
        const ooxml::PresentationPassResult result =
            ooxml::runPresentationPass(argv[first], argv[first + 1], JobSettings{}, options);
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
