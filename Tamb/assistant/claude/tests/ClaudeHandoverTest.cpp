// The claude claimant: what it keeps and declines, and the whole cycle with
// a real keeper — an application holding claude processes is SIGKILLed
// mid-turn, the next instance claims them, the pool adopts the usable one
// and the turn in flight is resumed with the output held meanwhile.

#include "assistant/claude/ClaudeHandover.h"

#include "ClaudeTestSupport.h"

#include "agents/ChildProcesses.h"
#include "agents/SupervisorHandover.h"
#include "assistant/claude/CLISession.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Spawn.h"
#include "foundation/testing/ReportingChild.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace claude_testing;
namespace ev = assistant_event;

// Returns the read end of a pipe whose write end is already closed, so a reader would meet end of
// file at once. The check is an EXPECT because a fatal ASSERT cannot be used in a function that
// returns a value.
std::shared_ptr<FileHandle> pipeEnd()
{
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[1]);
    return FileHandle::adopt(ends[0]);
}

// Starts no process: the pid is just a number that the test finds again in held(). Each named role
// gets a pipe of its own, so leaving a role out models a stream that did not arrive.
AdoptedChild heldChild(const std::string &key, const std::string &meta, std::vector<std::string> roles, bool lossy = false)
{
    AdoptedChild child;
    child.key = key;
    child.pid = 999999;
    child.meta = meta;
    child.lossy = lossy;
    for (const std::string &role : roles) child.handles[role] = pipeEnd();
    return child;
}

TEST(ClaudeHandoverClaimant, KeepsUsableChildrenAndDeclinesTheRest)
{
    LogWatcher log;
    ClaudeCodeSessionPool pool(Clock::system());
    ClaudeHandover claimant(pool);
    EXPECT_EQ(claimant.keyPrefix(), "assistant:");
    EXPECT_EQ(claimant.refusal(), SupervisorRefusal::terminate);
    const std::vector<SupervisorOffer> offers{{"assistant:a", "m1"}, {"assistant:b", ""}};
    // All offers are chosen, even one with empty meta; the declining happens later, in adopt, once
    // the streams and the lossy flag are known.
    EXPECT_EQ(claimant.choose(offers), offers);

    // All three streams are present here, so the lossy flag alone causes the refusal. The next
    // child is not lossy but lacks stderr.
    EXPECT_FALSE(claimant.adopt(heldChild("assistant:lossy", "", {"stdin", "stdout", "stderr"}, true)));
    EXPECT_TRUE(log.contains("declining handover of assistant:lossy (lossy buffer) — it'll relaunch with --resume"));
    EXPECT_FALSE(claimant.adopt(heldChild("assistant:mute", "", {"stdin", "stdout"})));
    EXPECT_TRUE(log.contains("declining handover of assistant:mute — it didn't arrive with all three streams"));

    // The signature's path holds "|mode=": the fields are read from the end.
    HandoverTuning tuning;
    tuning.signature = "/work/odd|mode=dir|claude-opus|acct";
    tuning.effort = "high";
    tuning.ultracode = true;
    tuning.model = "claude-opus-4-1";
    tuning.permissionMode = "acceptEdits";
    AdoptedChild ended = heldChild("assistant:4f2c", tuning.meta(), {"stdin", "stdout", "stderr"});
    ended.ended = true; // a child whose output ended is still taken
    EXPECT_TRUE(claimant.adopt(ended));
    // The two declined children left nothing behind. The check is fatal because the lines below
    // index the first element.
    ASSERT_EQ(claimant.held().size(), 1u);
    // The conversation ID is the key without the "assistant:" prefix.
    EXPECT_EQ(claimant.held()[0].conversationID, "4f2c");
    EXPECT_EQ(claimant.held()[0].tuning, tuning);
    EXPECT_EQ(claimant.held()[0].adopted.pid, 999999);

    // Text without the tuning fields is taken whole as the signature, and the other fields stay
    // unset.
    HandoverTuning bare = HandoverTuning::fromMeta("sig-only");
    EXPECT_EQ(bare.signature, "sig-only");
    EXPECT_FALSE(bare.effort);
    // A "-" in the effort field is read as no effort, not as an effort of that name.
    EXPECT_EQ(HandoverTuning::fromMeta("s|effort=-|ultra=false|model=m|mode=plan").effort, std::nullopt);
}

