#include "shell/AppDelegate.h"
#include "shell/AppIcon.h"
#include "shell/InstanceChannel.h"
#include "shell/LaunchShows.h"
#include "shell/WindowWiring.h"
#include "shell/WorkspaceWindow.h"
#include "shell/tests/ApplicationKeysFilter.h"
#include "foundation/Utf8.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/titles/PaneTitleView.h"
#include "window/view/titles/TitleControls.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "shell/tests/QuickOpenOf.h"
#include "workspace-tools/quick-open/view/QuickOpenView.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/NativeEditorView.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/model/EditorPane.h"
#include "editor/view/EditorTextView.h"
#include "editor/model/EditorTab.h"
#include "syntax/PrefixParses.h"
#include "syntax/TreeSitterHighlighter.h"
#include "syntax/QueryLoaders.h"
#include "WordloomLanguages/TreeSitterModel.h"
#include "foundation/Dispatch.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "look/palette/EditorPalette.h"
#include "editor/host/EditorWarningPill.h"
#include "editor/host/PaneCornerPills.h"
#include "look/palette/WindowCanvas.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "foundation/AtomicFile.h"
#include "foundation/testing/TestNames.h"
#include "git/GitCloneTask.h"
#include "git/tests/GitTestSupport.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using tamb::testing::runUntil;

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;

// The application's delegate in this process, over its own settings,
// workspace store and backups, with real (offscreen) windows.
// The first paint of the editor of `project`'s window that holds the long
// module's text: the colours of "def" and of the name after it then, and
// whether the application's icon was set by then.
struct FirstModuleText final : QObject {
    std::string project;
    bool seen = false;
    bool iconSet = false;
    std::optional<wordloom::Rgba> keyword, name;
    // Called at that paint with the module's pane.
    std::function<void(const EditorPane &)> onSeen;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *painted = !seen && event->type() == QEvent::Paint ? qobject_cast<QWidget *>(watched) : nullptr;
        auto *window = painted ? dynamic_cast<WorkspaceWindow *>(painted->window()) : nullptr;
        const bool ours = window && window->model() && window->model()->root() && window->model()->root()->url == project;
        const auto pane = ours ? window->model()->activeDocumentPane() : nullptr;
        auto *content = pane ? dynamic_cast<ContentView *>(window->centralWidget()) : nullptr;
        EditorColumn *column = content ? content->detail()->column(pane->id) : nullptr;
        auto *editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        if (!editor || !editor->textView() || (painted != editor->textView() && !editor->textView()->isAncestorOf(painted)))
            return false;
        const wordloom::TextStorage &storage = *editor->textView()->textStorage();
        if (storage.length() < 1000000 || !editor->coordinator().showsPaneDocument()) return false;
        seen = true;
        iconSet = !QApplication::windowIcon().isNull();
        keyword = storage.attributes(0).foreground;
        name = storage.attributes(4).foreground;
        if (onSeen) onSeen(*pane);
        return false;
    }
};

struct LaunchFixture : ::testing::Test {
    std::string folder = testing::makeTemporaryFolder("launch");
    std::unique_ptr<DefaultsStore> defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    // The backups' folder exists before its store, as the storage folders do.
    bool buffersFolder = std::filesystem::create_directories(folder + "/buffers");
    UnsavedBufferStore buffers{folder + "/buffers"};
    std::unique_ptr<WorkspaceStore> store =
        std::make_unique<WorkspaceStore>(*defaults, WorkspaceStore::Options{nullptr, nullptr, &buffers, false});
    std::string runtime = AppModel::canonicalURL(testing::makeTemporaryFolder("runtime"));
    std::unique_ptr<AppDelegate> delegate;

    LaunchFixture() { QApplication::setQuitOnLastWindowClosed(false); }
    ~LaunchFixture() override { delegate.reset(); }

    std::string makeFolder(const std::string &name)
    {
        const std::string path = folder + "/" + name;
        std::filesystem::create_directories(path);
        return AppModel::canonicalURL(path);
    }

    void launch(std::vector<std::string> arguments)
    {
        AppDelegate::Services services{defaults.get(), store.get(), &buffers, runtime, false};
        delegate = std::make_unique<AppDelegate>(*parseLaunchOptions(arguments, nullptr), services);
        delegate->applicationDidFinishLaunching();
    }

    // What a new process would read: the stores again from disk.
    void reopenStores(bool empty = false)
    {
        delegate.reset();
        store.reset();
        if (defaults) (void)defaults->synchronize();
        defaults.reset();
        if (empty) std::filesystem::remove(folder + "/defaults.json");
        defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
        store = std::make_unique<WorkspaceStore>(*defaults, WorkspaceStore::Options{nullptr, nullptr, &buffers, false});
    }
    void relaunch(std::vector<std::string> arguments)
    {
        reopenStores();
        launch(std::move(arguments));
    }

    WorkspaceWindow *windowShowing(const std::string &root) const
    {
        for (WorkspaceWindow *window : delegate->windowsFrontFirst())
            if (window->model()->root() && window->model()->root()->url == root) return window;
        return nullptr;
    }
    // The window of `root` once it shows and has left the restoring state;
    // null when it does not in time.
    WorkspaceWindow *restoredWindow(const std::string &root) const
    {
        WorkspaceWindow *window = nullptr;
        const bool restored = runUntil([&] {
            window = windowShowing(root);
            return window && !window->model()->restoring();
        });
        return restored ? window : nullptr;
    }
    // The tab of `pane` that holds `url`, if one does.
    static std::shared_ptr<EditorTab> tabOf(const EditorPane &pane, const std::string &url)
    {
        for (const auto &tab : pane.tabs())
            if (tab->url == url) return tab;
        return nullptr;
    }

    // Launches onto `project`, opens each of `files` in a new tab of its
    // window, in order (the last in front), and ends as SIGTERM ends it.
    void launchWithTabsAndEnd(const std::string &project, const std::vector<std::string> &files)
    {
        launch({project});
        WorkspaceWindow *window = restoredWindow(project);
        ASSERT_TRUE(window);
        for (const std::string &file : files) {
            AppModel::OpenRequest request;
            request.newTab = true;
            window->model()->openFile(file, request);
            ASSERT_TRUE(runUntil([&] {
                auto pane = window->model()->activeDocumentPane();
                return pane && pane->openedURL() == file;
            })) << file;
        }
        delegate->terminationWork(AppDelegate::normalHoldSeconds);
    }

    // A session of `project` that leaves a megabyte of Python at `front` in
    // front of a small file.
    void launchWithLongModuleInFrontAndEnd(const std::string &project, const std::string &front,
                                           const std::string &behindName = "small.py", const std::string &behindText = "x = 1\n")
    {
        {
            std::ofstream out(front);
            for (int n = 0; out.tellp() < 1000000; ++n)
                out << "def function_" << n << "(value):\n    return value * " << n << "  # note\n\n";
        }
        const std::string behind = project + "/" + behindName;
        std::ofstream(behind) << behindText;
        launchWithTabsAndEnd(project, {behind, front});
    }

    // Launches again with `first` watching; the window of first.project
    // once it has drawn its module's text, or null.
    WorkspaceWindow *relaunchUntilTheModulePaints(FirstModuleText &first)
    {
        qApp->installEventFilter(&first);
        relaunch({});
        WorkspaceWindow *window = nullptr;
        const bool shown = runUntil([&] {
            window = windowShowing(first.project);
            return window && !window->model()->restoring() && first.seen;
        });
        qApp->removeEventFilter(&first);
        return shown ? window : nullptr;
    }

    // Types `text` into the editor of the window's active pane, as the
    // keyboard does (a long text arrives as one input, as a paste does);
    // returns the editor's whole text afterwards.
    static std::string typeInEditor(WorkspaceWindow &window, const std::string &text)
    {
        const std::shared_ptr<AppModel> &model = window.model();
        auto *content = dynamic_cast<ContentView *>(window.centralWidget());
        EXPECT_TRUE(content);
        if (!content) return {};
        NativeEditorView *editor = nullptr;
        const bool ready = runUntil([&] {
            EditorColumn *column = content->detail()->column(model->activePaneID());
            editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
            return editor && editor->textView() && editor->coordinator().showsPaneDocument() &&
                   !editor->coordinator().initialRestorePending;
        });
        EXPECT_TRUE(ready) << "the editor shows the document";
        if (!ready) return {};
        if (text.size() > 100) editor->textView()->insertText(QString::fromStdString(text).toStdU16String());
        else QTest::keyClicks(editor->textView(), QString::fromStdString(text));
        return QString::fromStdU16String(editor->textView()->textStorage()->string()).toStdString();
    }

    std::vector<std::string> roots() const
    {
        std::vector<std::string> result;
        for (WorkspaceWindow *window : delegate->windowsFrontFirst())
            result.push_back(window->model()->root() ? window->model()->root()->url : "");
        return result;
    }
};

TEST_F(LaunchFixture, ThreeWindowsComeBackWithTheLastFolderInFrontAndAreDrawn)
{
    const std::string a = makeFolder("alpha"), b = makeFolder("beta"), c = makeFolder("gamma");
    defaults->setStringArray("openWorkspaces", {a, b, c});
    defaults->setString("lastRootPath", a);
    launch({});
    ASSERT_TRUE(runUntil([&] { return delegate->windowsFrontFirst().size() == 3 && roots().front() == a; })) << roots().size();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == delegate->windowsFrontFirst().front(); }));
    std::vector<std::string> shown = roots();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(delegate->router().model()->root()->url, a) << "the front window is the current one";

    WorkspaceWindow *front = delegate->windowsFrontFirst().front();
    EXPECT_EQ(front->windowTitle(), "alpha");
    // What the window shows, in pixels: the window's content view over its
    // model, its panes drawn on the editor canvas, the folder's name on the
    // toolbar's title button.
    auto *content = dynamic_cast<ContentView *>(front->centralWidget());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->model(), front->model());
    ASSERT_TRUE(runUntil([&] { return front->model()->launchOpenSettled(); }));
    const QImage image = front->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const qreal scale = front->devicePixelRatio();
    EXPECT_EQ(image.size(), front->size() * scale);
    const QRect detail(content->detail()->mapTo(front, QPoint(0, 0)), content->detail()->size());
    const QImage inside = image.copy(QRect(detail.topLeft() * scale, detail.size() * scale));
    const QRgb background = inside.pixel(2, inside.height() - 3);
    EXPECT_EQ(QColor(background), EditorPalette::background(false)) << "the panes lie on the editor canvas";
    int inked = 0;
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x) inked += inside.pixel(x, y) != background;
    EXPECT_GT(inked, 100) << "the empty pane's mark is drawn";
    const QRect button(front->titleButton()->mapTo(front, QPoint(0, 0)), front->titleButton()->size());
    const QImage title = image.copy(QRect(button.topLeft() * scale, button.size() * scale));
    int titleInk = 0;
    for (int y = 0; y < title.height(); ++y)
        for (int x = 0; x < title.width(); ++x) titleInk += title.pixel(x, y) != title.pixel(0, 0);
    EXPECT_GT(titleInk, 20) << "the title button shows the folder's name";
    EXPECT_EQ(front->titleButton()->text().toStdString(), "alpha \u25BE");

    // Quitting keeps the window list and every window's state on disk.
    ASSERT_TRUE(runUntil([&] {
        for (WorkspaceWindow *window : delegate->windowsFrontFirst())
            if (window->model()->restoring()) return false;
        return true;
    }));
    delegate->terminationWork(AppDelegate::normalHoldSeconds);
    EXPECT_EQ(defaults->stringArray("openWorkspaces"), (std::vector<std::string>{b, c, a})) << "in the order the windows opened";
    DefaultsStore reread(folder + "/defaults.json");
    WorkspaceStore rereadStore(reread, WorkspaceStore::Options{nullptr, nullptr, nullptr, false});
    const WorkspaceStore::StateMap states = rereadStore.load(reread);
    for (const std::string &key : {a, b, c}) EXPECT_TRUE(states.contains(key)) << key;
    EXPECT_EQ(reread.string("lastRootPath"), a);
}

