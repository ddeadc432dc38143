/*
 * Runs a window's chats against a model of their own: saving and restoring by conversation id, the
 * recent list, drafts, the end of an agent session, and the editor context a chat asks its window
 * for. The fixture makes the model, builds the chats on it and hands them back to the model, so a
 * tab opened through the model and a call on the chats reach the same objects. Tests look inside a
 * chat through the state behind it. Where a test restores what it has just saved, it flushes the
 * transcripts first, so the restore finds the finished file.
 */
#include <gtest/gtest.h>

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/chat/tests/ChatTestSupport.h"
#include "shell/WindowChats.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "workspace/AppModel.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

// A window's model with its chats, joined as the window joins them.
struct WindowChatsTest : chat_testing::ChatFixture {
    // The link back is made in the body because both members have to exist first: the chats are
    // built from the model, and then the model is given the chats.
    WindowChatsTest() { model->chats = chats; }

    // Declared before the chats, whose initialiser uses it. Members are built in declaration
    // order, so swapping the two would hand the chats an empty model.
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<WindowChats> chats = std::make_shared<WindowChats>(model, hub, nullptr);
};

// A record with one user message holding one text block. That is why the tests expect one message
// after a restore, and this very text as the title of a closed chat.
PersistedAssistantSession storedChat(const std::string &id, const std::string &text)
{
    PersistedAssistantSession record;
    record.conversationID = id;
    PersistedAssistantMessage message;
    message.role = Role::User;
    message.content = {ContentBlock::text(text)};
    record.messages = {message};
    return record;
}

// Takes one conversation from an open tab to its transcript and back, then filters a recent list
// by what is stored, then restores the hub's bookmarks and worktree choice.
TEST_F(WindowChatsTest, ChatsAreSavedRestoredByIdAndTheRecentListKeepsOnlyStoredOnes)
{
    auto tab = model->panesAndTabs().newAssistantTab();
    ASSERT_TRUE(tab && tab->assistantState);
    auto state = WindowChat::stateOf(tab->assistantState.get());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->links().workspace.lock()->rootFolder(), std::nullopt) << "the window has no folder";

    // Restoring a record also gives the tab's chat the record's id, so the tab can be found again
    // as conv-1.
    state->restore(storedChat("conv-1", "hello there"));
    state->setDraft("and more");
    EXPECT_EQ(tab->assistantState->persistedSessionID(), "conv-1");
    transcripts->flush();

    auto again = chats->restoreChat("conv-1");
    ASSERT_TRUE(again);
    auto restored = WindowChat::stateOf(again.get());
    ASSERT_EQ(restored->messages().size(), 1u);
    // A restore by id builds a chat of its own and does not hand back the one still open in the
    // tab.
    EXPECT_NE(restored, state);
    EXPECT_FALSE(chats->restoreChat("never-saved")) << "no transcript, no chat";

    AssistantSessionSummary kept, gone;
    kept.conversationID = "conv-1";
    gone.conversationID = "gone";
    // Of the two summaries, conv-1 has a transcript and "gone" has none, so one entry comes back
    // and the hub's list holds that one too.
    const auto history = chats->restoreHistory({kept, gone});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].conversationID, "conv-1");
    EXPECT_EQ(chats->history().size(), 1u) << "the hub lists what was kept";

    // Given as b, a and read back as a, b: the bookmarks come out in sorted order, whatever the
    // stored order was.
    chats->restoreHubState({"b", "a"}, std::nullopt);
    EXPECT_EQ(chats->bookmarks(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(chats->taskWorktree()) << "no setting, no stored choice";
    chats->restoreHubState({}, true);
    EXPECT_TRUE(chats->taskWorktree());
}

// A chat file cut short (a crash mid-write on a file system without
// atomic renames, a full disk): the tab that names it gets a chat whose
// error line says so and names the file it was kept as, not an empty chat
// that hides the loss.
TEST_F(WindowChatsTest, AChatWhoseFileCannotBeReadSaysSoInItsTabAndWhereTheFileWasKept)
{
    const std::optional<std::string> file = transcripts->fileURL("cut-short");
    ASSERT_TRUE(file);
    // The JSON stops inside a string, so it cannot be parsed. The stream is a temporary, closed at
    // the end of this statement, so the bytes are in the file before the restore reads it.
    std::ofstream(*file) << R"({"conversationID": "cut-short", "messages": [{"role": "user", "content": [{"kind": "te)";

    auto restored = chats->restoreChat("cut-short");
    ASSERT_TRUE(restored) << "a chat for the tab";
    auto state = WindowChat::stateOf(restored.get());
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->messages().empty());
    ASSERT_TRUE(state->errorText());
    // The message has a typographic apostrophe, so the text searched for needs the same character;
    // a plain one would not match.
    EXPECT_NE(state->errorText()->find("couldn\u2019t be read"), std::string::npos) << *state->errorText();
    EXPECT_NE(state->errorText()->find(*file + ".unreadable-1"), std::string::npos) << *state->errorText();
    // The file system is looked at once the transcripts are idle, so a move still under way cannot
    // upset the two checks that follow.
    transcripts->waitUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(*file + ".unreadable-1")) << "kept where the tab says";
    EXPECT_FALSE(std::filesystem::exists(*file));
    EXPECT_FALSE(chats->restoreChat("never-saved")) << "no file at all: no chat";
}

