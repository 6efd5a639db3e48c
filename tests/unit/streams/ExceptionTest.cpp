/*
 * Pins down the text, class relations and copy behaviour of the stream exceptions and the error
 * details they carry. Three tables drive parameterized suites: a row holds a callable plus the
 * expected text, and the test body runs the callable and compares. Exceptions are checked first
 * without a detail and then with one, which describeException() appends in square brackets and
 * what() has to repeat. The plain tests after the tables cover catch order, the lifetime and
 * address of the what() text, and who owns the detail after copy, assignment, move and rethrow.
 */
#include "streams/Exception.h"
#include "streams/ErrorDetail.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace trelvane {
namespace {

// ---- message() of every exception class ----

struct MessageCase {
    // Becomes the last part of the generated test name, so it may hold only letters, digits and
    // underscores and must be unique within its table.
    const char* name;
    // A factory rather than an object: GoogleTest copies parameters, which a unique_ptr would not
    // allow, and each test gets a fresh instance that it may modify.
    std::function<std::unique_ptr<Exception>()> make;
    const char* text;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const MessageCase& c, std::ostream* out) {
    *out << c.name;
}

// The lambda builds an E, and the std::function return type converts its unique_ptr to one of the
// base class. It compiles only for classes that have a default constructor and derive publicly
// from Exception.
template <typename E> std::function<std::unique_ptr<Exception>()> maker() {
    return [] { return std::make_unique<E>(); };
}

class ExceptionMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(ExceptionMessage, HasExactTextAndDescribesWithoutDetail) {
    std::unique_ptr<Exception> exception = GetParam().make();
    EXPECT_EQ(exception->message(), GetParam().text);
    EXPECT_EQ(exception->detail(), nullptr);
    // Without a detail the description is the bare message: no brackets and no trailing space.
    EXPECT_EQ(describeException(*exception), GetParam().text);
    EXPECT_STREQ(exception->what(), GetParam().text);
}

// The assignment runs through the base class, so it brings in the detail but leaves the dynamic
// type alone. message() therefore still answers for the derived class: the IOException row must
// give "I/O exception [because]", not "General exception [because]".
TEST_P(ExceptionMessage, DescribesWithDetailInBrackets) {
    // Copy-assigning a detail onto a default-constructed instance of the same class.
    std::unique_ptr<Exception> exception = GetParam().make();
    *exception = Exception(textDetail("because"));
    EXPECT_EQ(describeException(*exception), std::string(GetParam().text) + " [because]");
    EXPECT_EQ(std::string(exception->what()), std::string(GetParam().text) + " [because]");
}

INSTANTIATE_TEST_SUITE_P(
    AllClasses, ExceptionMessage,
    testing::Values(
        MessageCase{"Exception", maker<Exception>(), "General exception"},
        MessageCase{"IOException", maker<IOException>(), "I/O exception"},
        MessageCase{"FileNotFoundException", maker<FileNotFoundException>(), "File not found"},
        MessageCase{"FileCreateException", maker<FileCreateException>(), "File creation failed"},
        MessageCase{"SeekNotSupportedException", maker<SeekNotSupportedException>(),
                    "Seek not supported for this stream type"},
        MessageCase{"UnexpectedEOFException", maker<UnexpectedEOFException>(), "Unexpected end of stream"},
        MessageCase{"OLEStorageException", maker<OLEStorageException>(), "OLE storage exception"},
        MessageCase{"OLEStorageSharingException", maker<OLEStorageSharingException>(),
                    "OLE storage sharing violation"},
        MessageCase{"OLEStorageNotStorageException", maker<OLEStorageNotStorageException>(),
                    "The file exists but is not a storage object"},
        MessageCase{"OldVersionException", maker<OldVersionException>(), "Old version of PowerPoint"},
        MessageCase{"RasterImageException", maker<RasterImageException>(),
                    "Raster image processing exception"},
        MessageCase{"CMYKJpegNotSupportedException", maker<CMYKJpegNotSupportedException>(),
                    "CMYK JPEG not supported exception"},
        MessageCase{"MAPIException", maker<MAPIException>(), "MAPI exception"},
        MessageCase{"MAPINotLoadedException", maker<MAPINotLoadedException>(), "MAPI not loaded exception"}),
    [](const testing::TestParamInfo<MessageCase>& tp) { return std::string(tp.param.name); });

// ---- describe() and code() of every detail class ----

struct DetailCase {
    const char* name;
    std::function<std::unique_ptr<ErrorDetail>()> make;
    // Signed, while the HRESULT rows are written as unsigned constants, hence their casts:
    // 0x80030020 is expected back as -2147287008.
    std::int32_t code;
    const char* text;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const DetailCase& c, std::ostream* out) {
    *out << c.name;
}

class ErrorDetailText : public testing::TestWithParam<DetailCase> {};

TEST_P(ErrorDetailText, DescribesAndReportsCode) {
    std::unique_ptr<ErrorDetail> detail = GetParam().make();
    EXPECT_EQ(detail->describe(), GetParam().text);
    EXPECT_EQ(detail->code(), GetParam().code);
}

TEST_P(ErrorDetailText, CloneDescribesTheSame) {
    std::unique_ptr<ErrorDetail> detail = GetParam().make();
    std::unique_ptr<ErrorDetail> copy = detail->clone();
    // The original goes before the copy is queried, so a clone that merely pointed at the
    // original's text would fail here, at least under a memory checker.
    detail.reset();
    EXPECT_EQ(copy->describe(), GetParam().text);
    EXPECT_EQ(copy->code(), GetParam().code);
}

// Arguments are taken and captured by value because the factory runs long after the temporaries in
// the table have gone. Each call passes the stored values on as const, so one factory can build
// several equal details.
template <typename D, typename... Args> std::function<std::unique_ptr<ErrorDetail>()> detailOf(Args... args) {
    return [=] { return std::make_unique<D>(args...); };
}

// The rows cover each branch of the text: an empty context or message adds no " - " part, zlib
// codes without an expected name print as plain numbers, and string details report code 0. For the
// negative HRESULT, -2147024882 + 4294967296 = 2147942414, which is 8007000e in hexadecimal. Zero
// prints as a single 0, so the digits are not padded to eight. The errno texts are the system's
// own wording and depend on the platform's C library.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, ErrorDetailText,
    testing::Values(
        DetailCase{"HresultWithoutContext", detailOf<HRESULTErrorDetail>(0x80030020u, std::string()),
                   static_cast<std::int32_t>(0x80030020u), "HRESULT(80030020)"},
        DetailCase{"HresultWithContext",
                   detailOf<HRESULTErrorDetail>(0x80030002u, std::string("opening storage [/x/y.ppt]")),
                   static_cast<std::int32_t>(0x80030002u), "HRESULT(80030002) - opening storage [/x/y.ppt]"},
        // A negative 32-bit result prints as its unsigned bit pattern, in lower case.
        DetailCase{"HresultNegativeLowerCaseHex",
                   detailOf<HRESULTErrorDetail>(static_cast<std::uint32_t>(-2147024882), std::string()),
                   -2147024882, "HRESULT(8007000e)"},
        DetailCase{"HresultSuccess", detailOf<HRESULTErrorDetail>(0u, std::string()), 0, "HRESULT(0)"},
        DetailCase{"ZlibStreamError", detailOf<ZlibErrorDetail>(-2, std::string()), -2,
                   "zlib(Z_STREAM_ERROR)"},
        DetailCase{"ZlibDataError", detailOf<ZlibErrorDetail>(-3, std::string()), -3, "zlib(Z_DATA_ERROR)"},
        DetailCase{"ZlibMemError", detailOf<ZlibErrorDetail>(-4, std::string()), -4, "zlib(Z_MEM_ERROR)"},
        DetailCase{"ZlibBufError", detailOf<ZlibErrorDetail>(-5, std::string()), -5, "zlib(Z_BUF_ERROR)"},
        DetailCase{"ZlibVersionError", detailOf<ZlibErrorDetail>(-6, std::string()), -6,
                   "zlib(Z_VERSION_ERROR)"},
        DetailCase{"ZlibUnnamedCode", detailOf<ZlibErrorDetail>(2, std::string()), 2, "zlib(2)"},
        DetailCase{"ZlibNegativeUnnamedCode", detailOf<ZlibErrorDetail>(-1, std::string()), -1, "zlib(-1)"},
        DetailCase{"ZlibWithMessage", detailOf<ZlibErrorDetail>(-3, std::string("incorrect header check")),
                   -3, "zlib(Z_DATA_ERROR) - incorrect header check"},
        DetailCase{"ErrnoNoSuchFile", detailOf<ErrnoErrorDetail>(2), 2,
                   "errno(2) - No such file or directory"},
        DetailCase{"ErrnoPermission", detailOf<ErrnoErrorDetail>(13), 13, "errno(13) - Permission denied"},
        DetailCase{"StringText", detailOf<StringErrorDetail>(std::string("Error setting the seek pointer")),
                   0, "Error setting the seek pointer"},
        DetailCase{"StringEmpty", detailOf<StringErrorDetail>(std::string()), 0, ""}),
    [](const testing::TestParamInfo<DetailCase>& tp) { return std::string(tp.param.name); });