TEST_F(LaunchFixture, NoRestoreShowsOneEmptyWindow)
{
    const std::string a = makeFolder("alpha");
    defaults->setStringArray("openWorkspaces", {a});
    launch({"--no-restore"});
    ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(roots(), (std::vector<std::string>{""}));
    EXPECT_FALSE(delegate->router().didStartSessionRestore());
    EXPECT_EQ(delegate->windowsFrontFirst().front()->windowTitle(), "Untitled");
}

TEST_F(LaunchFixture, AStaleLastFolderIsForgottenAndTheLaunchWindowStays)
{
    defaults->setString("lastRootPath", folder + "/gone");
    launch({});
    ASSERT_TRUE(runUntil([&] { return delegate->router().didStartSessionRestore(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults->string("lastRootPath"), "");
    ASSERT_EQ(delegate->windowsFrontFirst().size(), 1u) << "never a launch with nothing on screen";
    WorkspaceWindow *window = delegate->windowsFrontFirst().front();
    EXPECT_EQ(roots(), (std::vector<std::string>{""}));
    ASSERT_EQ(window->model()->panes().size(), 1u);
    EXPECT_TRUE(window->model()->panes().front()->isUntitled()) << "an empty buffer";
}

TEST_F(LaunchFixture, AWaitingShellCommandIsReleasedWhenItsFilesTabCloses)
{
    const std::string file = folder + "/notes.txt";
    std::ofstream(file) << "hello";
    const std::string sentinel = runtime + "/tamb-wait.test01";
    std::ofstream(sentinel) << "";
    launch({"--no-restore"});
    ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
    delegate->openURLs({"tamb://wait?s=" + encodeBase64URLString(sentinel) + "&f=" + encodeBase64URLString(file)});
    WorkspaceWindow *window = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (WorkspaceWindow *each : delegate->windowsFrontFirst())
            if (each->model()->openFilePaths().contains(AppModel::canonicalURL(file))) window = each;
        return window != nullptr;
    }));
    EXPECT_TRUE(std::filesystem::exists(sentinel));
    window->close();
    EXPECT_FALSE(std::filesystem::exists(sentinel)) << "its tab closed with its window";
    EXPECT_TRUE(delegate->cliWait().pending().empty());
}

} // namespace
} // namespace tamb::shell

#include "editor/model/EditorPane.h"

namespace tamb::shell {
namespace {

TEST_F(LaunchFixture, QuittingWritesALargeUnsavedTextToItsBackup)
{
    launch({"--no-restore"});
    ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
    auto model = delegate->windowsFrontFirst().front()->model();
    auto pane = model->activeDocumentPane();
    ASSERT_TRUE(pane && pane->hasDocument());
    const std::string text(70000, 'x');
    // Typed into the editor: the editor's text is what a quit saves.
    ASSERT_EQ(typeInEditor(*delegate->windowsFrontFirst().front(), text), text);
    delegate->terminationWork(AppDelegate::normalHoldSeconds);
    size_t backups = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder + "/buffers")) {
        std::ifstream in(entry.path());
        backups += std::string(std::istreambuf_iterator<char>(in), {}) == text;
    }
    EXPECT_EQ(backups, 1u) << "the text is on disk, not only in memory";
    DefaultsStore reread(folder + "/defaults.json");
    EXPECT_EQ(reread.stringArray("openWorkspaces"), (std::vector<std::string>{model->untitledStoreKey()}));
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

TEST_F(LaunchFixture, ClosingTheLastWindowQuitsAndKeepsItForTheNextLaunch)
{
    const std::string a = makeFolder("alpha"), b = makeFolder("beta");
    defaults->setStringArray("openWorkspaces", {a, b});
    defaults->setString("lastRootPath", b);
    launch({});
    ASSERT_TRUE(runUntil([&] { return roots().size() == 2 && !roots().front().empty(); }));
    int quits = 0;
    delegate->quit = [&] { ++quits; };
    WorkspaceWindow *alpha = nullptr, *beta = nullptr;
    for (WorkspaceWindow *window : delegate->windowsFrontFirst()) (window->model()->root()->url == a ? alpha : beta) = window;
    ASSERT_TRUE(alpha && beta);
    alpha->close();
    ASSERT_TRUE(runUntil([&] { return defaults->stringArray("openWorkspaces") == std::vector<std::string>{b}; }));
    EXPECT_EQ(quits, 0);
    beta->close();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(defaults->stringArray("openWorkspaces"), (std::vector<std::string>{b})) << "the last window comes back next time";
    EXPECT_TRUE(delegate->terminated());
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

// However a folder is opened by its path, its window leaves the restoring
// state, so what is typed there is saved and comes back at the next launch.
TEST_F(LaunchFixture, AFolderOpenedByPathSavesWhatIsTypedAndGetsItBack)
{
    enum class Path { LaunchArgument, SecondTamb, OpenPanelChoice, OpenRecent, OpenPanelInAFullWindow };
    for (Path path : {Path::LaunchArgument, Path::SecondTamb, Path::OpenPanelChoice, Path::OpenRecent, Path::OpenPanelInAFullWindow}) {
        SCOPED_TRACE(int(path));
        reopenStores(true);
        const std::string project = makeFolder("project" + std::to_string(int(path)));
        const std::string file = project + "/notes.txt";
        std::ofstream(file) << "saved\n";

        switch (path) {
        case Path::LaunchArgument:
            relaunch({project});
            break;
        case Path::SecondTamb: {
            relaunch({"--no-restore"});
            ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
            InstanceRequest request;
            request.workingDirectory = folder;
            request.arguments = {project};
            delegate->handleInstanceRequest(request);
            break;
        }
        case Path::OpenPanelChoice:
            relaunch({"--no-restore"});
            ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
            // What the open panel does with the folder the user chose.
            delegate->router().openURL(project);
            break;
        case Path::OpenRecent: {
            defaults->pushRecent(project + "/", "recentFolders", 10);
            relaunch({"--no-restore"});
            ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
            const std::vector<MenuEntry> recent = delegate->openRecentItems();
            ASSERT_FALSE(recent.empty());
            EXPECT_TRUE(delegate->commands().perform(recent.front()));
            break;
        }
        case Path::OpenPanelInAFullWindow: {
            const std::string other = makeFolder("other");
            relaunch({other});
            ASSERT_TRUE(runUntil([&] { return windowShowing(other) != nullptr; }));
            delegate->router().openURL(project);
            break;
        }
        }
        WorkspaceWindow *window = restoredWindow(project);
        ASSERT_TRUE(window) << "the window leaves the restoring state";
        auto model = window->model();
        EXPECT_TRUE(model->launchOpenSettled());
        delegate->router().openURL(file);
        ASSERT_TRUE(runUntil([&] {
            auto pane = model->activeDocumentPane();
            return pane && pane->openedURL() == file;
        }));
        const std::string typed = typeInEditor(*window, "typed ");
        ASSERT_EQ(typed, "typed saved\n");
        // What SIGTERM runs.
        delegate->terminationWork(AppDelegate::normalHoldSeconds);

        relaunch({});
        window = restoredWindow(project);
        ASSERT_TRUE(window) << "the folder's window comes back";
        EXPECT_EQ(window->windowTitle().toStdString(), "project" + std::to_string(int(path)) + " \u2013 notes.txt");
        auto back = window->model()->activeDocumentPane();
        ASSERT_TRUE(back && back->openedURL() == file);
        EXPECT_EQ(back->text(), typed) << "the unsaved text is back";
        EXPECT_TRUE(window->model()->tabIsDirty(*back->activeTab()));
    }
}

// A restore loads only each pane's active tab; the other document tabs
// of the pane are parsed in the background (their text decoded there too,
// not on the main thread), and the parse waits in the tab for its first
// showing, stamped with the text it was made for.
TEST_F(LaunchFixture, ARestoredBackgroundTabHoldsItsParseBeforeItIsShown)
{
    const std::string project = makeFolder("warm");
    const std::string first = project + "/first.py", second = project + "/second.py";
    std::ofstream(first) << "def first():\n    return 1\n";
    std::ofstream(second) << "def second():\n    return 2\n";
    ASSERT_NO_FATAL_FAILURE(launchWithTabsAndEnd(project, {first, second}));
    WorkspaceWindow *window = nullptr;

    const BackgroundTabDecodes before = backgroundTabDecodes();
    relaunch({});
    window = restoredWindow(project);
    ASSERT_TRUE(window);
    auto pane = window->model()->activeDocumentPane();
    ASSERT_TRUE(pane && pane->openedURL() == second);
    const std::shared_ptr<EditorTab> background = tabOf(*pane, first);
    ASSERT_TRUE(background) << "the first file's tab comes back behind the second";
    ASSERT_FALSE(pane->isActive(*background));
    ASSERT_TRUE(runUntil([&] { return background->cachedParse != nullptr; })) << "the background tab is parsed";
    EXPECT_EQ(background->cachedParse->length, int64_t(std::string("def first():\n    return 1\n").size()));
    EXPECT_EQ(background->cachedParse->textVersion, background->textVersion) << "stamped with the text it parsed";
    EXPECT_TRUE(background->cachedParse->tree && *background->cachedParse->tree);
    EXPECT_FALSE(pane->activeTab()->cachedParse) << "the shown tab's parse is its editor's";
    const BackgroundTabDecodes after = backgroundTabDecodes();
    EXPECT_EQ(after.onMain, before.onMain) << "no text decoded on the main thread";
    // (Another test's restore may still be decoding: at least this one.)
    EXPECT_GE(after.offMain, before.offMain + 1) << "the background tab's text, on a worker";
}

// The tabs behind a restored window's front one have their colouring
// queries compiled on workers: the highlighter that parses such a tab
// ahead, made on the main thread, compiled its language's queries there as
// it was made (or waited there for the restore's own compile of them, which
// a loaded machine stretches to hundreds of milliseconds), and the tab's
// first band, once Ctrl+Page Up brought it to the front, compiled the copy
// of the highlights query that a long module's band walks.
TEST_F(LaunchFixture, TheRestoredTabsBehindCompileTheirQueriesOffTheMainThread)
{
    const std::string project = makeFolder("behind");
    const std::string front = project + "/front.c", behind = project + "/behind.py";
    std::ofstream(front) << "int front(void)\n{\n    return 1;\n}\n";
    {
        std::ofstream out(behind);
        for (int n = 0; n < 3000; ++n) out << "def function_" << n << "(value):\n    return value * " << n << "  # note\n\n";
    }
    ASSERT_NO_FATAL_FAILURE(launchWithTabsAndEnd(project, {behind, front}));
    WorkspaceWindow *window = nullptr;

    // As in a fresh process on a loaded machine: Python's queries are not
    // compiled yet, and a worker's compile of them takes its time.
    syntax::forgetLanguageQueriesForTesting(wordloom::TreeSitterLanguage::python);
    std::mutex lock;
    std::vector<std::string> onMain;
    bool copied = false;
    syntax::setSyntaxPerfLog([&](const std::string &line) {
        if (line.find("(python)") == std::string::npos) return;
        std::lock_guard<std::mutex> hold(lock);
        if (line.starts_with("[launch] compile colouring patterns (python) ")) copied = true;
        if (isMainThread()) onMain.push_back(line);
    });
    wordloom::TreeSitterModel::setComputeHookForTesting([](wordloom::TreeSitterLanguage id) {
        if (id == wordloom::TreeSitterLanguage::python && !isMainThread()) std::this_thread::sleep_for(300ms);
    });
    relaunch({});
    // The application's keys, as the user's keyboard reaches them.
    ApplicationKeysFilter keys(*delegate);
    window = restoredWindow(project);
    ASSERT_TRUE(window);
    auto pane = window->model()->activeDocumentPane();
    ASSERT_TRUE(pane && pane->openedURL() == front);
    const std::shared_ptr<EditorTab> background = tabOf(*pane, behind);
    ASSERT_TRUE(background) << "the module's tab comes back behind";
    EXPECT_TRUE(runUntil([&] { return background->cachedParse != nullptr; }, 30s)) << "the tab behind is parsed ahead";

    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; }))
        << "the restored window holds no keyboard";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return window->model()->activeDocumentPane()->openedURL() == behind; }));
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(content);
    NativeEditorView *editor = nullptr;
    const bool coloured = runUntil(
        [&] {
            EditorColumn *column = content->detail()->column(window->model()->activePaneID());
            editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
            if (!editor || !editor->textView() || !editor->coordinator().showsPaneDocument()) return false;
            const syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
            std::lock_guard<std::mutex> hold(lock);
            return copied && highlighter.query() && highlighter.parsedLength() == editor->textView()->textStorage()->length() &&
                   !highlighter.pendingPrepareGen();
        },
        30s);
    wordloom::TreeSitterModel::setComputeHookForTesting({});
    syntax::setSyntaxPerfLog({});
    EXPECT_TRUE(coloured) << "the module in front is parsed, with the copy its band walks";
    std::string lines;
    for (const std::string &line : onMain) lines += line + "\n";
    EXPECT_TRUE(onMain.empty()) << "compiled or waited for on the main thread:\n" << lines;
}

