// The real wl-supervisor executable with real children, descriptors and
// sockets: the test plays the application on the keeper's standard input
// and the next instance on its rendezvous socket.

#include "KeeperTestSupport.h"

#include "wl-supervisor/WireNames.h"

#include <gtest/gtest.h>

#include "wl-supervisor/Registry.h"

#include <csignal>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wlsupervisor {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

// Builds the register message from the live process, reading group and start time from the kernel,
// so the child must still be running when this is called.
Json killOnDetach(pid_t pid)
{
    return Json{{"op", "register"}, {"pid", pid}, {"pgid", ::getpgid(pid)}, {"start", startTimeOf(pid)}, {"policy", "killOnDetach"}};
}

// The order of `roles` must match the order of the descriptors sent along with the message, since
// the keeper pairs them by position.
Json hold(pid_t pid, const std::string &key, std::vector<std::string> roles, double holdSeconds = 30)
{
    return Json{{"op", "register"}, {"pid", pid},          {"pgid", ::getpgid(pid)}, {"start", startTimeOf(pid)},
                {"policy", "hold"}, {"key", key},          {"meta", "meta of " + key}, {"holdSeconds", holdSeconds},
                {"fds", roles}};
}

// Serves for processes that are not our own children and cannot be waited for, such as a
// grandchild. A different start time under the same pid also counts as gone, because the pid was
// reused.
bool waitUntilGone(pid_t pid, double start, std::chrono::milliseconds timeout = 3s)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const auto now = processStartTime(pid);
        if (!now || *now != start) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

bool alive(pid_t pid)
{
    // kill() with signal 0 also succeeds for a zombie, so the exit check has to come first.
    return !hasExited(pid) && ::kill(pid, 0) == 0;
}

class KeeperProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Later tests write into pipes and sockets whose other end is closed; they need an error
        // back instead of a signal that ends the test program.
        std::signal(SIGPIPE, SIG_IGN);
        startReaper();
        folder = socketFolder();
        path = folder + "/keeper.sock";
    }
    void TearDown() override
    {
        // The group is signalled first and then the process itself, which covers a child that does
        // not lead a group. Children that have exited are skipped, as their pids may belong to
        // others.
        for (pid_t pid : children)
            if (!hasExited(pid)) ::kill(-pid, SIGKILL), ::kill(pid, SIGKILL);
    }
    pid_t child(ShellChild child)
    {
        const pid_t pid = spawnShell(child);
        // Recorded at once, so that TearDown ends the child even when an assertion leaves the test
        // early.
        children.push_back(pid);
        return pid;
    }
    std::string folder, path;
    std::vector<pid_t> children;
};

TEST_F(KeeperProcessTest, AClaimantWhileTheApplicationIsAttachedIsRefusedUnread)
{
    KeeperProcess keeper(path);
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Claimant early(path);
    ASSERT_TRUE(early.connected());
    early.send({{"op", "hello"}, {"version", 2}});
    // The "attached" field sets this refusal apart from the one for a wrong protocol version,
    // which carries just "ok" and "version".
    EXPECT_EQ(early.reply(), (Json{{"ok", false}, {"version", 2}, {"attached", true}}));
    EXPECT_TRUE(early.waitForClose());

    keeper.detach();
    ASSERT_TRUE(keeper.waitForExit());
    // The log is compared as a whole: the refused claimant leaves no line, and with no children
    // there is neither a hold nor a termination to report.
    EXPECT_EQ(keeper.logLines(), std::vector<std::string>{"[wl-supervisor] app detached after 0 child registration(s)"});
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file is removed at exit";
}

