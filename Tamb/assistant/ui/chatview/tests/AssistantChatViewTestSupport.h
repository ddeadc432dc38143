#pragma once

// What the chat screen's tests share: the screen shown offscreen over a real
// chat state, its menus' rows, and the pieces its pills are drawn from.

#include "foundation/ChildSearch.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/ui/transcript/ProsePressRecords.h"
#include "assistant/chat/tests/ChatTestSupport.h"
#include "git/GitBlame.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "foundation/Clock.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "foundation/Uuid.h"
#include "assistant/ui/chatview/ChatEmptyState.h"
#include "assistant/ui/chatview/ChatMenus.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/background/view/BackgroundTasksPopover.h"
#include "assistant/ui/background/LiveInk.h"
#include "foundation/view/LiveInkClock.h"
#include "foundation/ShortTime.h"
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/chatview/StatusStripViews.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "look/palette/EditorPalette.h"
#include "assistant/ui/chatview/TurnStatusStrip.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "foundation/view/SpokeSpinner.h"
#include "assistant/ui/chatview/UsageResetSection.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/config/SlashCommandCatalog.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/config/CLIVersion.h"
#include "agents/AgentCLI.h"
#include "assistant/ui/cards/CardBand.h"
#include "foundation/DefaultsStore.h"
#include "look/glass/ChromeFade.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

#include <set>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScroller>
#include "richtext/RichTextFonts.h"
#include "look/fades/FadingBandEffect.h"

#include <QtGui/QEnterEvent>
#include <QtWidgets/QLabel>

#include "foundation/view/PopoverAdjusters.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamb {

using chat_testing::ChatFixture;

namespace layout = chat_screen;

// --- The screen ---------------------------------------------------------------

// The menu's actions as "title[*][-]" (checked, disabled); a section
// header reads "# title".
inline std::vector<std::string> menuRows(const QMenu &menu)
{
    std::vector<std::string> rows;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator() && action->text().isEmpty()) {
            rows.push_back("---");
            continue;
        }
        if (action->isSeparator()) {
            rows.push_back("# " + action->text().toStdString());
            continue;
        }
        std::string row = action->text().toStdString();
        if (action->isChecked()) row += "*";
        if (!action->isEnabled()) row += "-";
        rows.push_back(row);
    }
    return rows;
}

class ChatScreenTest : public ChatFixture {
protected:
    ChatScreenTest()
    {
        // The screen asks the shared catalog for the chat's commands; here
        // no agent is run for that, the asks are recorded.
        SlashCommandCatalog::shared().setClaudeProbe(
            [this](const SlashCommandCatalog::Context &, const std::optional<std::string> &token, const std::string &runner,
                   std::function<void(std::optional<std::vector<SlashCommand>>)> done) {
                probes.push_back({token, runner});
                done(std::nullopt);
            });
    }
    ~ChatScreenTest() override
    {
        SlashCommandCatalog::shared().setClaudeProbe(nullptr);
        // A test that set the fixture's clock on the shared ticker leaves
        // it on the system's: the views of later tests read it as they paint.
        MotionTicker::shared().setClock(nullptr);
    }
    std::vector<std::pair<std::optional<std::string>, std::string>> probes;

    void open(AssistantChatView::Host host = {})
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 700);
        screen = new AssistantChatView(chat, std::move(host), &defaults, false, window.get());
        screen->resize(1200, 700);
        window->show();
        QApplication::processEvents();
    }
    // The screen on the fixture's clock, a turn sent from it under way.
    void openOnTheClockAndSend()
    {
        MotionTicker::shared().setClock(&clock);
        open();
        sendAndOpen("go");
    }
    // That turn's first words streamed in.
    void openAStreamingTurn()
    {
        openOnTheClockAndSend();
        feed({chat_testing::text("A short start.")});
        QApplication::processEvents();
    }
    // Tab from the composer's text, in the window made active, until
    // `target` has the keyboard (30 presses at most): whether it has.
    bool tabFromTheComposerTo(const QWidget *target)
    {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) {
            ADD_FAILURE() << "the window never became active";
            return false;
        }
        screen->composer()->textView()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        for (int press = 0; press < 30 && !target->hasFocus(); ++press) {
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            QApplication::processEvents();
        }
        return target->hasFocus();
    }
    QMenu *openMenu(PillMenuButton *pill)
    {
        pill->press();
        QApplication::processEvents();
        return pill->openMenu();
    }

    DefaultsStore defaults{tamb::testing::makeTemporaryFolder("chat-screen") + "/defaults.json"};
    std::unique_ptr<QWidget> window;
    AssistantChatView *screen = nullptr;
};

inline std::string longReply()
{
    std::string reply;
    for (int line = 0; line < 80; ++line) reply += "Line " + std::to_string(line) + " of a long answer.\n\n";
    return reply;
}

// The status row's top and bottom in the screen's coordinates.
inline std::pair<double, double> statusRowSpan(AssistantChatView &screen)
{
    TranscriptView *transcript = screen.transcript();
    const auto &feed = transcript->canvas()->feed();
    const auto position = transcript->canvas()->rowPosition(feed.back().key);
    if (!position) return {1e9, 1e9};
    const double top = transcript->canvas()->mapTo(&screen, QPointF(0, position->first)).y();
    return {top, top + position->second};
}

// Steps the fixture's clock (on the shared ticker) and lets the pill run
// what is due.
inline void stepPill(ManualClock &clock, ActionsPill *pill, double seconds)
{
    clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    MotionTicker::shared().tickNow();
    pill->advance();
}

inline AssistantBackgroundTask pillTask(std::string id, AssistantBackgroundTask::Kind kind, std::string description)
{
    AssistantBackgroundTask task;
    task.id = std::move(id);
    task.kind = kind;
    task.description = std::move(description);
    return task;
}

} // namespace tamb
