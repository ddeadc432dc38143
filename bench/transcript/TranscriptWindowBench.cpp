// A chat of 10,000 transcript rows, one of them an open read of 1 MB, shown
// offscreen in the chat's screen as its tab shows it (the transcript under
// the composer and the pills). The first reload measures only the rows of
// its window; the backfill measures the rest in slices; then the reader
// scrolls from the top to the end a clip height at a time. A watchdog
// timer records the longest the main thread went without turning through
// the backfill and the scroll.
//
//   QT_QPA_PLATFORM=offscreen build/bench/tamb_transcript_window_bench
//
// BM_LongChatOnScreen: counters (milliseconds unless named otherwise):
//   first_reload, window_rows, backfill, longest_main_task and
//   tasks_over_16ms (the watchdog's longest gap while the backfill and the
//   scroll ran, and how many gaps passed 16 ms; backfill_longest_task and
//   scroll_longest_task split it), backfill_longest_step (the longest of
//   the backfill's own steps, as the view timed them), steady_reload (a reload with
//   nothing changed, as a streaming delta brings), scroll_slowest_step,
//   scroll_steps_over_16ms, scroll_slowest_step_cpu and scroll_off_processor
//   (the steps in the main thread's processor time, and the time it spent
//   off the processor during them), scroll_first10/scroll_last10 (mean step at
//   each end) and their ratio,
//   and the anchor eager_layout: every row laid out at once (a width
//   change of the fully measured chat), in the same run.
//
// BM_StreamIntoLongChat: 10,000 deltas into the chat's last message,
// following (0) and scrolled up (1); see its comment for the counters.
//
// BM_QueueChangesInLongChat: 300 changes of the send queue under the same
// chat; see its comment for the counters.
//
// BM_DeltaIntoLongReply: the per-delta blocks step of a streaming reply
// of 16 KB, 256 KB and 1 MB; see its comment for the counters.
//
// BM_HostileReplyInChat: a chat of one hostile finished reply opened, to
// its first painted frame, against a plain reply of the same length; see
// its comment for the counters.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <time.h>

#include "../BenchTemporaryFolder.h"
#include "../markdown/HostileReplies.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ChatRecords.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "foundation/ChildSearch.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "../support/BenchMain.h"
#include "../support/BenchChatHub.h"

namespace tamb {
namespace {

constexpr int exchanges = 5000;

std::shared_ptr<ChatMessage> message(Role role, std::vector<ContentBlock> content)
{
    ChatMessage::Init init;
    init.role = role;
    init.content = std::move(content);
    return std::make_shared<ChatMessage>(std::move(init));
}

std::string megabyteRead()
{
    std::string out;
    for (int line = 1; out.size() < (1 << 20); ++line)
        out += std::string(6 - std::min<size_t>(6, std::to_string(line).size()), ' ') + std::to_string(line) + "\tint value" + std::to_string(line)
            + " = compute(" + std::to_string(line * 7) + ");\n";
    return out;
}

struct Chat {
    benchsupport::ChatHubParts parts;
    std::shared_ptr<AssistantHub> hub;
    std::shared_ptr<AssistantState> state;

    Chat() : Chat(longChat()) {}
    explicit Chat(std::vector<std::shared_ptr<ChatMessage>> messages)
    {
        hub = std::make_shared<AssistantHub>(parts.environment(mainQueue()));
        state = AssistantState::make(hub);
        state->setMessages(std::move(messages));
    }