TEST_F(KeeperProcessTest, DetachTerminatesUnheldGroupsAndKillsWhatIgnoresSigterm)
{
    KeeperProcess keeper(path);
    // A group leader with a grandchild in its group, and one that traps TERM.
    Pipe report = makePipe();
    // The shell prints the pid of its background sleep and then waits. Without job control the
    // sleep stays in the shell's group, so a signal to the group reaches both.
    const pid_t leader = child({.script = "sleep 60 & echo $!; wait", .stdoutDescriptor = report.write});
    // With our copy of the writing end closed, the read below meets end of file if the children
    // die, instead of blocking on a writer that is this test.
    closeIfOpen(report.write);
    const pid_t grandchild = std::stoi(readUntil(report.read, "\n"));
    closeIfOpen(report.read);
    // Taken while the grandchild is certainly running; after the signal there would be nothing
    // left to compare with.
    const double grandchildStart = startTimeOf(grandchild);
    Pipe ready = makePipe();
    // An ignored SIGTERM is inherited by the sleeps this shell starts, so the loop runs on until
    // SIGKILL.
    const pid_t stubborn = child({.script = "trap '' TERM; echo ready; while :; do sleep 0.05; done", .stdoutDescriptor = ready.write});
    closeIfOpen(ready.write);
    ASSERT_EQ(readUntil(ready.read, "\n"), "ready\n"); // the trap is set
    const pid_t reused = child({.script = "sleep 60"});
    ASSERT_TRUE(keeper.send(killOnDetach(leader)));
    ASSERT_TRUE(keeper.send(killOnDetach(stubborn)));
    Json wrongStart = killOnDetach(reused);
    // One second off is far beyond the tolerance of 0.000001 s, so the registration no longer
    // denotes this process.
    wrongStart["start"] = wrongStart["start"].get<double>() - 1; // the pid now names "another" process
    ASSERT_TRUE(keeper.send(wrongStart));

    // Measured from before the detach, so the time seen includes the keeper's whole grace period.
    const auto detached = Clock::now();
    keeper.detach();
    auto leaderExit = waitForExit(leader, 3s);
    ASSERT_TRUE(leaderExit);
    EXPECT_TRUE(leaderExit->signaled);
    EXPECT_EQ(leaderExit->signal, SIGTERM);
    EXPECT_TRUE(waitUntilGone(grandchild, grandchildStart)) << "the whole group gets SIGTERM";
    auto stubbornExit = waitForExit(stubborn, 4s);
    ASSERT_TRUE(stubbornExit);
    EXPECT_EQ(stubbornExit->signal, SIGKILL);
    // The default grace is 2 s; the bound leaves 100 ms of slack.
    EXPECT_GE(Clock::now() - detached, 1900ms) << "SIGKILL only after the grace";
    ASSERT_TRUE(keeper.waitForExit());
    EXPECT_TRUE(alive(reused)) << "a pid whose start time differs is never signalled";

    // Three registrations were counted, but two groups are terminated: the one with the wrong
    // start time is dropped before the count.
    EXPECT_EQ(keeper.logLines(), (std::vector<std::string>{
                                     "[wl-supervisor] app detached after 3 child registration(s)",
                                     "[wl-supervisor] app detached — terminating 2 process group(s)",
                                     "[wl-supervisor] pid " + std::to_string(stubborn) + " ignored SIGTERM — killing",
                                 }));
}

// An agent on three pipes and a shell on a pseudo-terminal, held while the
// application is away, then claimed by the next instance.
class HeldSessions : public KeeperProcessTest {
protected:
    // The sessions started, the application gone, and the keeper's log
    // saying `holding` of the sessions it holds.
    void holdSessions(KeeperProcess &keeper, const std::string &holding)
    {
        startSessions(keeper);
        keeper.detach();
        // Waiting for the log line makes sure that the hold has begun before the caller connects.
        // A failed assertion here returns from this helper alone, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(keeper.waitForLog(holding));
    }
    void startSessions(KeeperProcess &keeper, double holdSeconds = 30)
    {
        Pipe in = makePipe(), out = makePipe(), err = makePipe();
        // Both early texts are 9 bytes long, which gives the 18 buffered bytes expected later. The
        // loop then answers each line, so a test can show that the same process is still
        // listening.
        agent = child({.script = "printf early-out; printf early-err >&2; while read line; do echo \"echo:$line\"; done",
                       .stdinDescriptor = in.read, .stdoutDescriptor = out.write, .stderrDescriptor = err.write});
        closeIfOpen(in.read);
        closeIfOpen(out.write);
        closeIfOpen(err.write);
        // Echo is turned off so that input does not come back as output; what the terminal yields
        // is then the 9 bytes of "pty-ready" and the loop's answers.
        const PtyChild shell = spawnOnPty("stty -echo; printf pty-ready; while read line; do echo \"pty:$line\"; done");
        // The local variable hides the member of the same name, hence the explicit `this`.
        this->shell = shell.pid;
        children.push_back(shell.pid);
        // Roles and descriptors pair up by position: "stderr" with err.read, "stdin" with
        // in.write, "stdout" with out.read.
        ASSERT_TRUE(keeper.send(hold(agent, "assistant:one", {"stderr", "stdin", "stdout"}, holdSeconds), {err.read, in.write, out.read}));
        ASSERT_TRUE(keeper.send(hold(shell.pid, "terminal:TWO", {"pty"}, holdSeconds), {shell.master}));
        // The application's own copies go with it.
        for (int *end : {&in.write, &out.read, &err.read}) closeIfOpen(*end);
        int master = shell.master;
        closeIfOpen(master);
    }
    pid_t agent = -1, shell = -1;
};

