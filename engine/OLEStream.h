#pragma once

#include "engine/OLEStorage.h"
#include "engine/cfb/StreamReader.h"
#include "streams/InputStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace trelvane {

// One named stream: read from the input compound file and/or written to the output one.
class OLEStream {
public:
    OLEStream() = default;
    OLEStream(const OLEStream&) = delete;
    OLEStream& operator=(const OLEStream&) = delete;
    virtual ~OLEStream();

    // False when the stream cannot be opened (missing, or its chain is damaged); never throws for
    // a missing stream.
    bool openForRead(OLEStorage& storage, const std::string& name);
    // False when the stream cannot be created (for example an invalid name).
    bool create(OLEStorage& storage, const std::string& name);

    // Reads up to length bytes at the read position; a short count means the end of the stream.
    std::size_t read(void* buffer, std::size_t length);
    void seek(std::int64_t offset, SeekOrigin origin);
    std::uint64_t tell() const;
    std::uint64_t size() const;
    void write(const void* buffer, std::size_t length);
    // Ends the written stream; the storage's commit ends any stream still open.
    void closeWrite();

    // Copies the whole read stream to the write stream.
    void copyAll();
    // Copies length bytes of the read stream from offset; fails when the stream ends first.
    std::uint64_t copyRange(std::uint64_t offset, std::uint64_t length);

    bool hasReadStream() const { return readStream_ != nullptr; }
    // After openForRead failed on a damaged stream: what is damaged and where; otherwise empty.
    const std::string& openFailure() const { return openFailure_; }
    // The name the read stream was opened with; failures reading it name it.
    const std::string& name() const { return name_; }
    bool hasWriteStream() const { return writeStream_ != nullptr; }

private:
    cfb::StreamReader& reader() const;
    cfb::StreamWriter& writer() const;

    std::unique_ptr<cfb::StreamReader> readStream_;
    std::unique_ptr<cfb::StreamWriter> writeStream_;
    std::string name_;
    std::string openFailure_;
};

} // namespace trelvane
