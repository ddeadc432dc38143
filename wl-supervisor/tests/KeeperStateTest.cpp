// The keeper's parts driven in-process, with real pipes, sockets and
// child processes: registrations, pruning, held output and the hand-over.

#include "wl-supervisor/WireNames.h"
#include "wl-supervisor/Keeper.h"
#include "wl-supervisor/SupervisorLog.h"

#include "KeeperTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wlsupervisor {
namespace {

using namespace testing;

// Collects what the keeper logs while a test runs.
class LogCapture {
public:
    // The observer holds this object's address, so the capture must stay where it was built and
    // must be alive for as long as the observer is set. Each line is copied into a string because
    // the view need not outlive the call.
    LogCapture()
    {
        setSupervisorLogObserver([this](std::string_view text) { lines.emplace_back(text); });
    }
    // Unhooks the observer before the vector it appends to is destroyed.
    ~LogCapture() { setSupervisorLogObserver(nullptr); }
    int count(const std::string &text) const
    {
        int found = 0;
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos) ++found;
        return found;
    }
    std::vector<std::string> lines;
};

// True once no read end of the pipe is open anywhere: a write fails.
bool readEndsAllClosed(int writeEnd)
{
    // Without this, the write below would end the whole test process with a signal instead of
    // returning an error. The setting is process-wide and stays in force after the call.
    std::signal(SIGPIPE, SIG_IGN);
    // The probe is a real write. While a read end is still open it returns false and leaves one
    // "x" in the pipe, which matters to a test that reads from that pipe afterwards. A failure
    // other than EPIPE, such as a bad descriptor, also counts as false.
    return ::write(writeEnd, "x", 1) < 0 && errno == EPIPE;
}

// A pid no process has (above any pid_max).
pid_t absentPid(int index)
{
    // The base is 1073741824, so small indexes still fit a 32-bit pid_t. Different indexes give
    // different pids, and so separate registrations.
    return pid_t((1 << 30) + index);
}

// A registration without key, roles or hold time. The pid doubles as the process group.
Json registerMessage(pid_t pid, double start)
{
    return Json{{"op", "register"}, {"pid", pid}, {"pgid", pid}, {"start", start}, {"policy", "killOnDetach"}};
}

// The order of roles matters: a test has to pass the descriptors beside the message in this same
// order. The meta text is derived from the key, so "terminal:A" carries "m:terminal:A".
Json holdMessage(pid_t pid, double start, const std::string &key, std::vector<std::string> roles, double holdSeconds = 30)
{
    return Json{{"op", "register"}, {"pid", pid},      {"pgid", pid},        {"start", start},
                {"policy", "hold"}, {"key", key},      {"meta", "m:" + key}, {"holdSeconds", holdSeconds},
                {"fds", roles}};
}

// The keeper's handlers take a line without its terminator, so the last character of the encoded
// message is dropped.
std::string line(const Json &message)
{
    std::string text = encodeMessage(message);
    text.pop_back();
    return text;
}

// Each test gets a fresh keeper and calls its handlers directly, on the test's own thread, so
// results can be checked as soon as a call returns. The log member is declared after the keeper
// and is therefore destroyed first: lines logged while the keeper is built or torn down are not
// captured.
class KeeperState : public ::testing::Test {
protected:
    Keeper keeper{-1};
    LogCapture log;
};

TEST_F(KeeperState, RegisterRecordsRolesAndDescriptorsInOrder)
{
    Pipe out = makePipe(), err = makePipe();
    // Roles and descriptors are paired by position: stderr goes with err.read and stdout with
    // out.read. From here on the keeper owns both read ends, and the test closes just the write
    // ends.
    keeper.handleAppMessage(line(holdMessage(4242, 12.5, "assistant:a", {"stderr", "stdout"})), {err.read, out.read});
    Registration *registration = keeper.registry().find(4242);
    ASSERT_TRUE(registration);
    EXPECT_TRUE(registration->hold);
    EXPECT_EQ(registration->key, "assistant:a");
    EXPECT_EQ(registration->meta, "m:assistant:a");
    EXPECT_EQ(registration->holdSeconds, 30);
    EXPECT_EQ(registration->descriptors.at("stderr"), err.read);
    EXPECT_EQ(registration->descriptors.at("stdout"), out.read);
    EXPECT_TRUE(log.lines.empty());

    // Release must both forget the pid and close what was held for it. The test keeps no copies of
    // the read ends, so EPIPE on the write ends proves the closing.
    keeper.handleAppMessage(line(Json{{"op", "release"}, {"pid", 4242}}), {});
    EXPECT_FALSE(keeper.registry().find(4242));
    EXPECT_TRUE(readEndsAllClosed(out.write));
    EXPECT_TRUE(readEndsAllClosed(err.write));
    closeIfOpen(out.write);
    closeIfOpen(err.write);
}

