// A chat tab in a real window, with the content factories the application
// installs: the composer sits at its foot and takes what the user types.

#include "shell/tests/EditorWindowFixture.h"
#include "assistant/ui/transcript/view/tests/FeedProse.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ComposerImages.h"
#include "foundation/Dispatch.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/config/PermissionsStore.h"
#include "assistant/config/view/AssistantPermissionsSheet.h"
#include "assistant/config/view/PermissionEditor.h"
#include "assistant/config/PermissionsPanelModel.h"
#include "language/view/WorkspaceTrustDialog.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/composer/ComposerLayout.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/config/view/SlashCommandMenuView.h"
#include "look/palette/EditorPalette.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/composer/view/QueuedBubblesAccessible.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "editor/model/EditorTab.h"
#include "shell/MenuBarView.h"
#include "shell/tests/ApplicationKeysFilter.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"
#include "window/view/root/PaneHostView.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "foundation/testing/SolidPng.h"

#include <cmath>
#include <QtCore/QMimeData>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtCore/QDir>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleActionInterface>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QPushButton>
#include <QtGui/QAction>
#include <QtGui/QInputMethodEvent>

#include <fstream>
#include <map>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct ChatComposerWindowFixture : EditorWindowFixture {
    ChatComposerWindowFixture() : EditorWindowFixture("chat-composer-window") {}

    // A new chat tab in the window, wired as the application wires it; its
    // screen once shown.
    AssistantChatView *openChat(std::shared_ptr<AssistantState> *chat)
    {
        wireWindowModel(window->model(), &defaults);
        return openChatTab(chat);
    }
    void openNotesChat(AssistantChatView *&screen, std::shared_ptr<AssistantState> &chat) { openChatWindow(screen, chat, "text\n"); }
    // A new chat in the window of main.c, its composer holding the keyboard.
    void openMainChat(ComposerView *&composer, std::shared_ptr<AssistantState> &chat)
    {
        openEditorWindow("main.c", "int main;\n");
        AssistantChatView *foot = openChat(&chat);
        ASSERT_TRUE(foot);
        ASSERT_TRUE(chat);
        composer = foot->composer();
        ASSERT_TRUE(runUntil([&] { return composer->textView()->hasFocus(); }));
    }
};

std::string fileText(const std::string &path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(ChatComposerWindowFixture, AChatTabHasTheComposerAtItsFootAndTypingFillsTheChatsDraft)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *foot = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(foot, chat));
    ComposerView *composer = foot->composer();
    // Once the chat's first layout has settled (the band measures its cards).
    EXPECT_TRUE(runUntil([&] { return composer->mapTo(foot, QPoint(0, composer->height() - 1)).y() == foot->height() - 1; }))
        << "the composer is the foot of the chat";
    ComposerTextView *field = composer->textView();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); })) << "a new chat's composer takes the keyboard";

    QTest::keyClicks(field, "hello");
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, "there");
    EXPECT_EQ(chat->draft(), "hello\nthere");
    EXPECT_TRUE(composer->sendButton()->isVisible());
    EXPECT_TRUE(composer->sendButton()->toolTip() == "Send" || !composer->sendButton()->isEnabled())
        << "Send, unless the agent is missing";

    // A queued message shows as a bubble in its own row after the last
    // message's, above the turn's status row.
    ChatMessage::Init said;
    said.role = Role::User;
    said.content = {ContentBlock::text("earlier")};
    chat->appendMessage(std::make_shared<ChatMessage>(std::move(said)));
    chat->setQueued({PendingMessage{"q1", "waiting", {}, std::nullopt}});
    ASSERT_TRUE(runUntil([&] {
        return foot->transcript() && foot->transcript()->queuedBubbles().size() == 1 && foot->transcript()->queuedBubbles()[0]->isVisible()
            && !foot->transcript()->canvas()->feed().empty();
    }));
    TranscriptView *transcript = foot->transcript();
    ASSERT_TRUE(transcript);
    QueuedBubbleView *bubble = transcript->queuedBubbles()[0];
    EXPECT_EQ(bubble->parentWidget(), transcript->canvas()) << "the bubble scrolls with the transcript's rows";
    const auto messageRow = transcript->canvas()->rowPosition(transcript->rows().front().key());
    const auto queuedRow = transcript->canvas()->rowPosition(AssistantState::queuedRowKey("q1"));
    const auto statusRow = transcript->canvas()->rowPosition(transcript->canvas()->feed().back().key);
    ASSERT_TRUE(messageRow && queuedRow && statusRow);
    EXPECT_EQ(transcript->canvas()->feed().back().key, "s" + chat->messages().back()->id()) << "the status row stays last";
    EXPECT_GE(bubble->y(), messageRow->first + messageRow->second) << "after the last message";
    EXPECT_GE(bubble->y(), queuedRow->first) << "over its own row";
    EXPECT_LE(bubble->geometry().bottom(), statusRow->first) << "before the status row";
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->bubbleRect().center());
    EXPECT_EQ(chat->editingQueuedID(), std::optional<std::string>("q1")) << "a click edits it in the composer";
    EXPECT_EQ(chat->draft(), "waiting");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(chat->draft(), "hello\nthere") << "Escape gives the draft back";
}

// What the agent of the chat got on its stdin: the text of each user line,
// in order, and whether any of them carried a picture.
struct AgentInput {
    std::vector<std::string> texts;
    bool picture = false;
    bool interrupted = false;
};