TEST_F(HeldSessions, TheNextInstanceClaimsLiveDescriptorsAndExactlyTheHeldBytes)
{
    KeeperProcess keeper(path);
    startSessions(keeper);
    // The registrations ask for 30 s and this message for 20; the log line below shows that the
    // detach message wins.
    ASSERT_TRUE(keeper.send({{"op", "detach"}, {"holdSeconds", 20}}));
    keeper.detach();
    ASSERT_TRUE(keeper.waitForLog("app detached — holding 2 session(s) for 20s"));

    Claimant claimant(path);
    ASSERT_TRUE(claimant.connected());
    EXPECT_EQ(claimant.request({{"op", "hello"}, {"version", 2}}), (Json{{"ok", true}, {"version", 2}}));
    // Wait until the keeper has read what the children wrote meanwhile.
    Json entries;
    // The keeper gathers output while it also serves the claimant, so an early list may show fewer
    // bytes. The list is repeated until both entries are complete or 5 s have passed, and the
    // checks below then report what is missing.
    for (auto deadline = Clock::now() + 5s; Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
        entries = (*claimant.request({{"op", "list"}}))["entries"];
        int complete = 0;
        for (const Json &entry : entries)
            if (entry["buffered"] == (entry["key"] == "terminal:TWO" ? 9 : 18)) ++complete;
        if (complete == 2) break;
    }
    ASSERT_EQ(entries.size(), 2u);
    for (const Json &entry : entries) {
        if (entry["key"] == "assistant:one")
            EXPECT_EQ(entry, (Json{{"key", "assistant:one"}, {"pid", agent}, {"meta", "meta of assistant:one"}, {"ended", false},
                                   {"lossy", false}, {"buffered", 18}}));
        else
            EXPECT_EQ(entry["pid"], shell);
    }

    std::vector<int> descriptors;
    auto claimed = claimant.request({{"op", "claim"}, {"key", "assistant:one"}}, &descriptors);
    ASSERT_TRUE(claimed);
    EXPECT_EQ((*claimed)["fds"], (Json{"stderr", "stdin", "stdout"}));
    // One count per role, in the order of "fds": 9 bytes of stderr, none for stdin, 9 of stdout.
    EXPECT_EQ((*claimed)["bytes"], (Json{9, 0, 9}));
    EXPECT_LT(std::abs((*claimed)["start"].get<double>() - startTimeOf(agent)), 0.000001);
    ASSERT_EQ(descriptors.size(), 3u);
    // The held bytes follow the reply in the same order with nothing between them, so stderr's 9
    // come first. They must be read off before the next reply can be parsed.
    EXPECT_EQ(claimant.rawBytes(18), "early-errearly-out");
    // The very same process, read on from the descriptors the keeper held.
    ASSERT_EQ(::write(descriptors[1], "after\n", 6), 6);
    // Index 2 is "stdout" in the order of "fds"; the line was written to index 1, "stdin".
    EXPECT_EQ(readUntil(descriptors[2], "\n"), "echo:after\n");

    std::vector<int> ptyDescriptors;
    auto shellClaim = claimant.request({{"op", "claim"}, {"key", "terminal:TWO"}}, &ptyDescriptors);
    ASSERT_TRUE(shellClaim);
    EXPECT_EQ((*shellClaim)["fds"], (Json{"pty"}));
    EXPECT_EQ((*shellClaim)["bytes"], (Json{9}));
    ASSERT_EQ(ptyDescriptors.size(), 1u);
    EXPECT_EQ(claimant.rawBytes(9), "pty-ready");
    ASSERT_EQ(::write(ptyDescriptors[0], "x\n", 2), 2);
    // A search rather than an equality, because a terminal may add characters of its own around
    // the text.
    EXPECT_NE(readUntil(ptyDescriptors[0], "pty:x").find("pty:x"), std::string::npos);

    // Everything is claimed: the keeper leaves at once, signalling nothing.
    ASSERT_TRUE(keeper.waitForExit(3s));
    EXPECT_TRUE(alive(agent));
    EXPECT_TRUE(alive(shell));
    EXPECT_EQ(keeper.countLog("handed assistant:one (pid " + std::to_string(agent) + ") to the claimant"), 1);
    EXPECT_EQ(keeper.countLog("handed terminal:TWO (pid " + std::to_string(shell) + ") to the claimant"), 1);
    // Claimed sessions belong to the claimant from then on, so the keeper must exit without
    // signalling them.
    EXPECT_EQ(keeper.countLog("terminating"), 0);
    FDChannel::closeAll(descriptors);
    FDChannel::closeAll(ptyDescriptors);
}