// Closes a tab through the model, as opposed to calling the chats directly, and checks what is
// left of it in the hub's list, the workspace and the transcript.
TEST_F(WindowChatsTest, AClosedChatTabIsSavedAndHeadsTheRecentList)
{
    auto tab = model->panesAndTabs().newAssistantTab();
    auto state = WindowChat::stateOf(tab->assistantState.get());
    state->restore(storedChat("conv-closed", "what is left"));
    state->backendSession().sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
    ASSERT_TRUE(chats->history().empty());

    // Counted before the close, so the wait below answers to an end caused by this close and not
    // to an earlier one.
    const size_t ended = provider->endedSessions.size();
    model->documents().closeTab(tab);
    ASSERT_TRUE(testing::runUntil([&] { return provider->endedSessions.size() > ended; }));
    ASSERT_FALSE(chats->history().empty());
    EXPECT_EQ(chats->history().front().conversationID, "conv-closed");
    EXPECT_EQ(chats->history().front().title, "what is left");
    EXPECT_EQ(model->workspace().assistantHistory.front().conversationID, "conv-closed") << "the window stores the list";
    transcripts->flush();
    auto reopened = chats->restoreChat("conv-closed");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(WindowChat::stateOf(reopened.get())->messages().size(), 1u);
}

TEST_F(WindowChatsTest, ADraftInANewChatIsKeptForTheNextLaunch)
{
    auto tab = model->panesAndTabs().newAssistantTab();
    auto state = WindowChat::stateOf(tab->assistantState.get());
    ASSERT_TRUE(state->messages().empty());
    // Read before anything is drafted, so the comparison after the flush shows that saving a draft
    // keeps the chat's id.
    const std::string id = tab->assistantState->persistedSessionID();
    EXPECT_FALSE(transcripts->holds(id)) << "an untouched chat gets no file";

    // "Ask Assistant" quotes a selection into the new chat's composer.
    state->insertQuote("int main();");
    // Runs the waiting draft save now, so the test need not sit out its delay.
    chats->flushDrafts();
    EXPECT_EQ(tab->assistantState->persistedSessionID(), id);
    transcripts->flush();
    auto relaunched = chats->restoreChat(id);
    ASSERT_TRUE(relaunched) << "the draft is the user's work";
    // Compared with the live draft and not with the quoted code, so the test does not depend on
    // how a quote is laid out in the composer.
    EXPECT_EQ(WindowChat::stateOf(relaunched.get())->draft(), state->draft());

    // Emptied again, the file follows.
    state->setDraft("");
    chats->flushDrafts();
    (void)tab->assistantState->persistedSessionID();
    transcripts->flush();
    relaunched = chats->restoreChat(id);
    // Clearing the draft does not remove the chat: it still restores under its id, with an empty
    // draft.
    ASSERT_TRUE(relaunched);
    EXPECT_EQ(WindowChat::stateOf(relaunched.get())->draft(), "");
}