// The stand-in processes of the chat, in the order they started, from the
// arguments each records as it starts: a stop that ends the process, as
// under load, hands the chat's next lines to a new one, and a process that
// came and went between two looks still counts.
std::vector<pid_t> agentProcesses(const std::string &conversation)
{
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, pid_t>> started;
    std::error_code error;
    for (auto it = fs::directory_iterator(claude_testing::recordsFolder(), error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (it->path().extension() != ".json") continue;
        std::ifstream in(it->path());
        // A record being written is read on the next look.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto record = JSONValue::parseStrict(text);
        const JSONValue *arguments = record ? record->find("argv") : nullptr;
        if (!arguments || !arguments->asArray()) continue;
        const auto &list = *arguments->asArray();
        if (std::none_of(list.begin(), list.end(), [&](const JSONValue &argument) { return argument.asString() == conversation; }))
            continue;
        std::error_code timeError;
        const fs::file_time_type when = fs::last_write_time(it->path(), timeError);
        started.emplace_back(when, pid_t(std::stol(it->path().stem().string())));
    }
    std::sort(started.begin(), started.end());
    std::vector<pid_t> pids;
    for (const auto &[when, pid] : started) pids.push_back(pid);
    return pids;
}

AgentInput agentInput(const std::string &conversation)
{
    AgentInput input;
    std::vector<JSONValue> lines;
    for (const pid_t pid : agentProcesses(conversation))
        for (JSONValue &line : claude_testing::recordedStdin(pid)) lines.push_back(std::move(line));
    for (const JSONValue &line : lines) {
        if (line.string("type") == "control_request" && line.find("request") && line.find("request")->string("subtype") == "interrupt")
            input.interrupted = true;
        if (line.string("type") != "user") continue;
        const JSONValue *content = line.find("message") ? line.find("message")->find("content") : nullptr;
        std::string text;
        if (content && content->asArray()) {
            for (const JSONValue &block : *content->asArray()) {
                if (block.string("type") == "text") text += block.string("text").value_or("");
                if (block.string("type") == "image") input.picture = true;
            }
        } else if (content && content->asString()) {
            text = *content->asString();
        }
        input.texts.push_back(text);
    }
    return input;
}

// The composer's keys in a chat on the Claude agent (the stand-in), as the
// application builds it: an input method's candidate never sends, Shift
// breaks the line and Alt+Return sends, a transcript selection goes with
// the message as a quotation, the arrows walk the history, Backspace on an
// empty field takes the last picture and Ctrl+Z gives it back, typing
// during a turn queues, Escape first ends a queued edit, then stops the
// turn holding the queue, and Stop keeps the three queued messages held.
TEST_F(ChatComposerWindowFixture, TheComposersKeysDriveAChatOnTheClaudeAgent)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    ASSERT_EQ(chat->providerKind(), ProviderKind::ClaudeCodeStreaming);
    claude_testing::writeScenario(chat->conversationID, {R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})",
                                                         R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})",
                                                         R"({"expect":{"type":"user"}})", R"({"hang":true})"});
    ComposerView *composer = screen->composer();
    ComposerTextView *field = composer->textView();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
    const auto key = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(field, key, modifiers); };
    const auto turnDone = [&](size_t messages) {
        return runUntil([&] { return !chat->isResponding() && chat->messages().size() == messages; }, std::chrono::seconds(20));
    };

    // A candidate being composed owns Return.
    QInputMethodEvent preedit(QStringLiteral("にほ"), {});
    QApplication::sendEvent(field, &preedit);
    key(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(chat->messages().empty()) << "a candidate never sends";
    EXPECT_FALSE(chat->isResponding());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(field, &commit);
    EXPECT_EQ(chat->draft(), "日本");
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    ASSERT_EQ(chat->draft(), "");

    // Shift+Return breaks the line; Alt+Return sends like Return.
    QTest::keyClicks(field, "hello");
    key(Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, "there");
    key(Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(chat->draft(), "");
    ASSERT_TRUE(turnDone(2)) << "the agent answered";
    EXPECT_EQ(agentInput(chat->conversationID).texts, std::vector<std::string>{"hello\nthere"});

    // Text selected in the transcript goes with the next message. The
    // transcript takes the reply a moment after the chat has it.
    ASSERT_TRUE(runUntil([&] { return tamb::testing::proseShows(screen->transcript()->canvas()->feed(), "Hello from the stand-in."); }))
        << "the reply shows";
    screen->transcript()->canvas()->selectAll();
    ASSERT_TRUE(chat->selectionContext());
    QTest::keyClicks(field, "explain");
    key(Qt::Key_Return);
    ASSERT_TRUE(turnDone(4));
    const std::vector<std::string> sent = agentInput(chat->conversationID).texts;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].find("> Hello from the stand-in."), std::string::npos) << sent[1];
    EXPECT_NE(sent[1].find("explain"), std::string::npos) << sent[1];

    // The arrows walk the sent messages from the edge lines and back.
    key(Qt::Key_Up);
    EXPECT_EQ(chat->draft(), "explain");
    key(Qt::Key_Up);
    EXPECT_EQ(chat->draft(), "hello\nthere");
    key(Qt::Key_Down);
    EXPECT_EQ(chat->draft(), "explain") << "from the last line, Down goes forward";
    key(Qt::Key_Down);
    EXPECT_EQ(chat->draft(), "");

    // Backspace on the empty field takes the last picture; Ctrl+Z gives it back.
    QImage picture(12, 12, QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    auto *copied = new QMimeData;
    copied->setImageData(picture);
    QGuiApplication::clipboard()->setMimeData(copied);
    key(Qt::Key_V, Qt::ControlModifier);
    composer_images::imageQueue().waitUntilIdleBlocking();
    ASSERT_TRUE(runUntil([&] { return chat->attachments().size() == 1; }));
    EXPECT_TRUE(chat->draft().empty()) << "the picture was not pasted as text";
    key(Qt::Key_Backspace);
    EXPECT_TRUE(chat->attachments().empty());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(chat->attachments().size(), 1u);

    // A turn that runs on: what is typed meanwhile queues, as bubbles.
    QTest::keyClicks(field, "long task");
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return chat->isResponding(); }));
    EXPECT_TRUE(chat->attachments().empty()) << "the picture went with the message";
    ASSERT_TRUE(runUntil([&] { return agentInput(chat->conversationID).texts.size() == 3; }, std::chrono::seconds(20)));
    EXPECT_TRUE(agentInput(chat->conversationID).picture);
    for (const char *text : {"one", "two", "three"}) {
        QTest::keyClicks(field, text);
        EXPECT_EQ(composer->sendButton()->toolTip(), "Queue");
        key(Qt::Key_Return);
    }
    ASSERT_EQ(chat->queued().size(), 3u);
    ASSERT_TRUE(runUntil([&] { return screen->transcript() && screen->transcript()->queuedBubbles().size() == 3; }));

    // Up reaches the newest queued message and edits it; the first Escape
    // ends the edit and leaves the turn running.
    key(Qt::Key_Up);
    ASSERT_EQ(chat->editingQueuedID(), std::optional<std::string>(chat->queued()[2].id));
    EXPECT_EQ(chat->draft(), "three");
    EXPECT_EQ(composer->bannerText(), "Editing queued message");
    key(Qt::Key_Escape);
    EXPECT_FALSE(chat->editingQueuedID());
    EXPECT_EQ(chat->draft(), "");
    EXPECT_TRUE(chat->isResponding()) << "ending the edit stops nothing";
    EXPECT_FALSE(agentInput(chat->conversationID).interrupted);

    // The second Escape stops the turn and holds the queue.
    key(Qt::Key_Escape);
    EXPECT_TRUE(chat->queueHeld());
    ASSERT_TRUE(runUntil([&] { return agentInput(chat->conversationID).interrupted; }, std::chrono::seconds(10)))
        << "the agent was asked to interrupt";
    // The stand-in never ends the interrupted turn: Stop ends it here.
    if (chat->isResponding()) {
        ASSERT_TRUE(runUntil([&] { return composer->stopButton()->isVisible(); }));
        QTest::mouseClick(composer->stopButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(runUntil([&] { return !chat->isResponding(); }, std::chrono::seconds(10)));
    QApplication::processEvents();
    EXPECT_EQ(chat->queued().size(), 3u) << "the three stay queued";
    EXPECT_TRUE(chat->queueHeld()) << "and held";
    EXPECT_EQ(agentInput(chat->conversationID).texts.size(), 3u) << "none of them was sent";

    // With no turn and no edit, Escape is the field's own.
    key(Qt::Key_Escape);
    EXPECT_EQ(chat->queued().size(), 3u);
    EXPECT_TRUE(chat->queueHeld());

    // The held queue with no turn running begins with "Resume"; a click on
    // it lets the queue go: the first message goes to the agent.
    TranscriptView *transcript = screen->transcript();
    ASSERT_TRUE(runUntil([&] { return transcript->resumeRow() && transcript->resumeRow()->isVisible(); }));
    const std::vector<QueuedBubbleView *> bubbles = transcript->queuedBubbles();
    ASSERT_EQ(bubbles.size(), 3u);
    EXPECT_LE(transcript->resumeRow()->geometry().bottom(), bubbles[0]->y()) << "\"Resume\" comes before the queued messages";
    QTest::mouseClick(transcript->resumeRow(), Qt::LeftButton);
    EXPECT_FALSE(chat->queueHeld());
    // The stand-in answers at once, so the queue may have moved on to the
    // next message by the time this looks: "one" goes first, then the rest
    // in order.
    ASSERT_TRUE(runUntil([&] { return agentInput(chat->conversationID).texts.size() >= 4; }, std::chrono::seconds(20)))
        << "the next queued message was sent";
    EXPECT_EQ(agentInput(chat->conversationID).texts.at(3), "one");
    EXPECT_LE(chat->queued().size(), 2u);
    EXPECT_TRUE(runUntil([&] { return transcript->queuedBubbles().size() == chat->queued().size() && !transcript->resumeRow(); }))
        << "its row went, and so did \"Resume\" with the turn running";
}

// A chat's composer that takes the keyboard by a request of the chat (not
// a click on its pane) makes the chat's pane the active one.
TEST_F(ChatComposerWindowFixture, TheComposerTakingTheKeyboardActivatesItsPane)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    const std::shared_ptr<AppModel> &model = window->model();
    const auto chatPane = model->activePane();
    const auto other = model->panesAndTabs().splitPane(chatPane, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(other);
    model->activatePane(other);
    ASSERT_NE(model->activePaneID(), chatPane->id);
    chat->focusComposer();
    ASSERT_TRUE(runUntil([&] { return screen->composer()->textView()->hasFocus(); }));
    EXPECT_TRUE(runUntil([&] { return model->activePaneID() == chatPane->id; })) << "the chat's pane is the active one";
}

// In a chat's window, Tab in the empty composer takes the offered
// suggestion and keeps the keyboard on it, so the next key typed extends it;
// Shift+Tab leaves the composer backwards, and Tab from there comes back.
TEST_F(ChatComposerWindowFixture, TabTakesTheOfferedSuggestionAndShiftTabLeavesTheComposerBackwards)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    ComposerTextView *field = screen->composer()->textView();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
    chat->setSuggestion("retry please", AssistantSuggester::Verdict{AssistantSuggester::Round::First, AssistantSuggester::Outcome::Suggested,
                                                                   std::nullopt, std::nullopt});
    ASSERT_TRUE(runUntil([&] { return field->placeholder() == std::optional<QString>(QStringLiteral("retry please")); })) << "the suggestion shows";
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget *holder = QApplication::focusWidget();
        ASSERT_TRUE(holder) << "nobody holds the keyboard";
        QTest::keyClick(holder, key, modifiers);
    };
    press(Qt::Key_Tab);
    EXPECT_EQ(chat->draft(), "retry please") << "Tab took the suggestion";
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == field; })) << "the keyboard stayed in the composer";
    QTest::keyClicks(QApplication::focusWidget(), "!");
    EXPECT_EQ(chat->draft(), "retry please!") << "the next key typed lands after the suggestion";

    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() != field; }))
        << "Shift+Tab left the composer";
    QWidget *before = QApplication::focusWidget();
    EXPECT_TRUE(before->isVisible() && before->window() == field->window()) << "to a view of the window that shows";
    // And one a key lands in: a field that takes text, or a control the
    // user can tell by its label (it shows its ring and acts on Space),
    // never a bare container.
    EXPECT_TRUE(before->testAttribute(Qt::WA_InputMethodEnabled) || !before->accessibleName().isEmpty() || !before->toolTip().isEmpty())
        << "Shift+Tab put the keyboard on an unlabelled " << before->metaObject()->className() << " that takes no text";
    press(Qt::Key_Tab);
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == field; }))
        << "Tab from the view before the composer comes back to it, not "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nobody");
    EXPECT_EQ(chat->draft(), "retry please!") << "the keys typed nothing";
}

