// OLEStorage and CompoundFile: error reporting, locks, copying what a presentation does not write
// itself, and the all-or-nothing output.
#include "engine/CompoundFile.h"
#include "engine/OLEStorage.h"
#include "engine/OLEStream.h"
#include "engine/Stream.h"
#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/CompoundFileWriter.h"
#include "engine/cfb/StorageError.h"
#include "streams/Exception.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using cfb::CompoundFileReader;
using cfb::CompoundFileWriter;
using test::Bytes;
using test::classIdFrom;
using test::folderListing;
using test::listTree;
using test::LocalLock;
using test::LockingProcess;
using test::LockKind;
using test::patternBytes;
using test::sameBytes;
using test::ScratchDir;
using test::u16;
using test::writeInChunks;

// The writer's node id of the root. Lookups in a finished file use CompoundFileReader::rootId
// instead.
constexpr CompoundFileWriter::NodeId root = CompoundFileWriter::rootId;

// The commit comes after fill has returned, so an exception from fill leaves without committing.
void writeCompound(const std::string& path, const std::function<void(CompoundFileWriter&)>& fill) {
    auto writer = CompoundFileWriter::create(path);
    fill(*writer);
    writer->commit();
}

void addStream(CompoundFileWriter& writer, CompoundFileWriter::NodeId parent, const std::string& name,
               const Bytes& data) {
    // Empty data leads to no write call, so the "Empty" stream exists through createStream alone.
    writeInChunks(*writer.createStream(parent, u16(name)), data, 4096);
}

// What the wrapper throws, as the most specific class it catches and the description.
struct Thrown {
    // Storage means an OLEStorageException that was caught neither as a sharing violation nor as a
    // not-a-storage error.
    enum Kind { Nothing, General, IO, Storage, Sharing, NotStorage } kind = Nothing;
    std::string description;
};

// Handlers are tried from top to bottom, so a specific class has to stand before a base it derives
// from, or the base would catch it and the kind would come out too general. Exceptions outside
// these classes pass through to the test.
Thrown thrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const OLEStorageSharingException& e) {
        return {Thrown::Sharing, describeException(e)};
    } catch (const OLEStorageNotStorageException& e) {
        return {Thrown::NotStorage, describeException(e)};
    } catch (const OLEStorageException& e) {
        return {Thrown::Storage, describeException(e)};
    } catch (const IOException& e) {
        return {Thrown::IO, describeException(e)};
    } catch (const Exception& e) {
        return {Thrown::General, describeException(e)};
    }
    return {};
}

// The input most tests start from: the streams a presentation writes itself, other root streams,
// and a storage with nested content.
const std::vector<std::pair<std::string, std::size_t>> inputRootStreams = {
    {"Current User", 50},
    {"Pictures", 70000},
    {"PowerPoint Document", 5000},
    {"\x05SummaryInformation", 300},
    {"\x05" "DocumentSummaryInformation", 400},
    {"Thumbnail", 70001},
    {"Tiny", 10},
    {"Empty", 0},
};

// The seed comes from the name, so streams that were mixed up show as different bytes. std::hash
// need not give the same values in another run, so expected content has to be computed in the
// process that wrote the input.
Bytes contentOf(const std::string& name, std::size_t size) {
    return patternBytes(size, static_cast<std::uint32_t>(std::hash<std::string>{}(name) & 0xFFFF));
}

