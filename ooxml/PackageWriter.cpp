/*
 * Collects changes to a package as a plan and writes the new archive from it in one pass. The
 * constructor turns each source entry into a planned one, and the editing methods change only
 * plan_ and byKey_, which must stay in step. commit() hands the plan to libzip, whose output goes
 * through DescriptorSink into the descriptor OutputFile owns. libzip reads the data when the
 * archive is closed, not when an entry is added, so the plan, the replacement files and the source
 * must stay unchanged until then. Only a completely written archive reaches moveOver().
 */
#include "ooxml/PackageWriter.h"

#include "ooxml/Package.h"
#include "ooxml/PartName.h"
#include "ooxml/ZipErrors.h"
#include "streams/AtomicFile.h"
#include "streams/Exception.h"
#include "streams/Umask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace trelvane::ooxml {
namespace {

[[noreturn]] void failed(const std::string& what, int error) {
    throw FileCreateException(textDetail(what + ": " + std::generic_category().message(error)));
}

// The file the package is written into: unnamed in the target's folder where the system allows
// it, otherwise under a hidden name there. Removed (or simply closed, when unnamed) unless
// moveOver() succeeded.
class OutputFile {
public:
    // Ends in one of three states: a target written in place (inPlace_, fd_ open), an unnamed file
    // (fd_ open), or a hidden named file (fd_ still -1, named_ open). fd() and moveOver() tell
    // them apart by these members.
    explicit OutputFile(const std::string& target) : target_(target) {
        // rfind() with position 0 tests only the start of the string, so this asks whether the
        // target begins with the prefix.
        if (target.rfind(workingFilePrefix, 0) == 0) {
            inPlace_ = true;
            // Without O_CREAT, since the working file must exist already; O_TRUNC drops its old
            // contents because the archive has to start empty.
            fd_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd_ < 0)
                failed("cannot write " + target, errno);
            return;
        }
        const std::filesystem::path path(target);
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        // The folder has to be the target's own, because a link or rename cannot cross file
        // systems.
        fd_ = openLinkableUnnamedFile(folder);
        if (fd_ < 0) {
            named_ = AtomicFile::createUnique(hiddenNameBeside(path));
            if (!named_.isOpen())
                failed("cannot create a file beside " + target, named_.error());
        }
    }
    // Closing an unnamed file that was never linked makes the system free it, which is all the
    // cleanup that case needs.
    ~OutputFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const {
        return fd_ >= 0 ? fd_ : named_.fd();
    }

    // Call it once the archive is closed, since the bytes have to be complete before they are
    // synced and given the target's name.
    void moveOver(mode_t mode) {
        if (inPlace_)
            return;
        // Permissions and contents are settled before the file gets the target's name, so nobody
        // opens it there with the wrong mode and a crash does not leave the name on unwritten
        // data.
        if (::fchmod(fd(), mode) != 0 || ::fsync(fd()) != 0)
            failed("cannot write " + target_, errno);
        if (fd_ < 0) {
            if (const int error = named_.renameOver(target_))
                failed("cannot move the new file to " + target_, error);
        } else {
            // A hidden name first, then one rename over the target, so that an existing target is
            // replaced in one step.
            int linkError = 0;
            // Linking cannot replace an existing file, so a direct link to the target's name would
            // fail whenever the target exists.
            const std::string hidden = linkUnderHiddenName(fd_, target_, linkError);
            if (hidden.empty())
                failed("cannot name the new file beside " + target_, linkError);
            if (std::rename(hidden.c_str(), target_.c_str()) != 0) {
                // Saved first because std::remove() may change errno. The hidden name must be
                // removed here: once linked, the file no longer disappears when its descriptor is
                // closed.
                const int error = errno;
                std::remove(hidden.c_str());
                failed("cannot move the new file to " + target_, error);
            }
        }
        // The rename is a change to the folder, which the fsync() of the file does not cover.
        syncFolder(std::filesystem::path(target_).parent_path());
    }

private:
    static constexpr const char* workingFilePrefix = "/proc/self/fd/";
    std::string target_;
    int fd_ = -1;
    bool inPlace_ = false;
    AtomicFile named_;
};

