// A chat tab in a real window, with the content factories the application
// installs: the composer sits at its foot and takes what the user types.

#include "shell/tests/EditorWindowFixture.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/view/AssistantChatView.h"
#include "assistant/ui/view/TranscriptCanvasView.h"
#include "assistant/ui/view/TranscriptView.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "editor/model/EditorTab.h"
#include "shell/MenuBarView.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtGui/QAction>

#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct ChatComposerWindowFixture : EditorWindowFixture {
    ChatComposerWindowFixture() : EditorWindowFixture("chat-composer-window") {}
};

TEST_F(ChatComposerWindowFixture, AChatTabHasTheComposerAtItsFootAndTypingFillsTheChatsDraft)
{
    openEditorWindow("notes.txt", "text\n");
    const std::shared_ptr<AppModel> &model = window->model();
    // The window's chats, as the running application wires them.
    wireWindowModel(model, &defaults);
    std::shared_ptr<EditorTab> tab = model->newAssistantTab(model->activePane());
    ASSERT_TRUE(tab);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    AssistantChatView *foot = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *chatColumn = content->detail()->column(model->activePaneID());
        foot = chatColumn ? dynamic_cast<AssistantChatView *>(chatColumn->contentView()) : nullptr;
        return foot != nullptr;
    }));
    std::shared_ptr<AssistantState> chat = WindowChat::stateOf(tab->assistantState.get());
    ASSERT_TRUE(chat);
    ComposerView *composer = foot->composer();
    EXPECT_EQ(composer->mapTo(foot, QPoint(0, composer->height() - 1)).y(), foot->height() - 1) << "the composer is the foot of the chat";
    ComposerTextView *field = composer->textView();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); })) << "a new chat's composer takes the keyboard";

    QTest::keyClicks(field, "hello");
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, "there");
    EXPECT_EQ(chat->draft(), "hello\nthere");
    EXPECT_TRUE(composer->sendButton()->isVisible());
    EXPECT_TRUE(composer->sendButton()->toolTip() == "Send" || !composer->sendButton()->isEnabled())
        << "Send, unless the agent is missing";

    // A queued message shows as a bubble after the transcript's last row.
    ChatMessage::Init said;
    said.role = Role::User;
    said.content = {ContentBlock::text("earlier")};
    chat->appendMessage(std::make_shared<ChatMessage>(std::move(said)));
    chat->setQueued({PendingMessage{"q1", "waiting", {}, std::nullopt}});
    ASSERT_TRUE(runUntil([&] {
        return foot->queue() && foot->queue()->bubbleRects().size() == 1 && foot->queue()->isVisible() &&
               !foot->transcript()->canvas()->feed().empty();
    }));
    TranscriptView *transcript = foot->transcript();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(foot->queue()->parentWidget(), transcript->canvas()) << "the bubble scrolls with the transcript's rows";
    const auto lastRow = transcript->canvas()->rowPosition(transcript->canvas()->feed().back().key);
    ASSERT_TRUE(lastRow);
    EXPECT_GE(foot->queue()->y(), lastRow->first + lastRow->second) << "after the last message";
    QTest::mouseClick(foot->queue(), Qt::LeftButton, {}, foot->queue()->bubbleRects()[0].center());
    EXPECT_EQ(chat->editingQueuedID(), std::optional<std::string>("q1")) << "a click edits it in the composer";
    EXPECT_EQ(chat->draft(), "waiting");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(chat->draft(), "hello\nthere") << "Escape gives the draft back";
}

TEST_F(ChatComposerWindowFixture, EditPasteFromTheMenuBarAttachesAClipboardPictureToTheComposer)
{
    openEditorWindow("notes.txt", "text\n");
    const std::shared_ptr<AppModel> &model = window->model();
    wireWindowModel(model, &defaults);
    std::shared_ptr<EditorTab> tab = model->newAssistantTab(model->activePane());
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    AssistantChatView *foot = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *chatColumn = content->detail()->column(model->activePaneID());
        foot = chatColumn ? dynamic_cast<AssistantChatView *>(chatColumn->contentView()) : nullptr;
        return foot != nullptr;
    }));
    std::shared_ptr<AssistantState> chat = WindowChat::stateOf(tab->assistantState.get());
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
    openEditorWindow("main.c", "int main;\n");
    const std::shared_ptr<AppModel> &model = window->model();
    // The window's chats, as the running application wires them.
    wireWindowModel(model, &defaults);
    std::shared_ptr<EditorTab> tab = model->newAssistantTab(model->activePane());
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    AssistantChatView *foot = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *chatColumn = content->detail()->column(model->activePaneID());
        foot = chatColumn ? dynamic_cast<AssistantChatView *>(chatColumn->contentView()) : nullptr;
        return foot != nullptr;
    }));
    std::shared_ptr<AssistantState> chat = WindowChat::stateOf(tab->assistantState.get());
    ComposerView *composer = foot->composer();
    ASSERT_TRUE(runUntil([&] { return composer->textView()->hasFocus(); }));
    QTest::keyClicks(composer->textView(), "see @mynot");
    ASSERT_TRUE(runUntil([&] { return composer->activeMenu() && composer->activeMenu()->count() > 0; }))
        << "the window's mention ranker answers";
    EXPECT_EQ(composer->activeMenu()->mentions.front(), "my notes.md");
    QTest::keyClick(composer->textView(), Qt::Key_Tab);
    EXPECT_EQ(chat->draft(), "see `my notes.md` ");
}

} // namespace
} // namespace tamb::shell