// Writes the shared input. The root, ObjectPool and Nested get different class identifiers and
// state bits, so a test can tell whose identity ended up in the output. ObjectPool holds six
// elements over three levels: Inner, Big, Nested, Deep, Deeper and Deepest. The stream sizes lie
// on both sides of 4096 bytes, where the format switches from the mini stream to regular sectors.
void writeStandardInput(const std::string& path) {
    writeCompound(path, [](CompoundFileWriter& w) {
        w.setClassId(root, classIdFrom(0x30));
        w.setStateBits(root, 0x1234);
        for (const auto& [name, size] : inputRootStreams)
            addStream(w, root, name, contentOf(name, size));
        auto pool = w.createStorage(root, u"ObjectPool");
        w.setClassId(pool, classIdFrom(0x60));
        w.setStateBits(pool, 0x77);
        addStream(w, pool, "Inner", contentOf("Inner", 100));
        addStream(w, pool, "Big", contentOf("Big", 100000));
        auto nested = w.createStorage(pool, u"Nested");
        w.setClassId(nested, classIdFrom(0x70));
        w.setStateBits(nested, 5);
        addStream(w, nested, "Deep", contentOf("Deep", 3000));
        auto deeper = w.createStorage(nested, u"Deeper");
        addStream(w, deeper, "Deepest", contentOf("Deepest", 1));
    });
}

// ---- opening and creating: exact error reports ----

TEST(OLEStorageOpen, MissingFileReportsFileNotFoundWithThePath) {
    ScratchDir dir;
    const std::string path = dir.file("missing.ppt");
    OLEStorage storage;
    Thrown thrown = thrownBy([&] { storage.openStorage(path); });
    // The kind counts as much as the text: a missing file must not arrive as one of the OLEStorage
    // exceptions, which callers can catch separately.
    EXPECT_EQ(thrown.kind, Thrown::General);
    EXPECT_EQ(thrown.description, "General exception [HRESULT(80030002) - opening storage [" + path + "]]");
    EXPECT_FALSE(storage.hasInput());
}

TEST(OLEStorageOpen, FolderReportsAccessDenied) {
    ScratchDir dir;
    OLEStorage storage;
    Thrown thrown = thrownBy([&] { storage.openStorage(dir.path().string()); });
    EXPECT_EQ(thrown.kind, Thrown::General);
    EXPECT_EQ(thrown.description,
              "General exception [HRESULT(80030005) - opening storage [" + dir.path().string() + "]]");
}