TEST_F(HeldSessions, ByeTerminatesWhatWasNotClaimed)
{
    KeeperProcess keeper(path);
    ASSERT_NO_FATAL_FAILURE(holdSessions(keeper, "holding 2 session(s) for 30s"));
    Claimant claimant(path);
    std::vector<int> descriptors;
    // The claim is accepted without a hello before it.
    ASSERT_EQ((*claimant.request({{"op", "claim"}, {"key", "terminal:TWO"}}, &descriptors))["ok"], true);
    claimant.send({{"op", "bye"}});
    auto agentExit = waitForExit(agent, 3s);
    ASSERT_TRUE(agentExit);
    EXPECT_EQ(agentExit->signal, SIGTERM);
    ASSERT_TRUE(keeper.waitForExit(3s));
    // One group, not two: the claimed shell is no longer the keeper's to end.
    EXPECT_EQ(keeper.countLog("claimant finished — terminating 1 process group(s)"), 1);
    EXPECT_TRUE(alive(shell));
    FDChannel::closeAll(descriptors);
}

TEST_F(HeldSessions, AClaimantAtAnotherProtocolEndsTheHold)
{
    KeeperProcess keeper(path);
    ASSERT_NO_FATAL_FAILURE(holdSessions(keeper, "holding 2 session(s)"));
    Claimant claimant(path);
    // The reply names the keeper's own version, 2, so the claimant can tell why it was refused.
    EXPECT_EQ(claimant.request({{"op", "hello"}, {"version", 1}}), (Json{{"ok", false}, {"version", 2}}));
    ASSERT_TRUE(keeper.waitForExit(3s));
    EXPECT_TRUE(waitForExit(agent, 1s));
    EXPECT_TRUE(waitForExit(shell, 1s));
    EXPECT_EQ(keeper.countLog("refusing claimant at protocol 1"), 1);
    // A refused hello ends the hold just as "bye" does, and takes both unclaimed sessions with it.
    EXPECT_EQ(keeper.countLog("claimant finished — terminating 2 process group(s)"), 1);
}

TEST_F(HeldSessions, ASecondClaimantIsBusyAndALaterOneMayClaim)
{
    KeeperProcess keeper(path);
    ASSERT_NO_FATAL_FAILURE(holdSessions(keeper, "holding 2 session(s)"));
    // Held by pointer so that the connection can be dropped in the middle of the test.
    auto first = std::make_unique<Claimant>(path);
    // The answered request proves that the keeper is serving this claimant before the second one
    // connects.
    ASSERT_TRUE(first->request({{"op", "list"}}));
    Claimant second(path);
    // The refusal comes although the second claimant has sent nothing.
    EXPECT_EQ(second.reply(), (Json{{"ok", false}, {"error", "busy"}}));
    EXPECT_TRUE(second.waitForClose());

    first.reset(); // gone without bye: the hold goes on
    std::optional<Json> claimed;
    // The keeper may not have noticed yet that the first claimant is gone and may still answer
    // "busy", so each round tries again on a new connection.
    for (auto deadline = Clock::now() + 3s; Clock::now() < deadline && !claimed; std::this_thread::sleep_for(20ms)) {
        Claimant third(path);
        std::vector<int> descriptors;
        auto answer = third.request({{"op", "claim"}, {"key", "terminal:TWO"}}, &descriptors);
        if (answer && (*answer)["ok"] == true) claimed = answer;
        FDChannel::closeAll(descriptors);
    }
    ASSERT_TRUE(claimed);
    // The agent was never claimed and still runs, so neither lost connection ended the hold.
    EXPECT_TRUE(alive(agent));
}

