// The chat screen in a real window, made with the content factories the
// application installs, its agent the stand-in on the real Claude back-end:
// File › New Assistant Tab opens a chat, the user types and sends, watches
// the reply stream in, allows a command by a click on the card, and sees
// the result. The screen is grabbed after each
// phase and read by its pixels.

#include "shell/tests/EditorWindowFixture.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "git/GitBlame.h"
#include "git/GitCommand.h"
#include "assistant/ui/chatview/ChatEmptyState.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/cards/CardBand.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "editor/model/EditorTab.h"
#include "shell/MenuBarView.h"
#include "shell/WindowChats.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

#include <cstdlib>
#include <fstream>
#include <set>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
namespace fs = std::filesystem;

// The records the agents of earlier tests of the process left.
std::set<fs::path> &earlierRecords()
{
    static std::set<fs::path> records;
    return records;
}

// Every stdin line the stand-in agents of this test recorded, in one text.
std::string recordedInput()
{
    std::string all;
    for (const auto &entry : fs::directory_iterator(claude_testing::recordsFolder()))
        if (entry.path().extension() == ".stdin" && !earlierRecords().count(entry.path())) {
            std::ifstream in(entry.path());
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
    return all;
}

// How a stretch of the screen looks: the pixels unlike the background, and
// among them the dark ones (ink) and the tinted ones (neither background
// nor ink).
struct Pixels {
    int total = 0, ink = 0, tint = 0;
};

Pixels readPixels(const QImage &image, QRect area, QColor background)
{
    Pixels pixels;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            ++pixels.total;
            const int distance = std::abs(colour.red() - background.red()) + std::abs(colour.green() - background.green())
                + std::abs(colour.blue() - background.blue());
            if (distance < 12) continue;
            if (colour.lightness() < 110) ++pixels.ink;
            else ++pixels.tint;
        }
    return pixels;
}

struct ChatScreenWindowTest : EditorWindowFixture {
    // The stand-in agents report modes of their own (the first chat's runs
    // in "default"), which the chats store as the account's default.
    AccountPermissionModesScope permissionModes;

    ChatScreenWindowTest() : EditorWindowFixture("chat-screen-window")
    {
        wireModel = true;
        earlierRecords().clear();
        for (const auto &entry : fs::directory_iterator(claude_testing::recordsFolder())) earlierRecords().insert(entry.path());
    }

    // The chat screen of the active pane, once it is there.
    AssistantChatView *chatScreen()
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *chatColumn = content ? content->detail()->column(window->model()->activePaneID()) : nullptr;
        return chatColumn ? dynamic_cast<AssistantChatView *>(chatColumn->contentView()) : nullptr;
    }
    // File › New Assistant Tab, clicked in the menu bar: the screen of the
    // chat the new tab shows, none while it shows none.
    AssistantChatView *newChatFromTheFileMenu()
    {
        QMenu *file = openMenu("File");
        QAction *newTab = window->menuBarView()->actionFor("newAssistantTab");
        if (!file || !newTab) return nullptr;
        QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(newTab).center());
        AssistantChatView *screen = nullptr;
        runUntil([&] { return (screen = chatScreen()) != nullptr; });
        return screen;
    }
    // A row of the transcript's feed and where it is in a grab of the canvas.
    std::optional<QRect> rowRect(TranscriptCanvasView *canvas, size_t index)
    {
        if (index >= canvas->feed().size()) return std::nullopt;
        const auto position = canvas->rowPosition(canvas->feed()[index].key);
        if (!position) return std::nullopt;
        return QRect(0, int(position->first), canvas->width(), int(position->second));
    }
};

