// A language server that floods the window with diagnostics, in a real
// window over a node stand-in (testdata/lsp-flood-stand-in.js) found on the
// PATH as yaml-language-server: the window keeps answering, the document
// shows the server's last word, and the memory it costs stays bounded.

#include "editor/host/PaneCornerPills.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Observable.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPState.h"
#include "language/view/ProblemsPillView.h"
#include "shell/AppDelegate.h"
#include "shell/WindowLanguageServers.h"
#include "shell/WorkspaceWindow.h"
#include "shell/tests/DelegateOnFolder.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
using tamb::testing::residentBytes;
using tamb::testing::runUntil;

bool serverGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The main thread's processor time in each turn of its event loop, from
// the first event it handles after waking to the moment it is about to wait
// again: the longest turn since it was made. Processor time, so that a busy
// machine taking the thread away does not count. Turns end only where the
// loop waits: runBlocking() turns it so.
class MainThreadTurns final : public QObject {
public:
    MainThreadTurns()
    {
        QApplication::instance()->installEventFilter(this);
        auto *dispatcher = QAbstractEventDispatcher::instance(QApplication::instance()->thread());
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { begin(); });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { end(); });
    }
    double longestMilliseconds() const { return m_longest; }

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        begin();
        return false;
    }

private:
    void begin()
    {
        if (m_inTurn) return;
        m_inTurn = true;
        m_start = threadCpuMilliseconds();
    }
    void end()
    {
        if (!m_inTurn) return;
        m_inTurn = false;
        m_longest = std::max(m_longest, threadCpuMilliseconds() - m_start);
    }

    bool m_inTurn = false;
    double m_start = 0;
    double m_longest = 0;
};

// Turns the event loop as the application's own does, waiting whenever
// there is nothing to handle, until `done` holds or `timeout` passes; the
// result of `done` at the end.
bool runBlocking(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

struct LanguageServerFlood : ::testing::Test, DelegateOnFolder {
    bool spawned = LSPState::spawnsServers();
    std::string project = folder + "/project";
    std::string document = project + "/config.yaml";
    std::string start = folder + "/start";
    WorkspaceWindow *window = nullptr;
    std::shared_ptr<LSPState> servers;
    std::shared_ptr<EditorTab> tab;
    ProblemsPillView *pill = nullptr;
    pid_t server = 0;

    LanguageServerFlood() : DelegateOnFolder("flood")
    {
        delegate.quit = [] {};
        // This executable keeps servers off for its other windows.
        LSPState::setSpawnsServers(true);
    }
    ~LanguageServerFlood() override
    {
        if (servers) {
            servers.reset();
            if (window) window->close();
            if (server) {
                EXPECT_TRUE(runUntil([&] { return serverGone(server); }, 20s));
            }
        }
        LSPState::setSpawnsServers(spawned);
    }

    // A window showing the 2,000-line config.yaml, served by the stand-in
    // (found on the PATH) playing `mode` once told to, with `variables`.
    void open(const std::string &mode, const std::map<std::string, std::string> &variables)
    {
        const char *path = std::getenv("PATH");
        const auto node = findExecutable("node", path ? path : "/usr/bin:/bin");
        ASSERT_TRUE(node) << "node is not installed (scripts/setup.sh installs it)";
        std::filesystem::create_directories(project);
        {
            std::ofstream out(document);
            for (int line = 0; line < 2000; ++line) out << "key_" << line << ": value " << line << "\n";
        }
        const std::string launcher = folder + "/bin/yaml-language-server";
        std::filesystem::create_directories(folder + "/bin");
        std::ofstream(launcher) << "#!/bin/sh\nexec '" << *node << "' '" << testing::sourceDir()
                                << "/Tamb/language/tests/testdata/lsp-flood-stand-in.js'\n";
        std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);

        delegate.router().enqueueOpen({PendingOpen::Folder{project}});
        window = delegate.makeMainWindow();
        window->resize(900, 600);
        window->show();
        const std::shared_ptr<AppModel> &model = window->model();
        servers = installLanguageServers(model);
        ASSERT_TRUE(servers);
        auto &environment = servers->launchEnvironment();
        environment.locateTool = [node, launcher](std::string_view name) -> std::optional<std::string> {
            if (name == "node") return node;
            if (name == "yaml-language-server") return launcher;
            return std::nullopt;
        };
        std::map<std::string, std::string> serverVariables = currentEnvironment();
        serverVariables["FLOOD_MODE"] = mode;
        serverVariables["FLOOD_START"] = start;
        for (const auto &[name, value] : variables) serverVariables[name] = value;
        environment.connectionOptions.environment = LSPConnection::serverEnvironment(serverVariables, path ? path : "");

        model->openFile(document);
        ASSERT_TRUE(runUntil([&] { return model->activePane()->hasDocument(); }));
        tab = model->activePane()->activeTab();
        ASSERT_TRUE(tab);
        EditorColumn *column = activeColumnOf(*window);
        ASSERT_TRUE(column) << "the active pane shows in the window's content";
        ASSERT_TRUE(runUntil([&] { return column->cornerPills() != nullptr; }));
        auto *row = dynamic_cast<PaneCornerPills *>(column->cornerPills());
        ASSERT_TRUE(row);
        ASSERT_TRUE(runUntil([&] { return row->problemsPill() != nullptr; }));
        pill = dynamic_cast<ProblemsPillView *>(row->problemsPill());
        ASSERT_TRUE(pill);

        const std::string key = LSPState::handleKey("yaml", project);
        ASSERT_TRUE(runUntil(
            [&] {
                const auto entry = servers->status().entry(key);
                return entry && entry->phase == LSPStatusStore::Phase::Ready;
            },
            30s));
        server = servers->handles().at(key)->connection->processIdentifier();
        // The window has drawn itself and has nothing left to do.
        runUntil([] { return false; }, 500ms);
    }

    // Tells the server to play.
    void play() { std::ofstream(start) << "go\n"; }

    std::vector<std::string> shownMessages() const
    {
        std::vector<std::string> messages;
        if (tab->diagnostics())
            for (const Diagnostic &result : tab->diagnostics()->results) messages.push_back(result.message);
        return messages;
    }
};

