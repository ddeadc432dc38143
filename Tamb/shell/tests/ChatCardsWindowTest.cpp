// The band of cards in a chat tab of a real window, made with the
// application's content factories, over the real Claude back-end and the
// stand-in agent: what the agent asks shows as a card above the composer,
// and a click or a key on the card reaches the agent exactly.

#include "shell/tests/EditorWindowFixture.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/view/AssistantChatView.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/view/cards/CardBandView.h"
#include "assistant/ui/view/cards/CardChrome.h"
#include "assistant/ui/view/cards/CardViews.h"
#include "assistant/ui/view/cards/NoticeCards.h"
#include "assistant/ui/view/cards/PermissionCard.h"
#include "assistant/ui/view/cards/QuestionCard.h"
#include "editor/model/EditorTab.h"
#include "foundation/JSONValue.h"
#include "agents/AgentCLI.h"
#include "assistant/config/CLIVersion.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
using namespace claude_testing;

struct ChatCardsWindowTest : EditorWindowFixture {
    ChatCardsWindowTest() : EditorWindowFixture("chat-cards-window") { installStandin(); }

    AssistantChatView *foot = nullptr;
    std::shared_ptr<AssistantState> chat;

    // A chat tab in the window, wired as the application wires it.
    void openChat()
    {
        openEditorWindow("notes.txt", "notes\n");
        const std::shared_ptr<AppModel> &model = window->model();
        wireWindowModel(model, &defaults);
        std::shared_ptr<EditorTab> tab = model->newAssistantTab(model->activePane());
        ASSERT_TRUE(tab);
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        ASSERT_TRUE(runUntil([&] {
            EditorColumn *chatColumn = content->detail()->column(model->activePaneID());
            foot = chatColumn ? dynamic_cast<AssistantChatView *>(chatColumn->contentView()) : nullptr;
            return foot != nullptr;
        }));
        chat = WindowChat::stateOf(tab->assistantState.get());
        ASSERT_TRUE(chat);
    }

    // What the agent got in answer to its control request `id`.
    std::optional<JSONValue> answerTo(const std::string &id)
    {
        auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
        if (!session) return std::nullopt;
        std::optional<JSONValue> found;
        waitForStdin(session->pid(), [&](const std::vector<JSONValue> &lines) {
            for (const JSONValue &line : lines)
                if (line.string("type") == "control_response" && line.find("response") &&
                    line.find("response")->string("request_id") == id)
                    found = *line.find("response")->find("response");
            return found.has_value();
        });
        return found;
    }

    void endSession()
    {
        if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
    }
};

std::string permissionStep(const std::string &id, const std::string &tool, const std::string &input)
{
    return R"({"send":{"type":"control_request","request_id":")" + id + R"(","request":{"subtype":"can_use_tool","tool_name":")" +
           tool + R"(","input":)" + input + "}}}";
}

TEST_F(ChatCardsWindowTest, APermissionRequestShowsAboveTheComposerAndAllowReachesTheAgent)
{
    openChat();
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        permissionStep("perm-1", "Bash", R"({"command":"cat invoice\u202Efdp.sh"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("show the invoice", std::nullopt, std::vector<AssistantAttachment>());

    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->isVisible(); }))
        << "the agent's request shows as a card";
    PermissionCard *card = band->permissionCard();
    EXPECT_EQ(card->title()->text().toStdString(), "Allow Bash?");
    // The band sits between the transcript and the composer.
    ASSERT_TRUE(runUntil([&] { return band->height() > 0; }));
    const auto topIn = [&](QWidget *widget) { return widget->mapTo(foot, QPoint(0, 0)).y(); };
    EXPECT_LE(topIn(band) + band->height(), topIn(foot->composer()));
    EXPECT_GE(topIn(band), topIn(foot->content()) + foot->content()->height());
    // What is approved shows as it is: the override character is escaped.
    ASSERT_TRUE(card->detailLabel());
    EXPECT_TRUE(card->detailLabel()->text().contains(QStringLiteral("\\u{202E}"))) << card->detailLabel()->text().toStdString();
    EXPECT_FALSE(card->detailLabel()->text().contains(QChar(0x202E)));
    EXPECT_EQ(card->alwaysButton(), nullptr) << "no always option was offered";

    // Return typed in the composer answers nothing.
    ComposerTextView *field = foot->composer()->textView();
    field->setFocus();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(chat->pendingPermissions().size(), 1u) << "Return outside the card answers nothing";

    QTest::mouseClick(card->allowButton(), Qt::LeftButton);
    const std::optional<JSONValue> answer = answerTo("perm-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    EXPECT_TRUE(runUntil([&] { return !band->permissionCard() && !chat->isResponding(); }));
    endSession();
}

