/*
 * Reads a file through stdio with a buffer larger than the default. The constructor either leaves
 * an open file or throws, so the other methods use file_ without checking it.
 */
#include "streams/FileInputStream.h"

#include "streams/Exception.h"
#include "streams/FileBuffer.h"

#include <cerrno>
#include <sys/types.h>

namespace trelvane {

namespace {

int whenceOf(SeekOrigin origin) {
    switch (origin) {
    case SeekOrigin::Begin:
        return SEEK_SET;
    case SeekOrigin::Current:
        return SEEK_CUR;
    case SeekOrigin::End:
        return SEEK_END;
    }
    return SEEK_SET;
}

} // namespace

FileInputStream::FileInputStream(const std::string& path)
    : buffer_(std::make_unique<char[]>(fileBufferSize)), file_(std::fopen(path.c_str(), "rb")) {
    if (!file_)
        throw FileNotFoundException(std::make_unique<ErrnoErrorDetail>(errno));
    // Has to come before any other operation on the newly opened file.
    std::setvbuf(file_, buffer_.get(), _IOFBF, fileBufferSize);
}

FileInputStream::~FileInputStream() {
    // The destructor body runs before the members are destroyed, so buffer_ still exists while
    // stdio closes the file.
    std::fclose(file_);
}

std::size_t FileInputStream::read(void* buffer, std::size_t length) {
    if (length == 0)
        return 0;
    return std::fread(buffer, 1, length, file_);
}

int FileInputStream::readByte() {
    return std::fgetc(file_);
}

void FileInputStream::seek(std::int64_t offset, SeekOrigin origin) {
    // A successful seek also clears stdio's end-of-file state, so reading can resume after the end
    // was reached.
    if (fseeko(file_, static_cast<off_t>(offset), whenceOf(origin)) != 0)
        throw IOException(textDetail("Error setting the seek pointer"));
}

std::uint64_t FileInputStream::tell() {
    off_t position = ftello(file_);
    // Checked while still signed; the cast would turn -1 into a huge position.
    if (position < 0)
        throw IOException(std::make_unique<ErrnoErrorDetail>(errno));
    return static_cast<std::uint64_t>(position);
}

} // namespace trelvane