TEST(ClaudeHandoverClaimant, FinishingWithNothingLeavesThePoolAlone)
{
    ClaudeCodeSessionPool pool(Clock::system());
    ClaudeHandover claimant(pool);
    claimant.finishClaiming();
    EXPECT_TRUE(pool.keysInUseOrderBlocking().empty());
}

// 'R', 'S'... while it runs; gone or a zombie once it ended.
bool hasEnded(pid_t pid)
{
    // No stat file means that the process is gone and already reaped.
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    // The command name stands in parentheses and may itself contain one, so the last one is
    // sought. In "42 (a) b) S 1" it is the one after "b", and the state letter S follows two
    // characters on.
    const size_t close = stat->rfind(')');
    // A zombie counts as ended, since its parent may not have reaped it yet. So does a line too
    // short to hold a state.
    return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] == 'Z' || (*stat)[close + 2] == 'X';
}

// Packs one child's plan into a single JSON word, so that an argv with spaces or quotes passes
// through the application's command line unchanged.
std::string heldChildArgument(const std::string &key, const std::string &meta, const std::vector<std::string> &roles,
                      const std::vector<std::string> &argv)
{
    JSONValue childPlan = JSONValue::object();
    childPlan["key"] = key;
    childPlan["meta"] = meta;
    JSONValue roleList = JSONValue::array(), words = JSONValue::array();
    for (const std::string &role : roles) roleList.push(role);
    for (const std::string &word : argv) words.push(word);
    childPlan["roles"] = roleList;
    childPlan["argv"] = words;
    return childPlan.serialize();
}