// A libzip source that writes the archive into a descriptor and reads it back from there. libzip
// asks for the commands below when it closes a new archive; the archive starts empty.
struct DescriptorSink {
    // Borrowed from OutputFile, which must outlive the sink.
    int fd;
    // One position serves both reading and writing. The file's own position is not used, since
    // pread() and pwrite() take the offset explicitly.
    zip_uint64_t offset = 0;
    // The furthest offset reached, which is the archive's length so far.
    zip_uint64_t size = 0;
    zip_error_t error;

    // libzip's callback: `state` is the sink given at creation, and the meaning of `data` and
    // `length` depends on the command. Failures return -1 after their codes are put in sink.error,
    // which libzip fetches with ZIP_SOURCE_ERROR.
    static zip_int64_t command(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto& sink = *static_cast<DescriptorSink*>(state);
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            // The -1 ends the variable argument list. A command handled below but not listed here
            // would not be known to libzip as supported.
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
                ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        case ZIP_SOURCE_STAT: {
            // The macro checks that the buffer is large enough for the structure and otherwise
            // sets the error and gives null.
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &sink.error);
            if (!stat)
                return -1;
            zip_stat_init(stat);
            stat->size = sink.size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&sink.error, data, length);
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_BEGIN_WRITE:
            sink.offset = 0;
            return 0;
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_WRITE: {
            const ssize_t done = command == ZIP_SOURCE_READ
                                     ? ::pread(sink.fd, data, length, static_cast<off_t>(sink.offset))
                                     : ::pwrite(sink.fd, data, length, static_cast<off_t>(sink.offset));
            // A short read is normal and is returned as it is, with 0 at the end of the file. A
            // short write counts as failure, and as it sets no errno, ENOSPC is reported for it.
            if (done < 0 || (command == ZIP_SOURCE_WRITE && static_cast<zip_uint64_t>(done) != length)) {
                zip_error_set(&sink.error, command == ZIP_SOURCE_READ ? ZIP_ER_READ : ZIP_ER_WRITE,
                              done < 0 ? errno : ENOSPC);
                return -1;
            }
            sink.offset += static_cast<zip_uint64_t>(done);
            // Going back to rewrite earlier bytes must not shrink the size: with 5000 bytes
            // written, 30 more at offset 0 leave offset 30 and size 5000.
            sink.size = std::max(sink.size, sink.offset);
            return done;
        }
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_SEEK_WRITE: {
            // Works out the new position from the seek request in `data`, relative to the start,
            // the current offset or the end, and refuses one outside 0 to size.
            const zip_int64_t offset =
                zip_source_seek_compute_offset(sink.offset, sink.size, data, length, &sink.error);
            if (offset < 0)
                return -1;
            sink.offset = static_cast<zip_uint64_t>(offset);
            return 0;
        }
        case ZIP_SOURCE_TELL:
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(sink.offset);
        case ZIP_SOURCE_COMMIT_WRITE:
            // Makes the file's length agree with the size tracked here.
            if (::ftruncate(sink.fd, static_cast<off_t>(sink.size)) != 0) {
                zip_error_set(&sink.error, ZIP_ER_WRITE, errno);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            sink.offset = sink.size = 0;
            return ::ftruncate(sink.fd, 0) == 0 ? 0 : -1;
        case ZIP_SOURCE_CLOSE:
        // Nothing is released: the descriptor is still needed by moveOver(), and the sink is a
        // local variable of commit().
        case ZIP_SOURCE_FREE:
            return 0;
        default:
            zip_error_set(&sink.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// Requested bits lose the umask, so 0666 under umask 022 gives 0644. The bits of an existing
// regular file are taken over whole, since the umask was no obstacle to them before; a target that
// is missing or not a regular file leads to the default.
mode_t permissionsFor(const std::string& target, const std::optional<unsigned>& requested) {
    if (requested)
        return static_cast<mode_t>(*requested) & ~processUmask();
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return status.st_mode & 07777;
    return 0666 & ~processUmask();
}

// Closes a new archive; on failure frees it and throws what libzip met.
void closeArchive(zip_t* archive, const std::string& target) {
    if (zip_close(archive) == 0)
        return;
    // The codes are copied out because zip_discard() frees the archive together with the error it
    // holds. A failed zip_close() leaves the archive allocated, so it has to be discarded here.
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)),
                  zip_error_code_system(zip_get_error(archive)));
    zip_discard(archive);
    throwZipError(error, "writing " + target);
}

} // namespace

