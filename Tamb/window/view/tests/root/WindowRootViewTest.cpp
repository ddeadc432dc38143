/*
 * Exercises a window's content end to end with Google Test, driving real Qt widgets and reading
 * back pixels, geometry, reported state and files on disk. The first tests take single widgets
 * (the mark, the collapsed pane's strip, the frame reader, the pane host) without a model. The
 * rest derive from WindowFixture, whose services() hands a ContentView a fresh AppModel built over
 * the fixture's shared stores in a temporary folder. A test changes the model and then checks the
 * widgets, or acts on a widget and checks the model. Effects that arrive through the event loop
 * are awaited with runUntil, so a check placed straight after a change also states that the change
 * takes effect synchronously.
 */
#include "agents/ChildProcesses.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/ShownAsFresh.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/GitChange.h"
#include "terminal/TerminalModel.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalSession.h"
#include "terminal/view/TerminalContainerView.h"
#include "window/view/panes/PaneContainerView.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/root/EditorSplit.h"
#include "window/view/root/PaneHostView.h"
#include "window/view/root/SidebarView.h"
#include "window/view/root/TambMarkView.h"
#include "terminal/TerminalTab.h"
#include "window/view/root/TinyPaneView.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"
#include "window/view/root/WindowFrameReader.h"
#include "window/view/root/WorkspaceAlerts.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"
#include "workspace/AppModel.h"
#include "workspace/WorkspaceFeatures.h"
#include "editor/model/TabContent.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtGui/QBackingStore>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

// Runs the event loop until `done` holds or the time is up. A timeout returns false and does not
// fail the test by itself, so most callers wrap the call in ASSERT_TRUE.
bool runUntil(const std::function<bool()> &done, int seconds = 15)
{
    // The steady clock keeps the limit right even if the system time is changed during the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // handling a single event.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The 20 ms limit on each pass brings control back to the condition and the deadline even
        // while events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Renders the widget off screen, so it works for a widget that was never shown. The fixed format
// gives the pixel helpers the same layout on every platform.
QImage grabbed(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The bounding box of the pixels that differ from `background`.
QRect inkBox(const QImage &image, QColor background, int threshold = 24)
{
    // Starts as a null rectangle, which united() ignores, so the first differing pixel sets the
    // box by itself. An image without ink returns the null box, and callers test that with
    // isEmpty().
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are summed and the comparison is strict: with the
            // default of 24, a pixel 8 off in each channel still counts as background, while 8, 8
            // and 9 make 25 and count as ink. This keeps faint antialiasing out of the box; the
            // mark's test passes 4 to take in its soft edges.
            if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                    std::abs(pixel.blue() - background.blue()) > threshold)
                box = box.united(QRect(x, y, 1, 1));
        }
    // QRect's right() and bottom() name the last pixel inside the box, not the one after it, which
    // matters for the edge checks below.
    return box;
}

// HSL lightness from 0 to 255, so shades can be compared as one number in both colour schemes.
int lightness(const QImage &image, int x, int y) { return image.pixelColor(x, y).lightness(); }

// ---- The mark ----

TEST(EmptyWindowMarkTest, MarkAtOneHundredPointsLightAndDark)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        EmptyWindowMarkView view;
        // The override fixes the scheme, so the result does not depend on the scheme of the
        // machine running the test.
        view.setDarkOverride(dark);
        view.resize(200, 200);
        const QImage image = grabbed(view);
        // Fatal on purpose: the pixel positions below assume one image pixel per point, and a
        // scaled display would give a larger image.
        ASSERT_EQ(image.size(), QSize(200, 200));
        const QColor canvas = EditorPalette::background(dark);
        EXPECT_EQ(image.pixelColor(100, 100), canvas) << "the ring's middle is open";
        EXPECT_EQ(image.pixelColor(5, 5), canvas);
        // The ring spans 100 points, centred: its outer edge lies at 50 and
        // 150 on the vertical through the centre.
        const QRect ink = inkBox(image, canvas, 4);
        // The opening's upper cap reaches furthest right: its centre at 31.5
        // degrees on the 39.2-point arc, its radius 10.8.
        EXPECT_NEAR(ink.left(), 50, 2);
        // Works out to 100 + 39.205 × 0.853 + 10.795, about 144.2. The ink therefore ends some 6
        // points short of the full ring's 150, because the opening cuts away the rightmost part.
        EXPECT_NEAR(ink.right(), 100 + 39.205 * std::cos(31.5 * M_PI / 180) + 10.795, 2);
        EXPECT_NEAR(ink.top(), 50, 2);
        EXPECT_NEAR(ink.bottom(), 151, 2) << "the one-point drop shadow lies below";
        // The opening faces right, centred 13 degrees above the horizontal.
        EXPECT_EQ(image.pixelColor(100 + 39, 100 - 9), canvas) << "the opening";
        // The point 39 left of the centre lies in the middle of the stroke. It mirrors the check
        // on the opening, where 39 right and 9 up is an angle of atan(9 / 39), about 13 degrees,
        // at a distance of 40.
        EXPECT_NE(image.pixelColor(100 - 39, 100), canvas) << "the ring on the left";
        // Base fill mid-stroke, inner shadow along the top (light) or bottom
        // (dark) inside edge, drop shadow one point below the bottom.
        const int middle = lightness(image, 100, 100 - 39);
        // The two schemes are shaded the other way round, so each has its own edge to compare with
        // the plain fill at mid-stroke. The margin of 40 asks for a clearly visible shadow, not a
        // rounding difference.
        if (!dark) {
            EXPECT_LT(lightness(image, 100, 50), middle - 40) << "a dark inner shadow under the top edge";
            EXPECT_GT(lightness(image, 100, 150), lightness(image, 100, 100 + 39)) << "a white line below";
        } else {
            EXPECT_GT(lightness(image, 100, 149), middle + 40) << "a light inner shadow above the bottom edge";
            EXPECT_LT(lightness(image, 100, 150), canvas.lightness()) << "a faint dark line below";
        }
    }
}

// A rectangle with no width or no height gives an empty path, so nothing is outlined. Otherwise
// the shorter side sets the ring's size and the spare length is split evenly: for 200 x 100 the
// ring is 100 high and starts at (200 - 100) / 2 = 50.
TEST(EmptyWindowMarkTest, DegenerateRectangleGivesNoOutline)
{
    EXPECT_TRUE(tambMarkPath(QRectF(0, 0, 0, 100)).isEmpty());
    EXPECT_TRUE(tambMarkPath(QRectF(0, 0, 100, 0)).isEmpty());
    // A 200 x 100 rectangle: the same ring as in a square of 100, centred.
    const QRectF bounds = tambMarkPath(QRectF(0, 0, 200, 100)).boundingRect();
    const QRectF square = tambMarkPath(QRectF(50, 0, 100, 100)).boundingRect();
    EXPECT_NEAR(bounds.left(), 50, 0.5);
    EXPECT_NEAR(bounds.top(), 0, 0.5);
    EXPECT_NEAR(bounds.height(), 100, 0.5);
    // The half-point tolerance above allows for the curve's bounds. These two compare the same
    // outline reached by two routes, so they must agree almost exactly.
    EXPECT_NEAR(bounds.left(), square.left(), 1e-6);
    EXPECT_NEAR(bounds.width(), square.width(), 1e-6);
}

