#include "streams/TempFileOutputStream.h"

#include "streams/TempFile.h"

namespace trelvane {

TempFileOutputStream::TempFileOutputStream(TempFile& file)
    : file_(file), stream_(std::make_unique<FileOutputStream>(file.path())) {
    file_.registerWriter(this);
}

TempFileOutputStream::~TempFileOutputStream() {
    file_.unregisterWriter(this);
}

void TempFileOutputStream::reopenForAppend() {
    stream_->close();
    stream_ = std::make_unique<FileOutputStream>(file_.path(), true);
}

} // namespace trelvane
