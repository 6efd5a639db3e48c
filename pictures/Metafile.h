#pragma once

#include "pictures/MetafileReader.h"
#include "streams/InputStream.h"
#include "streams/TempFile.h"
#include "streams/TempFileInputStream.h"

#include <cstdint>
#include <memory>

namespace trelvane {

// A metafile picture held in a temporary file, with the reader that has parsed it.
class Metafile {
public:
    // Copies up to length bytes of the stream into a temporary file and parses them as a Windows
    // metafile. Stream and file errors, and a damaged metafile (UnexpectedEOFException), pass out.
    Metafile(InputStream& in, std::uint64_t length);
    Metafile(const Metafile&) = delete;
    Metafile& operator=(const Metafile&) = delete;
    virtual ~Metafile();

    MetafileReader& reader() { return *reader_; }

private:
    // Declared in this order so that the reader goes first, then the stream, then the file.
    TempFile file_;
    TempFileInputStream stream_;
    std::unique_ptr<MetafileReader> reader_;
};

} // namespace trelvane
