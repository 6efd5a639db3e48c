#pragma once

#include "streams/ErrorDetail.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace trelvane {

// Root of the failure tree used by the engine, the streams, the picture code and the mail sender,
// itself a std::exception, so that one catch of std::exception covers the system's failures and
// the standard library's. Thrown by value, caught by reference, most specific class first. The
// exception owns its detail; copying an exception (as a throw may do) deep-copies the detail so
// that exactly one owner exists.
class Exception : public std::exception {
public:
    explicit Exception(ErrorDetail* detail = nullptr) : detail_(detail) {}
    explicit Exception(std::unique_ptr<ErrorDetail> detail) : detail_(std::move(detail)) {}
    Exception(const Exception& other)
        : std::exception(other), detail_(other.detail_ ? other.detail_->clone() : nullptr) {}
    Exception(Exception&& other) noexcept
        : std::exception(std::move(static_cast<std::exception&>(other))), detail_(std::move(other.detail_)) {
        other.forgetDescription();
    }
    Exception& operator=(const Exception& other) {
        if (this != &other) {
            detail_ = other.detail_ ? other.detail_->clone() : nullptr;
            forgetDescription();
        }
        return *this;
    }
    Exception& operator=(Exception&& other) noexcept {
        if (this != &other) {
            detail_ = std::move(other.detail_);
            forgetDescription();
            other.forgetDescription();
        }
        return *this;
    }
    ~Exception() override { forgetDescription(); }

    virtual std::string message() const { return "General exception"; }
    const ErrorDetail* detail() const { return detail_.get(); }

    // describeException(*this), made on the first call (from any thread) and kept until the
    // detail is replaced or the exception is destroyed. When the text cannot be made (no memory),
    // "General exception".
    const char* what() const noexcept override;

private:
    void forgetDescription() noexcept { delete description_.exchange(nullptr); }

    std::unique_ptr<ErrorDetail> detail_;
    mutable std::atomic<std::string*> description_{nullptr};
};

// NOLINTBEGIN(bugprone-macro-parentheses): a class name and a base class cannot be parenthesised
#define TRELVANE_EXCEPTION(Name, Base, Text)                                                                 \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        std::string message() const override { return Text; }                                                \
    }
// NOLINTEND(bugprone-macro-parentheses)

TRELVANE_EXCEPTION(IOException, Exception, "I/O exception");
TRELVANE_EXCEPTION(FileNotFoundException, IOException, "File not found");
TRELVANE_EXCEPTION(FileCreateException, IOException, "File creation failed");
TRELVANE_EXCEPTION(SeekNotSupportedException, IOException, "Seek not supported for this stream type");
TRELVANE_EXCEPTION(UnexpectedEOFException, IOException, "Unexpected end of stream");
TRELVANE_EXCEPTION(OLEStorageException, Exception, "OLE storage exception");
TRELVANE_EXCEPTION(OLEStorageSharingException, OLEStorageException, "OLE storage sharing violation");
TRELVANE_EXCEPTION(OLEStorageNotStorageException, OLEStorageException,
                   "The file exists but is not a storage object");
TRELVANE_EXCEPTION(OldVersionException, Exception, "Old version of PowerPoint");
TRELVANE_EXCEPTION(RasterImageException, Exception, "Raster image processing exception");
TRELVANE_EXCEPTION(CMYKJpegNotSupportedException, RasterImageException, "CMYK JPEG not supported exception");
TRELVANE_EXCEPTION(PackageFormatException, Exception, "Damaged or unsupported presentation package");
TRELVANE_EXCEPTION(PackageLimitException, PackageFormatException, "Presentation package exceeds a safety limit");
TRELVANE_EXCEPTION(MAPIException, Exception, "MAPI exception");
TRELVANE_EXCEPTION(MAPINotLoadedException, MAPIException, "MAPI not loaded exception");

#undef TRELVANE_EXCEPTION

// message(), then " [" + detail + "]" when there is a detail. The only place the two are joined.
std::string describeException(const Exception& exception);

// Convenience for throwers: a text detail.
inline std::unique_ptr<ErrorDetail> textDetail(std::string text) {
    return std::make_unique<StringErrorDetail>(std::move(text));
}

// An offset as every defect text writes it: "0x1A2B" (hexadecimal, upper case).
std::string hexOffset(std::uint64_t offset);
// A 16-bit number as defect texts write property ids and record functions: "0x0145".
std::string hexWord(std::uint16_t value);

// Where a damaged structure is, for a file's defects: " at offset 0x1A2B in PowerPoint Document",
// so that a report tells a damaged file from a failing disk.
std::string defectPlace(std::uint64_t offset, const std::string& streamName);

// A defect of a structure found at an offset of its own container, the structure first:
// "WMF record at offset 0x3C: size 9 words runs 6 bytes past the end of the metafile".
std::string defectAt(const std::string& structure, std::uint64_t offset, const std::string& text);

// A text detail naming a defect and where it is: "Record length overrun at offset 0x1A2B in
// PowerPoint Document".
inline std::unique_ptr<ErrorDetail> defectDetail(const std::string& text, std::uint64_t offset,
                                                 const std::string& streamName) {
    return textDetail(text + defectPlace(offset, streamName));
}

} // namespace trelvane