TEST_F(ChatScreenWindowTest, NewAssistantTabOpensAChatWhereATypedLineIsSentAndTheReplyStreamsIn)
{
    openEditorWindow("notes.txt", "notes\n");
    const std::shared_ptr<AppModel> &model = window->model();

    // File › New Assistant Tab, clicked in the menu bar.
    AssistantChatView *screen = newChatFromTheFileMenu();
    ASSERT_TRUE(screen) << "the chat tab shows the chat screen";
    std::shared_ptr<AssistantState> chat = screen->state();
    ASSERT_TRUE(screen->emptyState()) << "a new chat greets the user";
    EXPECT_EQ(screen->emptyState()->title(), "Build, fix, or explore your code");
    // The column sets the screen below its header and tab strip, so none of
    // that chrome lies over the screen: the greeting starts 12 below the
    // screen's top and the band's budget takes nothing off for the chrome.
    ASSERT_TRUE(runUntil([&] { return screen->height() > 0 && screen->y() > 0; }));
    EXPECT_EQ(screen->topInset(), 0);
    EXPECT_EQ(screen->emptyState()->layout()->contentsMargins().top(), 12);
    EXPECT_EQ(screen->cardBand()->bandMaximum(), cardBandMaximum(screen->height(), 0, false));
    EXPECT_EQ(screen->pills()->accountPill()->text(), "Claude");
    ComposerTextView *field = screen->composer()->textView();
    // The offscreen platform does not give the window back its activation
    // when the menu's pop-up closes, as a desktop does.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); })) << "the new chat's composer takes the keyboard";

    // The stand-in streams its reply in two parts with a pause between.
    const std::string first = "Streaming the first half";
    claude_testing::writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"system","subtype":"init","model":"claude-standin","claude_code_version":"2.0.0","permissionMode":"default"}})",
        R"({"send":{"type":"stream_event","event":{"type":"message_start"}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + first + R"("}}}})",
        R"({"sleep":2500})",
        R"({"send":{"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","display_name":"Shell","input":{"command":"ls -la"}}}})",
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":" and then the rest of the answer, with enough words to fill a second line of the reply."}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"message_stop"}}})",
        R"({"send":{"type":"assistant","uuid":"a-$uuid","message":{"model":"claude-standin","content":[{"type":"text","text":"Streaming the first half and then the rest of the answer, with enough words to fill a second line of the reply."}],"usage":{"input_tokens":100}}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done","duration_ms":42,"user_message_uuid":"$uuid","usage":{"output_tokens":6},"modelUsage":{"claude-standin":{"inputTokens":100,"contextWindow":200000}}}})",
    });

    // Phase 1: the composer holds the typed line.
    QTest::keyClicks(field, "please summarise the notes");
    EXPECT_EQ(chat->draft(), "please summarise the notes");
    const QImage typed = screen->grab().toImage();
    const QColor background = typed.pixelColor(4, 4);
    const QRect composerArea(screen->bottomChrome()->geometry());
    const int typedInk = readPixels(typed, composerArea, background).ink;
    EXPECT_GT(typedInk, 40) << "the typed line shows in the composer";

    // Phase 2: Return sends it; the reply streams in.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return recordedInput().find("please summarise the notes") != std::string::npos; }))
        << "the agent got the line";
    EXPECT_EQ(chat->draft(), "");
    ASSERT_TRUE(runUntil([&] {
        return chat->messages().size() == 2 && chat->messages()[1]->text().find("first half") != std::string::npos;
    })) << "the first half streamed in";
    EXPECT_TRUE(chat->isResponding());
    TranscriptView *transcript = nullptr;
    ASSERT_TRUE(runUntil([&] {
        transcript = screen->transcript();
        return transcript && transcript->canvas()->feed().size() >= 3;
    })) << "the transcript replaced the empty state";
    EXPECT_FALSE(screen->emptyState());
    TranscriptCanvasView *canvas = transcript->canvas();
    QImage streaming = canvas->grab().toImage();
    const QColor canvasBackground = streaming.pixelColor(1, 1);
    const std::optional<QRect> bubble = rowRect(canvas, 0);
    ASSERT_TRUE(bubble);
    const Pixels bubblePixels = readPixels(streaming, *bubble, canvasBackground);
    EXPECT_GT(bubblePixels.tint, bubblePixels.total / 10) << "the user's line sits on its tinted bubble";
    // The streamed words are revealed a few at a time, in the row above the turn's status row.
    int streamingInk = 0;
    EXPECT_TRUE(runUntil([&] {
        const std::optional<QRect> reply = rowRect(canvas, canvas->feed().size() - 2);
        streaming = canvas->grab().toImage();
        streamingInk = reply ? readPixels(streaming, *reply, canvasBackground).ink : 0;
        return streamingInk > 30;
    })) << "the reply's first half is drawn in ink";
    // The pills float over the transcript's foot, drawn on their capsule.
    const QImage whileStreaming = screen->grab().toImage();
    const QRect capsule = screen->pills()->capsuleRect().translated(screen->pills()->pos());
    EXPECT_GT(readPixels(whileStreaming, capsule, background).ink, 20) << "the provider and model labels";

    // Phase 3: the agent asks to run a command; the card sits above the
    // composer with its accent "Allow", and a click on it answers.
    CardBandView *band = screen->cardBand();
    ASSERT_TRUE(band);
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->isVisible(); }, std::chrono::seconds(20)))
        << "the permission card came";
    QApplication::processEvents();
    QPushButton *allow = band->permissionCard()->allowButton();
    ASSERT_TRUE(allow && allow->isVisible());
    const QRect allowRect(allow->mapTo(screen, QPoint(0, 0)), allow->size());
    const QRect composerRect(screen->composer()->mapTo(screen, QPoint(0, 0)), screen->composer()->size());
    EXPECT_LT(allowRect.bottom(), composerRect.top()) << "the card sits above the composer";
    const QImage asking = screen->grab().toImage();
    const auto accentPixels = [&](const QRect &area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor colour = asking.pixelColor(x, y);
                if (colour.blue() > colour.red() + 25 && colour.blue() >= colour.green()) ++count;
            }
        return count;
    };
    QPushButton *deny = band->permissionCard()->denyButton();
    ASSERT_TRUE(deny);
    const int allowAccent = accentPixels(allowRect);
    const int denyAccent = accentPixels(QRect(deny->mapTo(screen, QPoint(0, 0)), deny->size()));
    EXPECT_GT(allowAccent, 3 * denyAccent + 50) << "Allow wears the accent, Deny does not: " << allowAccent << " " << denyAccent;
    EXPECT_EQ(recordedInput().find("control_response"), std::string::npos) << "nothing answered before the click";
    QTest::mouseClick(allow, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return recordedInput().find("control_response") != std::string::npos; })) << "the click answered";
    const std::string answered = recordedInput();
    size_t responses = 0;
    for (size_t at = answered.find("control_response"); at != std::string::npos; at = answered.find("control_response", at + 1))
        ++responses;
    EXPECT_EQ(responses, 1u) << "exactly one answer";
    EXPECT_NE(answered.find("\"allow\""), std::string::npos) << "the answer is the allow: " << answered;
    EXPECT_EQ(answered.find("\"deny\""), std::string::npos);
    ASSERT_TRUE(runUntil([&] { return !band->permissionCard() || !band->permissionCard()->isVisible(); })) << "the card went";

    // Phase 4: the turn ends with the whole answer.
    ASSERT_TRUE(runUntil([&] { return !chat->isResponding(); }, std::chrono::seconds(20))) << "the turn ended";
    ASSERT_EQ(chat->messages().size(), 2u);
    EXPECT_NE(chat->messages()[1]->text().find("the rest of the answer"), std::string::npos);
    ASSERT_TRUE(runUntil([&] {
        const std::optional<QRect> whole = rowRect(canvas, canvas->feed().size() - 2);
        return whole && readPixels(canvas->grab().toImage(), *whole, canvasBackground).ink > streamingInk * 2;
    })) << "the whole answer is drawn";
    const QImage done = screen->grab().toImage();
    EXPECT_LT(readPixels(done, screen->bottomChrome()->geometry(), background).ink, typedInk)
        << "the sent line left the composer";
    EXPECT_EQ(model->activePane()->tabs().size(), 2u) << "the chat is a tab beside the file";
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