// ---- The collapsed pane ----

TEST(TinyPaneViewTest, RotatedLabelInATallNarrowStrip)
{
    TinyPaneView view;
    view.setDarkOverride(false);
    // The title, the glyph's name and the number of tabs in the pane. The title is too long for a
    // strip 30 points wide, which is what calls for the rotated form.
    view.setContent({"an overly long document title.txt", "doc.text", 3});
    view.resize(30, 400);
    const TinyPaneLabel label = view.label();
    ASSERT_EQ(label.form, TinyPaneLabel::Form::Rotated);
    // The label may run along 384 of the strip's 400 points, so 16 are kept free.
    EXPECT_EQ(label.rotatedLength, 384);
    // The label stands for one tab, so the count shows the others: 3 - 1 = 2.
    EXPECT_EQ(label.tabCount, "+2");
    const QColor canvas = EditorPalette::background(false);
    const QRect ink = inkBox(grabbed(view), canvas);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.height(), 150) << "the row runs along the strip";
    // Together with the height check this proves the rotation: the text is long along the strip
    // and thin across its 30 points.
    EXPECT_LT(ink.width(), 24);
    EXPECT_NEAR(ink.center().y(), 200, 20) << "centred";

    view.setLabelHidden(true);
    EXPECT_TRUE(inkBox(grabbed(view), canvas).isEmpty()) << "a hidden label draws nothing, the canvas stays";
    EXPECT_EQ(view.label().form, TinyPaneLabel::Form::Rotated) << "and keeps its layout";
}

// The glyph is derived from the pane's active tab each time it is asked for. A pane without tabs
// and a pane whose active id matches none of its tabs both get the dashed rectangle.
TEST(TinyPaneViewTest, GlyphFollowsTheActiveTab)
{
    EditorPane pane;
    EXPECT_EQ(TinyPaneContent::of(pane).symbol, "rectangle.dashed");
    struct Row {
        TabKind kind;
        const char *symbol;
    };
    for (const Row row : {Row{TabKind::Terminal, "terminal"}, Row{TabKind::Assistant, "sparkles"},
                          Row{TabKind::Diff, "plus.forwardslash.minus"}, Row{TabKind::Document, "doc.text"}}) {
        auto tab = std::make_shared<EditorTab>(row.kind);
        // Replaces the tab of the round before. The tab list is set before the active id, so the
        // id names a tab the pane already holds.
        pane.setTabs({tab});
        pane.setActiveTabID(tab->id);
        EXPECT_EQ(TinyPaneContent::of(pane).symbol, row.symbol);
    }
    // A random id matches no tab, while the document tab from the last round is still in the pane.
    // The lookup must not fall back to that tab.
    pane.setActiveTabID(Uuid::random());
    EXPECT_EQ(TinyPaneContent::of(pane).symbol, "rectangle.dashed") << "a stale active tab";
}

// A document tab gives its own url, a diff tab the file named in its diffSpec, and a terminal tab
// nothing. A missing or stale active tab also gives nothing, even though the pane holds tabs with
// files.
TEST(ActiveFileURLTest, DocumentsDiffsAndStaleTabs)
{
    EditorPane pane;
    EXPECT_FALSE(activeFileURL(pane)) << "no tabs";
    auto saved = std::make_shared<EditorTab>(TabKind::Document);
    saved->url = "/w/a.c";
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    // The tab's own url is left unset here, so the expected "/w/b.c" can come from the diffSpec
    // alone.
    diff->diffSpec = DiffSpec{"/w/b.c", DiffBase::head()};
    auto terminal = std::make_shared<EditorTab>(TabKind::Terminal);
    pane.setTabs({saved, diff, terminal});
    struct Row {
        std::shared_ptr<EditorTab> tab;
        std::optional<std::string> url;
    };
    for (const Row &row : {Row{saved, "/w/a.c"}, Row{diff, "/w/b.c"}, Row{terminal, std::nullopt}}) {
        pane.setActiveTabID(row.tab->id);
        EXPECT_EQ(activeFileURL(pane), row.url) << rawName(row.tab->kind);
    }
    pane.setActiveTabID(Uuid::random());
    EXPECT_FALSE(activeFileURL(pane)) << "a stale active tab";
}

// ---- Frame reader ----

TEST(WindowFrameReaderTest, ReportsInWindowCoordinatesOnlyOnceInAWindow)
{
    QWidget window;
    window.resize(400, 300);
    // A child of the window, which deletes it; the raw pointer is valid as long as `window` is.
    auto *reader = new WindowFrameReader(&window);
    std::vector<FrameRect> reports;
    reader->setOnChange([&](const FrameRect &frame) { reports.push_back(frame); });
    // Moving and resizing before the window is shown must stay silent, as a frame in window
    // coordinates means nothing yet. Showing the window then delivers it.
    reader->setGeometry(10, 20, 100, 50);
    EXPECT_TRUE(reports.empty()) << "not shown yet";
    window.show();
    ASSERT_FALSE(reports.empty());
    // The vertical position is measured from the window's bottom edge: 300 - 20 - 50 = 230 for a
    // reader 20 points from the top and 50 high.
    EXPECT_EQ(reports.back(), (FrameRect{10, 230, 100, 50}));
    const size_t before = reports.size();
    // An explicit report is not filtered for duplicates, so a receiver must cope with the same
    // frame twice.
    reader->report();
    EXPECT_EQ(reports.size(), before + 1) << "the same frame is reported again";
    std::vector<FrameRect> second;
    // There is a single receiver: the new one takes the place of the old, which the unchanged size
    // of `reports` confirms after the resize. A receiver that needs the current frame at once has
    // to ask for it with report().
    reader->setOnChange([&](const FrameRect &frame) { second.push_back(frame); });
    EXPECT_TRUE(second.empty()) << "replacing the receiver reports nothing";
    reader->resize(120, 50);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(reports.size(), before + 1);
    EXPECT_TRUE(reader->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach what lies beneath";

    // It draws nothing: what the window draws beneath it (every key's rows
    // in the editor it covers) is not drawn through it as well.
    QApplication::processEvents();
    tamb::testing::PaintedArea painted;
    // Installed after the pending events are handled, so paints left over from showing and
    // resizing are not counted.
    reader->installEventFilter(&painted);
    window.update();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(painted.paints, 0);
    reader->move(30, 40);
    // Again counted from the bottom: 300 - 40 - 50 = 210. The resized width of 120 is kept.
    EXPECT_EQ(second.back(), (FrameRect{30, 210, 120, 50})) << "it still reports its moves";
}

// ---- The pane host ----

TEST(PaneHostViewTest, PressesActivateCollapsedPanesIgnoreThem)
{
    auto *content = new QWidget;
    auto *inner = new QPushButton("x", content);
    // The button covers the corner of the content, so the presses land on a descendant of the host
    // and not on the host itself. The host has to notice them on their way to the child.
    inner->setGeometry(0, 0, 50, 50);
    PaneHostView host(content);
    host.resize(200, 200);
    host.show();
    int activations = 0, clicks = 0;
    host.onActivate = [&] { ++activations; };
    QObject::connect(inner, &QPushButton::clicked, [&] { ++clicks; });
    // The three presses separate the two effects: each activates the pane, but a push button
    // reports a click for the left button alone, hence 3 activations and 1 click.
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) QTest::mouseClick(inner, button);
    EXPECT_EQ(activations, 3) << "every button activates the pane";
    EXPECT_EQ(clicks, 1) << "and the content still gets the click";
    // An inert host stops both the activation and the delivery to the child, so the two counters
    // stay where they were.
    host.setInert(true);
    QTest::mouseClick(inner, Qt::LeftButton);
    EXPECT_EQ(activations, 3);
    EXPECT_EQ(clicks, 1) << "a collapsed pane takes no clicks";
}