// A restored window draws its pane's tabs with the text of the long module
// in front, not the frame before it: the frame asked for as the pane came
// in was drawn before the editor read the module (its first screen parsed
// at once), the tabs over an empty editor, and held the text back by as
// long as drawing that frame took.
TEST_F(LaunchFixture, ARestoredWindowDrawsItsTabsWithTheLongModuleInFront)
{
    const std::string project = makeFolder("first-frame");
    const std::string front = project + "/large.py";
    ASSERT_NO_FATAL_FAILURE(launchWithLongModuleInFrontAndEnd(project, front));

    // What a window of the folder draws, from the launch on: each paint once
    // its pane holds the two tabs, and whether its editor holds any text.
    struct Frames final : QObject {
        std::string project;
        int withTabs = 0;
        int withTabsAndNoText = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *painted = event->type() == QEvent::Paint ? qobject_cast<QWidget *>(watched) : nullptr;
            auto *window = painted ? dynamic_cast<WorkspaceWindow *>(painted->window()) : nullptr;
            const bool ours = window && window->model() && window->model()->root() && window->model()->root()->url == project;
            const auto pane = ours ? window->model()->activeDocumentPane() : nullptr;
            if (!pane || pane->tabs().size() != 2) return false;
            ++withTabs;
            auto *content = dynamic_cast<ContentView *>(window->centralWidget());
            EditorColumn *column = content ? content->detail()->column(pane->id) : nullptr;
            auto *editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
            if (!editor || !editor->textView() || editor->textView()->textStorage()->length() == 0) ++withTabsAndNoText;
            return false;
        }
    } frames;
    frames.project = project;
    qApp->installEventFilter(&frames);
    relaunch({});
    WorkspaceWindow *window = nullptr;
    const bool shown = runUntil([&] {
        window = windowShowing(project);
        return window && !window->model()->restoring() && window->model()->activeDocumentPane()->openedURL() == front &&
               frames.withTabs > 0;
    });
    qApp->removeEventFilter(&frames);
    ASSERT_TRUE(shown) << "the restored window never drew its tabs";
    EXPECT_EQ(frames.withTabsAndNoText, 0) << "of " << frames.withTabs << " paints with the restored tabs, " << frames.withTabsAndNoText
                                           << " came while the editor held no text";
}

// The long module in front of a restored window has the prefix its first
// screen is coloured from parsed on a worker as its file is read, not on
// the main thread once its editor takes the text (a fifth of what the
// launch cost the main thread); the first frame that shows the text shows
// it coloured from that tree.
TEST_F(LaunchFixture, TheLongModuleInFrontHasItsFirstScreenParsedAsItsFileIsRead)
{
    const std::string project = makeFolder("parsed-ahead");
    const std::string front = project + "/large.py";
    ASSERT_NO_FATAL_FAILURE(launchWithLongModuleInFrontAndEnd(project, front));

    FirstModuleText first;
    first.project = project;
    const syntax::PrefixParses::Counts before = syntax::PrefixParses::counts();
    WorkspaceWindow *window = relaunchUntilTheModulePaints(first);
    ASSERT_TRUE(window) << "the restored window never drew the module's text";
    EXPECT_EQ(window->model()->activeDocumentPane()->openedURL(), front);
    const syntax::PrefixParses::Counts after = syntax::PrefixParses::counts();
    EXPECT_EQ(after.parsedOnMainThread, before.parsedOnMainThread) << "the module's prefix was parsed on the main thread";
    EXPECT_EQ(after.parsedAhead, before.parsedAhead + 1);
    EXPECT_EQ(after.taken, before.taken + 1) << "the editor took the prefix parsed ahead";
    EXPECT_TRUE(first.keyword && first.keyword != first.name) << "the first frame of the text shows \"def\" in the name's colour";
}

// Handing the windows the application's icon sends every size of it to the
// display (a few milliseconds of the main thread): a launch that restores a
// long module does it once the module's text has painted, never between
// the window's first frame and the text's, and does it still.
TEST_F(LaunchFixture, TheWindowsTakeTheIconOnceTheRestoredTextHasPainted)
{
    const std::string project = makeFolder("icon-after-text");
    const std::string front = project + "/large.py";
    ASSERT_NO_FATAL_FAILURE(launchWithLongModuleInFrontAndEnd(project, front));
    QApplication::setWindowIcon(QIcon());
    FirstModuleText first;
    first.project = project;
    qApp->installEventFilter(&first);
    relaunch({});
    // As the program's start hands the icon over once its images are drawn.
    setAppIconOnceAWindowShows(appIconImages(), [this] { return delegate->launchShown(); });
    const bool shown = runUntil([&] {
        WorkspaceWindow *window = windowShowing(project);
        return window && !window->model()->restoring() && first.seen;
    });
    qApp->removeEventFilter(&first);
    ASSERT_TRUE(shown) << "the restored window never drew the module's text";
    EXPECT_FALSE(first.iconSet) << "the icon was handed over before the restored text painted";
    EXPECT_TRUE(runUntil([] { return !QApplication::windowIcon().isNull(); })) << "the windows never took the icon";
    EXPECT_EQ(QApplication::windowIcon().availableSizes().size(), appIconImages().size());
}

// Qt's large fills wake one of its pool's threads each while the launch
// paints its first frames, the restored text's among them, and as many as
// the pool had once that text has painted.
TEST_F(LaunchFixture, QtsFillsWakeOneThreadUntilTheRestoredTextHasPainted)
{
    const std::string project = makeFolder("fills-after-text");
    const std::string front = project + "/large.py";
    ASSERT_NO_FATAL_FAILURE(launchWithLongModuleInFrontAndEnd(project, front));
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    ASSERT_GT(threads, 1) << "a pool of one thread from the start tells nothing";
    FirstModuleText first;
    first.project = project;
    int threadsAtTheText = 0;
    first.onSeen = [&](const EditorPane &) { threadsAtTheText = pool->maxThreadCount(); };
    qApp->installEventFilter(&first);
    relaunch({});
    // As the program's start does, before its first window; the bound far
    // beyond what a loaded machine's launch takes.
    oneFillThreadUntilTheLaunchShows([this] { return delegate->launchShown(); }, std::chrono::minutes(10));
    EXPECT_EQ(pool->maxThreadCount(), 1);
    const bool shown = runUntil([&] {
        WorkspaceWindow *window = windowShowing(project);
        return window && !window->model()->restoring() && first.seen;
    });
    qApp->removeEventFilter(&first);
    ASSERT_TRUE(shown) << "the restored window never drew the module's text";
    EXPECT_EQ(threadsAtTheText, 1) << "the restored text's first frame spread its fills over the pool's threads";
    EXPECT_TRUE(runUntil([&] { return pool->maxThreadCount() == threads; })) << "the pool never had its threads back";
}

