/*
 * Exercises the controller that turns drags into drop zones and drop actions, first alone with
 * recorded hooks and then through the panes of an offscreen window. The lone tests hand a landing
 * to draggingUpdated or performDrop and mostly compare the order of the hook calls. The window
 * tests mostly use DropWindow, whose panes forward drag events to a controller bound to the model;
 * dropAt plays enter, move and drop, and the model's signal carries changed layouts back into the
 * container. Files open some time after the drop returns, so tests wait for their tabs.
 */
#include <algorithm>
#include <fstream>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "assistant/ui/markdown/AssistantDrags.h"
#include "foundation/testing/TestEnvironment.h"
#include "window/view/panes/DividerHandleView.h"
#include "window/view/panes/SplitZoneDrop.h"
#include "window/view/tests/PaneViewFixture.h"

namespace tamb {
namespace {

using pane_view_test::PaneWindow;
using pane_view_test::splitID;

// ---- The controller on its own ----

std::unique_ptr<QMimeData> filesData(const std::vector<std::string> &paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::string &path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    return data;
}

// Takes no ownership, so the QMimeData must outlive the returned Drag. Local and window position
// are the same, as if the pane filled the window.
SplitZoneDrop::Drag dragAt(const QMimeData *data, QPointF at)
{
    SplitZoneDrop::Drag drag;
    drag.data = data;
    drag.position = at;
    drag.windowPosition = at.toPoint();
    return drag;
}

// Records what the controller tells its hooks, in order.
struct HookLog {
    std::vector<std::string> events;
    // The hooks capture this log, so it has to stay in place for as long as the controller may
    // call them. A test that wants another answer assigns its own hook after this call.
    void install(SplitZoneDrop &drop)
    {
        drop.onDropFiles = [this](const std::vector<std::string> &urls, const std::optional<SplitZoneLanding> &landing,
                                  const std::optional<FileDropIntent> &) {
            events.push_back("files " + std::to_string(urls.size()) + (landing ? " landing" : " body"));
            return true;
        };
        drop.onDropTab = [this](const TabTransfer &) { events.push_back("tab body"); };
        drop.onDropTabNewPane = [this](const TabTransfer &, const SplitZoneLanding &) { events.push_back("tab split"); };
        // The optional holds three states: no zone at all, a zone without an edge, which is the
        // centre, and a zone at an edge.
        drop.onZoneChanged = [this](const std::optional<DropZone> &zone) {
            events.push_back(!zone ? "zone none" : zone->edge ? "zone edge" : "zone centre");
        };
        drop.onDragFinished = [this] { events.push_back("finished"); };
        drop.onDragExited = [this] { events.push_back("exited"); };
        drop.canCopyTab = [this](const TabTransfer &, bool newPane) {
            events.push_back(newPane ? "copy? new pane" : "copy? body");
            // Refusing makes draggingUpdated answer Move for a tab, and the logged question shows
            // whether it was asked for the body or for a new pane.
            return false;
        };
    }
};

TEST(SplitZoneDrop, ADraggedSearchMatchCarriesItsPlace)
{
    SplitZoneDrop drop;
    std::vector<std::optional<FileDropIntent>> intents;
    drop.onDropFiles = [&](const std::vector<std::string> &, const std::optional<SplitZoneLanding> &,
                           const std::optional<FileDropIntent> &intent) {
        intents.push_back(intent);
        return true;
    };
    // The drag carries the file as a URL and the match as a second format beside it. The URL makes
    // it a file drop; the second format adds the place in the file.
    const std::unique_ptr<QMimeData> match = filesData({"/w/a.txt"});
    match->setData(QStringLiteral("org.tamb.search-match"),
                   QByteArray(R"({"path":"/w/a.txt","line":12,"column":4,"length":3,"lineText":"  foo bar"})"));
    const std::unique_ptr<QMimeData> broken = filesData({"/w/a.txt"});
    // The line is a string here and not a number, and the other fields are absent, so no intent
    // comes out of it. The URL still lets the drop go through.
    broken->setData(QStringLiteral("org.tamb.search-match"), QByteArray(R"({"path":"/w/a.txt","line":"12"})"));
    EXPECT_TRUE(drop.performDrop(dragAt(match.get(), {2, 2}), std::nullopt));
    EXPECT_TRUE(drop.performDrop(dragAt(broken.get(), {2, 2}), std::nullopt));
    ASSERT_EQ(intents.size(), 2u);
    ASSERT_TRUE(intents[0]);
    EXPECT_EQ(intents[0]->kind, FileDropIntent::Kind::Match);
    EXPECT_EQ(intents[0]->line, 12);
    EXPECT_EQ(intents[0]->column, 4);
    EXPECT_EQ(intents[0]->length, 3);
    EXPECT_EQ(intents[0]->lineText, "  foo bar");
    EXPECT_FALSE(intents[1]) << "an unreadable payload drops as a plain file";
}

TEST(SplitZoneDrop, WithZonesOffEveryDropGoesToTheBody)
{
    SplitZoneDrop drop; // a pane host's controller before its overlay turns zones on
    HookLog log;
    log.install(drop);
    const TabTransfer tab{Uuid::random(), Uuid::random(), 120};
    const std::unique_ptr<QMimeData> tabData = tab.mimeData();
    const std::unique_ptr<QMimeData> files = filesData({"/tmp/a.txt"});
    const QRectF rect(0, 0, 400, 400);
    // (2, 2) is right in a corner of the pane, but the zone fraction has not been set, so there is
    // no landing even there.
    EXPECT_EQ(drop.landing(dragAt(tabData.get(), {2, 2}), rect, 0), std::nullopt);
    // performDrop is handed the landing and does not work it out from the position; nullopt stands
    // for the body.
    EXPECT_TRUE(drop.performDrop(dragAt(tabData.get(), {2, 2}), std::nullopt));
    EXPECT_TRUE(drop.performDrop(dragAt(files.get(), {2, 398}), std::nullopt));
    EXPECT_EQ(log.events, (std::vector<std::string>{"finished", "tab body", "finished", "files 1 body"}))
        << "the drag is finished before any drop hook runs";
}

TEST(SplitZoneDrop, ATabOverItsOwnBodyShowsNoPreviewAndIsNotCopied)
{
    SplitZoneDrop drop;
    drop.splitZoneFraction = 0.25;
    drop.canSplitHorizontally = drop.canSplitVertically = true;
    HookLog log;
    log.install(drop);
    const Uuid ownPane = Uuid::random();
    drop.ownPaneID = ownPane;
    const std::unique_ptr<QMimeData> own = TabTransfer{Uuid::random(), ownPane, 80}.mimeData();
    const std::unique_ptr<QMimeData> other = TabTransfer{Uuid::random(), Uuid::random(), 80}.mimeData();
    const QRectF rect(0, 0, 400, 400);
    // The pane's own tab first, then one from another pane, both at the centre and clear of the
    // edge bands. The first logs "zone none", as dropping a tab on the body it is already in would
    // change nothing; the second logs "zone centre". Both are then asked about copying.
    for (const QMimeData *data : {own.get(), other.get()}) {
        const auto drag = dragAt(data, {200, 200});
        EXPECT_EQ(drop.draggingUpdated(drag, drop.landing(drag, rect, 0)), DragOperation::Move);
    }
    // Ten points from the left edge even the pane's own tab gets a zone, because moving it into a
    // new pane is a real change. The copy question is then about a new pane.
    const auto edge = dragAt(own.get(), {10, 200});
    drop.draggingUpdated(edge, drop.landing(edge, rect, 0));
    EXPECT_EQ(log.events, (std::vector<std::string>{"zone none", "copy? body", "zone centre", "copy? body",
                                                    "zone edge", "copy? new pane"}));
}

TEST(SplitZoneDrop, FilesWinOverATabAndNothingElseIsAPayload)
{
    SplitZoneDrop drop;
    drop.splitZoneFraction = 0.25;
    drop.canSplitVertically = true;
    HookLog log;
    log.install(drop);
    std::unique_ptr<QMimeData> both = filesData({"/tmp/a.txt", "/tmp/b.txt"});
    const TabTransfer tab{Uuid::random(), Uuid::random(), 80};
    // Adds the tab format to data that already holds URLs, so both payloads are present at once.
    both->setData(TabTransfer::mimeType(), QByteArray::fromStdString(tab.toJSON()));
    const QRectF rect(0, 0, 400, 400);
    const auto bottom = dragAt(both.get(), {200, 390});
    // Files answer Copy without asking canCopyTab, so no copy question appears in the events; a
    // tab with this log's hooks would answer Move.
    EXPECT_EQ(drop.draggingUpdated(bottom, drop.landing(bottom, rect, 0)), DragOperation::Copy);
    EXPECT_TRUE(drop.performDrop(bottom, drop.landing(bottom, rect, 0)));
    EXPECT_EQ(log.events, (std::vector<std::string>{"zone edge", "finished", "files 2 landing"}));

    QMimeData text;
    text.setText("just words");
    EXPECT_FALSE(SplitZoneDrop::hasPaneDropPayload(text));
    // Empties the log so that the next list shows just what plain text causes: the zone is cleared
    // and the drag is still reported as finished, although the drop is refused.
    log.events.clear();
    EXPECT_EQ(drop.draggingUpdated(dragAt(&text, {200, 200}), std::nullopt), DragOperation::None);
    EXPECT_FALSE(drop.performDrop(dragAt(&text, {200, 200}), std::nullopt));
    EXPECT_EQ(log.events, (std::vector<std::string>{"zone none", "finished"}));
}

TEST(SplitZoneDrop, LeavingOrHandingOverClearsTheZoneAndTheCopyBadge)
{
    SplitZoneDrop drop;
    drop.splitZoneFraction = 0.25;
    drop.canSplitVertically = true;
    // Makes a new random ID on each call, so the landing is computed once and reused for both
    // updates. A second landing would carry another ID and could not be compared with outer().
    drop.outerNode = [](QPoint, SplitEdge edge, double, const std::optional<TabTransfer> &) -> std::optional<Uuid> {
        return edge == SplitEdge::Bottom ? std::optional<Uuid>(Uuid::random()) : std::nullopt;
    };
    HookLog log;
    log.install(drop);
    // Has to come after install, which would put its refusing hook here. This one logs nothing, so
    // the events below hold no copy questions.
    drop.canCopyTab = [](const TabTransfer &, bool) { return true; };
    const std::unique_ptr<QMimeData> tab = TabTransfer{Uuid::random(), Uuid::random(), 80}.mimeData();
    const auto bottom = dragAt(tab.get(), {200, 395});
    const std::optional<SplitZoneLanding> landing = drop.landing(bottom, QRectF(0, 0, 400, 400), 0);
    ASSERT_TRUE(landing && landing->outerNode);
    drop.draggingUpdated(bottom, landing);
    EXPECT_EQ(drop.outer(), landing->outerNode) << "kept for the drop target";
    EXPECT_TRUE(TabDragImage::dropCanCopy);
    // dropCanCopy is static and not part of this controller, so a value left behind would carry
    // over into the next drag. Both ways of ending tested here have to clear it.
    drop.resetZone();
    EXPECT_EQ(drop.outer(), std::nullopt);
    EXPECT_FALSE(TabDragImage::dropCanCopy);
    drop.draggingUpdated(bottom, landing);
    drop.endDrag(false);
    EXPECT_EQ(drop.outer(), std::nullopt);
    EXPECT_FALSE(TabDragImage::dropCanCopy);
    // resetZone reports the cleared zone, whereas endDrag(false) clears the same state and reports
    // just "exited".
    EXPECT_EQ(log.events, (std::vector<std::string>{"zone edge", "zone none", "zone edge", "exited"}));
}

// A tab payload that did not come from this process: another instance or a
// forged drop. Its ids would name tabs we never sent.
std::unique_ptr<QMimeData> foreignTab(const TabTransfer &tab)
{
    std::string json = tab.toJSON();
    const std::string token = TabTransfer::processToken();
    const size_t at = json.find(token);
    EXPECT_NE(at, std::string::npos);
    // As long as the real token and certain to differ from it, so the rest of the JSON stays as it
    // was and the token is the one thing that changes. Should the real token be all zeros, ones
    // are used.
    std::string forged(token.size(), '0');
    if (forged == token) forged.assign(token.size(), '1');
    json.replace(at, token.size(), forged);
    auto data = std::make_unique<QMimeData>();
    data->setData(TabTransfer::mimeType(), QByteArray::fromStdString(json));
    return data;
}

// ---- Real drops on panes of a window ----

// A pane's drop-taking view: it forwards its drag callbacks to its
// controller, bound to the model and the pane, zones on.
class DropPane final : public QWidget {
public:
    DropPane(const std::shared_ptr<AppModel> &model, const std::shared_ptr<EditorPane> &pane)
    {
        setAcceptDrops(true);
        // Does by hand what the overlay does for a pane host. With the fraction and the two flags
        // left unset, drops would go to the body even at an edge.
        drop.bind(model, pane);
        drop.splitZoneFraction = 0.25;
        drop.canSplitHorizontally = drop.canSplitVertically = true;
    }
    SplitZoneDrop drop;

protected:
    bool event(QEvent *event) override
    {
        // The controller sees an event first, together with the pane's current rect, so a resize
        // needs no extra step. What it does not take goes on to QWidget.
        if (drop.handleDragEvent(event, this, QRectF(rect()), 0)) return true;
        return QWidget::event(event);
    }
};

// Swaps the fixture's plain coloured hosts for panes that take drops. factory() and show() hide
// the base versions and do not override them, so the inherited configure() would still use the
// plain factory; code here must call container->configure directly.
struct DropWindow : PaneWindow {
    using PaneWindow::PaneWindow;
    PaneContainerView::HostFactory factory()
    {
        PaneContainerView::HostFactory f;
        f.make = [this](const std::shared_ptr<EditorPane> &pane, const LeafInfo &) -> QWidget * {
            return new DropPane(model, pane);
        };
        return f;
    }
    // A drop changes the model; this connection carries the new layout and the drop highlight into
    // the container.
    void follow()
    {
        // Re-shows the layout whenever the model changes it, as the window
        // content does.
        connection = model->changed.connect([this](AppModel::Property property) {
            if (property == AppModel::Property::Layout || property == AppModel::Property::Panes ||
                property == AppModel::Property::PaneDropTarget)
                container->configure(model, model->layout(), 0, model->panesAndTabs().paneDropTarget(), false, factory());
        });
    }
    void show(int width = 800, int height = 640)
    {
        window->resize(width, height);
        container->setGeometry(0, 0, width, height);
        container->configure(model, model->layout(), 0, std::nullopt, false, factory());
        window->show();
        // Connected after the first configure, so layouts and tabs set up before show() cause no
        // passes of their own.
        follow();
        settle();
    }
    // Drags `data` onto the window at a point in container coordinates and
    // drops it; answers whether the drop was taken.
    bool dropAt(const QMimeData &data, QPoint at, bool *entered = nullptr)
    {
        // The three events go to the host found here, in its own coordinates, and are sent
        // whatever the earlier ones answered, so a test can check enter, move and drop separately.
        QWidget *host = container->hostAt(at);
        EXPECT_TRUE(host);
        if (!host) return false;
        const QPoint local = host->mapFrom(container, at);
        QDragEnterEvent enter(local, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &enter);
        if (entered) *entered = enter.isAccepted();
        QDragMoveEvent move(local, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &move);
        lastMoveAccepted = move.isAccepted();
        // Has to be read between move and drop, since the highlight goes with the drop.
        pendingAfterMove = model->panesAndTabs().dropPreviewPending();
        QDropEvent drop(QPointF(local), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &drop);
        // Lets the container catch up with the model before the test looks at it. The pane that
        // took part may lose its host in doing so, so `host` must not be used after this.
        settle();
        return drop.isAccepted();
    }
    std::string writeFile(const std::string &name, const std::string &text)
    {
        if (folder.empty()) folder = testing::makeTemporaryFolder("drops");
        const std::string path = folder + "/" + name;
        // The stream is a temporary and closes at the end of this statement, so the text is
        // written out before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    // setTabs replaces what the pane held, so the pane ends up with just this tab. The tab goes in
    // before its ID is made the active one, so that the ID names a tab the pane has.
    std::shared_ptr<EditorTab> documentTab(size_t paneIndex, const std::string &path)
    {
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        panes[paneIndex]->setTabs({tab});
        panes[paneIndex]->setActiveTabID(tab->id);
        return tab;
    }
    std::vector<std::string> tabURLs(const EditorPane &pane) const
    {
        std::vector<std::string> urls;
        for (const auto &tab : pane.tabs()) urls.push_back(tab->url.value_or(""));
        return urls;
    }

    Connection connection;
    std::string folder;
    bool lastMoveAccepted = false;
    std::optional<PaneDropTarget> pendingAfterMove;
};

TEST(PaneDrops, TwoFilesOnTheBottomBandOpenInOneNewPaneBelow)
{
    DropWindow w(1);
    w.show();
    const std::string a = w.writeFile("a.txt", "first\n"), b = w.writeFile("b.txt", "second\n");
    const std::unique_ptr<QMimeData> files = filesData({a, b});
    // 600 of 640 lies in the bottom band, and 400 is midway across, clear of the side bands.
    EXPECT_TRUE(w.dropAt(*files, QPoint(400, 600)));
    ASSERT_EQ(w.model->panes().size(), 2u);
    // w.panes is the fixture's starting list and does not grow, so the new pane has to be looked
    // up in the model.
    const std::shared_ptr<EditorPane> added = w.model->panes()[1];
    EXPECT_NE(added->id, w.panes[0]->id);
    const PaneLayout::Split *root = w.model->layout().asSplit();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->axis, SplitOrientation::Vertical);
    EXPECT_EQ(w.model->layout().leafIDs(), (std::vector<Uuid>{w.panes[0]->id, added->id})) << "below the pane";
    EXPECT_TRUE(QTest::qWaitFor([&] { return added->tabs().size() == 2; }, 5000));
    // Both opened there, neither replacing the other (the tab order is the
    // open path's: each lands after the active tab when its read finishes).
    std::vector<std::string> opened = w.tabURLs(*added);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{AppModel::canonicalURL(a), AppModel::canonicalURL(b)}));
    EXPECT_TRUE(w.panes[0]->tabs().empty());
    EXPECT_EQ(w.model->panesAndTabs().paneDropTarget(), std::nullopt) << "the highlight goes with the drop";
    w.settle();
    EXPECT_NE(w.container->hostView(added->id), nullptr) << "the new pane is on screen";
}

