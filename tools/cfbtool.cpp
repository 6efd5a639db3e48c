// Developer command for the compound-file layer: lists, dumps and copies compound files.
//
//   cfbtool ls FILE            every element: path, type, size, class identifier
//   cfbtool streams FILE       the root storage's streams: size TAB name (names with \xNN escapes)
//   cfbtool cat FILE STREAM    a root stream's bytes to standard output
//   cfbtool copy IN OUT        the whole tree (streams, storages, class identifiers) into a new file
//   cfbtool copy-root IN OUT   only the root streams and the root's class identifier
//   cfbtool drop IN OUT NAME   the whole tree without the root stream NAME (\xNN escapes allowed)
//   cfbtool pack OUT NAME=FILE...  a new file whose root streams hold the given files' bytes
#include "engine/OLEStorage.h"
#include "engine/OLEStream.h"
#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/StorageError.h"
#include "streams/Exception.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

using namespace trelvane;

namespace {

// Works on the UTF-8 bytes: control characters and the backslash become \xNN, so a leading U+0005
// prints as \x05 and a backslash as \x5c. Escaping the backslash keeps the text unambiguous, and
// unescape can turn it back. Bytes of non-ASCII characters pass unchanged.
std::string printableName(const std::u16string& name) {
    std::string text;
    for (char ch : cfb::toUtf8(name)) {
        // char may be signed; without the cast a byte such as 0xc3 would be negative and be
        // escaped as a control character.
        auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += ch;
        }
    }
    return text;
}

