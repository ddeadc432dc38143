// A chat tab of a real window, made with the application's content
// factories, shows the chat's transcript.

#include "EditorWindowFixture.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/ui/view/BlockView.h"
#include "assistant/ui/view/TranscriptCanvasView.h"
#include "assistant/ui/view/TranscriptView.h"
#include "assistant/ui/view/AssistantChatView.h"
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
        return transcript && transcript->canvas()->feed().size() == 4;
    }));
    const auto &feed = transcript->canvas()->feed();
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Block>(feed[0].kind));
    EXPECT_EQ(std::get<CanvasRow::Block>(feed[0].kind).view->describe(), "bubble What changed?");
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Block>(feed[2].kind));
    EXPECT_EQ(std::get<CanvasRow::Block>(feed[2].kind).view->describe(), "closed Ran 2 commands, committed the fix");
    EXPECT_TRUE(transcript->isVisible());

    // The group opens on a click, in the window.
    const auto header = transcript->canvas()->rowPosition(feed[2].key);
    ASSERT_TRUE(header);
    const QPoint inCanvas(transcript->canvas()->width() / 2, int(header->first + header->second - 4));
    QTest::mouseClick(transcript->canvas(), Qt::LeftButton, {}, inCanvas);
    ASSERT_TRUE(runUntil([&] { return transcript->canvas()->feed().size() == 6; }));
    EXPECT_EQ(std::get<CanvasRow::Block>(transcript->canvas()->feed()[2].kind).view->describe(), "open Ran 2 commands, committed the fix");
}

} // namespace
} // namespace tamb::shell