TEST(PaneDrops, AFolderOnAnEdgeMakesNoEmptyPane)
{
    DropWindow w(1);
    w.show();
    // Creates the temporary folder, which is itself one of the two dropped paths; the other names
    // a file that does not exist.
    w.writeFile("inside.txt", "x\n");
    const PaneLayout before = w.model->layout();
    EXPECT_FALSE(w.dropAt(*filesData({w.folder, w.folder + "/missing.txt"}), QPoint(400, 600)))
        << "nothing of the drop can open in a new pane: refused, not reported as taken";
    EXPECT_EQ(w.model->layout(), before);
    EXPECT_EQ(w.model->panes().size(), 1u);
}

TEST(PaneDrops, FilesOnTheBodyOpenInThatPaneEachInATab)
{
    DropWindow w(1);
    w.show();
    const std::string c = w.writeFile("c.txt", "body\n");
    // The temporary QMimeData lives until the end of the full expression, and so through all the
    // events dropAt sends.
    EXPECT_TRUE(w.dropAt(*filesData({c}), QPoint(400, 300)));
    EXPECT_EQ(w.model->panes().size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.panes[0]->tabs().size() == 1; }, 5000));
    // Three more at once: none replaces another, the one already open stays one tab.
    const std::string d = w.writeFile("d.txt", "d\n"), e = w.writeFile("e.txt", "e\n");
    // c is open already, so dropping three files adds two tabs: 1 + 2 = 3.
    EXPECT_TRUE(w.dropAt(*filesData({d, c, e}), QPoint(400, 300)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.panes[0]->tabs().size() == 3; }, 5000));
    // The wait ends as soon as there are three tabs. Settling once more gives a surplus one the
    // chance to appear and fail the comparison.
    w.settle();
    std::vector<std::string> opened = w.tabURLs(*w.panes[0]);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{AppModel::canonicalURL(c), AppModel::canonicalURL(d),
                                                AppModel::canonicalURL(e)}));
}