// Ctrl+Tab and Ctrl+Shift+Tab in a chat alone in its pane: there is no
// other tab to show, and the keyboard stays in the composer, its draft
// empty (the composer took the chords for Tab: the suggestion, the next view).
TEST_F(ChatComposerWindowFixture, CtrlTabInAChatAloneInItsPaneLeavesTheKeyboardAndTheDraftAsTheyWere)
{
    ApplicationKeysAndMonitors keys{delegate};
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    ComposerTextView *field = screen->composer()->textView();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    };
    // The file's tab, shown by Ctrl+1, closed by Ctrl+W: the chat is the
    // pane's only tab, its composer with the keyboard again.
    // (The chat's view is made again when its tab shows again.)
    const auto shownField = [&]() -> ComposerTextView * {
        EditorColumn *shown = dynamic_cast<ContentView *>(window->centralWidget())->detail()->column(window->model()->activePaneID());
        auto *view = shown ? dynamic_cast<AssistantChatView *>(shown->contentView()) : nullptr;
        return view ? view->composer()->textView() : nullptr;
    };
    press(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() && pane->activeTab()->kind == TabKind::Document && !shownField(); }));
    press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->tabs().size() == 1 && (field = shownField()) && field->hasFocus(); }))
        << pane->tabs().size() << " tabs";
    chat->setSuggestion("retry please", AssistantSuggester::Verdict{AssistantSuggester::Round::First, AssistantSuggester::Outcome::Suggested,
                                                                   std::nullopt, std::nullopt});
    ASSERT_TRUE(runUntil([&] { return field->placeholder() == std::optional<QString>(QStringLiteral("retry please")); }));

    press(Qt::Key_Tab, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(chat->draft(), "") << "Ctrl+Tab took the suggestion";
    EXPECT_EQ(QApplication::focusWidget(), field) << "Ctrl+Tab moved the keyboard";
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), field) << "Ctrl+Shift+Tab moved the keyboard";
    // Tab itself still takes the suggestion.
    press(Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(chat->draft(), "retry please");
}

// Files dropped with Alt on a chat's pane go into its draft as mentions,
// relative to the workspace for its own files, whole for others, after a
// blank; the pane becomes the active one and its composer takes the keyboard.
TEST_F(ChatComposerWindowFixture, PathsDroppedOnAChatsPaneAreMentionedAsTheWindowShowsThem)
{
    std::filesystem::create_directories(folder + "/project/src");
    std::ofstream(folder + "/project/src/main.c") << "int main;\n";
    std::ofstream(folder + "/project/src/my notes.md") << "notes\n";
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    PaneHostView *host = nullptr;
    for (QWidget *up = screen->parentWidget(); up && !host; up = up->parentWidget()) host = dynamic_cast<PaneHostView *>(up);
    ASSERT_TRUE(host && host->onDropPaths) << "the window installs the chat pane's path drop";
    const std::string root = window->model()->workspaceRoot().value_or(std::string());
    ASSERT_FALSE(root.empty());
    QTest::keyClicks(screen->composer()->textView(), "look at");
    host->onDropPaths({QString::fromStdString(root + "/src/main.c"), QString::fromStdString(root + "/src/my notes.md"),
                       QStringLiteral("/etc/hosts")});
    EXPECT_EQ(chat->draft(), "look at @src/main.c `src/my notes.md` @/etc/hosts");
    ASSERT_TRUE(runUntil([&] { return screen->composer()->textView()->hasFocus(); }));
    QTest::keyClick(screen->composer()->textView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(chat->draft(), "look at") << "one undoable insertion";
}

TEST_F(ChatComposerWindowFixture, EditPasteFromTheMenuBarAttachesAClipboardPictureToTheComposer)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *foot = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(foot, chat));
    ComposerTextView *field = foot->composer()->textView();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    auto *data = new QMimeData;
    data->setImageData(picture);
    QGuiApplication::clipboard()->setMimeData(data);
    QAction *paste = window->menuBarView()->actionFor("paste");
    ASSERT_TRUE(paste);
    paste->trigger();
    ASSERT_TRUE(runUntil([&] { return chat->attachments().size() == 1; })) << "Edit ▸ Paste reaches the composer's picture paste";
    EXPECT_TRUE(chat->draft().empty()) << "no text was pasted";
}

TEST_F(ChatComposerWindowFixture, MentionsRankTheWindowsFiles)
{
    std::filesystem::create_directories(folder + "/project");
    std::ofstream(folder + "/project/my notes.md") << "# notes\n";
    // The window's chats, as the running application wires them.
    std::shared_ptr<AssistantState> chat;
    ComposerView *composer = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMainChat(composer, chat));
    QTest::keyClicks(composer->textView(), "see @mynot");
    ASSERT_TRUE(runUntil([&] { return composer->activeMenu() && composer->activeMenu()->count() > 0; }))
        << "the window's mention ranker answers";
    EXPECT_EQ(composer->activeMenu()->mentions.front(), "my notes.md");
    QTest::keyClick(composer->textView(), Qt::Key_Tab);
    EXPECT_EQ(chat->draft(), "see `my notes.md` ");
}

