// Developer command: loads a presentation's document stream and prints what the engine sees.
//
//   pptdump FILE    one line per record (index, depth, type, instance, length, offset), then the
//                   blip store entries and the slide size
#include "engine/CurrentUser.h"
#include "engine/Document.h"
#include "engine/OLEStorage.h"
#include "streams/Exception.h"

#include <cstdio>
#include <iostream>

using namespace trelvane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pptdump FILE\n";
        return 2;
    }
    try {
        OLEStorage storage;
        storage.openStorage(argv[1]);
        CurrentUser user(storage);
        Document document(storage);
        if (!document.load(user.currentEditOffset())) {
            std::cout << "first persist object is not a document\n";
            return 1;
        }
        RecordList& records = document.records();
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Record& r = records.at(static_cast<std::int64_t>(i));
            std::printf("%6zu %*s%04x inst=%u len=%u off=%u%s\n", i, static_cast<int>(2 * r.depth), "", r.type,
                        r.instance(), r.length, r.offset, r.isContainer() ? " [container]" : "");
        }
        std::size_t index = 1;
        for (auto& entry : document.blipStoreEntries())
            std::printf("blip store entry %zu: valid=%d size=%u offset=%u\n", index++, entry->isValid(), entry->size(),
                        entry->pictureOffset());
        std::printf("slide %d x %d\n", document.slideWidth(), document.slideHeight());
        return 0;
    } catch (const Exception& error) {
        std::cerr << "pptdump: " << describeException(error) << "\n";
        return 1;
    }
}