PackageWriter::PackageWriter(const Package& source, std::string targetPath)
    : source_(source), targetPath_(std::move(targetPath)) {
    // Every source entry gets a place in the plan, so at first positions in plan_ and in
    // source.entries() are the same. Only parts enter byKey_; the content types item is reached
    // through contentTypes_, and folder entries are just copied.
    for (const Package::Entry& entry : source.entries()) {
        if (entry.kind == Package::EntryKind::Part)
            byKey_.emplace(partNameKey(entry.partName), plan_.size());
        if (entry.kind == Package::EntryKind::ContentTypes)
            contentTypes_ = plan_.size();
        plan_.push_back({plan_.size(), entry.itemName, std::nullopt, std::nullopt});
    }
}

// `call` names the public method for the message. The reference is into plan_, so it must not be
// kept across add(), which may move the vector's elements.
PackageWriter::Planned& PackageWriter::part(std::string_view partName, const char* call) {
    const auto found = byKey_.find(partNameKey(partName));
    if (found == byKey_.end())
        throw std::invalid_argument(std::string(call) + ": no part \"" + std::string(partName) + "\"");
    return plan_[found->second];
}

void PackageWriter::checkFree(std::string_view partName, const char* call) const {
    const std::string problem = partNameProblem(partName);
    if (!problem.empty())
        throw std::invalid_argument(std::string(call) + ": \"" + std::string(partName) + "\" " + problem);
    if (byKey_.count(partNameKey(partName)) != 0)
        throw std::invalid_argument(std::string(call) + ": the part \"" + std::string(partName) +
                                    "\" is there already");
}

void PackageWriter::replace(std::string_view partName, std::string bytes) {
    Planned& planned = part(partName, "replace");
    // bytes and file are never both set: each replacement clears the other, so the last one made
    // counts.
    planned.file.reset();
    planned.bytes = std::move(bytes);
}

void PackageWriter::replaceWithFile(std::string_view partName, std::string path) {
    Planned& planned = part(partName, "replaceWithFile");
    planned.bytes.reset();
    planned.file = std::move(path);
}

void PackageWriter::replaceContentTypes(std::string bytes) {
    // Needs no reset of `file`: this entry is not in byKey_, so replaceWithFile() cannot reach it.
    plan_[contentTypes_].bytes = std::move(bytes);
}

void PackageWriter::add(std::string_view partName, std::string bytes) {
    checkFree(partName, "add");
    byKey_.emplace(partNameKey(partName), plan_.size());
    // An added part has no source entry and therefore must carry bytes or a file. The leading
    // slash is dropped for the archive: "/ppt/media/image1.png" is stored as
    // "ppt/media/image1.png".
    plan_.push_back({std::nullopt, std::string(partName.substr(1)), std::move(bytes), std::nullopt});
}

void PackageWriter::rename(std::string_view from, std::string_view to) {
    Planned& planned = part(from, "rename");
    // Both names are checked before anything changes, so a refused rename leaves the plan as it
    // was.
    checkFree(to, "rename");
    const std::size_t index = byKey_.at(partNameKey(from));
    byKey_.erase(partNameKey(from));
    // Only the key and the item name change; the entry keeps its position, and with it its place
    // in the written archive.
    byKey_.emplace(partNameKey(to), index);
    planned.itemName = std::string(to.substr(1));
}

void PackageWriter::remove(std::string_view partName) {
    // The entry is emptied, not erased, because erasing would shift the positions byKey_ and
    // contentTypes_ hold. Its name becomes free, and a part added under it later goes to the end.
    part(partName, "remove").itemName.clear();
    byKey_.erase(partNameKey(partName));
}