// Tab or Return right after the last letter of a mention, before its
// pause ranks it, takes the best match of what was typed: never a row of
// the query before it, and never the message sent for want of a row.
TEST_F(ChatComposerWindowFixture, AMentionAcceptedRightAfterItsLastLetterTakesTheBestMatchOfWhatWasTyped)
{
    std::filesystem::create_directories(folder + "/project/src/deep");
    std::ofstream(folder + "/project/src/alpha.c") << "int alpha;\n";
    std::ofstream(folder + "/project/src/deep/beta.c") << "int beta;\n";
    std::shared_ptr<AssistantState> chat;
    ComposerView *composer = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMainChat(composer, chat));
    QWidget *field = composer->textView();
    QTest::keyClicks(field, "see @beta");
    ASSERT_TRUE(runUntil([&] { return composer->activeMenu() && composer->activeMenu()->count() > 0; }));
    ASSERT_EQ(composer->activeMenu()->mentions.front(), "src/deep/beta.c");
    // The other name typed over it and Tab, with no turn of the event loop
    // between the keys.
    for (int i = 0; i < 4; ++i) QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "alpha");
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(chat->draft(), "see @src/alpha.c ");
    // A second mention typed whole and Return at once, before any row of
    // it was listed: it is taken, and nothing is sent.
    QTest::keyClicks(field, "and @deep/bet");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(chat->draft(), "see @src/alpha.c and @src/deep/beta.c ");
    EXPECT_TRUE(field->hasFocus()) << "the composer keeps the keyboard";
}

TEST_F(ChatComposerWindowFixture, QueuedMessagesOfAChatWithoutMessagesShowAndWork)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    ASSERT_TRUE(chat->messages().empty());
    chat->setQueued({PendingMessage{"q1", "first", {}, std::nullopt}, PendingMessage{"q2", "second", {}, std::nullopt},
                     PendingMessage{"q3", "third", {}, std::nullopt}});
    const auto bubbles = [&] { return screen->transcript() ? screen->transcript()->queuedBubbles() : std::vector<QueuedBubbleView *>(); };
    ASSERT_TRUE(runUntil([&] { return bubbles().size() == 3 && bubbles()[0]->isVisible(); })) << "no message yet, and still the queue shows";
    EXPECT_GT(bubbles()[0]->height(), 0);
    EXPECT_TRUE(bubbles()[0]->visibleRegion().boundingRect().contains(bubbles()[0]->bubbleRect().center())) << "on screen";
    QTest::mouseClick(bubbles()[1], Qt::LeftButton, {}, bubbles()[1]->removeRect().center());
    EXPECT_EQ(chat->queued().size(), 2u) << "the remove button works";
    ASSERT_EQ(bubbles().size(), 2u) << "its row went with it";
    QTest::mouseClick(bubbles()[0], Qt::LeftButton, {}, bubbles()[0]->bubbleRect().center());
    EXPECT_EQ(chat->editingQueuedID(), std::optional<std::string>("q1")) << "a click edits";
    EXPECT_EQ(bubbles().size(), 1u) << "the edited message leaves the bubbles, the transcript stays";
    EXPECT_TRUE(screen->transcript());
}

TEST_F(ChatComposerWindowFixture, QueuedAndResumeRowsStandInTheirOrderBeforeTheStatusRow)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    const auto transcript = [&] { return screen->transcript(); };
    // The keys of the rows after the messages, as the transcript and its canvas hold them.
    const auto trailingKeys = [&] {
        std::vector<std::string> keys;
        for (const TranscriptView::Row &row : transcript()->rows())
            if (!row.isBlock()) keys.push_back(row.key());
        return keys;
    };
    const auto feedKeys = [&](size_t count) {
        const std::vector<CanvasRow> &feed = transcript()->canvas()->feed();
        std::vector<std::string> keys;
        for (size_t index = feed.size() >= count ? feed.size() - count : 0; index < feed.size(); ++index) keys.push_back(feed[index].key);
        return keys;
    };
    const auto row = [&](const std::string &key) {
        const auto position = transcript()->canvas()->rowPosition(key);
        EXPECT_TRUE(position) << key;
        return position.value_or(std::pair<double, double>{0, 0});
    };

    // A chat without messages: its queue keeps the room of the status row it lacks.
    chat->setQueued({PendingMessage{"a", "first", {}, std::nullopt}});
    ASSERT_TRUE(runUntil([&] { return transcript() && transcript()->queuedBubbles().size() == 1; }));
    EXPECT_EQ(trailingKeys(), (std::vector<std::string>{"qA"}));
    chat->setQueueHeld(true);
    EXPECT_EQ(trailingKeys(), (std::vector<std::string>{"resume", "qA"})) << "held with no turn running: \"Resume\" first";
    EXPECT_EQ(feedKeys(2), (std::vector<std::string>{"resume", "qA"}));
    ASSERT_TRUE(transcript()->resumeRow());
    EXPECT_TRUE(transcript()->resumeRow()->isVisible());
    chat->setQueueHeld(false);
    EXPECT_EQ(trailingKeys(), (std::vector<std::string>{"qA"}));
    EXPECT_FALSE(transcript()->resumeRow());
    const auto roomUnder = [&] {
        const CanvasRow &last = transcript()->canvas()->feed().back();
        return transcript()->canvas()->contentHeight() - (last.y + last.height) - transcript()->bottomInset();
    };
    // The rows end the content: under the last one only the chrome's inset
    // and, without a status row, the queue's room.
    EXPECT_DOUBLE_EQ(roomUnder(), TranscriptView::queuedInset) << "without a status row the queue keeps its room";

    ChatMessage::Init said;
    said.role = Role::User;
    said.content = {ContentBlock::text("earlier")};
    chat->appendMessage(std::make_shared<ChatMessage>(std::move(said)));
    const std::string status = "s" + chat->messages().back()->id();
    ASSERT_TRUE(runUntil([&] { return !trailingKeys().empty() && trailingKeys().back() == status; }));
    EXPECT_DOUBLE_EQ(roomUnder(), 0) << "under a status row the queue keeps no room of its own";

    // A held queue with no turn running: "Resume", the queued messages in
    // their order, then the status row, in the rows and in the canvas alike.
    chat->setQueueHeld(true);
    chat->setQueued({PendingMessage{"a", "first", {}, std::nullopt}, PendingMessage{"b", "second", {}, std::nullopt},
                     PendingMessage{"c", "third", {}, std::nullopt}});
    const std::vector<std::string> held{"resume", "qA", "qB", "qC", status};
    ASSERT_TRUE(runUntil([&] { return trailingKeys() == held; }));
    EXPECT_EQ(feedKeys(5), held);
    ASSERT_TRUE(transcript()->resumeRow());
    ASSERT_EQ(transcript()->queuedBubbles().size(), 3u);
    const std::vector<QueuedBubbleView *> bubbles = transcript()->queuedBubbles();
    EXPECT_EQ(bubbles[0]->id(), "a");
    EXPECT_EQ(bubbles[2]->id(), "c");
    // Each live cell lies over its own row, after the row before it.
    EXPECT_EQ(transcript()->resumeRow()->y(), std::lround(row("resume").first + 20)) << "a new turn's spacing above \"Resume\"";
    EXPECT_EQ(bubbles[0]->y(), std::lround(row("qA").first + 8)) << "under \"Resume\" the first follows closely";
    EXPECT_EQ(bubbles[1]->y(), std::lround(row("qB").first + 8));
    EXPECT_LE(transcript()->resumeRow()->geometry().bottom(), row("qA").first);
    EXPECT_LE(bubbles[2]->geometry().bottom(), row(status).first) << "the status row comes last";
    EXPECT_DOUBLE_EQ(row(status).second, 8 + TranscriptView::statusStripHeight) << "less room over the strip under queued messages";
    for (QueuedBubbleView *bubble : bubbles) {
        const std::string key = AssistantState::queuedRowKey(bubble->id());
        EXPECT_DOUBLE_EQ(chat->presentation().transcriptRowHeights()[key], row(key).second) << "the drag reads the row's own height";
        EXPECT_EQ(bubble->parentWidget(), transcript()->canvas());
    }

    // Released: no "Resume"; the next message in line gets the spacing of a new turn.
    chat->setQueueHeld(false);
    ASSERT_EQ(trailingKeys(), (std::vector<std::string>{"qA", "qB", "qC", status}));
    EXPECT_FALSE(transcript()->resumeRow());
    EXPECT_EQ(transcript()->queuedBubbles()[0]->y(), std::lround(row("qA").first + 20));
    EXPECT_EQ(transcript()->queuedBubbles()[1]->y(), std::lround(row("qB").first + 8));

    // A queued message whose text changes is measured again in place: the
    // messages' rows are not rebuilt, and the cells keep their views; also
    // right after the whole transcript was built again.
    transcript()->reloadNow();
    const int64_t reloads = *transcript()->diagnostics().integer("fullReloads");
    const double shortHeight = row("qB").second;
    const std::string messageRow = transcript()->rows().front().key();
    const double messageTop = row(messageRow).first;
    chat->setQueued({PendingMessage{"a", "first", {}, std::nullopt}, PendingMessage{"b", "second\nof\nfour\nlines", {}, std::nullopt},
                     PendingMessage{"c", "third", {}, std::nullopt}});
    EXPECT_GT(row("qB").second, shortHeight + 20) << "its row grew with its text";
    EXPECT_DOUBLE_EQ(chat->presentation().transcriptRowHeights()["qB"], row("qB").second);
    EXPECT_EQ(transcript()->queuedBubbles()[1], bubbles[1]) << "the same cell, shown again";
    EXPECT_EQ(transcript()->queuedBubbles()[1]->text(), QStringLiteral("second\nof\nfour\nlines"));
    EXPECT_GE(transcript()->queuedBubbles()[1]->height(), std::lround(row("qB").second - 8) - 1);
    EXPECT_EQ(*transcript()->diagnostics().integer("fullReloads"), reloads) << "only the queue's rows were made again";
    EXPECT_TRUE(row(messageRow).first <= messageTop) << "the message's row stays or moves up, never down";

    // The queue drains: the status row takes back its spacing.
    chat->setQueued({});
    ASSERT_EQ(trailingKeys(), (std::vector<std::string>{status}));
    EXPECT_TRUE(transcript()->queuedBubbles().empty());
    EXPECT_DOUBLE_EQ(row(status).second, 20 + TranscriptView::statusStripHeight);
}

