/*
 * Opens and creates named OLE streams, turning failures into exceptions that carry the stream's
 * name, while a property-set stream absorbs its own failure to open.
 */
#include "engine/Stream.h"

#include "streams/Exception.h"

namespace trelvane {

void Stream::create(OLEStorage& storage) {
    if (!stream_.create(storage, name_))
        throw IOException(textDetail("Error creating stream [" + name_ + "]"));
}

void Stream::open(OLEStorage& storage) {
    if (!stream_.openForRead(storage, name_)) {
        std::string text = "Error opening stream [" + name_ + "]";
        // Without a recorded failure the message ends at the name.
        if (!stream_.openFailure().empty())
            text += ": " + stream_.openFailure();
        throw IOException(textDetail(text));
    }
}

PropertySetStream::PropertySetStream(OLEStorage& storage, std::string name) : Stream(std::move(name)) {
    try {
        open(storage);
    } catch (const Exception&) {
        // A presentation without this property set is saved without it.
    }
}

// The output stream must exist before the copy and is closed after it.
void PropertySetStream::save(OLEStorage& storage) {
    create(storage);
    stream().copyAll();
    stream().closeWrite();
}

} // namespace trelvane
