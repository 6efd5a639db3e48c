#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

namespace trelvane {

// The process umask. Setting it to read it back races with threads creating files, so it is read
// from the kernel's status file; only where that has no such line is it set and restored.
inline mode_t processUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    mode_t value = ::umask(0);
    ::umask(value);
    return value;
}

} // namespace trelvane