// A launch that never shows all it restores has the pool's threads back
// after the bound all the same.
TEST_F(LaunchFixture, QtsFillsHaveThePoolsThreadsBackAfterTheBoundWhenTheLaunchNeverShows)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    ASSERT_GT(threads, 1) << "a pool of one thread from the start tells nothing";
    oneFillThreadUntilTheLaunchShows([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(pool->maxThreadCount(), 1);
    EXPECT_TRUE(runUntil([&] { return pool->maxThreadCount() == threads; })) << "the pool never had its threads back";
}

// The warm-up of the tabs behind a restored long module (their languages'
// queries compiled, their texts decoded and parsed, on workers) would take
// the processors the module's first frame waits for: it begins once the
// module's text has painted, and the tab behind is parsed ahead still.
TEST_F(LaunchFixture, TheTabsBehindTheRestoredTextWarmUpOnceItHasPainted)
{
    const std::string project = makeFolder("warm-after-text");
    const std::string front = project + "/large.py", behind = project + "/behind.rb";
    ASSERT_NO_FATAL_FAILURE(launchWithLongModuleInFrontAndEnd(project, front, "behind.rb", "def behind(value)\n  value * 2\nend\n"));

    // As in a fresh process: Ruby's queries, for the tab behind only, are
    // not compiled yet (once the first session's compile of them is over).
    computeQueue().waitUntilIdleBlocking();
    syntax::forgetLanguageQueriesForTesting(wordloom::TreeSitterLanguage::ruby);
    std::atomic<bool> rubyCompiled{false};
    wordloom::TreeSitterModel::setComputeHookForTesting([&rubyCompiled](wordloom::TreeSitterLanguage id) {
        if (id == wordloom::TreeSitterLanguage::ruby) rubyCompiled = true;
    });
    struct HookGone {
        ~HookGone() { wordloom::TreeSitterModel::setComputeHookForTesting({}); }
    } hookGone;
    FirstModuleText first;
    first.project = project;
    bool compiledBeforeText = false, parsedBeforeText = false;
    first.onSeen = [&](const EditorPane &pane) {
        compiledBeforeText = rubyCompiled;
        const std::shared_ptr<EditorTab> tab = tabOf(pane, behind);
        parsedBeforeText = tab && tab->cachedParse;
    };
    WorkspaceWindow *window = relaunchUntilTheModulePaints(first);
    ASSERT_TRUE(window) << "the restored window never drew the module's text";
    EXPECT_FALSE(compiledBeforeText) << "Ruby's queries, for the tab behind, compiled before the module's text painted";
    EXPECT_FALSE(parsedBeforeText) << "the tab behind was parsed before the module's text painted";
    EXPECT_TRUE(first.keyword && first.keyword != first.name) << "the first frame of the text shows \"def\" in the name's colour";

    auto pane = window->model()->activeDocumentPane();
    ASSERT_TRUE(pane && pane->openedURL() == front);
    const std::shared_ptr<EditorTab> background = tabOf(*pane, behind);
    ASSERT_TRUE(background) << "the Ruby file's tab comes back behind the module";
    EXPECT_TRUE(runUntil([&] { return background->cachedParse != nullptr; }, 30s)) << "the tab behind is parsed ahead";
    EXPECT_TRUE(rubyCompiled) << "Ruby's queries were compiled for the tab behind";
    EXPECT_FALSE(pane->isActive(*background));
}

// A window's editor given a language whose queries are not compiled yet
// (the second pane of a restored split, the window a later `tamb FILE`
// opens, a coloring chosen from the palette) has them compiled on a worker:
// the view shows its text plain meanwhile and takes its colours when they
// land. A chosen coloring compiled them on the main thread, stalling the
// window (for hundreds of milliseconds on a loaded machine).
enum class NewColouring { RestoredSplit, SecondWindow, ChosenInThePalette };

std::string newColouringName(const ::testing::TestParamInfo<NewColouring> &row)
{
    switch (row.param) {
    case NewColouring::RestoredSplit: return "RestoredSplit";
    case NewColouring::SecondWindow: return "SecondWindow";
    case NewColouring::ChosenInThePalette: return "ChosenInThePalette";
    }
    return "?";
}

struct NewColouringQueries : LaunchFixture, ::testing::WithParamInterface<NewColouring> {};

TEST_P(NewColouringQueries, CompileOffTheMainThreadAndColourTheTextWhenTheyLand)
{
    const NewColouring way = GetParam();
    const std::string project = makeFolder("views");
    const std::string other = makeFolder("other");
    const std::string front = project + (way == NewColouring::ChosenInThePalette ? "/module.txt" : "/front.c");
    const std::string module = way == NewColouring::ChosenInThePalette ? front
                               : way == NewColouring::SecondWindow    ? other + "/module.py"
                                                                       : project + "/module.py";
    std::ofstream(front) << "int front(void)\n{\n    return 1;\n}\n";
    {
        std::ofstream out(module);
        for (int n = 0; n < 3000; ++n) out << "def function_" << n << "(value):\n    return value * " << n << "  # note\n\n";
    }
    launch({project});
    WorkspaceWindow *window = nullptr;
    window = restoredWindow(project);
    ASSERT_TRUE(window);
    window->model()->openFile(front);
    ASSERT_TRUE(runUntil([&] {
        auto pane = window->model()->activeDocumentPane();
        return pane && pane->openedURL() == front;
    }));
    if (way == NewColouring::RestoredSplit) {
        // The session to come back to: the module in a pane beside the C file.
        window->model()->panesAndTabs().splitEditor(SplitOrientation::Horizontal);
        ASSERT_TRUE(runUntil([&] { return window->model()->panes().size() == 2; }));
        AppModel::OpenRequest request;
        request.pane = window->model()->activePane();
        window->model()->openFile(module, request);
        ASSERT_TRUE(runUntil([&] {
            auto pane = window->model()->activeDocumentPane();
            return pane && pane->openedURL() == module;
        }));
        delegate->terminationWork(AppDelegate::normalHoldSeconds);
    }

    // As in a fresh process on a loaded machine: Python's queries are not
    // compiled yet, and a worker's compile of them takes its time.
    syntax::forgetLanguageQueriesForTesting(wordloom::TreeSitterLanguage::python);
    std::mutex lock;
    std::vector<std::string> onMain;
    syntax::setSyntaxPerfLog([&](const std::string &line) {
        if (line.find("(python)") == std::string::npos || !isMainThread()) return;
        std::lock_guard<std::mutex> hold(lock);
        onMain.push_back(line);
    });
    wordloom::TreeSitterModel::setComputeHookForTesting([](wordloom::TreeSitterLanguage id) {
        if (id == wordloom::TreeSitterLanguage::python && !isMainThread()) std::this_thread::sleep_for(300ms);
    });
    WorkspaceWindow *shown = window;
    std::unique_ptr<ApplicationKeysFilter> keys;
    switch (way) {
    case NewColouring::RestoredSplit:
        relaunch({});
        shown = restoredWindow(project);
        ASSERT_TRUE(shown);
        break;
    case NewColouring::SecondWindow: {
        // `tamb module.py` typed in the other folder, handed over on the
        // instance channel while this window goes on with its loop.
        const std::string socket = folder + "/instance.sock";
        ASSERT_TRUE(delegate->listenForInstances(socket));
        InstanceRequest request;
        request.workingDirectory = other;
        request.arguments = {"module.py"};
        std::future<std::optional<JSONValue>> reply =
            std::async(std::launch::async, [socket, request] { return sendToRunningInstance(socket, request); });
        ASSERT_TRUE(runUntil([&] { return reply.wait_for(0s) == std::future_status::ready; })) << "the instance did not answer";
        shown = nullptr;
        ASSERT_TRUE(runUntil([&] {
            for (WorkspaceWindow *each : delegate->windowsFrontFirst())
                if (each != window)
                    if (auto pane = each->model()->activeDocumentPane(); pane && pane->openedURL() == module) shown = each;
            return shown != nullptr;
        })) << "no window shows the module";
        break;
    }
    case NewColouring::ChosenInThePalette: {
        // The application's keys, as the user's keyboard reaches them.
        keys = std::make_unique<ApplicationKeysFilter>(*delegate);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; }))
            << "the window holds no keyboard";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        auto palette = [&] { return quickOpenOf(window); };
        ASSERT_TRUE(runUntil([&] { return palette() && palette()->isVisible() && palette()->field()->hasFocus(); }));
        QTest::keyClicks(palette()->field(), "Python Syntax Coloring");
        ASSERT_TRUE(runUntil([&] {
            const auto &offered = window->model()->quickOpen().commandResults();
            return !offered.empty() && offered.front().id == "editor.syntax.python";
        })) << "the palette offers Python's coloring first";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        break;
    }
    }
    auto *content = dynamic_cast<ContentView *>(shown->centralWidget());
    ASSERT_TRUE(content);
    NativeEditorView *editor = nullptr;
    std::optional<wordloom::Rgba> keyword, name;
    const bool coloured = runUntil(
        [&] {
            editor = nullptr;
            for (const auto &pane : shown->model()->panes())
                if (pane->openedURL() == module)
                    if (EditorColumn *column = content->detail()->column(pane->id))
                        editor = dynamic_cast<NativeEditorView *>(column->contentView());
            if (!editor || !editor->textView() || !editor->coordinator().showsPaneDocument()) return false;
            const syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
            if (!highlighter.query() || highlighter.parsedLength() != editor->textView()->textStorage()->length()) return false;
            keyword = editor->textView()->textStorage()->attributes(0).foreground;
            name = editor->textView()->textStorage()->attributes(4).foreground;
            return keyword && keyword != name;
        },
        30s);
    wordloom::TreeSitterModel::setComputeHookForTesting({});
    syntax::setSyntaxPerfLog({});
    EXPECT_TRUE(coloured) << "the module's editor colours \"def\" apart from the name";
    std::lock_guard<std::mutex> hold(lock);
    std::string lines;
    for (const std::string &line : onMain) lines += line + "\n";
    EXPECT_TRUE(onMain.empty()) << "compiled or waited for on the main thread:\n" << lines;
}

INSTANTIATE_TEST_SUITE_P(Ways, NewColouringQueries,
                         ::testing::Values(NewColouring::RestoredSplit, NewColouring::SecondWindow, NewColouring::ChosenInThePalette),
                         newColouringName);

} // namespace
} // namespace tamb::shell

#include <QtCore/QTimer>
#include "ApplicationLoop.h"
#include <QtWidgets/QMessageBox>

namespace tamb::shell {
namespace {

const MenuEntry *menuEntry(const std::vector<MenuEntry> &entries, const std::string &action)
{
    for (const MenuEntry &entry : entries) {
        if (entry.action == action) return &entry;
        if (const MenuEntry *found = menuEntry(entry.submenu, action)) return found;
    }
    return nullptr;
}

// While it lives, every question the application shows is declined (as
// Escape does) and its text kept.
struct QuestionsDeclined {
    std::vector<std::string> asked;
    QTimer watcher;
    QuestionsDeclined()
    {
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                    asked.push_back(box->text().toStdString());
                    box->reject();
                }
        });
        watcher.start(20);
    }
};

