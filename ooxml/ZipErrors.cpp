/*
 * Turns a libzip error into one of the project's exceptions, its text being `what` followed by
 * libzip's message; the overload for a bare code builds an error from it first.
 */
#include "ooxml/ZipErrors.h"

#include "streams/Exception.h"

namespace trelvane::ooxml {

void throwZipError(const zip_error_t& error, const std::string& what) {
    // zip_error_strerror stores the text it builds in the error it is given, so it works on a copy
    // and the const argument stays untouched.
    zip_error_t copy;
    zip_error_init(&copy);
    zip_error_set(&copy, error.zip_err, error.sys_err);
    const std::string text = what + ": " + zip_error_strerror(&copy);
    const int code = zip_error_code_zip(&copy);
    // Frees the message, which `text` has already copied; every case below throws.
    zip_error_fini(&copy);
    switch (code) {
    case ZIP_ER_NOENT:
        throw FileNotFoundException(textDetail(text));
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_CLOSE:
    case ZIP_ER_RENAME:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_REMOVE:
    case ZIP_ER_EOF:
        throw IOException(textDetail(text));
    case ZIP_ER_MEMORY:
        throw std::bad_alloc();
    default:
        throw PackageFormatException(textDetail(text));
    }
}

void throwZipError(int zipErrorCode, const std::string& what) {
    // A fresh error owns no text yet: nothing to release when the call below throws.
    zip_error_t error;
    // Takes the system error from the current errno where the code calls for one, so call this
    // before anything else can change errno.
    zip_error_init_with_code(&error, zipErrorCode);
    throwZipError(error, what);
}

} // namespace trelvane::ooxml
