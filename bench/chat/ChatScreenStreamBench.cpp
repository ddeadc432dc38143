// A reply of 10,000 text deltas streamed into a chat that is on screen:
// each delta goes through the chat's turn loop, then the event loop turns
// once, so the chat screen and its transcript do what a frame asks of
// them. The cost per delta must stay flat from the first thousand to the
// last, and no step may hold the main thread longer than a frame.
//
//   QT_QPA_PLATFORM=offscreen build/bench/tamb_chat_screen_bench
//
// BM_StreamIntoVisibleChat: counters (milliseconds):
//   first1000, last1000 (mean step of each end) and their ratio,
//   slowest_step (the longest single delta with its turn of the loop),
//   over_frame (steps longer than 16 ms), and the anchor headless_per_delta:
//   the same deltas through the turn loop alone, in the same run.
//
// BM_TaskSuggestionBurstInChat: 2,000 task suggestions into the chat's
// band of cards (see below).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "../BenchStreamingChat.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "../support/BenchMain.h"

namespace tamb {
namespace {

constexpr int deltas = 10000;

// Words, with a paragraph now and then, as a reply streams.
struct Chat : benchsupport::StreamingChat {
    void delta(int index) { yield(assistant_event::TextDelta{index % 40 == 39 ? "word.\n\n" : "word "}); }
};

double headlessPerDelta()
{
    Chat chat;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < deltas; ++i) chat.delta(i);
    return double(timer.nsecsElapsed()) / 1e6 / deltas;
}

// The chat's screen in a window of its own, shown and laid out.
struct ShownChat {
    QWidget window;
    AssistantChatView *screen;
    explicit ShownChat(const std::shared_ptr<AssistantState> &state)
    {
        window.resize(1000, 800);
        screen = new AssistantChatView(state, AssistantChatView::Host{}, nullptr, false, &window);
        screen->resize(1000, 800);
        window.show();
        QApplication::processEvents();
    }
};

void BM_StreamIntoVisibleChat(benchmark::State &state)
{
    for (auto _ : state) {
        Chat chat;
        ShownChat shown(chat.state);
        std::vector<double> steps;
        steps.reserve(deltas);
        QElapsedTimer timer;
        for (int i = 0; i < deltas; ++i) {
            timer.start();
            chat.delta(i);
            QApplication::processEvents();
            steps.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        chat.finish();
        QApplication::processEvents();
        const auto mean = [&](size_t from, size_t to) {
            double sum = 0;
            for (size_t i = from; i < to; ++i) sum += steps[i];
            return sum / double(to - from);
        };
        const double first = mean(0, 1000), last = mean(steps.size() - 1000, steps.size());
        state.counters["first1000"] = first;
        state.counters["last1000"] = last;
        state.counters["last_over_first"] = last / first;
        // The first step lays the new reply's row out for the first time.
        state.counters["slowest_step"] = *std::max_element(steps.begin() + 1, steps.end());
        state.counters["over_frame"] = double(std::count_if(steps.begin() + 1, steps.end(), [](double step) { return step > 16; }));
    }
    state.counters["headless_per_delta"] = headlessPerDelta();
}
BENCHMARK(BM_StreamIntoVisibleChat)->Iterations(1)->Unit(benchmark::kMillisecond);

// A burst of task suggestions, as an agent that calls suggest_task 200 or
// 2,000 times in one turn sends them, into a chat on screen: each suggestion
// goes through the chat's turn loop, then the event loop turns once, so
// the band of cards shows it. A suggestion must cost about what the first
// did, and no step may hold the main thread for 50 ms.
//
// BM_TaskSuggestionBurstInChat/N: counters (milliseconds): first_tenth,
// last_tenth (mean step of each end) and their ratio, slowest_step, total,
// over_50ms (steps of 50 ms or more), and the card's widgets at the end.
void BM_TaskSuggestionBurstInChat(benchmark::State &state)
{
    const int suggestions = int(state.range(0));
    for (auto _ : state) {
        Chat chat;
        ShownChat shown(chat.state);
        std::vector<double> steps;
        steps.reserve(suggestions);
        QElapsedTimer timer;
        QElapsedTimer whole;
        whole.start();
        for (int i = 0; i < suggestions; ++i) {
            AssistantTaskSuggestion suggestion;
            suggestion.id = "task-" + std::to_string(i);
            suggestion.title = "Check module " + std::to_string(i) + " for the offsets it keeps";
            suggestion.prompt = "Read src/module_" + std::to_string(i) + ".ts and make its offsets UTF-16 throughout.";
            suggestion.rationale = i % 3 ? std::optional<std::string>("Its tests compare byte offsets with the view's.") : std::nullopt;
            timer.start();
            chat.yield(assistant_event::TaskSuggested{std::move(suggestion)});
            QApplication::processEvents();
            steps.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        state.counters["total"] = double(whole.nsecsElapsed()) / 1e6;
        const auto mean = [&](size_t from, size_t to) {
            double sum = 0;
            for (size_t i = from; i < to; ++i) sum += steps[i];
            return sum / double(to - from);
        };
        const size_t tenth = steps.size() / 10;
        const double first = mean(1, 1 + tenth), last = mean(steps.size() - tenth, steps.size());
        state.counters["first_tenth"] = first;
        state.counters["last_tenth"] = last;
        state.counters["last_over_first"] = last / first;
        state.counters["slowest_step"] = *std::max_element(steps.begin() + 1, steps.end());
        state.counters["over_50ms"] = double(std::count_if(steps.begin(), steps.end(), [](double step) { return step >= 50; }));
        state.counters["card_widgets"] = double(shown.screen->findChildren<QWidget *>().size());
        chat.finish();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TaskSuggestionBurstInChat)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tamb

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
