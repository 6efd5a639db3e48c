#include "streams/Exception.h"

#include <cstdio>

namespace trelvane {

std::string describeException(const Exception& exception) {
    std::string text = exception.message();
    if (const ErrorDetail* detail = exception.detail())
        text += " [" + detail->describe() + "]";
    return text;
}

std::string defectPlace(std::uint64_t offset, const std::string& streamName) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(offset));
    return std::string(" at offset ") + hex + " in " + streamName;
}

} // namespace trelvane
