/*
 * Builds the "mailto:" address of an error report and gathers what goes into it. supportAddress
 * picks the recipient from the settings store or a built-in default, and OSInfo reads the system's
 * name and kernel release once, on construction, so osDescription only joins stored strings.
 * reportAddress puts the pieces together and passes only the error text through escapeForMail. The
 * functions share no state, and the caller carries the results from one to the next.
 */
#include "batch/ErrorReport.h"

#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace trelvane {

namespace {

constexpr std::size_t supportAddressReadLimit = 512;

bool escaped(unsigned char character) {
    if (character == '\n' || character == '\r' || character == ' ')
        return true;
    // strchr also matches the terminating zero of its list, so a zero byte has to be excluded
    // separately or it would count as listed.
    return character < 0x80 && std::strchr("\"#$%&'+,/:;<=>?@[\\]^`{|}~", character) != nullptr &&
           character != '\0';
}

// A file that cannot be opened and an empty one both give "", which lets the OSInfo constructor
// test for either with empty().
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::string();
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::string escapeForMail(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (escaped(byte)) {
            // Exactly filled by "%", two digits and the terminator, as escaped() accepts no byte
            // above 0x7e: "a b" becomes "a%20b".
            char code[4];
            std::snprintf(code, sizeof code, "%%%02x", byte);
            result += code;
        } else {
            result += character;
        }
    }
    return result;
}

std::string reportAddress(const std::string& supportAddress, const std::string& product,
                          const std::string& os, const std::string& errorText) {
    // "?Subject=Error report: %s &body=OS version:%%0A%s" with product and os.
    return "mailto:" + supportAddress + "?Subject=Error report: " + product + " &body=OS version:%0A" + os +
           "%0A%0AError message:%0A" + escapeForMail(errorText);
}

std::string supportAddress(const RegistryStore& store) {
    for (auto root : {RegistryStore::Root::currentUser, RegistryStore::Root::localMachine}) {
        auto stored = store.queryString(root, settingsKeyPath, supportAddressValue, supportAddressReadLimit);
        // An empty stored value counts as absent, so the search goes on to the next root.
        if (stored && !stored->empty())
            return *stored;
    }
    return defaultSupportAddress;
}

OSInfo::OSInfo() {
    std::string text = readFile("/etc/os-release");
    if (text.empty())
        text = readFile("/usr/lib/os-release");
    name_ = prettyName(text);
    struct utsname system {};
    // If uname fails the release stays empty, and osDescription then ends in a space.
    if (::uname(&system) == 0)
        kernelRelease_ = system.release;
}

OSInfo::OSInfo(const std::string& osReleasePath, std::string kernelRelease)
    : name_(prettyName(readFile(osReleasePath))), kernelRelease_(std::move(kernelRelease)) {}

std::string OSInfo::osDescription() const {
    return (name_.empty() ? std::string("Unknown") : name_) + " " + kernelRelease_;
}

std::string OSInfo::prettyName(const std::string& osReleaseText) {
    std::istringstream lines(osReleaseText);
    std::string line;
    std::string value;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        static constexpr const char key[] = "PRETTY_NAME=";
        if (line.compare(0, sizeof key - 1, key) != 0)
            continue;
        std::string raw = line.substr(sizeof key - 1);
        // The loop runs on after a match, so the last PRETTY_NAME line wins.
        value.clear();
        // Shell-style: a quoted value may hold backslash escapes; an unquoted one is taken as is.
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            const char quote = raw.front();
            for (std::size_t at = 1; at < raw.size() && raw[at] != quote; ++at) {
                // Only double quotes honour the backslash: "A \"B\"" gives A "B", while in single
                // quotes it is kept as text. Whatever follows the closing quote is dropped.
                if (quote == '"' && raw[at] == '\\' && at + 1 < raw.size())
                    ++at;
                value += raw[at];
            }
        } else {
            value = raw;
        }
    }
    return value;
}

} // namespace trelvane
