#include "streams/Exception.h"

namespace trelvane {

std::string describeException(const Exception& exception) {
    std::string text = exception.message();
    if (const ErrorDetail* detail = exception.detail())
        text += " [" + detail->describe() + "]";
    return text;
}

} // namespace trelvane
