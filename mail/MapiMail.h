#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace trelvane::mail {

// Opens a new message in the user's e-mail program with files attached and nothing else (no
// recipient, subject or text), through the desktop's mail helper `xdg-email`, one `--attach` per
// file. The helper is started directly (never through a shell), so every path arrives as one
// argument whatever characters it holds.
//
// Create one for a message, call send() once and let it go. Callers catch every exception around
// the whole sequence.
class MapiMail {
public:
    // The helper found on PATH and the locale's character set (of LC_CTYPE, as set now). Throws
    // MAPINotLoadedException when no executable `xdg-email` is on PATH.
    MapiMail();
    // A given helper program and character set (tests, other desktops). Throws
    // MAPINotLoadedException when the program is not an executable file or the character set is
    // unknown.
    MapiMail(std::filesystem::path program, std::string characterSet);
    MapiMail(const MapiMail&) = delete;
    MapiMail& operator=(const MapiMail&) = delete;
    virtual ~MapiMail();

    // `paths` are UTF-8. Returns the paths that the character set cannot encode, in their order;
    // then nothing is sent. Otherwise starts the helper with the encoded paths and waits for it to
    // hand the message over; an empty result means it did. Throws MAPIException when the helper
    // cannot be started, exits with a non-zero status or dies of a signal.
    //
    // A helper that is still running after `handOffLimit` has become the e-mail program's own
    // process (some start it in the foreground): the message is with it, send() returns, and the
    // helper is left to finish on its own.
    std::vector<std::string> send(const std::vector<std::string>& paths);

    void setHandOffLimit(std::chrono::milliseconds limit) { handOffLimit_ = limit; }
    const std::filesystem::path& program() const { return program_; }

private:
    std::filesystem::path program_;
    std::string characterSet_;
    std::chrono::milliseconds handOffLimit_{std::chrono::seconds(30)};
};

// The character set of the locale's LC_CTYPE as set now ("ANSI_X3.4-1968" when it names none).
std::string currentCharacterSet();

// `text` (UTF-8) in the character set, or false when it holds a character the set cannot encode.
bool encodeText(const std::string& text, const std::string& characterSet, std::string& encoded);

} // namespace trelvane::mail