TEST_F(HeldSessions, TheHoldWindowExpiresWithNoClaimant)
{
    KeeperProcess keeper(path);
    startSessions(keeper, 0.6);
    const auto detached = Clock::now();
    keeper.detach();
    ASSERT_TRUE(keeper.waitForExit(5s));
    // The window is 0.6 s; the bound leaves 50 ms of slack.
    EXPECT_GE(Clock::now() - detached, 550ms);
    // The log shows whole seconds, cut off rather than rounded: 0.6 appears as 0.
    EXPECT_EQ(keeper.countLog("app detached — holding 2 session(s) for 0s"), 1);
    EXPECT_EQ(keeper.countLog("hold window expired — terminating 2 process group(s)"), 1);
    EXPECT_TRUE(waitForExit(agent, 1s));
    EXPECT_TRUE(waitForExit(shell, 1s));
}

TEST_F(HeldSessions, AZeroWindowOrNoSocketTerminatesAtOnce)
{
    {
        KeeperProcess keeper(path);
        startSessions(keeper);
        // Zero in the detach message overrides the 30 s that the registrations ask for.
        keeper.send({{"op", "detach"}, {"holdSeconds", 0}});
        keeper.detach();
        ASSERT_TRUE(keeper.waitForExit(3s));
        EXPECT_EQ(keeper.countLog("hold window is zero — terminating 2 process group(s)"), 1);
    }
    {
        // This keeper has no rendezvous socket, so nobody could claim the sessions and waiting out
        // their 30 s would serve nothing.
        KeeperProcess keeper("");
        startSessions(keeper);
        keeper.detach();
        ASSERT_TRUE(keeper.waitForExit(3s));
        EXPECT_EQ(keeper.countLog("no rendezvous socket to be claimed through — terminating 2 process group(s)"), 1);
    }
}

