// Developer command: runs the picture pass of a presentation package with the default settings.
//
//   pptxpass IN OUT    writes the result to OUT (IN stays as it is) and prints one line per
//                      picture: part, uses, outcome (replaced, with its new name, or the reason it
//                      stayed), old and new size in bytes
#include "engine/api/JobSettings.h"
#include "ooxml/PresentationPass.h"

#include <exception>
#include <iostream>

using namespace trelvane;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pptxpass IN OUT\n";
        return 2;
    }
    try {
        const ooxml::PresentationPassResult result =
            ooxml::runPresentationPass(argv[1], argv[2], JobSettings{});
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