// A commit hash in a chat's rows opens in the window: the rows' commit
// source looks hashes up in the workspace's repository and hands a commit
// to the window, which shows its patch as a diff document.
// The agent says it runs in Bypass Permissions (its own settings started it
// so): the chat takes the mode the agent runs in, and the composer's mode
// pill draws "Bypass Permissions" in its warning tint instead of the mode
// the chat began with.
TEST_F(ChatScreenWindowTest, TheModeTheAgentReportsIsTheModeThePillShows)
{
    openEditorWindow("notes.txt", "notes\n");
    AssistantChatView *screen = newChatFromTheFileMenu();
    ASSERT_TRUE(screen) << "File › New Assistant Tab shows the chat screen";
    std::shared_ptr<AssistantState> chat = screen->state();
    ComposerTextView *field = screen->composer()->textView();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); })) << "the new chat's composer takes the keyboard";

    auto *pill = screen->composer()->findChild<QAbstractButton *>(QStringLiteral("composerMode"));
    ASSERT_TRUE(pill);
    ASSERT_TRUE(runUntil([&] { return pill->isVisible(); })) << "a Claude Code chat offers its modes";
    // The pill's warm tint: orange ink (255, 149, 0), however it is blended.
    const auto warmPixels = [&] {
        const QImage image = pill->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.red() > colour.green() + 45 && colour.green() > colour.blue() + 45) ++count;
            }
        return count;
    };
    EXPECT_EQ(pill->text(), "Accept Edits") << "the mode the chat begins with";
    const int warmBefore = warmPixels();

    claude_testing::writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"system","subtype":"init","model":"claude-standin","claude_code_version":"2.0.0","permissionMode":"bypassPermissions"}})",
        R"({"send":{"type":"assistant","uuid":"a-$uuid","message":{"model":"claude-standin","content":[{"type":"text","text":"Running as configured."}],"usage":{"input_tokens":10}}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done","duration_ms":5,"user_message_uuid":"$uuid","usage":{"output_tokens":3}}})",
    });
    QTest::keyClicks(field, "hi");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return recordedInput().find("\"hi\"") != std::string::npos; })) << "the agent got the line";
    ASSERT_TRUE(runUntil([&] { return pill->text() == "Bypass Permissions"; }, std::chrono::seconds(20)))
        << "the pill shows the mode the agent runs in, not " << pill->text().toStdString();
    EXPECT_TRUE(runUntil([&] { return warmPixels() > warmBefore + 20; })) << "drawn in the warning tint";
    EXPECT_FALSE(chat->errorText()) << "taking the agent's own mode is no failure";
    EXPECT_FALSE(chat->noticeText()) << "nor a change for the next message: the agent runs in it now";
    ASSERT_TRUE(runUntil([&] { return !chat->isResponding(); }, std::chrono::seconds(20))) << "the turn ended";
    EXPECT_EQ(pill->text(), "Bypass Permissions") << "the turn's end keeps it";
}