// Opening a FIFO for reading normally blocks until some process opens it for writing, and here no
// process does.
TEST(OLEStorageOpen, FifoIsRefusedWithoutWaitingForAWriter) {
    ScratchDir dir;
    const std::string path = dir.file("pipe.ppt");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The attempt runs in a child with an alarm as a bound, so a blocking open fails the test
    // instead of hanging the suite.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        // The exit code carries the result to the parent: 0 for a general exception, 1 when
        // openStorage returned normally, 2 for an OLEStorageException.
        int code = 1;
        try {
            OLEStorage storage;
            storage.openStorage(path);
        } catch (const OLEStorageException&) {
            code = 2;
        } catch (const Exception&) {
            code = 0;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // SIGALRM ends the child by a signal and not by an exit, so a blocked open shows up here.
    ASSERT_TRUE(WIFEXITED(status)) << "openStorage blocked on the FIFO";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a FIFO is refused with a general exception";
}

struct CreateFailureCase {
    const char* label;
    // Builds the path from the test's own folder, which does not exist yet when the cases are set
    // up.
    std::function<std::string(const ScratchDir&)> target;
    const char* result;
};

void PrintTo(const CreateFailureCase& c, std::ostream* out) { *out << c.label; }

class OLEStorageCreateFailure : public testing::TestWithParam<CreateFailureCase> {};

TEST_P(OLEStorageCreateFailure, ReportsTheResultAndThePath) {
    ScratchDir dir;
    const std::string path = GetParam().target(dir);
    OLEStorage storage;
    Thrown thrown = thrownBy([&] { storage.createStorage(path); });
    EXPECT_EQ(thrown.kind, Thrown::General);
    EXPECT_EQ(thrown.description,
              "General exception [HRESULT(" + std::string(GetParam().result) + ") - creating storage [" + path + "]]");
    EXPECT_FALSE(storage.hasOutput());
    // A refused createStorage must not leave a partly made or temporary file in the folder.
    EXPECT_TRUE(folderListing(dir.path().string()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OLEStorageCreateFailure,
    testing::Values(CreateFailureCase{"MissingFolder",
                                      [](const ScratchDir& d) { return d.file("no such folder/out.ppt"); }, "80030002"},
                    CreateFailureCase{"TargetIsAFolder", [](const ScratchDir& d) { return d.path().string(); },
                                      "80030005"}),
    [](const testing::TestParamInfo<CreateFailureCase>& item) { return std::string(item.param.label); });

// No storage is opened or created here. hasSubStorage needs the input and commitOutput needs the
// output, so each must report the handle it lacks.
TEST(OLEStorageHandles, MissingStoragesThrowInvalidHandle) {
    OLEStorage storage;
    EXPECT_EQ(thrownBy([&] { storage.readHandle(); }).description, "General exception [Invalid read stream handle]");
    EXPECT_EQ(thrownBy([&] { storage.writeHandle(); }).description, "General exception [Invalid write stream handle]");
    EXPECT_EQ(thrownBy([&] { storage.hasSubStorage("ObjectPool"); }).description,
              "General exception [Invalid read stream handle]");
    EXPECT_EQ(thrownBy([&] { storage.commitOutput(); }).description,
              "General exception [Invalid write stream handle]");
}

TEST(OLEStorageHandles, ReleasedStoragesThrowInvalidHandleAgain) {
    ScratchDir dir;
    writeStandardInput(dir.file("in.ppt"));
    OLEStorage storage;
    storage.openStorage(dir.file("in.ppt"));
    storage.createStorage(dir.file("out.ppt"));
    EXPECT_NO_THROW(storage.readHandle());
    EXPECT_NO_THROW(storage.writeHandle());
    storage.releaseInput();
    storage.releaseOutput();
    EXPECT_EQ(thrownBy([&] { storage.readHandle(); }).description, "General exception [Invalid read stream handle]");
    // Both storages are gone at this point, and the message shows that the missing input is
    // reported first.
    EXPECT_EQ(thrownBy([&] { storage.copyRemainingStreams(); }).description,
              "General exception [Invalid read stream handle]");
}

// ---- locks ----

enum class Target { Input, Output };

struct LockCase {
    const char* label;
    LockKind kind;
    // Picks who holds the lock: a LocalLock in the test process, or a LockingProcess child.
    bool sameProcess;
    Target target;
    bool refused;
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.label; }

class OLEStorageLock : public testing::TestWithParam<LockCase> {};

// Each case makes the same attempt twice, first against the held lock and then after its release.
// The second attempt proves that the lock, and not some other fault of the file, caused the
// refusal.
TEST_P(OLEStorageLock, ConflictingLockIsASharingViolationAndReleasingItLetsTheJobRun) {
    ScratchDir dir;
    const std::string path = dir.file("locked.ppt");
    writeStandardInput(path);
    const Bytes before = test::readFile(path);
    // The storage is local to the lambda, so what it opened is released before the next attempt.
    // An output is created but not committed, and so the locked file must keep its content.
    auto attempt = [&] {
        OLEStorage storage;
        if (GetParam().target == Target::Input)
            return thrownBy([&] { storage.openStorage(path); });
        return thrownBy([&] { storage.createStorage(path); });
    };
    {
        // One of the two pointers is filled for each case. Both end with this block, which frees
        // the lock before the second attempt below.
        std::unique_ptr<LockingProcess> other;
        std::unique_ptr<LocalLock> local;
        if (GetParam().sameProcess) {
            local = std::make_unique<LocalLock>(path, GetParam().kind);
            // Without this check, a lock that was never taken would make the cases that expect no
            // refusal pass for the wrong reason.
            ASSERT_TRUE(local->holdsLock());
        } else {
            other = std::make_unique<LockingProcess>(path, GetParam().kind);
            ASSERT_TRUE(other->holdsLock());
        }
        Thrown thrown = attempt();
        if (GetParam().refused) {
            EXPECT_EQ(thrown.kind, Thrown::Sharing);
            EXPECT_EQ(thrown.description, "OLE storage sharing violation");
        } else {
            EXPECT_EQ(thrown.kind, Thrown::Nothing) << thrown.description;
        }
    }
    EXPECT_EQ(attempt().kind, Thrown::Nothing) << "the lock was the only obstacle";
    EXPECT_TRUE(sameBytes(test::readFile(path), before)) << "no attempt changed the file";
}

// A read lock on the input is the one case that goes through, because reading can be shared; on
// the output even a read lock refuses the job. The same-process cases work because an OFD lock
// belongs to the open file description, so it conflicts with a second open of the file inside one
// process.
INSTANTIATE_TEST_SUITE_P(
    Locks, OLEStorageLock,
    testing::Values(LockCase{"OtherProcessOfdWriteLockOnInput", LockKind::OfdWrite, false, Target::Input, true},
                    LockCase{"OtherProcessRecordWriteLockOnInput", LockKind::ProcessWrite, false, Target::Input, true},
                    LockCase{"OtherProcessOfdReadLockOnInput", LockKind::OfdRead, false, Target::Input, false},
                    LockCase{"SameProcessOfdWriteLockOnInput", LockKind::OfdWrite, true, Target::Input, true},
                    LockCase{"OtherProcessOfdWriteLockOnOutput", LockKind::OfdWrite, false, Target::Output, true},
                    LockCase{"OtherProcessOfdReadLockOnOutput", LockKind::OfdRead, false, Target::Output, true},
                    LockCase{"OtherProcessRecordWriteLockOnOutput", LockKind::ProcessWrite, false, Target::Output, true},
                    LockCase{"SameProcessOfdWriteLockOnOutput", LockKind::OfdWrite, true, Target::Output, true}),
    [](const testing::TestParamInfo<LockCase>& item) { return std::string(item.param.label); });

TEST(OLEStorageLock, FileTypeOfALockedFileThrowsSharingViolation) {
    ScratchDir dir;
    const std::string path = dir.file("locked.ppt");
    writeStandardInput(path);
    LockingProcess other(path, LockKind::OfdWrite);
    ASSERT_TRUE(other.holdsLock());
    // Constructing the FileType is the whole action: the constructor reads the file and has to
    // pass on the sharing violation.
    EXPECT_EQ(thrownBy([&] { FileType type(path); }).kind, Thrown::Sharing);
}

TEST(OLEStorageLock, OpenInputHoldsASharedLockThatRefusesAnotherWriterOnly) {
    ScratchDir dir;
    const std::string path = dir.file("in.ppt");
    writeStandardInput(path);
    OLEStorage first;
    first.openStorage(path);
    OLEStorage second;
    EXPECT_EQ(thrownBy([&] { second.openStorage(path); }).kind, Thrown::Nothing) << "readers share";
    // Both storages are still open here. The child opens the path anew, so its write lock meets
    // the read locks that they hold.
    LockingProcess writer(path, LockKind::OfdWrite);
    EXPECT_FALSE(writer.holdsLock()) << "a writer's lock is refused while the input is open";
}

// ---- copying what a presentation does not write itself ----

struct RemainingCase {
    std::string name;
    bool copied;
};

// The quotes make names with spaces or a leading control character easier to tell apart in the
// output.
void PrintTo(const RemainingCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class OLEStorageCopyRemaining : public testing::TestWithParam<RemainingCase> {};

TEST_P(OLEStorageCopyRemaining, CopiesOnlyStreamsThePresentationDoesNotWrite) {
    ScratchDir dir;
    writeStandardInput(dir.file("in.ppt"));
    {
        // The block ends the storage before the result is read back, so the checks see the
        // committed file alone.
        OLEStorage storage;
        storage.openStorage(dir.file("in.ppt"));
        storage.createStorage(dir.file("out.ppt"));
        storage.copyRemainingStreams();
        storage.commitOutput();
    }
    auto out = CompoundFileReader::open(dir.file("out.ppt"));
    auto id = out->find(CompoundFileReader::rootId, u16(GetParam().name));
    ASSERT_EQ(id.has_value(), GetParam().copied);
    if (GetParam().copied) {
        // The size comes from the input table. ObjectPool is not in that table, but its case
        // expects no copy and never gets here.
        std::size_t size = 0;
        for (const auto& [name, streamSize] : inputRootStreams)
            if (name == GetParam().name)
                size = streamSize;
        EXPECT_EQ(out->entry(*id).name, u16(GetParam().name));
        EXPECT_TRUE(sameBytes(test::readStream(*out, *id), contentOf(GetParam().name, size)));
    }
}

// Five of these root streams are written by a presentation itself and three are not. ObjectPool is
// a storage, which copyRemainingStreams leaves out.
INSTANTIATE_TEST_SUITE_P(
    RootStreams, OLEStorageCopyRemaining,
    testing::Values(RemainingCase{"Current User", false}, RemainingCase{"Pictures", false},
                    RemainingCase{"PowerPoint Document", false}, RemainingCase{"\x05SummaryInformation", false},
                    RemainingCase{"\x05" "DocumentSummaryInformation", false}, RemainingCase{"Thumbnail", true},
                    RemainingCase{"Tiny", true}, RemainingCase{"Empty", true}, RemainingCase{"ObjectPool", false}),
    [](const testing::TestParamInfo<RemainingCase>& item) {
        // Test names allow neither spaces nor control characters, so "Current User" becomes
        // CurrentUser and the \x05 prefix is dropped. The names must still differ after that.
        std::string label;
        for (char c : item.param.name)
            if (std::isalnum(static_cast<unsigned char>(c)))
                label += c;
        return label;
    });

TEST(OLEStorageCopyRemaining, OutputHasExactlyTheOtherStreamsTheRootIdentityAndNoStorages) {
    ScratchDir dir;
    writeStandardInput(dir.file("in.ppt"));
    {
        OLEStorage storage;
        storage.openStorage(dir.file("in.ppt"));
        storage.createStorage(dir.file("out.ppt"));
        storage.copyRemainingStreams();
        storage.commitOutput();
    }
    auto out = CompoundFileReader::open(dir.file("out.ppt"));
    // The root's class identifier and state bits travel with copyRemainingStreams, although no
    // storage below the root does.
    EXPECT_EQ(out->entry(CompoundFileReader::rootId).classId, classIdFrom(0x30));
    EXPECT_EQ(out->entry(CompoundFileReader::rootId).stateBits, 0x1234u);
    std::set<std::u16string> paths;
    for (const auto& [path, element] : listTree(*out)) {
        paths.insert(path);
        EXPECT_FALSE(element.storage);
    }
    // Comparing the full set also catches extra elements, which the lookups by single name in the
    // cases above would miss.
    EXPECT_EQ(paths, (std::set<std::u16string>{u"/Empty", u"/Thumbnail", u"/Tiny"}));
}

// Element names are compared without regard to case, so a copied "PICTURES" would clash with the
// "Pictures" that the job has already written.
TEST(OLEStorageCopyRemaining, StreamNamedLikeAPresentationStreamInOtherCaseIsNotCopied) {
    ScratchDir dir;
    writeCompound(dir.file("in.ppt"), [](CompoundFileWriter& w) {
        addStream(w, root, "PICTURES", patternBytes(5000, 1));
        addStream(w, root, "current user", patternBytes(40, 2));
        addStream(w, root, "Thumbnail", patternBytes(100, 3));
    });
    // Size and seed differ from the input's "PICTURES" (6000 and 9 against 5000 and 1), so the
    // comparison below shows which of the two reached the output.
    const Bytes written = patternBytes(6000, 9);
    {
        OLEStorage storage;
        storage.openStorage(dir.file("in.ppt"));
        storage.createStorage(dir.file("out.ppt"));
        Stream pictures("Pictures");
        pictures.create(storage);
        pictures.write(written.data(), written.size());
        pictures.stream().closeWrite();
        storage.copyRemainingStreams();
        storage.commitOutput();
    }
    auto out = CompoundFileReader::open(dir.file("out.ppt"));
    auto pictures = out->find(CompoundFileReader::rootId, u"Pictures");
    ASSERT_TRUE(pictures.has_value());
    EXPECT_TRUE(sameBytes(test::readStream(*out, *pictures), written));
    // This job wrote no "Current User" of its own, so the output has none at all: the stream is
    // skipped because of its name, whether or not a replacement exists.
    EXPECT_FALSE(out->find(CompoundFileReader::rootId, u"Current User").has_value());
    EXPECT_TRUE(out->find(CompoundFileReader::rootId, u"Thumbnail").has_value());
}

// ---- sub-storages ----

struct SubStorageCase {
    const char* name;
    bool exists;
};

void PrintTo(const SubStorageCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class OLEStorageSubStorage : public testing::TestWithParam<SubStorageCase> {};

// The name is matched without regard to case, so "OBJECTPOOL" is found. "Thumbnail" is a stream,
// and "Nested" is a storage but lies inside ObjectPool, so both count as absent.
TEST_P(OLEStorageSubStorage, HasSubStorageOnlyForARootStorageOfThatName) {
    ScratchDir dir;
    writeStandardInput(dir.file("in.ppt"));
    OLEStorage storage;
    storage.openStorage(dir.file("in.ppt"));
    EXPECT_EQ(storage.hasSubStorage(GetParam().name), GetParam().exists);
}

TEST_P(OLEStorageSubStorage, CopySubStorageSucceedsExactlyWhenItExists) {
    ScratchDir dir;
    writeStandardInput(dir.file("in.ppt"));
    {
        OLEStorage storage;
        storage.openStorage(dir.file("in.ppt"));
        storage.createStorage(dir.file("out.ppt"));
        // A missing storage is reported by the return value and not by an exception, and the
        // output can still be committed.
        EXPECT_EQ(storage.copySubStorage(GetParam().name), GetParam().exists);
        storage.commitOutput();
    }
    auto out = CompoundFileReader::open(dir.file("out.ppt"));
    // After a refused copy the committed file must be empty, so a stream or an outer storage of
    // that name must not have been copied in part.
    EXPECT_EQ(out->children(CompoundFileReader::rootId).empty(), !GetParam().exists);
}

// These six names run through both parameterized tests above, which makes twelve tests.
INSTANTIATE_TEST_SUITE_P(Names, OLEStorageSubStorage,
                         testing::Values(SubStorageCase{"ObjectPool", true}, SubStorageCase{"OBJECTPOOL", true},
                                         SubStorageCase{"Thumbnail", false}, SubStorageCase{"Nested", false},
                                         SubStorageCase{"Missing", false}, SubStorageCase{"", false}),
                         [](const testing::TestParamInfo<SubStorageCase>& item) {
                             // A generated test name may not be empty, so the case with the empty
                             // storage name gets a label of its own.
                             return *item.param.name ? std::string(item.param.name) : std::string("EmptyName");
                         });

// The content of ObjectPool lands directly in the output root, without a storage of that name
// around it: Inner becomes "/Inner" and not "/ObjectPool/Inner".
TEST(OLEStorageSubStorage, CopySubStorageCopiesTheWholeContentIntoTheOutputRoot) {
    ScratchDir dir;
    writeStandardInput(dir.file("in.ppt"));
    {
        OLEStorage storage;
        storage.openStorage(dir.file("in.ppt"));
        storage.createStorage(dir.file("out.ppt"));
        ASSERT_TRUE(storage.copySubStorage("ObjectPool"));
        storage.commitOutput();
    }
    auto in = CompoundFileReader::open(dir.file("in.ppt"));
    auto out = CompoundFileReader::open(dir.file("out.ppt"));
    auto pool = in->find(CompoundFileReader::rootId, u"ObjectPool");
    ASSERT_TRUE(pool.has_value());
    // Starting the listing at the pool leaves its own name out of the paths, so the keys match
    // those listed from the output root.
    auto expected = listTree(*in, *pool);
    auto actual = listTree(*out);
    ASSERT_EQ(actual.size(), expected.size());
    // Guards against two equally empty listings. The six are Inner, Big, Nested, Nested/Deep,
    // Nested/Deeper and Nested/Deeper/Deepest.
    ASSERT_EQ(actual.size(), 6u);
    for (const auto& [path, element] : expected) {
        SCOPED_TRACE(cfb::toUtf8(path));
        // Must come before actual[path], which would insert an empty element for a missing path.
        // With equal sizes, finding each expected path also proves that there are no extra ones.
        ASSERT_TRUE(actual.count(path));
        EXPECT_EQ(actual[path].storage, element.storage);
        EXPECT_EQ(actual[path].classId, element.classId);
        EXPECT_EQ(actual[path].stateBits, element.stateBits);
        EXPECT_TRUE(sameBytes(actual[path].data, element.data));
    }
    // The output root takes over the identity of ObjectPool (0x60 and 0x77) and not that of the
    // input root (0x30 and 0x1234).
    EXPECT_EQ(out->entry(CompoundFileReader::rootId).classId, classIdFrom(0x60));
    EXPECT_EQ(out->entry(CompoundFileReader::rootId).stateBits, 0x77u);
}

// ---- the output: all or nothing ----

TEST(OLEStorageOutput, WithoutCommitOutputNothingIsLeftBehind) {
    ScratchDir dir;
    writeStandardInput(dir.file("in.ppt"));
    // The first pass drops the output through the destructor at the end of the loop body, the
    // second through releaseOutput.
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "releaseOutput" : "destroyed");
        OLEStorage storage;
        storage.openStorage(dir.file("in.ppt"));
        storage.createStorage(dir.file("out.ppt"));
        storage.copyRemainingStreams();
        ASSERT_TRUE(storage.copySubStorage("ObjectPool"));
        if (release) {
            storage.releaseOutput();
            EXPECT_FALSE(storage.hasOutput());
            // Checked while the storage object is still alive: releaseOutput itself has to remove
            // what was written, without waiting for the destructor. Leftovers of the first pass
            // would show here as well.
            EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"in.ppt"});
        }
    }
    EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"in.ppt"});
}