// With just a pid and a start time, the group falls back to the pid, the child is not held, and
// the key is unset rather than empty.
TEST_F(KeeperState, DefaultsForAMinimalRegister)
{
    keeper.handleAppMessage(R"({"op":"register","pid":5000,"start":1.5})", {});
    Registration *registration = keeper.registry().find(5000);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->pgid, 5000);
    EXPECT_FALSE(registration->hold);
    EXPECT_FALSE(registration->key);
    EXPECT_EQ(registration->holdSeconds, 0);
    EXPECT_TRUE(registration->descriptors.empty());
}

// One refused message and what should be logged for it. The name becomes part of the generated
// test name, so it has to be unique and made of characters that googletest accepts there.
struct RefusedRegister {
    const char *name;
    std::string line;
    // How many pipes the test opens; their read ends accompany the message, whether or not it
    // names that many roles.
    int descriptors;
    std::string logged; // empty: dropped silently
};

class KeeperRefusesRegister : public KeeperState, public ::testing::WithParamInterface<RefusedRegister> {};

TEST_P(KeeperRefusesRegister, DropsTheMessageAndClosesItsDescriptors)
{
    const RefusedRegister &row = GetParam();
    std::vector<Pipe> pipes;
    std::vector<int> readEnds;
    for (int index = 0; index < row.descriptors; ++index) {
        pipes.push_back(makePipe());
        readEnds.push_back(pipes.back().read);
    }
    // Descriptors belong to the keeper as soon as they are passed in, even when the message is
    // refused or cannot be parsed. A path that returned early without closing them would leak a
    // descriptor, and the loop below would see its write succeed.
    keeper.handleAppMessage(row.line, readEnds);
    EXPECT_EQ(keeper.registry().size(), 0u);
    for (Pipe &pipe : pipes) {
        EXPECT_TRUE(readEndsAllClosed(pipe.write));
        closeIfOpen(pipe.write);
    }
    if (row.logged.empty()) {
        // The streamed front() is evaluated just when the expectation fails, which means the
        // vector is not empty.
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    } else {
        // An ASSERT, so that front() below is not reached on an empty vector.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines.front(), row.logged);
    }
}

