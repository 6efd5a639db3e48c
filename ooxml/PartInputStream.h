#pragma once
// The inflated bytes of one entry of an open package, read through libzip as they are asked for.
#include "streams/InputStream.h"

#include <cstdint>
#include <string>

struct zip;
struct zip_file;

namespace trelvane::ooxml {

class PartInputStream : public InputStream {
public:
    // Opens entry `index` of the archive; `name` names it in failures and `declaredSize` is the
    // size its entry gives. Throws PackageFormatException when libzip cannot open the entry.
    PartInputStream(zip* archive, std::uint64_t index, std::string name, std::uint64_t declaredSize);
    ~PartInputStream() override;
    PartInputStream(const PartInputStream&) = delete;
    PartInputStream& operator=(const PartInputStream&) = delete;

    // Throws PackageLimitException once the data runs past the declared size (the read stops at
    // the first byte beyond it), PackageFormatException when the data is damaged, ends before the
    // declared size or fails its CRC, IOException when the file cannot be read.
    std::size_t read(void* buffer, std::size_t length) override;
    int readByte() override;
    std::uint64_t tell() override { return position_; }

private:
    zip_file* file_ = nullptr;
    std::string name_;
    std::uint64_t declaredSize_;
    std::uint64_t position_ = 0;
    bool ended_ = false;
};

} // namespace trelvane::ooxml
