/*
 * Checks the CRC-32 and MD4 code against known values and, for the CRC, against zlib. Each input
 * is fed in several piece sizes, since the result must depend on the bytes alone and not on how
 * calls divide them. The two output streams pass what they get on to a MemoryOutputStream, whose
 * content is compared with the input in most of these tests. CRCOutputStream keeps its own sum,
 * while MD4OutputStream feeds a digest that the test owns and finishes itself.
 */
#include "streams/CRCOutputStream.h"
#include "streams/MD4Digest.h"
#include "streams/MD4OutputStream.h"
#include "streams/MemoryOutputStream.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace trelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::patternBytes;

// Takes the characters without a terminator, so an empty text gives an empty vector.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The inner call returns zlib's start value. The cast to uInt requires the size to fit that type,
// which the sizes used here, up to 1000003, do.
std::uint32_t zlibCrc(const Bytes& data) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

// Writes data in pieces of the given size (0: all at once), the last piece possibly shorter.
void writeInPieces(OutputStream& stream, const Bytes& data, std::size_t piece) {
    // The lower bound of 1 keeps the step above 0 for empty data. In that case the loop makes no
    // write call at all.
    if (piece == 0)
        piece = std::max<std::size_t>(data.size(), 1);
    // Nine bytes in pieces of 4 are written as 4, 4 and 1.
    for (std::size_t done = 0; done < data.size(); done += piece)
        stream.write(data.data() + done, std::min(piece, data.size() - done));
}

// ---- CRCOutputStream ----

struct CrcCase {
    const char* name;
    Bytes data;
    std::uint32_t crc;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const CrcCase& c, std::ostream* out) {
    *out << c.name;
}

class CrcKnownValue : public testing::TestWithParam<CrcCase> {};