// The queued messages and "Resume" show in live cells of the transcript's
// one pool, realised with its other islands: each hosts its bubble or
// button, is measured as it shows, and the height its reporter gives is
// its row's height (within one fold generation a row only grows).
TEST_F(ChatComposerWindowFixture, QueuedAndResumeCellsAreIslandsWhoseReportsAreTheirRowsHeights)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    ChatMessage::Init said;
    said.role = Role::User;
    said.content = {ContentBlock::text("earlier")};
    chat->appendMessage(std::make_shared<ChatMessage>(std::move(said)));
    chat->setQueueHeld(true);
    chat->setQueued({PendingMessage{"a", "first", {}, std::nullopt}, PendingMessage{"b", "second", {}, std::nullopt}});
    ASSERT_TRUE(runUntil([&] { return screen->transcript() && screen->transcript()->queuedBubbles().size() == 2 && screen->transcript()->resumeRow(); }));
    TranscriptView *transcript = screen->transcript();
    const auto cellOf = [&](const std::string &key) -> TranscriptCell * {
        const auto found = transcript->islandCells().find(key);
        return found == transcript->islandCells().end() ? nullptr : dynamic_cast<TranscriptCell *>(found->second);
    };
    const auto height = [&](const std::string &key) {
        const auto position = transcript->canvas()->rowPosition(key);
        return position ? position->second : -1.0;
    };
    const auto isIsland = [&](const std::string &key) {
        const auto &islands = transcript->canvas()->islands();
        return std::any_of(islands.begin(), islands.end(), [&](const auto &island) { return island.key == key && island.view == cellOf(key); });
    };
    for (const std::string key : {"resume", "qA", "qB"}) {
        TranscriptCell *cell = cellOf(key);
        ASSERT_TRUE(cell) << key << " shows in a cell of the pool";
        EXPECT_TRUE(cell->isVisible()) << key;
        EXPECT_TRUE(runUntil([&] { return isIsland(key); })) << key << " is one of the canvas's islands";
        EXPECT_DOUBLE_EQ(cell->wantedHeight(), height(key)) << key << ": measured as its cell shows it";
    }
    EXPECT_EQ(cellOf("qA")->widget(), transcript->queuedBubbles()[0]);
    EXPECT_EQ(cellOf("qB")->widget(), transcript->queuedBubbles()[1]);
    EXPECT_EQ(cellOf("resume")->widget(), transcript->resumeRow());

    // A report through the cell's reporter sets the row's height.
    const double rowB = height("qB");
    const double rowA = height("qA");
    cellOf("qB")->heights().observe(rowB + 40);
    ASSERT_TRUE(runUntil([&] { return height("qB") == rowB + 40; })) << height("qB");
    EXPECT_DOUBLE_EQ(chat->presentation().transcriptRowHeights()["qB"], rowB + 40);
    // A smaller one does not shrink it; the report after it (on another
    // row) tells when it was taken.
    cellOf("qB")->heights().observe(rowB);
    cellOf("qA")->heights().observe(rowA + 10);
    ASSERT_TRUE(runUntil([&] { return height("qA") == rowA + 10; }));
    EXPECT_DOUBLE_EQ(height("qB"), rowB + 40) << "within one fold generation a row only grows";

    // The cells go back to the pool with their rows, where screen readers
    // no longer meet their bubbles and buttons.
    const auto readBubbles = [&] {
        int count = 0;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(transcript->canvas());
        for (int index = 0; list && index < list->childCount(); ++index)
            if (QAccessibleInterface *child = list->child(index); child && child->object()
                && (dynamic_cast<QueuedBubbleView *>(child->object()) || dynamic_cast<QueuedResumeRowView *>(child->object())))
                ++count;
        return count;
    };
    EXPECT_EQ(readBubbles(), 3) << "two bubbles and \"Resume\"";
    chat->setQueued({});
    EXPECT_TRUE(transcript->queuedBubbles().empty());
    EXPECT_FALSE(transcript->resumeRow());
    EXPECT_FALSE(cellOf("qA"));
    EXPECT_FALSE(transcript->islandSpares().empty()) << "kept for their rows' return";
    EXPECT_EQ(readBubbles(), 0);
}

