#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvane {

// A sink of bytes: write puts all bytes or throws.
class OutputStream {
public:
    virtual ~OutputStream() = default;

    virtual void flush() {}
    virtual void writeByte(std::uint8_t value) = 0;
    virtual void write(const void* buffer, std::size_t length);
};

// Forwards every operation to a stream it does not own; flushes it when destroyed.
class OutputStreamDecorator : public OutputStream {
public:
    explicit OutputStreamDecorator(OutputStream& inner) : inner_(&inner) {}
    ~OutputStreamDecorator() override;

    void flush() override { inner_->flush(); }
    void writeByte(std::uint8_t value) override { inner_->writeByte(value); }
    void write(const void* buffer, std::size_t length) override { inner_->write(buffer, length); }

protected:
    OutputStream& inner() { return *inner_; }

private:
    OutputStream* inner_;
};

} // namespace trelvane
