#pragma once

#include "streams/OutputStream.h"

#include <cstdio>
#include <memory>
#include <string>

namespace trelvane {

// Writes a file opened in binary mode, truncating it or appending to it. The file is closed when the
// stream is destroyed; call close() first to learn whether the last buffered bytes reached the file.
class FileOutputStream : public OutputStream {
public:
    // Throws FileCreateException (errno detail) when the file cannot be opened.
    explicit FileOutputStream(const std::string& path, bool append = false);
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    // Each throws IOException (errno detail) when the bytes cannot be written, and IOException
    // ("The stream is closed") after close().
    void flush() override;
    void writeByte(std::uint8_t value) override;
    void write(const void* buffer, std::size_t length) override;

    // Flushes and closes the file; throws IOException (errno detail) when either fails. The file is
    // closed afterwards in every case. Further calls do nothing.
    void close();

private:
    std::FILE* openFile();

    std::unique_ptr<char[]> buffer_; // stdio's buffer, outliving the file
    std::FILE* file_;
};

} // namespace trelvane
