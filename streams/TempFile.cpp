#include "streams/TempFile.h"

#include "streams/Exception.h"
#include "streams/TempFileOutputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane {

namespace {

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string result = folder && *folder ? folder : "/tmp";
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

} // namespace

TempFile::TempFile(const std::string& prefix) {
    std::string folder = temporaryFolder();
    std::string pattern = (folder == "/" ? "" : folder) + "/" + prefix + "XXXXXX";
    int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        throw FileCreateException(std::make_unique<ErrnoErrorDetail>(errno));
    if (fchmod(descriptor, S_IRUSR | S_IWUSR) != 0) {
        int failure = errno;
        ::close(descriptor);
        ::unlink(pattern.c_str());
        throw FileCreateException(std::make_unique<ErrnoErrorDetail>(failure));
    }
    ::close(descriptor);
    path_ = pattern;
}

TempFile::~TempFile() {
    if (!path_.empty())
        ::unlink(path_.c_str());
}

std::uint64_t TempFile::size() {
    for (TempFileOutputStream* writer : writers_)
        writer->reopenForAppend();
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0)
        throw FileNotFoundException(std::make_unique<ErrnoErrorDetail>(errno));
    return static_cast<std::uint64_t>(status.st_size);
}

void TempFile::registerWriter(TempFileOutputStream* writer) {
    writers_.push_back(writer);
}

void TempFile::unregisterWriter(TempFileOutputStream* writer) {
    writers_.erase(std::remove(writers_.begin(), writers_.end(), writer), writers_.end());
}

} // namespace trelvane