// Sorts a drag into what the composer takes and what goes to the split zones. Two images are
// attached; a single file that is not an image turns the whole drop into paths, and the flag
// decides whether these are inserted or just offered. Offered paths and dragged tabs belong to the
// split zones.
TEST(PaneHostViewTest, ComposerDropsAndSplitZones)
{
    const std::string folder = testing::makeTemporaryFolder("drops");
    QImage(4, 4, QImage::Format_ARGB32).save(QString::fromStdString(folder + "/a.png"));
    QImage(4, 4, QImage::Format_ARGB32).save(QString::fromStdString(folder + "/b.png"));
    std::ofstream(folder + "/notes.txt") << "text\n";
    // Builds the data of a file drag. The returned pointer is a temporary in the calls below, so
    // the data lives until the end of the full expression, long enough for the call that reads it.
    const auto files = [&](std::initializer_list<const char *> names) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const char *name : names) urls << QUrl::fromLocalFile(QString::fromStdString(folder + "/" + name));
        data->setUrls(urls);
        return data;
    };
    PaneHostView host(new QWidget);
    host.resize(300, 300);
    using Drop = PaneHostView::ComposerDrop;
    std::vector<std::string> attached;
    std::vector<QString> inserted;
    host.onDropImage = [&](const std::vector<std::string> &images) { attached = images; };
    host.onDropPaths = [&](const std::vector<QString> &paths) { inserted = paths; };
    EXPECT_EQ(host.composerDrop(*files({"a.png", "b.png"}), false), (Drop{Drop::Kind::AttachImages, 2}));
    // The count covers every dropped file, the image included, so one picture and one text file
    // make 2 paths.
    EXPECT_EQ(host.composerDrop(*files({"a.png", "notes.txt"}), false), (Drop{Drop::Kind::OfferPaths, 2}));
    // The same files as in the line before: the flag alone turns the offer into an insertion.
    EXPECT_EQ(host.composerDrop(*files({"a.png", "notes.txt"}), true), (Drop{Drop::Kind::InsertPaths, 2}));
    QMimeData tab;
    tab.setData(PaneHostView::tabType, "{}");
    EXPECT_FALSE(host.composerDrop(tab, false)) << "a dragged tab never goes to the composer";

    // Drops are off until enabled.
    EXPECT_EQ(host.dragUpdate(*files({"a.png"}), {10, 10}, false), Qt::IgnoreAction);
    host.enablePaneDrops();
    // Enabling twice is intended: the drops below must still be handled once and in the same way.
    host.enablePaneDrops();
    EXPECT_EQ(host.dragUpdate(*files({"a.png"}), {10, 10}, false), Qt::CopyAction);
    // A true result means that the drop was taken. Both pictures arrive in one call, since
    // `attached` is overwritten on each call and yet ends up with two.
    EXPECT_TRUE(host.performDrop(*files({"a.png", "b.png"}), {10, 10}, false));
    EXPECT_EQ(attached.size(), 2u);
    // A pipe named like a picture is never opened: the drop ends at once.
    ASSERT_EQ(::mkfifo((folder + "/x.png").c_str(), 0600), 0);
    // Emptied so that the two pictures from the earlier drop cannot be mistaken for a result of
    // this one.
    attached.clear();
    EXPECT_FALSE(host.performDrop(*files({"x.png"}), {10, 10}, false));
    EXPECT_TRUE(attached.empty());
    // A pane that shows no composer offers it nothing.
    bool showsComposer = false;
    // Asked anew on each drag, so switching the flag changes the answer without touching the host.
    // Without this function, as in the checks above, the composer takes the drop.
    host.takesComposerDrops = [&] { return showsComposer; };
    EXPECT_FALSE(host.composerDrop(*files({"a.png"}), false));
    showsComposer = true;
    EXPECT_TRUE(host.composerDrop(*files({"a.png"}), false));

    // Tabs and offered paths go to the split zones.
    std::vector<std::string> zone;
    // The split zones are replaced with recorders that accept whatever they are given, so the
    // order in `zone` shows exactly which drags the host passed on.
    host.splitDrop.hasPayload = [](const QMimeData &) { return true; };
    host.splitDrop.update = [&](const QMimeData &, QPointF, QSizeF) {
        zone.push_back("update");
        return Qt::MoveAction;
    };
    host.splitDrop.perform = [&](const QMimeData &, QPointF, QSizeF) {
        zone.push_back("perform");
        return true;
    };
    host.splitDrop.end = [&](bool finished) { zone.push_back(finished ? "end" : "exit"); };
    EXPECT_EQ(host.dragUpdate(tab, {5, 5}, false), Qt::MoveAction);
    EXPECT_TRUE(host.performDrop(*files({"notes.txt"}), {5, 5}, false));
    EXPECT_TRUE(inserted.empty()) << "offered paths are not inserted";
    // Files are now left to whatever lies outside the pane, while tabs are still handled here.
    host.filesFallThrough = true;
    EXPECT_EQ(host.dragUpdate(*files({"notes.txt"}), {5, 5}, false), Qt::IgnoreAction) << "files fall through";
    EXPECT_EQ(host.dragUpdate(tab, {5, 5}, false), Qt::MoveAction) << "tabs still land";
    // The tab drag gives the first update, the dropped text file the perform, and the tab drag
    // after the switch the last update. The file drag that fell through leaves no entry, and
    // neither "end" nor "exit" is reported along this path.
    EXPECT_EQ(zone, (std::vector<std::string>{"update", "perform", "update"}));
}

// ---- The window's content ----

struct WindowFixture : ::testing::Test {
    // The order of these members matters: the stores below take their paths from the folder, and
    // the workspace store keeps to the defaults and buffers declared before it. Destruction runs
    // the other way, so the workspace store goes first.
    std::string folder = testing::makeTemporaryFolder("window");
    DefaultsStore defaults{folder + "/defaults.json"};
    UnsavedBufferStore buffers{folder + "/buffers"};
    WorkspaceStore store{defaults, WorkspaceStore::Options{nullptr, nullptr, &buffers, false}};
    // Read through a callback at the moment the window asks, so a test may change it after the
    // view has been built.
    bool quitting = false;

