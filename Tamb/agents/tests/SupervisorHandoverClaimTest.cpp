// The client side of the claim against a scripted keeper on a real socket:
// what is offered, claimed, refused and logged.

#include "agents/ChildProcesses.h"
#include "wire/FDChannel.h"
#include "wire/LineFramer.h"
#include "agents/SupervisorHandover.h"

#include "ProcessTestSupport.h"

#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tamb {

using wire::LineFramer;
using wire::WireMessage;
namespace FDChannel = wire::FDChannel;
namespace {

using namespace testing;

// One send to the client. The keeper's thread closes the descriptors afterwards, so a Reply gives
// them away.
struct Reply {
    std::string bytes;
    std::vector<int> descriptors;
};

// Listens where a predecessor's keeper would, answers each request line
// through `answer`, and records the ops it was sent.
class ScriptedKeeper {
public:
    using Answer = std::function<std::vector<Reply>(const WireMessage &)>;

    // The order matters: the socket listens before its path is published in <instance>.current, so
    // a client that finds the file can connect. The thread starts last because it uses the
    // listener; a connection made earlier waits in the queue.
    ScriptedKeeper(const std::string &folder, const std::string &instance, Answer answer)
        : m_answer(std::move(answer))
    {
        m_path = folder + "/previous.sock";
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed address and the - 1 keep the path null-terminated.
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listener, 4), 0);
        std::ofstream(folder + "/" + instance + ".current") << m_path;
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedKeeper()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        // The shutdown above makes accept fail, which ends serve. A connection in progress must
        // first be closed by the client, or this would wait forever; the tests declare the
        // handover after the keeper, so it is destroyed first.
        m_thread.join();
        ::close(m_listener);
    }
    std::vector<std::string> ops()
    {
        std::lock_guard lock(m_mutex);
        return m_ops;
    }
    int connections()
    {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }

private:
    // Takes one connection at a time and stays with it until the client closes it. A second client
    // would wait in the listen queue meanwhile.
    void serve()
    {
        for (;;) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) return;
            {
                std::lock_guard lock(m_mutex);
                ++m_connections;
            }
            LineFramer framer;
            while (auto received = FDChannel::receive(connection)) {
                framer.append(received->bytes);
                while (auto line = framer.nextLine()) {
                    const auto message = WireMessage::parse(*line);
                    {
                        std::lock_guard lock(m_mutex);
                        // Recorded before the answer is sent, so once the client has a reply, its
                        // request is already in the list.
                        m_ops.push_back(message ? message->string("op").value_or("?") : "?");
                    }
                    for (const Reply &reply : m_answer(*message)) {
                        FDChannel::send(connection, reply.bytes, reply.descriptors);
                        // The client received duplicates. If the keeper's copies stayed open, a
                        // write to the pipe would succeed even after the client had closed its
                        // own, and the tests could not see whether it did.
                        FDChannel::closeAll(reply.descriptors);
                    }
                }
            }
            ::close(connection);
        }
    }

    Answer m_answer;
    std::string m_path;
    int m_listener = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_ops;
    int m_connections = 0;
};

std::string line(const std::string &json)
{
    return json + "\n";
}

struct Pipe {
    int read = -1, write = -1;
    Pipe()
    {
        int ends[2];
        // Close-on-exec keeps started programs from holding an end open unnoticed.
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read = ends[0];
        write = ends[1];
    }
};

