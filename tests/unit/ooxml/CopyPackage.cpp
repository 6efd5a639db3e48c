// copy_package IN OUT: opens IN as a package and writes every entry of it to OUT unchanged. Exit
// status 0 when copied, 2 when the package was refused (the message on standard error), 1 for
// anything else. The corpus round trip runs it on every presentation.
#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "ooxml/PackageWriter.h"
#include "ooxml/Relationships.h"
#include "streams/Exception.h"

#include <iostream>

int main(int argc, char** argv) {
    using namespace trelvane;
    if (argc != 3) {
        std::cerr << "usage: copy_package IN OUT\n";
        return 1;
    }
    try {
        const ooxml::Package package(argv[1]);
        // Everything a later pass reads first: the types and the package's relationships.
        const ooxml::ContentTypes contentTypes = ooxml::ContentTypes::read(package);
        const ooxml::Relationships relationships = ooxml::Relationships::read(package, "/");
        std::cout << package.entries().size() << " entries, " << relationships.all().size()
                  << " package relationships\n";
        ooxml::PackageWriter writer(package, argv[2]);
        writer.commit();
        return 0;
    } catch (const PackageFormatException& e) {
        std::cerr << describeException(e) << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