    // The returned functions capture the fixture and point at its stores, so a view must not
    // outlive the fixture. Views here are created inside the test bodies, which end before the
    // fixture is destroyed.
    ContentView::Services services()
    {
        ContentView::Services services;
        services.defaults = &defaults;
        // Called to obtain the window's model. Each call makes a new one, but over the same
        // stores, so what one window saves can be found by the next or by the test itself.
        services.makeModel = [this] {
            AppModel::Services model;
            model.defaults = &defaults;
            model.store = &store;
            model.buffers = &buffers;
            model.scanGitStatus = false;
            auto made = AppModel::make(model);
            // The working directory and the workspace root are set on the session before it is
            // wrapped for the tab, so a shell started later finds both in place.
            made->makeTerminalSession = [](const TerminalSessionRequest &request) {
                auto session = TerminalSession::create(request.id);
                session->setStartCWD(request.workingDirectory);
                session->setWorkspaceRootPath(request.workspaceRoot);
                return makeTerminalTabSession(std::move(session));
            };
            return made;
        };
        services.quitting = [this] { return quitting; };
        return services;
    }
    // Returns the plain path, which can differ from the canonical one that the model keeps, for
    // instance where the temporary folder is reached through a symbolic link. Comparisons with the
    // model's paths therefore go through AppModel::canonicalURL.
    std::string makeFolder(const std::string &name)
    {
        const std::string path = folder + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }
};

// With neither a folder nor a launch input the window opens one untitled buffer and keeps the
// sidebar collapsed. The mark belongs to a pane without tabs, and it must wait until the launch is
// settled so it does not flash up before a file arrives.
TEST_F(WindowFixture, ShowsAnEmptyBufferThenTheMarkWhenNothingIsOpen)
{
    ContentView view(services());
    view.resize(1040, 640);
    view.show();
    ASSERT_TRUE(view.launched());
    const auto &model = view.model();
    ASSERT_EQ(model->panes().size(), 1u);
    EXPECT_TRUE(model->panes().front()->isUntitled()) << "no request, no launch input: an empty buffer";
    EXPECT_TRUE(view.split()->sidebarCollapsed());
    EditorColumn *column = view.detail()->column(model->panes().front()->id);
    ASSERT_TRUE(column);
    EXPECT_EQ(column->layers(), std::vector<EditorColumn::Layer>{EditorColumn::Layer::Document});
    EXPECT_TRUE(model->panesAndTabs().paneWindowFrames().contains(model->panes().front()->id)) << "the pane's frame is recorded";

    // Closing the untitled tab leaves an empty pane: the mark shows once the
    // launch has settled.
    model->documents().closeTab(model->panes().front()->tabs().front());
    // Settled by hand so that the test need not wait for the timer that otherwise does it.
    model->settleLaunchOpen();
    ASSERT_TRUE(runUntil([&] { return column->markView() != nullptr; }, 3));
}

TEST_F(WindowFixture, RootChangesStoreTheLastFolderAndScheduleTheFileIndex)
{
    // Declared before the view, which holds a pointer to it, and therefore destroyed after it.
    ManualClock clock;
    auto withClock = services();
    withClock.clock = &clock;
    std::vector<std::string> indexed;
    // Records the folder instead of building an index, which makes the number of updates and the
    // root used by each visible.
    withClock.setFileIndexRoot = [&](AppModel &, const std::string &root) { indexed.push_back(root); };
    ContentView view(withClock);
    view.show();
    const std::string a = makeFolder("a"), b = makeFolder("b");
    ASSERT_TRUE(view.model()->openFolder(a));
    EXPECT_EQ(defaults.string("lastRootPath"), AppModel::canonicalURL(a));
    ASSERT_TRUE(view.model()->switchWorkspace(b));
    // Time moves only here, so both updates are still pending when the workspace has already
    // switched from a to b. A root captured at scheduling time would give a, b instead of b, b.
    clock.advance(std::chrono::milliseconds(2100));
    EXPECT_EQ(indexed, (std::vector<std::string>{AppModel::canonicalURL(b), AppModel::canonicalURL(b)}))
        << "both updates use the root current when they fire";
    EXPECT_TRUE(view.model()->launchOpenSettled()) << "settled by the timer at the latest";
}

// Walks one window through its alerts in turn. Each step sets a prompt on the model, answers the
// alert by key or by button label, and then checks that the prompt is cleared. Later steps rely on
// that, since a prompt left standing would be in the way of the next alert.
TEST_F(WindowFixture, ScriptedAlertAnswers)
{
    ContentView view(services());
    view.resize(800, 600);
    view.show();
    const auto &model = view.model();
    const std::string root = makeFolder("alerts");
    ASSERT_TRUE(model->openFolder(root));
    WorkspaceAlerts &alerts = *view.alerts();

    // Move to Trash, answered with Return: the alert acts on the path it
    // opened for.
    const std::string doomed = AppModel::canonicalURL(root) + "/old.txt";
    std::ofstream(doomed) << "bye\n";
    model->updatePrompts([&](AppModel::Prompts &p) { p.trash = doomed; });
    // No event loop runs in between: setting the prompt puts the alert up at once.
    ASSERT_TRUE(alerts.current());
    EXPECT_EQ(alerts.current()->title, "Move \u201cold.txt\u201d to the Trash?");
    // Return triggers the default button, which for the Trash is the action itself; the file
    // leaves its place as a result.
    QTest::keyClick(alerts.box(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !std::filesystem::exists(doomed); }, 3));
    EXPECT_FALSE(model->prompts().trash);

    // A prompt replaced while its alert is up: the old alert goes without
    // acting, the new one shows.
    const std::string first = AppModel::canonicalURL(root) + "/first.txt", second = AppModel::canonicalURL(root) + "/second.txt";
    std::ofstream(first) << "1\n";
    std::ofstream(second) << "2\n";
    model->updatePrompts([&](AppModel::Prompts &p) { p.trash = first; });
    model->updatePrompts([&](AppModel::Prompts &p) { p.trash = second; });
    // Waits for the title and not merely for an alert, because the first alert may still be up
    // when the wait begins.
    ASSERT_TRUE(runUntil([&] { return alerts.current() && alerts.current()->title.find("second") != std::string::npos; }, 3));
    ASSERT_TRUE(alerts.answer("Cancel"));
    EXPECT_TRUE(std::filesystem::exists(first));
    // Both files must survive: the first alert was dropped without an answer, and the second was
    // cancelled.
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_FALSE(model->prompts().trash);

    // Return never discards changes.
    std::vector<std::vector<GitChange>> discarded;
    // The recorder takes the place of the real action, so the files stay untouched and the number
    // of calls can be counted.
    alerts.actions.discardChanges = [&](const std::vector<GitChange> &changes) { discarded.push_back(changes); };
    GitChange firstChange;
    firstChange.url = first;
    firstChange.relPath = "first.txt";
    // The status shapes the message: an untracked file has no committed version to go back to, so
    // the alert speaks of the Trash.
    firstChange.status = GitStatusKind::Untracked;
    model->git().promptDiscard({firstChange});
    ASSERT_TRUE(runUntil([&] { return alerts.box() != nullptr; }, 3));
    EXPECT_EQ(alerts.current()->title, "Discard changes to \u201cfirst.txt\u201d?");
    EXPECT_EQ(alerts.current()->message, "The file will be moved to the Trash.");
    // Unlike the Trash alert, this one does not put the destructive choice on Return. The key
    // closes the alert and clears the prompt, and the recorder stays empty.
    QTest::keyClick(alerts.box(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !model->prompts().discard; }, 3));
    EXPECT_TRUE(discarded.empty());
    model->git().promptDiscard({firstChange});
    ASSERT_TRUE(runUntil([&] { return alerts.box() != nullptr; }, 3));
    // Discarding needs its button to be chosen by name. The earlier Return left nothing behind, so
    // exactly one call is recorded.
    ASSERT_TRUE(alerts.answer("Discard Changes"));
    ASSERT_EQ(discarded.size(), 1u);
    EXPECT_EQ(discarded.front().front().relPath, "first.txt");

    // Unsaved document: Escape cancels the whole close queue.
    model->newUntitledTab();
    auto pane = model->activePane();
    auto edited = pane->activeTab();
    // Text typed into an untitled buffer counts as unsaved, which is what makes the close request
    // below ask first.
    pane->setText("unsaved words");
    auto other = model->panes().front()->tabs().front();
    model->documents().requestCloseTabs({edited});
    ASSERT_TRUE(runUntil([&] { return alerts.box() != nullptr; }, 3));
    EXPECT_EQ(alerts.current()->kind, WorkspaceAlertKind::UnsavedDocument);
    QTest::keyClick(alerts.box(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !model->prompts().close; }, 3));
    // Clearing the prompt is not enough: a tab left in the queue would bring up the next question
    // although the user cancelled.
    EXPECT_TRUE(model->documents().closeQueue().empty());
    EXPECT_TRUE(model->panesAndTabs().tab(edited->id)) << "nothing closed";

    // "Don't Save" closes the tab the alert was opened for.
    model->documents().requestCloseTabs({edited});
    ASSERT_TRUE(runUntil([&] { return alerts.box() != nullptr; }, 3));
    // The label uses the typographic apostrophe, and answer() is given the text exactly as the
    // button shows it.
    ASSERT_TRUE(alerts.answer("Don\u2019t Save"));
    EXPECT_FALSE(model->panesAndTabs().tab(edited->id));
    (void)other;

    // A failed checkout: OK clears the error.
    model->updatePrompts([&](AppModel::Prompts &p) { p.gitCheckoutError = "error: pathspec 'nope'"; });
    ASSERT_TRUE(runUntil([&] { return alerts.box() != nullptr; }, 3));
    EXPECT_EQ(alerts.current()->message, "error: pathspec 'nope'");
    QTest::keyClick(alerts.box(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !model->prompts().gitCheckoutError; }, 3));
}

