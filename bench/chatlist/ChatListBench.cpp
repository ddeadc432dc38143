// The main thread's share of the Assistant mode's chat list over 2,000
// stored chats (the budget of one frame is 16 ms):
//
// BM_OpenList/<view>: the rows built from the window's state (open chats,
//   bookmarks, the stored chats with their ages, the sections) and shown,
//   first paint included. Counter: the slowest open, in ms.
// BM_ScrollPage/<view>: one page scrolled and the viewport painted: one
//   frame per iteration. Counter: the slowest frame, in ms.
// BM_FilterKeystroke/<view>: one more letter in the filter: the rows built
//   again and the list brought in step, painted.
//
// <view> 0 is the list as the sidebar shows it (rows built by the pane's
// rules, its painted cells and sections); 1 is the anchor: the same titles
// in a bare QListView over a QStringListModel.

#include <benchmark/benchmark.h>

#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "assistant/ui/chatlist/AssistantPaneRows.h"
#include "assistant/ui/chatlist/view/AssistantSessionsListView.h"

namespace {

using namespace tamb;
using Clock = std::chrono::steady_clock;

constexpr int kStored = 2000;

// The stored chats as the hub keeps them, made once.
const std::vector<AssistantSessionSummary> &storedChats()
{
    static const std::vector<AssistantSessionSummary> stored = [] {
        std::vector<AssistantSessionSummary> made;
        const Date now = Date::fromReference(800000000);
        for (int i = 0; i < kStored; ++i) {
            AssistantSessionSummary entry;
            entry.conversationID = "chat-" + std::to_string(i);
            entry.title = "Question number " + std::to_string(i) + " about the parser and its tables";
            entry.updated = now.addingSeconds(-double(i) * 97);
            entry.opening = "opening line " + std::to_string(i);
            made.push_back(std::move(entry));
        }
        return made;
    }();
    return stored;
}

AssistantPaneState windowState(const std::string &filter)
{
    AssistantPaneState state;
    state.now = Date::fromReference(800000000);
    state.history = storedChats();
    for (int i = 0; i < kStored; ++i) {
        if (i % 40 == 0) state.bookmarks.insert("chat-" + std::to_string(i));
    }
    for (int i = 0; i < 6; ++i) {
        AssistantPaneState::OpenChat chat;
        chat.tabID = Uuid::random();
        chat.title = "Open chat " + std::to_string(i);
        chat.paneActiveTab = i == 0;
        state.open.push_back(chat);
    }
    state.activePane = 0;
    state.filter = filter;
    return state;
}

QStringList titles(const std::vector<AssistantSessionRow> &rows)
{
    QStringList out;
    for (const AssistantSessionRow &row : rows) out << QString::fromStdString(row.isHeader() ? row.header()->title : row.title);
    return out;
}

struct Subject {
    std::unique_ptr<QAbstractItemView> view;
    AssistantSessionsListView *list = nullptr;
    QStringListModel *bare = nullptr;

    explicit Subject(bool anchor)
    {
        if (anchor) {
            auto *made = new QListView;
            made->setUniformItemSizes(true);
            bare = new QStringListModel(made);
            made->setModel(bare);
            view.reset(made);
        } else {
            list = new AssistantSessionsListView;
            view.reset(list);
        }
        storedChats();
        view->resize(280, 800);
        view->show();
        QApplication::processEvents();
    }

    void show(const std::string &filter)
    {
        std::vector<AssistantSessionRow> rows = AssistantPaneRows::build(windowState(filter));
        if (list) list->applyRows(std::move(rows));
        else bare->setStringList(titles(rows));
        view->viewport()->repaint();
    }
};

void BM_OpenList(benchmark::State &state)
{
    double slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Subject subject(state.range(0) == 1);
        state.ResumeTiming();
        const auto start = Clock::now();
        subject.show("");
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["slowestOpenMs"] = slowest;
}

void BM_ScrollPage(benchmark::State &state)
{
    Subject subject(state.range(0) == 1);
    subject.show("");
    QScrollBar *bar = subject.view->verticalScrollBar();
    int value = 0;
    double slowest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        value += subject.view->viewport()->height();
        if (value > bar->maximum()) value = 0;
        bar->setValue(value);
        subject.view->viewport()->repaint();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["slowestFrameMs"] = slowest;
}

void BM_FilterKeystroke(benchmark::State &state)
{
    Subject subject(state.range(0) == 1);
    subject.show("");
    const char *filters[] = {"q", "qu", "que", "ques", "question 1", "question 12", ""};
    size_t next = 0;
    double slowest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        subject.show(filters[next++ % std::size(filters)]);
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["slowestKeystrokeMs"] = slowest;
}

} // namespace

BENCHMARK(BM_OpenList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
