/*
 * Exercises atomic replacement of files, and reading them back, on the real file system. Each test
 * works in a temporary folder, writes, and then inspects the result from outside with stat,
 * getxattr or a fresh read; several also list the folder to catch a leftover temporary file. The
 * kill test needs a second process, so it starts this executable again with a filter for the
 * writer test and passes the target path in an environment variable.
 */
#include "foundation/AtomicFile.h"

#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace tamb {

namespace {

// A set makes the result independent of the order readdir gives. A folder that cannot be opened
// looks the same as an empty one.
std::set<std::string> folderEntries(const std::string &folder)
{
    std::set<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

// The mask keeps the permission, set-ID and sticky bits and drops the file type. The struct starts
// zeroed, so a path that stat cannot find gives 0.
mode_t modeOf(const std::string &path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A failed read becomes visible text, so a comparison fails with the cause shown instead of
// dereferencing an empty result.
std::string contentsOf(const std::string &path)
{
    auto result = readFile(path);
    return result ? *result : "<unreadable: " + result.error().message + ">";
}

} // namespace

TEST(AtomicFile, WritesNewFilesWithExactlyTheAskedMode)
{
    const std::string folder = testing::makeTemporaryFolder("atomic");
    // A mask of 077 would cut a mode given to open: 0644 & ~077 is 0600. The files must still get
    // the full mode, so it has to be set past the mask. The mask belongs to the whole process and
    // is put back after the loop.
    const mode_t previousMask = ::umask(077);
    for (mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0640)}) {
        // The mode is printed in decimal, so 0600, 0644 and 0640 give new-384, new-420 and
        // new-416, the names listed at the end.
        const std::string path = folder + "/new-" + std::to_string(mode);
        AtomicWriteOptions options;
        options.newFileMode = mode;
        ASSERT_TRUE(writeFileAtomically(path, "hello", options));
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(contentsOf(path), "hello");
    }
    ::umask(previousMask);
    const std::string empty = folder + "/empty";
    ASSERT_TRUE(writeFileAtomically(empty, ""));
    EXPECT_EQ(contentsOf(empty), "");
    // Nothing but the targets is left behind.
    EXPECT_EQ(folderEntries(folder), (std::set<std::string>{"new-384", "new-420", "new-416", "empty"}));
}

TEST(AtomicFile, ReplacingKeepsTheExistingModeAndLeavesNoTemporaryFile)
{
    const std::string folder = testing::makeTemporaryFolder("atomic");
    const std::string path = folder + "/script.sh";
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    ASSERT_EQ(::chmod(path.c_str(), 0750), 0);
    struct stat before {};
    ::stat(path.c_str(), &before);
    FileStamp written;
    ASSERT_TRUE(writeFileAtomically(path, std::string(1 << 20, 'n'), {.writtenStamp = &written}));
    EXPECT_EQ(modeOf(path), mode_t(0750));
    EXPECT_EQ(contentsOf(path).size(), size_t(1 << 20));
    struct stat after {};
    ::stat(path.c_str(), &after);
    // The old file holds its inode until the new one takes its name, so the numbers must differ. A
    // rewrite in place would keep the number and let readers see half the contents.
    EXPECT_NE(before.st_ino, after.st_ino); // replaced, not rewritten in place
    // The stamp the write took of its own file is the one that landed.
    EXPECT_EQ(written, fileStampOf(after));
    EXPECT_EQ(folderEntries(folder), (std::set<std::string>{"script.sh"}));

    // A relative path writes into the current folder.
    char previous[PATH_MAX];
    // The current folder belongs to the whole process. The write below uses EXPECT, as a failed
    // ASSERT would return before the folder is put back.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    EXPECT_TRUE(writeFileAtomically("relative.txt", "r"));
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(contentsOf(folder + "/relative.txt"), "r");
}