// A terminal tab's shell, started by showing the tab in a window.
std::shared_ptr<TerminalSession> startTerminal(ContentView &view)
{
    // Adds the tab to the active pane and returns its session, or null if the tab's session is not
    // a TerminalSession. The view must already be shown with a size.
    const auto &model = view.model();
    auto tab = model->panesAndTabs().addTerminalTab(model->activePane(), testing::testRoot());
    // The shared pointer keeps the session alive for the caller even after the window has gone, so
    // its state can still be read then.
    const std::shared_ptr<TerminalSession> session = terminalSessionOf(tab->terminalSession.get());
    if (!session) return nullptr;
    // The shell runs once the view has given the grid its size.
    runUntil([&] { return session->started() && session->terminal().driver().shellPid() > 0; }, 10);
    return session;
}

// Signal 0 delivers nothing and just checks that the process exists. Pids of 0 and below are
// refused first, because kill() would take them as process groups; a child that has exited but was
// not yet reaped still counts as alive.
bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The same teardown has two outcomes, chosen by the quitting callback: on quit the shell keeps
// running and stays registered, on close it is ended.
TEST_F(WindowFixture, QuittingLeavesTheShellToTheKeeperClosingEndsIt)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    // Sets the variable for the whole process, so the shell started does not depend on the user's
    // own login shell.
    setenv("SHELL", "/bin/bash", 1);
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit" : "close");
        quitting = quit;
        auto view = std::make_unique<ContentView>(services());
        view->resize(900, 600);
        view->show();
        const std::shared_ptr<TerminalSession> session = startTerminal(*view);
        // startTerminal returns the session even if its wait ran out, so the start has to be
        // checked here.
        ASSERT_TRUE(session && session->started());
        EXPECT_EQ(view->detail()->column(view->model()->activePaneID())->layers(),
                  std::vector<EditorColumn::Layer>{EditorColumn::Layer::Terminal});
        const pid_t shell = session->terminal().driver().shellPid();
        ASSERT_TRUE(alive(shell));
        // Looks the shell up in the process-wide list on each call, so the answer reflects the
        // moment of asking. A shell that is not listed counts as not held.
        const auto held = [&] {
            for (const auto &child : ChildProcesses::shared().descriptions())
                if (child.pid == shell) return child.held;
            return false;
        };
        EXPECT_TRUE(held()) << "registered for the keeper";
        view->teardown();
        if (quit) {
            EXPECT_TRUE(alive(shell)) << "the shell is the keeper's now";
            EXPECT_TRUE(held());
            EXPECT_FALSE(session->ended());
            // In the quit round nothing else ends the shell, so the test gives up the hold and
            // terminates it; otherwise it would go on running after the test.
            ChildProcesses::shared().release(shell);
            session->terminate();
        } else {
            // Either sign will do: an exited shell still answers kill() until it is reaped, while
            // the session may already know that it has ended.
            EXPECT_TRUE(runUntil([&] { return !alive(shell) || session->ended(); }, 10)) << "closing the window ends the shell";
        }
        view.reset();
    }
}

// An empty untitled record survives a quit, so the window can come back as it was, but is removed
// when the window is closed for good.
TEST_F(WindowFixture, QuittingKeepsTheUntitledRecordClosingForgetsAnEmptyOne)
{
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit" : "close");
        quitting = quit;
        ContentView view(services());
        view.show();
        // A window whose untitled buffer was closed: nothing unsaved.
        view.model()->documents().closeTab(view.model()->panes().front()->tabs().front());
        view.model()->persistence().persistTabs();
        // Taken before the teardown, as the record has to be looked up afterwards under the same
        // key.
        const std::string key = view.model()->untitledStoreKey();
        // Writes the session out now. The check that follows proves that the record exists, so its
        // absence after closing is due to the teardown.
        view.model()->persistence().flushSession();
        ASSERT_TRUE(store.load(defaults).contains(key));
        view.teardown();
        // One line covers both rounds: the record is expected when `quit` is true and must be
        // missing when it is false.
        EXPECT_EQ(store.load(defaults).contains(key), quit);
    }
}