// The numeric rows check values before they are narrowed: 4294967296 is 2^32 and would wrap to 0
// in 32 bits, while 0.9 truncates to 0. One non-text role makes the whole list read as empty,
// hence "roles []" for ["pty",3]. A role named twice is refused although the counts agree, because
// descriptors are looked up by role. Messages lacking a usable op, pid or start are dropped
// without a log line, yet their descriptors are still closed.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeeperRefusesRegister,
    ::testing::Values(
        RefusedRegister{"CountMismatch", R"({"op":"register","pid":77,"start":1,"policy":"hold","fds":["stdout","stderr"]})", 1,
                        R"(ignoring 77: 1 descriptor(s) for roles ["stdout", "stderr"])"},
        RefusedRegister{"DescriptorsWithoutRoles", R"({"op":"register","pid":77,"start":1})", 2, "ignoring 77: 2 descriptor(s) for roles []"},
        RefusedRegister{"RolesOfTheWrongKind", R"({"op":"register","pid":77,"start":1,"fds":["pty",3]})", 1,
                        "ignoring 77: 1 descriptor(s) for roles []"},
        RefusedRegister{"UnsupportedPolicy", R"({"op":"register","pid":77,"start":1,"policy":"keep"})", 0,
                        "ignoring 77: unsupported policy 'keep'"},
        RefusedRegister{"RoleNamedTwice", R"({"op":"register","pid":77,"start":1,"fds":["pty","pty"]})", 2,
                        R"(ignoring 77: a role named twice in ["pty", "pty"])"},
        RefusedRegister{"PidOne", R"({"op":"register","pid":1,"start":1})", 0, "ignoring 1: not a child's process id"},
        RefusedRegister{"PidZero", R"({"op":"register","pid":0.9,"start":1})", 0, "ignoring 0: not a child's process id"},
        RefusedRegister{"NegativePid", R"({"op":"register","pid":-5,"start":1})", 1, "ignoring -5: not a child's process id"},
        RefusedRegister{"PidPast32Bits", R"({"op":"register","pid":4294967296,"start":1})", 0,
                        "ignoring 4294967296: not a child's process id"},
        RefusedRegister{"GroupPast32Bits", R"({"op":"register","pid":77,"pgid":-1,"start":1})", 0,
                        "ignoring 77: process group -1 out of range"},
        RefusedRegister{"NoPid", R"({"op":"register","start":1})", 1, ""},
        RefusedRegister{"PidAsText", R"({"op":"register","pid":"77","start":1})", 1, ""},
        RefusedRegister{"NoStart", R"({"op":"register","pid":77})", 1, ""},
        RefusedRegister{"NotJSON", "register 77", 1, ""},
        RefusedRegister{"EmptyLine", "", 1, ""},
        RefusedRegister{"NoOp", R"({"pid":77,"start":1})", 1, ""},
        RefusedRegister{"ReleaseCarryingDescriptors", R"({"op":"release","pid":77})", 2, ""},
        RefusedRegister{"UnknownOp", R"({"op":"frobnicate","pid":77})", 1, "ignoring unknown op 'frobnicate'"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KeeperState, ASecondRegistrationOfAPidReplacesTheFirst)
{
    Pipe first = makePipe(), second = makePipe();
    // Both messages use pid 900. The second must close the first one's pipe, since nothing would
    // refer to that descriptor once its entry is replaced.
    keeper.handleAppMessage(line(holdMessage(900, 1, "terminal:A", {"pty"})), {first.read});
    keeper.handleAppMessage(line(holdMessage(900, 1, "terminal:B", {"pty"})), {second.read});
    EXPECT_TRUE(readEndsAllClosed(first.write));
    EXPECT_FALSE(readEndsAllClosed(second.write));
    EXPECT_EQ(keeper.registry().find(900)->key, "terminal:B");
    // registered() counts accepted registrations, replacements included, while size() counts
    // current entries: two messages for one pid give 2 and 1.
    EXPECT_EQ(keeper.registry().registered(), 2);
    EXPECT_EQ(keeper.registry().size(), 1u);
    // Releasing a pid that was not registered changes nothing.
    keeper.handleAppMessage(line(Json{{"op", "release"}, {"pid", 12345678}}), {});
    EXPECT_EQ(keeper.registry().size(), 1u);
    closeIfOpen(first.write);
    closeIfOpen(second.write);
}

TEST_F(KeeperState, DetachStoresAndClearsTheHoldWindow)
{
    keeper.handleAppMessage(R"({"op":"detach","holdSeconds":120})", {});
    EXPECT_EQ(keeper.detachHoldSeconds(), 120);
    // A detach without holdSeconds clears the earlier 120 instead of leaving it in place.
    keeper.handleAppMessage(R"({"op":"detach"})", {});
    EXPECT_FALSE(keeper.detachHoldSeconds());
}

TEST_F(KeeperState, PrunesDeadUnheldRegistrationsEvery256th)
{
    // A real child with its real start time is needed here, because pruning compares the start
    // time as well as the pid.
    const pid_t live = spawnShell({.script = "sleep 30"});
    const double liveStart = startTimeOf(live);
    keeper.handleAppMessage(line(registerMessage(live, liveStart)), {});
    keeper.handleAppMessage(line(holdMessage(absentPid(0), 1, "terminal:dead", {})), {});
    // Indexes 1 to 253 add 253 dead entries. With the live child and the held one that makes 255,
    // one short of the count that triggers a prune.
    for (int index = 1; index < 254; ++index) keeper.handleAppMessage(line(registerMessage(absentPid(index), 1)), {});
    EXPECT_EQ(keeper.registry().sinceLastPrune(), 255);
    EXPECT_EQ(keeper.registry().size(), 255u); // nothing pruned at the 255th
    EXPECT_TRUE(log.lines.empty());

    // The 256th registration is itself part of the prune it triggers: 253 dead entries plus this
    // one give the 254 in the log. The counter restarts at 0, but registered() keeps its running
    // total.
    keeper.handleAppMessage(line(registerMessage(absentPid(300), 1)), {});
    EXPECT_EQ(keeper.registry().sinceLastPrune(), 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"pruned 254 dead registrations"});
    EXPECT_TRUE(keeper.registry().find(live));            // alive, same start
    EXPECT_TRUE(keeper.registry().find(absentPid(0)));    // dead but held
    EXPECT_EQ(keeper.registry().size(), 2u);
    EXPECT_EQ(keeper.registry().registered(), 256);

    // A start time off by a few microseconds no longer denotes the process.
    keeper.handleAppMessage(line(registerMessage(live, liveStart + 0.000002)), {});
    // Called directly because the counter has just restarted. The new entry replaced the live
    // child's earlier one, and its start differs by two microseconds, so the pid is treated as
    // belonging to another process and the entry goes even though the child still runs.
    keeper.registry().pruneDeadRegistrations();
    EXPECT_FALSE(keeper.registry().find(live));
    ::kill(live, SIGKILL);
}