// Quit ends the application with every window as it stands: no window is
// closed on its own, so none asks, and all of them come back.
TEST_F(LaunchFixture, QuitKeepsEveryWindowAndAsksNothing)
{
    launch({"--no-restore"});
    ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
    WorkspaceWindow *untitled = delegate->windowsFrontFirst().front();
    const std::string untitledKey = untitled->model()->untitledStoreKey();
    ASSERT_EQ(typeInEditor(*untitled, "draft"), "draft");
    delegate->terminationWork(AppDelegate::normalHoldSeconds);

    const std::string a = makeFolder("alpha"), b = makeFolder("beta");
    defaults->setStringArray("openWorkspaces", {a, untitledKey, b});
    relaunch({});
    ASSERT_TRUE(runUntil([&] {
        if (delegate->windowsFrontFirst().size() != 3) return false;
        for (WorkspaceWindow *window : delegate->windowsFrontFirst())
            if (window->model()->restoring()) return false;
        return true;
    }));

    QuestionsDeclined questions;
    const std::vector<std::string> &asked = questions.asked;
    const MenuEntry *quitItem = menuEntry(delegate->mainMenu(), "terminate");
    ASSERT_TRUE(quitItem);
    const std::optional<int> ended = runApplicationLoop([&] { delegate->commands().perform(*quitItem); });
    questions.watcher.stop();
    EXPECT_EQ(ended, std::optional<int>(0)) << "the application ended";
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_TRUE(delegate->terminated());
    EXPECT_EQ(delegate->windowsFrontFirst().size(), 3u) << "no window was closed";
    DefaultsStore reread(folder + "/defaults.json");
    EXPECT_EQ(reread.stringArray("openWorkspaces"), (std::vector<std::string>{a, untitledKey, b}));

    relaunch({});
    ASSERT_TRUE(runUntil([&] { return delegate->windowsFrontFirst().size() == 3; }));
    WorkspaceWindow *draft = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (WorkspaceWindow *window : delegate->windowsFrontFirst())
            if (window->model()->untitledStoreKey() == untitledKey && !window->model()->restoring()) draft = window;
        return draft != nullptr;
    }));
    auto pane = draft->model()->activeDocumentPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->text(), "draft") << "the untitled window's text is back";
}

// A window list that does not read as one names no window: the untitled
// records, and the backups of their unsaved text, stay.
TEST_F(LaunchFixture, AMalformedWindowListDeletesNoUntitledWork)
{
    const std::string backup(70000, 'b');
    std::ofstream(folder + "/buffers/BACKUP1.txt") << backup;
    for (const char *list : {R"("untitled:A")", R"(["untitled:B", 3])", R"({"x": 1})"}) {
        SCOPED_TRACE(list);
        delegate.reset();
        store.reset();
        defaults.reset();
        std::ofstream(folder + "/defaults.json") << R"({"openWorkspaces": )" << list << R"(, "workspaceStates": {
            "untitled:A": {"groups": [{"openTabs": [{"unsaved": "draft"}]}]},
            "untitled:B": {"groups": [{"openTabs": [{"unsavedFile": "BACKUP1"}]}]}}})";
        relaunch({"--no-restore"});
        ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
        buffers.queue().waitUntilIdleBlocking();
        const WorkspaceStore::StateMap states = store->load(*defaults);
        EXPECT_TRUE(states.contains("untitled:A"));
        EXPECT_TRUE(states.contains("untitled:B"));
        std::ifstream in(folder + "/buffers/BACKUP1.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), backup) << "the backup is still there";
    }
}

// The launch's sweep of week-old temporary clones looks at them off the
// main thread: an application that goes while git still looks (a quit, or
// here the delegate given up as a relaunch gives it up, its store going
// next) leaves the record to the next launch and writes nothing through
// the store; a launch that stays forgets the expired entries.
TEST_F(LaunchFixture, TheClonesSweepOfALaunchThatWentWritesNothingThroughItsStore)
{
    const std::optional<std::string> clones = GitCloneTask::clonesFolder();
    ASSERT_TRUE(clones);
    const std::string old = *clones + "/old-clone";
    const Date now = Date::fromReference(Clock::system().secondsSinceReferenceDate());
    GitCloneTask::recordEphemeral(old, now.addingSeconds(-GitCloneTask::kEphemeralLifetime - 60), *defaults);
    const JSONValue recorded = *defaults->value(GitCloneTask::kEphemeralClonesKey);

    // Every worker of the compute queue is held: the sweep waits behind them.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding{0};
    const int workers = computeQueue().maxConcurrentOperationCount();
    for (int worker = 0; worker < workers; ++worker)
        computeQueue().async([released, &holding] {
            ++holding;
            released.wait();
        });
    ASSERT_TRUE(runUntil([&] { return holding == workers; })) << holding << " of " << workers << " workers held";
    launch({"--no-restore"});
    delegate.reset();
    release.set_value();
    computeQueue().waitUntilIdleBlocking();
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(*defaults->value(GitCloneTask::kEphemeralClonesKey), recorded) << "written after its application went";

    launch({"--no-restore"});
    EXPECT_TRUE(runUntil([&] {
        const std::optional<JSONValue> record = defaults->value(GitCloneTask::kEphemeralClonesKey);
        return record && record->isObject() && !record->find(old);
    })) << "the expired entry is still recorded";
}

TEST_F(LaunchFixture, NewTerminalAndAssistantWindowsOpenWhatTheyName)
{
    launch({"--no-restore"});
    ASSERT_TRUE(runUntil([&] { return delegate->windowsFrontFirst().size() == 1; }));
    for (const auto &[action, kind] : {std::pair{"newTerminalWindow", TabKind::Terminal}, std::pair{"newAssistantWindow", TabKind::Assistant}}) {
        SCOPED_TRACE(action);
        const size_t before = delegate->windowsFrontFirst().size();
        const MenuEntry *item = menuEntry(delegate->mainMenu(), action);
        ASSERT_TRUE(item);
        EXPECT_TRUE(delegate->commands().perform(*item));
        ASSERT_TRUE(runUntil([&] { return delegate->windowsFrontFirst().size() == before + 1; }));
        const auto &model = delegate->router().models().back();
        const std::vector<std::shared_ptr<EditorTab>> tabs = model->panesAndTabs().allTabs();
        ASSERT_EQ(tabs.size(), 1u);
        EXPECT_EQ(tabs.front()->kind, kind);
        EXPECT_TRUE(model->sidebarCollapsed());
    }
    // Ctrl+Alt+`, pressed in a window, opens a terminal window too.
    const size_t before = delegate->windowsFrontFirst().size();
    QTest::keyClick(delegate->windowsFrontFirst().front(), Qt::Key_QuoteLeft, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return delegate->windowsFrontFirst().size() == before + 1; }));
    const std::vector<std::shared_ptr<EditorTab>> tabs = delegate->router().models().back()->panesAndTabs().allTabs();
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs.front()->kind, TabKind::Terminal);
}


// ---- the settings store's failures, as the windows tell them

// The warning pill in the corner of the window's active pane, while it
// shows.
EditorWarningPill *shownWarningPill(WorkspaceWindow &window)
{
    auto *content = dynamic_cast<ContentView *>(window.centralWidget());
    EditorColumn *column = content ? content->detail()->column(window.model()->activePaneID()) : nullptr;
    auto *pills = column ? dynamic_cast<PaneCornerPills *>(column->cornerPills()) : nullptr;
    EditorWarningPill *pill = pills ? pills->warningPill() : nullptr;
    return pill && pill->isVisible() && pill->shown() ? pill : nullptr;
}

QMessageBox *shownQuestion()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) return box;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) return box;
    return nullptr;
}

void clickButton(QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons())
        if (button->text() == text) {
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

struct StoreFailureFixture : LaunchFixture {
    std::string settings = folder + "/defaults.json";
    // The settings file's place is taken by a folder: no write can replace
    // it, whoever runs the test.
    void blockSettings()
    {
        std::error_code ignored;
        std::filesystem::remove(settings, ignored);
        std::filesystem::create_directory(settings);
    }
    void unblockSettings() { std::filesystem::remove(settings); }
};

// An untitled window's text while the settings file cannot be written:
// the window says so at once (and again after a write that worked), the
// Quit asks and keeps the window open when told to, and once the file can
// be written the quit ends at once with the text on disk.
TEST_F(StoreFailureFixture, AFailedSettingsWriteIsSaidAtOnceAndTheQuitKeepsTheWindowUntilItLands)
{
    launch({"--no-restore"});
    ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
    WorkspaceWindow *window = delegate->windowsFrontFirst().front();
    const std::string key = window->model()->untitledStoreKey();
    blockSettings();
    ASSERT_EQ(typeInEditor(*window, "draft"), "draft");
    EditorWarningPill *pill = nullptr;
    ASSERT_TRUE(runUntil([&] { return (pill = shownWarningPill(*window)) != nullptr; }, 20s)) << "the failed write is said in the window";
    EXPECT_EQ(pill->labelForTesting()->text(), QStringLiteral("Couldn\u2019t save Tamb\u2019s settings"));

    // Written again: the notice goes.
    unblockSettings();
    ASSERT_TRUE(runUntil([&] { return !shownWarningPill(*window); }, 20s)) << "the notice goes once a write lands";
    EXPECT_FALSE(defaults->writeFailure());

    // Failing again: said again, and its detail names the file.
    blockSettings();
    ASSERT_EQ(typeInEditor(*window, " kept"), "draft kept");
    ASSERT_TRUE(runUntil([&] { return (pill = shownWarningPill(*window)) != nullptr; }, 20s));
    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(pill->isDetailShown());
    QString detail;
    for (QLabel *label : pill->detailForTesting()->findChildren<QLabel *>()) detail += label->text() + "\n";
    EXPECT_TRUE(detail.contains(QString::fromStdString(settings))) << detail.toStdString();
    EXPECT_TRUE(detail.contains(QStringLiteral("tries again"))) << detail.toStdString();
    for (QPushButton *button : pill->detailForTesting()->findChildren<QPushButton *>()) button->click();

    // Quit from the menu: asked why, and Keep Window Open keeps it all.
    int quits = 0;
    delegate->quit = [&] { ++quits; };
    const MenuEntry *quitItem = menuEntry(delegate->mainMenu(), "terminate");
    ASSERT_TRUE(quitItem);
    delegate->commands().perform(*quitItem);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(runUntil([&] { return (box = shownQuestion()) != nullptr; })) << "the quit asks";
    EXPECT_EQ(box->text(), QStringLiteral("Tamb couldn\u2019t save this session"));
    EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(settings))) << box->informativeText().toStdString();
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep Window Open"));
    clickButton(*box, QStringLiteral("Keep Window Open"));
    ASSERT_TRUE(runUntil([&] { return !shownQuestion(); }));
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(delegate->terminated());
    ASSERT_EQ(delegate->windowsFrontFirst().size(), 1u);
    EXPECT_TRUE(window->isVisible()) << "the window stays open";

    // The file can be written again: the quit ends at once, the text on disk.
    unblockSettings();
    delegate->commands().perform(*quitItem);
    EXPECT_FALSE(shownQuestion());
    EXPECT_EQ(quits, 1);
    DefaultsStore reread(settings);
    WorkspaceStore rereadStore(reread, WorkspaceStore::Options{nullptr, nullptr, nullptr, false});
    const WorkspaceState state = rereadStore.state(key, reread);
    ASSERT_FALSE(state.panes.empty());
    ASSERT_FALSE(state.panes[0].openTabs.empty());
    EXPECT_EQ(state.panes[0].openTabs[0].unsaved, "draft kept");
    EXPECT_EQ(reread.stringArray("openWorkspaces"), std::vector<std::string>{key});
}