void PackageWriter::commit() {
    if (committed_)
        throw std::logic_error("PackageWriter::commit called twice");
    // Set before the work starts, so a commit() that failed cannot be repeated either.
    committed_ = true;
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(targetPath_, error))
        throw FileCreateException(textDetail(targetPath_ + " is a folder"));
    // equivalent() compares the files themselves, so another path or a link to the source is
    // recognised too. A target that does not exist yet only sets `error`, which is ignored on
    // purpose.
    if (fs::equivalent(targetPath_, source_.path(), error))
        throw FileCreateException(textDetail(targetPath_ + " is the package being read"));

    // Declared before the sink and the archive so that the descriptor is still open while libzip
    // can call back into the sink; on an exception its destructor runs last.
    OutputFile file(targetPath_);
    DescriptorSink sink{file.fd(), 0, 0, {}};
    zip_error_init(&sink.error);
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* output = zip_source_function_create(&DescriptorSink::command, &sink, &openError);
    if (!output)
        throwZipError(openError, "writing " + targetPath_);
    zip_t* archive = zip_open_from_source(output, ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        // libzip takes over the source only when opening succeeds; after a failure it is still
        // ours to free.
        zip_source_free(output);
        throwZipError(openError, "writing " + targetPath_);
    }
    try {
        for (const Planned& planned : plan_) {
            // An empty name marks a part taken out by remove().
            if (planned.itemName.empty())
                continue;
            // start 0 and length -1: the stored bytes as they are, not inflated.
            zip_source_t* data =
                planned.bytes  ? zip_source_buffer(archive, planned.bytes->data(), planned.bytes->size(), 0)
                : planned.file ? zip_source_file(archive, planned.file->c_str(), 0, -1)
                               : zip_source_zip(archive, source_.archive(),
                                                source_.entries()[*planned.sourceEntry].index, 0, 0, -1);
            // The buffer source is made without a copy and without ownership, so planned.bytes
            // must stay in place until the archive is closed.
            if (!data)
                throwZipError(*zip_get_error(archive), "copying \"" + planned.itemName + "\"");
            const zip_int64_t index = zip_file_add(archive, planned.itemName.c_str(), data, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // As with the output, ownership of the data source passes to the archive only on
                // success.
                zip_source_free(data);
                throwZipError(*zip_get_error(archive), "adding \"" + planned.itemName + "\"");
            }
            // New XML deflated; a new file (a picture or a presentation, compressed already, which
            // deflating would shrink by a percent at a high cost) stored; a copied entry keeps its
            // method (libzip takes the stored bytes over when the method stays, and would deflate a
            // stored entry left at its default).
            const zip_int32_t method =
                planned.bytes || (!planned.file && source_.entries()[*planned.sourceEntry].method != 0)
                    ? ZIP_CM_DEFLATE
                    : ZIP_CM_STORE;
            if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0)
                throwZipError(*zip_get_error(archive), "compressing \"" + planned.itemName + "\"");
            // A replaced part keeps its entry's time, so that the same changes give the same bytes
            // whenever they are written (libzip would give new data the time it is added).
            if (planned.sourceEntry && (planned.bytes || planned.file)) {
                // Added parts do not get here, having no source entry. If the source gives no
                // time, the one libzip chose stays.
                zip_stat_t stat;
                zip_stat_init(&stat);
                if (zip_stat_index(source_.archive(), source_.entries()[*planned.sourceEntry].index, 0,
                                   &stat) == 0 &&
                    (stat.valid & ZIP_STAT_MTIME) != 0 &&
                    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), stat.mtime, 0) != 0)
                    throwZipError(*zip_get_error(archive), "dating \"" + planned.itemName + "\"");
            }
        }
    } catch (...) {
        // Discards the archive with the sources it owns and writes nothing more; the unfinished
        // file is then dropped by OutputFile.
        zip_discard(archive);
        throw;
    }
    // Outside the try block because closeArchive() discards the archive itself on failure; the
    // handler above would free it a second time.
    closeArchive(archive, targetPath_);
    // The permissions are looked up before moveOver() runs, while the target's name still leads to
    // the old file.
    file.moveOver(permissionsFor(targetPath_, permissions_));
}

} // namespace trelvane::ooxml