// An ACL that gives user 65534 read access beside the owner's rights, as
// the kernel stores it ("system.posix_acl_access", version 2 entries).
std::string namedUserAcl()
{
    // The result is 44 bytes: 4 for the version and 8 for each of five entries (2-byte tag, 2-byte
    // permissions, 4-byte id). Bytes go in lowest first whatever the host's order, so put32(2)
    // appends 02 00 00 00.
    std::string acl;
    const auto put32 = [&](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) acl.push_back(char((value >> shift) & 0xFF));
    };
    const auto entry = [&](uint16_t tag, uint16_t permissions, uint32_t id) {
        acl.push_back(char(tag & 0xFF));
        acl.push_back(char(tag >> 8));
        acl.push_back(char(permissions & 0xFF));
        acl.push_back(char(permissions >> 8));
        put32(id);
    };
    put32(2);
    // Read is 4 and write is 2, so 6 is both. Entries that need no id carry -1. The kernel refuses
    // entries out of tag order, and a named user without a mask.
    entry(0x01, 6, uint32_t(-1)); // the owner
    entry(0x02, 4, 65534);        // a named user
    entry(0x04, 4, uint32_t(-1)); // the group
    entry(0x10, 4, uint32_t(-1)); // the mask
    entry(0x20, 0, uint32_t(-1)); // others
    return acl;
}

std::string attributeOf(const std::string &path, const char *name)
{
    char value[256];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "<none: " + std::string(std::strerror(errno)) + ">" : std::string(value, size_t(length));
}

