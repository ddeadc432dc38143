#pragma once

// What the transcript view's tests share: the rows a canvas shows, and the
// fixture that shows a chat's transcript offscreen.

#include "assistant/chat/ChatRecords.h"
#include "window/tabs/TabBarGeometry.h"

#include <QtCore/QElapsedTimer>
#include "assistant/chat/tests/ChatTestSupport.h"
#include "assistant/ui/transcript/BubbleFold.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/ProseBlocks.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/AssistantDrags.h"
#include "assistant/ui/composer/view/ImageStrip.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "look/scroll/ChromeInsetScrollView.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/tests/TranscriptTestHost.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "look/palette/EditorPalette.h"
#include "foundation/testing/SolidPng.h"
#include "foundation/ChildSearch.h"
#include "richtext/RichTextLayout.h"
#include "foundation/Clock.h"
#include "foundation/StorageDirectories.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/TestEnvironment.h"
#include "preview/view/ImagePreviewController.h"
#include "richtext/RichImage.h"
#include "richtext/RichTextFonts.h"
#include "assistant/ui/colors/TranscriptColors.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <QMouseEvent>
#include <QFile>
#include <QBuffer>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest/QTest>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QTimer>
#include <QThreadPool>
#include <thread>
#include <QPainterPath>
#include <condition_variable>
#include <mutex>
#include <QMenu>
#include <QAccessibleActionInterface>

#include <QClipboard>
#include <QStyleHints>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace tamb {

// Each feed row as its kind and first line of text.
inline std::vector<std::string> rowsOf(const TranscriptCanvasView &canvas)
{
    std::vector<std::string> out;
    for (const CanvasRow &row : canvas.feed()) {
        std::string line = std::visit(
            [](const auto &kind) -> std::string {
                using T = std::decay_t<decltype(kind)>;
                const auto first = [](const QString &text) { return text.section(QLatin1Char('\n'), 0, 0).toStdString(); };
                if constexpr (std::is_same_v<T, CanvasRow::Prose>) return "prose " + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) return "bubble " + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Code>) return std::string(kind.scrolls ? "code " : "wrapped ") + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Header>) return std::string(kind.expanded ? "open " : "closed ") + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Divider>) return "divider " + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Hosted>) return "hosted " + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Block>) return kind.view->describe();
                else if constexpr (std::is_same_v<T, CanvasRow::Status>) return "status " + std::to_string(int(kind.topPad));
                else return "other";
            },
            row.kind);
        out.push_back(line);
    }
    return out;
}

using Rows = std::vector<std::string>;

// The key of the first feed row whose description holds `part`.
inline std::string rowKeyWith(const TranscriptCanvasView &canvas, const std::string &part)
{
    const Rows rows = rowsOf(canvas);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(part) != std::string::npos) return canvas.feed()[i].key;
    ADD_FAILURE() << part << " in " << ::testing::PrintToString(rows);
    return {};
}

// The key of the canvas's last code row; empty without one.
inline std::string lastCodeRow(const TranscriptCanvasView &canvas)
{
    std::string key;
    for (const CanvasRow &row : canvas.feed())
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) key = row.key;
    return key;
}

// The pointer moves to `at` on the canvas, no button held.
inline void movePointer(TranscriptCanvasView &canvas, QPointF at)
{
    QMouseEvent event(QEvent::MouseMove, at, canvas.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

// A point `inset` into a row's text, halfway down the row.
inline QPointF rowMiddle(const TranscriptCanvasView &canvas, const std::string &key, double inset = 100)
{
    const auto position = canvas.rowPosition(key);
    EXPECT_TRUE(position) << key;
    return position ? QPointF(canvas.textLeft() + inset, position->first + position->second / 2) : QPointF();
}

// The live cell that shows a code row; none while the row is drawn.
inline CodeRowCell *codeCellOf(const TranscriptView &view, const std::string &key)
{
    const auto found = view.islandCells().find(key);
    return found == view.islandCells().end() ? nullptr : dynamic_cast<CodeRowCell *>(found->second);
}

class TranscriptViewTest : public chat_testing::ChatFixture {
protected:
    // The chat screen's inputs for the views the tests show on their own.
    std::vector<Connection> hosts;

    void SetUp() override
    {
        MessageRow::resetMemos();
        DisclosureState::reset();
        CodeWrapState::resetMemory();
    }

    // The user asks for a change and the agent edits /src/a.py from `before` to `after`.
    void chatAnEdit(const std::string &before, const std::string &after)
    {
        chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Change it")}),
                           chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Edit", JSONValue::object({{"file_path", JSONValue("/src/a.py")},
                                                                                                          {"old_string", JSONValue(before)},
                                                                                                          {"new_string", JSONValue(after)}})),
                                                         ContentBlock::toolResult("1", "The file has been updated.", false), ContentBlock::text("Done.")})});
    }

    std::unique_ptr<TranscriptView> show(bool dark = false)
    {
        auto view = std::make_unique<TranscriptView>(chat, dark);
        hosts.push_back(transcript_testing::hostTranscript(*view, chat));
        view->resize(800, 600);
        view->show();
        view->reloadNow();
        return view;
    }
};

// A chat of `count` exchanges, each a request and a reply of a few wrapped paragraphs.
inline std::vector<std::shared_ptr<ChatMessage>> longChat(int count)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < count; ++i) {
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
        std::string reply = "Answer " + std::to_string(i) + ": ";
        for (int word = 0; word < 40 + i % 7 * 10; ++word) reply += "word ";
        reply += "\n\nA second paragraph for " + std::to_string(i) + ".";
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text(reply)}));
    }
    return messages;
}

// Where a row's top sits relative to the viewport's top edge.
inline double rowOffset(const TranscriptView &view, const std::string &key)
{
    const auto position = view.canvas()->rowPosition(key);
    EXPECT_TRUE(position) << key;
    return position ? view.verticalScrollBar()->value() - position->first : 0;
}

inline bool pendingRows(const TranscriptCanvasView &canvas)
{
    return std::any_of(canvas.feed().begin(), canvas.feed().end(),
                       [](const CanvasRow &row) { return std::holds_alternative<CanvasRow::Pending>(row.kind); });
}

// The diagnostics' audits: every stored height against a fresh measurement,
// the visible rows' ink against the height they reserved, block views
// against their rows and headers against their group boxes.
struct LayoutFaults {
    int64_t mismatches = -1;
    int64_t measured = 0;
    size_t ink = 0;
    size_t cards = 0;
    size_t boxes = 0;
    std::string detail;
};

inline LayoutFaults layoutFaults(TranscriptView &view)
{
    const JSONValue report = view.diagnostics();
    LayoutFaults faults;
    const JSONValue *heights = report.find("heights");
    if (heights) {
        faults.mismatches = heights->integer("mismatch").value_or(-1);
        faults.measured = heights->integer("measured").value_or(0);
    }
    const auto count = [&](const char *key) {
        const JSONValue *found = report.find(key);
        return found && found->asArray() ? found->asArray()->size() : size_t(0);
    };
    faults.ink = count("ink");
    faults.cards = count("cards");
    faults.boxes = count("boxes");
    faults.detail = report.serialize();
    return faults;
}

} // namespace tamb