// A change of the queue makes only the rows after the messages again, in
// place; what it gives is exactly what the whole transcript built again
// gives: the same rows, in the same places, at the same heights.
TEST_F(ChatComposerWindowFixture, AQueueChangeInPlaceGivesTheRowsAndHeightsOfAFullReload)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    for (const char *text : {"earlier", "and later"}) {
        ChatMessage::Init said;
        said.role = Role::User;
        said.content = {ContentBlock::text(text)};
        chat->appendMessage(std::make_shared<ChatMessage>(std::move(said)));
    }
    ASSERT_TRUE(runUntil([&] { return screen->transcript() && screen->transcript()->rows().size() >= 3; }));
    TranscriptView *transcript = screen->transcript();
    struct Picture {
        std::vector<std::string> keys;
        std::vector<double> tops;
        std::vector<double> heights;
        double content = 0;
        std::vector<std::string> cells;
        bool operator==(const Picture &) const = default;
    };
    const auto picture = [&] {
        Picture shown;
        for (const CanvasRow &row : transcript->canvas()->feed()) {
            shown.keys.push_back(row.key);
            shown.tops.push_back(row.y);
            shown.heights.push_back(row.height);
        }
        shown.content = transcript->canvas()->contentHeight();
        for (const TranscriptView::Row &row : transcript->rows())
            if (transcript->islandCells().count(row.key())) shown.cells.push_back(row.key());
        return shown;
    };
    const auto describe = [](const Picture &shown) {
        std::string text;
        for (size_t index = 0; index < shown.keys.size(); ++index)
            text += shown.keys[index] + "@" + std::to_string(shown.tops[index]) + "+" + std::to_string(shown.heights[index]) + " ";
        return text + "content " + std::to_string(shown.content);
    };
    using Pending = std::vector<PendingMessage>;
    // An edit puts the message in the composer, which grows: the room under
    // the rows changes, and that reloads everything anyway.
    struct Step {
        const char *name;
        std::function<void()> change;
        bool inPlace = true;
    };
    const std::vector<Step> steps{
        {"one queued", [&] { chat->setQueued(Pending{{"a", "first", {}, std::nullopt}}); }},
        {"three queued",
         [&] { chat->setQueued(Pending{{"a", "first", {}, std::nullopt}, {"b", "second", {}, std::nullopt}, {"c", "third", {}, std::nullopt}}); }},
        {"held", [&] { chat->setQueueHeld(true); }},
        {"a text grows",
         [&] {
             chat->setQueued(Pending{{"a", "first", {}, std::nullopt}, {"b", "second\nof\nfour\nlines", {}, std::nullopt}, {"c", "third", {}, std::nullopt}});
         }},
        {"one edited", [&] { chat->beginQueuedEdit("b"); }, false},
        {"released", [&] { chat->setQueueHeld(false); }},
        {"reordered",
         [&] { chat->setQueued(Pending{{"c", "third", {}, std::nullopt}, {"a", "first", {}, std::nullopt}, {"b", "second", {}, std::nullopt}}); }},
        {"emptied", [&] { chat->setQueued({}); }},
    };
    for (const Step &step : steps) {
        const int64_t reloads = *transcript->diagnostics().integer("fullReloads");
        step.change();
        const Picture spliced = picture();
        if (step.inPlace) { EXPECT_EQ(*transcript->diagnostics().integer("fullReloads"), reloads) << step.name << ": made again in place"; }
        transcript->reloadCanvas(false, std::nullopt);
        const Picture whole = picture();
        EXPECT_TRUE(spliced == whole) << step.name << "\n in place: " << describe(spliced) << "\n reloaded: " << describe(whole);
    }
}

TEST_F(ChatComposerWindowFixture, QueuedBubblesOfferTheirActionsToAssistiveTechnology)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    chat->setQueued({PendingMessage{"q1", "first", {}, std::nullopt}, PendingMessage{"q2", "second", {}, std::nullopt},
                     PendingMessage{"q3", "third", {}, std::nullopt}});
    const auto bubbles = [&] { return screen->transcript() ? screen->transcript()->queuedBubbles() : std::vector<QueuedBubbleView *>(); };
    ASSERT_TRUE(runUntil([&] { return bubbles().size() == 3; }));
    // Each queued message's row is a button with its remove button inside.
    const auto item = [&](size_t index) { return QAccessible::queryAccessibleInterface(bubbles().at(index)); };
    ASSERT_TRUE(item(0));
    EXPECT_EQ(item(0)->role(), QAccessible::Button);
    EXPECT_EQ(item(0)->text(QAccessible::Name), QStringLiteral("Queued message"));
    EXPECT_EQ(item(0)->text(QAccessible::Description), QStringLiteral("first"));
    EXPECT_EQ(item(1)->text(QAccessible::Description), QStringLiteral("second"));
    ASSERT_EQ(item(0)->childCount(), 1) << "its remove button";
    EXPECT_EQ(item(0)->child(0)->text(QAccessible::Name), QStringLiteral("Remove from queue"));
    EXPECT_EQ(item(0)->indexOfChild(item(0)->child(0)), 0);
    EXPECT_EQ(item(0)->child(0)->parent(), item(0));
    EXPECT_FALSE(item(0)->rect().isEmpty());
    EXPECT_FALSE(item(0)->child(0)->rect().isEmpty());
    QAccessibleActionInterface *bubble = item(0)->actionInterface();
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), QueuedBubblesAccessible::moveUpAction(),
                                                   QueuedBubblesAccessible::moveDownAction()}));

    // Move Down puts "first" after "second"; Move Up on the top does nothing.
    bubble->doAction(QueuedBubblesAccessible::moveDownAction());
    const auto order = [&] {
        std::vector<std::string> ids;
        for (const PendingMessage &message : chat->queued()) ids.push_back(message.id);
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"q2", "q1", "q3"}));
    ASSERT_EQ(bubbles()[0]->id(), "q2") << "the rows follow the queue's order";
    item(0)->actionInterface()->doAction(QueuedBubblesAccessible::moveUpAction());
    EXPECT_EQ(order(), (std::vector<std::string>{"q2", "q1", "q3"}));
    item(2)->actionInterface()->doAction(QueuedBubblesAccessible::moveDownAction());
    EXPECT_EQ(order(), (std::vector<std::string>{"q2", "q1", "q3"})) << "the last one stays last";
    item(1)->actionInterface()->doAction(QueuedBubblesAccessible::moveDownAction());
    EXPECT_EQ(order(), (std::vector<std::string>{"q2", "q3", "q1"}));

    // Remove, then press (edit).
    ASSERT_EQ(item(0)->child(0)->text(QAccessible::Name), QStringLiteral("Remove from queue"));
    item(0)->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(order(), (std::vector<std::string>{"q3", "q1"}));
    ASSERT_EQ(bubbles().size(), 2u);
    item(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chat->editingQueuedID(), std::optional<std::string>("q1"));
    EXPECT_EQ(bubbles().size(), 1u) << "the edited message leaves the bubbles";
    EXPECT_EQ(item(0)->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()})
        << "one reorderable message cannot move";

    // A held queue's "Resume" row is a button too; pressing it lets the queue go.
    chat->setQueueHeld(true);
    ASSERT_TRUE(chat->cancelQueuedEdit());
    ASSERT_FALSE(chat->isResponding());
    QueuedResumeRowView *resume = screen->transcript()->resumeRow();
    ASSERT_TRUE(resume);
    QAccessibleInterface *resumeItem = QAccessible::queryAccessibleInterface(resume);
    ASSERT_TRUE(resumeItem);
    EXPECT_EQ(resumeItem->role(), QAccessible::Button);
    EXPECT_EQ(resumeItem->text(QAccessible::Name), QStringLiteral("Resume"));
    resumeItem->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // A button pressed by assistive technology shows its press before it clicks.
    EXPECT_TRUE(runUntil([&] { return !chat->queueHeld(); }));
}

// A checkout with settings of its own for the agent: opening the chat
// brings the workspace trust question, answered by a click. Trusted, the
// agent reads the checkout's files and the sheet lists what it reports; not
// trusted, the agent reads the user's file only (nothing of the folder
// runs), and the sheet reads the checkout's files itself, so a rule it
// saves there is still listed, under a note that the agent ignores them.
struct ChatComposerPermissionsByTrust : ChatComposerWindowFixture, ::testing::WithParamInterface<bool> {};