TEST(PaneDrops, AFileLinkFromAssistantTextOpensAtItsLine)
{
    DropWindow w(1);
    w.show();
    const std::string file = w.writeFile("linked.txt", "one\ntwo\nthree\nfour\n");
    const auto record = AssistantLinkDrag::make(file, AssistantLinkDrag::Location{3, 4, 2});
    ASSERT_TRUE(record);
    const std::unique_ptr<QMimeData> link = record->pasteboardItem();
    EXPECT_TRUE(w.dropAt(*link, QPoint(400, 300)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.panes[0]->tabs().size() == 1; }, 5000));
    ASSERT_TRUE(w.panes[0]->pendingReveal);
    EXPECT_EQ(w.panes[0]->pendingReveal->line, 3);
    EXPECT_EQ(w.panes[0]->pendingReveal->column, 1);
    EXPECT_EQ(w.panes[0]->pendingReveal->endLine, 4);

    // The same record from another program is not trusted: only the file
    // opens (in the clean tab's place).
    const std::string other = w.writeFile("other.txt", "a\nb\n");
    // Built from the bare JSON and not through pasteboardItem(). The file's URL goes beside it, so
    // the file can still open when the record is ignored.
    QMimeData foreign;
    foreign.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
    foreign.setData("org.tamb.assistant-link", QByteArray::fromStdString(AssistantLinkDrag{other, 2, std::nullopt, 0}.json()));
    // Cleared so that the reveal left by the first drop cannot be mistaken for one from the
    // second.
    w.panes[0]->pendingReveal.reset();
    EXPECT_TRUE(w.dropAt(foreign, QPoint(400, 300)));
    // Waits for the path and not for a number of tabs: the file takes the place of the open one,
    // so the count would be 1 before and after.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const std::vector<std::string> urls = w.tabURLs(*w.panes[0]);
        return std::find(urls.begin(), urls.end(), AppModel::canonicalURL(other)) != urls.end();
    }, 5000));
    EXPECT_FALSE(w.panes[0]->pendingReveal);
}