// The output stays attached after a commit, so the second call reports a failed write with its
// result and path, not the invalid handle that a storage without output gives.
TEST(OLEStorageOutput, CommitTwiceThrowsIOExceptionWithTheResultAndPath) {
    ScratchDir dir;
    const std::string path = dir.file("out.ppt");
    OLEStorage storage;
    storage.createStorage(path);
    storage.commitOutput();
    Thrown thrown = thrownBy([&] { storage.commitOutput(); });
    EXPECT_EQ(thrown.kind, Thrown::IO);
    EXPECT_EQ(thrown.description, "I/O exception [HRESULT(80030102) - writing storage [" + path + "]]");
}

TEST(OLEStorageOutput, SecondJobReplacesTheOutputOfTheFirst) {
    ScratchDir dir;
    const std::string path = dir.file("out.ppt");
    for (const char* name : {"First", "Second"}) {
        OLEStorage storage;
        storage.createStorage(path);
        Stream stream(name);
        stream.create(storage);
        // Writes the first five characters, "First" and "Secon". The content is not checked below,
        // just which stream exists.
        stream.write(name, 5);
        storage.commitOutput();
    }
    auto out = CompoundFileReader::open(path);
    // One child shows that the second commit replaced the file as a whole; a merge with the old
    // content would leave both streams.
    ASSERT_EQ(out->children(CompoundFileReader::rootId).size(), 1u);
    EXPECT_TRUE(out->find(CompoundFileReader::rootId, u"Second").has_value());
}

