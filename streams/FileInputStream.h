#pragma once

#include "streams/InputStream.h"

#include <cstdio>
#include <memory>
#include <string>

namespace trelvane {

// Reads a file opened in binary mode. The file is closed when the stream is destroyed.
class FileInputStream : public InputStream {
public:
    // Throws FileNotFoundException (errno detail) when the file cannot be opened.
    explicit FileInputStream(const std::string& path);
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    std::size_t read(void* buffer, std::size_t length) override;
    int readByte() override;
    // Throws IOException ("Error setting the seek pointer") when the position cannot be set.
    void seek(std::int64_t offset, SeekOrigin origin) override;
    // Throws IOException (errno detail) when the position cannot be read.
    std::uint64_t tell() override;

private:
    std::unique_ptr<char[]> buffer_; // stdio's buffer, outliving the file
    std::FILE* file_;
};

} // namespace trelvane
