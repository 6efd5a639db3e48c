/*
 * Opens one compound file for reading, creates another for writing, and carries over what a
 * presentation does not write itself. Most failures of the cfb layer become the engine's
 * exceptions here, with the path or stream in their text. The input must be opened and the output
 * created before anything is copied, and commitOutput finishes the output. Content left out by
 * copyRemainingStreams does not fail the save but is noted in DroppedStreams, whose path prefixes
 * are also handled here.
 */
#include "engine/OLEStorage.h"

#include "engine/JobContext.h"
#include "engine/cfb/StorageError.h"
#include "engine/cfb/StreamReader.h"
#include "streams/Exception.h"

#include <array>
#include <string_view>
#include <vector>

namespace trelvane {

namespace {

constexpr std::size_t copyBufferSize = 65536;

std::unique_ptr<ErrorDetail> storageDetail(const cfb::StorageError& error, const std::string& context) {
    return std::make_unique<HRESULTErrorDetail>(error.code(), context);
}

// The streams a presentation writes itself; an empty name is never copied either. Names are
// compared as the format compares them (ignoring case): a stream that differs only in case would
// replace the one the presentation wrote.
bool isWrittenByPresentation(const std::u16string& name) {
    // The \x05 stands in a literal of its own because a hex escape takes in every hex digit that
    // follows: written together with "Document", it would swallow the D and become \x05D, a
    // different character.
    static const std::array<std::u16string_view, 5> names = {u"Current User", u"Pictures", u"PowerPoint Document",
                                                               u"\x05" u"DocumentSummaryInformation",
                                                               u"\x05" u"SummaryInformation"};
    if (name.empty())
        return true;
    for (std::u16string_view known : names)
        if (cfb::compareNames(name, std::u16string(known)) == 0)
            return true;
    return false;
}

// Copies an opened stream of the input into a new root stream of the output. Once the stream is
// created, failures are the engine's exceptions, naming the stream and, for a read, where it failed.
void copyOpenedStream(cfb::StreamReader& reader, const std::u16string& element, cfb::CompoundFileWriter& output,
                      DroppedStreams* dropped) {
    const std::string name = cfb::toUtf8(element);
    std::unique_ptr<cfb::StreamWriter> writer;
    try {
        writer = output.createStream(cfb::CompoundFileWriter::rootId, element);
    } catch (const cfb::StorageError& error) {
        // A name the format cannot store: left out, nothing of it written.
        if (dropped)
            dropped->note(name, std::string("not copied: ") + error.what());
        return;
    }
    try {
        std::vector<std::uint8_t> buffer(copyBufferSize);
        for (;;) {
            std::size_t got = 0;
            try {
                // Reading has a handler of its own so that the message can give the position
                // reached; the outer handler reports failures as writing.
                got = reader.read(buffer.data(), buffer.size());
            } catch (const cfb::StorageError& error) {
                throw IOException(std::make_unique<HRESULTErrorDetail>(
                    error.code(), "reading stream" + defectPlace(reader.tell(), name)));
            }
            writer->write(buffer.data(), got);
            // A short read marks the end. A stream of exactly 65536 bytes takes a second round
            // that reads and writes 0 bytes.
            if (got < buffer.size())
                break;
        }
        // Closed inside the try, so that a failure to finish the stream is reported like a failed
        // write.
        writer->close();
    } catch (const cfb::StorageError& error) {
        throw IOException(storageDetail(error, "writing stream [" + name + "]"));
    } catch (const std::bad_alloc&) {
        throw IOException(std::make_unique<HRESULTErrorDetail>(cfb::result::insufficientMemory,
                                                               "copying stream [" + name + "]"));
    }
}

} // namespace

// With the prefix "embedded presentation/", a stream noted as "Notes" is listed as "embedded
// presentation/Notes".
void DroppedStreams::note(const std::string& stream, const std::string& reason) {
    items_.push_back(DroppedStream{prefix_ + stream, reason});
}

// Prefixes add up when nested. Each object puts back the prefix it found, so they must end in the
// reverse order of their creation.
DroppedStreams::Prefix::Prefix(DroppedStreams& streams, const std::string& prefix)
    : streams_(streams), outer_(streams.prefix_) {
    streams_.prefix_ = outer_ + prefix;
}

DroppedStreams::Prefix::~Prefix() { streams_.prefix_ = outer_; }

// Lets a StorageError pass to the caller, unlike copyOpenedStream; copySubStorage turns it into a
// false result.
void copyStreamElement(const cfb::CompoundFileReader& from, std::uint32_t entry, cfb::CompoundFileWriter& to,
                       cfb::CompoundFileWriter::NodeId storage) {
    auto reader = from.openStream(entry);
    auto writer = to.createStream(storage, from.entry(entry).name);
    std::vector<std::uint8_t> buffer(copyBufferSize);
    for (;;) {
        std::size_t got = reader->read(buffer.data(), buffer.size());
        writer->write(buffer.data(), got);
        if (got < buffer.size())
            break;
    }
    writer->close();
}

// Copies the contents of a storage, not the storage itself: its class id, state bits and children
// go onto target, which must already exist. Each inner storage is created first and then filled by
// the same method.
void copyStorageContents(const cfb::CompoundFileReader& from, std::uint32_t storage, cfb::CompoundFileWriter& to,
                         cfb::CompoundFileWriter::NodeId target) {
    const cfb::DirectoryEntry& source = from.entry(storage);
    to.setClassId(target, source.classId);
    to.setStateBits(target, source.stateBits);
    for (std::uint32_t child : from.children(storage)) {
        const cfb::DirectoryEntry& e = from.entry(child);
        if (e.type == cfb::EntryType::Stream)
            copyStreamElement(from, child, to, target);
        else // the reader bounds how deeply storages nest
            copyStorageContents(from, child, to, to.createStorage(target, e.name));
    }
}

OLEStorage::~OLEStorage() = default;

void OLEStorage::openStorage(const std::string& path) {
    try {
        input_ = cfb::CompoundFileReader::open(path);
    } catch (const cfb::StorageError& error) {
        // Callers can tell a file in use and a file that is no compound file from other failures
        // by the exception type. When opening fails, input_ keeps its earlier value.
        if (error.code() == cfb::result::shareViolation)
            throw OLEStorageSharingException();
        if (error.code() == cfb::result::fileAlreadyExists)
            throw OLEStorageNotStorageException();
        std::string context = "opening storage [" + path + "]";
        // The reader's own text is added only for a defect in the file, where the code alone would
        // not say what is damaged.
        if (cfb::isDefect(error.code()))
            context += std::string(": ") + error.what();
        throw Exception(storageDetail(error, context));
    }
}

void OLEStorage::createStorage(const std::string& path, const std::optional<unsigned>& permissions) {
    try {
        output_ = cfb::CompoundFileWriter::create(path, permissions);
    } catch (const cfb::StorageError& error) {
        if (error.code() == cfb::result::shareViolation)
            throw OLEStorageSharingException();
        throw Exception(storageDetail(error, "creating storage [" + path + "]"));
    }
}

void OLEStorage::commitOutput() {
    // Fetched outside the try, so a missing output is reported as such and not as a failed write.
    cfb::CompoundFileWriter& output = writeHandle();
    try {
        output.commit();
    } catch (const cfb::StorageError& error) {
        throw IOException(storageDetail(error, "writing storage [" + output.path() + "]"));
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an IOException too, so callers meet one type for a failed
        // commit.
        throw IOException(std::make_unique<HRESULTErrorDetail>(cfb::result::insufficientMemory,
                                                               "writing storage [" + output.path() + "]"));
    }
}

// Throws when no input has been opened, so the methods built on it need no null test of their own.
cfb::CompoundFileReader& OLEStorage::readHandle() const {
    if (!input_)
        throw Exception(textDetail("Invalid read stream handle"));
    return *input_;
}

cfb::CompoundFileWriter& OLEStorage::writeHandle() const {
    if (!output_)
        throw Exception(textDetail("Invalid write stream handle"));
    return *output_;
}

bool OLEStorage::hasSubStorage(const std::string& name) const {
    const cfb::CompoundFileReader& input = readHandle();
    // Looks among the direct children of the root. A stream of that name does not count, just as
    // hasStream refuses a storage.
    auto id = input.find(cfb::CompoundFileReader::rootId, cfb::toUtf16(name));
    return id && input.entry(*id).type == cfb::EntryType::Storage;
}

bool OLEStorage::hasStream(const std::string& name) const {
    const cfb::CompoundFileReader& input = readHandle();
    auto id = input.find(cfb::CompoundFileReader::rootId, cfb::toUtf16(name));
    return id && input.entry(*id).type == cfb::EntryType::Stream;
}

// False covers both a missing storage and a copy that failed. In the second case part of the
// contents may already be in the output. A missing input or output still throws.
bool OLEStorage::copySubStorage(const std::string& name) {
    const cfb::CompoundFileReader& input = readHandle();
    cfb::CompoundFileWriter& output = writeHandle();
    auto id = input.find(cfb::CompoundFileReader::rootId, cfb::toUtf16(name));
    if (!id || input.entry(*id).type != cfb::EntryType::Storage)
        return false;
    try {
        // The target is the output's root, so the children land at the top level and the name of
        // the storage does not appear in the output.
        copyStorageContents(input, *id, output, cfb::CompoundFileWriter::rootId);
        return true;
    } catch (const cfb::StorageError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A stream that cannot be opened (its chain is damaged) is left out: nothing of it reaches the
// output, and the job's result lists it. Once a copy has begun, a failure ends the save: the
// output would otherwise hold a truncated stream and pass for a good file.
void OLEStorage::copyRemainingStreams(DroppedStreams* dropped) {
    const cfb::CompoundFileReader& input = readHandle();
    cfb::CompoundFileWriter& output = writeHandle();
    for (std::uint32_t child : input.children(cfb::CompoundFileReader::rootId)) {
        const cfb::DirectoryEntry& e = input.entry(child);
        if (e.type == cfb::EntryType::Storage) {
            // The slash at the end tells a storage from a stream in the list. Without a list the
            // same items are left out, unrecorded.
            if (dropped)
                dropped->note(cfb::toUtf8(e.name) + "/", "storage not copied");
            continue;
        }
        if (e.type != cfb::EntryType::Stream || isWrittenByPresentation(e.name))
            continue;
        std::unique_ptr<cfb::StreamReader> reader;
        try {
            // Opened before the output stream is created, so a stream that fails here leaves not
            // even an empty one behind.
            reader = input.openStream(child);
        } catch (const cfb::StorageError& error) {
            if (dropped)
                dropped->note(cfb::toUtf8(e.name), std::string("cannot be read: ") + error.what());
            continue;
        }
        copyOpenedStream(*reader, e.name, output, dropped);
    }
    // Set last, so the input root's values replace those an earlier copySubStorage put on the
    // output's root.
    const cfb::DirectoryEntry& root = input.entry(cfb::CompoundFileReader::rootId);
    output.setClassId(cfb::CompoundFileWriter::rootId, root.classId);
    output.setStateBits(cfb::CompoundFileWriter::rootId, root.stateBits);
}

} // namespace trelvane
