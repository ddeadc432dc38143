// A chat tab of a real window, made with the application's content
// factories, shows the chat's transcript.

#include "EditorWindowFixture.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/ui/view/TranscriptCanvasView.h"
#include "assistant/ui/view/TranscriptView.h"
#include "assistant/ui/view/AssistantChatView.h"
#include "editor/find/FindState.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "editor/model/EditorPane.h"
#include "shell/MenuBarView.h"

#include <QClipboard>
#include <QStyleHints>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include "editor/model/EditorTab.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"

namespace tamb::shell {
namespace {

struct ChatTranscriptTest : EditorWindowFixture {
    ChatTranscriptTest() : EditorWindowFixture("chat-transcript") {}
};

PersistedAssistantMessage stored(Role role, std::vector<ContentBlock> content)
{
    PersistedAssistantMessage message;
    message.role = role;
    message.content = std::move(content);
    return message;
}

TEST_F(ChatTranscriptTest, AChatTabShowsItsTranscript)
{
    using tamb::testing::runUntil;
    openEditorWindow("notes.txt", "notes");
    const std::shared_ptr<AppModel> &model = window->model();
    // The window's chats, as the running application wires them.
    wireWindowModel(model, &defaults);
    auto tab = model->newAssistantTab(pane);
    ASSERT_TRUE(tab && tab->assistantState);
    auto state = WindowChat::stateOf(tab->assistantState.get());
    ASSERT_TRUE(state);

    PersistedAssistantSession record;
    record.conversationID = "transcript-chat";
    record.messages = {
        stored(Role::User, {ContentBlock::text("What changed?")}),
        stored(Role::Assistant, {ContentBlock::text("Two commits."),
                                 ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"git log","description":"List commits"})")),
                                 ContentBlock::toolResult("1", "abc fix\ndef feat", false),
                                 ContentBlock::toolUse("2", "Bash", JSONValue::parse(R"({"command":"git commit -m x","description":"Commit the fix"})")),
                                 ContentBlock::toolResult("2", "[main 123] x", false), ContentBlock::text("All done.")}),
    };
    state->restore(record);

    TranscriptView *transcript = nullptr;
    ASSERT_TRUE(runUntil([&] {
        // The transcript sits over the chat's queue and composer.
        auto *foot = dynamic_cast<AssistantChatView *>(column->contentView());
        transcript = foot ? dynamic_cast<TranscriptView *>(foot->content()) : nullptr;
        return transcript && transcript->canvas()->feed().size() == 5; // and the status row
    }));
    const auto &feed = transcript->canvas()->feed();
    EXPECT_TRUE(std::holds_alternative<CanvasRow::Bubble>(feed[0].kind));
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Header>(feed[2].kind));
    EXPECT_EQ(std::get<CanvasRow::Header>(feed[2].kind).text.toStdString(), "Ran 2 commands, committed the fix");
    EXPECT_TRUE(transcript->isVisible());

    // The group opens on a click, in the window.
    const auto header = transcript->canvas()->rowPosition(feed[2].key);
    ASSERT_TRUE(header);
    const QPoint inCanvas(transcript->canvas()->width() / 2, int(header->first + header->second - 4));
    QTest::mouseClick(transcript->canvas(), Qt::LeftButton, {}, inCanvas);
    ASSERT_TRUE(runUntil([&] { return transcript->canvas()->feed().size() == 7; }));
    EXPECT_TRUE(std::get<CanvasRow::Header>(transcript->canvas()->feed()[2].kind).expanded);
}

// Edit › Find in a chat tab searches its transcript through the pane's
// find bar, and the mouse selects and copies the transcript's text.
TEST_F(ChatTranscriptTest, FindAndCopyInAChatTab)
{
    using tamb::testing::runUntil;
    openEditorWindow("notes.txt", "notes");
    const std::shared_ptr<AppModel> &model = window->model();
    wireWindowModel(model, &defaults);
    auto tab = model->newAssistantTab(pane);
    auto state = WindowChat::stateOf(tab->assistantState.get());
    ASSERT_TRUE(state);
    PersistedAssistantSession record;
    record.conversationID = "find-chat";
    record.messages = {
        stored(Role::User, {ContentBlock::text("What changed?")}),
        stored(Role::Assistant, {ContentBlock::text("Two commits landed.\n\n```\ngit log --oneline\n```\n\nBoth commits are small.")}),
    };
    state->restore(record);
    TranscriptView *transcript = nullptr;
    ASSERT_TRUE(runUntil([&] {
        auto *foot = dynamic_cast<AssistantChatView *>(column->contentView());
        transcript = foot ? dynamic_cast<TranscriptView *>(foot->content()) : nullptr;
        return transcript && transcript->canvas()->feed().size() == 5; // and the status row
    }));

    // The menu's key opens the pane's bar, routed to the transcript.
    window->menuBarView()->validateAll();
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), Qt::Key_F, Qt::ControlModifier);
    const auto bar = [&] { return column->findOverlay()->bar(); };
    ASSERT_TRUE(runUntil([&] { return bar() && bar()->queryField()->hasFocus(); }));
    QTest::keyClicks(bar()->queryField(), "commits");
    ASSERT_TRUE(runUntil([&] { return pane->find->matchCount() == 2; }));
    // A new search opens on the last match, nearest the newest reply.
    EXPECT_EQ(pane->find->current(), 2);
    EXPECT_EQ(state->proseFindEngine->matches().size(), 2u);
    EXPECT_EQ(state->proseFindEngine->currentIndex(), 1);
    window->menuBarView()->validateAll();
    // Return steps on, wrapping to the first.
    QTest::keyClick(bar()->queryField(), Qt::Key_Return);
    EXPECT_EQ(pane->find->current(), 1);
    EXPECT_EQ(state->proseFindEngine->currentIndex(), 0);

    // A double click on a word and Ctrl+C put the word on the clipboard.
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto &feed = canvas->feed();
    const auto word = canvas->rangeRect(feed[1].key, 5, 1);
    ASSERT_TRUE(word);
    const QPoint at(int(std::ceil(word->left())) + 1, int(word->center().y()));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, at);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("commits"));
    window->menuBarView()->validateAll();
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("commits"));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);

    // A drag across the code block copies the rows joined by blank lines.
    const auto from = canvas->rangeRect(feed[1].key, 0, 1);
    const auto to = canvas->rangeRect(feed[3].key, 4, 1);
    ASSERT_TRUE(from && to);
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(int(std::ceil(from->left())) + 1, int(from->center().y())));
    const QPoint end(int(std::ceil(to->left())) + 1, int(to->center().y()));
    QMouseEvent move(QEvent::MouseMove, QPointF(end), canvas->mapToGlobal(QPointF(end)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, end);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("Two commits landed.\n\ngit log --oneline\n\nBoth"));
}

} // namespace
} // namespace tamb::shell