TEST_P(ChatComposerPermissionsByTrust, PermissionsFromTheModeMenuListAndEditTheAgentsRules)
{
    const bool trusted = GetParam();
    openEditorWindow("notes.txt", "text\n");
    const std::string home = QDir::homePath().toStdString();
    std::filesystem::create_directories(home + "/.claude");
    std::ofstream(home + "/.claude/settings.json") << R"j({"model":"x","permissions":{"deny":["WebFetch"]}})j";
    std::filesystem::create_directories(folder + "/project/.claude");
    std::ofstream(folder + "/project/.claude/settings.local.json") << "{}";
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = openChat(&chat);
    ASSERT_TRUE(screen);
    WorkspaceTrustDialog *question = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *shown = dynamic_cast<WorkspaceTrustDialog *>(top); shown && shown->isVisible()) question = shown;
        return question != nullptr;
    })) << "a chat opened in a checkout with agent settings asks about the workspace";
    const QLabel *named = question->findChild<QLabel *>("workspaceTrustAgentFiles");
    ASSERT_TRUE(named);
    EXPECT_NE(named->text().indexOf(".claude/settings.local.json"), -1) << named->text().toStdString();
    QTest::mouseClick(trusted ? question->trustButton() : question->declineButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !question->isVisible(); }));
    const std::vector<QString> untrustedNote =
        trusted ? std::vector<QString>{} : std::vector<QString>{QString::fromUtf8(PermissionsPanelModel::untrustedFolderNote().data(), qsizetype(PermissionsPanelModel::untrustedFolderNote().size()))};
    ComposerView *composer = screen->composer();
    ASSERT_TRUE(composer->modeButton()->isVisible());
    QMenu *modes = static_cast<QToolButton *>(composer->modeButton())->menu();
    ASSERT_TRUE(modes);
    QAction *entry = actionTitled(modes, QStringLiteral("Permissions\u2026"));
    ASSERT_TRUE(entry) << "a Claude Code chat's mode menu ends with Permissions…";
    for (QAction *action : modes->actions()) {
        if (!action->isCheckable()) continue;
        EXPECT_FALSE(action->icon().isNull()) << "each mode row has its symbol: " << action->text().toStdString();
    }
    EXPECT_FALSE(entry->icon().isNull()) << "an empty icon keeps Permissions… in line";
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    QPointer<AssistantPermissionsSheet> sheet = composer->permissionsSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(560, 520));
    EXPECT_EQ(sheet->subtitle()->text(), "Project rules apply to project");
    // The stand-in agent answers with the rules of the files it reads.
    ASSERT_TRUE(runUntil([&] { return !sheet->model().loading.get() && sheet->rows().size() == 1; }));
    EXPECT_EQ(sheet->rows()[0].id, "userSettings|deny|WebFetch");
    EXPECT_EQ(sheet->banners(), untrustedNote);

    // Add… opens the editor; Return with a valid rule saves it in the
    // checkout's local file, and the list shows what the agent reads back.
    const int revision = permissionsRevision();
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->editor());
    PermissionEditor *editor = sheet->editor();
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    QTest::keyClicks(editor->field(), "  Bash(git");
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_TRUE(sheet->editor()) << "Return with an invalid rule keeps the editor open";
    QTest::keyClicks(editor->field(), " *) ");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    QTest::keyClick(editor->field(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return sheet->rows().size() == 2; }));
    EXPECT_EQ(sheet->rows()[1].id, "localSettings|allow|Bash(git *)");
    EXPECT_EQ(permissionsRevision(), revision + 1);
    const std::string local = folder + "/project/.claude/settings.local.json";
    EXPECT_EQ(fileText(local), "{\n  \"permissions\" : {\n    \"allow\" : [\n      \"Bash(git *)\"\n    ]\n  }\n}");

    // Down twice selects the new rule; Backspace deletes it and selects the
    // row before it.
    sheet->list()->setFocus();
    QTest::keyClick(sheet->list(), Qt::Key_Down);
    QTest::keyClick(sheet->list(), Qt::Key_Down);
    EXPECT_EQ(sheet->model().selection.get(), std::optional<std::string>("localSettings|allow|Bash(git *)"));
    QTest::keyClick(sheet->list(), Qt::Key_Backspace);
    EXPECT_EQ(sheet->model().selection.get(), std::optional<std::string>("userSettings|deny|WebFetch"));
    EXPECT_EQ(fileText(local), "{}");
    ASSERT_TRUE(runUntil([&] { return sheet->rows().size() == 1; }));
    EXPECT_EQ(permissionsRevision(), revision + 2);

    // A settings file that is not JSON: the agent's complaint is a banner,
    // and an edit of that file is refused and shown after it.
    std::ofstream(folder + "/project/.claude/settings.json") << "{ not json";
    std::unique_ptr<QMenu> rowMenu(sheet->list()->contextMenuFor("userSettings|deny|WebFetch", nullptr));
    ASSERT_TRUE(rowMenu);
    ASSERT_EQ(rowMenu->actions().size(), 2);
    rowMenu->actions()[0]->trigger();
    ASSERT_TRUE(sheet->editor()) << "Edit… opens the editor on the rule";
    EXPECT_EQ(sheet->editor()->field()->text(), "WebFetch");
    sheet->editor()->scopeMenu()->setCurrentIndex(1);
    Q_EMIT sheet->editor()->scopeMenu()->activated(1); // Shared — everyone on this repo
    QTest::keyClick(sheet->editor()->field(), Qt::Key_Return);
    // Trusted, the agent's complaint; not trusted, the sheet's own reading.
    std::vector<QString> banners = untrustedNote;
    banners.push_back(QString::fromStdString(folder + "/project/.claude/settings.json: " + (trusted ? "Invalid JSON" : "Invalid or malformed JSON")));
    banners.push_back(QStringLiteral("settings.json isn\u2019t valid JSON \u2014 fix it by hand first."));
    ASSERT_TRUE(runUntil([&] { return sheet->banners().size() == banners.size(); }));
    EXPECT_EQ(sheet->banners(), banners);
    EXPECT_EQ(fileText(folder + "/project/.claude/settings.json"), "{ not json") << "never overwritten";
    EXPECT_NE(fileText(home + "/.claude/settings.json").find("\"WebFetch\""), std::string::npos)
        << "the deny being moved stays where it was: the failed add came first";
    EXPECT_NE(fileText(home + "/.claude/settings.json").find("\"model\""), std::string::npos);

    // Escape clears the filter, then closes the sheet.
    QTest::keyClicks(sheet->filterField(), "zzz");
    EXPECT_EQ(sheet->emptyText(), QStringLiteral("No match."));
    QTest::keyClick(sheet->filterField(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->filterField()->text().isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet->filterField(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !sheet; })) << "closed and gone";
    EXPECT_FALSE(composer->permissionsSheet());

    // The chat's own "/permissions" asks the composer for the sheet again.
    ComposerTextView *field = composer->textView();
    field->setFocus();
    QTest::keyClicks(field, "/permissions");
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return composer->permissionsSheet() != nullptr; }));
    EXPECT_TRUE(composer->permissionsSheet()->isVisible());
    composer->permissionsSheet()->close();
}

