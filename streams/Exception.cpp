#include "streams/Exception.h"

#include <cstdio>
#include <memory>

namespace trelvane {

std::string describeException(const Exception& exception) {
    std::string text = exception.message();
    if (const ErrorDetail* detail = exception.detail())
        text += " [" + detail->describe() + "]";
    return text;
}

const char* Exception::what() const noexcept {
    // Acquire pairs with the release in the exchange below, so a reader that sees the pointer also
    // sees the finished string.
    if (const std::string* made = description_.load(std::memory_order_acquire))
        return made->c_str();
    try {
        auto made = std::make_unique<std::string>(describeException(*this));
        std::string* expected = nullptr;
        // The first thread to finish keeps its text; a later one frees its own and uses that.
        if (description_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
            return made.release()->c_str();
        return expected->c_str();
    } catch (...) {
        // A literal needs no memory, and as nothing is stored, the next call tries again.
        return "General exception";
    }
}

std::string hexOffset(std::uint64_t offset) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(offset));
    return hex;
}

std::string hexWord(std::uint16_t value) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(value));
    return hex;
}

std::string defectPlace(std::uint64_t offset, const std::string& streamName) {
    return " at offset " + hexOffset(offset) + " in " + streamName;
}

std::string defectAt(const std::string& structure, std::uint64_t offset, const std::string& text) {
    return structure + " at offset " + hexOffset(offset) + ": " + text;
}

} // namespace trelvane