// Closing the last window is the quit: it asks too, Keep Window Open
// keeps the window, Quit Anyway closes it and ends the application.
TEST_F(StoreFailureFixture, ClosingTheLastWindowAsksWhenTheSessionCannotBeWritten)
{
    const std::string a = makeFolder("alpha");
    std::ofstream(a + "/notes.txt") << "notes\n";
    launch({"--no-restore", "--folder", a});
    ASSERT_TRUE(runUntil([&] { return windowShowing(a) != nullptr; }));
    WorkspaceWindow *window = windowShowing(a);
    window->model()->openFile(a + "/notes.txt");
    ASSERT_EQ(typeInEditor(*window, "edited "), "edited notes\n");
    blockSettings();
    int quits = 0;
    delegate->quit = [&] { ++quits; };
    window->close();
    QMessageBox *box = nullptr;
    ASSERT_TRUE(runUntil([&] { return (box = shownQuestion()) != nullptr; })) << "the close asks";
    EXPECT_EQ(box->text(), QStringLiteral("Tamb couldn\u2019t save this session"));
    clickButton(*box, QStringLiteral("Keep Window Open"));
    ASSERT_TRUE(runUntil([&] { return !shownQuestion(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(quits, 0);

    window->close();
    ASSERT_TRUE(runUntil([&] { return (box = shownQuestion()) != nullptr; })) << "asked again";
    QPointer<WorkspaceWindow> closing(window);
    clickButton(*box, QStringLiteral("Quit Anyway"));
    ASSERT_TRUE(runUntil([&] { return quits == 1; }));
    EXPECT_TRUE(delegate->terminated());
    EXPECT_TRUE(delegate->windowsFrontFirst().empty());
    // The closed window goes now, with its fixture's stores (no event loop
    // of this test deletes it later).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing) << "the window closed";
}

// A damaged settings file is set aside at launch: the first window says
// so and names the file it was kept as.
TEST_F(StoreFailureFixture, ADamagedSettingsFileIsSaidInTheFirstWindowWithWhereItWasKept)
{
    const std::string a = makeFolder("alpha");
    defaults.reset();
    store.reset();
    std::ofstream(settings) << R"({"openWorkspaces": [")" << a << R"("], "recentFolders": [")";
    defaults = std::make_unique<DefaultsStore>(settings);
    store = std::make_unique<WorkspaceStore>(*defaults, WorkspaceStore::Options{nullptr, nullptr, &buffers, false});
    ASSERT_TRUE(defaults->setAsidePath());
    const std::string kept = *defaults->setAsidePath();
    launch({});
    ASSERT_TRUE(runUntil([&] { return !delegate->windowsFrontFirst().empty(); }));
    WorkspaceWindow *window = delegate->windowsFrontFirst().front();
    EditorWarningPill *pill = nullptr;
    ASSERT_TRUE(runUntil([&] { return (pill = shownWarningPill(*window)) != nullptr; }));
    EXPECT_EQ(pill->labelForTesting()->text(), QStringLiteral("Couldn\u2019t read Tamb\u2019s settings"));
    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(pill->isDetailShown());
    QString detail;
    for (QLabel *label : pill->detailForTesting()->findChildren<QLabel *>()) detail += label->text() + "\n";
    EXPECT_TRUE(detail.contains(QString::fromStdString(kept))) << detail.toStdString();
    std::ifstream in(kept);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}).ends_with(R"("recentFolders": [")")) << "kept byte for byte";
    EXPECT_EQ(delegate->windowsFrontFirst().size(), 1u);
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

// What a window holds, as the user tells windows apart: its folder and its
// tabs' kinds, with a document's title.
std::string windowContent(const WorkspaceWindow &window)
{
    const auto &model = window.model();
    std::string content = model->root() ? model->root()->url : "(no folder)";
    for (const auto &pane : model->panes())
        for (const auto &tab : pane->tabs())
            content += " | " + std::string(rawName(tab->kind)) + (tab->kind == TabKind::Document ? ":" + pane->tabTitle(*tab) : "");
    return content;
}

// Windows of every kind opened from the menus and by path, the folder's
// own window closed, then Quit: every window open at Quit comes back with
// what it held.
TEST_F(LaunchFixture, EveryWindowOpenAtQuitComesBackWithWhatItHeld)
{
    const std::string project = makeFolder("project"), other = makeFolder("other"), loose = makeFolder("loose");
    std::ofstream(loose + "/notes.txt") << "notes\n";
    launch({"--no-restore", "--folder", project});
    ASSERT_TRUE(runUntil([&] { return windowShowing(project) != nullptr; }));
    const auto settled = [&](size_t count) {
        return runUntil([&] {
            if (delegate->windowsFrontFirst().size() != count) return false;
            for (WorkspaceWindow *window : delegate->windowsFrontFirst())
                if (window->model()->restoring() || (!window->model()->root() && window->model()->panesAndTabs().allTabs().empty())) return false;
            return true;
        });
    };
    size_t count = 1;
    for (int round = 0; round < 3; ++round)
        for (const char *action : {"newWindow", "newTerminalWindow", "newAssistantWindow"}) {
            SCOPED_TRACE(action);
            const MenuEntry *item = menuEntry(delegate->mainMenu(), action);
            ASSERT_TRUE(item);
            EXPECT_TRUE(delegate->commands().perform(*item));
            ASSERT_TRUE(settled(++count)) << [&] {
                std::string all;
                for (WorkspaceWindow *window : delegate->windowsFrontFirst())
                    all += windowContent(*window) + (window->model()->restoring() ? " (restoring)" : "") + "\n";
                return all;
            }();
        }
    delegate->router().openURL(loose + "/notes.txt");
    ASSERT_TRUE(settled(++count));
    delegate->router().openFolderURL(other, MenuRouter::Target::NewWindow);
    ASSERT_TRUE(runUntil([&] { return windowShowing(other) != nullptr; }));
    windowShowing(project)->close();
    ASSERT_TRUE(runUntil([&] { return windowShowing(project) == nullptr; }));
    std::vector<std::string> open;
    for (WorkspaceWindow *window : delegate->windowsFrontFirst()) open.push_back(windowContent(*window));
    ASSERT_EQ(open.size(), 11u);

    const MenuEntry *quitItem = menuEntry(delegate->mainMenu(), "terminate");
    ASSERT_TRUE(quitItem);
    EXPECT_EQ(runApplicationLoop([&] { delegate->commands().perform(*quitItem); }), std::optional<int>(0));
    DefaultsStore reread(folder + "/defaults.json");
    EXPECT_EQ(reread.stringArray("openWorkspaces").value_or(std::vector<std::string>{}).size(), open.size());

    relaunch({});
    ASSERT_TRUE(runUntil([&] {
        if (delegate->windowsFrontFirst().size() != open.size()) return false;
        for (WorkspaceWindow *window : delegate->windowsFrontFirst())
            if (window->model()->restoring()) return false;
        return true;
    })) << delegate->windowsFrontFirst().size() << " windows came back";
    std::vector<std::string> back;
    for (WorkspaceWindow *window : delegate->windowsFrontFirst()) back.push_back(windowContent(*window));
    std::sort(open.begin(), open.end());
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, open);
}

// What the title band says under the name of the window's active pane.
std::string activePaneSubtitle(const WorkspaceWindow &window)
{
    auto *content = dynamic_cast<ContentView *>(window.centralWidget());
    if (!content) return "<no content>";
    for (PaneTitleView *slot : content->titleBand()->shownSlots())
        if (slot->pane() && slot->pane()->id == window.model()->activePaneID()) return slot->subtitle().toStdString();
    return "<no title>";
}

// When another program deletes a file the window shows, and what the user
// did with the file's tab before.
enum class GoneFile {
    DeletedOpenInFront,   // unedited, in front, deleted while the window shows it
    DeletedOpenBehind,    // unedited, behind another tab, deleted while the window shows it
    // the same, of a file outside the window's folder (no folder watch
    // covers it)
    DeletedOpenBehindOutsideTheFolder,
    DeletedWhileClosed,   // edited, in front, deleted after the quit
    // unedited, in front, deleted and Ctrl+Q pressed at once, before the
    // window heard of it
    DeletedRightBeforeTheQuit,
};

struct GoneFileCase {
    std::string name;
    GoneFile when;
};

void PrintTo(const GoneFileCase &row, std::ostream *out) { *out << row.name; }

struct GoneFileLaunch : LaunchFixture {
    std::unique_ptr<ApplicationKeysFilter> keys;
    ~GoneFileLaunch() override { keys.reset(); }
    void launchWithKeys(std::vector<std::string> arguments)
    {
        keys.reset();
        launch(std::move(arguments));
        keys = std::make_unique<ApplicationKeysFilter>(*delegate);
    }
    void relaunchWithKeys()
    {
        keys.reset();
        reopenStores();
        launchWithKeys({});
    }
    // Ctrl+Q, as the user presses it in the window: the application's loop
    // ends; the texts of the questions shown meanwhile, each declined.
    std::vector<std::string> quitByKeys(WorkspaceWindow &window)
    {
        QuestionsDeclined questions;
        const std::optional<int> ended = runApplicationLoop([&] {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == &window ? focus : static_cast<QWidget *>(&window), Qt::Key_Q, Qt::ControlModifier);
        });
        questions.watcher.stop();
        EXPECT_EQ(ended, std::optional<int>(0)) << "Ctrl+Q did not end the application";
        return questions.asked;
    }
    // The editor of the window's active pane once it shows the pane's
    // document, or null.
    static NativeEditorView *shownEditor(WorkspaceWindow &window)
    {
        auto *content = dynamic_cast<ContentView *>(window.centralWidget());
        EditorColumn *column = content ? content->detail()->column(window.model()->activePaneID()) : nullptr;
        auto *editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        return editor && editor->textView() && editor->coordinator().showsPaneDocument() ? editor : nullptr;
    }
    static std::string editorText(NativeEditorView *editor)
    {
        return editor ? utf8FromUtf16(editor->textView()->textStorage()->string()) : "<no editor>";
    }
    // A launch on `project` with `file` opened, once its editor shows `text`.
    void launchShowing(const std::string &project, const std::string &file, const std::string &text, WorkspaceWindow *&window,
                       NativeEditorView *&editor)
    {
        launchWithKeys({"--no-restore", "--folder", project});
        window = restoredWindow(project);
        ASSERT_TRUE(window);
        delegate->router().openURL(file);
        ASSERT_TRUE(runUntil([&] {
            editor = shownEditor(*window);
            return editor && !editor->coordinator().initialRestorePending && editorText(editor) == text &&
                   window->model()->activeDocumentPane()->openedURL() == file;
        })) << "the editor shows \"" << editorText(editor) << "\"";
    }
};

