#pragma once

#include "engine/cfb/FileHandle.h"
#include "engine/cfb/Format.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::cfb {

class StreamWriter;

// Writes a new version-3 compound file (512-byte sectors). Stream data goes to disk as it is
// written, in runs of contiguous sectors; the mini stream, the tables, the directory and the header
// are written by commit(). The file is built in the target's folder without a name (O_TMPFILE);
// commit() links it under a hidden name ".<target name>.XXXXXX" and renames that over the target,
// so a writer that is destroyed without committing, or a process killed at any moment, leaves
// nothing behind (at most that hidden name, between the link and the rename) and an existing file
// is replaced atomically. Where the folder's file system has no unnamed files (or /proc is not
// mounted), the file is built under the hidden name from the start, as the file a save in progress.
//
// A target that is an open descriptor of this process (isDescriptorPath: a TempFile's path) is a
// working file: it is truncated and written in place, and commit() only completes it.
class CompoundFileWriter {
public:
    using NodeId = std::uint32_t;
    static constexpr NodeId rootId = 0;

    // Throws StorageError: accessDenied for a folder or a target that is not a regular file,
    // shareViolation when another process has the target locked, and the errno's result when the
    // file cannot be made (fileNotFound for a missing folder). The new file gets permissions (less
    // the umask) when given; otherwise a file that replaces another keeps its permissions (a private
    // temporary file stays private) and a new one gets the usual permissions of a document.
    static std::unique_ptr<CompoundFileWriter> create(const std::string& path,
                                                      std::optional<unsigned> permissions = std::nullopt);
    ~CompoundFileWriter();
    CompoundFileWriter(const CompoundFileWriter&) = delete;
    CompoundFileWriter& operator=(const CompoundFileWriter&) = delete;

    // An existing element of the same name in the storage is replaced, as in create mode.
    NodeId createStorage(NodeId parent, const std::u16string& name);
    std::unique_ptr<StreamWriter> createStream(NodeId parent, const std::u16string& name);
    void setClassId(NodeId storage, const ClassId& classId);
    void setStateBits(NodeId storage, std::uint32_t stateBits);

    void commit();
    bool committed() const;
    const std::string& path() const;

private:
    friend class StreamWriter;
    struct State;
    explicit CompoundFileWriter(std::shared_ptr<State> state);
    static std::unique_ptr<CompoundFileWriter> createInPlace(const std::string& path);
    std::shared_ptr<State> state_;
};

// Appends to one stream of a CompoundFileWriter. Closing (or destroying) the writer ends the
// stream; commit() ends every stream still open.
class StreamWriter {
public:
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    void write(const void* buffer, std::size_t length);
    std::uint64_t size() const;
    void close();

private:
    friend class CompoundFileWriter;
    StreamWriter(std::shared_ptr<CompoundFileWriter::State> state, CompoundFileWriter::NodeId node)
        : state_(std::move(state)), node_(node) {}
    std::shared_ptr<CompoundFileWriter::State> state_;
    CompoundFileWriter::NodeId node_;
};

} // namespace trelvane::cfb