TEST_F(LanguageServerFlood, BurstsOfReportsReachTheDocumentAtMostOnceAFrame)
{
    // Three bursts of 2,000 lists, each burst written in one go; the very
    // last list holds three problems.
    open("bursts", {{"FLOOD_BURSTS", "3"}, {"FLOOD_COUNT", "2000"}, {"FLOOD_PAUSE", "300"}, {"FLOOD_LAST", "3"}});
    if (HasFatalFailure()) return;

    // Every time the document's problems change, and when.
    std::vector<std::chrono::steady_clock::time_point> changes;
    std::optional<Uuid> lastFirst;
    size_t lastCount = 0;
    Connection watching = tab->changed.connect([&] {
        const auto &value = tab->diagnostics();
        const std::optional<Uuid> first = value && !value->results.empty() ? std::optional(value->results.front().id) : std::nullopt;
        const size_t count = value ? value->results.size() : 0;
        if (first == lastFirst && count == lastCount) return;
        lastFirst = first;
        lastCount = count;
        changes.push_back(std::chrono::steady_clock::now());
    });
    MainThreadTurns turns;
    play();
    const std::vector<std::string> last{"Problem 0 of list 6000: the value does not match the schema",
                                        "Problem 1 of list 6000: the value does not match the schema",
                                        "Problem 2 of list 6000: the value does not match the schema"};
    ASSERT_TRUE(runBlocking([&] { return shownMessages() == last; }, 60s)) << shownMessages().size() << " problems shown";

    // The server's last word is what the pane's problems pill counts.
    ASSERT_TRUE(runUntil([&] { return pill->counts().errors == 1 && pill->counts().warnings == 2; }));
    // 6,000 lists came, a few hundred milliseconds apart in bursts: the
    // document took them at most once a frame, never two within one.
    ASSERT_GE(changes.size(), 3u);
    EXPECT_LT(changes.size(), 600u);
    std::chrono::steady_clock::duration closest = std::chrono::hours(1);
    for (size_t index = 1; index < changes.size(); ++index) closest = std::min(closest, changes[index] - changes[index - 1]);
    EXPECT_GE(closest, 12ms) << changes.size() << " changes, the closest two "
                             << std::chrono::duration<double, std::milli>(closest).count() << " ms apart";
    // And no turn of the main thread went long over a burst.
    EXPECT_LT(turns.longestMilliseconds(), 50.0);
}