struct GoneFileRestore : GoneFileLaunch, ::testing::WithParamInterface<GoneFileCase> {};

// A file's tab whose file another program deleted (a moment before Ctrl+Q
// too, before the window heard of it): through a quit (which
// asks nothing) and a relaunch, the tab comes back holding the text and
// says the file is gone; Ctrl+W asks before it drops the text.
TEST_P(GoneFileRestore, TheTabKeepsTheTextThroughAQuitAndSaysTheFileIsGone)
{
    const GoneFileCase &row = GetParam();
    const bool behind = row.when == GoneFile::DeletedOpenBehind || row.when == GoneFile::DeletedOpenBehindOutsideTheFolder;
    const std::string project = makeFolder("project"), other = project + "/other.txt";
    const std::string file = (row.when == GoneFile::DeletedOpenBehindOutsideTheFolder ? makeFolder("elsewhere") : project) + "/notes.txt";
    const std::string text = "the only copy\n";
    std::ofstream(file) << text;
    std::ofstream(other) << "other\n";
    launchWithKeys({"--no-restore", "--folder", project});
    WorkspaceWindow *window = nullptr;
    window = restoredWindow(project);
    ASSERT_TRUE(window);
    if (row.when == GoneFile::DeletedOpenBehindOutsideTheFolder) window->model()->openFile(file, AppModel::OpenRequest{});
    else delegate->router().openURL(file);
    ASSERT_TRUE(runUntil([&] { return window->model()->activeDocumentPane() && window->model()->activeDocumentPane()->openedURL() == file; }));
    std::string expected = text;
    if (row.when == GoneFile::DeletedWhileClosed) expected = typeInEditor(*window, "mine ");
    ASSERT_EQ(expected, row.when == GoneFile::DeletedWhileClosed ? "mine " + text : text);
    if (behind) {
        AppModel::OpenRequest request;
        request.newTab = true;
        window->model()->openFile(other, request);
        ASSERT_TRUE(runUntil([&] { return window->model()->activeDocumentPane()->openedURL() == other; }));
    }
    const auto tabOfFile = [&](WorkspaceWindow &shown) -> std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>> {
        for (const auto &pane : shown.model()->panes())
            for (const auto &tab : pane->tabs())
                if (pane->urlForTab(*tab) == file) return {pane, tab};
        return {};
    };
    if (row.when == GoneFile::DeletedRightBeforeTheQuit) {
        std::filesystem::remove(file);
    } else if (row.when != GoneFile::DeletedWhileClosed) {
        std::filesystem::remove(file);
        if (row.when == GoneFile::DeletedOpenInFront)
            ASSERT_TRUE(runUntil([&] { return activePaneSubtitle(*window) == "Deleted on disk"; }, 30s))
                << "the title says " << activePaneSubtitle(*window);
        else
            ASSERT_TRUE(runUntil([&] { return tabOfFile(*window).second && tabOfFile(*window).second->fileGone; }, 30s))
                << "the background tab never learnt its file is gone";
    }
    const std::vector<std::string> asked = quitByKeys(*window);
    EXPECT_TRUE(asked.empty()) << "the quit asked: " << asked.front();
    if (row.when == GoneFile::DeletedWhileClosed) std::filesystem::remove(file);

    relaunchWithKeys();
    window = restoredWindow(project);
    ASSERT_TRUE(window) << "the folder's window is not back";
    ASSERT_TRUE(tabOfFile(*window).second) << "the tab of the deleted file is not back";
    if (behind) {
        // Brought to the front by Ctrl+Page Up, once the window has handed
        // the keyboard to its editor.
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; }))
            << "the restored window holds no keyboard";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    }
    ASSERT_TRUE(runUntil([&] { return window->model()->activeDocumentPane()->openedURL() == file; }));
    const std::shared_ptr<EditorPane> back = window->model()->activeDocumentPane();
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    NativeEditorView *editor = nullptr;
    EXPECT_TRUE(runUntil([&] {
        EditorColumn *column = content->detail()->column(back->id);
        editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        return editor && editor->textView() && editor->textView()->textStorage()->string() == utf16FromUtf8(expected);
    })) << "the editor shows \"" << (editor && editor->textView() ? utf8FromUtf16(editor->textView()->textStorage()->string()) : "") << "\"";
    EXPECT_TRUE(runUntil([&] { return activePaneSubtitle(*window) == "Deleted on disk"; }))
        << "the title says " << activePaneSubtitle(*window);
    EXPECT_FALSE(std::filesystem::exists(file)) << "the relaunch wrote the file";

    // Ctrl+W asks before the text goes; Cancel keeps the tab.
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return shownQuestion() != nullptr; })) << "Ctrl+W closed the only copy without a question";
    EXPECT_EQ(shownQuestion()->text().toStdString(), "Do you want to save the changes to \u201Cnotes.txt\u201D?");
    shownQuestion()->reject();
    ASSERT_TRUE(runUntil([&] { return shownQuestion() == nullptr; }));
    EXPECT_TRUE(tabOfFile(*window).second) << "Cancel closed the tab";

    // Another program makes the file again with the tab's text: the tab is
    // the file's, saved.
    std::ofstream(file) << expected;
    EXPECT_TRUE(runUntil([&] { return activePaneSubtitle(*window).empty(); }, 30s))
        << "with the file back the title says " << activePaneSubtitle(*window);
    EXPECT_FALSE(window->model()->tabIsDirty(*back->activeTab()));
}

INSTANTIATE_TEST_SUITE_P(Deletions, GoneFileRestore,
                         ::testing::Values(GoneFileCase{"DeletedOpenInFront", GoneFile::DeletedOpenInFront},
                                           GoneFileCase{"DeletedOpenBehind", GoneFile::DeletedOpenBehind},
                                           GoneFileCase{"DeletedOpenBehindOutsideTheFolder", GoneFile::DeletedOpenBehindOutsideTheFolder},
                                           GoneFileCase{"DeletedWhileClosed", GoneFile::DeletedWhileClosed},
                                           GoneFileCase{"DeletedRightBeforeTheQuit", GoneFile::DeletedRightBeforeTheQuit}),
                         [](const ::testing::TestParamInfo<GoneFileCase> &info) { return info.param.name; });

// A file shown as its diff, its text loaded there, in front or behind
// another tab, that another program deletes: the diff's text is the file's
// only copy. Through a quit (which asks nothing) and a relaunch, the diff
// comes back holding it, says the file is gone, and Ctrl+S writes the text
// as the file again.
enum class GoneDiffStands { InFront, Behind };

struct GoneDiffRestore : GoneFileLaunch, ::testing::WithParamInterface<GoneDiffStands> {};

TEST_P(GoneDiffRestore, TheDiffKeepsTheTextThroughAQuitAndSavesItAsTheFile)
{
    const bool behind = GetParam() == GoneDiffStands::Behind;
    const std::string project = makeFolder("project"), file = project + "/notes.txt", other = project + "/other.txt";
    const std::string text = "one\ntwo\n";
    std::ofstream(file) << "one\n";
    std::ofstream(other) << "other\n";
    const auto git = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-c", "user.name=t", "-c", "user.email=t@t", "-c", "init.defaultBranch=main"});
        return gittest::git(project, arguments);
    };
    git({"init", "-q"});
    git({"add", "notes.txt", "other.txt"});
    git({"commit", "-q", "-m", "first"});
    std::ofstream(file) << text;

    WorkspaceWindow *window = nullptr;
    NativeEditorView *editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(launchShowing(project, file, text, window, editor));
    // A click on Diff in the pane's title: the tab shows its changes, its
    // text with it.
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const auto titleOfActivePane = [&]() -> PaneTitleView * {
        for (PaneTitleView *slot : content->titleBand()->shownSlots())
            if (slot->pane() && slot->pane()->id == window->model()->activePaneID()) return slot;
        return nullptr;
    };
    DiffFileToggleView *toggle = nullptr;
    std::optional<QRectF> segment;
    ASSERT_TRUE(runUntil([&] {
        PaneTitleView *title = titleOfActivePane();
        toggle = title ? title->toggle() : nullptr;
        return toggle && toggle->isVisible() && (segment = toggle->segmentRect(DiffFileToggle::Mode::Diff));
    })) << "the title offers no Diff";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, toggle->mapTo(window, segment->center().toPoint()));
    const auto diffOfFile = [&](WorkspaceWindow &shown) -> std::shared_ptr<EditorTab> {
        for (const auto &pane : shown.model()->panes())
            for (const auto &tab : pane->tabs())
                if (tab->kind == TabKind::Diff && tab->fileURL() == file) return tab;
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return diffOfFile(*window) && diffOfFile(*window)->documentBufferLoaded; })) << "the click showed no diff";
    ASSERT_EQ(diffOfFile(*window)->text.str(), text);
    if (behind) {
        AppModel::OpenRequest request;
        request.newTab = true;
        window->model()->openFile(other, request);
        ASSERT_TRUE(runUntil([&] { return window->model()->activeDocumentPane() && window->model()->activeDocumentPane()->openedURL() == other; }));
    }
    std::filesystem::remove(file);
    if (behind)
        ASSERT_TRUE(runUntil([&] { return diffOfFile(*window)->fileGone; }, 30s)) << "the diff behind never learnt its file is gone";
    else
        ASSERT_TRUE(runUntil([&] { return activePaneSubtitle(*window) == "Deleted on disk"; }, 30s))
            << "the title says " << activePaneSubtitle(*window);
    const std::vector<std::string> asked = quitByKeys(*window);
    EXPECT_TRUE(asked.empty()) << "the quit asked: " << asked.front();

    relaunchWithKeys();
    ASSERT_TRUE(runUntil([&] { return (window = windowShowing(project)) && !window->model()->restoring(); }))
        << "the folder's window is not back";
    content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(diffOfFile(*window)) << "the diff of the deleted file is not back";
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; }))
        << "the restored window holds no keyboard";
    // Brought to the front by Ctrl+Page Up.
    if (behind) QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return window->model()->activePane()->activeTab() == diffOfFile(*window); }))
        << "the diff is not in front";
    EXPECT_TRUE(runUntil([&] { return activePaneSubtitle(*window) == "Deleted on disk"; }))
        << "the title says " << activePaneSubtitle(*window);
    EXPECT_FALSE(std::filesystem::exists(file)) << "the relaunch wrote the file";

    // Ctrl+S writes the text back as the file.
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] {
        auto read = readFile(file);
        return read && *read == text;
    })) << "Ctrl+S did not write the diff's text as the file";
    EXPECT_TRUE(runUntil([&] { return activePaneSubtitle(*window) != "Deleted on disk"; }))
        << "after the save the title says " << activePaneSubtitle(*window);
}

