/*
 * Builds the readable text for errno, HRESULT and zlib details: a code in parentheses, then " - "
 * and any extra text. The errno text comes from the C runtime when it is asked for, while the
 * other two use the string stored in the detail and drop the separator when that is empty.
 */
#include "streams/ErrorDetail.h"

#include <cstdio>
#include <cstring>

namespace trelvane {

namespace {

// The XSI strerror_r writes into our buffer; the GNU one may return a static string instead.
[[maybe_unused]] const char* pickMessage(int result, const char* buffer) { return result == 0 ? buffer : ""; }
// The return type of strerror_r, int or char pointer, selects the overload at compile time, so the
// other one stays unused.
[[maybe_unused]] const char* pickMessage(const char* message, const char*) { return message; }

std::string runtimeMessage(int errorNumber) {
    char buffer[256] = {};
    return pickMessage(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
}

} // namespace

std::string ErrnoErrorDetail::describe() const {
    return "errno(" + std::to_string(errorNumber_) + ") - " + runtimeMessage(errorNumber_);
}

std::string HRESULTErrorDetail::describe() const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(result_));
    std::string text = "HRESULT(" + std::string(hex) + ")";
    if (!context_.empty())
        text += " - " + context_;
    return text;
}

std::string ZlibErrorDetail::describe() const {
    std::string name;
    // A result of -3 gives "zlib(Z_DATA_ERROR)"; a value without a case, such as -1, gives
    // "zlib(-1)".
    switch (result_) {
    case -2: name = "Z_STREAM_ERROR"; break;
    case -3: name = "Z_DATA_ERROR"; break;
    case -4: name = "Z_MEM_ERROR"; break;
    case -5: name = "Z_BUF_ERROR"; break;
    case -6: name = "Z_VERSION_ERROR"; break;
    default: name = std::to_string(result_); break;
    }
    std::string text = "zlib(" + name + ")";
    if (!message_.empty())
        text += " - " + message_;
    return text;
}

} // namespace trelvane