// Descriptors belong to the line whose first bytes they came with, however
// the kernel cuts and joins the stream into reads.
TEST_F(KeeperProcessTest, DescriptorsGoWithTheLineThatBeganWithThem)
{
    KeeperProcess keeper(path);
    const pid_t first = child({.script = "sleep 60"}), second = child({.script = "sleep 60"}), split = child({.script = "sleep 60"});
    Pipe firstPipe = makePipe(), secondPipe = makePipe(), splitPipe = makePipe();

    // Lines without descriptors queued before one with them arrive in one
    // read that carries the descriptors of the last line.
    ASSERT_EQ(::kill(keeper.pid(), SIGSTOP), 0);
    // The keeper is stopped, so these four messages pile up in the socket and can be joined into
    // shared reads once it continues.
    ASSERT_TRUE(keeper.send(killOnDetach(first)));
    // A second registration under the same pid replaces the first, so the two pids queued here end
    // as two held sessions.
    ASSERT_TRUE(keeper.send(hold(first, "terminal:first", {"pty"}), {firstPipe.read}));
    ASSERT_TRUE(keeper.send(killOnDetach(second)));
    ASSERT_TRUE(keeper.send(hold(second, "terminal:second", {"pty"}), {secondPipe.read}));
    ASSERT_EQ(::kill(keeper.pid(), SIGCONT), 0);

    // A line whose descriptors came with a read that did not complete it.
    const std::string text = encodeMessage(hold(split, "terminal:split", {"pty"}));
    // Ten bytes are not a complete line, so the keeper has to keep the descriptor until the rest
    // arrives.
    ASSERT_TRUE(keeper.sendRaw(text.substr(0, 10), {splitPipe.read}));
    // Without this wait the kernel could join both parts into one read, and the split case would
    // not be tested.
    ASSERT_TRUE(keeper.waitUntilRead());
    ASSERT_TRUE(keeper.sendRaw(text.substr(10)));

    // Descriptors with a read in which no line begins are closed, and the
    // line is refused for its count.
    const pid_t late = child({.script = "sleep 60"});
    Pipe latePipe = makePipe();
    const std::string lateText = encodeMessage(hold(late, "terminal:late", {"pty"}));
    ASSERT_TRUE(keeper.sendRaw(lateText.substr(0, 10)));
    ASSERT_TRUE(keeper.waitUntilRead());
    // Here the descriptor travels with the tail of a line that began in an earlier read, so it
    // belongs to no line.
    ASSERT_TRUE(keeper.sendRaw(lateText.substr(10), {latePipe.read}));
    ASSERT_TRUE(keeper.waitForLog("ignoring " + std::to_string(late) + R"(: 0 descriptor(s) for roles ["pty"])"));
    // Once our reading end is closed, the write below can fail only if the keeper has closed its
    // copy too. SIGPIPE is ignored, so the failure comes back as an error.
    closeIfOpen(latePipe.read);
    EXPECT_LT(::write(latePipe.write, "x", 1), 0) << "the keeper closed its copy";

    for (Pipe *pipe : {&firstPipe, &secondPipe, &splitPipe}) {
        closeIfOpen(pipe->read);
        // The test's own reading end is closed, so this write succeeds because the keeper still
        // holds the one it was sent.
        ASSERT_EQ(::write(pipe->write, "z", 1), 1);
    }
    keeper.detach();
    // Three sessions are "first", "second" and "split"; "late" was refused and is not held.
    ASSERT_TRUE(keeper.waitForLog("holding 3 session(s)")) << keeper.log();
    EXPECT_EQ(keeper.countLog("ignoring"), 1) << keeper.log();
    Claimant claimant(path);
    for (auto [key, pipe] : {std::pair{"terminal:first", &firstPipe}, {"terminal:second", &secondPipe}, {"terminal:split", &splitPipe}}) {
        std::vector<int> descriptors;
        auto claimed = claimant.request({{"op", "claim"}, {"key", key}}, &descriptors);
        ASSERT_TRUE(claimed) << key;
        ASSERT_EQ(descriptors.size(), 1u) << key;
        // Takes the "z" the keeper has buffered off the connection, so that the next reply starts
        // at its own first byte.
        claimant.rawBytes((*claimed)["bytes"][0].get<size_t>());
        // The descriptor handed over under this key is this key's pipe.
        ASSERT_EQ(::write(pipe->write, key, std::strlen(key)), ssize_t(std::strlen(key)));
        // Each pipe gets its own key as text, so descriptors swapped between sessions would show
        // up as the wrong text.
        EXPECT_EQ(readExactly(descriptors[0], std::strlen(key), 1s), key);
        FDChannel::closeAll(descriptors);
        closeIfOpen(pipe->write);
    }
    closeIfOpen(latePipe.write);
}

TEST_F(KeeperProcessTest, MalformedAndOverlongLinesNeverStopTheKeeper)
{
    KeeperProcess keeper(path);
    // Lines that are no operation on either channel.
    const std::string junk[] = {"", "not json", "[1,2,3]", "{\"op\":", "{\"op\":7}", "{\"pid\":3}", "{\"op\":\"\xc3\x28\"}",
                                std::string(200000, '['), std::string("\x00\x01\x02", 3), "{\"op\":null}"};
    // Operations with good names and bad fields: a pid that is text or outside the 64-bit range, a
    // negative pid, and a window given as text. The last must not count as zero.
    const std::string appJunk[] = {"{\"op\":\"register\",\"pid\":\"x\"}", "{\"op\":\"register\",\"pid\":1e300,\"start\":1}",
                                   "{\"op\":\"release\",\"pid\":-1}", "{\"op\":\"detach\",\"holdSeconds\":\"0\"}"};
    for (const std::string &line : junk) ASSERT_TRUE(keeper.sendRaw(line + "\n"));
    for (const std::string &line : appJunk) ASSERT_TRUE(keeper.sendRaw(line + "\n"));
    // A line of 2 MiB, ending in something that would decode on its own.
    ASSERT_TRUE(keeper.sendRaw(std::string(2 << 20, ' ') + R"({"op":"detach","holdSeconds":0})" "\n"));
    const pid_t held = child({.script = "sleep 60"});
    // A session may be held without roles, in which case no descriptors go with it.
    ASSERT_TRUE(keeper.send(hold(held, "terminal:ok", {}, 30)));
    keeper.detach();
    // 30 s is the registration's own window. A zero taken from the text "0" or from the tail of
    // the long line would have ended the session at once.
    ASSERT_TRUE(keeper.waitForLog("holding 1 session(s) for 30s")) << keeper.log();

    Claimant claimant(path);
    for (const std::string &line : junk) ASSERT_TRUE(claimant.sendRaw(line + "\n"));
    // If the tail of this line were taken for a message, the "bye" would end the hold and the
    // hello below would get no answer.
    ASSERT_TRUE(claimant.sendRaw(std::string(2 << 20, ' ') + R"({"op":"bye"})" "\n"));
    EXPECT_EQ(claimant.request({{"op", "hello"}, {"version", 2}}), (Json{{"ok", true}, {"version", 2}}))
        << "junk gets no reply; the first reply is hello's";
    auto listed = claimant.request({{"op", "list"}});
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)["entries"].size(), 1u);
    claimant.send({{"op", "bye"}});
    ASSERT_TRUE(keeper.waitForExit(3s));
    // The malformed register lines are not counted as registrations.
    EXPECT_EQ(keeper.countLog("app detached after 1 child registration(s)"), 1);
    EXPECT_EQ(keeper.countLog("claimant finished — terminating 1 process group(s)"), 1);
}