// describe() merges these parts into one string; the accessors have to return them unchanged,
// without the code or the separator.
TEST(ErrorDetailAccessors, ExposeContextAndMessage) {
    HRESULTErrorDetail hresult(0x80030002u, "opening storage");
    EXPECT_EQ(hresult.context(), "opening storage");
    ZlibErrorDetail zlib(-3, "invalid block type");
    EXPECT_EQ(zlib.message(), "invalid block type");
}

// ---- describeException ----

TEST(DescribeException, JoinsMessageAndDetail) {
    EXPECT_EQ(describeException(IOException()), "I/O exception");
    EXPECT_EQ(describeException(FileNotFoundException(std::make_unique<ErrnoErrorDetail>(2))),
              "File not found [errno(2) - No such file or directory]");
    EXPECT_EQ(
        describeException(OLEStorageException(std::make_unique<HRESULTErrorDetail>(0x80030002u, "a.ppt"))),
        "OLE storage exception [HRESULT(80030002) - a.ppt]");
    EXPECT_EQ(describeException(IOException(std::make_unique<ZlibErrorDetail>(-3, "incorrect header check"))),
              "I/O exception [zlib(Z_DATA_ERROR) - incorrect header check]");
}

// Offsets print in upper case with a 0x prefix, unlike the bare lower-case digits of an HRESULT,
// and offset 0 is still named.
TEST(DescribeException, DefectDetailNamesTheOffsetInHexadecimalAndTheStream) {
    EXPECT_EQ(
        describeException(IOException(defectDetail("Record length overrun", 0x1A2B, "PowerPoint Document"))),
        "I/O exception [Record length overrun at offset 0x1A2B in PowerPoint Document]");
    EXPECT_EQ(describeException(IOException(defectDetail("Error reading picture", 0, "Pictures"))),
              "I/O exception [Error reading picture at offset 0x0 in Pictures]");
    // The value needs 36 bits, so an offset cut to 32 bits would print as 0xFFFFFFFF. The result
    // starts with a space because it is meant to follow directly after a description.
    EXPECT_EQ(defectPlace(0xFFFFFFFFFull, "Data"), " at offset 0xFFFFFFFFF in Data");
}