// The test writes no CLAUDE.md itself, so finding one after the command shows that the command
// made it. The path is canonical because it is compared as a string with the active document's.
TEST_F(WindowChatsTest, MemoryOpensTheProjectsMemoryFileInTheWindow)
{
    // A folder that outlives the fixture's model, which keeps it open.
    const std::string root = std::filesystem::canonical(testing::makeTemporaryFolder("window")).string();
    ASSERT_TRUE(model->openFolder(root));
    auto state = WindowChat::stateOf(model->panesAndTabs().newAssistantTab()->assistantState.get());
    state->backendSession().sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
    ASSERT_TRUE(state->runSlashCommand("/memory"));
    EXPECT_FALSE(state->errorText());
    EXPECT_TRUE(std::filesystem::exists(root + "/CLAUDE.md"));
    EXPECT_TRUE(testing::runUntil([&] { return model->panesAndTabs().activeDocumentURL() == root + "/CLAUDE.md"; }))
        << model->panesAndTabs().activeDocumentURL().value_or("no document");
}

TEST_F(WindowChatsTest, EndingForAFolderSwitchEndsTheAgentSessionAndDraftsFlushIntoTheWindow)
{
    auto chatTab = chats->newChat();
    auto state = WindowChat::stateOf(chatTab.get());
    state->restore(storedChat("conv-2", "question"));

    state->setDraft("unsent");
    EXPECT_TRUE(state->hasPendingDraftSave());
    chats->flushDrafts();
    EXPECT_FALSE(state->hasPendingDraftSave()) << "the draft save ran now";

    state->backendSession().sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
    // The exact count below allows one end and no more, and it is checked without running the
    // event loop: the session has ended by the time the call returns.
    const size_t endedBefore = provider->endedSessions.size();
    chatTab->endForWorkspaceSwitch();
    ASSERT_EQ(provider->endedSessions.size(), endedBefore + 1);
    EXPECT_EQ(provider->endedSessions.back(), "conv-2");
}

TEST_F(WindowChatsTest, ATurnAsksTheWindowForItsEditorContextUntilTheWindowIsGone)
{
    auto tab = model->panesAndTabs().newAssistantTab();
    auto state = WindowChat::stateOf(tab->assistantState.get());
    auto context = state->links().workspace.lock();
    ASSERT_TRUE(context);

    model->newUntitledTab();
    // A fixed snapshot replaces the live editor's. Its caret is at 3, 7 and its selection starts
    // and ends there, which gives the "(untitled):3:7" the block must end with.
    model->activePane()->editorTextSnapshot = [] {
        return EditorTextSnapshot{10, EditorPosition{3, 7}, {EditorSelectionSpan{{3, 7}, {3, 7}, 0}}, ""};
    };
    std::optional<std::string> block;
    context->editorContextBlock([&](std::optional<std::string> text) { block = std::move(text); });
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->starts_with("[Editor context, current at ")) << *block;
    EXPECT_TRUE(block->ends_with("]\n(untitled):3:7")) << *block;

    // The context is still held here while the fixture lets go of the chats and the model. It must
    // still answer, once and with no text, or a turn waiting for the answer could not go on.
    chats.reset();
    model.reset();
    int calls = 0;
    context->editorContextBlock([&](std::optional<std::string> text) {
        ++calls;
        EXPECT_FALSE(text);
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(WindowChatsTest, TheSystemTextLearnsTheWindowsFilesRelativeToItsFolderWithoutRepeats)
{
    // A folder that outlives the fixture's model, which keeps it open.
    const std::string root = std::filesystem::canonical(testing::makeTemporaryFolder("window")).string();
    std::filesystem::create_directories(root + "/sub");
    ASSERT_TRUE(model->openFolder(root));
    auto context = WindowChat::stateOf(model->panesAndTabs().newAssistantTab()->assistantState.get())->links().workspace.lock();
    ASSERT_TRUE(context);
    // The assistant tab is the active one and has no file, so there is no path to give.
    EXPECT_FALSE(context->activeFileRelativePath());

    auto pane = model->activePane();
    std::vector<std::shared_ptr<EditorTab>> tabs = pane->tabs();
    // Three cases in one list: a.txt comes twice and is listed once, sub/b.txt keeps its folder,
    // and /etc/hostname lies outside the root and is reduced to its name.
    for (const std::string &path : {root + "/a.txt", root + "/sub/b.txt", root + "/a.txt", std::string("/etc/hostname")}) {
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tabs.push_back(tab);
    }
    // The pane's earlier tabs stay in the list, and the assistant tab among them adds no path to
    // the result.
    pane->setTabs(tabs);
    EXPECT_EQ(context->openFileRelativePaths(), (std::vector<std::string>{"a.txt", "sub/b.txt", "hostname"}));
}

} // namespace
} // namespace tamb
