/*
 * Checks how application instances find each other's keeper sockets through small pointer files,
 * using real files and sockets in temporary folders. A pointer named after the instance holds the
 * path of a socket; publishing writes it and may sweep leftovers, and a later instance reads
 * pointers to find its predecessor and then connects. The helpers build the states that matter: a
 * live listener, a socket file without one, and a file with an older timestamp. Each test makes
 * its own files, so the tests share no state and can run in any order.
 */
#include "agents/SupervisorRendezvous.h"

#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

namespace tamb {
namespace {

void writeText(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// lstat looks at the entry itself, so a symbolic link counts even when its target is gone, and a
// socket is seen without connecting to it.
bool exists(const std::string &path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

// A listening socket file; -1 back when it could not be made.
int listenAt(const std::string &path)
{
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed struct supplies the
    // terminator. A longer path would be cut without an error, so callers keep within the limit.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // bind creates the socket file, and it stays on disk after the descriptor is closed; stale
    // sockets are made that way.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
        ::close(listener);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return listener;
}

// A socket file nobody listens on any more.
void staleSocketAt(const std::string &path)
{
    ::close(listenAt(path));
}

// Moves access and modification time into the past, since the sweep goes by age. It works by path
// and does not follow links, as a socket file cannot be opened.
void ageBy(const std::string &path, int seconds)
{
    const time_t then = ::time(nullptr) - seconds;
    timespec times[2] = {{then, 0}, {then, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(SupervisorRendezvous, InstanceNamesHashTheInstallPath)
{
    // Pinned to a fixed value: the name is part of the pointer's file name, so a different hash
    // would keep a new instance from finding pointers written under the old one.
    EXPECT_EQ(SupervisorRendezvous::instanceNameFor("/Applications/Example.app"), "8f5af88e");
    EXPECT_NE(SupervisorRendezvous::instanceNameFor("/opt/a"), SupervisorRendezvous::instanceNameFor("/opt/b"));
}

TEST(SupervisorRendezvous, TheSocketFolderIsPrivateToTheUser)
{
    const SupervisorRendezvous rendezvous = SupervisorRendezvous::forThisProcess();
    ASSERT_TRUE(rendezvous.location().socketDirectory);
    struct stat info{};
    ASSERT_EQ(::stat(rendezvous.location().socketDirectory->c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: full access for the owner,
    // none for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(rendezvous.location().socketDirectory->rfind(tamb::testing::testRoot(), 0), 0u) << "inside the private runtime folder";
    const auto path = rendezvous.newSocketPath();
    ASSERT_TRUE(path);
    // The pid in the name keeps two running processes of one installation from choosing the same
    // path.
    EXPECT_TRUE(path->ends_with("-" + std::to_string(::getpid()) + ".sock"));
    EXPECT_LE(path->size(), SupervisorRendezvous::maxSocketPathBytes);
}

TEST(SupervisorRendezvous, FindsThePredecessorButNeverItself)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("find");
    const std::string own = folder + "/own.sock", previous = folder + "/previous.sock";
    // Neither socket has a listener, yet one is returned below: the search asks whether the file
    // exists, not whether it answers.
    staleSocketAt(own);
    staleSocketAt(previous);
    // Blanks and line ends around the path are trimmed on reading, as this pointer and the next
    // show.
    writeText(folder + "/a.current", own + "\n");
    writeText(folder + "/b.current", "  " + previous + "\n");
    writeText(folder + "/gone.current", folder + "/missing.sock");
    writeText(folder + "/empty.current", "");
    // The first pointer names the caller's own socket and is passed over, so the second one
    // decides.
    EXPECT_EQ(SupervisorRendezvous::findPredecessor({folder + "/a.current", folder + "/b.current"}, own), previous);
    // Four ways to find nothing: the caller's own socket, a socket that is missing, an empty
    // pointer, and no pointer file.
    EXPECT_FALSE(SupervisorRendezvous::findPredecessor({folder + "/a.current", folder + "/gone.current", folder + "/empty.current",
                                                        folder + "/absent.current"},
                                                       own));
}

TEST(SupervisorRendezvous, PublishingWritesThePointerAndSweeps)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("pub");
    const std::string legacy = tamb::testing::makeTemporaryFolder("legacy");
    SupervisorRendezvous rendezvous({folder, "abcd1234", legacy, 4242});
    const std::string live = folder + "/abcd1234-4242.sock", oldLive = folder + "/named-old.sock";
    const std::string oldOrphan = folder + "/orphan-old.sock", youngOrphan = folder + "/orphan-young.sock";
    // All four are without a listener, so what survives the sweep depends on age and pointers, not
    // on a connection attempt.
    for (const std::string &path : {live, oldLive, oldOrphan, youngOrphan}) staleSocketAt(path);
    ageBy(oldLive, 7200);
    ageBy(oldOrphan, 7200);
    ageBy(youngOrphan, 1800);
    // Another instance's pointer: it protects its socket although that is as old as the orphan
    // that gets removed.
    writeText(folder + "/other.current", oldLive);
    writeText(folder + "/dangling.current", folder + "/nothing.sock");
    // The legacy folder holds nothing but this dangling pointer; once that is swept, the folder is
    // empty and can go.
    writeText(legacy + "/sv-abcd1234.current", legacy + "/nothing.sock");

    rendezvous.publishSocketPath(live, /*sweepNow=*/true);
    std::ifstream pointer(folder + "/abcd1234.current");
    std::string text((std::istreambuf_iterator<char>(pointer)), {});
    // Written without a line end, although the reading side accepts one.
    EXPECT_EQ(text, live);
    EXPECT_TRUE(exists(live));
    EXPECT_TRUE(exists(oldLive)) << "a socket a pointer names is never swept";
    EXPECT_FALSE(exists(oldOrphan)) << "two hours old and named by nothing";
    EXPECT_TRUE(exists(youngOrphan)) << "half an hour old: maybe a keeper starting now";
    EXPECT_FALSE(exists(folder + "/dangling.current"));
    EXPECT_TRUE(exists(folder + "/other.current"));
    EXPECT_FALSE(exists(legacy)) << "the emptied legacy folder goes";
}

TEST(SupervisorRendezvous, TheSweepLeavesOtherUsersSocketsAlone)
{
    // Giving a file to another user takes root, so elsewhere the case cannot be set up.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file as another user";
    const std::string folder = tamb::testing::makeTemporaryFolder("foreign");
    const std::string foreign = folder + "/foreign.sock", notSocket = folder + "/plain.sock";
    staleSocketAt(foreign);
    ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
    writeText(notSocket, "x");
    // Both files are old enough to be swept and named by no pointer. Only the foreign owner
    // protects the first, and only not being a socket protects the second.
    ageBy(foreign, 7200);
    ageBy(notSocket, 7200);
    SupervisorRendezvous::sweepStale(folder, "");
    EXPECT_TRUE(exists(foreign));
    EXPECT_TRUE(exists(notSocket));
}

TEST(SupervisorRendezvous, ConnectingHonoursThe103ByteLimitAndRemovesRefusingSockets)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("conn");
    const std::string base = folder + "/";
    // Padded to an exact length whatever the folder is called: with a base of 30 bytes, 73 letters
    // make 103.
    const std::string fits = base + std::string(103 - base.size(), 'a');
    const std::string tooLong = base + std::string(104 - base.size(), 'b');
    const int listener = listenAt(fits);
    ASSERT_GE(listener, 0);
    const int connected = SupervisorRendezvous::connectSocket(fits);
    EXPECT_GE(connected, 0);
    timeval timeout{};
    socklen_t length = sizeof timeout;
    ::getsockopt(connected, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length);
    // Read back from the kernel: the connected socket has a receive timeout, so a silent keeper
    // cannot block a reader for good.
    EXPECT_EQ(timeout.tv_sec, 5);
    ::close(connected);
    ::close(listener);

    staleSocketAt(tooLong.substr(0, 107)); // a file exists, but the path is never tried
    // On Linux 104 bytes would still fit into the address, which has room for 108, so this refusal
    // comes from the class's own limit.
    EXPECT_EQ(SupervisorRendezvous::connectSocket(tooLong), -1);

    const std::string stale = folder + "/stale.sock";
    staleSocketAt(stale);
    EXPECT_EQ(SupervisorRendezvous::connectSocket(stale), -1);
    EXPECT_FALSE(exists(stale)) << "a socket that refuses connections is stale";
    writeText(folder + "/plain", "not a socket");
    // Linux refuses a connection to a plain file just as it does to a stale socket, so the error
    // alone must not lead to removal.
    EXPECT_EQ(SupervisorRendezvous::connectSocket(folder + "/plain"), -1);
    EXPECT_TRUE(exists(folder + "/plain")) << "only sockets are removed";
}

} // namespace
} // namespace tamb
