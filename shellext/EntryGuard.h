#pragma once

#include "shellext/HResult.h"

#include <new>
#include <utility>

namespace trelvane::shellext {

// The edge of a C entry point: runs body() and returns its result. Nothing it throws may cross
// the C frames of the file manager that called in, so a lack of memory becomes eOutOfMemory and
// anything else (a standard exception, the system's own, or a type of no known family) eFail.
template <typename Body> HResult guardedEntry(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return eOutOfMemory;
    } catch (...) {
        return eFail;
    }
}

} // namespace trelvane::shellext