INSTANTIATE_TEST_SUITE_P(Answers, ChatComposerPermissionsByTrust, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trust" : "DontTrust"; });

// A checkout with no agent settings of its own asks nothing when the chat
// opens. The first rule the sheet saves there makes one: the agent asked
// for the rules again brings the trust question over the open sheet, and
// "Trust" has the sheet ask once more, so that it lists the rule as the
// agent now reads it, with no note that it is ignored.
TEST_F(ChatComposerWindowFixture, TrustGivenWhileThePermissionsSheetIsOpenListsWhatTheAgentNowReads)
{
    openEditorWindow("notes.txt", "text\n");
    const std::string home = QDir::homePath().toStdString();
    std::filesystem::create_directories(home + "/.claude");
    std::ofstream(home + "/.claude/settings.json") << R"j({"permissions":{"deny":["WebFetch"]}})j";
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = openChat(&chat);
    ASSERT_TRUE(screen);
    const auto shownQuestion = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *shown = dynamic_cast<WorkspaceTrustDialog *>(top); shown && shown->isVisible()) return shown;
        return static_cast<WorkspaceTrustDialog *>(nullptr);
    };
    ComposerView *composer = screen->composer();
    QAction *entry = actionTitled(static_cast<QToolButton *>(composer->modeButton())->menu(), QStringLiteral("Permissions\u2026"));
    ASSERT_TRUE(entry);
    entry->trigger();
    QPointer<AssistantPermissionsSheet> sheet = composer->permissionsSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(runUntil([&] { return !sheet->model().loading.get() && sheet->rows().size() == 1; }));
    EXPECT_TRUE(sheet->banners().empty()) << "nothing of the checkout is left aside";
    EXPECT_FALSE(shownQuestion()) << "a checkout without agent settings is not asked about";

    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->editor());
    QTest::keyClicks(sheet->editor()->field(), "Bash(git *)");
    QTest::keyClick(sheet->editor()->field(), Qt::Key_Return);
    WorkspaceTrustDialog *question = nullptr;
    ASSERT_TRUE(runUntil([&] { return (question = shownQuestion()) != nullptr; })) << "the new local file brings the question";
    ASSERT_TRUE(runUntil([&] { return sheet->rows().size() == 2; }));
    EXPECT_EQ(sheet->rows()[1].id, "localSettings|allow|Bash(git *)") << "read by the sheet while the folder is not trusted";
    EXPECT_EQ(sheet->banners(), (std::vector<QString>{QString::fromUtf8(PermissionsPanelModel::untrustedFolderNote().data(),
                                                                        qsizetype(PermissionsPanelModel::untrustedFolderNote().size()))}));

    EXPECT_TRUE(question->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == question->declineButton())
        << "the question holds the keyboard: " << keyboardHolder();
    QTest::mouseClick(question->trustButton(), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == sheet; }))
        << "the answer gives the keyboard back to the sheet it came up over, not " << keyboardHolder();
    ASSERT_TRUE(runUntil([&] { return sheet->banners().empty(); })) << "trusted, the agent reads the checkout's file itself";
    ASSERT_EQ(sheet->rows().size(), 2u);
    EXPECT_EQ(sheet->rows()[1].id, "localSettings|allow|Bash(git *)");
    sheet->close();
}


TEST_F(ChatComposerWindowFixture, TextScrolledUnderTheBandIsBlurredAsWellAsFaded)
{
    openEditorWindow("notes.txt", "text\n");
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = openChat(&chat);
    ASSERT_TRUE(screen && chat);
    ComposerView *composer = screen->composer();
    ComposerTextView *field = composer->textView();
    const QByteArray png = tamb::testing::solidPngBytes(Qt::red, QSize(40, 40));
    chat->setAttachments({{"i0", png.toStdString(), "image/png", {}}});
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM\n";
    chat->setDraft(lines);
    ASSERT_TRUE(runUntil([&] { return field->fadeHeight() > 0 && field->verticalScrollBar()->maximum() > 0; }));
    ASSERT_TRUE(field->fadeBlur()) << "a band over the field blurs what lies under it";
    const FadingBlur blur = *field->fadeBlur();
    EXPECT_EQ(blur.maxRadius, 14);
    EXPECT_TRUE(blur.flipped);
    EXPECT_EQ(blur.ramp.kind, FadingBlur::Ramp::Kind::fraction);
    EXPECT_EQ(blur.ramp.value, 1);
    // Forty lines overflow the field: those above its last lines lie under
    // the band.
    const double fadeHeight = field->fadeHeight();

    const ApplicationPaletteScope palette;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The application's palette as a dark appearance sets it at launch.
        if (dark) palette.setDark();
        screen->setDark(dark);
        QApplication::processEvents();
        ASSERT_EQ(qGray(field->textColor().rgb()) > 128, dark);
        const auto drawn = [&] {
            QImage image(field->size(), QImage::Format_ARGB32);
            image.fill(EditorPalette::background(dark));
            field->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        // The sharpest step between neighbouring pixels over a run of rows
        // of the text's first columns.
        const auto contrast = [](const QImage &image, int from, int to) {
            int most = 0;
            for (int y = std::max(from, 0); y < std::min(to, image.height()); ++y)
                for (int x = 15; x < 200; ++x) most = std::max(most, std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y))));
            return most;
        };
        const int band = int(fadeHeight);
        const int below = band + 2, lineBelow = below + int(ComposerTextView::composerLineHeight());
        ASSERT_TRUE(runUntil([&] { return contrast(drawn(), below, lineBelow) > 100; })) << "the text shows whole below the band";
        const QImage blurred = drawn();
        // The same field under the fade alone, for comparison.
        std::vector<ComposerTextView::FadeStop> stops;
        for (const ComposerLayout::FadeStop &stop : ComposerLayout::fadeStops(fadeHeight, 0)) stops.push_back({stop.location, stop.opacity});
        field->setFade(fadeHeight, stops);
        const QImage faded = drawn();
        field->setFade(fadeHeight, stops, blur);
        const int sharpUnder = contrast(faded, band / 6, band / 2);
        ASSERT_GT(sharpUnder, 20) << "the faded text shows under the band";
        EXPECT_LT(contrast(blurred, band / 6, band / 2), sharpUnder * 2 / 3) << "and its edges are softened there";
        EXPECT_EQ(contrast(blurred, below, lineBelow), contrast(faded, below, lineBelow)) << "below the band the text stays sharp";
    }
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

// A command sent from the composer leads the slash menu afterwards: a lone
// "/" lists it first, ahead of the catalog's own order.
TEST_F(ChatComposerWindowFixture, TheSlashMenuListsARecentlySentCommandFirst)
{
    defaults.remove("assistant.recentSlashCommands"); // nothing sent by earlier tests
    appDefaults().remove("assistant.recentSlashCommands");
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNotesChat(screen, chat));
    ComposerView *composer = screen->composer();
    ComposerTextView *field = composer->textView();
    field->setFocus();
    QTest::keyClicks(field, "/");
    QApplication::processEvents();
    SlashCommandMenuView *menu = composer->menuView();
    ASSERT_TRUE(menu && menu->isVisible());
    ASSERT_GT(menu->rows().size(), 2u);
    std::vector<std::string> before;
    for (const auto &row : menu->rows()) before.push_back(row.command.name);
    ASSERT_NE(before.front(), "permissions") << "the catalog does not list it first by itself";
    QTest::keyClick(field, Qt::Key_Backspace);

    // Sent: the sheet opens; closed again, the menu has it first.
    QTest::keyClicks(field, "/permissions");
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return composer->permissionsSheet() != nullptr; }));
    composer->permissionsSheet()->close();
    ASSERT_TRUE(runUntil([&] { return composer->permissionsSheet() == nullptr; }));
    EXPECT_EQ(chat->draft(), "");
    window->activateWindow();
    field->setFocus();
    EXPECT_TRUE(runUntil([&] { return field->hasFocus(); })) << "the keyboard is back in the field";
    QTest::keyClicks(field, "/");
    EXPECT_EQ(chat->draft(), "/");
    ASSERT_TRUE(runUntil([&] { return menu->isVisible(); }));
    std::vector<std::string> after;
    for (const auto &row : menu->rows()) after.push_back(row.command.name);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.front(), "permissions");
    // The rest keep the catalog's order.
    std::erase(before, "permissions");
    EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()), before);
}

} // namespace
} // namespace tamb::shell
