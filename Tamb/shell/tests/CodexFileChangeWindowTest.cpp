// A Codex chat in a real window, made with the application's content
// factories: the stand-in app-server plays a turn whose file change touches
// several files, and the transcript's row names each file and shows each
// file's own lines, added, changed and deleted, with their counts.

#include "shell/tests/EditorWindowFixture.h"

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/codex/CodexProvider.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/RecordingPaintDevice.h"
#include "shell/WindowChats.h"

#include <filesystem>
#include <fstream>

#include <QtTest/QTest>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
namespace fs = std::filesystem;

struct CodexFileChangeWindowTest : WiredWindowFixture {
    CodexFileChangeWindowTest() : WiredWindowFixture("codex-file-change-window") {}
    // Also runs after a setup that stopped early, hence the null checks on the chat and the
    // accounts. The session is ended before the pool is closed, and the maker and the pool are
    // cleared in every case, because both outlive this fixture and would otherwise reach the next
    // test.
    ~CodexFileChangeWindowTest() override
    {
        if (chat)
            if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
        if (accounts) accounts->setAccounts(before);
        AssistantHub::installCodexProviderMaker({});
        CodexServerPool::shared().closeAll();
    }
    // The cast is to a reference, so a window with another kind of chats throws std::bad_cast
    // instead of giving null.
    AssistantHub &hub() const { return dynamic_cast<WindowChats &>(*window->model()->chats).hub(); }

    // A Codex account, the active one, whose stand-in app-server (beside the
    // stand-in claude, on PATH) plays `steps` after answering what a chat
    // asks first.
    void useCodexPlaying(const std::vector<std::string> &steps)
    {
        // The executables lie in a folder beside the records folder: records in /x/records means
        // programs in /x/bin.
        const std::string bin = fs::path(claude_testing::recordsFolder()).parent_path().string() + "/bin";
        ASSERT_TRUE(fs::exists(bin + "/claude")) << bin;
        // An earlier call may have put the file there already, and copy_file throws when its
        // target exists.
        if (!fs::exists(bin + "/codex")) {
            fs::copy_file(tamb::testing::sourceDir() + "/Tamb/assistant/codex/tests/standin/codex", bin + "/codex");
            fs::permissions(bin + "/codex", fs::perms::owner_all, fs::perm_options::replace);
        }
        // The application finds it as it finds an agent installed while it runs.
        AgentCLIAvailability &installed = AgentCLIAvailability::shared();
        installed.refresh();
        // The status is polled for up to ten seconds after the refresh, so the chat is not set up
        // before the new executable has been noticed.
        ASSERT_TRUE(runUntil([&] { return installed.status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Installed; },
                             std::chrono::seconds(10)))
            << "the stand-in codex is found";
        // One folder serves as the account's configuration folder, as the place of the script and
        // as the place where the server's input log is read when the test fails.
        home = tamb::testing::makeTemporaryFolder("codex-file-change-home");
        std::ofstream scenario(home + "/scenario.ndjson");
        for (const char *answer : {R"({"answer":{"method":"thread/list","result":{"data":[]}}})",
                                   R"({"answer":{"method":"account/read","result":{"account":{"type":"chatgpt","email":"me@example.com","planType":"plus"},"requiresOpenaiAuth":true}}})",
                                   R"({"answer":{"method":"account/rateLimits/read","result":{}}})",
                                   R"({"answer":{"method":"model/list","result":{"data":[]}}})",
                                   R"({"answer":{"method":"skills/list","result":{"data":[]}}})",
                                   R"({"answer":{"method":"config/read","result":{}}})"})
            scenario << answer << '\n';
        // One JSON object to a line: the standing answers come first, then the steps of the test
        // in the order given.
        for (const std::string &step : steps) scenario << step << '\n';
        // Closed by hand so that the whole script is on disk before the account that points to it
        // becomes active.
        scenario.close();
        accounts = &hub().settings().accounts();
        // A copy for the destructor to put back; the new list extends it, so the accounts that
        // were there remain during the test.
        before = accounts->accounts();
        std::vector<AssistantAccount> with = before;
        AssistantAccount codex;
        codex.id = "cx-change";
        codex.configDir = home;
        codex.label = "me@example.com";
        codex.signedOut = false;
        codex.kindRawValue = "codex";
        with.push_back(codex);
        accounts->setAccounts(with);
        // The account is selected by its id, so it is added to the list first.
        accounts->setActiveID(codex.id);
        // Codex chats as the application makes them at launch.
        AssistantHub::installCodexProviderMaker(
            [](const std::optional<std::string> &cwd, AssistantPermissionMode mode, const AssistantCredential &credential) {
                return std::make_shared<CodexProvider>(cwd, mode, credential);
            });
    }