// The cap of one role in bytes, and which side of the output survives when it is passed: the
// newest bytes if keepsTail is set, otherwise those already buffered.
struct CapRow {
    const char *role;
    size_t cap;
    bool keepsTail;
};

class HeldOutputCaps : public KeeperState, public ::testing::WithParamInterface<CapRow> {};

TEST_P(HeldOutputCaps, ChunksPastTheCapAreDroppedOrTrimmedAndFlaggedOnce)
{
    const CapRow &row = GetParam();
    Pipe pipe = makePipe();
    keeper.handleAppMessage(line(holdMessage(600, 1, "k", {row.role})), {pipe.read});
    Registration &registration = *keeper.registry().find(600);
    // The buffer is filled directly to 576 bytes below the cap, so megabytes need not go through
    // the pipe. The 1000-byte chunk that follows then overshoots by 424: for stderr, 261568 + 1000
    // = 262568 against 262144.
    registration.buffered[row.role] = std::string(row.cap - 576, 'o');

    // The closing "!" differs from the filler, so the tail comparison notices a chunk that lost
    // its last byte or was shifted.
    const std::string chunk = std::string(999, 'n') + "!";
    ASSERT_EQ(::write(pipe.write, chunk.data(), chunk.size()), ssize_t(chunk.size()));
    keeper.bufferHeldOutput(registration, row.role);
    EXPECT_TRUE(registration.lossy);
    const std::string &buffer = registration.buffered[row.role];
    if (row.keepsTail) {
        // The oldest 424 bytes are trimmed from the front, which leaves the buffer exactly at its
        // cap with the whole chunk at its end.
        EXPECT_EQ(buffer.size(), row.cap);
        EXPECT_EQ(buffer.substr(buffer.size() - chunk.size()), chunk);
        EXPECT_EQ(log.lines, std::vector<std::string>{std::string("held k passed its ") + row.role + " buffer — keeping the tail"});
    } else {
        // The chunk is dropped whole rather than cut to fit, so the size does not move and 576
        // bytes stay free.
        EXPECT_EQ(buffer.size(), row.cap - 576);
        EXPECT_EQ(log.lines, std::vector<std::string>{std::string("held k overflowed its ") + row.role + " buffer"});
    }

    // A later small chunk still fits (leaving a gap that lossy reports),
    // and nothing more is logged.
    ASSERT_EQ(::write(pipe.write, "0123456789", 10), 10);
    // Ten bytes fit into the 576 still free when the chunk was dropped. For the role that keeps
    // its tail the buffer is already full, so ten older bytes have to make way.
    keeper.bufferHeldOutput(registration, row.role);
    EXPECT_EQ(registration.buffered[row.role].substr(registration.buffered[row.role].size() - 10), "0123456789");
    EXPECT_LE(registration.buffered[row.role].size(), row.cap);
    EXPECT_EQ(log.lines.size(), 1u);
    closeIfOpen(pipe.write);
}