TEST_P(CrcKnownValue, MatchesAndPassesBytesOn) {
    // The sum must carry over from one write to the next: the nine digits arrive whole, one by
    // one, as 4 + 4 + 1 and as 7 + 2.
    for (std::size_t piece : {0, 1, 4, 7}) {
        MemoryOutputStream sink;
        CRCOutputStream stream(sink);
        writeInPieces(stream, GetParam().data, piece);
        // The sum can be read at any time from the live stream; no closing or finishing call comes
        // first.
        EXPECT_EQ(stream.crc(), GetParam().crc) << "piece " << piece;
        EXPECT_EQ(sink.data(), GetParam().data) << "piece " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, CrcKnownValue,
    testing::Values(CrcCase{"Empty", {}, 0x00000000u}, CrcCase{"Digits", bytesOf("123456789"), 0xCBF43926u},
                    CrcCase{"LetterA", bytesOf("a"), 0xE8B7BE43u},
                    CrcCase{"Fox", bytesOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u}),
    [](const testing::TestParamInfo<CrcCase>& tp) { return std::string(tp.param.name); });

class CrcAgainstZlib : public testing::TestWithParam<std::size_t> {};

TEST_P(CrcAgainstZlib, SameAsZlibCrc32) {
    Bytes data = patternBytes(GetParam(), 11);
    MemoryOutputStream sink;
    CRCOutputStream stream(sink);
    // The sizes are set around this piece length: 999 is one short write, 1001 is 1000 + 1, and
    // 1000003 is a thousand full pieces and 3 bytes.
    writeInPieces(stream, data, 1000);
    EXPECT_EQ(stream.crc(), zlibCrc(data));
    EXPECT_EQ(sink.data(), data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CrcAgainstZlib, testing::Values(1, 999, 1000, 1001, 65536, 1000003));

TEST(CRCOutputStream, WriteByteCountsToo) {
    MemoryOutputStream sink;
    CRCOutputStream stream(sink);
    // The range-based loop keeps the temporary string alive until it ends.
    for (char c : std::string("123456789"))
        stream.writeByte(static_cast<std::uint8_t>(c));
    EXPECT_EQ(stream.crc(), 0xCBF43926u);
    EXPECT_EQ(sink.data(), bytesOf("123456789"));
}

// ---- MD4 ----

struct MD4Case {
    const char* name;
    std::string input;
    // Lower case, because it is compared as text with what hexOf prints.
    const char* hex;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const MD4Case& c, std::ostream* out) {
    *out << c.name;
}

// Expects 16 readable bytes behind the pointer and has no means to check that.
std::string hexOf(const std::uint8_t* digest) {
    std::string text;
    // Room for two digits and the terminator that snprintf adds. The format keeps leading zeros,
    // so a byte of 4 becomes "04" and the text has 32 characters.
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

// MD4 works on blocks of 64 bytes and appends at least one marker byte and an 8-byte length. 55 +
// 1 + 8 just fills a block, while 56 needs another; 119 and 120 repeat this one block later.
class MD4Vector : public testing::TestWithParam<MD4Case> {};

TEST_P(MD4Vector, WholeInput) {
    const std::string& input = GetParam().input;
    // The returned array is a temporary that lives to the end of the full expression, long enough
    // for hexOf to read it.
    EXPECT_EQ(hexOf(MD4Digest::digestOf(input.data(), input.size()).data()), GetParam().hex);
}

TEST_P(MD4Vector, InputInPieces) {
    const std::string& input = GetParam().input;
    // Pieces of 63, 64 and 65 end just before, on and just after a block boundary. The empty input
    // leads to no update, so final alone must give its digest.
    for (std::size_t piece : {1, 3, 63, 64, 65}) {
        MD4Digest digest;
        for (std::size_t done = 0; done < input.size(); done += piece)
            digest.update(input.data() + done, std::min(piece, input.size() - done));
        std::uint8_t out[16];
        digest.final(out);
        EXPECT_EQ(hexOf(out), GetParam().hex) << "piece " << piece;
    }
}

TEST_P(MD4Vector, ThroughTheOutputStream) {
    Bytes input = bytesOf(GetParam().input);
    for (std::size_t piece : {0, 1, 63, 64, 65}) {
        MD4Digest digest;
        MemoryOutputStream sink;
        {
            // The stream only refers to the digest, which outlives it and still holds the state
            // after the stream is gone.
            MD4OutputStream stream(sink, digest);
            writeInPieces(stream, input, piece);
        }
        std::uint8_t out[16];
        digest.final(out);
        EXPECT_EQ(hexOf(out), GetParam().hex) << "piece " << piece;
        EXPECT_EQ(sink.data(), input) << "piece " << piece;
    }
}

TEST_P(MD4Vector, WriteByteThroughTheOutputStream) {
    MD4Digest digest;
    MemoryOutputStream sink;
    MD4OutputStream stream(sink, digest);
    for (char c : GetParam().input)
        stream.writeByte(static_cast<std::uint8_t>(c));
    std::uint8_t out[16];
    // Here the stream still exists when the digest is finished, so each byte must have reached the
    // digest during its own writeByte call.
    digest.final(out);
    EXPECT_EQ(hexOf(out), GetParam().hex);
}

// The seven RFC 1320 vectors, then runs of "a" around the block and padding boundaries.
INSTANTIATE_TEST_SUITE_P(
    Vectors, MD4Vector,
    testing::Values(MD4Case{"Empty", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
                    MD4Case{"A", "a", "bde52cb31de33e46245e05fbdbd6fb24"},
                    MD4Case{"Abc", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
                    MD4Case{"MessageDigest", "message digest", "d9130a8164549fe818874806e1c7014b"},
                    MD4Case{"Alphabet", "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
                    MD4Case{"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                            "043f8582f241db351ce627e153e7f0e4"},
                    MD4Case{
                        "Digits80",
                        "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                        "e33b4ddc9c38f2199c3e7b164fcc0536"},
                    MD4Case{"A55", std::string(55, 'a'), "c889c81dd86c4d2e025778944ea02881"},
                    MD4Case{"A56", std::string(56, 'a'), "d5f9a9e9257077a5f08b0b92f348b0ad"},
                    MD4Case{"A57", std::string(57, 'a'), "872097e6f78e3b53f890459d03bc6fb7"},
                    MD4Case{"A63", std::string(63, 'a'), "7ea3da77432d44c323671097d1348fc8"},
                    MD4Case{"A64", std::string(64, 'a'), "52f5076fabd22680234a3fa9f9dc5732"},
                    MD4Case{"A65", std::string(65, 'a'), "330e377bf231f3cacfecc2c182fe7e5b"},
                    MD4Case{"A119", std::string(119, 'a'), "e65dd227ccef97fa1d34d70189120f76"},
                    MD4Case{"A120", std::string(120, 'a'), "b03ddbd470b47c013e0c7ab2ddd763db"},
                    MD4Case{"A1000", std::string(1000, 'a'), "5f1bf26a8067c9159b91f1440f7c9e8a"}),
    [](const testing::TestParamInfo<MD4Case>& tp) { return std::string(tp.param.name); });

TEST(MD4Digest, SecondFinalGivesTheSameDigest) {
    MD4Digest digest;
    digest.update("abc", 3);
    std::uint8_t first[16];
    std::uint8_t second[16];
    digest.final(first);
    // Finishing pads the input; a second call must not pad again but return the same 16 bytes.
    digest.final(second);
    EXPECT_EQ(hexOf(first), "a448017aaf21d8525fc10ae87aa6729d");
    EXPECT_EQ(hexOf(second), hexOf(first));
}

TEST(MD4Digest, UpdateAfterFinalThrows) {
    MD4Digest digest;
    std::uint8_t out[16];
    digest.final(out);
    // A finished digest takes no more input, even if it had received none before.
    EXPECT_THROW(digest.update("a", 1), std::logic_error);
}

TEST(MD4Digest, UnevenPiecesOfALongInput) {
    Bytes data = patternBytes(100000, 3);
    std::array<std::uint8_t, 16> whole = MD4Digest::digestOf(data.data(), data.size());
    MD4Digest digest;
    std::size_t done = 0;
    // The piece sizes run 0, 5, 40, 85 and then repeat, as 85 * 7 + 5 = 600 leaves 0. Empty
    // updates are thus part of the test, and each round still advances 130 bytes, two more than
    // two blocks, so the cuts move through the block.
    for (std::size_t piece = 0; done < data.size(); piece = (piece * 7 + 5) % 200) {
        // Cuts the last piece to what is left: after 769 rounds 30 bytes remain, taken as 0, 5 and
        // 25.
        std::size_t take = std::min(piece, data.size() - done);
        digest.update(data.data() + done, take);
        done += take;
    }
    std::uint8_t out[16];
    digest.final(out);
    EXPECT_EQ(hexOf(out), hexOf(whole.data()));
}

} // namespace
} // namespace trelvane
