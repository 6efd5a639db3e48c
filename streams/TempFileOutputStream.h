#pragma once

#include "streams/Exception.h"
#include "streams/FileOutputStream.h"
#include "streams/OutputStream.h"

#include <memory>

namespace trelvane {

class TempFile;

// Writes a temporary file from its start (truncating it) and registers with the TempFile so that
// TempFile::size() sees every byte written so far. The TempFile must outlive the stream. Every
// failure to open or write the file is the temporary folder's (full, gone, read-only) and throws
// TemporaryFolderException naming the folder and the system's reason.
class TempFileOutputStream : public OutputStream {
public:
    // Throws TemporaryFolderException when the file cannot be opened.
    explicit TempFileOutputStream(TempFile& file);
    ~TempFileOutputStream() override;
    TempFileOutputStream(const TempFileOutputStream&) = delete;
    TempFileOutputStream& operator=(const TempFileOutputStream&) = delete;

    void flush() override;
    void writeByte(std::uint8_t value) override;
    void write(const void* buffer, std::size_t length) override;

    // Closes the file, which writes out everything buffered, and carries on appending to it. Throws
    // TemporaryFolderException when the buffered bytes cannot be written or the file cannot be
    // opened again; either way the stream is unusable afterwards.
    void reopenForAppend();

private:
    [[noreturn]] void fail(const IOException& error) const;

    TempFile& file_;
    std::unique_ptr<FileOutputStream> stream_;
};

} // namespace trelvane