// The caps are 256 KiB for stderr, 1 MiB for pty and 8 MiB for stdout. The trace row shows a role
// other than the standard ones getting the same cap and dropping behaviour as stdout.
INSTANTIATE_TEST_SUITE_P(Roles, HeldOutputCaps,
                         ::testing::Values(CapRow{"stderr", 262144, false}, CapRow{"pty", 1048576, true},
                                           CapRow{"stdout", 8388608, false}, CapRow{"trace", 8388608, false}),
                         [](const auto &info) { return std::string(info.param.role); });

TEST_F(KeeperState, EndOfFileOnEveryOutputEndsTheSessionAndKeepsItsBytes)
{
    Pipe in = makePipe(), out = makePipe(), err = makePipe();
    // For stdin the keeper holds the write end, the opposite direction from the two outputs. That
    // is why outputRoles() leaves it out and why it takes no part in deciding that the session has
    // ended.
    keeper.handleAppMessage(line(holdMessage(700, 1, "assistant:x", {"stderr", "stdin", "stdout"})), {err.read, in.write, out.read});
    Registration &registration = *keeper.registry().find(700);
    EXPECT_EQ(registration.outputRoles(), (std::vector<std::string>{"stderr", "stdout"}));
    ASSERT_EQ(::write(out.write, "partial", 7), 7);
    closeIfOpen(out.write);
    closeIfOpen(err.write);
    // The first call takes the seven bytes and the second meets the end of file. The session is
    // not over yet, because stderr is still open.
    keeper.bufferHeldOutput(registration, "stdout");
    keeper.bufferHeldOutput(registration, "stdout");
    EXPECT_FALSE(registration.ended);
    // Nothing was written to stderr, so a single call reaches its end of file. It was the last
    // open output, which sets ended; the stdin descriptor is the one still held, and the seven
    // buffered bytes remain.
    keeper.bufferHeldOutput(registration, "stderr");
    EXPECT_TRUE(registration.ended);
    EXPECT_EQ(registration.bufferedTotal(), 7u);
    EXPECT_EQ(registration.descriptors.size(), 1u);
    EXPECT_EQ(keeper.listEntry(registration)["buffered"], 7);
    EXPECT_EQ(keeper.listEntry(registration)["ended"], true);
    closeIfOpen(in.read);
}

// Plays the claimant over a socket pair within one thread. Messages go to the keeper by direct
// call and its replies queue in the socket, so a test can send several messages first and read the
// answers afterwards, in order.
class KeeperClaimant : public KeeperState {
protected:
    KeeperClaimant()
    {
        int ends[2];
        // A Unix-domain socket is required, since descriptors can't be passed over other socket
        // types.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        keeperEnd = ends[0];
        claimantEnd = ends[1];
    }
    ~KeeperClaimant() override
    {
        closeIfOpen(keeperEnd);
        closeIfOpen(claimantEnd);
    }
    Keeper::ClaimantOutcome say(const Json &message) { return keeper.handleClaimantMessage(line(message), keeperEnd); }
    // The next reply line and the descriptors that came with it.
    std::optional<Json> reply(std::vector<int> *descriptors = nullptr)
    {
        // One receive may bring part of a line, or several lines at once. Whatever follows the
        // first newline stays in pending for the next call, so pending has to be looked at before
        // the socket.
        while (pending.find('\n') == std::string::npos) {
            pollfd entry{claimantEnd, POLLIN, 0};
            // Two hundred milliseconds of silence count as "no reply". Tests use the empty result
            // to show that nothing was sent.
            if (::poll(&entry, 1, 200) <= 0) return std::nullopt; // the keeper wrote nothing more
            auto received = FDChannel::receive(claimantEnd);
            if (!received) return std::nullopt;
            // Received descriptors are open in this process, so a caller that doesn't ask for them
            // has them closed here.
            if (descriptors) descriptors->insert(descriptors->end(), received->descriptors.begin(), received->descriptors.end());
            else FDChannel::closeAll(received->descriptors);
            pending += received->bytes;
        }
        const size_t end = pending.find('\n');
        auto message = decodeMessage(pending.substr(0, end));
        // Removes the newline too. After a claim, what remains is the start of the raw output
        // bytes.
        pending.erase(0, end + 1);
        return message;
    }
    int keeperEnd = -1, claimantEnd = -1;
    std::string pending;
};

