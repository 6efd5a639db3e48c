#pragma once

#include "streams/FileOutputStream.h"
#include "streams/OutputStream.h"

#include <memory>

namespace trelvane {

class TempFile;

// Writes a temporary file from its start (truncating it) and registers with the TempFile so that
// TempFile::size() sees every byte written so far. The TempFile must outlive the stream.
class TempFileOutputStream : public OutputStream {
public:
    // Throws FileCreateException (errno detail) when the file cannot be opened.
    explicit TempFileOutputStream(TempFile& file);
    ~TempFileOutputStream() override;
    TempFileOutputStream(const TempFileOutputStream&) = delete;
    TempFileOutputStream& operator=(const TempFileOutputStream&) = delete;

    void flush() override { stream_->flush(); }
    void writeByte(std::uint8_t value) override { stream_->writeByte(value); }
    void write(const void* buffer, std::size_t length) override { stream_->write(buffer, length); }

    // Closes the file, which writes out everything buffered, and carries on appending to it. Throws
    // IOException when the buffered bytes cannot be written and FileCreateException when the file
    // cannot be opened again; either way the stream is unusable afterwards.
    void reopenForAppend();

private:
    TempFile& file_;
    std::unique_ptr<FileOutputStream> stream_;
};

} // namespace trelvane