TEST(PaneDrops, ATabReachesAnotherPanesBody)
{
    DropWindow w(2);
    layOutSideBySide(w);
    const auto moving = w.documentTab(0, w.writeFile("m.txt", "moving\n"));
    w.documentTab(1, w.writeFile("s.txt", "staying\n"));
    w.show();
    const std::unique_ptr<QMimeData> data = TabTransfer{moving->id, w.panes[0]->id, 90}.mimeData();
    // Pane 1 spans 400 to 800, so 600 is its middle: the pending target has a zone without an edge
    // and no outer node.
    EXPECT_TRUE(w.dropAt(*data, QPoint(600, 300)));
    EXPECT_EQ(w.pendingAfterMove, (PaneDropTarget{w.panes[1]->id, DropZone{}, std::nullopt}));
    ASSERT_FALSE(w.model->panes().empty());
    const std::shared_ptr<EditorPane> target = w.model->panesAndTabs().pane(w.panes[1]->id);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->tabs().size(), 2u);
    EXPECT_EQ(target->tabs().back()->id, moving->id);
    // The fixture still holds pane 0 by shared pointer, so only the model can tell whether the
    // pane has left the window.
    EXPECT_EQ(w.model->panesAndTabs().pane(w.panes[0]->id), nullptr) << "the emptied pane is pruned";
}