// The test never deletes the detail, so the exception has to take ownership of the pointer. The
// text comparison alone would not reveal a leak.
TEST(DescribeException, TakesARawDetailPointer) {
    Exception exception(new StringErrorDetail("owned"));
    EXPECT_EQ(describeException(exception), "General exception [owned]");
}

// ---- catching by a base class ----

struct CatchCase {
    const char* name;
    // Returns the description made inside the handler. An exception that the handler does not
    // match leaves the function, and GoogleTest reports the test as failed.
    std::function<std::string()> throwAndCatch;
    const char* described;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const CatchCase& c, std::ostream* out) {
    *out << c.name;
}

class CatchByBase : public testing::TestWithParam<CatchCase> {};

TEST_P(CatchByBase, CaughtAndDescribedAsTheThrownClass) {
    EXPECT_EQ(GetParam().throwAndCatch(), GetParam().described);
}

// Catching by reference keeps the thrown object whole, so the description comes from Thrown
// although the handler knows only Caught. If Thrown stopped deriving from Caught this would still
// compile, but the exception would escape.
template <typename Thrown, typename Caught> std::function<std::string()> throwAs() {
    return [] {
        try {
            throw Thrown(textDetail("d"));
        } catch (const Caught& caught) {
            return describeException(caught);
        }
    };
}