    std::string home;
    // Not owned: it belongs to the settings of the window's hub, which the base fixture still
    // holds while this destructor runs. Null means that no account was changed.
    AssistantAccountStore *accounts = nullptr;
    std::vector<AssistantAccount> before;
    std::shared_ptr<AssistantState> chat;
};

// The characters `widget` draws, as it renders now.
QString drawnText(QWidget *widget)
{
    // The device keeps the text of the drawing calls, so the test can compare words and needs no
    // pixels.
    testing::RecordingPaintDevice device(widget->size());
    widget->render(&device);
    return device.drawnText();
}

// One file change of the agent's adds a file, changes another and deletes a
// third: its row, opened by a click on its title, names the three files and
// shows the added file's lines as added (those that begin with "-" too),
// the changed file's hunk, the deleted file's lines as removed, and counts
// them all.
TEST_F(CodexFileChangeWindowTest, AChangeOfSeveralFilesShowsEachFilesLinesAndCountsThemAll)
{
    openEditorWindow("notes.txt", "notes\n");
    const std::string project = folder + "/project";
    JSONValue::Array changes;
    // Only the messages describe these files; the test never writes them to disk.
    const auto change = [&](const std::string &name, const char *kind, const std::string &diff) {
        changes.push_back(JSONValue::object({{"path", JSONValue(project + "/" + name)},
                                             {"kind", JSONValue::object({{"type", JSONValue(std::string(kind))}})},
                                             {"diff", JSONValue(diff)}}));
    };
    // An added or deleted file carries its bare content as the diff, without markers, while an
    // updated one carries a hunk. The lines "- first" and "- second" are therefore content, and
    // reading them as diff markers would show them as removed.
    change("list.md", "add", "# List\n- first\n- second\n");
    change("main.c", "update", "@@ -1,2 +1,2 @@\n int main(void)\n-{ return 1; }\n+{ return 0; }\n");
    change("old.txt", "delete", "gone line\n");
    // The finished item is serialized once, so that it can be spliced into a line of the script
    // below.
    const std::string item = JSONValue::object({{"type", JSONValue(std::string("fileChange"))},
                                                {"id", JSONValue(std::string("fc1"))},
                                                {"status", JSONValue(std::string("completed"))},
                                                {"changes", JSONValue(std::move(changes))}})
                                 .serialize();
    // A failed assertion inside the helper only returns from the helper, so the wrapper is what
    // stops the test here. In the script the started item has no changes yet; they arrive with the
    // completed one, whose line is closed by three braces for the parameters, the message and the
    // step.
    ASSERT_NO_FATAL_FAILURE(useCodexPlaying({
        R"({"expect":{"method":"thread/start"}})",
        R"({"send":{"id":"$id","result":{"thread":{"id":"T1"}}}})",
        R"({"expect":{"method":"turn/start"}})",
        R"({"send":{"id":"$id","result":{"turn":{"id":"U1"}}}})",
        R"({"send":{"method":"item/started","params":{"threadId":"T1","turnId":"U1","item":{"type":"fileChange","id":"fc1"}}}})",
        R"({"send":{"method":"item/completed","params":{"threadId":"T1","turnId":"U1","item":)" + item + "}}}",
        R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","delta":"Changed the files."}}})",
        R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})",
    }));
    AssistantChatView *screen = openChatTab(&chat);
    ASSERT_TRUE(screen && chat);
    ASSERT_TRUE(chat->providerKind() == ProviderKind::Codex) << "the chat runs on the Codex account";
    chat->send("change the files", std::nullopt, std::vector<AssistantAttachment>());

    TranscriptCanvasView *canvas = nullptr;
    std::string key;
    // Finds the row by its key afresh on each call, so a changed feed is read as it is now. The
    // canvas and the key must have been set by the wait below.
    const auto header = [&]() -> const CanvasRow::Header * {
        for (const CanvasRow &row : canvas->feed())
            if (const auto *found = std::get_if<CanvasRow::Header>(&row.kind); found && row.key == key) return found;
        return nullptr;
    };
    // An idle chat alone is not enough, as the row must also be in the feed and its title must
    // have a box, which the click needs. The canvas is fetched again on every round because it may
    // not exist at first.
    ASSERT_TRUE(runUntil([&] {
        canvas = screen->transcript() ? screen->transcript()->canvas() : nullptr;
        if (!canvas || !canvas->isVisible() || chat->isResponding()) return false;
        for (const CanvasRow &row : canvas->feed())
            if (const auto *found = std::get_if<CanvasRow::Header>(&row.kind); found && found->text.startsWith("Edited")) key = row.key;
        return !key.empty() && canvas->headerTitleBox(key).has_value();
    }, std::chrono::seconds(30))) << "the turn ended with the change's row; responding " << chat->isResponding() << ", rows: " << [&] {
        std::string rows;
        if (canvas)
            for (const CanvasRow &row : canvas->feed())
                if (const auto *found = std::get_if<CanvasRow::Header>(&row.kind)) rows += found->text.toStdString() + " | ";
                else rows += row.key + " | ";
        return rows;
    }() << "\nerror: " << chat->errorText().value_or("none") << ", messages " << chat->messages().size() << "\nthe server read: " << [&] {
        // The message is built only when the wait fails; if the log cannot be opened, this yields
        // an empty string.
        std::ifstream in(home + "/stdin.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The box has fractional coordinates, so its centre is rounded to a whole pixel for the click.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->headerTitleBox(key)->center().toPoint());
    ASSERT_TRUE(runUntil([&] { return header() && header()->expanded; })) << "a click opened the row";
    const QString drawn = drawnText(canvas);
    // The added count is 3 lines of list.md plus 1 of main.c, which makes 4; the removed count is
    // 1 of main.c plus 1 of old.txt, which makes 2. Removed lines are drawn with the minus sign
    // U+2212, not a hyphen, so "+ - first" is an added line whose own text starts with a hyphen.
    // The unchanged line has two spaces in place of a marker.
    const std::vector<QString> wanted{
        QStringLiteral("Edited list.md, main.c, old.txt"),
        // Counted: three lines made, one changed, one deleted.
        QStringLiteral("+4"),
        QStringLiteral("\u22122"),
        QStringLiteral("+ # List"),
        QStringLiteral("+ - first"),
        QStringLiteral("+ - second"),
        QStringLiteral("  int main(void)"),
        QStringLiteral("\u2212 { return 1; }"),
        QStringLiteral("+ { return 0; }"),
        QStringLiteral("\u2212 gone line"),
    };
    // Each text may stand anywhere in the drawing, so order is not checked, and one missing text
    // does not hide the others.
    for (const QString &text : wanted)
        EXPECT_TRUE(drawn.contains(text)) << "wanted: " << text.toStdString() << "\ndrawn: " << drawn.toStdString();
    // No file header is drawn as a line of the diff.
    EXPECT_FALSE(drawn.contains(QStringLiteral("+++"))) << drawn.toStdString();
    // The diff of main.c does begin with a hunk header, so this shows that the view leaves it out.
    EXPECT_FALSE(drawn.contains(QStringLiteral("@@"))) << drawn.toStdString();
}

} // namespace
} // namespace tamb::shell