TEST(PaneDrops, ATabReachesTheOuterEdgeOfAStack)
{
    DropWindow w(2);
    w.model->setLayout(PaneLayout::makeSplit(splitID(1), SplitOrientation::Vertical, {1, 1},
                                             {PaneLayout::leaf(w.panes[0]->id), PaneLayout::leaf(w.panes[1]->id)}));
    w.documentTab(0, w.writeFile("top.txt", "top\n"));
    const auto moving = w.documentTab(1, w.writeFile("bottom.txt", "bottom\n"));
    w.show();
    const std::unique_ptr<QMimeData> data = TabTransfer{moving->id, w.panes[1]->id, 90}.mimeData();
    // At the left edge of the upper pane, 10 points above the divider: the
    // crossing of the whole stack.
    EXPECT_TRUE(w.dropAt(*data, QPoint(10, 330)));
    ASSERT_TRUE(w.pendingAfterMove);
    EXPECT_EQ(w.pendingAfterMove->zone, DropZone{SplitEdge::Left});
    EXPECT_EQ(w.pendingAfterMove->outerNode, splitID(1));
    // The root was the vertical stack before. A horizontal root whose first child is a leaf shows
    // that the new pane stands beside the stack; splitting just the upper pane would have left the
    // root vertical.
    const PaneLayout::Split *root = w.model->layout().asSplit();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->axis, SplitOrientation::Horizontal) << "a new pane left of the whole stack";
    ASSERT_TRUE(root->children.front().isLeaf());
    const std::shared_ptr<EditorPane> added = w.model->panesAndTabs().pane(root->children.front().asLeaf()->paneID);
    ASSERT_TRUE(added);
    ASSERT_EQ(added->tabs().size(), 1u);
    EXPECT_EQ(added->tabs().front()->id, moving->id);
}