TEST_F(ChatScreenWindowTest, TheRowsCommitSourceOpensACommitOfTheWorkspacesRepository)
{
    const std::string project = folder + "/project";
    fs::create_directories(project);
    std::ofstream(project + "/notes.txt") << "notes\n";
    const std::string git = "git -C '" + project + "' -c user.name=Tester -c user.email=tester@example.com ";
    ASSERT_EQ(std::system((git + "init -q -b main && " + git + "add notes.txt && " + git + "commit -q -m 'Add the notes'").c_str()), 0);
    openEditorWindow("notes.txt", "notes\n");
    const std::shared_ptr<AppModel> &model = window->model();
    model->panesAndTabs().newAssistantTab(model->activePane());
    AssistantChatView *screen = nullptr;
    ASSERT_TRUE(runUntil([&] { return (screen = chatScreen()) != nullptr; }));
    const std::shared_ptr<const AssistantOpenActions> actions = screen->openActions();
    ASSERT_TRUE(actions->commitHover) << "the window has a workspace folder";
    EXPECT_EQ(actions->commitHover->base, project);

    BlameCommit commit;
    commit.sha = GitCommand::runLine({"rev-parse", "HEAD"}, project).value_or("");
    commit.summary = "Add the notes";
    ASSERT_EQ(commit.sha.size(), 40u);
    actions->commitHover->open(commit);
    std::shared_ptr<EditorTab> shown;
    ASSERT_TRUE(runUntil([&] {
        for (const auto &tab : model->activePane()->tabs())
            if (tab->transient && tab->text.starts_with("commit " + commit.sha)) shown = tab;
        for (const auto &pane : model->panes())
            for (const auto &tab : pane->tabs())
                if (tab->transient && tab->text.starts_with("commit " + commit.sha)) shown = tab;
        return shown != nullptr;
    })) << "the commit's patch opens in the window";
    EXPECT_NE(shown->text.find("+notes"), std::string::npos);
}

} // namespace
} // namespace tamb::shell