TEST_F(KeeperClaimant, HelloListAndUnknownOps)
{
    EXPECT_EQ(say({{"op", "hello"}, {"version", 2}}), Keeper::ClaimantOutcome::Continue);
    EXPECT_EQ(keeper.handleClaimantMessage("", keeperEnd), Keeper::ClaimantOutcome::Continue); // no reply
    EXPECT_EQ(keeper.handleClaimantMessage("[1]", keeperEnd), Keeper::ClaimantOutcome::Continue);
    EXPECT_EQ(say({{"op", "dance"}}), Keeper::ClaimantOutcome::Continue);
    EXPECT_EQ(say({{"op", "list"}}), Keeper::ClaimantOutcome::Continue);
    EXPECT_EQ(say({{"op", "bye"}}), Keeper::ClaimantOutcome::Finished);
    // Six messages were sent but three replies are queued, so a stray answer to one of the silent
    // ones would shift this sequence and fail the comparisons.
    EXPECT_EQ(reply(), (Json{{"ok", true}, {"version", 2}}));
    EXPECT_EQ(reply(), (Json{{"ok", false}, {"error", "unknown op"}}));
    EXPECT_EQ(reply(), (Json{{"ok", true}, {"entries", Json::array()}}));
    EXPECT_FALSE(reply()); // bye gets none
}

TEST_F(KeeperClaimant, HelloAtAnotherVersionIsRefused)
{
    EXPECT_EQ(say({{"op", "hello"}, {"version", 1}}), Keeper::ClaimantOutcome::Finished);
    EXPECT_EQ(say({{"op", "hello"}}), Keeper::ClaimantOutcome::Finished);
    // The refusal carries the keeper's own version, 2, not the one the claimant sent. A hello
    // without a version is logged as -1.
    EXPECT_EQ(reply(), (Json{{"ok", false}, {"version", 2}}));
    EXPECT_EQ(reply(), (Json{{"ok", false}, {"version", 2}}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"refusing claimant at protocol 1", "refusing claimant at protocol -1"}));
}

TEST_F(KeeperClaimant, ClaimSendsDescriptorsThenExactlyTheBufferedBytes)
{
    Pipe in = makePipe(), out = makePipe(), err = makePipe();
    keeper.handleAppMessage(line(holdMessage(800, 1234.5, "assistant:s", {"stderr", "stdin", "stdout"})), {err.read, in.write, out.read});
    keeper.handleAppMessage(line(registerMessage(801, 1)), {});
    Registration &registration = *keeper.registry().find(800);
    registration.buffered["stdout"] = "OUT-BYTES";
    registration.buffered["stderr"] = "E";

    EXPECT_EQ(say({{"op", "list"}}), Keeper::ClaimantOutcome::Continue);
    auto listed = reply();
    ASSERT_TRUE(listed);
    ASSERT_EQ((*listed)["entries"].size(), 1u); // the killOnDetach child is not listed
    EXPECT_EQ((*listed)["entries"][0],
              (Json{{"key", "assistant:s"}, {"pid", 800}, {"meta", "m:assistant:s"}, {"ended", false}, {"lossy", false}, {"buffered", 10}}));

    EXPECT_EQ(say({{"op", "claim"}, {"key", "assistant:s"}}), Keeper::ClaimantOutcome::Continue);
    std::vector<int> descriptors;
    auto claimed = reply(&descriptors);
    ASSERT_TRUE(claimed);
    EXPECT_EQ((*claimed)["ok"], true);
    EXPECT_EQ((*claimed)["pid"], 800);
    EXPECT_EQ((*claimed)["start"], 1234.5);
    EXPECT_EQ((*claimed)["fds"], (Json{"stderr", "stdin", "stdout"}));
    // Lengths stand in the order of fds: 1 for stderr, 0 for stdin, 9 for stdout. The receiver
    // needs them to split the byte stream that follows, which has no separators.
    EXPECT_EQ((*claimed)["bytes"], (Json{1, 0, 9}));
    ASSERT_EQ(descriptors.size(), 3u);
    // The buffered bytes follow the reply line directly, so some may already have been read into
    // pending. Just the rest of the ten is fetched from the socket; asking for all ten would wait
    // for bytes that have already arrived.
    EXPECT_EQ(pending + readExactly(claimantEnd, 10 - pending.size(), 1s), "EOUT-BYTES");
    pending.clear();
    EXPECT_FALSE(reply()) << "nothing else on the connection";
    // A claimed registration stays in the registry, marked, but the keeper's own descriptors are
    // gone, so it no longer competes with the claimant for output.
    EXPECT_TRUE(registration.claimed);
    EXPECT_TRUE(registration.descriptors.empty());
    EXPECT_EQ(log.lines, std::vector<std::string>{"handed assistant:s (pid 800) to the claimant"});

    // The claimant's copies are the live pipes.
    ASSERT_EQ(::write(out.write, "more", 4), 4);
    // Index 2 is stdout and index 1 the write end of stdin, following the order of fds in the
    // reply.
    EXPECT_EQ(readExactly(descriptors[2], 4), "more");
    ASSERT_EQ(::write(descriptors[1], "in", 2), 2);
    EXPECT_EQ(readExactly(in.read, 2), "in");
    FDChannel::closeAll(descriptors);
    for (int *end : {&in.read, &out.write, &err.write}) closeIfOpen(*end);
}

