#pragma once

#include "streams/FileInputStream.h"
#include "streams/InputStream.h"

namespace trelvane {

class TempFile;

// Reads a temporary file from its start. The TempFile must outlive the stream. Bytes that a writer
// still buffers are not seen; TempFile::size() pushes them out.
class TempFileInputStream : public InputStream {
public:
    // Throws FileNotFoundException (errno detail) when the file cannot be opened.
    explicit TempFileInputStream(TempFile& file);

    std::size_t read(void* buffer, std::size_t length) override { return stream_.read(buffer, length); }
    int readByte() override { return stream_.readByte(); }
    void seek(std::int64_t offset, SeekOrigin origin) override { stream_.seek(offset, origin); }
    std::uint64_t tell() override { return stream_.tell(); }

private:
    FileInputStream stream_;
};

} // namespace trelvane
