/*
 * Checks a ZIP archive's whole directory once, on construction, and afterwards hands out its
 * entries as streams, strings or copies. checkEntries() fills entries_ in archive order, while
 * partsByKey_ and contentTypesIndex_ hold positions in that vector, so entries must not be moved
 * or dropped later. Names are compared through partNameKey(), both to detect duplicates and to
 * find parts, so the two agree on what counts as the same name. read() and copyTo() take their
 * bytes from open(), whose streams share the one archive handle.
 */
#include "ooxml/Package.h"

#include "ooxml/PartInputStream.h"
#include "ooxml/PartName.h"
#include "ooxml/ZipErrors.h"
#include "streams/Exception.h"
#include "streams/OutputStream.h"

#include <zip.h>

namespace trelvane::ooxml {
namespace {

std::string quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

[[noreturn]] void refuse(const std::string& text) {
    throw PackageFormatException(textDetail(text));
}

} // namespace

Package::Package(const std::string& path, PackageLimits limits) : path_(path), limits_(limits) {
    int error = 0;
    // Without ZIP_CHECKCONS: that check refuses presentations real programs wrote and every other
    // program reads. What matters is checked anyway: each entry's data as it is read.
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive_)
        throwZipError(error, "opening " + path);
    // The destructor does not run for an object whose constructor threw, so the handle has to be
    // given back here.
    try {
        checkEntries();
    } catch (...) {
        zip_discard(archive_);
        throw;
    }
}

Package::~Package() {
    // Discarding closes the handle without writing anything back to the file.
    zip_discard(archive_);
}

void Package::checkEntries() {
    // libzip has read the central directory by now; what it holds is bounded by the file's size.
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    // Tested before the cast below: -1 turned into an unsigned number would look like an enormous
    // count and be reported as a limit exceeded.
    if (count < 0)
        refuse(path_ + ": the entries cannot be counted");
    if (static_cast<std::uint64_t>(count) > limits_.maxEntries)
        throw PackageLimitException(textDetail(path_ + " holds " + std::to_string(count) +
                                               " entries, more than the " +
                                               std::to_string(limits_.maxEntries) + " allowed"));
    // Reserved only after the count passed its limit, so the directory cannot ask for more memory
    // than maxEntries entries need.
    entries_.reserve(static_cast<std::size_t>(count));
    // Holds the keys of all three kinds of entry, to find duplicates among them; partsByKey_ gets
    // the parts alone. Both map a key to a position in entries_.
    std::unordered_map<std::string, std::size_t> byKey;
    std::uint64_t total = 0;
    bool haveContentTypes = false;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        const auto index = static_cast<zip_uint64_t>(i);
        // ZIP_FL_ENC_RAW gives the name's bytes as stored, without libzip converting them from a
        // guessed encoding, so the name checks below judge what the archive really holds.
        if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0)
            throwZipError(*zip_get_error(archive_), "reading entry " + std::to_string(i) + " of " + path_);
        // libzip marks in stat.valid which fields it filled in; the ones listed here are used
        // below without further tests. The CRC is not among them, since an entry without one is
        // accepted.
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE |
                                    ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if ((stat.valid & needed) != needed)
            refuse("entry " + std::to_string(i) + " of " + path_ + " lacks its name, sizes or method");
        Entry entry;
        entry.index = index;
        entry.itemName = stat.name;
        entry.size = stat.size;
        entry.compressedSize = stat.comp_size;
        entry.method = stat.comp_method;
        // A CRC the directory does not give is recorded as 0, which looks the same as a declared
        // CRC of 0.
        entry.crc = (stat.valid & ZIP_STAT_CRC) != 0 ? stat.crc : 0;
        const std::string name = quoted(entry.itemName);
        if (stat.encryption_method != ZIP_EM_NONE)
            refuse("entry " + name + " is encrypted");
        if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
            refuse("entry " + name + " uses compression method " + std::to_string(stat.comp_method) +
                   ", which packages do not use");
        if (entry.size > limits_.maxPartSize)
            throw PackageLimitException(textDetail(
                "entry " + name + " declares " + std::to_string(entry.size) + " bytes, more than the " +
                std::to_string(limits_.maxPartSize) + " allowed for one part"));
        total += entry.size; // cannot wrap: each term is bounded by maxPartSize, the count by maxEntries
        if (total > limits_.maxTotalSize)
            throw PackageLimitException(textDetail(path_ + " declares more than the " +
                                                   std::to_string(limits_.maxTotalSize) +
                                                   " bytes allowed for a whole package"));

        std::string key;
        // This case comes first because the content types item is not held to the rules for part
        // names. It gets no partName and its key is made without a leading slash.
        if (samePartName(entry.itemName, contentTypesItem)) {
            entry.kind = EntryKind::ContentTypes;
            key = partNameKey(entry.itemName);
            haveContentTypes = true;
            // The entry is appended at the end of this pass, so the present size is the position
            // it will have.
            contentTypesIndex_ = entries_.size();
        } else if (!entry.itemName.empty() && entry.itemName.back() == '/') {
            entry.kind = EntryKind::Folder;
            if (entry.size != 0)
                refuse("entry " + name + " ends with a slash but holds data");
            // Brings the folder into the form of a part name so that the same rules can judge it:
            // "ppt/media/" is checked as "/ppt/media".
            const std::string folder = "/" + entry.itemName.substr(0, entry.itemName.size() - 1);
            const std::string problem = partNameProblem(folder);
            if (!problem.empty())
                refuse(std::string("folder entry ").append(name).append(" ").append(problem));
            key = partNameKey(entry.itemName);
        } else {
            entry.partName = "/" + entry.itemName;
            const std::string problem = partNameProblem(entry.partName);
            if (!problem.empty())
                refuse(std::string("entry ")
                           .append(name)
                           .append(" is not a valid part name: it ")
                           .append(problem));
            key = partNameKey(entry.partName);
        }
        // emplace() leaves an existing key alone, so on a duplicate `place` leads to the earlier
        // entry, which the message names. The key is copied here because it may be moved into
        // partsByKey_ below.
        const auto [place, inserted] = byKey.emplace(key, entries_.size());
        if (!inserted)
            refuse("entries " + quoted(entries_[place->second].itemName) + " and " + name +
                   " have the same name (part names compare case-insensitively)");
        // Only parts are entered, so findPart() never returns the content types item or a folder.
        if (entry.kind == EntryKind::Part)
            partsByKey_.emplace(std::move(key), entries_.size());
        entries_.push_back(std::move(entry));
    }
    if (!haveContentTypes)
        refuse(path_ + " has no " + std::string(contentTypesItem));
    // No part may be a folder of another: "/a" and "/a/b" cannot both be parts.
    for (const auto& [key, index] : partsByKey_) {
        // Tries each prefix that ends before a slash, skipping the leading one: for "/a/b/c" it
        // looks up "/a", then "/a/b". This needs the finished map, because "/a/b" may come before
        // "/a" in the archive.
        for (std::size_t slash = key.find('/', 1); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            const auto folder = partsByKey_.find(key.substr(0, slash));
            if (folder != partsByKey_.end())
                refuse("part " + quoted(entries_[index].partName) + " lies under part " +
                       quoted(entries_[folder->second].partName));
        }
    }
}

