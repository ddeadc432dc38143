// The transcript's block views on screen, offscreen.
//
//   QT_QPA_PLATFORM=offscreen build/bench/tamb_transcript_block_views_bench
//
// BM_ScrollBackThroughBlocks: a chat of 500+ rows of fences, tool steps and
//   prose, shown, its colours landed, then scrolled from the bottom to the
//   top a clip height at a time. Counters: first_build (ms, the anchor, in
//   the same run), views_built_at_first (views the first build made),
//   cache_misses (views built again while scrolling: must be 0),
//   markdown_misses (the shared markdown cache's misses while scrolling,
//   texts parsed or prose runs built: must be 0), markdown_misses_at_first
//   and markdown_build_ms_at_first (its misses and their build time in the
//   first build), scroll_slowest_step (ms).
// BM_LongFenceAndReadKeepTheMainThreadFree: a 40,000-unit Python fence and
//   an open 2,000-line read in a chat. Counters: reload (ms, the main
//   thread's share: the plain rendering), first_paint (ms), longest_main_gap
//   (ms, a watchdog timer's longest wait while the workers colour and the
//   colours land), idle_paints (paints of
//   the canvas over half a second once all is still: must be 0) and
//   idle_listeners (motion listeners left: must be 0).
// BM_ExpandAFinished7MBBashResult: a finished shell call whose result is
//   7 MB of lines, its row opened by a click on its header as the user
//   opens it. Counters: open (ms, the click's own turn: the main thread may
//   not be held 50 ms), longest_main_gap (ms, a watchdog timer's longest
//   wait until all is still, colours landing included), body_rows.
// BM_DecorationsOfALongList: a reply of 2,000 list items, each with inline
//   code, set at the column's width as the canvas sets a row, then its
//   bullets and code plates found. Counters: layout_ms (the anchor, the
//   same row's layout), decorations_ms, bullets, plates.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "assistant/accounts/AccountUsageStore.h"
#include "foundation/testing/PaintedArea.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "richtext/RichTextLayout.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "../support/BenchMain.h"
#include "../support/BenchChatHub.h"

namespace tamb {
namespace {

std::shared_ptr<ChatMessage> message(Role role, std::vector<ContentBlock> content)
{
    ChatMessage::Init init;
    init.role = role;
    init.content = std::move(content);
    return std::make_shared<ChatMessage>(std::move(init));
}

struct Chat {
    benchsupport::ChatHubParts parts;
    std::shared_ptr<AssistantHub> hub;
    std::shared_ptr<AssistantState> state;