TEST(OLEStorageOutput, TargetWithALongButValidNameIsWritten) {
    ScratchDir dir;
    // 250 + 4 makes 254 bytes, one below the usual limit of 255 for a file name. A temporary file
    // named by adding a longer suffix to the target's name could not be created.
    const std::string path = dir.file(std::string(250, 'n') + ".ppt");
    OLEStorage storage;
    EXPECT_EQ(thrownBy([&] { storage.createStorage(path); }).kind, Thrown::Nothing);
    // After a failed createStorage there is nothing to commit, so the test ends with the one
    // failure above and no further exception.
    if (storage.hasOutput()) {
        storage.commitOutput();
        storage.releaseOutput();
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

// The first storage object lives to the end of the test and never calls releaseOutput, so the
// checks depend on commitOutput alone giving up the lock.
TEST(OLEStorageOutput, CommittedOutputIsNotLockedWhileTheStorageObjectLives) {
    ScratchDir dir;
    const std::string path = dir.file("out.ppt");
    OLEStorage first;
    first.createStorage(path);
    Stream stream("Data");
    stream.create(first);
    stream.write("data", 4);
    first.commitOutput();

    {
        OLEStorage reader;
        // Opening the input takes a shared lock, which would be refused if the first storage still
        // held its write lock on the published file.
        EXPECT_EQ(thrownBy([&] { reader.openStorage(path); }).kind, Thrown::Nothing);
        EXPECT_NO_THROW({ FileType type(path); }) << "FileType on the published output";
    }
    // Has to come after the block above: an open reader holds a shared lock, and that alone is
    // enough to refuse a createStorage on the same path.
    OLEStorage second;
    EXPECT_EQ(thrownBy([&] { second.createStorage(path); }).kind, Thrown::Nothing);
}

// ---- CompoundFile ----

TEST(CompoundFileJob, OpensTheInputAndCreatesTheOutputOnRequest) {
    ScratchDir dir;
    writeStandardInput(dir.file("in.ppt"));
    CompoundFile file(dir.file("in.ppt"), dir.file("out.ppt"));
    EXPECT_EQ(file.inputPath(), dir.file("in.ppt"));
    EXPECT_EQ(file.outputPath(), dir.file("out.ppt"));
    EXPECT_TRUE(file.storage().hasInput());
    EXPECT_FALSE(file.storage().hasOutput());
    file.createOutput();
    EXPECT_TRUE(file.storage().hasOutput());
}

// The constructor adds nothing to the exception from opening the input: kind and text are the same
// as those from OLEStorage::openStorage.
TEST(CompoundFileJob, ExceptionsOfOpeningTheInputPass) {
    ScratchDir dir;
    const std::string missing = dir.file("missing.ppt");
    Thrown thrown = thrownBy([&] { CompoundFile file(missing, dir.file("out.ppt")); });
    EXPECT_EQ(thrown.kind, Thrown::General);
    EXPECT_EQ(thrown.description, "General exception [HRESULT(80030002) - opening storage [" + missing + "]]");
    // The file exists and can be read, but its eleven bytes are no compound file, so the result is
    // the specific NotStorage kind and not the general exception of a missing file.
    test::writeFile(dir.file("text.ppt"), Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_EQ(thrownBy([&] { CompoundFile file(dir.file("text.ppt"), dir.file("out.ppt")); }).kind, Thrown::NotStorage);
}

} // namespace
} // namespace trelvane
