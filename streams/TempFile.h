#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelvane {

class TempFileOutputStream;

// A uniquely named file in the temporary folder ($TMPDIR, or /tmp when that is unset or empty),
// created empty with mode 0600 and removed when this object is destroyed. Streams on the file keep a
// reference to it, so it must outlive them. Neither copyable nor movable.
class TempFile {
public:
    // The file name is the prefix followed by six random characters. Throws FileCreateException
    // (errno detail) when the file cannot be created.
    explicit TempFile(const std::string& prefix = "mwl");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }

    // The size on disk after every registered writer has pushed out what it buffered. Throws
    // FileNotFoundException (errno detail) when the file cannot be examined, and whatever a writer
    // throws when its bytes cannot be written.
    std::uint64_t size();

    // Called by TempFileOutputStream on construction and destruction.
    void registerWriter(TempFileOutputStream* writer);
    void unregisterWriter(TempFileOutputStream* writer);

private:
    std::string path_;
    std::vector<TempFileOutputStream*> writers_;
};

} // namespace trelvane