TEST_F(ChatCardsWindowTest, DenyAndAlwaysAllowAndTheCardsOwnReturnKey)
{
    openChat();
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"rm -rf build"},"permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash"}],"behavior":"allow","destination":"session"}]}}})",
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        permissionStep("perm-2", "mcp__github__create_issue", R"({"title":"x"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-2"}})",
        permissionStep("perm-3", "Write", R"({"file_path":"a.txt"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-3"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("clean up", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = foot->cardBand();

    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "perm-1"; }));
    ASSERT_TRUE(band->permissionCard()->alwaysButton());
    EXPECT_EQ(band->permissionCard()->alwaysButton()->toolTip().toStdString(), "Allow and don't ask again for this");
    QTest::mouseClick(band->permissionCard()->denyButton(), Qt::LeftButton);
    std::optional<JSONValue> answer = answerTo("perm-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "deny");

    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "perm-2"; }));
    EXPECT_EQ(band->permissionCard()->title()->text().toStdString(), "Allow github \u25B8 Create issue?");
    // Return inside the card is its default action, Allow.
    band->permissionCard()->allowButton()->setFocus();
    ASSERT_TRUE(runUntil([&] { return band->permissionCard()->allowButton()->hasFocus(); }));
    QTest::keyClick(band->permissionCard()->allowButton(), Qt::Key_Return);
    answer = answerTo("perm-2");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");

    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "perm-3"; }));
    QTest::mouseClick(band->permissionCard()->allowButton(), Qt::LeftButton);
    answer = answerTo("perm-3");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    EXPECT_TRUE(runUntil([&] { return !chat->isResponding(); }));
    endSession();
}

TEST_F(ChatCardsWindowTest, AFirstClickIntoAnInactiveWindowOnlyActivatesIt)
{
    openChat();
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        permissionStep("perm-1", "Bash", R"({"command":"ls"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("list", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->allowButton()->isVisible(); }));
    PermissionCard *card = band->permissionCard();

    // Another window takes the keyboard.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(runUntil([&] { return other.isActiveWindow() && !window->isActiveWindow(); }));
    QApplication::processEvents();

    const QPoint onAllow = card->allowButton()->mapTo(window, card->allowButton()->rect().center());
    // A press goes to the widget the window finds at the point.
    const auto clickAt = [&] {
        QWidget *hit = window->childAt(onAllow);
        ASSERT_TRUE(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, onAllow));
    };
    clickAt();
    QApplication::processEvents();
    EXPECT_EQ(chat->pendingPermissions().size(), 1u) << "the first click only activated the window";
    EXPECT_EQ(card->shield()->takenPresses(), 1);
    ASSERT_TRUE(runUntil([&] { return window->isActiveWindow(); }));

    clickAt();
    const std::optional<JSONValue> answer = answerTo("perm-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    endSession();
}

TEST_F(ChatCardsWindowTest, ThreeQuestionsReachTheAgentAsAnswered)
{
    openChat();
    const std::string questions = R"({"questions":[)"
        R"({"question":"Which database?","header":"Database","multiSelect":false,"options":[{"label":"Postgres","description":"Relational"},{"label":"SQLite"}]},)"
        R"({"question":"Which features?","header":"Features","multiSelect":true,"options":[{"label":"A"},{"label":"B"},{"label":"C"}]},)"
        R"({"question":"Anything else?","header":"","multiSelect":false,"options":[{"label":"No"}]}]})";
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        permissionStep("ask-1", "AskUserQuestion", questions),
        R"({"expect":{"type":"control_response","request_id":"ask-1"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("set it up", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->questionCard() && band->questionCard()->isVisible(); }));
    QuestionCard *card = band->questionCard();
    EXPECT_EQ(card->title()->text().toStdString(), "Which database?");
    ASSERT_TRUE(card->stepPill());
    EXPECT_EQ(card->stepPill()->text().toStdString(), "1/3");
    EXPECT_EQ(card->primaryButton()->text().toStdString(), "Skip");
    ASSERT_EQ(card->optionRows().size(), 2u);

    // One click on a single-choice option answers and moves on.
    QTest::mouseClick(card->optionRows()[0], Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return band->questionCard()->model().index() == 1 && band->questionCard()->optionRows().size() == 3; }));
    card = band->questionCard();
    QTest::mouseClick(card->optionRows()[2], Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return card->optionRows().size() == 3 && card->optionRows()[2]->picked(); }));
    QTest::mouseClick(card->optionRows()[0], Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return card->optionRows()[0]->picked(); }));
    QTest::keyClicks(card->otherField(), " x ");
    EXPECT_EQ(card->primaryButton()->text().toStdString(), "Next");
    // The progress is the chat's: a rebuilt band comes back to it.
    ASSERT_TRUE(chat->questionProgress());
    EXPECT_EQ(chat->questionProgress()->index, 1);
    QTest::mouseClick(card->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return band->questionCard()->model().index() == 2 && band->questionCard()->otherField(); }));
    card = band->questionCard();
    EXPECT_EQ(card->primaryButton()->text().toStdString(), "Submit");
    card->otherField()->setFocus();
    QTest::keyClicks(card->otherField(), "ship it");
    QTest::keyClick(card->otherField(), Qt::Key_Return);

    const std::optional<JSONValue> answer = answerTo("ask-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    const JSONValue *answers = answer->find("updatedInput") ? answer->find("updatedInput")->find("answers") : nullptr;
    ASSERT_TRUE(answers);
    EXPECT_EQ(answers->string("Which database?"), "Postgres");
    ASSERT_TRUE(answers->find("Which features?") && answers->find("Which features?")->isArray());
    EXPECT_EQ(answers->find("Which features?")->serialize(), R"(["A","C","x"])");
    EXPECT_EQ(answers->string("Anything else?"), "ship it");
    EXPECT_TRUE(runUntil([&] { return !band->questionCard(); }));
    endSession();
}