// Prints the bytes in the order they are held, two hex digits each, without the dashes or
// regrouping of the usual GUID notation.
std::string classIdText(const cfb::ClassId& id) {
    std::string text;
    for (std::uint8_t byte : id) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

// Walks depth first and prints a storage's line before its contents. The path grows with each
// level, from an empty prefix at the root to /A/B for B inside A. Whatever is not a stream is
// treated as a storage and descended into.
void list(const cfb::CompoundFileReader& file, std::uint32_t storage, const std::string& prefix) {
    for (std::uint32_t id : file.children(storage)) {
        const cfb::DirectoryEntry& e = file.entry(id);
        std::string path = prefix + "/" + printableName(e.name);
        if (e.type == cfb::EntryType::Stream) {
            std::cout << "stream  " << e.size << "\t" << path << "\n";
        } else {
            std::cout << "storage " << classIdText(e.classId) << "\t" << path << "\n";
            list(file, id, path);
        }
    }
}

int listCommand(const std::string& path) {
    OLEStorage storage;
    storage.openStorage(path);
    const auto& file = storage.readHandle();
    // list() prints only children, so the root needs its own line.
    std::cout << "root    " << classIdText(file.entry(0).classId) << "\t/\n";
    list(file, cfb::CompoundFileReader::rootId, "");
    return 0;
}

int streamsCommand(const std::string& path) {
    OLEStorage storage;
    storage.openStorage(path);
    const auto& file = storage.readHandle();
    for (std::uint32_t id : file.children(cfb::CompoundFileReader::rootId)) {
        const cfb::DirectoryEntry& e = file.entry(id);
        // Storages are passed over without descending, so nested streams do not appear.
        if (e.type == cfb::EntryType::Stream)
            std::cout << e.size << "\t" << printableName(e.name) << "\n";
    }
    return 0;
}

int catCommand(const std::string& path, const std::string& name) {
    OLEStorage storage;
    storage.openStorage(path);
    OLEStream stream;
    if (!stream.openForRead(storage, name)) {
        // Messages go to standard error, so standard output carries only the stream's bytes.
        std::cerr << "cfbtool: no stream named " << name << "\n";
        return 1;
    }
    std::vector<char> buffer(65536);
    for (;;) {
        std::size_t got = stream.read(buffer.data(), buffer.size());
        // Written before the length test, so the final partial block is not lost: 100000 bytes
        // come as 65536 and then 34464.
        std::fwrite(buffer.data(), 1, got, stdout);
        if (got < buffer.size())
            break;
    }
    return 0;
}

// Reverses the escapes of printableName. A sequence cut off by the end of the text, such as \x5,
// is copied literally, while \xzz makes std::stoi throw, which main reports with exit code 1.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Copies in two passes, the root's streams first and then its storages with their contents. An
// empty dropped name drops nothing, and a name that matches no stream gives a plain copy.
int copyCommand(const std::string& from, const std::string& to, bool rootStreamsOnly, const std::string& dropped = {}) {
    OLEStorage storage;
    storage.openStorage(from);
    storage.createStorage(to);
    const auto& input = storage.readHandle();
    auto& output = storage.writeHandle();
    for (std::uint32_t id : input.children(cfb::CompoundFileReader::rootId)) {
        const cfb::DirectoryEntry& e = input.entry(id);
        // Matches the whole UTF-8 name, with its escapes already decoded by main. Only this pass
        // looks at the name, so a storage that has it is still copied below.
        if (!dropped.empty() && cfb::toUtf8(e.name) == dropped)
            continue;
        try {
            if (e.type == cfb::EntryType::Stream)
                copyStreamElement(input, id, output, cfb::CompoundFileWriter::rootId);
        } catch (const cfb::StorageError& error) {
            // A root stream that fails with StorageError is reported and skipped, and the exit
            // code stays 0. The storage pass has no such handler: an error there ends the command
            // before commitOutput.
            std::cerr << "cfbtool: skipped " << printableName(e.name) << ": " << error.what() << "\n";
        }
    }
    if (!rootStreamsOnly)
        for (std::uint32_t id : input.children(cfb::CompoundFileReader::rootId)) {
            const cfb::DirectoryEntry& e = input.entry(id);
            if (e.type == cfb::EntryType::Storage)
                copyStorageContents(input, id, output, output.createStorage(cfb::CompoundFileWriter::rootId, e.name));
        }
    // The root is nobody's child, so neither pass carries its class identifier and state bits;
    // they are set here, also for copy-root.
    const cfb::DirectoryEntry& root = input.entry(cfb::CompoundFileReader::rootId);
    output.setClassId(cfb::CompoundFileWriter::rootId, root.classId);
    output.setStateBits(cfb::CompoundFileWriter::rootId, root.stateBits);
    // Comes last, once the streams, storages and root properties are in place. An exception on the
    // way skips it.
    storage.commitOutput();
    return 0;
}

// Returns 2, so callers can return it directly and a wrong command line differs from a failed
// operation, which gives 1.
int usage() {
    std::cerr << "usage: cfbtool ls FILE | streams FILE | cat FILE STREAM | copy IN OUT | copy-root IN OUT | drop IN OUT NAME | pack OUT NAME=FILE...\n";
    return 2;
}

int packCommand(const std::string& to, const std::vector<std::string>& items) {
    OLEStorage storage;
    storage.createStorage(to);
    for (const std::string& item : items) {
        // Splits at the first '=', so the file path may contain more of them: a=b=c stores file
        // b=c as stream a. A stream name needing '=' can use \x3d, as escapes are decoded after
        // the split.
        auto split = item.find('=');
        if (split == std::string::npos)
            return usage();
        OLEStream stream;
        if (!stream.create(storage, unescape(item.substr(0, split)))) {
            std::cerr << "cfbtool: cannot create stream " << item.substr(0, split) << "\n";
            return 1;
        }
        FILE* file = std::fopen(item.substr(split + 1).c_str(), "rb");
        if (!file) {
            std::cerr << "cfbtool: cannot read " << item.substr(split + 1) << "\n";
            return 1;
        }
        std::vector<char> buffer(1 << 20);
        std::size_t got;
        // An empty file skips the loop and leaves a stream to which nothing was written.
        while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
            stream.write(buffer.data(), got);
        std::fclose(file);
        // Each stream is closed before the next item is started and before the commit.
        stream.closeWrite();
    }
    storage.commitOutput();
    return 0;
}


} // namespace

int main(int argc, char** argv) {
    // Leaves out the program name, so args[0] is the command and the sizes tested below include
    // it.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "ls")
            return listCommand(args[1]);
        if (args.size() == 2 && args[0] == "streams")
            return streamsCommand(args[1]);
        if (args.size() == 3 && args[0] == "cat")
            return catCommand(args[1], args[2]);
        if (args.size() == 3 && (args[0] == "copy" || args[0] == "copy-root"))
            return copyCommand(args[1], args[2], args[0] == "copy-root");
        // Everything after OUT is an item; with none, pack commits a file without streams.
        if (args.size() >= 2 && args[0] == "pack")
            return packCommand(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        if (args.size() == 4 && args[0] == "drop")
            return copyCommand(args[1], args[2], false, unescape(args[3]));
        // Reached for an unknown command and also for a known one with the wrong number of
        // arguments.
        return usage();
    } catch (const Exception& error) {
        std::cerr << "cfbtool: " << describeException(error) << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "cfbtool: " << error.what() << "\n";
        return 1;
    }
}