TEST_F(WindowFixture, SidebarShowsNothingWithoutAFolderAndTheTerminalActionOpensInTheFolder)
{
    ContentView view(services());
    view.show();
    std::vector<SidebarMode> made;
    // Plain widgets take the place of the real mode views, so the test is about when the sidebar
    // creates a view and not about what that view shows.
    view.sidebar()->setModeViewFactory([&](SidebarMode mode, QWidget *parent) {
        made.push_back(mode);
        return new QWidget(parent);
    });
    EXPECT_FALSE(view.sidebar()->modeView()) << "no folder: an empty sidebar";
    const std::string root = makeFolder("tree");
    std::filesystem::create_directories(root + "/src");
    std::ofstream(root + "/src/main.c") << "int main;\n";
    ASSERT_TRUE(view.model()->openFolder(root));
    EXPECT_TRUE(view.sidebar()->modeView());
    view.model()->setSidebarMode(SidebarMode::Git);
    EXPECT_EQ(view.sidebar()->shownMode(), SidebarMode::Git);

    struct Row {
        std::string item, folder;
    };
    // A folder opens the terminal in itself, a file in the folder that holds it: src/main.c leads
    // to src.
    for (const Row &row : {Row{root + "/src", root + "/src"}, Row{root + "/src/main.c", root + "/src"}}) {
        view.sidebar()->performGitFileAction(GitFileAction::OpenInTerminal, row.item);
        const auto tab = view.model()->activePane()->activeTab();
        ASSERT_EQ(tab->kind, TabKind::Terminal);
        ASSERT_TRUE(tab->terminalSession);
        EXPECT_EQ(tab->terminalSession->startDirectory(), row.folder);
        // Ends each session before the next round opens another tab, so no shell is left behind.
        tab->terminalSession->terminate();
    }
    view.sidebar()->performGitFileAction(GitFileAction::Trash, root + "/src/main.c");
    // The action does no more than set the prompt, with the canonical path; the file stays until
    // the alert is answered.
    EXPECT_EQ(view.model()->prompts().trash, AppModel::canonicalURL(root + "/src/main.c")) << "asks first";
    view.model()->updatePrompts([](AppModel::Prompts &p) { p.trash.reset(); });
}

// Follows one folder through a change made by another program, the sidebar toggle, a reveal and a
// move to the Trash, and checks that the tree, the selection and the split stay in step.
TEST_F(WindowFixture, AnOpenedFolderIsWatchedAndItsSplitKeepsTheSidebarLayout)
{
    ContentView view(services());
    view.resize(900, 600);
    view.show();
    const auto &model = view.model();
    // Made canonical first, because paths built from it are compared directly with the model's
    // selection further down.
    const std::string root = AppModel::canonicalURL(makeFolder("watched"));
    std::filesystem::create_directories(root + "/sub");
    std::ofstream(root + "/sub/old.txt") << "old\n";
    ASSERT_TRUE(model->openFolder(root));
    ASSERT_TRUE(model->watcher().fileWatcher()) << "opening a folder starts its watcher";
    EXPECT_EQ(model->sidebar().splitController(), view.split());
    // Expanding loads the subfolder's rows and brings it into the watch, which the test needs to
    // see a change inside it.
    ASSERT_TRUE(model->sidebar().expandTreeTo(root + "/sub"));
    // Looked up afresh each time: a reload may replace the folder's node.
    const auto sub = [&] { return model->root() ? model->root()->child("sub") : nullptr; };

    // Another program's change reaches the tree through the main loop, once
    // the watches are in place (they are set up off the main thread, which
    // can take a while on a busy machine).
    ASSERT_TRUE(runUntil([&] { return model->watcher().fileWatcher()->watchedFolderCount() >= 2; }, 20));
    std::ofstream(root + "/sub/theirs.txt") << "new\n";
    EXPECT_TRUE(runUntil([&] { return sub() && sub()->child("theirs.txt") != nullptr; }, 20));

    // The toggle collapses the split, the layout is stored, and the Trash
    // alert tells what would be lost.
    EXPECT_FALSE(view.split()->sidebarCollapsed());
    model->sidebar().toggleSidebar();
    EXPECT_TRUE(view.split()->sidebarCollapsed());
    EXPECT_TRUE(model->sidebarCollapsed());
    // The state is held in three places that must agree: the split on screen, the model, and the
    // workspace that is stored.
    EXPECT_TRUE(model->workspace().sidebarCollapsed);
    model->revealInSidebar(root + "/sub/old.txt");
    EXPECT_FALSE(view.split()->sidebarCollapsed()) << "revealing a file shows the sidebar";
    EXPECT_EQ(model->selectedURL(), root + "/sub/old.txt");

    model->fileRows().requestTrash(root + "/sub/old.txt");
    ASSERT_TRUE(view.alerts()->current());
    ASSERT_TRUE(view.alerts()->answer("Move to Trash"));
    EXPECT_FALSE(std::filesystem::exists(root + "/sub/old.txt"));
    ASSERT_TRUE(sub());
    EXPECT_FALSE(sub()->child("old.txt")) << "the tree is refreshed after the Trash";
    // The rows were old.txt and theirs.txt, so with the first one gone the selection moves to the
    // one that followed it.
    EXPECT_EQ(model->selectedURL(), root + "/sub/theirs.txt") << "the next row takes the selection";
}

// Each frame of live ink repaints a small square deep in a column, and
// every widget between the window and that square takes part in the
// frame. The frameless split over the columns has nothing of its own to
// draw there: it asks its style for no frame, and the window shows what a
// fresh paint draws.
TEST_F(WindowFixture, AFrameInAColumnAsksTheFramelessSplitForNoFrame)
{
    struct FrameRequests final : QProxyStyle {
        // Mutable because drawControl is const in QStyle, yet has to count.
        mutable int frames = 0;
        void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
        {
            // QFrame draws its frame through this control element, so counting it catches each
            // frame request while the drawing itself is still passed on unchanged.
            if (element == CE_ShapedFrame) ++frames;
            QProxyStyle::drawControl(element, option, painter, widget);
        }
    } style;
    ContentView view(services());
    view.resize(900, 600);
    view.show();
    // A window that is not exposed does not paint, and the count of zero below would then prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.model()->openFolder(AppModel::canonicalURL(makeFolder("inked"))));
    QApplication::processEvents();
    EditorSplit *split = view.split();
    ASSERT_FALSE(split->sidebarCollapsed());
    ASSERT_EQ(split->frameShape(), QFrame::NoFrame);
    // A widget does not take ownership of its style, so the style is declared before the view and
    // the split is given its default back before either goes away.
    split->setStyle(&style);
    // A shared_ptr built with a deleter runs it even for a null pointer, so this acts as a scope
    // guard. It also covers the early return of a failed ASSERT.
    const std::shared_ptr<void> restore(nullptr, [split](void *) { split->setStyle(nullptr); });
    QApplication::processEvents();
    const auto shownAsFresh = [&view] { return testing::shownAsFresh(view); };
    // A square near the top of each column, in the deepest widget there, as
    // a tab's icon and a chat row's title are repainted.
    for (QWidget *column : {static_cast<QWidget *>(split->sidebar()), static_cast<QWidget *>(split->detail())}) {
        QWidget *deepest = column->childAt(QPoint(40, 60));
        // childAt gives null where no child lies at the point; the column itself is then the
        // widget to repaint.
        if (!deepest) deepest = column;
        const QPoint at = deepest->mapFrom(column, QPoint(40, 60));
        // Reset for each column, so a request made in the first cannot be blamed on the second.
        style.frames = 0;
        deepest->update(QRect(at, QSize(15, 15)));
        EXPECT_TRUE(shownAsFresh()) << deepest->metaObject()->className();
        EXPECT_EQ(style.frames, 0) << "a frame under the split in " << deepest->metaObject()->className();
    }
}

