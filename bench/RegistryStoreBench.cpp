// Times the settings store over a large file: the first query (reading and indexing the file),
// a query of every key and value, one write, and the queries again after it.
// Usage: registry_store_bench FOLDER [KEYS [VALUES_PER_KEY]]   (the file is made in FOLDER)
#include "settings/RegistryStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using Root = trelvane::RegistryStore::Root;

// Writes the index as four base-36 digits, lowest first: 75000 leaves the remainders 12, 31, 21
// and 1, giving "kcvl1". Names are distinct for indexes below 1679616 (36 to the fourth power) and
// repeat from there on.
std::string shortName(std::size_t index) {
    std::string name = "k";
    for (int digit = 0; digit < 4; ++digit, index /= 36)
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[index % 36];
    return name;
}

// Wall and processor time since a start, printed together: on a busy machine the two differ.
struct Since {
    // Both clocks are read when the object is made, so assigning a new Since() restarts the
    // measurement.
    Clock::time_point wall = Clock::now();
    std::clock_t processor = std::clock();
};

std::string secondsSince(const Since& start) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s (processor %.3f s)",
                  std::chrono::duration<double>(Clock::now() - start.wall).count(),
                  static_cast<double>(std::clock() - start.processor) / CLOCKS_PER_SEC);
    return text;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: registry_store_bench FOLDER [KEYS [VALUES_PER_KEY]]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Text that is not a number is read as 0 by strtoul, which makes a store without keys.
    const std::size_t keys = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 150000;
    const std::size_t values = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
    const std::filesystem::path file = folder / "registry.reg";
    {
        std::string text = "; benchmark store\n";
        for (std::size_t k = 0; k < keys; ++k) {
            text += "[HKEY_CURRENT_USER\\" + shortName(k) + "]\n";
            // The remainder keeps each number to one digit, which reads the same in decimal and in
            // the hexadecimal that dword values use.
            for (std::size_t v = 0; v < values; ++v)
                text += "\"" + shortName(v) + "\"=dword:" + std::to_string(v % 10) + "\n";
        }
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the store opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        std::printf("%zu keys, %zu values each: %zu bytes\n", keys, values, text.size());
        if (text.size() > trelvane::RegistryStore::maxFileBytes)
            std::printf("(above the store's limit of %zu bytes: it reads nothing)\n",
                        trelvane::RegistryStore::maxFileBytes);
    }
    trelvane::RegistryStore store(file, folder / "system.reg");

    Since start;
    const bool first = store.keyExists(Root::currentUser, shortName(0));
    std::printf("first query (read and index): %s%s\n", secondsSince(start).c_str(),
                first ? "" : " (key not found)");

    // Counts what the store fails to find, so a fast run that lost entries does not pass for a
    // good one.
    const auto queryAll = [&] {
        std::size_t missing = 0;
        for (std::size_t k = 0; k < keys; ++k) {
            missing += store.keyExists(Root::currentUser, shortName(k)) ? 0 : 1;
            for (std::size_t v = 0; v < values; ++v)
                missing += store.queryInteger(Root::currentUser, shortName(k), shortName(v)) ? 0 : 1;
        }
        return missing;
    };
    start = Since();
    std::size_t missing = queryAll();
    std::printf("every key and value queried: %s (%zu missing)\n", secondsSince(start).c_str(), missing);

    start = Since();
    // Adds a value to a key in the middle of the file. "Written" is not among the generated names,
    // which begin with "k", so the queries before and after the write ask for exactly the same
    // things.
    if (!store.setInteger(shortName(keys / 2), "Written", 7)) {
        std::fprintf(stderr, "registry_store_bench: %s\n", store.lastError().c_str());
        return 1;
    }
    std::printf("one value written: %s\n", secondsSince(start).c_str());

    start = Since();
    missing = queryAll();
    std::printf("every key and value queried after it: %s (%zu missing)\n", secondsSince(start).c_str(),
                missing);
    // The exit status rests on the pass made after the write; the first pass only prints its
    // count.
    return missing == 0 ? 0 : 1;
}
