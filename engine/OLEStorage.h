#pragma once

#include "engine/api/JobResult.h"
#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/CompoundFileWriter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvane {

class DroppedStreams;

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
    // Starts a new compound file at path (replacing any file there once it is committed), with
    // these permission bits when given (CompoundFileWriter::create).
    void createStorage(const std::string& path, const std::optional<unsigned>& permissions = std::nullopt);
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
    // Whether the input's root holds a stream of that name.
    bool hasStream(const std::string& name) const;
    // Copies everything inside the input's sub-storage (streams, storages, its class identifier and
    // state bits) into the output's root storage.
    bool copySubStorage(const std::string& name);
    // Copies every root stream that a presentation does not write itself, then the root's class
    // identifier and state bits. A stream whose chain is too damaged to open, a stream whose name
    // the output cannot store and a storage at the root are left out and noted in dropped (when
    // given); a copy that fails once begun throws IOException (naming the stream), so that no output
    // holds a truncated stream.
    void copyRemainingStreams(DroppedStreams* dropped = nullptr);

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