TEST_F(ChatCardsWindowTest, APlanIsFoldedAcceptedWithItsEditedFileRevisedAndRejected)
{
    openChat();
    const std::string planFile = folder + "/project/PLAN.md";
    std::ofstream(planFile) << "# Plan\n1. Add the card\n";
    const auto planStep = [&](const std::string &id) {
        JSONValue input = JSONValue::object();
        input["plan"] = "# Plan\n1. Add the card\n";
        input["planFilePath"] = planFile;
        return R"({"send":{"type":"control_request","request_id":")" + id +
               R"(","request":{"subtype":"can_use_tool","tool_name":"ExitPlanMode","input":)" + input.serialize() + "}}}";
    };
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        planStep("plan-1"),
        R"({"expect":{"type":"control_response","request_id":"plan-1"}})",
        planStep("plan-2"),
        R"({"expect":{"type":"control_response","request_id":"plan-2"}})",
        planStep("plan-3"),
        R"({"expect":{"type":"control_response","request_id":"plan-3"}})",
        planStep("plan-4"),
        R"({"expect":{"type":"control_response","request_id":"plan-4"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("plan the card", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "plan-1"; }));
    PermissionCard *card = band->permissionCard();
    EXPECT_TRUE(band->planApprovalFirst());
    EXPECT_EQ(card->title()->text().toStdString(), "Approve this plan?");
    ASSERT_TRUE(card->planText());
    EXPECT_TRUE(card->planText()->plainText().contains(QStringLiteral("Add the card")));
    ASSERT_TRUE(card->showInTabButton()) << "the plan has a file";

    // Folding is the chat's: a band built again shows the card folded.
    card->title()->onClick();
    ASSERT_TRUE(runUntil([&] { return chat->planProgress() && chat->planProgress()->folded && !card->planBody(); }));
    {
        CardBandView rebuilt(chat, &defaults, false);
        ASSERT_TRUE(rebuilt.permissionCard());
        EXPECT_EQ(rebuilt.permissionCard()->planBody(), nullptr) << "folded again after a rebuild";
        ASSERT_TRUE(rebuilt.permissionCard()->acceptButton()) << "a folded card has its actions in the header";
    }
    card->title()->onClick();
    ASSERT_TRUE(runUntil([&] { return card->planBody() != nullptr; }));

    // The plan edited in its file is what gets approved.
    std::ofstream(planFile, std::ios::trunc) << "# Plan\n1. Add the card\n2. Test it\n";
    ASSERT_TRUE(card->acceptButton());
    EXPECT_EQ(card->acceptButton()->toolTip().toStdString().rfind("Approve, and continue in ", 0), 0u);
    QTest::mouseClick(card->acceptButton(), Qt::LeftButton);
    std::optional<JSONValue> answer = answerTo("plan-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    ASSERT_TRUE(answer->find("updatedInput"));
    EXPECT_EQ(answer->find("updatedInput")->string("plan"), "# Plan\n1. Add the card\n2. Test it\n");

    // Revise with notes.
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "plan-2"; }));
    card = band->permissionCard();
    ASSERT_TRUE(runUntil([&] { return card->reviseButton() != nullptr; }));
    QTest::mouseClick(card->reviseButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return card->feedbackField() && card->feedbackField()->hasFocus(); }))
        << "the notes take the keyboard; revising " << (chat->planProgress() ? chat->planProgress()->revising : -1) << " field "
        << (card->feedbackField() != nullptr) << " focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << " active " << window->isActiveWindow();
    QTest::keyClicks(card->feedbackField(), "use a smaller band");
    EXPECT_EQ(chat->planProgress()->feedback, "use a smaller band");
    QTest::keyClick(card->feedbackField(), Qt::Key_Return, Qt::ControlModifier);
    answer = answerTo("plan-2");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "deny");
    EXPECT_NE(answer->serialize().find("use a smaller band"), std::string::npos) << answer->serialize();

    // Reject.
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "plan-3"; }));
    card = band->permissionCard();
    ASSERT_TRUE(card->planButtons() && card->planButtons()->dismissButton());
    EXPECT_EQ(card->planButtons()->dismissButton()->toolTip().toStdString(), "Reject \u2014 stop and wait");
    QTest::mouseClick(card->planButtons()->dismissButton(), Qt::LeftButton);
    answer = answerTo("plan-3");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "deny");

    // Bypass Permissions is asked for first; Cancel is the default.
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "plan-4"; }));
    card = band->permissionCard();
    const auto modes = card->offeredModes();
    EXPECT_EQ(std::count(modes.begin(), modes.end(), AssistantPermissionMode::Plan), 0) << "Plan is never offered";
    EXPECT_EQ(modes.front(), AssistantPermissionMode::Manual);
    card->acceptIn(AssistantPermissionMode::BypassPermissions);
    auto *alert = dynamic_cast<QMessageBox *>(card->bypassAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text().toStdString().empty(), false);
    EXPECT_EQ(alert->defaultButton()->text().toStdString(), "Cancel");
    alert->defaultButton()->click();
    ASSERT_TRUE(runUntil([&] { return card->bypassAlert() == nullptr; }));
    EXPECT_EQ(chat->pendingPermissions().size(), 1u) << "Cancel answers nothing";
    card->acceptIn(AssistantPermissionMode::BypassPermissions);
    alert = dynamic_cast<QMessageBox *>(card->bypassAlert());
    ASSERT_TRUE(alert);
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == QStringLiteral("Allow")) button->click();
    answer = answerTo("plan-4");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    EXPECT_NE(answer->serialize().find("bypassPermissions"), std::string::npos) << answer->serialize();
    EXPECT_TRUE(runUntil([&] { return !chat->isResponding(); }));
    endSession();
}

