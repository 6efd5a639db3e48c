#pragma once

#include "engine/OLEStream.h"

#include <string>

namespace trelvane {

// A named stream of a presentation: opened in the input when the presentation is opened and
// created in the output when it is saved.
class Stream {
public:
    explicit Stream(std::string name) : name_(std::move(name)) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    // Throws IOException "Error creating stream [name]" on failure.
    virtual void create(OLEStorage& storage);
    virtual OLEStream& stream() { return stream_; }
    // Throws IOException "Error opening stream [name]" on failure; for a damaged stream followed by
    // ": " and what is damaged where ("sector chain loops at sector 12 of stream name").
    virtual void open(OLEStorage& storage);
    virtual void read(void* buffer, std::size_t length) { stream_.read(buffer, length); }
    virtual void seek(std::int64_t offset, SeekOrigin origin) { stream_.seek(offset, origin); }
    virtual bool isOpen() const { return stream_.hasReadStream(); }
    virtual void write(const void* buffer, std::size_t length) { stream_.write(buffer, length); }

    const std::string& name() const { return name_; }

private:
    std::string name_;
    OLEStream stream_;
};

// A property-set stream that the job copies byte for byte.
class PropertySetStream : public Stream {
public:
    // Opens the stream when it exists; a missing or damaged stream leaves the object closed.
    PropertySetStream(OLEStorage& storage, std::string name);
    void save(OLEStorage& storage);
};

class SummaryInfo : public PropertySetStream {
public:
    static constexpr const char* streamName = "\x05" "SummaryInformation";
    explicit SummaryInfo(OLEStorage& storage) : PropertySetStream(storage, streamName) {}
};

class DocumentSummaryInfo : public PropertySetStream {
public:
    static constexpr const char* streamName = "\x05" "DocumentSummaryInformation";
    explicit DocumentSummaryInfo(OLEStorage& storage) : PropertySetStream(storage, streamName) {}
};

} // namespace trelvane
