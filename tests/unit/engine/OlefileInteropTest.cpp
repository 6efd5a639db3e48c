// A file written by the compound-file writer, read back by an independent reader (python3-olefile,
// strict about defects): same elements, sizes, bytes, class identifiers and state bits.
#include "engine/cfb/CompoundFileWriter.h"
#include "engine/cfb/Format.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using cfb::CompoundFileWriter;
using test::Bytes;
using test::classIdFrom;
using test::patternBytes;
using test::ScratchDir;
using test::u16;
using test::writeInChunks;

// An absolute path, so the availability probe and the listing run use the same interpreter
// whatever PATH holds.
constexpr const char* python = "/usr/bin/python3";

// Prints one line per element and one for the root, sorted, then the count of parsing issues.
constexpr const char* listingScript = R"PY(
import sys, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
def esc(text):
    return ''.join(c if 32 <= ord(c) < 127 and c != '\\' else '\\x%02x' % ord(c) for c in text)
lines = ['root %s %08x' % (ole.root.clsid or '-', ole.root.dwUserFlags)]
for entry in ole.listdir(streams=True, storages=True):
    path = '/' + '/'.join(entry)
    if ole.get_type(entry) == olefile.STGTY_STREAM:
        data = ole.openstream(entry).read()
        lines.append('stream %s %d %d %08x %s' % (esc(path), ole.get_size(entry), len(data),
                                                  zlib.crc32(data) & 0xffffffff, data[:8].hex()))
    else:
        node = ole.direntries[ole._find(entry)]
        lines.append('storage %s %s %08x' % (esc(path), node.clsid or '-', node.dwUserFlags))
for line in sorted(lines):
    print(line)
print('issues %d' % len(ole.parsing_issues))
)PY";

// First the interpreter must be executable, then a child process must import the module and exit
// with 0. A system() that returns -1 or a shell killed by a signal also counts as unavailable, so
// the test is skipped, not failed.
bool olefileAvailable() {
    if (::access(python, X_OK) != 0)
        return false;
    std::string command = std::string(python) + " -c 'import olefile' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Failures become part of the returned text: an unsuccessful end appends the raw wait status, so
// the exact comparison in the test fails and shows why.
std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "popen failed";
    char buffer[4096];
    std::size_t got;
    // Reads to the end of the output before pclose(), since a child blocked on a full pipe would
    // never exit.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        output += "\n(exit status " + std::to_string(status) + ")";
    return output;
}

// The class identifier as the reader prints it: little-endian fields, upper-case hex.
std::string classIdText(const cfb::ClassId& id) {
    // The script prints "-" where the reader has no class identifier to show, which is how an
    // all-zero one appears.
    if (std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; }))
        return "-";
    char text[40];
    // Only the first three fields are loaded as integers; bytes 8 to 15 are printed in stored
    // order. The text is 36 characters and its terminator, which fits in 40.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", cfb::loadU32(id.data()),
                  cfb::loadU16(id.data() + 4), cfb::loadU16(id.data() + 6), id[8], id[9], id[10], id[11], id[12],
                  id[13], id[14], id[15]);
    return text;
}