// A pane stands on the window's background and fills it itself: a frame
// of a small square deep in the pane (a tab's glyph) is painted from the
// pane down, and the widgets between the window and the pane take no part
// in it. The window still shows what a fresh paint draws.
TEST_F(WindowFixture, AFrameInAPanePaintsNothingBetweenTheWindowAndThePane)
{
    ContentView view(services());
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.model()->openFolder(AppModel::canonicalURL(makeFolder("grounded"))));
    QApplication::processEvents();
    QWidget *detail = view.split()->detail();
    QWidget *deepest = detail->childAt(QPoint(40, 60));
    ASSERT_TRUE(deepest);
    testing::PaintedArea paints;
    // Every widget from the window down to the pane, the pane excluded.
    QWidget *pane = deepest;
    while (pane && !dynamic_cast<EditorColumn *>(pane)) pane = pane->parentWidget();
    ASSERT_TRUE(pane) << "the square lies in a pane";
    std::vector<QWidget *> between;
    // Starts at the pane's parent and includes the window itself, since a widget without a parent
    // ends the walk.
    for (QWidget *widget = pane->parentWidget(); widget; widget = widget->parentWidget()) between.push_back(widget);
    ASSERT_GE(between.size(), 4u) << "the detail column, its panes' container and host, the split, the window";
    for (QWidget *widget : between) widget->installEventFilter(&paints);
    deepest->installEventFilter(&paints);
    deepest->update(QRect(deepest->mapFrom(detail, QPoint(40, 60)), QSize(15, 15)));
    // Delivers the window's pending update request directly. Running the whole event loop could
    // let unrelated repaints in, and these would be counted too.
    QCoreApplication::sendPostedEvents(&view, QEvent::UpdateRequest);
    // The counterpart of the zeros below: it shows that a frame really took place and that the
    // recorder sees it.
    EXPECT_GT(paints.of(deepest), 0) << "the square is drawn";
    for (QWidget *widget : between) EXPECT_EQ(paints.of(widget), 0) << widget->metaObject()->className() << " took part in the frame";
    for (QWidget *widget : between) widget->removeEventFilter(&paints);
    deepest->removeEventFilter(&paints);
    EXPECT_TRUE(testing::shownAsFresh(view)) << deepest->metaObject()->className();
}

// Collapsing a pane puts a placeholder over it and makes its host inert; expanding it undoes both.
// The label gives way while the pane is the target of a drag and returns when the target is
// cleared.
TEST_F(WindowFixture, CollapsedPaneShowsThePlaceholderAndIgnoresClicks)
{
    ContentView view(services());
    view.resize(800, 600);
    view.show();
    const auto &model = view.model();
    const Uuid id = model->activePaneID();
    model->setCollapsedPanes({id});
    TinyPaneView *placeholder = view.detail()->placeholder(id);
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(view.detail()->host(id)->inert());
    EXPECT_EQ(placeholder->labelInset(), 40) << "the pane touches the window's top edge";
    EXPECT_FALSE(placeholder->labelHidden());
    // The target names the pane by id, which is how the detail view finds the placeholder to
    // change.
    model->panesAndTabs().setPaneDropTarget(PaneDropTarget{id, DropZone{}, std::nullopt});
    EXPECT_TRUE(placeholder->labelHidden()) << "a collapsed drop target hides its label";
    model->panesAndTabs().setPaneDropTarget(std::nullopt);
    EXPECT_FALSE(placeholder->labelHidden());
    model->setCollapsedPanes({});
    EXPECT_FALSE(view.detail()->placeholder(id));
    EXPECT_FALSE(view.detail()->host(id)->inert());
}

// Two panes side by side, the second one active.
struct TwoPanes {
    std::shared_ptr<EditorPane> left, right;
};
// Keeps the model's first pane and adds an empty one. A vertical axis stacks the two in spite of
// the function's name. Callers that depend on which pane is active call activatePane themselves.
TwoPanes splitSideBySide(AppModel &model, SplitOrientation axis)
{
    // weak_from_this works because the model is owned by a shared_ptr; a model on the stack would
    // give the pane an empty reference.
    TwoPanes panes{model.panes().front(), std::make_shared<EditorPane>(model.weak_from_this())};
    // The panes come before the layout, so that the ids in its leaves refer to panes the model
    // already knows. The two shares of 0.5 belong to the leaves in the same order.
    model.setPanes({panes.left, panes.right});
    model.setLayout(PaneLayout::makeSplit(Uuid::random(), axis, {0.5, 0.5},
                                          {PaneLayout::leaf(panes.left->id), PaneLayout::leaf(panes.right->id)}));
    return panes;
}

// Takes a drop the whole way from the host to an opened document. Unlike in the host's own tests,
// nobody enables the drops here: the detail view has done it for the pane.
TEST_F(WindowFixture, AFileDroppedOnAPaneOpensInIt)
{
    ContentView view(services());
    view.resize(900, 600);
    view.show();
    const auto &model = view.model();
    const std::string root = makeFolder("dropped");
    std::ofstream(root + "/notes.md") << "# Notes\n";
    ASSERT_TRUE(model->openFolder(root));
    PaneHostView *host = view.detail()->host(model->activePaneID());
    ASSERT_TRUE(host && host->paneDropsEnabled());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(root + "/notes.md"))});
    EXPECT_NE(host->dragUpdate(data, {200, 300}, false), Qt::IgnoreAction);
    EXPECT_TRUE(host->performDrop(data, {200, 300}, false));
    // The drop returns before the file is open, so the result is awaited.
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == AppModel::canonicalURL(root + "/notes.md"); }, 5));
    QMimeData nothing;
    nothing.setText("plain words");
    EXPECT_EQ(host->dragUpdate(nothing, {200, 300}, false), Qt::IgnoreAction) << "nothing a pane takes";
}

// The window's chats as far as the window content meets them: counts the
// chats it makes and the agent sessions it ends.
struct CountingChat final : AssistantTabChat {
    // These point at the counters of the CountingChats that made the chat, which must therefore
    // outlive it. Sharing them lets the test add up the calls over all its chats.
    int *ended, *shown;
    CountingChat(int *endCounter, int *showCounter) : ended(endCounter), shown(showCounter) {}
    std::string title() const override { return "Chat"; }
    std::string persistedSessionID() override { return ""; }
    void endForWorkspaceSwitch() override { ++*ended; }
    void screenShown() override { ++*shown; }
};
struct CountingChats final : WorkspaceChats {
    int made = 0, ended = 0, shown = 0;
    // Always the same object and not included in `made`, so `made` counts the chats created for
    // tabs and nothing else.
    std::shared_ptr<AssistantTabChat> own = std::make_shared<CountingChat>(&ended, &shown);
    std::vector<AssistantSessionSummary> restoreHistory(std::vector<AssistantSessionSummary> stored) override { return stored; }
    void restoreHubState(const std::vector<std::string> &, std::optional<bool>) override {}
    std::vector<AssistantSessionSummary> history() const override { return {}; }
    std::vector<std::string> bookmarks() const override { return {}; }
    void toggleBookmark(const std::string &) override {}
    bool taskWorktree() const override { return false; }
    std::shared_ptr<AssistantTabChat> windowChat() override { return own; }
    std::shared_ptr<AssistantTabChat> restoreChat(const std::string &) override { return nullptr; }
    void flushDrafts() override {}
    std::shared_ptr<AssistantTabChat> newChat() override
    {
        // Counted here and nowhere else, which lets a test tell a chat that is reused from one
        // made a second time.
        ++made;
        return std::make_shared<CountingChat>(&ended, &shown);
    }
};