TEST_F(LanguageServerFlood, AHundredThousandProblemsInOneReportShowWithoutAStallAndCostLittle)
{
    constexpr size_t count = 100000;
    open("many", {{"FLOOD_COUNT", std::to_string(count)}});
    if (HasFatalFailure()) return;

    const size_t before = residentBytes();
    MainThreadTurns turns;
    play();
    ASSERT_TRUE(runBlocking([&] { return tab->diagnostics() && tab->diagnostics()->results.size() == count; }, 120s))
        << shownMessages().size() << " problems shown";
    ASSERT_TRUE(runBlocking([&] { return pill->counts().errors == 33334 && pill->counts().warnings == 66666; }, 15s));
    // Shown in line order.
    const auto &results = tab->diagnostics()->results;
    EXPECT_TRUE(std::is_sorted(results.begin(), results.end(), LSPState::precedes));
    EXPECT_EQ(results.front().message, "Problem 0 of list 1: the value does not match the schema");
    // The window drew them, then rested.
    runBlocking([] { return false; }, 500ms);

    EXPECT_LT(turns.longestMilliseconds(), 50.0);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator pads every block and holds freed
    // ones back: the memory bound is the plain allocator's.
    (void)before;
#else
    const double each = (double(residentBytes()) - double(before)) / double(count);
    EXPECT_LE(each, 1024.0) << "resident memory a problem, in bytes";
#endif
}

TEST_F(LanguageServerFlood, ASustainedFloodKeepsTheWindowAnsweringAndItsMemoryReturns)
{
    // Three seconds of reports (1 to 20 problems each) among log messages
    // and progress, as fast as the window reads them, then a last list of
    // three problems.
    const std::string done = folder + "/done";
    open("flood", {{"FLOOD_SECONDS", "3"}, {"FLOOD_COUNT", "20"}, {"FLOOD_LAST", "3"}, {"FLOOD_DONE", done}});
    if (HasFatalFailure()) return;

    const size_t before = residentBytes();
    MainThreadTurns turns;
    play();
    ASSERT_TRUE(runBlocking([&] { return std::filesystem::exists(done); }, 60s));
    // "done <lists> <bytes>": the last list is the one numbered <lists>.
    std::string word;
    size_t lists = 0;
    size_t written = 0;
    std::ifstream(done) >> word >> lists >> written;
    ASSERT_GT(lists, 100u) << "the server sent too little to be a flood";
    const std::string list = " of list " + std::to_string(lists) + ": the value does not match the schema";
    const std::vector<std::string> last{"Problem 0" + list, "Problem 1" + list, "Problem 2" + list};
    ASSERT_TRUE(runBlocking([&] { return shownMessages() == last; }, 60s)) << shownMessages().size() << " problems shown";
    ASSERT_TRUE(runUntil([&] { return pill->counts().errors == 1 && pill->counts().warnings == 2; }));
    // The window drew the last word, then rested.
    runBlocking([] { return false; }, 500ms);

    EXPECT_LT(turns.longestMilliseconds(), 50.0) << lists << " lists, " << written << " bytes";
#if defined(__SANITIZE_ADDRESS__)
    (void)before;
#else
    // What the flood took is given back: the resident memory settles
    // within a fifth of where it started.
    EXPECT_LE(double(residentBytes()), 1.2 * double(before))
        << "resident " << before / 1024 << " KiB before, " << residentBytes() / 1024 << " KiB after " << lists << " lists, "
        << written << " bytes";
#endif
}

} // namespace
} // namespace tamb::shell