    static std::vector<std::shared_ptr<ChatMessage>> longChat()
    {
        std::vector<std::shared_ptr<ChatMessage>> messages;
        for (int i = 0; i < exchanges; ++i) {
            messages.push_back(message(Role::User, {ContentBlock::text("Question " + std::to_string(i) + " about the parser?")}));
            std::string reply = "Answer " + std::to_string(i) + ": the parser keeps its **settled head** and re-reads only the `tail`.";
            if (i % 3 == 0) reply += " It does so for every delta, which keeps the cost of a delta flat as the reply grows.";
            if (i == exchanges / 2) {
                // The open read sits mid-chat, outside the first window.
                auto read = message(Role::Assistant, {ContentBlock::toolUse("r", "Read", JSONValue::parse(R"({"file_path":"/src/big.c"})")),
                                                      ContentBlock::toolResult("r", megabyteRead(), false)});
                const auto items = cachedMessageBlockItems(*read, TranscriptMode::Normal, false);
                for (const MessageBlockItem &item : items)
                    if (!item.cards.empty()) DisclosureState::set(joinStateKey(cardStateID(item.cards.front(), read->id(), std::nullopt), "block"), true);
                messages.push_back(read);
                continue;
            }
            messages.push_back(message(Role::Assistant, {ContentBlock::text(reply)}));
        }
        return messages;
    }
};

double milliseconds(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The main thread's processor time so far, in milliseconds: what a delta
// costs the main thread, without the time other processes on a loaded
// machine held it off the processor.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A timer that should turn every millisecond: the longest the main thread
// went without turning it, and how many times that was over 16 ms. It is
// precise, so its own slack never reads as a task.
struct Watchdog {
    QTimer timer;
    QElapsedTimer since;
    double longest = 0;
    int over16 = 0;
    Watchdog()
    {
        since.start();
        QObject::connect(&timer, &QTimer::timeout, [this] { note(); });
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(1);
    }
    void note()
    {
        const double gap = milliseconds(since);
        longest = std::max(longest, gap);
        if (gap > 16) ++over16;
        since.restart();
    }
    void stop()
    {
        note();
        timer.stop();
    }
};

// The chat's screen as its tab makes it, at the benchmarks' size, and the
// transcript in it.
struct Screen {
    QWidget window;
    AssistantChatView *chat = nullptr;
    TranscriptView *transcript = nullptr;
    explicit Screen(std::shared_ptr<AssistantState> state)
    {
        window.resize(900, 700);
        chat = new AssistantChatView(std::move(state), AssistantChatView::Host{}, nullptr, false, &window);
        chat->resize(900, 700);
        transcript = findChildOfType<TranscriptView>(chat);
        if (!transcript) std::abort();
    }
    void resize(int width, int height)
    {
        window.resize(width, height);
        chat->resize(width, height);
    }
    // Shows the window and lays out the transcript's rows at once.
    void showAndReload()
    {
        window.show();
        transcript->reloadNow();
    }
};

// Shows the chat's transcript and waits until every row is measured, so
// what is timed next starts from a settled view.
void showSettled(Screen &screen)
{
    screen.showAndReload();
    while (screen.transcript->backfillPending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

void BM_LongChatOnScreen(benchmark::State &benchState)
{
    for (auto _ : benchState) {
        benchState.PauseTiming();
        Chat chat;
        benchState.ResumeTiming();
        Screen screen(chat.state);
        TranscriptView &view = *screen.transcript;
        QElapsedTimer timer;
        timer.start();
        screen.showAndReload();
        const double firstReload = milliseconds(timer);
        const double windowRows = double(view.rows().size() - view.placeholderKeys().size());

        // The backfill, watched by a timer that should turn every
        // millisecond. The gap that ends the backfill is counted too: the
        // loop stops before the watchdog could turn after the last step.
        Watchdog backfillWatch;
        timer.restart();
        while (view.backfillPending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double backfill = milliseconds(timer);
        // What the backfill's end posts (the stored heights, in slices) is
        // its work too.
        QCoreApplication::processEvents();
        backfillWatch.stop();

        // A reload with nothing changed, as each delta of a reply brings.
        timer.restart();
        view.reloadNow();
        const double steadyReload = milliseconds(timer);
        QCoreApplication::processEvents();

        // End to end by clip heights, each step painted and the work it
        // posts done before the next, under the watchdog: a step is one
        // task or several, and the longest gap is the longest of them.
        QScrollBar *bar = view.verticalScrollBar();
        std::vector<double> steps;
        std::vector<double> stepsOnProcessor;
        Watchdog scrollWatch;
        for (int y = 0; y <= bar->maximum(); y += view.viewport()->height()) {
            const double processor = threadMilliseconds();
            timer.restart();
            bar->setValue(y);
            view.canvas()->repaint();
            QCoreApplication::processEvents();
            steps.push_back(milliseconds(timer));
            stepsOnProcessor.push_back(threadMilliseconds() - processor);
        }
        scrollWatch.stop();
        const auto mean = [](auto first, auto last) { return std::accumulate(first, last, 0.0) / double(std::max<ptrdiff_t>(1, last - first)); };
        const size_t edge = std::min<size_t>(10, steps.size());
        const double head = mean(steps.begin(), steps.begin() + ptrdiff_t(edge));
        const double tail = mean(steps.end() - ptrdiff_t(edge), steps.end());

        // The anchor: every row laid out at once.
        screen.resize(880, 700);
        timer.restart();
        view.reloadNow();
        const double eager = milliseconds(timer);

        benchState.counters["rows"] = double(view.rows().size());
        benchState.counters["first_reload"] = firstReload;
        benchState.counters["window_rows"] = windowRows;
        benchState.counters["backfill"] = backfill;
        benchState.counters["longest_main_task"] = std::max(backfillWatch.longest, scrollWatch.longest);
        benchState.counters["backfill_longest_task"] = backfillWatch.longest;
        benchState.counters["backfill_longest_step"] = view.longestBackfillStep();
        benchState.counters["scroll_longest_task"] = scrollWatch.longest;
        benchState.counters["tasks_over_16ms"] = double(backfillWatch.over16 + scrollWatch.over16);
        benchState.counters["steady_reload"] = steadyReload;
        benchState.counters["scroll_steps"] = double(steps.size());
        benchState.counters["scroll_slowest_step"] = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
        // The same steps in the main thread's processor time, and how long
        // the main thread was off the processor during them (waiting for
        // the raster engine's thread pool, or held off by other processes).
        benchState.counters["scroll_slowest_step_cpu"] = stepsOnProcessor.empty() ? 0 : *std::max_element(stepsOnProcessor.begin(), stepsOnProcessor.end());
        benchState.counters["scroll_off_processor"] = std::accumulate(steps.begin(), steps.end(), 0.0) - std::accumulate(stepsOnProcessor.begin(), stepsOnProcessor.end(), 0.0);
        benchState.counters["scroll_steps_over_16ms"] = double(std::count_if(steps.begin(), steps.end(), [](double step) { return step > 16; }));
        benchState.counters["scroll_first10"] = head;
        benchState.counters["scroll_last10"] = tail;
        benchState.counters["scroll_last_over_first"] = head > 0 ? tail / head : 0;
        benchState.counters["eager_layout"] = eager;
    }
}
BENCHMARK(BM_LongChatOnScreen)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 deltas stream into the last message of the same chat, each taken
// as the chat's screen takes it in the app (the message's change reaches
// the screen and its transcript, whose coalesced reload refreshes the
// live message's rows on the next turn of the loop) with a reveal step
// after it, and what it posts (its paint) done. Argument 0: the reader
// follows the end; 1: the reader is scrolled up; 2: the reader follows the
// end of a reply that shows a block of code after every ten paragraphs.
// Counters (milliseconds):
// first1000 and last1000 (mean main-thread cost of a delta at each end, in
// the main thread's processor time) and their ratio, the same by the
// median delta of each end (first1000_median, last1000_median,
// median_last_over_first), first1000_wall and
// last1000_wall (the same on the wall clock), longest_delta (on the wall
// clock, with deltas_over_16ms and longest_at, the delta it was), and the
// anchor full_reload: one full reload of the chat.
void BM_StreamIntoLongChat(benchmark::State &benchState)
{
    const bool scrolledUp = benchState.range(0) == 1;
    const bool withCode = benchState.range(0) == 2;
    for (auto _ : benchState) {
        benchState.PauseTiming();
        Chat chat;
        ChatMessage::Init init;
        init.role = Role::Assistant;
        init.isStreaming = true;
        auto reply = std::make_shared<ChatMessage>(std::move(init));
        auto messages = chat.state->messages();
        messages.push_back(reply);
        chat.state->setMessages(std::move(messages));
        Screen screen(chat.state);
        TranscriptView &view = *screen.transcript;
        showSettled(screen);
        if (scrolledUp) {
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
            QCoreApplication::processEvents();
        }
        benchState.ResumeTiming();

        constexpr int deltas = 10000;
        std::vector<double> costs, walls;
        costs.reserve(deltas);
        walls.reserve(deltas);
        QElapsedTimer timer;
        for (int delta = 0; delta < deltas; ++delta) {
            timer.restart();
            const double startedOnThread = threadMilliseconds();
            if (withCode && delta % 400 == 399) reply->appendText("end of a paragraph.\n\n```python\nfor line in lines:\n    print(line)\n```\n\n");
            else reply->appendText(delta % 40 == 39 ? "end of a paragraph.\n\n" : "streamed words ");
            // The change's coalesced reload.
            QCoreApplication::processEvents();
            view.revealTick();
            // What the delta posted, its paint among it.
            QCoreApplication::processEvents();
            costs.push_back(threadMilliseconds() - startedOnThread);
            walls.push_back(milliseconds(timer));
        }
        const auto mean = [](auto first, auto last) { return std::accumulate(first, last, 0.0) / double(std::max<ptrdiff_t>(1, last - first)); };
        const double first = mean(costs.begin(), costs.begin() + 1000);
        const double last = mean(costs.end() - 1000, costs.end());

        // The anchor: the whole chat reloaded once.
        screen.resize(880, 700);
        QCoreApplication::processEvents();
        timer.restart();
        view.reloadNow();
        const double full = milliseconds(timer);

        benchState.counters["first1000"] = first;
        benchState.counters["last1000"] = last;
        benchState.counters["last_over_first"] = first > 0 ? last / first : 0;
        // The median delta of each end, which a burst of load on the
        // machine moves less than the mean.
        const auto median = [](std::vector<double> values) {
            std::nth_element(values.begin(), values.begin() + ptrdiff_t(values.size() / 2), values.end());
            return values[values.size() / 2];
        };
        const double firstMedian = median(std::vector<double>(costs.begin(), costs.begin() + 1000));
        const double lastMedian = median(std::vector<double>(costs.end() - 1000, costs.end()));
        benchState.counters["first1000_median"] = firstMedian;
        benchState.counters["last1000_median"] = lastMedian;
        benchState.counters["median_last_over_first"] = firstMedian > 0 ? lastMedian / firstMedian : 0;
        benchState.counters["first1000_wall"] = mean(walls.begin(), walls.begin() + 1000);
        benchState.counters["last1000_wall"] = mean(walls.end() - 1000, walls.end());
        // The slowest delta as the reader waits for it, on the wall clock.
        benchState.counters["longest_delta"] = *std::max_element(walls.begin(), walls.end());
        benchState.counters["deltas_over_16ms"] = double(std::count_if(walls.begin(), walls.end(), [](double wall) { return wall > 16; }));
        // Where the slowest delta fell, 0 to 9,999: a settled paragraph, a reveal step or the load.
        benchState.counters["longest_at"] = double(std::max_element(walls.begin(), walls.end()) - walls.begin());
        benchState.counters["full_reload"] = full;
        benchState.counters["in_place"] = double(view.diagnostics().integer("inPlaceRefreshes").value_or(0));
    }
}
BENCHMARK(BM_StreamIntoLongChat)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_QueueChangesInLongChat: the fully measured chat while 300 queue
// changes come (a message queued, one's text edited, one removed, in
// turn): per change, the main-thread cost with what it posted (mean and
// slowest, changes over 16 ms), the change itself before that (mean_set),
// and the full reloads they caused; anchor:
// one full reload of the chat, same run.
void BM_QueueChangesInLongChat(benchmark::State &benchState)
{
    for (auto _ : benchState) {
        benchState.PauseTiming();
        Chat chat;
        Screen screen(chat.state);
        TranscriptView &view = *screen.transcript;
        showSettled(screen);
        chat.state->setQueueHeld(true);
        QCoreApplication::processEvents();
        const int64_t reloadsBefore = view.diagnostics().integer("fullReloads").value_or(0);
        benchState.ResumeTiming();

        constexpr int changes = 300;
        std::vector<double> costs, setCosts;
        costs.reserve(changes);
        QElapsedTimer timer;
        int next = 0;
        for (int change = 0; change < changes; ++change) {
            std::vector<PendingMessage> queued = chat.state->queued();
            if (change % 3 == 0 || queued.size() < 2) {
                queued.push_back(PendingMessage{"m" + std::to_string(next), "queued message " + std::to_string(next), {}, std::nullopt});
                ++next;
            } else if (change % 3 == 1) {
                queued[queued.size() / 2].text += "\nanother line";
            } else {
                queued.erase(queued.begin());
            }
            timer.restart();
            chat.state->setQueued(std::move(queued));
            setCosts.push_back(milliseconds(timer));
            QCoreApplication::processEvents();
            costs.push_back(milliseconds(timer));
        }
        const int64_t reloads = view.diagnostics().integer("fullReloads").value_or(0) - reloadsBefore;

        // The anchor: the whole chat reloaded once.
        timer.restart();
        view.reloadCanvas(false, std::nullopt);
        const double full = milliseconds(timer);

        benchState.counters["mean_change"] = std::accumulate(costs.begin(), costs.end(), 0.0) / double(costs.size());
        benchState.counters["slowest_change"] = *std::max_element(costs.begin(), costs.end());
        benchState.counters["changes_over_16ms"] = double(std::count_if(costs.begin(), costs.end(), [](double cost) { return cost > 16; }));
        benchState.counters["full_reloads"] = double(reloads);
        benchState.counters["full_reload"] = full;
        benchState.counters["mean_set"] = std::accumulate(setCosts.begin(), setCosts.end(), 0.0) / double(setCosts.size());
        benchState.counters["queued_at_end"] = double(chat.state->queued().size());
    }
}
BENCHMARK(BM_QueueChangesInLongChat)->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_DeltaIntoLongReply/<KB>: a streaming reply already <KB> kilobytes
// long (paragraphs of about 600 bytes) takes 2,000 more deltas; after each
// the transcript's per-delta blocks step brings its kept copy of the
// reply's items up to date. Counters (microseconds of main-thread
// processor time a delta): per_delta (that step: only the items after
// those that stayed are remade and copied), whole_copy (the same delta
// answered with a copy of every item, as the transcript took it before),
// and items (the reply's items at the end). per_delta stays flat as the
// reply grows; whole_copy grows with it.
void BM_DeltaIntoLongReply(benchmark::State &benchState)
{
    const size_t kilobytes = size_t(benchState.range(0));
    for (auto _ : benchState) {
        benchState.PauseTiming();
        MessageRow::resetMemos();
        ChatMessage::Init init;
        init.role = Role::Assistant;
        init.isStreaming = true;
        auto reply = std::make_shared<ChatMessage>(std::move(init));
        std::string settled;
        while (settled.size() < kilobytes * 1024) {
            for (int word = 0; word < 39; ++word) settled += "streamed words ";
            settled += "end of a paragraph.\n\n";
        }
        std::vector<MessageBlockItem> kept;
        uint64_t revision = 0;
        // Grown in steps, as a stream grows it: the settled pieces are cut as it goes.
        for (size_t at = 0; at < settled.size(); at += 4096) {
            reply->appendText(settled.substr(at, 4096));
            refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
        }
        benchState.ResumeTiming();
        constexpr int deltas = 2000;
        double step = 0, copy = 0;
        for (int delta = 0; delta < deltas; ++delta) {
            reply->appendText(delta % 40 == 39 ? "end of a paragraph.\n\n" : "streamed words ");
            double started = threadMilliseconds();
            refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
            step += threadMilliseconds() - started;
            started = threadMilliseconds();
            std::vector<MessageBlockItem> whole = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
            benchmark::DoNotOptimize(whole.data());
            copy += threadMilliseconds() - started;
        }
        benchState.counters["per_delta"] = step * 1000 / deltas;
        benchState.counters["whole_copy"] = copy * 1000 / deltas;
        benchState.counters["items"] = double(kept.size());
    }
}
BENCHMARK(BM_DeltaIntoLongReply)->Arg(16)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_HostileReplyInChat/<family>/<bytes>: a chat whose one finished
// reply is a hostile one (the markdown benchmark's families: 0 "]" alone,
// 1 file names with commit hashes, 2 code spans, 3 links, 4 all mixed) of
// 100 KB or 1 MB, opened in the chat's screen as its tab opens it. Counters
// (milliseconds): first_paint (from showing the screen to the first
// transcript frame painted: the reload that renders, sets and measures
// the rows of its window, and the paint, all main-thread work in one go),
// settled (until the backfill is done), longest_main_task (the longest
// the main thread went without turning, the first paint's work included),
// scroll_longest_step (a clip height down the reply at a time, each step
// painted), and the anchor in the same run, plain_first_paint: a reply of
// as many bytes with nothing to render (letters and spaces), opened alike.
void BM_HostileReplyInChat(benchmark::State &benchState)
{
    const auto family = hostile::Family(benchState.range(0));
    const std::string text = hostile::reply(family, size_t(benchState.range(1)));
    std::string plain;
    for (size_t k = 0; plain.size() < text.size(); ++k) plain += k % 7 == 6 ? ' ' : char('a' + k % 26);
    const auto open = [](const std::string &reply, double &firstPaint, double &settled, double &longest, double &scrollLongest) {
        MessageRow::resetMemos();
        MarkdownRenderCache::shared().clear();
        Chat chat({message(Role::User, {ContentBlock::text("Show me.")}), message(Role::Assistant, {ContentBlock::text(reply)})});
        Screen screen(chat.state);
        TranscriptView &view = *screen.transcript;
        QElapsedTimer timer;
        timer.start();
        screen.showAndReload();
        view.canvas()->repaint();
        firstPaint = milliseconds(timer);
        Watchdog watch;
        while (view.backfillPending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        settled = milliseconds(timer);
        watch.stop();
        QScrollBar *bar = view.verticalScrollBar();
        scrollLongest = 0;
        for (int y = 0, step = 0; y <= bar->maximum() && step < 40; y += view.viewport()->height(), ++step) {
            QElapsedTimer stepTimer;
            stepTimer.start();
            bar->setValue(y);
            view.canvas()->repaint();
            QCoreApplication::processEvents();
            scrollLongest = std::max(scrollLongest, milliseconds(stepTimer));
        }
        longest = std::max({firstPaint, watch.longest, scrollLongest});
    };
    for (auto _ : benchState) {
        double firstPaint = 0, settled = 0, longest = 0, scroll = 0;
        open(text, firstPaint, settled, longest, scroll);
        double plainPaint = 0, plainSettled = 0, plainLongest = 0, plainScroll = 0;
        open(plain, plainPaint, plainSettled, plainLongest, plainScroll);
        benchState.counters["first_paint"] = firstPaint;
        benchState.counters["settled"] = settled;
        benchState.counters["longest_main_task"] = longest;
        benchState.counters["scroll_longest_step"] = scroll;
        benchState.counters["plain_first_paint"] = plainPaint;
        benchState.counters["over_plain"] = plainPaint > 0 ? firstPaint / plainPaint : 0;
    }
}
BENCHMARK(BM_HostileReplyInChat)
    ->ArgNames({"family", "bytes"})
    ->ArgsProduct({{hostile::Brackets, hostile::Hashes, hostile::Pills, hostile::Links, hostile::Mixed}, {100 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
} // namespace tamb

int main(int argc, char **argv)
{
    static benchsupport::TemporaryFolder home("tamb-transcript-bench");
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home.path() + "/cache").c_str(), 1);
    benchsupport::useOffscreenUnlessSet();
    QApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
