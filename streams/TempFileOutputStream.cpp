/*
 * Passes writes to a FileOutputStream on the temporary file's path and rethrows its IOExceptions
 * as the folder's exception. Each stream registers itself with its TempFile, whose size() calls
 * reopenForAppend to get buffered bytes into the file before measuring it.
 */
#include "streams/TempFileOutputStream.h"

#include "streams/TempFile.h"

#include <cerrno>

namespace trelvane {

namespace {

std::unique_ptr<FileOutputStream> openStream(const TempFile& file, bool append) {
    try {
        return std::make_unique<FileOutputStream>(file.path(), append);
    } catch (const IOException& error) {
        const int reason = error.detail() && error.detail()->code() != 0 ? error.detail()->code() : EIO;
        throw TempFile::failure(file.folder(), reason);
    }
}

} // namespace

TempFileOutputStream::TempFileOutputStream(TempFile& file) : file_(file), stream_(openStream(file, false)) {
    // Comes after the open has succeeded: a constructor that throws runs no destructor, so
    // registering earlier would leave the TempFile a dangling pointer.
    file_.registerWriter(this);
}

TempFileOutputStream::~TempFileOutputStream() {
    file_.unregisterWriter(this);
}

void TempFileOutputStream::fail(const IOException& error) const {
    // The file streams give an errno detail for a system call that failed.
    const bool fromSystem = dynamic_cast<const ErrnoErrorDetail*>(error.detail()) != nullptr;
    // failure() describes its number with strerror, which suits only errno values, so other kinds
    // of detail are reported as EIO.
    throw TempFile::failure(file_.folder(),
                            fromSystem && error.detail()->code() != 0 ? error.detail()->code() : EIO);
}

void TempFileOutputStream::flush() {
    try {
        stream_->flush();
    } catch (const IOException& error) {
        fail(error);
    }
}

void TempFileOutputStream::writeByte(std::uint8_t value) {
    try {
        stream_->writeByte(value);
    } catch (const IOException& error) {
        fail(error);
    }
}

void TempFileOutputStream::write(const void* buffer, std::size_t length) {
    try {
        stream_->write(buffer, length);
    } catch (const IOException& error) {
        fail(error);
    }
}

void TempFileOutputStream::reopenForAppend() {
    try {
        stream_->close();
    } catch (const IOException& error) {
        fail(error);
    }
    // Append mode keeps the bytes already written; opening with false would truncate them.
    stream_ = openStream(file_, true);
}

} // namespace trelvane