// A saved file stays the same file to everyone who reads it: its owner and
// group, its extended attributes and the ACL among them carry over.
TEST(AtomicFile, ReplacingKeepsTheOwnerGroupAndExtendedAttributes)
{
    const std::string folder = testing::makeTemporaryFolder("atomic");
    const std::string path = folder + "/shared.txt";
    ASSERT_TRUE(writeFileAtomically(path, "old", AtomicWriteOptions{0640}));
    // Another owner needs root; without it, another group of this user's.
    uid_t owner = ::getuid();
    gid_t group = ::getgid();
    // Root can give the file to any user and group. Another user can only change the group, to one
    // they belong to, so the owner stays.
    if (::geteuid() == 0) {
        owner = 65534;
        group = 65534;
    } else {
        gid_t groups[64];
        const int count = ::getgroups(64, groups);
        for (int i = 0; i < count; ++i)
            if (groups[i] != ::getegid()) group = groups[i];
        ASSERT_NE(group, ::getegid()) << "the test needs root, or a user in a second group";
    }
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << std::strerror(errno);
    ASSERT_EQ(::setxattr(path.c_str(), "user.tamb.note", "kept", 4, 0), 0) << std::strerror(errno);
    const std::string acl = namedUserAcl();
    ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << std::strerror(errno);
    // Read only after the ACL is set, because that rewrites the permission bits: the group bits
    // now show the mask, which makes the mode 0640.
    const mode_t mode = modeOf(path);

    ASSERT_TRUE(writeFileAtomically(path, "new"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(modeOf(path), mode);
    EXPECT_EQ(attributeOf(path, "user.tamb.note"), "kept");
    EXPECT_EQ(attributeOf(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(contentsOf(path), "new");

    // Private contents never take an older, wider access along.
    AtomicWriteOptions privately{0600};
    // Turns off the carrying over checked above: the file exists, yet it must get the mode in the
    // options and lose both the note and the ACL.
    privately.alwaysUseNewFileMode = true;
    ASSERT_TRUE(writeFileAtomically(path, "secret", privately));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(attributeOf(path, "user.tamb.note").rfind("<none", 0), 0u);
    EXPECT_EQ(attributeOf(path, "system.posix_acl_access").rfind("<none", 0), 0u);
}

TEST(AtomicFile, RefusesToWriteThroughASymbolicLink)
{
    const std::string folder = testing::makeTemporaryFolder("atomic");
    const std::string target = folder + "/target";
    const std::string link = folder + "/link";
    ASSERT_TRUE(writeFileAtomically(target, "precious"));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    auto result = writeFileAtomically(link, "planted");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("symbolic link"), std::string::npos);
    EXPECT_EQ(contentsOf(target), "precious");
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // A dangling link is refused as well: it would create a file elsewhere.
    const std::string dangling = folder + "/dangling";
    ASSERT_EQ(::symlink((folder + "/nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_FALSE(writeFileAtomically(dangling, "x"));
    EXPECT_EQ(::access((folder + "/nowhere").c_str(), F_OK), -1);
    EXPECT_EQ(folderEntries(folder), (std::set<std::string>{"target", "link", "dangling"}));
}

TEST(AtomicFile, ClearErrorsAndNothingLost)
{
    const std::string folder = testing::makeTemporaryFolder("atomic");
    struct Row {
        std::string path;
        int code;
    };
    ::mkdir((folder + "/a-folder").c_str(), 0700);
    const Row rows[] = {
        {folder + "/missing/file", ENOENT},
        {folder + "/a-folder", EISDIR},
        {folder + "/trailing/", EISDIR},
        {"", EINVAL},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        auto result = writeFileAtomically(row.path, "x");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, row.code) << result.error().message;
        EXPECT_FALSE(result.error().message.empty());
    }

    if (::geteuid() != 0) {
        const std::string locked = folder + "/locked";
        ::mkdir(locked.c_str(), 0700);
        ASSERT_TRUE(writeFileAtomically(locked + "/kept", "old"));
        ::chmod(locked.c_str(), 0500);
        // With mode 0500 no new name can be created in the folder, though its files can be read.
        // The mode is restored before any assertion can return, so the folder can be cleaned up.
        auto denied = writeFileAtomically(locked + "/kept", "new");
        ::chmod(locked.c_str(), 0700);
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error().code, EACCES);
        EXPECT_EQ(contentsOf(locked + "/kept"), "old");
    }

    auto missing = readFile(folder + "/none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    auto directory = readFile(folder);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().code, EISDIR);
}

TEST(AtomicFile, LongNamesStillGetATemporaryFile)
{
    const std::string folder = testing::makeTemporaryFolder("atomic");
    // Common Linux file systems allow 255 bytes in a name, so 250 leaves only 5. Appending a
    // longer suffix to the full name would fail.
    const std::string path = folder + "/" + std::string(250, 'n');
    ASSERT_TRUE(writeFileAtomically(path, "long"));
    EXPECT_EQ(contentsOf(path), "long");
}

// The child side of the kill test below: runs only when that test starts
// this executable again with the variable set, and writes until killed.
TEST(AtomicFileChild, WriteForever)
{
    const char *path = std::getenv("TAMB_ATOMIC_WRITER_PATH");
    if (!path) GTEST_SKIP() << "only run as the writer child of AtomicFile.KilledWriterLeavesOldOrNew";
    // Each text repeats one letter, so a short file or a mix of two writes equals neither.
    const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');
    std::fputs("writing\n", stdout);
    std::fflush(stdout);
    for (unsigned i = 0;; ++i) (void)writeFileAtomically(path, i % 2 ? a : b, {0644, false});
}

TEST(AtomicFile, KilledWriterLeavesOldOrNew)
{
    const std::string folder = testing::makeTemporaryFolder("atomic-kill");
    const std::string path = folder + "/state.json";
    const std::string old = "old contents";
    ASSERT_TRUE(writeFileAtomically(path, old));
    const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');

    // Later rounds can start from the a or b text that an earlier one left, so all three contents
    // stay acceptable.
    for (int round = 0; round < 5; ++round) {
        SpawnRequest request;
        request.executable = "/proc/self/exe";
        char self[PATH_MAX] = {};
        // readlink adds no terminating null; the byte held back in the zeroed buffer supplies it.
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        request.executable = self;
        request.arguments = {"--gtest_filter=AtomicFileChild.WriteForever"};
        request.environment = currentEnvironment();
        request.environment["TAMB_ATOMIC_WRITER_PATH"] = path;
        request.stderrMode = SpawnRequest::Stdio::Null;
        auto child = spawnProcess(request);
        ASSERT_TRUE(child) << child.error().message;
        // Wait until the writer is in its loop, then let it write a while,
        // reading all along: a reader never sees a partial file.
        char started[64];
        ASSERT_GT(::read(child->stdoutDescriptor(), started, sizeof started), 0);
        for (int i = 0; i < 40; ++i) {
            const std::string seen = contentsOf(path);
            ASSERT_TRUE(seen == old || seen == a || seen == b) << "partial file of " << seen.size() << " bytes";
        }
        ::kill(child->pid(), SIGKILL);
        // Once the child is reaped no write can be under way, so the read below sees what the kill
        // left. The folder is not listed, as SIGKILL gives no chance to remove a temporary file.
        ASSERT_TRUE(waitForExitBlocking(child->pid()));
        const std::string after = contentsOf(path);
        EXPECT_TRUE(after == old || after == a || after == b) << "partial file of " << after.size() << " bytes";
    }
}

} // namespace tamb
