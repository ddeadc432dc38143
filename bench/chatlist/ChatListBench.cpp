// The main thread's share of the Assistant mode over 2,000 stored chats,
// on the path the application runs (the budget of one frame is 16 ms):
//
// BM_OpenList/<view>: the pane made for a window whose hub holds the 2,000
//   stored chats (50 of them bookmarked) and six open chat tabs: the window
//   read, the rows built, the list filled and shown, first paint included,
//   in a process that has drawn text before (as the window has).
//   Counter: the slowest open, in ms.
// BM_ScrollPage/<view>: one page scrolled and the viewport painted: one
//   frame per iteration. Counter: the slowest frame, in ms.
// BM_FilterKeystroke/<view>: one more letter in the filter: the hub's
//   filter set, the rows built again and the list brought in step, painted.
//   Counter: the slowest keystroke, in ms.
// BM_OpeningLinesLand: the opening lines of 2,000 stored chats that had
//   none, read off the main thread, land in the hub on the main thread and
//   the shown pane follows: one main-thread turn per iteration.
//
// <view> 0 is the sidebar's Assistant mode itself (AssistantPaneView over
// the window's model and hub); 1 is the anchor: the same rows' titles, got
// ready beforehand, put in a bare QListView over a QStringListModel in the
// same steps.
//
// The run keeps to a private defaults store and a temporary HOME and XDG
// folders: nothing of the user's is read or written.

#include "../BenchTemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

#include "assistant/chat/AssistantHub.h"
#include "assistant/ui/chatlist/AssistantPaneRows.h"
#include "assistant/ui/chatlist/view/AssistantPaneView.h"
#include "assistant/ui/chatlist/view/AssistantSessionsListView.h"
#include "workspace/AppModel.h"
#include "../support/BenchMain.h"

namespace {

using namespace tamb;
using Clock = std::chrono::steady_clock;

constexpr int kStored = 2000;
constexpr int kOpen = 6;
const Date kNow = Date::fromReference(800000000);

// The stored chats as the hub keeps them, made once.
const std::vector<AssistantSessionSummary> &storedChats()
{
    static const std::vector<AssistantSessionSummary> stored = [] {
        std::vector<AssistantSessionSummary> made;
        for (int i = 0; i < kStored; ++i) {
            AssistantSessionSummary entry;
            entry.conversationID = "chat-" + std::to_string(i);
            entry.title = "Question number " + std::to_string(i) + " about the parser and its tables";
            entry.updated = kNow.addingSeconds(-double(i) * 97);
            entry.opening = "opening line " + std::to_string(i);
            entry.providerKind = "claudeCodeStreaming";
            made.push_back(std::move(entry));
        }
        return made;
    }();
    return stored;
}

std::set<std::string> bookmarks()
{
    std::set<std::string> marked;
    for (int i = 0; i < kStored; i += 40) marked.insert("chat-" + std::to_string(i));
    return marked;
}

// The anchor's titles: the rows the pane's rules give for the same window,
// made once per filter.
QStringList makeAnchorTitles(const std::string &filter)
{
    AssistantPaneState state;
    state.now = kNow;
    state.history = storedChats();
    state.bookmarks = bookmarks();
    for (int i = 0; i < kOpen; ++i) {
        AssistantPaneState::OpenChat chat;
        chat.tabID = Uuid::random();
        chat.paneActiveTab = i == 0;
        state.open.push_back(chat);
    }
    state.activePane = 0;
    state.filter = filter;
    QStringList out;
    for (const AssistantSessionRow &row : AssistantPaneRows::build(state))
        out << QString::fromStdString(row.isHeader() ? row.header()->title : row.title);
    return out;
}

const QStringList &anchorTitles(const std::string &filter)
{
    static std::map<std::string, QStringList> made;
    auto found = made.find(filter);
    if (found == made.end()) found = made.emplace(filter, makeAnchorTitles(filter)).first;
    return found->second;
}

const char *const kFilters[] = {"q", "qu", "que", "ques", "question 1", "question 12", ""};

struct Subject {
    std::shared_ptr<AssistantHub> hub;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<QWidget> view;
    AssistantPaneView *pane = nullptr;
    QListView *bare = nullptr;
    QStringListModel *titles = nullptr;

