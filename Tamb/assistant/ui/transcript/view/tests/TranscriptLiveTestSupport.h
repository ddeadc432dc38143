#pragma once

// What the live transcript's tests share: exchanges made for them, and the
// fixture that shows a live transcript offscreen on its clock.

#include "assistant/chat/tests/ChatTestSupport.h"
#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"
#include "foundation/testing/TestEnvironment.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/markdown/AssistantDrags.h"
#include "look/lists/SidebarStyle.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/tests/TranscriptTestHost.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "look/palette/EditorPalette.h"
#include "foundation/ChildSearch.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "git/tests/GitTestSupport.h"
#include "git/view/CommitHover.h"

#include <QAccessible>
#include <QFile>
#include <QApplication>
#include <QPushButton>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tamb {

// At least `units` of text in words of nine letters and a space.
inline std::string nineLetterWords(size_t units)
{
    std::string words;
    while (words.size() < units) words += "abcdefghi ";
    return words;
}

inline std::vector<std::shared_ptr<ChatMessage>> exchanges(int count)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < count; ++i) {
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
        std::string reply = "Answer " + std::to_string(i) + ": ";
        for (int word = 0; word < 60; ++word) reply += "word ";
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text(reply + "\n\nA second paragraph.")}));
    }
    return messages;
}

class TranscriptLiveTest : public TranscriptViewTest {
protected:
    // A view of a "Go" and `reply` streaming after it.
    std::unique_ptr<TranscriptView> showReplyToGo(const std::shared_ptr<ChatMessage> &reply)
    {
        chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Go")}), reply});
        return showView();
    }

    std::unique_ptr<TranscriptView> showView(int width = 800, int height = 600)
    {
        auto view = std::make_unique<TranscriptView>(chat, false);
        hosts.push_back(transcript_testing::hostTranscript(*view, chat));
        view->setClock([this] { return now; });
        view->resize(width, height);
        view->show();
        view->reloadNow();
        return view;
    }

    // `text` streams onto the end of `reply`, and `view` takes it in at once.
    static void streamInNow(ChatMessage &reply, TranscriptView &view, const std::string &text)
    {
        reply.appendText(text);
        view.reloadNow();
    }

    // The index of the live message's streaming tail row.
    static std::optional<size_t> tailRow(TranscriptView &view)
    {
        for (size_t index = view.rows().size(); index-- > 0;)
            if (const auto context = view.rowContext(index); context && context->block.kind() == MessageBlock::Kind::StreamingTail)
                return index;
        return std::nullopt;
    }

    // A view of `count` exchanges and a reply that streams after them.
    std::unique_ptr<TranscriptView> showStreamingReply(int count, std::shared_ptr<ChatMessage> &reply)
    {
        auto messages = exchanges(count);
        reply = chatMessage(Role::Assistant, {}, true);
        messages.push_back(reply);
        chat->setMessages(messages);
        return showView();
    }

    // The find bar over the chat's transcript, open on `query`.
    std::shared_ptr<FindState> openFind(const char *query)
    {
        const std::shared_ptr<ProseFindEngine> prose = chat->proseFindEngine;
        auto bar = std::make_shared<FindState>();
        bar->setEngine(prose.get());
        prose->setFind(bar);
        bar->setQuery(query);
        bar->open(false);
        return bar;
    }

    static QString rowText(const TranscriptView &view, size_t index)
    {
        return view.canvas()->rowText(index).value_or(QString());
    }

    double now = 100;
};

// Opens the canvas's context menu at a point and answers its item titles.
// The titles of the menu a right-click at a point opens; `choose` is
// triggered when the menu has it.
inline std::vector<std::string> menuTitles(TranscriptCanvasView *canvas, QPoint at, const QString &choose = QString())
{
    std::vector<std::string> titles;
    QTimer::singleShot(50, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                titles.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString());
                if (!choose.isEmpty() && action->text() == choose) chosen = action;
            }
            if (chosen) chosen->trigger();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
    QApplication::sendEvent(canvas, &event);
    return titles;
}

// The first code row of a feed.
inline std::optional<size_t> firstCodeRow(const std::vector<CanvasRow> &feed)
{
    for (size_t index = 0; index < feed.size(); ++index)
        if (std::holds_alternative<CanvasRow::Code>(feed[index].kind)) return index;
    return std::nullopt;
}

} // namespace tamb
