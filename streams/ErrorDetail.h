/*
 * Gives exceptions one interface to the cause of a failure, whatever kind of code or text it came
 * from. An Exception holds a detail through a base pointer, asks it for its description when
 * building its own text, and clones it when the exception is copied. Details have no setters, so a
 * clone describes the same failure as its source.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace trelvane {

// What went wrong underneath an exception: an errno, a storage result, a zlib result or a text.
// Texts are UTF-8 throughout the project.
class ErrorDetail {
public:
    // Virtual because Exception destroys details through a pointer to this base.
    virtual ~ErrorDetail() = default;
    virtual std::int32_t code() const = 0;
    virtual std::string describe() const = 0;
    // Each class copies itself here, so that a copy made through the base pointer keeps its
    // derived type and fields.
    virtual std::unique_ptr<ErrorDetail> clone() const = 0;
};

class ErrnoErrorDetail : public ErrorDetail {
public:
    explicit ErrnoErrorDetail(std::int32_t errorNumber) : errorNumber_(errorNumber) {}
    std::int32_t code() const override { return errorNumber_; }
    std::string describe() const override;
    std::unique_ptr<ErrorDetail> clone() const override { return std::make_unique<ErrnoErrorDetail>(*this); }

private:
    std::int32_t errorNumber_;
};

class HRESULTErrorDetail : public ErrorDetail {
public:
    HRESULTErrorDetail(std::uint32_t result, std::string context)
        : result_(result), context_(std::move(context)) {}
    // Results with the top bit set come out negative: 0x80004005 becomes -2147467259.
    std::int32_t code() const override { return static_cast<std::int32_t>(result_); }
    std::string describe() const override;
    std::unique_ptr<ErrorDetail> clone() const override { return std::make_unique<HRESULTErrorDetail>(*this); }
    const std::string& context() const { return context_; }

private:
    std::uint32_t result_;
    std::string context_;
};

class StringErrorDetail : public ErrorDetail {
public:
    explicit StringErrorDetail(std::string text) : text_(std::move(text)) {}
    // A text carries no number, so only describe() tells what happened.
    std::int32_t code() const override { return 0; }
    std::string describe() const override { return text_; }
    std::unique_ptr<ErrorDetail> clone() const override { return std::make_unique<StringErrorDetail>(*this); }

private:
    std::string text_;
};

class ZlibErrorDetail : public ErrorDetail {
public:
    // The message may be empty; describe() then shows the result alone.
    ZlibErrorDetail(std::int32_t result, std::string message) : result_(result), message_(std::move(message)) {}
    std::int32_t code() const override { return result_; }
    std::string describe() const override;
    std::unique_ptr<ErrorDetail> clone() const override { return std::make_unique<ZlibErrorDetail>(*this); }
    const std::string& message() const { return message_; }

private:
    std::int32_t result_;
    std::string message_;
};

} // namespace trelvane
