#include "mail/MapiMail.h"

#include "streams/Exception.h"
#include "streams/ProgramPath.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace trelvane::mail {

namespace {

bool characterSetKnown(const std::string& characterSet) {
    const iconv_t converter = iconv_open(characterSet.c_str(), "UTF-8");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(converter);
    return true;
}

// A helper that outlived the hand-off is reaped by a thread of its own, so it never lingers as a
// zombie; the thread only waits for that one process. When no thread can be started the helper
// is left to be reaped when this process ends: the hand-off itself has succeeded.
void reapLater(pid_t process) {
    try {
        std::thread([process]() noexcept {
            int status = 0;
            while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

enum class Finish { exitedZero, failed, stillRunning };

Finish waitForHandOff(pid_t process, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(process, &status, WNOHANG);
        if (done == process)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Finish::exitedZero : Finish::failed;
        if (done < 0 && errno != EINTR)
            return Finish::failed;
        if (std::chrono::steady_clock::now() >= deadline)
            return Finish::stillRunning;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

std::string currentCharacterSet() {
    const char* name = nl_langinfo(CODESET);
    return name != nullptr && *name != '\0' ? name : "ANSI_X3.4-1968";
}

bool encodeText(const std::string& text, const std::string& characterSet, std::string& encoded) {
    const iconv_t converter = iconv_open(characterSet.c_str(), "UTF-8");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string input = text;
    char* in = input.data();
    std::size_t inLeft = input.size();
    std::string output(input.size() * 4 + 16, '\0');
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    const bool complete = result != static_cast<std::size_t>(-1) && inLeft == 0 &&
                          iconv(converter, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    // iconv counts characters it replaced by its own choice in `result`: those could not be held.
    if (!complete || result != 0)
        return false;
    output.resize(output.size() - outLeft);
    encoded = std::move(output);
    return true;
}

MapiMail::MapiMail() : MapiMail(trelvane::findProgramOnPath("xdg-email"), currentCharacterSet()) {}

MapiMail::MapiMail(std::filesystem::path program, std::string characterSet)
    : program_(std::move(program)), characterSet_(std::move(characterSet)) {
    if (!isExecutableFile(program_.string()) || !characterSetKnown(characterSet_))
        throw MAPINotLoadedException();
}

MapiMail::~MapiMail() = default;

std::vector<std::string> MapiMail::send(const std::vector<std::string>& paths) {
    std::vector<std::string> unencodable;
    std::vector<std::string> arguments{program_.string()};
    for (const std::string& path : paths) {
        std::string encoded;
        if (!encodeText(path, characterSet_, encoded)) {
            unencodable.push_back(path);
            continue;
        }
        arguments.emplace_back("--attach");
        arguments.push_back(std::move(encoded));
    }
    if (!unencodable.empty())
        return unencodable;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t process = 0;
    if (posix_spawn(&process, program_.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw MAPIException();
    switch (waitForHandOff(process, handOffLimit_)) {
    case Finish::exitedZero: return {};
    case Finish::stillRunning: reapLater(process); return {};
    case Finish::failed: break;
    }
    throw MAPIException();
}

} // namespace trelvane::mail