    explicit Chat(std::vector<std::shared_ptr<ChatMessage>> messages)
    {
        hub = std::make_shared<AssistantHub>(parts.environment(mainQueue()));
        state = AssistantState::make(hub);
        state->setMessages(std::move(messages));
    }
};

double milliseconds(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

using PaintCounter = tamb::testing::PaintedArea;

void BM_ScrollBackThroughBlocks(benchmark::State &benchState)
{
    for (auto _ : benchState) {
        std::vector<std::shared_ptr<ChatMessage>> messages;
        for (int i = 0; i < 130; ++i) {
            messages.push_back(message(Role::User, {ContentBlock::text("Show me version " + std::to_string(i))}));
            const std::string id = "t" + std::to_string(i);
            messages.push_back(message(Role::Assistant,
                                       {ContentBlock::text("Version " + std::to_string(i) + ":\n\n```python\ndef version():\n    return "
                                                           + std::to_string(i) + "\n```\n\nThat is all."),
                                        ContentBlock::toolUse(id, "Bash", JSONValue::parse(R"({"command":"make","description":"Build it"})")),
                                        ContentBlock::toolResult(id, "built", false)}));
        }
        Chat chat(std::move(messages));
        TranscriptView view(chat.state, false);
        view.resize(900, 700);
        view.show();
        MarkdownRenderCache &markdown = MarkdownRenderCache::shared();
        const size_t missesBefore = markdown.missCount();
        const double secondsBefore = markdown.buildSeconds();
        QElapsedTimer timer;
        timer.start();
        view.reloadNow();
        while (view.backfillPending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double firstBuild = milliseconds(timer);
        CodeColouring::shared().waitForIdle();
        QCoreApplication::processEvents();
        const size_t built = view.blocks().builds();
        const size_t missesAtFirst = markdown.missCount();
        const double secondsAtFirst = markdown.buildSeconds();

        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(bar->maximum());
        double slowest = 0;
        for (int value = bar->maximum(); value >= 0; value -= view.viewport()->height()) {
            timer.restart();
            bar->setValue(value);
            view.viewport()->repaint();
            QCoreApplication::processEvents();
            slowest = std::max(slowest, milliseconds(timer));
        }
        benchState.counters["rows"] = double(view.rows().size());
        benchState.counters["first_build"] = firstBuild;
        benchState.counters["views_built_at_first"] = double(built);
        benchState.counters["cache_misses"] = double(view.blocks().builds() - built);
        benchState.counters["markdown_misses"] = double(markdown.missCount() - missesAtFirst);
        benchState.counters["markdown_misses_at_first"] = double(missesAtFirst - missesBefore);
        benchState.counters["markdown_build_ms_at_first"] = (secondsAtFirst - secondsBefore) * 1000;
        benchState.counters["scroll_slowest_step"] = slowest;
    }
}
BENCHMARK(BM_ScrollBackThroughBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LongFenceAndReadKeepTheMainThreadFree(benchmark::State &benchState)
{
    for (auto _ : benchState) {
        std::string fence = "```python\n";
        for (int line = 0; fence.size() < 40000; ++line) fence += "value_" + std::to_string(line) + " = compute(" + std::to_string(line) + ")\n";
        fence.resize(40000 - 1);
        fence += "\n```";
        std::string read;
        for (int line = 1; line <= 2000; ++line) read += "     " + std::to_string(line) + "\tint value" + std::to_string(line) + " = 1;\r\n";
        auto reader = message(Role::Assistant, {ContentBlock::toolUse("r", "Read", JSONValue::parse(R"({"file_path":"/src/big.c"})")),
                                                ContentBlock::toolResult("r", read, false)});
        for (const MessageBlockItem &item : cachedMessageBlockItems(*reader, TranscriptMode::Normal, false))
            if (!item.cards.empty()) DisclosureState::set(joinStateKey(cardStateID(item.cards.front(), reader->id(), std::nullopt), "block"), true);
        Chat chat({message(Role::User, {ContentBlock::text("Show the long code")}), message(Role::Assistant, {ContentBlock::text(fence)}), reader});
        TranscriptView view(chat.state, true);
        view.resize(900, 700);
        view.show();
        QElapsedTimer timer;
        timer.start();
        view.reloadNow();
        const double reload = milliseconds(timer);

        double longest = 0;
        QElapsedTimer tick;
        tick.start();
        QTimer watchdog;
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            longest = std::max(longest, milliseconds(tick));
            tick.restart();
        });
        watchdog.start(1);
        // The rows ask for their colours as they are first painted.
        view.viewport()->repaint();
        const double firstPaint = milliseconds(tick);
        longest = std::max(longest, firstPaint);
        tick.restart();
        while (CodeColouring::shared().pending() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The landed colours paint once.
        timer.restart();
        while (timer.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        watchdog.stop();
        benchState.counters["first_paint"] = firstPaint;

        PaintCounter counter;
        view.canvas()->installEventFilter(&counter);
        timer.restart();
        while (timer.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        benchState.counters["reload"] = reload;
        benchState.counters["longest_main_gap"] = longest;
        benchState.counters["idle_paints"] = counter.paints;
        benchState.counters["idle_listeners"] = double(MotionTicker::shared().listenerCount());
    }
}
BENCHMARK(BM_LongFenceAndReadKeepTheMainThreadFree)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExpandAFinished7MBBashResult(benchmark::State &benchState)
{
    std::string output;
    for (int line = 0; output.size() < 7 << 20; ++line)
        output += "build/obj/module_" + std::to_string(line) + ".o: compiled in " + std::to_string(line % 97) + " ms, no warnings\n";
    for (auto _ : benchState) {
        Chat chat({message(Role::User, {ContentBlock::text("Build it")}),
                   message(Role::Assistant, {ContentBlock::toolUse("b", "Bash", JSONValue::parse(R"({"command":"make -j8","description":"Build everything"})")),
                                             ContentBlock::toolResult("b", output, false), ContentBlock::text("Built.")})});
        TranscriptView view(chat.state, false);
        view.resize(900, 700);
        view.show();
        view.reloadNow();
        while (view.backfillPending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        TranscriptCanvasView *canvas = view.canvas();
        std::string key;
        for (const CanvasRow &row : canvas->feed())
            if (std::holds_alternative<CanvasRow::Header>(row.kind)) key = row.key;
        const std::optional<QRectF> title = key.empty() ? std::nullopt : canvas->headerTitleBox(key);
        if (!title) {
            benchState.SkipWithError("no header row to open");
            return;
        }
        const size_t rowsBefore = canvas->feed().size();
        double longest = 0;
        QElapsedTimer tick;
        QTimer watchdog;
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            longest = std::max(longest, milliseconds(tick));
            tick.restart();
        });
        // The click, as the window delivers it, and the turn that handles it.
        const QPointF at = title->center();
        QElapsedTimer timer;
        timer.start();
        tick.start();
        watchdog.start(1);
        QMouseEvent press(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &release);
        QCoreApplication::processEvents();
        view.viewport()->repaint();
        const double opened = milliseconds(timer);
        longest = std::max(longest, opened);
        while (CodeColouring::shared().pending() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        timer.restart();
        while (timer.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        watchdog.stop();
        benchState.counters["open"] = opened;
        benchState.counters["longest_main_gap"] = longest;
        benchState.counters["body_rows"] = double(canvas->feed().size() - rowsBefore);
    }
}
BENCHMARK(BM_ExpandAFinished7MBBashResult)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecorationsOfALongList(benchmark::State &benchState)
{
    std::string markdown;
    for (int i = 0; i < 2000; ++i) markdown += "- item " + std::to_string(i) + " runs `make target" + std::to_string(i) + "` once\n";
    const auto lines = AssistantMarkdown::lines(markdown);
    const AttrString text = proseRunAttributedString(AssistantMarkdown::chunks(lines), 14, 14 * 0.32, std::nullopt, false);
    for (auto _ : benchState) {
        QElapsedTimer timer;
        timer.start();
        RichTextLayout layout(text, 700);
        layout.height();
        const double laidOut = double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const TextDecorations found = findTextDecorations(layout);
        benchState.counters["decorations_ms"] = double(timer.nsecsElapsed()) / 1e6;
        benchState.counters["layout_ms"] = laidOut;
        benchState.counters["bullets"] = double(found.markers.size());
        benchState.counters["plates"] = double(found.pills.size());
    }
}
BENCHMARK(BM_DecorationsOfALongList)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace tamb

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