// Caught only by the standard root: what() gives the thrown class's description.
template <typename Thrown> std::function<std::string()> throwAsStandard() {
    return [] {
        try {
            throw Thrown(textDetail("d"));
        } catch (const std::exception& caught) {
            // std::exception offers neither message() nor detail(), so the virtual what() is the
            // sole source of text. It is copied into a string because the exception object is
            // destroyed when the handler ends.
            return std::string(caught.what());
        }
    };
}

// Each row pairs a thrown class with a base that callers may catch instead. The expected text is
// that of the thrown class, so a row fails both when the inheritance changes and when the
// description falls back to the base message.
INSTANTIATE_TEST_SUITE_P(
    Hierarchy, CatchByBase,
    testing::Values(
        CatchCase{"FileNotFoundAsIO", throwAs<FileNotFoundException, IOException>(), "File not found [d]"},
        CatchCase{"FileCreateAsIO", throwAs<FileCreateException, IOException>(), "File creation failed [d]"},
        CatchCase{"SeekAsIO", throwAs<SeekNotSupportedException, IOException>(),
                  "Seek not supported for this stream type [d]"},
        CatchCase{"EOFAsIO", throwAs<UnexpectedEOFException, IOException>(), "Unexpected end of stream [d]"},
        CatchCase{"FileNotFoundAsRoot", throwAs<FileNotFoundException, Exception>(), "File not found [d]"},
        CatchCase{"SharingAsStorage", throwAs<OLEStorageSharingException, OLEStorageException>(),
                  "OLE storage sharing violation [d]"},
        CatchCase{"NotStorageAsStorage", throwAs<OLEStorageNotStorageException, OLEStorageException>(),
                  "The file exists but is not a storage object [d]"},
        CatchCase{"OldVersionAsRoot", throwAs<OldVersionException, Exception>(),
                  "Old version of PowerPoint [d]"},
        CatchCase{"CmykAsRaster", throwAs<CMYKJpegNotSupportedException, RasterImageException>(),
                  "CMYK JPEG not supported exception [d]"},
        CatchCase{"NotLoadedAsMapi", throwAs<MAPINotLoadedException, MAPIException>(),
                  "MAPI not loaded exception [d]"},
        CatchCase{"RootAsStandard", throwAsStandard<Exception>(), "General exception [d]"},
        CatchCase{"FileNotFoundAsStandard", throwAsStandard<FileNotFoundException>(), "File not found [d]"},
        CatchCase{"SharingAsStandard", throwAsStandard<OLEStorageSharingException>(),
                  "OLE storage sharing violation [d]"},
        CatchCase{"CmykAsStandard", throwAsStandard<CMYKJpegNotSupportedException>(),
                  "CMYK JPEG not supported exception [d]"},
        CatchCase{"NotLoadedAsStandard", throwAsStandard<MAPINotLoadedException>(),
                  "MAPI not loaded exception [d]"}),
    [](const testing::TestParamInfo<CatchCase>& tp) { return std::string(tp.param.name); });

// Handlers are tried in the order written and both match here, since a FileNotFoundException is
// also an IOException. With the two swapped, the general one would win.
TEST(CatchHandlers, MostSpecificHandlerFirstIsChosen) {
    std::string chosen;
    try {
        throw FileNotFoundException();
    } catch (const FileNotFoundException&) {
        chosen = "FileNotFoundException";
    } catch (const IOException&) {
        chosen = "IOException";
    }
    EXPECT_EQ(chosen, "FileNotFoundException");
}

TEST(CatchHandlers, SiblingClassIsNotCaught) {
    // The lambda returns false only if the IOException handler wrongly matches; EXPECT_THROW then
    // fails because nothing was thrown.
    auto attempt = [] {
        try {
            throw OLEStorageException();
        } catch (const IOException&) {
            return false;
        }
    };
    EXPECT_THROW(attempt(), OLEStorageException);
}

// ---- what() ----

TEST(ExceptionWhat, SameTextAtTheSameAddressOnEveryCall) {
    const IOException exception(textDetail("kept"));
    const char* first = exception.what();
    EXPECT_STREQ(first, "I/O exception [kept]");
    // Compares the pointers, not the characters: callers may hold on to the first result while the
    // unchanged exception lives.
    EXPECT_EQ(exception.what(), first);
}