// Must give the same text as esc() in the script: byte 5 becomes the four characters \x05. The
// script works by character and this by byte, so the two agree for ASCII names such as those used
// here.
std::string escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte >= 127 || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string hex32(std::uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

struct ExpectedStream {
    std::string path;
    Bytes data;
};

// The size appears twice because the script prints both the size in the directory and the number
// of bytes it could read. An empty stream has no leading bytes to show, so its line ends in a
// space, as the script's does.
std::string streamLine(const ExpectedStream& s) {
    auto crc = static_cast<std::uint32_t>(::crc32(0L, s.data.data(), static_cast<uInt>(s.data.size())));
    std::string head;
    for (std::size_t i = 0; i < std::min<std::size_t>(8, s.data.size()); ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", s.data[i]);
        head += two;
    }
    return "stream " + escaped(s.path) + " " + std::to_string(s.data.size()) + " " + std::to_string(s.data.size()) +
           " " + hex32(crc) + " " + head;
}

TEST(OlefileInterop, IndependentReaderSeesTheSameElementsBytesAndIdentities) {
    if (!olefileAvailable())
        GTEST_SKIP() << python << " with the olefile module is not available";
    ScratchDir dir;
    const std::string path = dir.file("interop.cfb");
    // The sizes sit on the format's boundaries: 63 is one less than a 64-byte mini sector, and
    // 4095 and 4096 lie on either side of the mini stream cutoff. The big stream has 8392929
    // bytes, which is 16393 sectors of 512 bytes; at 128 entries per FAT sector that needs at
    // least 129 of them, more than the 109 the header can list.
    std::vector<ExpectedStream> streams = {
        {"/\x05SummaryInformation", patternBytes(300, 1)},
        {"/Mini", patternBytes(63, 2)},
        {"/Regular", patternBytes(70000, 3)},
        {"/Empty", {}},
        {"/Big", patternBytes(8 * 1024 * 1024 + 4321, 4)}, // more than 109 FAT sectors
        {"/Objects/Inner", patternBytes(4095, 5)},
        {"/Objects/AtCutoff", patternBytes(4096, 6)},
        {"/Objects/Deeper/Deepest", patternBytes(1, 7)},
    };
    {
        // The writer lives in its own scope, so it is committed and destroyed before the reader
        // opens the file.
        auto writer = CompoundFileWriter::create(path);
        writer->setClassId(CompoundFileWriter::rootId, classIdFrom(0x11));
        writer->setStateBits(CompoundFileWriter::rootId, 0x00C0FFEE);
        auto objects = writer->createStorage(CompoundFileWriter::rootId, u"Objects");
        writer->setClassId(objects, classIdFrom(0x21));
        writer->setStateBits(objects, 0x12345678);
        auto deeper = writer->createStorage(objects, u"Deeper");
        for (const auto& s : streams) {
            std::string name = s.path.substr(s.path.rfind('/') + 1);
            // rfind(prefix, 0) == 0 tests for a prefix. The longer one comes first, because
            // "/Objects/Deeper/Deepest" also starts with "/Objects/".
            CompoundFileWriter::NodeId parent = s.path.rfind("/Objects/Deeper/", 0) == 0 ? deeper
                                                : s.path.rfind("/Objects/", 0) == 0      ? objects
                                                                                         : CompoundFileWriter::rootId;
            writeInChunks(*writer->createStream(parent, u16(name)), s.data, 100000);
        }
        writer->commit();
    }

    // Deeper was given neither a class identifier nor state bits, so "-" and zero are expected for
    // it.
    std::vector<std::string> expected = {
        "root " + classIdText(classIdFrom(0x11)) + " " + hex32(0x00C0FFEE),
        "storage /Objects " + classIdText(classIdFrom(0x21)) + " " + hex32(0x12345678),
        "storage /Objects/Deeper - " + hex32(0),
    };
    for (const auto& s : streams)
        expected.push_back(streamLine(s));
    // Both sides sort text that is already escaped, so the order is the same in C++ and Python.
    // The issue count is added afterwards because the script prints it last.
    std::sort(expected.begin(), expected.end());
    std::string expectedText;
    for (const auto& line : expected)
        expectedText += line + "\n";
    expectedText += "issues 0\n";

    const std::string script = dir.file("list.py");
    test::writeFile(script, Bytes(listingScript, listingScript + std::char_traits<char>::length(listingScript)));
    // Standard error is merged into the output, so a Python traceback shows up in the failed
    // comparison.
    EXPECT_EQ(runCommand(std::string(python) + " '" + script + "' '" + path + "' 2>&1"), expectedText);
}

} // namespace
} // namespace trelvane