INSTANTIATE_TEST_SUITE_P(Stands, GoneDiffRestore, ::testing::Values(GoneDiffStands::InFront, GoneDiffStands::Behind),
                         (tamb::testing::ByValueName<GoneDiffStands>{
                             {{GoneDiffStands::InFront, "InFront"}, {GoneDiffStands::Behind, "Behind"}}}));

// Where the emptied tab of a deleted file stands when another program makes
// its file again after a relaunch.
struct EmptiedTabCase {
    std::string name;
    bool behind; // behind another tab, brought to the front by Ctrl+Page Up
};

void PrintTo(const EmptiedTabCase &row, std::ostream *out) { *out << row.name; }

struct EmptiedGoneFileRestore : GoneFileLaunch, ::testing::WithParamInterface<EmptiedTabCase> {};

// The user empties a file's tab (Ctrl+A, Backspace), another program deletes
// the file, and the tab comes back from a quit holding its empty text. When
// the file is made again with other text, the empty text is still the
// user's: the tab keeps it and says the file changed on disk, rather than
// taking the file's text as a clean tab would, the edit gone unasked.
TEST_P(EmptiedGoneFileRestore, TheTabKeepsItsEmptyTextOverTheFileMadeAgain)
{
    const bool behind = GetParam().behind;
    const std::string project = makeFolder("project"), file = project + "/notes.txt", other = project + "/other.txt";
    std::ofstream(file) << "the file's text\n";
    std::ofstream(other) << "other\n";
    WorkspaceWindow *window = nullptr;
    NativeEditorView *editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(launchShowing(project, file, "the file's text\n", window, editor));
    QTest::keyClick(editor->textView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor->textView(), Qt::Key_Backspace);
    ASSERT_TRUE(runUntil([&] { return editorText(shownEditor(*window)).empty() && window->model()->activeDocumentPane()->isDirty(); }))
        << "Ctrl+A, Backspace left \"" << editorText(shownEditor(*window)) << "\"";
    if (behind) {
        AppModel::OpenRequest request;
        request.newTab = true;
        window->model()->openFile(other, request);
        ASSERT_TRUE(runUntil([&] { return window->model()->activeDocumentPane()->openedURL() == other; }));
    }
    const auto tabOfFile = [&](WorkspaceWindow &shown) -> std::shared_ptr<EditorTab> {
        for (const auto &pane : shown.model()->panes())
            for (const auto &tab : pane->tabs())
                if (pane->urlForTab(*tab) == file) return tab;
        return nullptr;
    };
    std::filesystem::remove(file);
    if (behind) {
        ASSERT_TRUE(runUntil([&] { return tabOfFile(*window) && tabOfFile(*window)->fileGone; }, 30s));
    } else {
        ASSERT_TRUE(runUntil([&] { return activePaneSubtitle(*window) == "Deleted on disk"; }, 30s));
    }
    const std::vector<std::string> asked = quitByKeys(*window);
    EXPECT_TRUE(asked.empty()) << "the quit asked: " << asked.front();

    relaunchWithKeys();
    window = restoredWindow(project);
    ASSERT_TRUE(window) << "the folder's window is not back";
    ASSERT_TRUE(tabOfFile(*window)) << "the emptied tab of the deleted file is not back";
    if (!behind) {
        ASSERT_TRUE(runUntil([&] { return activePaneSubtitle(*window) == "Deleted on disk"; }))
            << "the title says " << activePaneSubtitle(*window);
    }

    // Another program makes the file again.
    std::ofstream(file) << "another program's text\n";
    if (behind) {
        // Once the tree lists the file again, the window has heard of it,
        // and the tab behind has had its check.
        ASSERT_TRUE(runUntil([&] { return window->model()->root() && window->model()->root()->child("notes.txt"); }, 30s))
            << "the tree never listed the file made again";
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; }))
            << "the restored window holds no keyboard";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return window->model()->activeDocumentPane()->openedURL() == file; }));
    }
    EXPECT_TRUE(runUntil([&] { return activePaneSubtitle(*window) == "Modified on disk"; }, 30s))
        << "with the file made again the title says \"" << activePaneSubtitle(*window) << "\"";
    EXPECT_TRUE(runUntil([&] { return shownEditor(*window) != nullptr; })) << "the editor does not show the tab";
    EXPECT_EQ(editorText(shownEditor(*window)), "") << "the tab took the file's text over the user's";
    EXPECT_TRUE(window->model()->tabIsDirty(*window->model()->activeDocumentPane()->activeTab())) << "the tab is shown saved";
    std::ifstream written(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "another program's text\n");
}

INSTANTIATE_TEST_SUITE_P(Ends, EmptiedGoneFileRestore,
                         ::testing::Values(EmptiedTabCase{"InFront", false}, EmptiedTabCase{"Behind", true}),
                         [](const ::testing::TestParamInfo<EmptiedTabCase> &info) { return info.param.name; });

// Where the save of edits a relaunch brought back is pressed, with the file
// shown in a second pane too.
struct SavedEditsCase {
    std::string name;
    bool inTheOtherPane; // in the pane Ctrl+\ made, not in the one the edits came back in
    bool saveAll;        // Ctrl+Alt+S, Save All, rather than Ctrl+S
};

void PrintTo(const SavedEditsCase &row, std::ostream *out) { *out << row.name; }

struct SavedEditsRestore : GoneFileLaunch, ::testing::WithParamInterface<SavedEditsCase> {};

// Edits a quit kept unsaved come back with the relaunch; the file is shown
// in a second pane and saved. The next quit stores the file as clean, so
// the relaunch after it brings both tabs back saved, not as edits made
// against an older file ("Modified on disk"), and a change another program
// makes then reaches each of them.
TEST_P(SavedEditsRestore, EditsBroughtBackAndSavedComeBackSaved)
{
    const SavedEditsCase &row = GetParam();
    const std::string project = makeFolder("project"), file = project + "/notes.txt";
    std::ofstream(file) << "the file's text\n";
    WorkspaceWindow *window = nullptr;
    NativeEditorView *editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(launchShowing(project, file, "the file's text\n", window, editor));
    QTest::keyClick(editor->textView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor->textView(), "mine");
    const std::string typed = "the file's text\nmine";
    ASSERT_TRUE(runUntil([&] { return editorText(shownEditor(*window)) == typed; }));
    std::vector<std::string> asked = quitByKeys(*window);
    EXPECT_TRUE(asked.empty()) << "the quit asked: " << asked.front();

    relaunchWithKeys();
    window = restoredWindow(project);
    ASSERT_TRUE(window) << "the folder's window is not back";
    const auto keyboard = [&] {
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && focus->window() == window) << "the window does not hold the keyboard";
        return focus && focus->window() == window ? focus : static_cast<QWidget *>(window);
    };
    ASSERT_TRUE(runUntil([&] {
        return editorText(shownEditor(*window)) == typed && QApplication::focusWidget() == shownEditor(*window)->textView();
    })) << "the edits are not back in the editor, with the keyboard: \"" << editorText(shownEditor(*window)) << "\"";
    // Ctrl+\ shows the file in a new pane beside, which takes the keyboard.
    const Uuid typedIn = window->model()->activePaneID();
    QTest::keyClick(keyboard(), Qt::Key_Backslash, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] {
        return window->model()->activePaneID() != typedIn && editorText(shownEditor(*window)) == typed &&
               QApplication::focusWidget() == shownEditor(*window)->textView();
    })) << "Ctrl+\\ did not show the file in a new pane with the keyboard";
    if (!row.inTheOtherPane) {
        QTest::keyClick(keyboard(), Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(runUntil([&] {
            return window->model()->activePaneID() == typedIn && QApplication::focusWidget() == shownEditor(*window)->textView();
        })) << "Ctrl+Alt+Left did not give the first pane the keyboard";
    }
    if (row.saveAll) QTest::keyClick(keyboard(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    else QTest::keyClick(keyboard(), Qt::Key_S, Qt::ControlModifier);
    const auto onDisk = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto tabsOfFile = [&] {
        std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>> found;
        for (const auto &pane : window->model()->panes())
            for (const auto &tab : pane->tabs())
                if (pane->urlForTab(*tab) == file) found.emplace_back(pane, tab);
        return found;
    };
    ASSERT_TRUE(runUntil([&] {
        return onDisk() == typed && std::ranges::none_of(tabsOfFile(), [&](const auto &each) { return window->model()->tabIsDirty(*each.second); });
    })) << "the save left \"" << onDisk() << "\" on disk";
    asked = quitByKeys(*window);
    EXPECT_TRUE(asked.empty()) << "the quit asked: " << asked.front();

    relaunchWithKeys();
    window = restoredWindow(project);
    ASSERT_TRUE(window) << "the folder's window is not back";
    ASSERT_EQ(tabsOfFile().size(), 2u) << "the file's two tabs are not back";
    ASSERT_TRUE(runUntil([&] { return editorText(shownEditor(*window)) == typed; }))
        << "the editor shows \"" << editorText(shownEditor(*window)) << "\"";
    for (const auto &[pane, tab] : tabsOfFile()) {
        EXPECT_FALSE(window->model()->tabIsDirty(*tab)) << "a tab of the saved file came back as edited";
        EXPECT_FALSE(pane->isActive(*tab) ? pane->externalConflict() : tab->externalConflict)
            << "a tab of the saved file came back modified on disk";
    }

    // Another program writes the file: each tab of it, saved, reads it.
    const std::string theirs = "another program's text\n";
    std::ofstream(file) << theirs;
    EXPECT_TRUE(runUntil([&] { return editorText(shownEditor(*window)) == theirs; }, 30s))
        << "the editor kept \"" << editorText(shownEditor(*window)) << "\" over the file's change; its title says \""
        << activePaneSubtitle(*window) << "\"";
    for (const auto &[pane, tab] : tabsOfFile())
        EXPECT_TRUE(runUntil([&, pane = pane, tab = tab] { return pane->textForTab(*tab) == theirs; }, 30s))
            << "a pane's tab of the file kept \"" << pane->textForTab(*tab) << "\" over the file's change";
    EXPECT_EQ(onDisk(), theirs);
}

INSTANTIATE_TEST_SUITE_P(Saves, SavedEditsRestore,
                         ::testing::Values(SavedEditsCase{"CtrlSWhereTheyCameBack", false, false},
                                           SavedEditsCase{"CtrlSInTheOtherPane", true, false},
                                           SavedEditsCase{"SaveAllWhereTheyCameBack", false, true},
                                           SavedEditsCase{"SaveAllInTheOtherPane", true, true}),
                         [](const ::testing::TestParamInfo<SavedEditsCase> &info) { return info.param.name; });

} // namespace
} // namespace tamb::shell