    // The window's state, ready; the view is made by `open`.
    explicit Subject(bool anchor)
    {
        if (anchor) {
            for (const char *filter : kFilters) anchorTitles(filter);
            return;
        }
        hub = std::make_shared<AssistantHub>();
        hub->setHistory(storedChats());
        hub->setBookmarks(bookmarks());
        model = AppModel::make();
        for (int i = 0; i < kOpen; ++i) model->panesAndTabs().newAssistantTab(model->activePane());
    }

    void open()
    {
        if (!hub) {
            bare = new QListView;
            bare->setUniformItemSizes(true);
            titles = new QStringListModel(bare);
            bare->setModel(titles);
            titles->setStringList(anchorTitles(""));
            view.reset(bare);
        } else {
            AssistantPaneServices services;
            AssistantHub *owned = hub.get();
            services.hub = [owned] { return owned; };
            services.now = [] { return kNow; };
            pane = new AssistantPaneView(model->assistantPaneFace(), services);
            view.reset(pane);
        }
        view->resize(280, 800);
        view->show();
        view->repaint();
    }

    QAbstractItemView *list() const { return pane ? static_cast<QAbstractItemView *>(pane->list()) : bare; }

    void filter(const std::string &text)
    {
        if (pane) {
            hub->setSessionFilter(text);
            pane->refresh();
        } else {
            titles->setStringList(anchorTitles(text));
        }
        list()->viewport()->repaint();
    }
};

void BM_OpenList(benchmark::State &state)
{
    double slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Subject subject(state.range(0) == 1);
        QApplication::processEvents();
        state.ResumeTiming();
        const auto start = Clock::now();
        subject.open();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.PauseTiming();
        subject.view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["slowestOpenMs"] = slowest;
}

void BM_ScrollPage(benchmark::State &state)
{
    Subject subject(state.range(0) == 1);
    subject.open();
    QApplication::processEvents();
    QScrollBar *bar = subject.list()->verticalScrollBar();
    int value = 0;
    double slowest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        value += subject.list()->viewport()->height();
        if (value > bar->maximum()) value = 0;
        bar->setValue(value);
        subject.list()->viewport()->repaint();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["slowestFrameMs"] = slowest;
}

void BM_FilterKeystroke(benchmark::State &state)
{
    Subject subject(state.range(0) == 1);
    subject.open();
    QApplication::processEvents();
    size_t next = 0;
    double slowest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        subject.filter(kFilters[next++ % std::size(kFilters)]);
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["slowestKeystrokeMs"] = slowest;
}

void BM_OpeningLinesLand(benchmark::State &state)
{
    Subject subject(false);
    subject.open();
    QApplication::processEvents();
    std::vector<AssistantSessionSummary> without = storedChats();
    std::map<std::string, std::string> openings;
    for (AssistantSessionSummary &entry : without) {
        openings[entry.conversationID] = *entry.opening;
        entry.opening.reset();
    }
    double slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        subject.hub->setHistory(without);
        subject.pane->refresh();
        state.ResumeTiming();
        const auto start = Clock::now();
        subject.hub->applyOpenings(openings);
        subject.pane->refresh();
        subject.list()->viewport()->repaint();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["slowestTurnMs"] = slowest;
}

} // namespace

BENCHMARK(BM_OpenList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpeningLinesLand)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    benchsupport::useOffscreenUnlessSet();
    // A private store and folders: the hub and the window model read and
    // write only there.
    static const benchsupport::TemporaryFolder home("tamb-chatlist-bench");
    setenv("TAMB_ISOLATED_DEFAULTS", "1", 1);
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) setenv(name, home.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    QApplication application(argc, argv);
    // The process draws text once first, as the application's window has
    // long before its sidebar shows the Assistant mode: the font database's
    // one-off set-up (some 15 ms) belongs to the window's first paint, not
    // to the list, and would otherwise land on the first open timed here.
    {
        QLabel warm(QStringLiteral("Warm"));
        warm.show();
        warm.repaint();
    }
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