TEST_F(ChatCardsWindowTest, NoticeCardsShowForTheChatsErrorSignInAndOutdatedAgent)
{
    openChat();
    CardBandView *band = foot->cardBand();
    chat->setErrorText(std::string("No API key set. Add one in Assistant settings."));
    ASSERT_TRUE(runUntil([&] { return band->errorCard() && band->errorCard()->isVisible(); }));
    EXPECT_EQ(band->errorCard()->message()->text().toStdString(), "No API key set. Add one in Assistant settings.");
    EXPECT_LE(band->errorCard()->messageScroll()->maxHeight(), 120);
    QTest::mouseClick(band->errorCard()->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(chat->errorText());
    ASSERT_TRUE(runUntil([&] { return !band->errorCard(); }));

    OutdatedCLIPrompt prompt;
    prompt.cli = AgentCLI::claude();
    prompt.required = *CLIVersion::read("2.1.0");
    prompt.installed = CLIVersion::read("1.0.3");
    prompt.detail = "too old";
    chat->setOutdatedCLI(prompt);
    ASSERT_TRUE(runUntil([&] { return band->outdatedCard() && band->outdatedCard()->isVisible(); }));
    EXPECT_EQ(band->outdatedCard()->header()->title()->text().toStdString(), prompt.cli.displayName + " is out of date (1.0.3)");
    EXPECT_EQ(band->outdatedCard()->updateRow()->button()->toolTip().toStdString(),
              "Runs `" + agentUpdateCommand(prompt.cli) + "`, then sends the message again.");
    QTest::mouseClick(band->outdatedCard()->header()->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(chat->outdatedCLI());
    ASSERT_TRUE(runUntil([&] { return !band->outdatedCard(); }));
}

} // namespace
} // namespace tamb::shell
