#include "pictures/Metafile.h"

#include "pictures/WMFReader.h"
#include "streams/CopyStream.h"
#include "streams/LimitedInputStream.h"
#include "streams/TempFileOutputStream.h"

namespace trelvane {

namespace {

// Writes up to length bytes of the stream into the file and pushes them out to it.
TempFile& fill(TempFile& file, InputStream& in, std::uint64_t length) {
    TempFileOutputStream out(file);
    LimitedInputStream limited(in, length);
    copyStream(limited, out);
    out.flush();
    return file;
}

} // namespace

Metafile::Metafile(InputStream& in, std::uint64_t length)
    : stream_(fill(file_, in, length)), reader_(std::make_unique<WMFReader>(stream_)) {}

Metafile::~Metafile() = default;

} // namespace trelvane