TEST(PaneDrops, ADragOverADividerLandsOnThePaneBelowIt)
{
    DropWindow w(2);
    layOutSideBySide(w);
    w.show();
    QWidget *handle = w.container->handles().begin()->second;
    const std::unique_ptr<QMimeData> files = filesData({w.writeFile("h.txt", "handle\n")});
    // 402 lies inside the handle (395 … 406) and in pane 1 (from 400).
    const QPoint local = handle->mapFrom(w.container, QPoint(402, 300));
    // The events go to the handle, which lies over the hosts. For a drop to land in a pane, the
    // handle has to pass them on to the one beneath.
    QDragEnterEvent enter(local, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(local, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    EXPECT_TRUE(move.isAccepted());
    // Two points into pane 1: its left band.
    EXPECT_EQ(w.model->panesAndTabs().dropPreviewPending(), (PaneDropTarget{w.panes[1]->id, DropZone{SplitEdge::Left}, std::nullopt}));
    QDropEvent drop(QPointF(local), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // A drop on the left band of pane 1 puts the new pane between the two old ones: pane 0, new
    // pane, pane 1.
    const std::vector<Uuid> leaves = w.model->layout().leafIDs();
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0], w.panes[0]->id);
    EXPECT_EQ(leaves[2], w.panes[1]->id);
    const std::shared_ptr<EditorPane> added = w.model->panesAndTabs().pane(leaves[1]);
    ASSERT_TRUE(added);
    EXPECT_TRUE(QTest::qWaitFor([&] { return added->tabs().size() == 1; }, 5000)) << "opened in the new pane";
    EXPECT_TRUE(w.panes[0]->tabs().empty());
}

TEST(DividerHandleView, TakesNoPressWhileATabIsDragged)
{
    PaneWindow w(2);
    layOutSideBySide(w);
    w.show();
    QWidget *handle = w.container->handles().begin()->second;
    // The flag is static, so it is put back right after the event; left on, it would make the
    // handles in later tests ignore presses too.
    TabTransfer::crossPaneDragActive = true;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), handle->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    TabTransfer::crossPaneDragActive = false;
    EXPECT_FALSE(w.container->dragInProgress());
    EXPECT_FALSE(w.model->panesResizing());
}