TEST_F(KeeperProcessTest, RendezvousPathsOfAtMost103BytesAreBound)
{
    const std::string base = folder + "/";
    // The filler brings the path to exactly 103 bytes, 104 with the terminating zero; the next
    // path is one byte longer.
    const std::string fits = base + std::string(103 - base.size(), 'p');
    const std::string tooLong = base + std::string(104 - base.size(), 'q');
    {
        // Binding to a path that exists fails, so the keeper has to remove this plain file first.
        // Closing the result of open also checks that the file was created.
        ASSERT_EQ(::close(::open(fits.c_str(), O_CREAT | O_WRONLY, 0600)), 0); // a stale file is replaced
        KeeperProcess keeper(fits);
        // The socket exists from its bind; it takes connections from its
        // listen, a moment later on a busy machine.
        std::optional<Claimant> claimant;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            // Each attempt destroys the previous claimant and connects anew.
            claimant.emplace(fits);
            if (!claimant->connected()) std::this_thread::sleep_for(5ms);
        } while (!claimant->connected() && std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(claimant->connected());
        keeper.detach();
        ASSERT_TRUE(keeper.waitForExit());
    }
    {
        KeeperProcess keeper(tooLong);
        keeper.detach();
        ASSERT_TRUE(keeper.waitForExit());
        // The path is refused with a log line, and the keeper still runs and exits as usual.
        EXPECT_EQ(keeper.countLog("rendezvous path too long: " + tooLong), 1);
    }
}

TEST_F(KeeperProcessTest, ConnectionsFromAnotherUserAreRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // A folder the other user can reach (the test root is private).
    char open[] = "/tmp/keeper-peer-XXXXXX";
    // mkdtemp fills in the name in place and gives the folder mode 0700, which would keep the
    // other user out; hence the chmod after it.
    ASSERT_TRUE(::mkdtemp(open));
    ::chmod(open, 0755);
    const std::string path = std::string(open) + "/k.sock";
    // The socket file is opened to everyone below, so the file system lets the other user connect
    // and the refusal has to come from the keeper's own check.
    KeeperProcess keeper(path);
    ::chmod(path.c_str(), 0777);
    const std::string target = path;
    const pid_t other = ::fork();
    if (other == 0) {
        // The group must change first: once the user id is given up, the process may no longer
        // change its group. Exit codes 2, 3 and 4 tell which step failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and the last byte is left alone, so the path stays
        // terminated.
        std::strncpy(address.sun_path, target.c_str(), sizeof address.sun_path - 1);
        if (::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) ::_exit(3);
        char byte;
        // Closed without a word: end of file.
        ::_exit(::read(socket, &byte, 1) == 0 ? 0 : 4);
    }
    auto exit = waitForExit(other, 5s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 0);
    EXPECT_TRUE(keeper.waitForLog("refusing a connection from uid 65534"));
    keeper.detach();
    // The folder can be removed only when empty, so the keeper must have exited and deleted its
    // socket file by then.
    EXPECT_TRUE(keeper.waitForExit());
    ::rmdir(open);
}

} // namespace
} // namespace wlsupervisor