TEST(ExceptionWhat, FollowsAnAssignedDetail) {
    IOException exception(textDetail("old"));
    // Calling what() before the assignment matters: it gives the exception a chance to store its
    // text, which the assignment must then replace.
    EXPECT_STREQ(exception.what(), "I/O exception [old]");
    exception = IOException(textDetail("new"));
    EXPECT_STREQ(exception.what(), "I/O exception [new]");
    const IOException copy(exception);
    EXPECT_STREQ(copy.what(), "I/O exception [new]");
    // The copy needs text storage of its own, otherwise its what() would depend on the lifetime of
    // the source.
    EXPECT_NE(copy.what(), exception.what());
}

TEST(ExceptionWhat, FirstCallsFromTwoThreadsAgree) {
    const FileNotFoundException exception(std::make_unique<ErrnoErrorDetail>(2));
    const char* fromThread = nullptr;
    {
        // The jthread joins when the block closes, so fromThread is written before it is read
        // below. The call on the main thread may overlap with this one, and both must end up with
        // the same stored text.
        std::jthread other([&] { fromThread = exception.what(); });
        const char* here = exception.what();
        EXPECT_STREQ(here, "File not found [errno(2) - No such file or directory]");
    }
    EXPECT_EQ(fromThread, exception.what());
}

// ---- ownership of the detail ----

TEST(ExceptionCopy, DeepCopiesTheDetail) {
    // Held by pointer so that the original can be destroyed before the copy is read.
    auto original =
        std::make_unique<IOException>(std::make_unique<ZlibErrorDetail>(-3, "incorrect data check"));
    IOException copy(*original);
    ASSERT_NE(copy.detail(), nullptr);
    EXPECT_NE(copy.detail(), original->detail());
    original.reset();
    EXPECT_EQ(describeException(copy), "I/O exception [zlib(Z_DATA_ERROR) - incorrect data check]");
    // The cast shows that the copy keeps the concrete detail class, and not just its rendered
    // text.
    const auto* zlib = dynamic_cast<const ZlibErrorDetail*>(copy.detail());
    ASSERT_NE(zlib, nullptr);
    EXPECT_EQ(zlib->message(), "incorrect data check");
}

TEST(ExceptionCopy, AssignmentDeepCopiesAndReplaces) {
    IOException target(textDetail("old"));
    {
        IOException source(std::make_unique<ErrnoErrorDetail>(2));
        // The source dies at the end of this block, so the description checked afterwards can come
        // only from the target's own detail.
        target = source;
        EXPECT_NE(target.detail(), source.detail());
    }
    EXPECT_EQ(describeException(target), "I/O exception [errno(2) - No such file or directory]");

    IOException empty;
    // Assigning from an exception without a detail clears the old one instead of keeping it.
    target = empty;
    EXPECT_EQ(target.detail(), nullptr);
}

TEST(ExceptionCopy, SelfAssignmentKeepsTheDetail) {
    IOException exception(textDetail("kept"));
    IOException& alias = exception;
    // Both sides are the same object. An assignment that released the old detail before cloning
    // the right-hand one would lose the text here.
    exception = alias;
    EXPECT_EQ(describeException(exception), "I/O exception [kept]");
}

TEST(ExceptionCopy, MoveTransfersTheDetail) {
    IOException source(textDetail("moved"));
    // The address is noted before the move: finding it again in the target proves that the detail
    // was handed over and not cloned.
    const ErrorDetail* detail = source.detail();
    IOException target(std::move(source));
    EXPECT_EQ(target.detail(), detail);
    EXPECT_EQ(describeException(target), "I/O exception [moved]");
}

TEST(ExceptionCopy, RethrownCopyKeepsTheDetail) {
    std::string described;
    try {
        try {
            throw FileNotFoundException(std::make_unique<ErrnoErrorDetail>(2));
        } catch (const IOException& inner) {
            // Builds a new IOException from the caught reference. A bare throw would pass on the
            // original object instead, and the outer handler would then describe it as "File not
            // found".
            throw IOException(inner);
        }
    } catch (const IOException& outer) {
        described = describeException(outer);
    }
    // Slicing to IOException keeps the detail but not the derived message.
    EXPECT_EQ(described, "I/O exception [errno(2) - No such file or directory]");
}

} // namespace
} // namespace trelvane