TEST_F(KeeperClaimant, NoSuchSession)
{
    Pipe pty = makePipe();
    keeper.handleAppMessage(line(holdMessage(810, 1, "terminal:T", {"pty"})), {pty.read});
    // Held but without a key, so it can't be claimed; the request with an empty key below must not
    // match it.
    keeper.handleAppMessage(R"({"op":"register","pid":811,"start":1,"policy":"hold","holdSeconds":30})", {}); // no key
    keeper.handleAppMessage(R"({"op":"register","pid":812,"start":1,"key":"codex:k"})", {}); // killOnDetach
    // In turn: no key, an empty key, the key of a child that is not held, a number as key, and a
    // key that differs in case alone. All get the same answer.
    for (const Json &request : {Json{{"op", "claim"}}, Json{{"op", "claim"}, {"key", ""}}, Json{{"op", "claim"}, {"key", "codex:k"}},
                                Json{{"op", "claim"}, {"key", 7}}, Json{{"op", "claim"}, {"key", "terminal:t"}}}) {
        say(request);
        EXPECT_EQ(reply(), (Json{{"ok", false}, {"error", "no such session"}})) << request;
    }
    say({{"op", "claim"}, {"key", "terminal:T"}});
    EXPECT_EQ((*reply())["ok"], true);
    // The first claim took the session, so repeating it finds nothing to hand over.
    say({{"op", "claim"}, {"key", "terminal:T"}});
    EXPECT_EQ(reply(), (Json{{"ok", false}, {"error", "no such session"}}));
    closeIfOpen(pty.write);
}

TEST_F(KeeperClaimant, AnEndedSessionHandsOverOnlyWhatIsStillOpen)
{
    Pipe pty = makePipe();
    keeper.handleAppMessage(line(holdMessage(820, 1, "terminal:E", {"pty"})), {pty.read});
    Registration &registration = *keeper.registry().find(820);
    ASSERT_EQ(::write(pty.write, "bye\r\n", 5), 5);
    closeIfOpen(pty.write);
    // The first call stores the five bytes; the second meets the end of file, closes the pty and
    // ends the session.
    keeper.bufferHeldOutput(registration, "pty");
    keeper.bufferHeldOutput(registration, "pty");
    ASSERT_TRUE(registration.ended);
    say({{"op", "list"}});
    EXPECT_EQ((*reply())["entries"][0]["buffered"], 5);
    say({{"op", "claim"}, {"key", "terminal:E"}});
    std::vector<int> descriptors;
    auto claimed = reply(&descriptors);
    // The reply describes descriptors that are still open. The pty is already closed, so both
    // lists are empty, and the five bytes reported by list are not sent after the reply line.
    EXPECT_EQ((*claimed)["fds"], Json::array());
    EXPECT_EQ((*claimed)["bytes"], Json::array());
    EXPECT_EQ((*claimed)["ended"], true);
    EXPECT_TRUE(descriptors.empty());
    EXPECT_TRUE(pending.empty());
}