TEST(ClaudeHandoverCycle, AKilledAppsTurnIsClaimedAdoptedAndResumed)
{
    installStandin();
    const std::string app = testing::binaryDir() + "/bin/claude_handover_test_app";
    const std::string keeper = testing::binaryDir() + "/bin/wl-supervisor";
    ASSERT_TRUE(fs::exists(app) && fs::exists(keeper));
    const std::string folder = testing::makeTemporaryFolder("sv");
    // The application's keeper and the later SupervisorRendezvous get the same folder and instance
    // name, which is how the second side finds the first.
    const std::string instance = SupervisorRendezvous::instanceNameFor("/opt/claude-handover-test");
    const std::string logPath = folder + "-app.log";
    const std::string standin = fs::path(recordsFolder()).parent_path().string() + "/bin/claude";

    // Three children for three outcomes: one is adopted, one is declined for its overflowed
    // buffer, one for its missing stderr.
    const std::string keep = newConversationID(), lossy = newConversationID(), mute = newConversationID();
    HandoverTuning tuning;
    tuning.signature = "/work/a|mode=b|sonnet";
    tuning.model = "claude-sonnet-4-5";
    tuning.effort = "medium";
    tuning.permissionMode = "default";
    // The turn in flight: its start is written before the application dies,
    // its end after, into the keeper's buffer or to the new owner.
    writeScenario(keep, {
        R"({"send": {"type":"system","subtype":"init","session_id":")" + keep + R"(","model":"claude-sonnet-4-5"}})",
        R"({"send": {"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}}})",
        R"({"send": {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Held "}}}})",
        R"({"sleep": 1200})",
        R"({"send": {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"over."}}}})",
        R"({"send": {"type":"assistant","message":{"content":[{"type":"text","text":"Held over."}],"usage":{"input_tokens":5}}}})",
        R"({"send": {"type":"result","subtype":"success","is_error":false,"result":"Held over.","duration_ms":7,"usage":{"output_tokens":2}}})",
    });

    SpawnRequest request;
    request.executable = app;
    // The order of the children fixes the order of the pids read back below. The second child
    // writes 9,000,000 bytes to overflow its buffer, then becomes a sleep, so it is still alive
    // when it is declined.
    request.arguments = {keeper, folder, instance,
                         heldChildArgument("assistant:" + keep, tuning.meta(), {"stdin", "stdout", "stderr"},
                                   {standin, "--session-id", keep, "--output-format", "stream-json"}),
                         heldChildArgument("assistant:" + lossy, "", {"stdin", "stdout", "stderr"},
                                   {"/bin/sh", "-c", "head -c 9000000 /dev/zero | tr '\\0' x; exec sleep 30"}),
                         heldChildArgument("assistant:" + mute, "", {"stdin", "stdout"}, {"/bin/sh", "-c", "exec sleep 30"})};
    request.environment = currentEnvironment();
    auto spawned = testing::spawnReporting(request, logPath, std::chrono::seconds(10));
    ASSERT_TRUE(spawned) << spawned.error().message;
    const std::string &line = spawned->line;
    const JSONValue started = JSONValue::parse(line);
    ASSERT_TRUE(started.find("pids")) << line << readFile(logPath).valueOr("");
    const auto pids = *started.find("pids")->asArray();
    const pid_t keepPid = pid_t(*pids[0].asInteger()), lossyPid = pid_t(*pids[1].asInteger()), mutePid = pid_t(*pids[2].asInteger());

    // The first part of the reply is out before the application dies.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(recordsFolder() + "/" + std::to_string(keepPid) + ".json"); }));
    // SIGKILL cannot be caught, so the application gets no chance to hand anything over in an
    // orderly way.
    ASSERT_EQ(::kill(spawned->process.pid(), SIGKILL), 0);
    ASSERT_TRUE(waitForExitBlocking(spawned->process.pid(), std::chrono::seconds(5)));
    ASSERT_TRUE(waitUntil([&] { return readFile(logPath).valueOr("").find("holding 3 session(s)") != std::string::npos; }))
        << readFile(logPath).valueOr("");
    // The overflow has to be logged before the claim starts; otherwise the second child could
    // arrive with its buffer still whole and would not be declined as lossy.
    ASSERT_TRUE(waitUntil([&] { return readFile(logPath).valueOr("").find("overflowed its stdout buffer") != std::string::npos; }))
        << readFile(logPath).valueOr("");

    // The next instance.
    LogWatcher assistantLog;
    ClaudeCodeSessionPool pool(Clock::system());
    ClaudeHandover claimant(pool);
    SupervisorHandover handover{SupervisorRendezvous({folder, instance, std::nullopt, ::getpid()})};
    handover.claimSessions({&claimant});
    // held() is filled during the claim and emptied when the children pass to the pool.
    EXPECT_TRUE(claimant.held().empty()) << "handed to the pool";

    EXPECT_TRUE(assistantLog.contains("declining handover of assistant:" + lossy + " (lossy buffer) — it'll relaunch with --resume"));
    EXPECT_TRUE(assistantLog.contains("declining handover of assistant:" + mute + " — it didn't arrive with all three streams"));
    EXPECT_TRUE(waitUntil([&] { return hasEnded(lossyPid) && hasEnded(mutePid); }, std::chrono::seconds(5)))
        << "declined processes are terminated";
    // Waited for rather than checked at once, because the pool checks below rely on the adoption
    // being finished.
    ASSERT_TRUE(assistantLog.waitFor("adopted a warm claude for " + keep + " from the previous app session"));
    EXPECT_EQ(pool.keysInUseOrderBlocking(), std::vector<std::string>{keep});
    EXPECT_FALSE(pool.sessionBlocking(lossy));
    EXPECT_FALSE(hasEnded(keepPid));

    // The outer optional says that the completion ran, the inner one whether there was a turn to
    // resume.
    std::optional<std::optional<DeliveredTurn>> resumed;
    pool.resumeOrphanedTurn(keep, [&](std::optional<DeliveredTurn> turn) { resumed = std::move(turn); });
    ASSERT_TRUE(waitUntil([&] { return resumed.has_value(); }));
    ASSERT_TRUE(*resumed);
    EXPECT_EQ((*resumed)->kind, AssistantTurnKind::Resumed);
    EXPECT_FALSE((*resumed)->accountID);
    TurnRecorder turn((*resumed)->events);
    ASSERT_TRUE(turn.waitForEnd());
    EXPECT_FALSE(turn.failure());
    std::string text;
    for (const auto &delta : turn.all<ev::TextDelta>()) text += delta.text;
    // "Held " was sent before the pause in the scenario and "over." after it. Losing the held
    // output would leave "over." alone, and delivering it twice would repeat a part.
    EXPECT_EQ(text, "Held over.");
    ASSERT_EQ(turn.all<ev::Complete>().size(), 1u);
    EXPECT_TRUE(assistantLog.contains("resuming a turn that survived the restart"));

    // Claimed once only.
    std::optional<std::optional<DeliveredTurn>> again;
    pool.resumeOrphanedTurn(keep, [&](std::optional<DeliveredTurn> turn) { again = std::move(turn); });
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }));
    // The completion still runs for a second request, but brings no turn.
    EXPECT_FALSE(*again);

    // Dropping the conversation must also end the adopted process, though this test process never
    // launched it.
    pool.drop(keep);
    EXPECT_TRUE(waitUntil([&] { return hasEnded(keepPid); }, std::chrono::seconds(5)));
}

} // namespace
} // namespace tamb
