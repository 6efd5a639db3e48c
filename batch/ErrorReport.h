#pragma once

#include <string>

namespace trelvane {

class RegistryStore;

// The text of an error report in a "mailto:" address: line feed, carriage return, space and the
// characters " # $ % & ' + , / : ; < = > ? @ [ \ ] ^ ` { | } ~ become "%" and two lowercase
// hexadecimal digits; everything else (letters, digits, ! ( ) * - . _ and every byte of a
// character above U+007E) is copied unchanged.
std::string escapeForMail(const std::string& text);

// The address that opens a report of errorText to supportAddress: the subject names the product,
// the body gives the operating system and the escaped error text. Product and system are put in
// as they are.
std::string reportAddress(const std::string& supportAddress, const std::string& product,
                          const std::string& os, const std::string& errorText);

// Where error reports go: the store's "Support Address" (per user, then system-wide), or the
// product's own support address when neither holds one.
std::string supportAddress(const RegistryStore& store);
inline constexpr const char* supportAddressValue = "Support Address";
inline constexpr const char* defaultSupportAddress = "support@brisomar.example";

// The operating system as a report names it: PRETTY_NAME of the os-release file (quotes and
// escapes removed) and the kernel release, for example "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64".
class OSInfo {
public:
    // Reads /etc/os-release (or /usr/lib/os-release) and uname.
    OSInfo();
    // From a given os-release file and kernel release (tests).
    OSInfo(const std::string& osReleasePath, std::string kernelRelease);
    virtual ~OSInfo() = default;

    // Name + " " + kernel release; "Unknown" stands for a name the file does not give.
    std::string osDescription() const;

    const std::string& name() const { return name_; }
    const std::string& kernelRelease() const { return kernelRelease_; }

    // The PRETTY_NAME of os-release text, unquoted; empty when absent.
    static std::string prettyName(const std::string& osReleaseText);

private:
    std::string name_;
    std::string kernelRelease_;
};

} // namespace trelvane