TEST(PaneDrops, ATabOnABodyWhoseBarOpenedAGapLandsInTheGap)
{
    DropWindow w(2);
    layOutSideBySide(w);
    const auto moving = w.documentTab(0, w.writeFile("g.txt", "gap\n"));
    std::vector<std::optional<double>> gaps;
    std::vector<Uuid> landed;
    w.panes[1]->reserveEndGap = [&](std::optional<double> width) { gaps.push_back(width); };
    // This hook just records the ID and moves nothing, so the tab still being in pane 0 afterwards
    // shows that the model's own drop was skipped.
    w.panes[1]->dropReservedTab = [&](const TabTransfer &tab) { landed.push_back(tab.tabID); };
    w.show();
    EXPECT_TRUE(w.dropAt(*TabTransfer{moving->id, w.panes[0]->id, 90}.mimeData(), QPoint(600, 300)));
    EXPECT_EQ(landed, std::vector<Uuid>{moving->id}) << "the bar's gap takes it";
    EXPECT_EQ(w.panes[0]->tabs().size(), 1u) << "the model's drop did not run";
    ASSERT_FALSE(gaps.empty());
    for (const auto &gap : gaps) EXPECT_EQ(gap, std::nullopt) << "the controller only ever closes the gap";
}

TEST(PaneDrops, AForeignTabPayloadIsRefused)
{
    DropWindow w(2);
    layOutSideBySide(w);
    const auto tab = w.documentTab(0, w.writeFile("f.txt", "mine\n"));
    w.show();
    const PaneLayout before = w.model->layout();
    // The tab and pane IDs are real and just the token differs, so the refusal cannot come from an
    // unknown ID.
    const std::unique_ptr<QMimeData> forged = foreignTab(TabTransfer{tab->id, w.panes[0]->id, 90});
    // Starts as true, so the false expected below has to come from the enter event.
    bool entered = true;
    // 790 is 10 points from pane 1's right edge, where an accepted tab would get an edge zone and
    // split the pane. The unchanged layout therefore says more here than it would for a drop on
    // the body.
    EXPECT_FALSE(w.dropAt(*forged, QPoint(790, 300), &entered));
    EXPECT_FALSE(entered);
    EXPECT_FALSE(w.lastMoveAccepted);
    EXPECT_EQ(w.pendingAfterMove, std::nullopt) << "no highlight for it";
    EXPECT_EQ(w.model->layout(), before);
    EXPECT_EQ(w.panes[0]->tabs().size(), 1u);
    EXPECT_TRUE(w.panes[1]->tabs().empty());
}

} // namespace
} // namespace tamb