TEST_F(WindowFixture, ContentLayersByTabKind)
{
    ContentView view(services());
    view.resize(900, 600);
    view.show();
    const auto &model = view.model();
    auto chats = std::make_shared<CountingChats>();
    model->chats = chats;
    const auto pane = model->activePane();
    EditorColumn *column = view.detail()->column(pane->id);
    using L = EditorColumn::Layer;

    // A chat tab restored without its chat gets one when first shown, once.
    auto chat = std::make_shared<EditorTab>(TabKind::Assistant);
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    diff->diffSpec = DiffSpec{"/w/a.c", DiffBase::head()};
    auto bare = std::make_shared<EditorTab>(TabKind::Terminal); // no session
    pane->setTabs({pane->tabs().front(), chat, diff, bare});
    struct Row {
        std::shared_ptr<EditorTab> tab;
        std::vector<L> layers;
    };
    // Traced: the first visit to the chat tab makes its chat and shows it, the diff and the bare
    // terminal leave the counters alone, and the second visit shows the same chat again. That
    // gives 1 made and 2 shown.
    for (const Row &row : {Row{chat, {L::Chat}}, Row{diff, {L::Diff}}, Row{bare, {}}, Row{chat, {L::Chat}}}) {
        pane->setActiveTabID(row.tab->id);
        EXPECT_EQ(column->layers(), row.layers) << rawName(row.tab->kind);
    }
    EXPECT_EQ(chats->made, 1);
    EXPECT_TRUE(chat->assistantState) << "the chat stays with its tab";
    EXPECT_EQ(chats->shown, 2) << "the chat's screen came on view twice";
    EXPECT_EQ(column->topInset(), 88) << "several tabs: the content starts below the tab bar";

    // A binary document: the binary layer lies over the editor.
    pane->setActiveTabID(pane->tabs().front()->id);
    pane->setBinary(true);
    // The order runs from bottom to top: the editor stays in place and the binary layer is put
    // over it.
    EXPECT_EQ(column->layers(), (std::vector<L>{L::Document, L::Binary}));
    pane->setBinary(false);

    // Closing the window ends the window's chats; quitting would not.
    view.teardown();
    // `quitting` is still false, so this teardown counts as closing.
    EXPECT_EQ(chats->ended, 2) << "the window's own chat and the tab's";
}

// Settings reach the window by three routes: read when it is built, reread by reloadSettings(),
// and followed as they change.
TEST_F(WindowFixture, StoredSettingsReachTheModelAndThePanes)
{
    // Stored before the view exists, so it can arrive through the initial read alone.
    defaults.setBool("showIgnoredFiles", false);
    ContentView view(services());
    view.show();
    EXPECT_FALSE(view.model()->showIgnoredFiles()) << "copied at the start";
    EXPECT_TRUE(view.model()->compactFolders());
    defaults.setBool("compactFolders", false);
    defaults.setDouble("editorFontSize", 15);
    view.reloadSettings();
    EXPECT_FALSE(view.model()->compactFolders());
    EXPECT_EQ(view.detail()->settings().fontSize, 15);
    // A change made while the window stays active reaches them at once.
    defaults.setDouble("editorFontSize", 17);
    // No reload lies between the change and this check, so the window must follow the store by
    // itself.
    EXPECT_EQ(view.detail()->settings().fontSize, 17);
    defaults.setBool("showIgnoredFiles", true);
    EXPECT_TRUE(view.model()->showIgnoredFiles());
    defaults.setBool("showLineNumbers", false);
    EXPECT_FALSE(view.detail()->settings().showLineNumbers);
}

TEST_F(WindowFixture, TopEdgeChangesRepositionTheTitles)
{
    for (const SplitOrientation axis : {SplitOrientation::Horizontal, SplitOrientation::Vertical}) {
        SCOPED_TRACE(rawName(axis));
        ContentView view(services());
        view.show();
        int repositioned = 0;
        // Set after the window is shown, so the titles placed at the start are not counted.
        view.detail()->repositionTitles = [&] { ++repositioned; };
        splitSideBySide(*view.model(), axis);
        EXPECT_EQ(repositioned, axis == SplitOrientation::Horizontal ? 1 : 0)
            << "side by side adds a pane along the top; stacked does not";
    }
}

// Marks the inactive pane in two ways: a document is drawn at reduced opacity, while a terminal
// keeps its own and gets a scrim over it. Both must change sides when another pane is activated.
TEST_F(WindowFixture, InactivePanesDimTheirDocumentAndScrimTheirTerminal)
{
    ContentView view(services());
    view.resize(900, 600);
    view.show();
    const auto &model = view.model();
    const TwoPanes panes = splitSideBySide(*model, SplitOrientation::Horizontal);
    DetailView &detail = *view.detail();
    EXPECT_FALSE(detail.makeHost(Uuid::random(), nullptr)) << "no host for an unknown pane";
    // The container's host for the new pane may come with a later pass of the event loop, and the
    // lookups below need it.
    ASSERT_TRUE(runUntil([&] { return detail.container()->hostView(panes.right->id) != nullptr; }, 3));
    EXPECT_EQ(detail.container()->hostView(panes.left->id), detail.host(panes.left->id)) << "one host per pane";
    EditorColumn *left = detail.column(panes.left->id);
    EditorColumn *right = detail.column(panes.right->id);
    ASSERT_TRUE(left && right);

    model->activatePane(panes.right);
    EXPECT_EQ(left->contentOpacity(), 0.85) << "the inactive pane's document is dimmed";
    model->activatePane(panes.left);
    EXPECT_EQ(left->contentOpacity(), 1.0);
    EXPECT_TRUE(right->layers().empty()) << "an empty pane in a two-pane window shows no content layer";

    // A terminal in the inactive pane lies under a scrim that lets clicks through.
    if (!std::filesystem::exists("/bin/bash")) return;
    setenv("SHELL", "/bin/bash", 1);
    model->panesAndTabs().addTerminalTab(panes.right, testing::testRoot());
    // Activated again after the tab was added, so the pane with the terminal is sure to be the
    // inactive one.
    model->activatePane(panes.left);
    ASSERT_EQ(right->layers(), std::vector<EditorColumn::Layer>{EditorColumn::Layer::Terminal});
    ASSERT_TRUE(right->scrim());
    EXPECT_TRUE(right->scrim()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // An opacity of 0.15 matches the document's dimming: 1 - 0.85. The tolerance allows for the
    // rounding of stored colour values.
    EXPECT_NEAR(right->scrim()->palette().color(QPalette::Window).alphaF(), 0.15, 0.005);
    model->activatePane(panes.right);
    EXPECT_FALSE(right->scrim()) << "the active pane has no scrim";
    auto *terminal = dynamic_cast<TerminalContainerView *>(right->contentView());
    ASSERT_TRUE(terminal);
    ASSERT_TRUE(terminal->appliedAppearance());
    EXPECT_EQ(terminal->appliedAppearance()->themeID, "catppuccin-latte") << "the light scheme's theme";
    // The view does not have to be relied on for this: the shell is ended here, before the window
    // is destroyed.
    if (auto session = terminalSessionOf(panes.right->activeTab()->terminalSession.get())) session->terminate();
}

} // namespace
} // namespace tamb