const Package::Entry* Package::findPart(std::string_view partName) const {
    // The pointer leads into entries_, which does not change after construction, so it holds as
    // long as the package does.
    const auto found = partsByKey_.find(partNameKey(partName));
    return found == partsByKey_.end() ? nullptr : &entries_[found->second];
}

std::unique_ptr<InputStream> Package::open(const Entry& entry) const {
    return std::make_unique<PartInputStream>(archive_, entry.index, quoted(entry.itemName), entry.size);
}

std::string Package::read(const Entry& entry, std::uint64_t maxBytes) const {
    // Tested before the string is allocated, so an excessive declared size costs no memory.
    if (entry.size > maxBytes)
        throw PackageLimitException(textDetail(quoted(entry.itemName) + " declares " +
                                               std::to_string(entry.size) + " bytes, more than the " +
                                               std::to_string(maxBytes) + " allowed for it"));
    std::string bytes(static_cast<std::size_t>(entry.size), '\0');
    const std::unique_ptr<InputStream> in = open(entry);
    // A single call is expected to fill the buffer; a shorter result is refused below, not
    // continued. For an empty entry this reads nothing and the probe alone decides.
    const std::size_t got = in->read(bytes.data(), bytes.size());
    // The stream ends exactly at the declared size or throws; reading on proves the end.
    char probe = 0;
    if (got != bytes.size() || in->read(&probe, 1) != 0)
        refuse(quoted(entry.itemName) + " does not match its declared size");
    return bytes;
}

void Package::copyTo(const Entry& entry, OutputStream& out) const {
    const std::unique_ptr<InputStream> in = open(entry);
    // The fixed buffer keeps memory use the same however large the part is.
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = in->read(buffer, sizeof buffer);
        // Zero means the end of the entry; damaged data arrives as an exception from read()
        // instead, by which time out may already hold some of the bytes.
        if (got == 0)
            break;
        out.write(buffer, got);
    }
}

} // namespace trelvane::ooxml
