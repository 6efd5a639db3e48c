/*
 * Writes a file through stdio and reports failures as exceptions carrying errno. Since bytes wait
 * in the buffer, a failure may surface only in a later write, flush or close. A null file_ marks
 * the closed state, which the writing methods detect through openFile().
 */
#include "streams/FileOutputStream.h"

#include "streams/Exception.h"
#include "streams/FileBuffer.h"

#include <cerrno>

namespace trelvane {

namespace {

[[noreturn]] void throwErrno(int errorNumber) {
    throw IOException(std::make_unique<ErrnoErrorDetail>(errorNumber));
}

} // namespace

FileOutputStream::FileOutputStream(const std::string& path, bool append)
    : buffer_(std::make_unique<char[]>(fileBufferSize)),
      file_(std::fopen(path.c_str(), append ? "ab" : "wb")) {
    if (!file_)
        throw FileCreateException(std::make_unique<ErrnoErrorDetail>(errno));
    std::setvbuf(file_, buffer_.get(), _IOFBF, fileBufferSize);
}

FileOutputStream::~FileOutputStream() {
    // Null after close(), which has already released the file.
    if (file_)
        std::fclose(file_);
}

std::FILE* FileOutputStream::openFile() {
    if (!file_)
        throw IOException(textDetail("The stream is closed"));
    return file_;
}

void FileOutputStream::flush() {
    if (std::fflush(openFile()) != 0)
        throwErrno(errno);
}

void FileOutputStream::writeByte(std::uint8_t value) {
    if (std::fputc(value, openFile()) == EOF)
        throwErrno(errno);
}

void FileOutputStream::write(const void* buffer, std::size_t length) {
    // Fetched before the length test, so that even an empty write throws on a closed stream.
    std::FILE* file = openFile();
    if (length == 0)
        return;
    if (std::fwrite(buffer, 1, length, file) != length)
        throwErrno(errno);
}

void FileOutputStream::close() {
    if (!file_)
        return;
    std::FILE* file = file_;
    // Cleared before anything can throw, so the destructor cannot close the same file twice.
    file_ = nullptr;
    int failure = 0;
    if (std::fflush(file) != 0)
        failure = errno;
    // The file is closed even after a failed flush, but the flush's errno is the one reported.
    if (std::fclose(file) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        throwErrno(failure);
}

} // namespace trelvane
