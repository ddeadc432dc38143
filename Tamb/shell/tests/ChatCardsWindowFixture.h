#pragma once

// The fixture of the chat-card window tests: a chat tab in a real window,
// wired as the application wires it, over the real Claude back-end and the
// stand-in agent.

#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowChatAgent.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/model/PermissionRequests.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "foundation/JSONValue.h"

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb::shell {

struct ChatCardsWindowTest : EditorWindowFixture {
    ChatCardsWindowTest() : EditorWindowFixture("chat-cards-window") { claude_testing::installStandin(); }

    AssistantChatView *foot = nullptr;
    std::shared_ptr<AssistantState> chat;

    // A chat tab in the window, wired as the application wires it.
    void openChat()
    {
        openChatWindow(foot, chat, "notes\n");
    }

    // What the agent got in answer to its control request `id`.
    std::optional<JSONValue> answerTo(const std::string &id) { return shell::answerTo(*chat, id); }

    // A click as the user makes it: once the widget is laid out where the
    // window finds it, at its centre.
    void click(QWidget *target)
    {
        ASSERT_TRUE(target);
        ASSERT_TRUE(tamb::testing::runUntil([&] {
            QWidget *hit = window->childAt(target->mapTo(window, target->rect().center()));
            return hit && (hit == target || target->isAncestorOf(hit));
        })) << "the widget is not where the window finds it";
        QTest::mouseClick(target, Qt::LeftButton);
    }

    void endSession()
    {
        if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
    }

    // The agent heard "allow" to its request `id`; the card goes from
    // `band`, the turn ends, and so does the session.
    void expectAllowedAndTheTurnEnds(const std::string &id, CardBandView *band)
    {
        const std::optional<JSONValue> answer = answerTo(id);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->string("behavior"), "allow");
        EXPECT_TRUE(tamb::testing::runUntil([&] { return !band->permissionCard() && !chat->isResponding(); }));
        endSession();
    }

    // The agent asks to leave plan mode with `input` (its plan, maybe its
    // file) once `line` is sent; the chat's card band.
    CardBandView *askPlanApproval(const JSONValue &input, const std::string &line)
    {
        claude_testing::writeScenario(chat->conversationID, {
            R"({"expect":{"type":"user"}})",
            R"({"send":{"type":"control_request","request_id":"plan-1","request":{"subtype":"can_use_tool","tool_name":"ExitPlanMode","input":)" +
                input.serialize() + "}}}",
            R"({"expect":{"type":"control_response","request_id":"plan-1"}})",
            R"({"defaultTurn":true})",
        });
        chat->send(line, std::nullopt, std::vector<AssistantAttachment>());
        return foot->cardBand();
    }

    // The card `band` shows once it is the one for the agent's request `id`;
    // none when it never comes.
    static PermissionCard *nextCard(CardBandView *band, const std::string &id)
    {
        return tamb::testing::runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == id; })
                   ? band->permissionCard()
                   : nullptr;
    }

    // A plan card's request of the test's own, for the plan "1. Narrow".
    static AssistantPermissionRequest narrowPlan(const std::string &id)
    {
        AssistantPermissionRequest request;
        request.id = id;
        request.toolName = "ExitPlanMode";
        request.isPlanApproval = true;
        request.detail = "# Plan\n1. Narrow\n";
        return request;
    }

    // The application ends and the next one restores the chat from its
    // record; the chat's next agent plays `steps`.
    void relaunch(const std::vector<std::string> &steps)
    {
        const PersistedAssistantSession saved = chat->snapshot(0, true);
        endSession();
        auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
        ASSERT_TRUE(!session || tamb::testing::runUntil([&] { return session->isClosed(); }));
        claude_testing::writeScenario(chat->conversationID, steps);
        chat->restore(saved);
    }
};

inline std::string permissionStep(const std::string &id, const std::string &tool, const std::string &input)
{
    return R"({"send":{"type":"control_request","request_id":")" + id + R"(","request":{"subtype":"can_use_tool","tool_name":")" +
           tool + R"(","input":)" + input + "}}}";
}

} // namespace tamb::shell
