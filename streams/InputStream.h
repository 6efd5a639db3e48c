#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvane {

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

// A source of bytes. A short read means the end of the data, never an error; failures throw.
class InputStream {
public:
    virtual ~InputStream() = default;

    // Reads up to length bytes; fewer only at the end of the data.
    virtual std::size_t read(void* buffer, std::size_t length);
    // 0..255, or -1 at the end of the data.
    virtual int readByte() = 0;
    // Throws SeekNotSupportedException unless the stream can seek.
    virtual void seek(std::int64_t offset, SeekOrigin origin);
    // Reads and discards; returns how many bytes were skipped.
    virtual std::uint64_t skip(std::uint64_t count);
    virtual std::uint64_t tell() = 0;
};

// Forwards every operation to a stream it does not own, except skip, which reads through this
// decorator's own read so that a decorator's limits apply to skipping too.
class InputStreamDecorator : public InputStream {
public:
    explicit InputStreamDecorator(InputStream& inner) : inner_(&inner) {}

    std::size_t read(void* buffer, std::size_t length) override { return inner_->read(buffer, length); }
    int readByte() override { return inner_->readByte(); }
    void seek(std::int64_t offset, SeekOrigin origin) override { inner_->seek(offset, origin); }
    std::uint64_t tell() override { return inner_->tell(); }

protected:
    InputStream& inner() { return *inner_; }

private:
    InputStream* inner_;
};

} // namespace trelvane