TEST_F(KeeperClaimant, AClaimantThatVanishesLeavesTheSessionHeld)
{
    Pipe out = makePipe();
    keeper.handleAppMessage(line(holdMessage(830, 1, "assistant:v", {"stdout"})), {out.read});
    // With the other end closed, sending the hand-over fails. The registration must then stay
    // unclaimed and keep its descriptor, so that a later claimant can still take the session.
    closeIfOpen(claimantEnd);
    EXPECT_EQ(say({{"op", "claim"}, {"key", "assistant:v"}}), Keeper::ClaimantOutcome::Broken);
    Registration &registration = *keeper.registry().find(830);
    EXPECT_FALSE(registration.claimed);
    EXPECT_EQ(registration.descriptors.size(), 1u);
    EXPECT_EQ(log.lines, std::vector<std::string>{"claimant vanished mid-handover of assistant:v"});
    closeIfOpen(out.write);
}

} // namespace
} // namespace wlsupervisor

namespace wlsupervisor {
namespace {

using namespace testing;

// Reads the group and start time from the process itself, so the child should still be running.
// For a child that has already exited the caller supplies the start time.
Registration registrationOf(pid_t pid, std::optional<double> start = std::nullopt)
{
    Registration registration;
    registration.pid = pid;
    registration.pgid = ::getpgid(pid);
    registration.start = start ? *start : startTimeOf(pid);
    return registration;
}

TEST(TerminateRegistrations, ExitedChildrenAreOnlyClosed)
{
    std::vector<std::string> logged;
    setSupervisorLogObserver([&](std::string_view text) { logged.emplace_back(text); });
    const pid_t gone = spawnShell({.script = "exit 0"});
    // Waits for the exit first, so that the call below can't find the child still running.
    ASSERT_TRUE(waitForExit(gone));
    Pipe pipe = makePipe();
    Registration registration = registrationOf(gone, 1.0);
    registration.descriptors["stdout"] = pipe.read;
    // With no live process in the list there is nothing to signal: no "terminating" line is
    // logged, but the descriptors are closed all the same.
    terminateRegistrations({&registration}, "app detached", 0.5);
    EXPECT_TRUE(logged.empty());
    EXPECT_TRUE(registration.descriptors.empty());
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_LT(::write(pipe.write, "x", 1), 0);
    closeIfOpen(pipe.write);
    setSupervisorLogObserver(nullptr);
}

TEST(TerminateRegistrations, PoliteChildrenEndWithinTheFirstChecks)
{
    std::vector<std::string> logged;
    setSupervisorLogObserver([&](std::string_view text) { logged.emplace_back(text); });
    std::vector<Registration> registrations;
    for (int index = 0; index < 3; ++index) registrations.push_back(registrationOf(spawnShell({.script = "sleep 30"})));
    // One that never led a group of its own is signalled alone: here it
    // shares the test's group, which must survive.
    registrations.push_back(registrationOf(spawnShell({.script = "sleep 30", .ownGroup = false})));
    // Pointers are taken after the vector is complete, because a push_back could move the
    // registrations and leave earlier pointers dangling.
    std::vector<Registration *> list;
    for (Registration &registration : registrations) list.push_back(&registration);
    const auto started = std::chrono::steady_clock::now();
    terminateRegistrations(list, "hold window expired", 2.0);
    // The grace period is two seconds, so finishing within one shows that the call returns once
    // the children are gone instead of waiting the period out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // The count covers all four registrations, including the child that is signalled alone and has
    // no group of its own.
    EXPECT_EQ(logged, std::vector<std::string>{"hold window expired — terminating 4 process group(s)"});
    for (const Registration &registration : registrations) {
        auto exit = waitForExit(registration.pid, 1s);
        ASSERT_TRUE(exit);
        // SIGTERM as the cause of death shows that no child had to be killed by force.
        EXPECT_EQ(exit->signal, SIGTERM);
    }
    setSupervisorLogObserver(nullptr);
}

} // namespace
} // namespace wlsupervisor
