/*
 * Checks replacing a presentation by its compressed form under the same name: what happens to
 * other hard links, what the new file takes over from the old, and what remains when a step is
 * refused. The fixture keeps the test's files in one scratch folder and redirects temporary files
 * to a second, which must be empty at teardown. The link and attribute tests run the whole of
 * compressInPlace, while the refused-step test hands replaceInput a replacement made beforehand.
 * Tests that need extended attributes or the append-only flag are skipped where the system does
 * not grant them.
 */
#include "batch/InPlace.h"

#include "tests/support/NamedCases.h"
#include "tests/support/TestProcesses.h"
#include "tests/unit/document/PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TemporaryFolderOverride;

using test::caseName;
using test::PrintTo; // cases print as their names

std::optional<std::string> attribute(const std::string& path, const char* name) {
    char value[256];
    // Any failure gives nullopt, a missing attribute as well as a value above 256 bytes. The
    // length comes from the call and not from a terminator, because an access list contains zero
    // bytes.
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

// Whether the scratch folder's file system keeps user attributes (the tests of attributes need it).
bool keepsUserAttributes(const std::string& folder) {
    const std::string probe = folder + "/probe";
    test::writeFile(probe, Bytes{1});
    const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    // Removed at once, so that the probe does not show up in a later listing of the folder.
    fs::remove(probe);
    return kept;
}

// An access control list as the kernel stores it in system.posix_acl_access: owner rw, user 4242
// r, group r, mask r, others nothing.
std::string accessList() {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    // The order matters, since the kernel rejects a list whose entries are not sorted, and so does
    // the mask, which is required once a single user is named. Permissions add up as r = 4 and w =
    // 2, so 6 is rw. Entries that name nobody carry 0xFFFFFFFF as their id.
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFF},
                             {0x02, 4, 4242},
                             {0x04, 4, 0xFFFFFFFF},
                             {0x10, 4, 0xFFFFFFFF},
                             {0x20, 0, 0xFFFFFFFF}};
    // A header of 4 bytes, then 8 for each of the five entries: 44 in all. The fields are copied
    // in the machine's own byte order, which matches the stored form on a little-endian machine.
    std::string value(4, '\0');
    value[0] = 2; // version 2, little-endian
    for (const Entry& e : entries) {
        char bytes[8];
        std::memcpy(bytes, &e.tag, 2);
        std::memcpy(bytes + 2, &e.permissions, 2);
        std::memcpy(bytes + 4, &e.id, 4);
        value.append(bytes, sizeof bytes);
    }
    return value;
}

// The append-only flag on a file for the life of the object: the kernel then refuses to change its
// permission bits or attributes, or to rename it, even for root. Needs the capability to set it.
class AppendOnly {
public:
    explicit AppendOnly(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            // Added to the flags just read, so that others on the file survive. If a step fails,
            // set_ stays false and the test can skip.
            flags |= FS_APPEND_FL;
            set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // Takes the flag off again, because the kernel also refuses to delete an append-only file and
    // the scratch folder could not be cleared. The object therefore has to be gone before that
    // folder is.
    ~AppendOnly() {
        int flags = 0;
        if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_APPEND_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would clear the flag and close the descriptor a second time.
    AppendOnly(const AppendOnly&) = delete;
    AppendOnly& operator=(const AppendOnly&) = delete;
    bool isSet() const { return set_; }

private:
    int fd_;
    bool set_ = false;
};

class InPlaceTest : public testing::Test {
protected:
    void SetUp() override { temporaryFolder_.emplace(tmp_.path().string()); }
    void TearDown() override {
        // The redirection ends first, while the folder it points to still exists; then nothing may
        // be left in there.
        temporaryFolder_.reset();
        EXPECT_EQ(test::folderListing(tmp_.path().string()), std::vector<std::string>{})
            << "temporary files left";
    }

    std::string path(const std::string& name) const { return dir_.file(name); }
    std::vector<std::string> listing() const { return test::folderListing(dir_.path().string()); }
    // Runs the whole in-place compression on a file of the scratch folder, with default settings
    // and without breaking hard links unless asked.
    FileResult compress(const std::string& name, bool breakHardLinks = false) {
        FileRequest request;
        request.input = path(name);
        request.breakHardLinks = breakHardLinks;
        return compressInPlace(request, settings_, host_);
    }

    test::ScratchDir dir_;
    test::ScratchDir tmp_;
    std::optional<TemporaryFolderOverride> temporaryFolder_;
    JobSettings settings_;
    test::RecordingHost host_;
};

// ---- hard links ----

struct LinkCase {
    const char* name;
    bool breakHardLinks;
    bool replaced;
};

class InPlaceLinkTest : public InPlaceTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(InPlaceLinkTest, FileWithOtherLinksIsKeptUnlessAsked) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    // Both names now share one file, so writing into deck.ppt directly would change other.ppt too.
    fs::create_hard_link(path("deck.ppt"), path("other.ppt"));
    const Bytes original = test::readFile(path("deck.ppt"));

    FileResult result = compress("deck.ppt", GetParam().breakHardLinks);

    EXPECT_EQ(test::readFile(path("other.ppt")), original) << "the other name must keep the old file";
    if (GetParam().replaced) {
        EXPECT_EQ(result.state, FileState::Compressed) << result.description;
        EXPECT_LT(test::readFile(path("deck.ppt")).size(), original.size());
        // deck.ppt now names a new file, which leaves the old one with a single name.
        EXPECT_EQ(fs::hard_link_count(path("other.ppt")), 1u);
    } else {
        EXPECT_EQ(result.state, FileState::Failed);
        // The refusal must give both the number of links and the option that allows the
        // replacement.
        EXPECT_NE(result.description.find("has 2 hard links"), std::string::npos) << result.description;
        EXPECT_NE(result.description.find("--break-hard-links"), std::string::npos) << result.description;
        EXPECT_EQ(test::readFile(path("deck.ppt")), original);
        EXPECT_EQ(fs::hard_link_count(path("deck.ppt")), 2u);
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"deck.ppt", "other.ppt"})) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Requests, InPlaceLinkTest,
                         testing::Values(LinkCase{"Refused", false, false},
                                         LinkCase{"BrokenWhenAsked", true, true}),
                         caseName<LinkCase>);

