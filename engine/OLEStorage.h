#pragma once

#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/CompoundFileWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace trelvane {

// A part of the input the output is written without: its path ("/" between storage and stream
// names, "embedded presentation/" before those of an embedded presentation) and why.
struct DroppedStream {
    std::string stream;
    std::string reason;
    bool operator==(const DroppedStream&) const = default;
};

// Collects what every save made on the creating thread leaves out while it lives (the main
// presentation's and its embedded presentations'); scopes nest, the innermost collects. Without
// a scope nothing is collected.
class DroppedStreamsScope {
public:
    DroppedStreamsScope();
    ~DroppedStreamsScope();
    DroppedStreamsScope(const DroppedStreamsScope&) = delete;
    DroppedStreamsScope& operator=(const DroppedStreamsScope&) = delete;
    const std::vector<DroppedStream>& dropped() const { return dropped_; }

    // Adds an item to the innermost scope, its path behind the scope's current prefix.
    static void note(const std::string& stream, const std::string& reason);

    // While it lives, the paths noted go behind prefix (an embedded presentation's saves).
    class Prefix {
    public:
        explicit Prefix(const std::string& prefix);
        ~Prefix();
        Prefix(const Prefix&) = delete;
        Prefix& operator=(const Prefix&) = delete;

    private:
        std::string outer_;
    };

private:
    std::vector<DroppedStream> dropped_;
    std::string prefix_;
    DroppedStreamsScope* outer_;
};

// The compound file a presentation is read from (input) and the new one it is written to (output).
// The engine never reads and writes one compound file at once.
class OLEStorage {
public:
    OLEStorage() = default;
    OLEStorage(const OLEStorage&) = delete;
    OLEStorage& operator=(const OLEStorage&) = delete;
    virtual ~OLEStorage();

    // Opens a compound file for reading with a shared lock. Throws OLEStorageSharingException when
    // another program has it locked, OLEStorageNotStorageException when it is not a compound file,
    // and Exception with an HRESULT detail for anything else.
    void openStorage(const std::string& path);
    // Starts a new compound file at path (replacing any file there once it is committed).
    void createStorage(const std::string& path);
    // Finishes the output and moves it into place. Without it the output is discarded, so a failed
    // or cancelled job leaves no partial file.
    void commitOutput();
    void releaseInput() { input_.reset(); }
    void releaseOutput() { output_.reset(); }

    cfb::CompoundFileReader& readHandle() const;
    cfb::CompoundFileWriter& writeHandle() const;
    bool hasInput() const { return input_ != nullptr; }
    bool hasOutput() const { return output_ != nullptr; }

    bool hasSubStorage(const std::string& name) const;
    // Copies everything inside the input's sub-storage (streams, storages, its class identifier and
    // state bits) into the output's root storage.
    bool copySubStorage(const std::string& name);
    // Copies every root stream that a presentation does not write itself, then the root's class
    // identifier and state bits. A stream whose chain is too damaged to open, a stream whose name
    // the output cannot store and a storage at the root are left out and noted in the innermost
    // DroppedStreamsScope; a copy that fails once begun throws IOException (naming the stream), so
    // that no output holds a truncated stream.
    void copyRemainingStreams();

private:
    std::shared_ptr<cfb::CompoundFileReader> input_;
    std::unique_ptr<cfb::CompoundFileWriter> output_;
};

// Copies one stream of a compound file into a storage of a new one.
void copyStreamElement(const cfb::CompoundFileReader& from, std::uint32_t entry, cfb::CompoundFileWriter& to,
                       cfb::CompoundFileWriter::NodeId storage);
// Copies everything inside a storage (its elements, class identifier and state bits) into a
// storage of a new compound file.
void copyStorageContents(const cfb::CompoundFileReader& from, std::uint32_t storage, cfb::CompoundFileWriter& to,
                         cfb::CompoundFileWriter::NodeId target);

} // namespace trelvane