class SupervisorHandoverClaim : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        startReaper();
        folder = tamb::testing::makeTemporaryFolder("claim");
    }
    // The instance name has to equal the one the ScriptedKeeper is given, since it names the
    // .current file through which the client finds the socket.
    SupervisorRendezvous rendezvous() const { return SupervisorRendezvous({folder, "feedf00d", std::nullopt, ::getpid()}); }
    // A live child to be "held", in a group of its own.
    pid_t liveChild()
    {
        SpawnRequest request;
        request.executable = "/bin/sh";
        request.arguments = {"-c", "sleep 30"};
        request.environment = currentEnvironment();
        Result<SpawnedProcess> spawned = spawnProcess(request);
        EXPECT_TRUE(spawned);
        return spawned->pid();
    }
    // Builds the header line of an answer to a claim. `roles` and `bytes` are JSON arrays inserted
    // as text and matched by position: bytes[i] tells how much buffered data for roles[i] follows
    // the line. Pass `startTime` for a process that has ended, because it can no longer be looked
    // up.
    std::string claimReply(pid_t pid, const std::string &roles, const std::string &bytes, std::optional<double> startTime = std::nullopt)
    {
        char start[64];
        std::snprintf(start, sizeof start, "%.6f", startTime ? *startTime : *ChildProcesses::startTime(pid));
        return line(R"({"ok":true,"key":"k","pid":)" + std::to_string(pid) + R"(,"start":)" + start + R"(,"meta":"","ended":false,"lossy":true,"fds":)"
                    + roles + R"(,"bytes":)" + bytes + "}");
    }
    std::string folder;
};

TEST_F(SupervisorHandoverClaim, WithoutAPredecessorNoClaimantIsCalled)
{
    StderrCapture log;
    SupervisorHandover handover(rendezvous());
    RecordingClaimant terminals("terminal:", SupervisorRefusal::hangUp, RecordingClaimant::keepingAll());
    // The folder holds no .current file, as no keeper was set up. That is an ordinary start, so
    // nothing is logged and not even finishClaiming is called.
    handover.claimSessions({&terminals});
    EXPECT_EQ(terminals.finished, 0);
    EXPECT_EQ(log.text(), "");
}

TEST_F(SupervisorHandoverClaim, AKeeperStillAttachedRefusesAndIsLogged)
{
    StderrCapture log;
    // The same answer whatever is asked; its "ok":false must stop the client at the greeting.
    ScriptedKeeper keeper(folder, "feedf00d", [](const WireMessage &) {
        return std::vector<Reply>{{line(R"({"ok":false,"version":2,"attached":true})"), {}}};
    });
    SupervisorHandover handover(rendezvous());
    RecordingClaimant terminals("terminal:", SupervisorRefusal::hangUp, RecordingClaimant::keepingAll());
    handover.claimSessions({&terminals});
    handover.claimSessions({&terminals});
    EXPECT_EQ(terminals.finished, 0);
    EXPECT_EQ(log.count("predecessor refused the handover (protocol mismatch or still attached)"), 1);
    EXPECT_EQ(keeper.connections(), 1) << "a second claim in the same process does nothing";
}

