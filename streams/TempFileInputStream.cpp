/*
 * Reads go through a FileInputStream opened on the TempFile's current path.
 */
#include "streams/TempFileInputStream.h"

#include "streams/TempFile.h"

namespace trelvane {

TempFileInputStream::TempFileInputStream(TempFile& file) : stream_(file.path()) {}

} // namespace trelvane