// ---- extended attributes ----

struct AttributeCase {
    const char* name;
    const char* attribute;
    // A std::string and not a C string, because the access list contains zero bytes that would cut
    // it short.
    std::string value;
};

class InPlaceAttributeTest : public InPlaceTest, public testing::WithParamInterface<AttributeCase> {};

TEST_P(InPlaceAttributeTest, ReplacementKeepsTheAttribute) {
    if (!keepsUserAttributes(dir_.path().string()))
        GTEST_SKIP() << "the scratch folder's file system keeps no extended attributes";
    const AttributeCase& c = GetParam();
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    ASSERT_EQ(::setxattr(path("deck.ppt").c_str(), c.attribute, c.value.data(), c.value.size(), 0), 0)
        << c.attribute << ": " << std::strerror(errno);
    const auto before = fs::file_size(path("deck.ppt"));
    struct stat original {};
    // Taken after the attribute was set, since setting an access list can also change the file's
    // permission bits.
    ASSERT_EQ(::stat(path("deck.ppt").c_str(), &original), 0);

    FileResult result = compress("deck.ppt");

    ASSERT_EQ(result.state, FileState::Compressed) << result.description;
    EXPECT_LT(fs::file_size(path("deck.ppt")), before);
    EXPECT_EQ(attribute(path("deck.ppt"), c.attribute), c.value);
    struct stat replaced {};
    ASSERT_EQ(::stat(path("deck.ppt").c_str(), &replaced), 0);
    // A different inode number shows that a new file took the name, so the attribute was carried
    // over and did not merely stay in place.
    EXPECT_NE(replaced.st_ino, original.st_ino) << "not replaced";
    EXPECT_EQ(replaced.st_mode, original.st_mode);
    EXPECT_EQ(listing(), std::vector<std::string>{"deck.ppt"});
}

INSTANTIATE_TEST_SUITE_P(Attributes, InPlaceAttributeTest,
                         testing::Values(AttributeCase{"User", "user.test", "kept value"},
                                         AttributeCase{"AccessList", "system.posix_acl_access",
                                                       accessList()}),
                         caseName<AttributeCase>);

// ---- a replacement that cannot be finished ----

// The replacement is append-only, so the kernel refuses the step the case is about; the input stays
// as it was and the replacement is still there, and the failure says which step and why.
struct RefusedStepCase {
    const char* name;
    bool inputHasAttribute;
    const char* failure;
};

class InPlaceRefusedStepTest : public InPlaceTest, public testing::WithParamInterface<RefusedStepCase> {};

TEST_P(InPlaceRefusedStepTest, InputStaysAndTheFailureNamesTheStep) {
    const RefusedStepCase& c = GetParam();
    test::writeFile(path("deck.ppt"), Bytes{'o', 'l', 'd'});
    // The modes 0640 and 0600 differ in both cases, and the flag forbids changing mode and
    // attributes alike. That the Attribute case expects the attribute's message shows that
    // attributes are copied before the permission bits.
    ASSERT_EQ(::chmod(path("deck.ppt").c_str(), 0640), 0);
    if (c.inputHasAttribute && ::setxattr(path("deck.ppt").c_str(), "user.test", "v", 1, 0) != 0)
        GTEST_SKIP() << "the scratch folder's file system keeps no extended attributes";
    test::writeFile(path("replacement"), Bytes{'n', 'e', 'w'});
    ASSERT_EQ(::chmod(path("replacement").c_str(), 0600), 0);
    // Has to come after the replacement is written and its mode set, as the kernel would refuse
    // both later. Being local, it is destroyed before the fixture removes the folder.
    const AppendOnly locked(path("replacement"));
    if (!locked.isSet())
        GTEST_SKIP() << "this process may not make a file append-only";

    std::string failure;
    EXPECT_FALSE(replaceInput(path("deck.ppt"), path("replacement"), &failure));

    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(test::readFile(path("deck.ppt")), (Bytes{'o', 'l', 'd'}));
    struct stat status {};
    ASSERT_EQ(::stat(path("deck.ppt").c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // After a failure the replacement is left for the caller to deal with.
    EXPECT_TRUE(fs::exists(path("replacement")));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InPlaceRefusedStepTest,
    testing::Values(
        RefusedStepCase{"PermissionBits", false,
                        "Cannot give the compressed file the input's permissions: Operation not permitted"},
        RefusedStepCase{"Attribute", true,
                        "Cannot give the compressed file the extended attribute user.test: Operation not "
                        "permitted"}),
    caseName<RefusedStepCase>);

} // namespace
} // namespace trelvane