TEST_F(SupervisorHandoverClaim, OffersByPrefixSkipsMismatchesAndReleasesTheRest)
{
    StderrCapture log;
    const pid_t shell = liveChild(), gone = liveChild(), declined = liveChild();
    // Taken while the process is alive, because the keeper has to report it after the death.
    const double goneStart = *ChildProcesses::startTime(gone);
    ::kill(gone, SIGKILL);
    // The client must find the process already dead, so the test waits before it offers the
    // session.
    ASSERT_TRUE(waitUntilGone(gone, goneStart));
    Pipe shellPty, codexPipe, gonePipe, declinedPipe;
    ScriptedKeeper keeper(folder, "feedf00d", [&](const WireMessage &request) -> std::vector<Reply> {
        const std::string op = request.string("op").value_or("");
        if (op == "hello") return {{line(R"({"ok":true,"version":2})"), {}}};
        // The entries cover the ways a session can fall out. A meta that is not text (codex:a) is
        // offered as empty, other:x matches no claimant's prefix, and the entry with an empty key
        // is ignored: the log below counts one unclaimed session, not two.
        if (op == "list")
            return {{line(R"({"ok":true,"entries":[{"key":"terminal:1","meta":"shell=/bin/sh"},{"key":"codex:a","meta":7},)"
                          R"({"key":"other:x"},{"key":""},{"key":"assistant:gone"},{"key":"assistant:no"}]})"),
                     {}}};
        const std::string key = request.string("key").value_or("");
        // The counts [0,12,0] belong to pty, stdin and stdout, so the twelve bytes sent after the
        // line are stdin's.
        if (key == "terminal:1")
            return {{claimReply(shell, R"(["pty","stdin","stdout"])", "[0,12,0]"), {shellPty.read, shellPty.write, shellPty.read}},
                    {"twelve bytes", {}}};
        // This answer names the shell's pid again, and the claimant's refusal is terminate. The
        // shell must nevertheless be alive at the end, so an answer with the wrong number of
        // descriptors is dropped without a signal.
        if (key == "codex:a") return {{claimReply(shell, R"(["stdin","stdout"])", "[0,0]"), {codexPipe.read}}};
        // The client has to read "abc" although it drops this child, or those bytes would be taken
        // for the start of the next answer.
        if (key == "assistant:gone") return {{claimReply(gone, R"(["stdout"])", "[3]", goneStart), {gonePipe.read}}, {"abc", {}}};
        if (key == "assistant:no") return {{claimReply(declined, R"(["stdout"])", "[0]"), {declinedPipe.read}}};
        return {};
    });
    SupervisorHandover handover(rendezvous());
    RecordingClaimant terminals("terminal:", SupervisorRefusal::hangUp, RecordingClaimant::keepingAll());
    RecordingClaimant codex("codex:", SupervisorRefusal::terminate, RecordingClaimant::keepingAll());
    RecordingClaimant assistants("assistant:", SupervisorRefusal::terminate, RecordingClaimant::keepingNone());
    handover.claimSessions({&terminals, &codex, &assistants});

    EXPECT_EQ(terminals.offered, (std::vector<SupervisorOffer>{{"terminal:1", "shell=/bin/sh"}}));
    EXPECT_EQ(codex.offered, (std::vector<SupervisorOffer>{{"codex:a", ""}}));
    ASSERT_EQ(terminals.adopted.size(), 1u);
    const AdoptedChild &child = terminals.adopted.front();
    EXPECT_EQ(child.pid, shell);
    EXPECT_TRUE(child.lossy);
    // Roles with a count of 0 get no entry at all.
    EXPECT_EQ(child.buffered, (std::map<std::string, std::string>{{"stdin", "twelve bytes"}}));
    EXPECT_EQ(child.handles.size(), 3u);
    EXPECT_TRUE(codex.adopted.empty()) << "two roles, one descriptor";
    EXPECT_EQ(log.count(R"(handover of codex:a arrived with 1 descriptor(s) for ["stdin", "stdout"])"), 1);
    EXPECT_EQ(log.count("adopted terminal:1 (pid " + std::to_string(shell) + ", 12 buffered byte(s))"), 1);

    // assistant:gone exited meanwhile and is never offered; the declined
    // one is signalled, as the claimant's refusal says.
    ASSERT_EQ(assistants.adopted.size(), 1u);
    // The claimant records a child before declining it, so this one was handed over and the dead
    // one was not.
    EXPECT_EQ(assistants.adopted.front().key, "assistant:no");
    ::close(gonePipe.read);
    // The write fails only when no read end is left open anywhere; SIGPIPE is ignored in SetUp, so
    // the failure shows as a return value.
    EXPECT_LT(::write(gonePipe.write, "x", 1), 0) << "a gone child's handles are closed";
    auto declinedExit = waitForExit(declined, 2s);
    ASSERT_TRUE(declinedExit);
    EXPECT_EQ(declinedExit->signal, SIGTERM);
    for (int *end : {&codexPipe.read, &declinedPipe.read}) ::close(*end);
    EXPECT_LT(::write(codexPipe.write, "x", 1), 0) << "refused descriptors are closed";
    EXPECT_LT(::write(declinedPipe.write, "x", 1), 0) << "a declined child's handles are closed";

    EXPECT_FALSE(hasExited(shell)) << "a kept child is not signalled";
    EXPECT_EQ(terminals.finished, 1);
    EXPECT_EQ(codex.finished, 1);
    EXPECT_EQ(log.count("releasing 1 unclaimed session(s)"), 1) << "other:x";
    // Nothing is answered to "bye", so claimSessions can return before the keeper's thread has
    // recorded it. The loop waits up to two seconds for the seventh op: hello, list, four claims,
    // bye.
    for (auto deadline = std::chrono::steady_clock::now() + 2s; keeper.ops().size() < 7 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(keeper.ops(), (std::vector<std::string>{"hello", "list", "claim", "claim", "claim", "claim", "bye"}));
    ::kill(shell, SIGKILL);
}

TEST_F(SupervisorHandoverClaim, AProcessThatIsGoneIsNeverOfferedToItsClaimant)
{
    const pid_t gone = liveChild();
    const double start = *ChildProcesses::startTime(gone);
    ::kill(gone, SIGKILL);
    ASSERT_TRUE(waitUntilGone(gone, start));
    Pipe pipe;
    ScriptedKeeper keeper(folder, "feedf00d", [&](const WireMessage &request) -> std::vector<Reply> {
        const std::string op = request.string("op").value_or("");
        if (op == "hello") return {{line(R"({"ok":true,"version":2})"), {}}};
        if (op == "list") return {{line(R"({"ok":true,"entries":[{"key":"terminal:gone"}]})"), {}}};
        // A shorter answer than claimReply builds, without key, meta, ended or lossy. The start
        // time is the right one, so only the death of the process can rule the child out.
        if (op == "claim")
            return {{line(R"({"ok":true,"pid":)" + std::to_string(gone) + R"(,"start":)" + std::to_string(start)
                          + R"(,"fds":["pty"],"bytes":[0]})"),
                     {pipe.read}}};
        return {};
    });
    SupervisorHandover handover(rendezvous());
    RecordingClaimant terminals("terminal:", SupervisorRefusal::terminate, RecordingClaimant::keepingAll());
    handover.claimSessions({&terminals});
    // This claimant keeps whatever it gets and records even what it declines, so an empty list
    // means adopt was not called.
    EXPECT_TRUE(terminals.adopted.empty());
    ::close(pipe.read);
    EXPECT_LT(::write(pipe.write, "x", 1), 0) << "its handles were closed";
}

TEST_F(SupervisorHandoverClaim, AnImpossibleByteCountEndsTheExchange)
{
    const pid_t shell = liveChild();
    Pipe pipe;
    ScriptedKeeper keeper(folder, "feedf00d", [&](const WireMessage &request) -> std::vector<Reply> {
        const std::string op = request.string("op").value_or("");
        if (op == "hello") return {{line(R"({"ok":true,"version":2})"), {}}};
        // Two sessions on offer, so that the test can tell whether the client goes on to the
        // second after the bad answer to the first.
        if (op == "list") return {{line(R"({"ok":true,"entries":[{"key":"terminal:a"},{"key":"terminal:b"}]})"), {}}};
        // 1e15 is a valid number and fits a 64-bit integer, so it has to be refused for its size.
        // Without a believable count the client cannot know where the next answer begins, and the
        // connection is of no further use.
        if (op == "claim") return {{claimReply(shell, R"(["pty"])", "[1e15]"), {pipe.read}}};
        return {};
    });
    SupervisorHandover handover(rendezvous());
    RecordingClaimant terminals("terminal:", SupervisorRefusal::hangUp, RecordingClaimant::keepingAll());
    handover.claimSessions({&terminals});
    EXPECT_TRUE(terminals.adopted.empty());
    // The claimant is still told that claiming is over, even though the exchange broke off.
    EXPECT_EQ(terminals.finished, 1);
    // Gives an unwanted further message time to arrive; compared at once, the list could look
    // right merely because the keeper's thread was behind.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(keeper.ops(), (std::vector<std::string>{"hello", "list", "claim"})) << "no further claim, no bye";
    ::kill(shell, SIGKILL);
}

} // namespace
} // namespace tamb
