/*
 * Tests how a window model splits, closes, prunes and activates panes, moves or copies tabs
 * between them, previews drops and opens files into a chosen pane. Window wraps a model and gives
 * its panes letters, so a whole layout compares as one string; FileWindow adds real files, and
 * PreviewFixture adds a count of landing changes. The tests call the model directly, with no
 * views: the frame of a pane, the copy modifier and the passing of time are set by hand. Layout
 * and tab lists are mostly checked straight after a call, while loads, focus and delayed previews
 * need world.settle() first. The model's pane list must match the leaves of its layout in order,
 * which expectPanesFollowLayout() checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;

// A document with no url. It stands for the tab that has no file behind it and so cannot be copied
// or mirrored.
std::shared_ptr<EditorTab> untitledTab()
{
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->isUntitled = true;
    return tab;
}

// A window whose panes are named A, B, C... in the order they were made, so
// layouts read as "H[A 1/2, B 1/2]".
struct Window {
    // The first pane exists as soon as the model does and gets its letter here. Panes that the
    // model makes by itself have none until a test calls name() on them.
    explicit Window(const std::string &name) : world(name), model(world.makeModel())
    {
        names[model->panes().front()->id] = "A";
        // The hook reads the member through this, so a test can press or release the modifier
        // between two calls by setting copyHeld. It also means that a Window must stay at the
        // address where it was built.
        model->hooks.copyModifierHeld = [this] { return copyHeld; };
    }

    std::shared_ptr<EditorPane> first() const { return model->panes().front(); }
    // The editor split from the active pane along `axis`: the new pane, the
    // window's `count`th, holding the one tab the split gave it; none when
    // the split made no such pane.
    std::shared_ptr<EditorPane> splitEditorOnce(SplitOrientation axis, size_t count)
    {
        // The new pane is taken from the end of the list, so this suits a split of the last pane;
        // elsewhere the new pane would not be the count-th.
        model->panesAndTabs().splitEditor(axis);
        if (model->panes().size() != count) return nullptr;
        auto made = model->panes()[count - 1];
        return made->tabs().size() == 1 ? made : nullptr;
    }
    // The first pane and one split off it along `axis`.
    std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorPane>> twoPanes(SplitOrientation axis)
    {
        // The split leaves the first pane active, so a test that needs the second one active must
        // say so.
        auto a = first();
        return {a, split(a, axis)};
    }
    // Looks through the model's present panes, so the letter of a closed pane gives null. A pane
    // that was never given a letter makes at() throw.
    std::shared_ptr<EditorPane> named(const std::string &name) const
    {
        for (const auto &pane : model->panes())
            if (names.at(pane->id) == name) return pane;
        return nullptr;
    }
    // Null when the model refuses the split; a letter is then not used up.
    std::shared_ptr<EditorPane> split(const std::shared_ptr<EditorPane> &pane, SplitOrientation axis,
                                      bool before = false)
    {
        auto added = model->panesAndTabs().splitPane(pane, axis, before);
        if (added) name(added);
        return added;
    }
    void name(const std::shared_ptr<EditorPane> &pane)
    {
        // The letter follows from the number of names so far: with A, B and C given, 'A' + 3 is D.
        // The right side is evaluated before the left inserts the new key, so the size does not
        // count it. Entries are never removed, so a closed pane's letter is not given out again.
        if (!names.contains(pane->id)) names[pane->id] = std::string(1, char('A' + names.size()));
    }
    // The pane's list is replaced by a longer copy through setTabs, and then the tab is selected.
    // The tab added last is thus the pane's active one, which many tests below rely on.
    std::shared_ptr<EditorTab> add(const std::shared_ptr<EditorPane> &pane, std::shared_ptr<EditorTab> tab)
    {
        auto tabs = pane->tabs();
        tabs.push_back(tab);
        pane->setTabs(std::move(tabs));
        model->selectTab(pane, tab);
        return tab;
    }
    // Writes a leaf as its letter, or "?" for a pane without one, and a split as H[...] or V[...]
    // with each child followed by its weight. Splits nested in it are written by the same
    // function.
    std::string describe(const PaneLayout &layout) const
    {
        if (const auto *leaf = layout.asLeaf()) {
            auto found = names.find(leaf->paneID);
            return found == names.end() ? "?" : found->second;
        }
        const auto *split = layout.asSplit();
        std::string text = split->axis == SplitOrientation::Horizontal ? "H[" : "V[";
        for (size_t i = 0; i < split->children.size(); ++i) {
            if (i) text += ", ";
            text += describe(split->children[i]);
            const double w = split->weights[i];
            std::string weight;
            // The first match in rising order of denominators wins, so 0.5 reads 1/2 and not 2/4.
            // The tolerance takes up rounding from repeated scaling. A weight such as 0.7 matches
            // nothing and is printed as 0.700000.
            for (int d : {2, 3, 4, 6, 8})
                for (int n = 1; n < d && weight.empty(); ++n)
                    if (std::abs(w - double(n) / d) < 1e-9) weight = std::to_string(n) + "/" + std::to_string(d);
            text += " " + (weight.empty() ? std::to_string(w) : weight);
        }
        return text + "]";
    }
    std::string layout() const { return describe(model->layout()); }
    // Read from the model's pane list, not from the layout, so comparing it beside layout() shows
    // whether the two agree.
    std::string paneOrder() const
    {
        std::string text;
        for (const auto &pane : model->panes()) text += names.at(pane->id);
        return text;
    }
    // Joins the titles with commas in tab order. The title of a file is its last path component,
    // so /w/one.c reads one.c.
    std::string tabTitles(const EditorPane &pane) const
    {
        std::string text;
        for (const auto &tab : pane.tabs()) text += (text.empty() ? "" : ",") + pane.tabTitle(*tab);
        return text;
    }
    // Every change here keeps `panes` in the order of the layout's leaves.
    void expectPanesFollowLayout() const
    {
        std::vector<Uuid> ids;
        for (const auto &pane : model->panes()) ids.push_back(pane->id);
        EXPECT_EQ(ids, model->layout().leafIDs());
    }

    // Must stay declared above the model, which is made from it during construction.
    ModelWorld world;
    std::shared_ptr<AppModel> model;
    std::map<Uuid, std::string> names;
    bool copyHeld = false;
};

// ---- Splitting ----

TEST(PaneSplits, AlongTheParentAxisEvensOutAcrossItNests)
{
    // One split of B per row: the direction, the side the new pane C goes to, and the layout and
    // pane order expected afterwards.
    struct Row {
        SplitOrientation axis;
        bool before;
        std::string layout;
        std::string order;
    };
    const Row rows[] = {
        {SplitOrientation::Horizontal, false, "H[A 1/3, B 1/3, C 1/3]", "ABC"},
        {SplitOrientation::Horizontal, true, "H[A 1/3, C 1/3, B 1/3]", "ACB"},
        // Across: a new split in B's place; the outer weights stay.
        {SplitOrientation::Vertical, false, "H[A 0.700000, V[B 1/2, C 1/2] 0.300000]", "ABC"},
        {SplitOrientation::Vertical, true, "H[A 0.700000, V[C 1/2, B 1/2] 0.300000]", "ACB"},
    };
    for (const auto &row : rows) {
        Window window("split");
        auto b = window.split(window.first(), SplitOrientation::Horizontal);
        ASSERT_TRUE(b);
        // Uneven weights make the two rules visible. Along the axis the three panes are evened out
        // to 1/3 each; across it 0.7 stays with A, and the new split takes over B's 0.3 as a
        // whole.
        window.model->setLayout(window.model->layout().settingWeights(window.model->layout().nodeID(), {0.7, 0.3}));
        ASSERT_TRUE(window.split(b, row.axis, row.before));
        EXPECT_EQ(window.layout(), row.layout);
        EXPECT_EQ(window.paneOrder(), row.order);
        window.expectPanesFollowLayout();
        EXPECT_EQ(window.model->activePaneID(), window.first()->id) << "a split does not activate the new pane";
    }
}

// Two separate limits, each tried in a window of its own: 16 panes in total and three levels of
// nested splits.
TEST(PaneSplits, LimitsOfPanesAndLevels)
{
    Window window("limits");
    // Fifteen panes side by side: one more fits, then none.
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(window.split(window.model->panes().back(), SplitOrientation::Horizontal));
    // One pane to start with and 14 splits. Each splits the last pane along the same axis, so the
    // layout stays one level deep and only the number of panes can be what refuses.
    ASSERT_EQ(window.model->panes().size(), 15u);
    EXPECT_TRUE(window.model->panesAndTabs().canSplitPane(*window.first(), SplitOrientation::Vertical));
    ASSERT_TRUE(window.split(window.first(), SplitOrientation::Horizontal));
    // With 16 panes there is no direction left, as either one would add a pane.
    for (auto axis : {SplitOrientation::Horizontal, SplitOrientation::Vertical})
        EXPECT_FALSE(window.model->panesAndTabs().canSplitPane(*window.first(), axis));
    EXPECT_FALSE(window.split(window.first(), SplitOrientation::Vertical));
    // A pane at the outer edge is one more pane too, so it falls under the same limit.
    EXPECT_FALSE(window.model->panesAndTabs().canAddPaneAtOuterEdge(window.model->layout().nodeID(), SplitEdge::Top));

    // Levels: three at most; along the parent's axis adds no level.
    Window deep("levels");
    // The axes alternate, so each split nests in the last one instead of joining its parent.
    auto b = deep.split(deep.first(), SplitOrientation::Horizontal); // depth 1
    auto c = deep.split(b, SplitOrientation::Vertical);              // depth 2
    auto d = deep.split(c, SplitOrientation::Horizontal);            // depth 3
    ASSERT_TRUE(d);
    EXPECT_EQ(deep.model->layout().leafDepth(d->id), 3);
    // Across D's parent the new split would be a fourth level. Along it the new pane becomes D's
    // sibling at the same depth, which the next check allows.
    EXPECT_FALSE(deep.model->panesAndTabs().canSplitPane(*d, SplitOrientation::Vertical));
    EXPECT_TRUE(deep.model->panesAndTabs().canSplitPane(*d, SplitOrientation::Horizontal));
    EXPECT_TRUE(deep.model->panesAndTabs().canSplitPane(*b, SplitOrientation::Horizontal)) << "depth 2 across its parent: 3";
    // The same split was allowed two lines up, so it is the collapse that refuses it here.
    deep.model->setCollapsedPanes({d->id});
    EXPECT_FALSE(deep.model->panesAndTabs().canSplitPane(*d, SplitOrientation::Horizontal)) << "collapsed panes never split";
}

// Half of the pane must reach a least size: 96 for a document, 190 in height for a chat. A pane at
// the window's top edge loses 40 of its height before it is halved. Widths are halved with nothing
// taken off: 192 gives 96 and fits, 190 gives 95 and does not. For a chat even 400 is too narrow.
TEST(PaneSplits, RoomIsJudgedOnTheLastReportedFrame)
{
    struct Row {
        const char *name;
        bool topEdge;
        bool chat;
        SplitOrientation axis;
        WindowRect frame;
        bool room;
    };
    // A frame of zeros means that none was reported yet, and the split is then allowed.
    const Row rows[] = {
        {"noFrame", true, false, SplitOrientation::Vertical, {0, 0, 0, 0}, true},
        {"topPaneTall", true, false, SplitOrientation::Vertical, {0, 0, 400, 300}, true},   // (300 - 40) / 2 = 130
        {"topPaneShort", true, false, SplitOrientation::Vertical, {0, 0, 400, 220}, false}, // 90 < 96
        {"lowerPaneShort", false, false, SplitOrientation::Vertical, {0, 0, 400, 220}, true}, // 110
        {"chatTopPane", true, true, SplitOrientation::Vertical, {0, 0, 400, 300}, false},  // 190 > 130
        {"chatLowerPane", false, true, SplitOrientation::Vertical, {0, 0, 400, 380}, true}, // 190
        {"wideEnough", true, false, SplitOrientation::Horizontal, {0, 0, 192, 100}, true},
        {"tooNarrow", true, false, SplitOrientation::Horizontal, {0, 0, 190, 100}, false},
        {"chatTooNarrow", true, true, SplitOrientation::Horizontal, {0, 0, 400, 100}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Window window("room");
        // Split one above the other, so the first pane touches the window's top edge and the other
        // does not.
        auto lower = window.split(window.first(), SplitOrientation::Vertical);
        auto pane = row.topEdge ? window.first() : lower;
        if (row.chat) {
            auto chat = std::make_shared<EditorTab>(TabKind::Assistant);
            window.add(pane, chat);
        }
        // The model judges by the frame last handed to it; here the test reports it in place of a
        // view.
        window.model->panesAndTabs().setPaneWindowFrame(pane->id, row.frame);
        EXPECT_EQ(window.model->panesAndTabs().paneHasRoomToSplit(*pane, row.axis), row.room);
    }
}

TEST(PaneSplits, SplitEditorFillsTheNewPaneFromTheActiveTab)
{
    // A diff tab active: the pane's last document is shown in the new pane.
    Window window("splitEditor");
    auto a = window.first();
    window.add(a, documentTab("/w/one.c", "one"));
    window.add(a, documentTab("/w/two.c", "two"));
    // Added last, so it is the active tab when the editor is split; the document before it is
    // two.c.
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    diff->url = "/w/three.c";
    diff->diffSpec = DiffSpec{"/w/three.c", DiffBase::head()};
    window.add(a, diff);
    window.model->panesAndTabs().splitEditor(SplitOrientation::Horizontal);
    ASSERT_EQ(window.model->panes().size(), 2u);
    auto b = window.model->panes()[1];
    // Neither the diff nor the first document is taken, but the document nearest before the diff.
    EXPECT_EQ(window.tabTitles(*b), "two.c");
    EXPECT_EQ(b->openedURL(), "/w/two.c");
    EXPECT_EQ(b->text(), "two");
    EXPECT_EQ(window.model->activePaneID(), b->id);
    EXPECT_TRUE(window.model->launchOpenSettled());
    // The file is now shown in two panes, which is what puts its path among the mirrored ones.
    EXPECT_TRUE(window.model->mirroredPaths().contains("/w/two.c"));

    // Only an untitled document: the new pane stays empty, but active.
    Window untitled("splitEditorUntitled");
    untitled.add(untitled.first(), untitledTab());
    untitled.model->panesAndTabs().splitEditor(SplitOrientation::Vertical);
    ASSERT_EQ(untitled.model->panes().size(), 2u);
    EXPECT_TRUE(untitled.model->panes()[1]->tabs().empty());
    EXPECT_EQ(untitled.model->activePaneID(), untitled.model->panes()[1]->id);
    // This pane came from splitEditor, not from Window::split, so it needs its letter before the
    // layout is read.
    untitled.name(untitled.model->panes()[1]);
    EXPECT_EQ(untitled.layout(), "V[A 1/2, B 1/2]");
}

// A new pane at the edge of a node takes half of that node, whatever number of children it has.
TEST(PaneSplits, OuterEdgesTakeHalfOfTheNode)
{
    Window window("outer");
    auto b = window.split(window.first(), SplitOrientation::Horizontal);
    window.split(b, SplitOrientation::Horizontal);
    auto added = window.model->panesAndTabs().addPaneAtOuterEdge(window.model->layout().nodeID(), SplitEdge::Left);
    ASSERT_TRUE(added);
    window.name(added);
    // The root already runs left to right, so D joins it instead of nesting: D gets 1/2, and the
    // three old panes shrink from 1/3 to 1/3 x 1/2 = 1/6 each.
    EXPECT_EQ(window.layout(), "H[D 1/2, A 1/6, B 1/6, C 1/6]");
    window.expectPanesFollowLayout();
    // Here the node is a single leaf and the edge lies across its parent, so B's 1/6 turns into a
    // vertical split whose halves are B and E.
    auto below = window.model->panesAndTabs().addPaneAtOuterEdge(b->id, SplitEdge::Bottom);
    ASSERT_TRUE(below);
    window.name(below);
    EXPECT_EQ(window.layout(), "H[D 1/2, A 1/6, V[B 1/2, E 1/2] 1/6, C 1/6]");
    // An id that names no node in the layout gives no pane.
    EXPECT_FALSE(window.model->panesAndTabs().addPaneAtOuterEdge(Uuid::random(), SplitEdge::Top));
}

// ---- Closing and pruning ----

TEST(PaneClosing, TabsJoinTheNeighbourWithoutDuplicatesThatHoldNothingOfTheirOwn)
{
    Window window("close");
    // A is the neighbour that receives the tabs and B the pane to be closed. The files in both
    // cover each pairing: clean with clean, edited with clean, and edited with edited.
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    window.add(a, documentTab("/w/shared.c", "same"));
    window.add(a, documentTab("/w/edited.c", "disk"));
    auto both = window.add(a, documentTab("/w/both.c", "disk"));
    a->setText("the neighbour's"); // edits of the neighbour's own, in its live document
    auto closing = b;
    window.add(closing, documentTab("/w/shared.c", "same"));
    auto theirs = window.add(closing, documentTab("/w/both.c", "disk"));
    // This changes B's copy of both.c, the active tab at this moment. When the next tab is added
    // and selected, the edits must go with the tab they were made in.
    closing->setText("the closing pane's");
    auto edited = window.add(closing, documentTab("/w/edited.c", "disk"));
    closing->setText("mine"); // edits of its own, in the live document
    auto own = window.add(closing, documentTab("/w/own.c", "own"));
    window.model->panesAndTabs().closePane(closing);
    ASSERT_EQ(window.model->panes().size(), 1u);
    EXPECT_EQ(window.tabTitles(*a), "shared.c,edited.c,both.c,both.c,own.c")
        << "the clean duplicate goes; the copy with its own edits takes the place of the neighbour's clean one; two copies "
           "each with edits of their own both stay; the new file comes along";
    // The same tab object moved over; the text was not copied into the neighbour's old tab. It
    // also stands at that tab's index, 1.
    EXPECT_EQ(a->tabs()[1], edited);
    // The tab is not the active one, so its text is asked for by tab; a->text() would give the
    // text of the active tab.
    EXPECT_EQ(a->textForTab(*edited), "mine");
    EXPECT_EQ(window.model->activePaneID(), a->id);
    EXPECT_EQ(window.layout(), "A");
    // Lets work that the close put off run while the window still exists.
    window.world.settle();
}

// A has no tabs before the close. Its first arrival, x.c, becomes active although y.c was the
// active tab in B, and its text is loaded into the pane.
TEST(PaneClosing, ANeighbourWithoutAnActiveTabLoadsItsFirstArrival)
{
    Window window("closeEmpty");
    auto [a, b] = window.twoPanes(SplitOrientation::Vertical);
    window.add(b, documentTab("/w/x.c", "x text"));
    window.add(b, documentTab("/w/y.c", "y text"));
    window.model->panesAndTabs().closePane(b);
    EXPECT_EQ(window.tabTitles(*a), "x.c,y.c");
    EXPECT_EQ(a->activeTabID(), a->tabs().front()->id);
    EXPECT_EQ(a->text(), "x text");
    // A is now the only pane, and closing it is refused, as a window keeps at least one.
    window.model->panesAndTabs().closePane(a);
    EXPECT_EQ(window.model->panes().size(), 1u) << "the last pane stays";
}

// With a filled pane present, each empty one goes, the active one included, and the activity
// passes to the pane that stays. When every pane is empty, the active one is kept.
TEST(PaneClosing, PruningDropsEmptyPanesAndKeepsOneWhenAllAreEmpty)
{
    Window window("prune");
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    auto c = window.split(b, SplitOrientation::Vertical);
    window.add(a, documentTab("/w/a.c"));
    window.model->activatePane(c);
    window.model->panesAndTabs().pruneEmptyPanes();
    EXPECT_EQ(window.paneOrder(), "A");
    EXPECT_EQ(window.layout(), "A");
    EXPECT_EQ(window.model->activePaneID(), a->id);

    Window empty("pruneAll");
    auto b2 = empty.split(empty.first(), SplitOrientation::Horizontal);
    empty.split(b2, SplitOrientation::Horizontal);
    // The middle pane is made active to show that the survivor is chosen by activity and not by
    // position.
    empty.model->activatePane(b2);
    empty.model->panesAndTabs().pruneEmptyPanes();
    EXPECT_EQ(empty.paneOrder(), "B");
    EXPECT_EQ(empty.layout(), "B");
}

// Activation carries several things along: the active pane, the pane of the active document, the
// selection in the file tree and the window's title.
TEST(PaneActivation, SyncsTheFileTreeAndTheDocumentPane)
{
    Window window("activate");
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    window.add(b, documentTab("/w/b.c"));
    window.add(a, documentTab("/w/a.c"));
    int titles = 0;
    // Set after the tabs were added, so the count holds just what the activations below cause.
    window.model->hooks.refreshTitle = [&] { ++titles; };
    window.model->activatePane(b);
    EXPECT_EQ(window.model->activePaneID(), b->id);
    EXPECT_EQ(window.model->activeDocumentPaneID(), b->id);
    EXPECT_EQ(window.model->selectedURL(), "/w/b.c");
    EXPECT_EQ(titles, 1);
    window.model->activatePane(b);
    EXPECT_EQ(titles, 1) << "the active pane again changes nothing";
    // A pane that belongs to no window: the request is ignored, and the active pane stays as it
    // was.
    auto stranger = std::make_shared<EditorPane>();
    window.model->activatePane(stranger);
    EXPECT_EQ(window.model->activePaneID(), b->id) << "a pane of no window is not activated";
}

// ---- Tab moves ----

struct EdgeRow {
    const char *name;
    SplitEdge edge;
    bool copyHeld;
    // The result expected of edgeChangesNothing: true when the drop would leave the window looking
    // as it does now.
    bool nothing;
};

TEST(TabMoves, EdgeDropsThatLeaveEveryPaneInPlace)
{
    // B's only tab is dragged to an edge of A. Its pane would go, so a new pane right of A gives
    // the same picture as before. On the left the panes change places, at the top they end up
    // stacked, and with the modifier held B stays beside a third pane.
    const EdgeRow rows[] = {
        {"rightOfLeftNeighbour", SplitEdge::Right, false, true},
        {"leftOfLeftNeighbour", SplitEdge::Left, false, false},
        {"topOfLeftNeighbour", SplitEdge::Top, false, false},
        {"copyHeld", SplitEdge::Right, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Window window("edges");
        auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
        window.add(a, documentTab("/w/a.c"));
        auto only = window.add(b, documentTab("/w/b.c"));
        window.copyHeld = row.copyHeld;
        const TabTransfer transfer{only->id, b->id, 80};
        EXPECT_EQ(window.model->panesAndTabs().edgeChangesNothing(transfer, *a, row.edge, TabCopyDecision::WithModifier), row.nothing);
    }
    // A pane's only tab on an edge of its own pane: nothing, unless it copies.
    Window own("ownEdge");
    auto tab = own.add(own.first(), documentTab("/w/a.c"));
    const TabTransfer transfer{tab->id, own.first()->id, 80};
    // The pane would empty, go, and be replaced by a new one in its place. With the modifier held
    // the tab stays behind as well, and there are two panes.
    EXPECT_TRUE(own.model->panesAndTabs().edgeChangesNothing(transfer, *own.first(), SplitEdge::Left, TabCopyDecision::WithModifier));
    own.copyHeld = true;
    EXPECT_FALSE(own.model->panesAndTabs().edgeChangesNothing(transfer, *own.first(), SplitEdge::Left, TabCopyDecision::WithModifier));
    auto untitled = own.add(own.first(), untitledTab());
    EXPECT_FALSE(own.model->panesAndTabs().edgeChangesNothing({untitled->id, own.first()->id, 80}, *own.first(), SplitEdge::Left,
                                               TabCopyDecision::WithModifier))
        << "two tabs: the pane stays and a new one is made";
}

// The same drag is asked about with two different nodes: the root split, which is gone once B
// leaves, and A's leaf, which remains.
TEST(TabMoves, OuterEdgeOfTheSplitThatDissolvesChangesSomething)
{
    Window window("outerNothing");
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    window.add(a, documentTab("/w/a.c"));
    auto only = window.add(b, documentTab("/w/b.c"));
    const TabTransfer transfer{only->id, b->id, 80};
    EXPECT_FALSE(window.model->panesAndTabs().outerEdgeChangesNothing(transfer, window.model->layout().nodeID(), SplitEdge::Right))
        << "removing B dissolves the split, so the node is gone";
    // A's leaf outlives the move, and the right of it is just where B stood. On its left the tab
    // would change sides.
    EXPECT_TRUE(window.model->panesAndTabs().outerEdgeChangesNothing(transfer, a->id, SplitEdge::Right));
    EXPECT_FALSE(window.model->panesAndTabs().outerEdgeChangesNothing(transfer, a->id, SplitEdge::Left));
}

// At the limit of 16 panes a split must be paid for by a pane that goes: 16 - 1 + 1 = 16. That
// holds just when the dragged tab is moved, not copied, and is the last one in its pane.
TEST(TabMoves, AFullWindowSplitsOnlyForADragThatEmptiesItsPane)
{
    Window window("full");
    for (int i = 0; i < 15; ++i) window.split(window.model->panes().back(), SplitOrientation::Horizontal);
    ASSERT_EQ(window.model->panes().size(), 16u);
    auto a = window.first();
    auto b = window.model->panes()[1];
    // Every other pane gets a tab, so B is the only one that the move can leave empty.
    for (const auto &pane : window.model->panes())
        if (pane != b) window.add(pane, documentTab("/w/" + window.names[pane->id] + ".c"));
    auto only = window.add(b, documentTab("/w/only.c"));
    const TabTransfer transfer{only->id, b->id, 80};
    // The plain question knows nothing of the drag and counts one pane more; canSplitForTab takes
    // into account that B will go.
    EXPECT_FALSE(window.model->panesAndTabs().canSplitPane(*a, SplitOrientation::Vertical));
    EXPECT_TRUE(window.model->panesAndTabs().canSplitForTab(*a, SplitOrientation::Vertical, transfer));
    window.copyHeld = true;
    EXPECT_FALSE(window.model->panesAndTabs().canSplitForTab(*a, SplitOrientation::Vertical, transfer)) << "a copy needs a 17th pane";
    window.copyHeld = false;
    window.add(b, documentTab("/w/c.c"));
    EXPECT_FALSE(window.model->panesAndTabs().canSplitForTab(*a, SplitOrientation::Vertical, transfer)) << "B would stay";
    // The move itself: B goes, a new pane under A takes the tab.
    window.model->documents().closeTab(b->tabs().back());
    // The transfer made earlier still applies, as it names the tab and its pane by id and B is
    // down to that one tab again.
    ASSERT_TRUE(window.model->panesAndTabs().moveTabToNewSplit(transfer, a, SplitEdge::Bottom, std::nullopt,
                                                TabCopyDecision::WithModifier));
    EXPECT_EQ(window.model->panes().size(), 16u);
    EXPECT_FALSE(window.model->panesAndTabs().pane(b->id));
    auto parent = window.model->layout().parentSplit(a->id);
    ASSERT_TRUE(parent);
    // The bottom edge lies across the row of panes, so A and the new pane now share a vertical
    // split in A's old place.
    EXPECT_EQ(parent->axis, SplitOrientation::Vertical);
    window.expectPanesFollowLayout();
}

// A pane should end up with one tab for a file unless edits would be lost by that. The cases go
// from clean on clean, through edited on clean, to edited on edited.
TEST(TabMoves, MovingIntoAPaneThatShowsTheFileSelectsItsTab)
{
    Window window("sameFile");
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    auto existing = window.add(a, documentTab("/w/same.c"));
    window.add(a, documentTab("/w/other.c"));
    // Gives B a tab that stays, so B is not pruned when the others are dragged away.
    window.add(b, documentTab("/w/keep.c"));
    auto dragged = window.add(b, documentTab("/w/same.c"));
    // Both copies are clean, so the dragged one is dropped and the tab already in A is selected.
    window.model->panesAndTabs().moveTab(dragged, a);
    EXPECT_EQ(window.tabTitles(*a), "same.c,other.c");
    EXPECT_EQ(window.tabTitles(*b), "keep.c");
    EXPECT_EQ(a->activeTabID(), existing->id);
    // A dragged copy with edits of its own takes the place of the target's
    // clean copy.
    auto edited = window.add(b, documentTab("/w/same.c", "x"));
    b->setText("edited");
    // Moves the selection away, so the edited tab is dragged from the background with the text it
    // holds by itself and not as the pane's live document.
    window.model->selectTab(b, b->tabs().front());
    window.model->panesAndTabs().moveTab(edited, a);
    EXPECT_EQ(window.tabTitles(*a), "same.c,other.c");
    // The dragged tab itself now stands at the clean copy's index. The check compares the object,
    // as the titles would look the same either way.
    ASSERT_EQ(a->tabs().front(), edited);
    EXPECT_EQ(a->textForTab(*edited), "edited");
    // Beside a copy with edits of its own, one with other edits moves in
    // beside it: neither text is set aside.
    auto other = window.add(b, documentTab("/w/same.c", "x"));
    b->setText("other edits");
    window.model->selectTab(b, b->tabs().front());
    window.model->panesAndTabs().moveTab(other, a);
    // Two tabs of one file with different edits stand side by side, the arrival next to the other
    // copy and not at the end.
    EXPECT_EQ(window.tabTitles(*a), "same.c,same.c,other.c");
    window.world.settle();
}

// One move shows three effects: the pane left empty goes, the blank untitled tab in the target is
// replaced, and the target becomes active with the text loaded.
TEST(TabMoves, MovingALastTabPrunesItsPaneAndReplacesABlankTab)
{
    Window window("lastTab");
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    auto c = window.split(b, SplitOrientation::Horizontal);
    window.add(a, documentTab("/w/a.c"));
    window.add(c, untitledTab());
    auto moving = window.add(b, documentTab("/w/b.c", "b text"));
    window.model->panesAndTabs().moveTab(moving, c);
    EXPECT_FALSE(window.model->panesAndTabs().pane(b->id)) << "B had no tab left";
    EXPECT_EQ(window.tabTitles(*c), "b.c") << "the blank untitled tab made way";
    // The three panes had 1/3 each. Without B the rest adds up to 2/3, and 1/3 divided by 2/3
    // gives each 1/2.
    EXPECT_EQ(window.layout(), "H[A 1/2, C 1/2]") << "the room left is shared in proportion";
    EXPECT_EQ(window.model->activePaneID(), c->id);
    EXPECT_EQ(c->text(), "b text");
    window.expectPanesFollowLayout();
    int focused = 0;
    // Installed after the move and still called, so the focus must have been waiting for the next
    // turn.
    c->focusEditor = [&] { ++focused; };
    window.world.settle();
    EXPECT_GE(focused, 1) << "focus follows one turn later";
}

TEST(TabMoves, ReorderingAndDroppingOnTheOwnPane)
{
    Window window("reorder");
    auto a = window.first();
    auto one = window.add(a, documentTab("/w/1"));
    window.add(a, documentTab("/w/2"));
    window.add(a, documentTab("/w/3"));
    int changes = 0;
    auto connection = a->tabsChanged.connect([&] { ++changes; });
    // The offsets name gaps between tabs as they stand before the move. For the first tab, gaps 0
    // and 1 lie on either side of it, so neither moves it.
    for (size_t offset : {0u, 1u}) {
        window.model->panesAndTabs().moveTabWithinPane(one, offset);
        EXPECT_EQ(window.tabTitles(*a), "1,2,3");
    }
    window.model->panesAndTabs().reorderTab(one->id, a, 0);
    EXPECT_EQ(changes, 0) << "no change, no notification";
    // Gap 2 lies between the second and the third tab: taken out of "1,2,3" and put there, the
    // first tab gives "2,1,3".
    window.model->panesAndTabs().moveTabWithinPane(one, 2);
    EXPECT_EQ(window.tabTitles(*a), "2,1,3");
    // An index past the end means the end.
    window.model->panesAndTabs().reorderTab(one->id, a, 99);
    EXPECT_EQ(window.tabTitles(*a), "2,3,1");
    // A drop on the body of the tab's own pane sends the tab to the end: "2" was first in "2,3,1",
    // which gives "3,1,2".
    ASSERT_TRUE(window.model->panesAndTabs().dropTab({a->tabs().front()->id, a->id, 60}, a, TabCopyDecision::WithModifier));
    EXPECT_EQ(window.tabTitles(*a), "3,1,2");
    // A drag whose tab or source pane no longer exists is refused, each tried with a random id in
    // its place.
    EXPECT_FALSE(window.model->panesAndTabs().dropTab({Uuid::random(), a->id, 60}, a, TabCopyDecision::WithModifier));
    EXPECT_FALSE(window.model->panesAndTabs().dropTab({one->id, Uuid::random(), 60}, a, TabCopyDecision::WithModifier));
}

// Whether a drag copies depends on the decision passed with it, on the modifier held and on the
// tab itself. If the tab cannot be copied, the drop moves it.
TEST(TabMoves, DropsCopyOnlyWithTheModifierAndATabThatCanBeCopied)
{
    Window window("dropCopy");
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    window.add(a, documentTab("/w/a.c"));
    auto file = window.add(b, documentTab("/w/f.c"));
    window.add(b, documentTab("/w/g.c"));
    window.copyHeld = true;
    ASSERT_TRUE(window.model->panesAndTabs().dropTab({file->id, b->id, 60}, a, TabCopyDecision::WithModifier));
    EXPECT_EQ(window.tabTitles(*a), "a.c,f.c");
    EXPECT_EQ(window.tabTitles(*b), "f.c,g.c") << "copied, not moved";
    // The modifier is still held here, and Never overrules it. Below it is released, and then
    // WhenPossible copies without it while WithModifier does not.
    EXPECT_FALSE(window.model->panesAndTabs().tabDragCopies({file->id, b->id, 60}, TabCopyDecision::Never));
    window.copyHeld = false;
    EXPECT_FALSE(window.model->panesAndTabs().tabDragCopies({file->id, b->id, 60}, TabCopyDecision::WithModifier));
    EXPECT_TRUE(window.model->panesAndTabs().tabDragCopies({file->id, b->id, 60}, TabCopyDecision::WhenPossible));

    // What cannot be copied: an untitled document, a chat that cannot fork,
    // a diff without its DiffSpec.
    auto untitled = window.add(b, untitledTab());
    EXPECT_FALSE(window.model->panesAndTabs().duplicateTab(untitled, a));
    auto chat = std::make_shared<EditorTab>(TabKind::Assistant);
    // A RecordedChat does not report that it can fork; ForkableChat, further down, is the one that
    // does.
    chat->assistantState = std::make_shared<RecordedChat>("c1");
    window.add(b, chat);
    EXPECT_FALSE(window.model->panesAndTabs().canDuplicateTab(*chat));
    EXPECT_FALSE(window.model->panesAndTabs().duplicateTab(chat, a));
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    window.add(b, diff);
    EXPECT_FALSE(window.model->panesAndTabs().duplicateTab(diff, a));
    window.copyHeld = true;
    // The modifier asks for a copy, which an untitled document cannot give, yet the drop succeeds:
    // the tab leaves B for A.
    ASSERT_TRUE(window.model->panesAndTabs().dropTab({untitled->id, b->id, 60}, a, TabCopyDecision::WithModifier));
    EXPECT_EQ(window.model->panesAndTabs().paneContaining(*untitled), a) << "no copy possible: the drop moves it";
    window.world.settle();
}

// The command works on the active tab, here 2.c. With one pane it makes a second one to the right;
// with two it goes to the next pane, and after the last comes the first.
TEST(TabMoves, MoveToOtherPaneSplitsASinglePaneWindow)
{
    Window window("otherPane");
    auto a = window.first();
    window.add(a, documentTab("/w/1.c"));
    window.add(a, documentTab("/w/2.c"));
    window.model->panesAndTabs().moveActiveTabToOtherPane();
    ASSERT_EQ(window.model->panes().size(), 2u);
    auto b = window.model->panes()[1];
    window.name(b);
    EXPECT_EQ(window.tabTitles(*b), "2.c");
    EXPECT_EQ(window.layout(), "H[A 1/2, B 1/2]");
    // With two panes the next one is used, wrapping round.
    window.model->activatePane(b);
    window.model->panesAndTabs().moveActiveTabToOtherPane();
    EXPECT_EQ(window.tabTitles(*a), "1.c,2.c");
    EXPECT_EQ(window.model->panes().size(), 1u) << "B emptied and pruned";
    // A collapsed single pane cannot split: nothing happens.
    window.model->setCollapsedPanes({a->id});
    // The file tabs are still there to be moved, but a collapsed pane cannot split and there is no
    // other pane, so the call leaves everything alone.
    window.model->panesAndTabs().moveActiveTabToOtherPane();
    EXPECT_EQ(window.model->panes().size(), 1u);
    window.world.settle();
}

// otherPane() looks at the panes after the active one, wrapping round, and passes over a collapsed
// one and the one to avoid. If none is left it splits the active pane, and if that has no room the
// answer is none.
TEST(TabMoves, OtherPaneIsTheNeighbourOrANewSplitNeverThePaneToAvoid)
{
    struct Row {
        const char *name;
        int panes;               // made by splitting A to its right
        bool activeSecond;       // B active instead of A
        bool avoidNext;          // the pane after the active one is the one to avoid
        bool collapseSecond;     // B collapsed
        bool activeTooNarrow;    // the active pane has no room to split
        const char *expected;    // the pane returned ("-": none), a new one "new"
    };
    // With two panes, avoiding or collapsing B leaves no candidate, so a split is tried. With
    // three and B active, the next pane C is taken before A.
    const Row rows[] = {
        {"onePaneSplits", 1, false, false, false, false, "new"},
        {"onePaneNoRoom", 1, false, false, false, true, "-"},
        {"nextPane", 2, false, false, false, false, "B"},
        {"wrapsRound", 2, true, false, false, false, "A"},
        {"nextIsAvoidedSoSplit", 2, false, true, false, false, "new"},
        {"nextIsAvoidedNoRoom", 2, false, true, false, true, "-"},
        {"collapsedSkipped", 2, false, false, true, false, "new"},
        {"thirdPane", 3, true, false, false, false, "C"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Window window(std::string("otherPane-") + row.name);
        auto a = window.first();
        window.add(a, documentTab("/w/a.c"));
        std::shared_ptr<EditorPane> last = a;
        // Each split starts from the pane made last, so the letters run from left to right. Each
        // pane gets its own file.
        for (int i = 1; i < row.panes; ++i) {
            last = window.split(last, SplitOrientation::Horizontal);
            window.add(last, documentTab("/w/" + std::to_string(i) + ".c"));
        }
        auto active = row.activeSecond ? window.named("B") : a;
        window.model->activatePane(active);
        if (row.collapseSecond) window.model->setCollapsedPanes({window.named("B")->id});
        // Half of a width of 100 is 50, under the 96 a document needs, so the split to the right
        // is refused.
        if (row.activeTooNarrow) window.model->panesAndTabs().setPaneWindowFrame(active->id, WindowRect{0, 0, 100, 300});
        const size_t before = window.model->panes().size();
        // Worked out before the call, as otherPane() may add a pane and change which one comes
        // next.
        auto avoid = row.avoidNext ? window.model->panesAndTabs().adjacentPane(active, +1) : nullptr;
        auto other = window.model->documents().otherPane(avoid);
        const std::string expected = row.expected;
        if (expected == "-") {
            EXPECT_FALSE(other);
            EXPECT_EQ(window.model->panes().size(), before);
        } else if (expected == "new") {
            ASSERT_TRUE(other);
            EXPECT_EQ(window.model->panes().size(), before + 1);
            EXPECT_NE(other, active);
            EXPECT_NE(other, avoid);
            // The new pane comes between the active pane and the one that followed it, so it is
            // the next one now.
            EXPECT_EQ(window.model->panesAndTabs().adjacentPane(active, +1), other) << "placed right after the active pane";
        } else {
            EXPECT_EQ(other, window.named(expected));
            // No pane was made: an existing one was good enough.
            EXPECT_EQ(window.model->panes().size(), before);
        }
        window.world.settle();
    }
}

// Mirroring shows the active document a second time in the other pane, makes that pane active and
// leaves the source tab where it is. Where that cannot be done, canMirrorActiveDocument() and
// mirrorDocument() agree: false from one, no tab from the other.
TEST(TabMoves, OpenInOtherPaneMirrorsTheActiveDocument)
{
    Window window("mirrorDocument");
    auto a = window.first();
    window.add(a, untitledTab());
    EXPECT_FALSE(window.model->documents().canMirrorActiveDocument()) << "an untitled document has no file";
    EXPECT_FALSE(window.model->documents().mirrorDocument());
    auto file = window.add(a, documentTab("/w/m.c", "text"));
    EXPECT_TRUE(window.model->documents().canMirrorActiveDocument());
    auto mirror = window.model->documents().mirrorDocument();
    ASSERT_TRUE(mirror);
    ASSERT_EQ(window.model->panes().size(), 2u);
    auto b = window.model->panes()[1];
    window.name(b);
    EXPECT_EQ(window.layout(), "H[A 1/2, B 1/2]");
    EXPECT_EQ(b->activeTab(), mirror);
    EXPECT_EQ(b->openedURL(), "/w/m.c");
    EXPECT_EQ(window.model->activePane(), b);
    EXPECT_EQ(window.model->panesAndTabs().paneContaining(*file), a) << "the source keeps its tab";
    EXPECT_TRUE(window.model->mirroredPaths().contains("/w/m.c"));
    // From B the next pane wraps round to A.
    auto back = window.model->documents().mirrorDocument();
    // B became active with the first mirror, so the second one goes to A, and no third pane is
    // made.
    ASSERT_TRUE(back);
    EXPECT_EQ(window.model->panesAndTabs().paneContaining(*back), a);
    EXPECT_EQ(window.model->panes().size(), 2u);
    // One collapsed pane that cannot split: nothing to mirror into.
    Window single("mirrorNowhere");
    single.add(single.first(), documentTab("/w/n.c"));
    single.model->setCollapsedPanes({single.first()->id});
    // The document does have a file here; what is lacking is a pane to show it in.
    EXPECT_FALSE(single.model->documents().canMirrorActiveDocument());
    EXPECT_FALSE(single.model->documents().mirrorDocument());
    EXPECT_EQ(single.model->panes().size(), 1u);
    window.world.settle();
    single.world.settle();
}

// An edit made in one pane must reach the other places that hold the same file's text: a pane
// mirroring it and the loaded buffer of a diff tab.
TEST(TabMoves, MirroredEditsReachEveryBufferOfTheFile)
{
    Window window("mirroredEdits");
    auto a = window.first();
    window.add(a, documentTab("/w/m.c", "text"));
    auto background = window.add(a, documentTab("/w/other.c", "other"));
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    diff->url = "/w/m.c";
    diff->diffSpec = DiffSpec{"/w/m.c", DiffBase::head()};
    // Marks the diff's buffer as holding the file's text, so it counts as one more copy that has
    // to follow the edits.
    diff->documentBufferLoaded = true;
    diff->setText("text");
    window.add(a, diff);
    // The diff was added last and is active, so the document must be selected again before it can
    // be mirrored.
    window.model->selectTab(a, a->tabs().front());
    auto mirror = window.model->documents().mirrorDocument();
    ASSERT_TRUE(mirror);
    auto b = window.model->panesAndTabs().paneContaining(*mirror);
    window.model->refreshMirroredPaths();
    ASSERT_TRUE(window.model->mirroredPaths().contains("/w/m.c"));
    // An edit in A: B's pane (no live editor here) and the diff's buffer
    // take the text; the unrelated tab keeps its own.
    a->setText("text!");
    // The change is passed on as an edit rather than a whole text: at offset 4, the end of "text",
    // 0 units are replaced by "!".
    window.model->propagateMirroredEdits(*a, {MirroredEdit{4, 0, u"!"}});
    EXPECT_EQ(b->text(), "text!");
    EXPECT_EQ(diff->text, "text!");
    EXPECT_EQ(background->text, "other");
    EXPECT_EQ(a->text(), "text!") << "nothing comes back to the source";
    window.world.settle();
}

// ---- Drops into new splits ----

TEST(SplitDrops, APanesOnlyTabOnItsOwnEdge)
{
    struct Row {
        const char *name;
        bool untitled;
        bool copyHeld;
        bool placed;
    };
    // Moving a pane's only tab to its own edge would just rebuild the same window, so it is
    // refused. A copy leaves the original behind and makes a second pane. An untitled tab cannot
    // be copied, which turns the drop back into the refused move.
    const Row rows[] = {
        {"moveRefused", false, false, false},
        {"copyWithModifier", false, true, true},
        {"untitledCannotCopy", true, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Window window("ownSplit");
        auto a = window.first();
        auto tab = window.add(a, row.untitled ? untitledTab() : documentTab("/w/a.c"));
        window.copyHeld = row.copyHeld;
        // A copy of the layout by value, so the check below compares whole trees and not just the
        // number of panes.
        const PaneLayout before = window.model->layout();
        EXPECT_EQ(window.model->panesAndTabs().moveTabToNewSplit({tab->id, a->id, 80}, a, SplitEdge::Right, std::nullopt,
                                                  TabCopyDecision::WithModifier),
                  row.placed);
        if (row.placed) {
            ASSERT_EQ(window.model->panes().size(), 2u);
            EXPECT_EQ(window.tabTitles(*window.model->panes()[1]), "a.c");
            EXPECT_EQ(window.tabTitles(*a), "a.c");
        } else {
            EXPECT_EQ(window.model->layout(), before);
            EXPECT_EQ(window.model->panes().size(), 1u);
        }
        window.world.settle();
    }
}

// The drop names the root as its target, and the root is the split that dissolves when B loses its
// last tab. The new pane must still find its place, left of what remains.
TEST(SplitDrops, TheOuterLeftEdgeTakesEvenALastTab)
{
    Window window("outerDrop");
    auto [a, b] = window.twoPanes(SplitOrientation::Vertical);
    window.add(a, documentTab("/w/a.c"));
    auto only = window.add(b, documentTab("/w/b.c"));
    ASSERT_TRUE(window.model->panesAndTabs().moveTabToNewSplit({only->id, b->id, 80}, a, SplitEdge::Left,
                                                window.model->layout().nodeID(), TabCopyDecision::WithModifier));
    ASSERT_EQ(window.model->panes().size(), 2u);
    auto left = window.model->panes().front();
    window.name(left);
    EXPECT_EQ(window.tabTitles(*left), "b.c");
    // The new pane is C and not B: a letter stays with its pane's id after the pane has closed.
    EXPECT_EQ(window.layout(), "H[C 1/2, A 1/2]");
    EXPECT_FALSE(window.model->panesAndTabs().moveTabToNewSplit({Uuid::random(), a->id, 80}, a, SplitEdge::Left, std::nullopt,
                                                 TabCopyDecision::WithModifier))
        << "a tab that is gone";
    window.world.settle();
}

// A chat dragged from the sidebar is known by its conversation id. If a tab already shows that
// conversation, the tab is moved; otherwise the chat is resumed through the hook, in the pane or
// split it was dropped on.
TEST(SplitDrops, ChatsFromTheSidebar)
{
    Window window("chatDrop");
    auto chats = std::make_shared<RecordedChats>();
    window.model->chats = chats;
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    window.add(a, documentTab("/w/a.c"));
    window.add(b, documentTab("/w/b.c"));
    auto chat = std::make_shared<EditorTab>(TabKind::Assistant);
    // Reports the id it was made with, so that the drop can recognize this tab as the open
    // conversation.
    struct OpenChat : RecordedChat {
        using RecordedChat::RecordedChat;
        std::string conversationID() const override { return conversation; }
    };
    chat->assistantState = std::make_shared<OpenChat>("c-1");
    window.add(b, chat);
    std::vector<std::string> resumed;
    // Takes the place of the chat history: it notes each id asked for, adds a chat tab to the
    // given pane, and returns no tab for "gone", a conversation that cannot be restored.
    window.model->hooks.resumeAssistantSession = [&](const std::string &id, const std::shared_ptr<EditorPane> &pane) {
        resumed.push_back(id);
        if (id == "gone") return std::shared_ptr<EditorTab>();
        auto tab = std::make_shared<EditorTab>(TabKind::Assistant);
        window.add(pane, tab);
        return tab;
    };

    // Open in B, dropped on A's body: the tab moves and is revealed.
    EXPECT_TRUE(window.model->panesAndTabs().dropSidebarItemInSplit("c-1", a, std::nullopt, std::nullopt));
    EXPECT_EQ(window.model->panesAndTabs().paneContaining(*chat), a);
    EXPECT_EQ(a->activeTabID(), chat->id);
    // Open in A, dropped on A's top edge: it moves into a new pane above.
    EXPECT_TRUE(window.model->panesAndTabs().dropSidebarItemInSplit("c-1", a, SplitEdge::Top, std::nullopt));
    auto above = window.model->panesAndTabs().paneContaining(*chat);
    window.name(above);
    // The top edge lies across the row of A and B, so the two panes now share a vertical split.
    EXPECT_EQ(window.model->layout().parentSplit(above->id)->axis, SplitOrientation::Vertical);
    // Not open: resumed in a new pane below.
    const size_t panes = window.model->panes().size();
    EXPECT_TRUE(window.model->panesAndTabs().dropSidebarItemInSplit("c-2", b, SplitEdge::Bottom, std::nullopt));
    EXPECT_EQ(window.model->panes().size(), panes + 1);
    // Not restorable: false, and no empty pane is left behind.
    EXPECT_FALSE(window.model->panesAndTabs().dropSidebarItemInSplit("gone", b, SplitEdge::Bottom, std::nullopt));
    EXPECT_EQ(window.model->panes().size(), panes + 1);
    // A pane made for the failed chat would show up here with no tabs, even if the count happened
    // to be right.
    for (const auto &pane : window.model->panes()) EXPECT_FALSE(pane->tabs().empty());
    // Ids that are not conversation ids never reach the history.
    for (std::string bad : {std::string(""), std::string(65, 'a'), std::string("../x"), std::string("a b"),
                            std::string("c-1\n")})
        EXPECT_FALSE(window.model->panesAndTabs().dropSidebarItemInSplit(bad, b, std::nullopt, std::nullopt)) << bad;
    // The open chat c-1 was moved twice without being resumed. The malformed ids, among them an
    // empty one, one of 65 characters and one ending in a newline, did not reach the hook either.
    EXPECT_EQ(resumed, (std::vector<std::string>{"c-2", "gone"}));
    window.world.settle();
}

// In a window with 16 panes an edge drop has to be refused before the chat is resumed, or a chat
// would be started with nowhere to go. A drop on the body needs no new pane and works.
TEST(SplitDrops, AChatThatCannotBeAddedAtTheEdgeOpensNothing)
{
    Window window("chatFull");
    for (int i = 0; i < 15; ++i) window.split(window.model->panes().back(), SplitOrientation::Horizontal);
    for (const auto &pane : window.model->panes()) window.add(pane, documentTab("/w/" + window.names[pane->id]));
    int resumed = 0;
    window.model->hooks.resumeAssistantSession = [&](const std::string &, const std::shared_ptr<EditorPane> &pane) {
        ++resumed;
        return window.add(pane, std::make_shared<EditorTab>(TabKind::Assistant));
    };
    EXPECT_FALSE(window.model->panesAndTabs().dropSidebarItemInSplit("c-9", window.first(), SplitEdge::Left, std::nullopt));
    EXPECT_EQ(resumed, 0);
    EXPECT_TRUE(window.model->panesAndTabs().dropSidebarItemInSplit("c-9", window.first(), std::nullopt, std::nullopt));
    EXPECT_EQ(resumed, 1);
    window.world.settle();
}

// ---- Drop preview ----

struct PreviewFixture {
    PreviewFixture() : window("preview")
    {
        a = window.first();
        b = window.split(a, SplitOrientation::Horizontal);
        // The model reports every kind of change through this one signal, so only those of the
        // drop landing are counted.
        connection = window.model->changed.connect([this](AppModel::Property property) {
            if (property == AppModel::Property::PaneDropTarget) ++changes;
        });
    }
    // The clock alone just makes delayed work due; settle() then lets it run.
    void wait(int milliseconds)
    {
        window.world.clock.advance(std::chrono::milliseconds(milliseconds));
        window.world.settle();
    }
    // The landing shown `milliseconds` from now.
    std::optional<PaneDropTarget> targetAfter(int milliseconds)
    {
        wait(milliseconds);
        return window.model->panesAndTabs().paneDropTarget();
    }
    // A landing on one pane: with an edge it stands for a new split there, and without one for the
    // body of the pane.
    PaneDropTarget on(const std::shared_ptr<EditorPane> &pane, std::optional<SplitEdge> edge)
    {
        return PaneDropTarget{pane->id, DropZone{edge}, std::nullopt};
    }
    Window window;
    std::shared_ptr<EditorPane> a, b;
    int changes = 0;
    // Declared last and so destroyed first: its callback uses the members above and must not
    // outlive them.
    Connection connection;
};

// The landing is taken back after 60 ms, before the 100 ms delay is over. The pending show has to
// be cancelled by that, or it would turn up during the next 200 ms.
TEST(DropPreview, AQuickPassNeverShows)
{
    PreviewFixture f;
    f.window.model->panesAndTabs().setDropPreview(f.on(f.a, SplitEdge::Left));
    EXPECT_FALSE(f.targetAfter(60));
    f.window.model->panesAndTabs().setDropPreview(std::nullopt);
    EXPECT_FALSE(f.targetAfter(200));
    EXPECT_EQ(f.changes, 0);
}

TEST(DropPreview, ShowsAfterTheDelayAndSwitchesAtOnce)
{
    PreviewFixture f;
    f.window.model->panesAndTabs().setDropPreview(f.on(f.a, SplitEdge::Left));
    // The pane of a pending landing is known at once, though the landing itself is not shown yet.
    EXPECT_EQ(f.window.model->panesAndTabs().dropPreviewPaneID(), f.a->id);
    // The delay ends at exactly 100 ms: nothing after 99, shown after 1 more.
    EXPECT_FALSE(f.targetAfter(99));
    EXPECT_EQ(f.targetAfter(1), f.on(f.a, SplitEdge::Left));
    f.window.model->panesAndTabs().setDropPreview(f.on(f.a, SplitEdge::Right));
    EXPECT_EQ(f.window.model->panesAndTabs().paneDropTarget(), f.on(f.a, SplitEdge::Right)) << "no delay while one shows";
    // One change for the first show and one for the switch to the other edge.
    EXPECT_EQ(f.changes, 2);
    // The landing that already shows is set again, so there is nothing to schedule.
    f.window.model->panesAndTabs().setDropPreview(f.on(f.a, SplitEdge::Right));
    EXPECT_FALSE(f.window.model->panesAndTabs().dropPreviewScheduled());
}

// Taking a landing away is delayed like showing it, so a drag that leaves for a moment and comes
// back causes no change.
TEST(DropPreview, ClearingWaitsAndAReturnCancelsIt)
{
    PreviewFixture f;
    // Puts the landing up without the delay, and the count is then reset so that it starts from a
    // visible preview.
    f.window.model->panesAndTabs().applyDropTarget(f.on(f.a, std::nullopt));
    f.changes = 0;
    f.window.model->panesAndTabs().clearDropPreview(f.b->id);
    EXPECT_FALSE(f.window.model->panesAndTabs().dropPreviewScheduled()) << "another pane's clear is ignored";
    f.window.model->panesAndTabs().clearDropPreview(f.a->id);
    EXPECT_TRUE(f.window.model->panesAndTabs().dropPreviewScheduled());
    f.wait(50);
    f.window.model->panesAndTabs().setDropPreview(f.on(f.a, std::nullopt));
    EXPECT_FALSE(f.window.model->panesAndTabs().dropPreviewScheduled()) << "back on the same landing: the clear is cancelled";
    // The wait runs well past the time when the cancelled clear would have come due.
    EXPECT_EQ(f.targetAfter(200), f.on(f.a, std::nullopt));
    EXPECT_EQ(f.changes, 0) << "no flicker";
    // Without a pane id the clear applies to whatever landing shows; it takes effect within the
    // next 100 ms.
    f.window.model->panesAndTabs().clearDropPreview();
    EXPECT_FALSE(f.targetAfter(100));
    EXPECT_EQ(f.changes, 1);
}

TEST(DropPreview, ClearingNowCancelsAPendingShow)
{
    PreviewFixture f;
    f.window.model->panesAndTabs().setDropPreview(f.on(f.b, SplitEdge::Top));
    // The pending landing belongs to B, so a clear that names A leaves it alone.
    // clearPaneDropTarget() names no pane and drops it at once.
    f.window.model->panesAndTabs().clearDropPreview(f.a->id);
    EXPECT_TRUE(f.window.model->panesAndTabs().dropPreviewPending()) << "the pending landing is B's";
    f.window.model->panesAndTabs().clearPaneDropTarget();
    EXPECT_FALSE(f.window.model->panesAndTabs().dropPreviewScheduled());
    EXPECT_FALSE(f.targetAfter(500));
    EXPECT_EQ(f.changes, 0);
    // A pending show moved to another landing starts its delay again.
    f.window.model->panesAndTabs().setDropPreview(f.on(f.b, SplitEdge::Top));
    f.wait(80);
    f.window.model->panesAndTabs().setDropPreview(f.on(f.b, SplitEdge::Bottom));
    // By now 160 ms have passed since the first landing was set, but only 80 since it moved to the
    // bottom edge. The last 20 complete the new delay of 100.
    EXPECT_FALSE(f.targetAfter(80));
    EXPECT_EQ(f.targetAfter(20), f.on(f.b, SplitEdge::Bottom));
}

// A preview may be pending when the window closes. Its delayed work must neither keep the model
// alive nor use it when the time comes.
TEST(DropPreview, TheDelayedWorkHoldsTheModelWeakly)
{
    PreviewFixture f;
    f.window.model->panesAndTabs().setDropPreview(f.on(f.a, SplitEdge::Left));
    ASSERT_TRUE(f.window.model->panesAndTabs().dropPreviewScheduled());
    const std::weak_ptr<AppModel> model = f.window.model;
    f.window.model.reset();
    EXPECT_TRUE(model.expired()) << "the pending show does not keep the window's model alive";
    f.wait(200); // and, when it comes due, finds nothing to show on
    EXPECT_TRUE(model.expired());
}

// ---- Opening files in a pane ----

// Real files in a temporary folder, and a window over them.
struct FileWindow : Window {
    // The temporary folder may be reached through a link; its canonical form makes the paths here
    // equal to those the model reports. canonical() needs an existing path, so "files" is joined
    // on afterwards and created in the body.
    explicit FileWindow(const std::string &name) : Window(name), root(fs::canonical(world.folder) / "files")
    {
        fs::create_directories(root);
        // Each file holds its own name and " text", so a.txt reads "a.txt text", 10 bytes. Later
        // tests compare both the text and the size.
        for (const char *file : {"a.txt", "b.txt", "c.md"}) writeText(root / file, std::string(file) + " text");
        fs::create_directories(root / "folder");
    }
    std::string path(const char *file) const { return (root / file).string(); }
    // Finds the first tab of the pane for a file, as a document or as a diff of it, so tests check
    // the tab's kind separately. Null when there is none.
    std::shared_ptr<EditorTab> tabShowing(const EditorPane &pane, const std::string &url) const
    {
        for (const auto &tab : pane.tabs())
            if (pane.urlForTab(*tab) == url || (tab->diffSpec && tab->diffSpec->url == url)) return tab;
        return nullptr;
    }
    fs::path root;
};

// Four cases of one call: a file not yet open, one open in another pane, one already shown here,
// and a folder.
TEST(PaneOpens, APlainDropOpensTheFileInThatPane)
{
    FileWindow window("plainOpen");
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    window.model->fileOpens().openFileInPane(window.path("a.txt"), b);
    window.world.settle();
    ASSERT_TRUE(window.tabShowing(*b, window.path("a.txt")));
    EXPECT_EQ(b->text(), "a.txt text");
    EXPECT_TRUE(a->tabs().empty());

    // Open in another pane: mirrored here, the other tab stays.
    window.model->fileOpens().openFileInPane(window.path("a.txt"), a);
    window.world.settle();
    EXPECT_TRUE(window.tabShowing(*a, window.path("a.txt")));
    EXPECT_TRUE(window.tabShowing(*b, window.path("a.txt")));

    // Already the active tab of the active pane: only the file tree follows.
    window.model->activatePane(a);
    // Cleared so that the check after the next open shows that the call set it again.
    window.model->setSelectedURL(std::nullopt);
    const auto tabsBefore = a->tabs();
    // A second load of the file would change this number even if the text came out the same.
    const uint64_t loads = a->loadToken();
    window.model->fileOpens().openFileInPane(window.path("a.txt"), a);
    EXPECT_EQ(window.model->selectedURL(), window.path("a.txt"));
    EXPECT_EQ(a->tabs(), tabsBefore);
    EXPECT_EQ(a->loadToken(), loads) << "not loaded again";

    // A folder opens nothing.
    const int64_t sequence = window.model->fileOpens().openSeq();
    // The open sequence stands still for a folder, which shows that no open was begun, not merely
    // that none finished.
    window.model->fileOpens().openFileInPane(window.path("folder"), b);
    window.world.settle();
    EXPECT_EQ(window.model->fileOpens().openSeq(), sequence);
    EXPECT_EQ(b->tabs().size(), 1u);
}

TEST(PaneOpens, AFileOverTheCapShowsTheAlertInstead)
{
    FileWindow window("tooLarge");
    window.world.openSizeLimit = 4;
    // The limit has to be set before the model is made, so the first model is replaced. The new
    // one has neither the letters nor the copy hook that the constructor gave the old one, so
    // panes are reached by position here.
    window.model = window.world.makeModel();
    std::vector<std::pair<std::string, uint64_t>> alerts;
    window.model->hooks.showFileTooLarge = [&](const std::string &url, uint64_t size) { alerts.emplace_back(url, size); };
    window.model->fileOpens().openFileInPane(window.path("a.txt"), window.model->panes().front());
    window.world.settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, window.path("a.txt"));
    // The file's real size is reported, not the limit of 4: "a.txt" and " text" make 5 + 5 = 10
    // bytes.
    EXPECT_EQ(alerts[0].second, 10u);
    EXPECT_TRUE(window.model->panes().front()->tabs().empty());
}

// An intent carries the path it was made for. It is applied only if that is the file being
// dropped; with another file the drop counts as a plain one.
TEST(PaneOpens, IntentsCountOnlyForTheFileDropped)
{
    FileWindow window("intents");
    auto a = window.first();
    FileDropIntent match;
    match.kind = FileDropIntent::Kind::Match;
    match.path = window.path("a.txt");
    match.line = 3;
    match.column = 2;
    match.length = 4;
    match.lineText = "the line";
    window.model->fileOpens().openFileInPane(window.path("a.txt"), a, match);
    // Checked before settle(): the place to show is staged at once and waits for the text to
    // arrive.
    ASSERT_TRUE(a->pendingReveal);
    EXPECT_EQ(a->pendingReveal->line, 3);
    EXPECT_EQ(a->pendingReveal->length, 4);
    EXPECT_EQ(a->pendingReveal->anchor, "the line");
    window.world.settle();
    EXPECT_TRUE(window.tabShowing(*a, window.path("a.txt")));

    // The same intent dropped with another file: ignored, B opens plainly.
    a->pendingReveal.reset();
    // The staged place was reset before this call, so one found afterwards could come only from
    // the mismatched intent.
    window.model->fileOpens().openFileInPane(window.path("b.txt"), a, match);
    window.world.settle();
    EXPECT_FALSE(a->pendingReveal);
    EXPECT_TRUE(window.tabShowing(*a, window.path("b.txt")));
}

// The base travels with the drag as text and is read back strictly. What does not parse gives way
// to a default that depends on the kind: head for a dragged change, staging for a dragged mode.
TEST(PaneOpens, DraggedDiffBasesTakeOnlyTheirKnownForms)
{
    struct Row {
        const char *name;
        FileDropIntent::Kind kind;
        std::optional<std::string> base;
        std::string expected;
    };
    // The refused forms are those that would mean something else to git: a branch starting with a
    // dash reads as an option, a..b as a range, and a space does not belong in a commit name.
    const Row rows[] = {
        {"change", FileDropIntent::Kind::Diff, "staged", "staged"},
        {"branch", FileDropIntent::Kind::Diff, "branch:main", "branch:main"},
        {"commit", FileDropIntent::Kind::Diff, "commit:0123abcd", "commit:0123abcd"},
        {"unknown", FileDropIntent::Kind::Diff, "sideways", "head"},
        {"optionLikeBranch", FileDropIntent::Kind::Diff, "branch:--output=/tmp/x", "head"},
        {"branchWithDots", FileDropIntent::Kind::Diff, "branch:a..b", "head"},
        {"commitWithSpace", FileDropIntent::Kind::Diff, "commit:HEAD~1 x", "head"},
        {"modeWithoutBase", FileDropIntent::Kind::Mode, std::nullopt, "staging"},
        {"modeWithBadBase", FileDropIntent::Kind::Mode, "branch:-x", "staging"},
        {"modeWithBase", FileDropIntent::Kind::Mode, "unstaged", "unstaged"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FileWindow window("diffBases");
        auto a = window.first();
        FileDropIntent intent;
        intent.kind = row.kind;
        intent.path = window.path("a.txt");
        intent.base = row.base;
        // Set in every row, yet the Diff rows with a bad base still give head and not the staging
        // of the Mode rows.
        intent.mode = "diff";
        window.model->fileOpens().openFileInPane(window.path("a.txt"), a, intent);
        window.world.settle();
        auto tab = window.tabShowing(*a, window.path("a.txt"));
        ASSERT_TRUE(tab && tab->diffSpec);
        EXPECT_EQ(tab->kind, TabKind::Diff);
        EXPECT_EQ(tab->diffSpec->base.rawValue(), row.expected);
    }
}

// A file open in another pane is mirrored here as a preview, and one that is open nowhere is
// loaded first. Preview is a state of the single tab, so the source in A stays a source.
TEST(PaneOpens, PreviewModeMirrorsAnOpenFileOrOpensAsAPreview)
{
    FileWindow window("preview");
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    window.model->fileOpens().openFileInPane(window.path("c.md"), a);
    window.world.settle();
    window.model->fileOpens().openEditorMode(window.path("c.md"), "preview", std::nullopt, b);
    // No settle() comes before this: the mirror takes its text from the tab already open and needs
    // no load.
    auto mirrored = window.tabShowing(*b, window.path("c.md"));
    ASSERT_TRUE(mirrored);
    EXPECT_TRUE(mirrored->previewing);
    ASSERT_TRUE(window.tabShowing(*a, window.path("c.md")));
    EXPECT_FALSE(window.tabShowing(*a, window.path("c.md"))->previewing);

    FileWindow fresh("previewFresh");
    fresh.model->fileOpens().openEditorMode(fresh.path("c.md"), "preview", std::nullopt, fresh.first());
    fresh.world.settle();
    auto opened = fresh.tabShowing(*fresh.first(), fresh.path("c.md"));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->previewing);
    // "file" (or any unknown mode) brings the source back, and remembers it.
    fresh.model->fileOpens().openEditorMode(fresh.path("c.md"), "sideways", std::nullopt, fresh.first());
    // The very tab found before is switched back, and at once, since its text is there already.
    EXPECT_FALSE(opened->previewing);
    // A key that was never written reads as an empty list.
    auto list = [&](const char *key) {
        return fresh.world.defaults->stringArray(key).value_or(std::vector<std::string>{});
    };
    // The file's path is in one of the two lists at a time: each switch adds it to one and takes
    // it out of the other.
    EXPECT_EQ(list("preview.sourceFiles"), (std::vector<std::string>{fresh.path("c.md")}));
    EXPECT_TRUE(list("preview.renderedFiles").empty());
    fresh.model->fileOpens().openEditorMode(fresh.path("c.md"), "preview", std::nullopt, fresh.first());
    EXPECT_TRUE(opened->previewing);
    EXPECT_EQ(list("preview.renderedFiles"), (std::vector<std::string>{fresh.path("c.md")}));
    EXPECT_TRUE(list("preview.sourceFiles").empty());
    fresh.model->fileOpens().openEditorMode(fresh.path("a.txt"), "preview", std::nullopt, fresh.first());
    fresh.world.settle();
    EXPECT_FALSE(fresh.tabShowing(*fresh.first(), fresh.path("a.txt"))->previewing) << "plain text has no preview";
}

// The file's own last choice between its source and its preview, asked
// when it opens: by its whole path as it stands, the rendered list first,
// at most 200 paths in each list.
TEST(PaneOpens, AFilesOwnPreviewChoiceIsAskedByItsPathWhenItOpens)
{
    FileWindow window("previewChoice");
    DefaultsStore &defaults = *window.world.defaults;
    AppModel &model = *window.model;
    const std::string c = window.path("c.md");
    std::ofstream(window.path("d.md")) << "# d\n";
    const std::string d = window.path("d.md");
    fs::create_symlink(c, window.root / "link.md");
    // The answer has three states: no value for a file that was never switched, true for the
    // preview and false for the source.
    EXPECT_EQ(model.rememberedPreviewChoice(c), std::nullopt) << "never switched";

    // Switched by the user: to the preview, then back to the source.
    model.fileOpens().openFileInPane(c, window.first());
    window.world.settle();
    auto tab = window.tabShowing(*window.first(), c);
    ASSERT_TRUE(tab);
    EXPECT_FALSE(tab->previewing);
    model.showPreview(tab);
    EXPECT_EQ(model.rememberedPreviewChoice(c), std::optional<bool>(true));
    EXPECT_EQ(defaults.stringArray("preview.renderedFiles")->front(), c);
    model.showSource(tab, true);
    EXPECT_EQ(model.rememberedPreviewChoice(c), std::optional<bool>(false));
    EXPECT_TRUE(defaults.stringArray("preview.renderedFiles")->empty());
    // Another spelling of the same file is another entry.
    EXPECT_EQ(model.rememberedPreviewChoice(window.path("link.md")), std::nullopt) << "through a link";
    // Paths are compared letter by letter, also where the file system itself makes no difference
    // between c.md and C.md.
    EXPECT_EQ(model.rememberedPreviewChoice(window.path("C.md")), std::nullopt) << "in other letter case";

    struct Row {
        const char *name;
        std::optional<JSONValue> rendered, source;
        std::optional<bool> choice;
    };
    const auto paths = [](std::vector<std::string> list) {
        JSONValue::Array array;
        for (std::string &path : list) array.push_back(JSONValue(std::move(path)));
        return JSONValue(std::move(array));
    };
    // A path in both lists counts as rendered, as that list is asked first. A stored value that is
    // not an array of strings is treated as if it had no entry.
    for (const Row &row : {Row{"in both lists", paths({d}), paths({d}), true}, Row{"only rendered", paths({d}), std::nullopt, true},
                           Row{"only source", std::nullopt, paths({"/elsewhere.md", d}), false},
                           Row{"no array", JSONValue(3.0), JSONValue("d.md"), std::nullopt},
                           Row{"no strings", JSONValue(JSONValue::Array{JSONValue(1.0)}), std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(row.name);
        // A list that the row leaves out is removed, so nothing from the row before remains in the
        // store.
        for (const auto &[key, value] : {std::pair{"preview.renderedFiles", row.rendered}, {"preview.sourceFiles", row.source}})
            if (value) defaults.setValue(key, *value);
            else defaults.remove(key);
        EXPECT_EQ(model.rememberedPreviewChoice(d), row.choice);
    }

    // The 201st path recorded drops the least recent one.
    std::vector<std::string> earlier;
    // Fills the list to its limit, newest first. Recording c.md puts it in front, pushes each
    // entry one place back and drops /earlier/199.md, while 198 keeps the last place.
    for (int i = 0; i < 200; ++i) earlier.push_back("/earlier/" + std::to_string(i) + ".md");
    defaults.setStringArray("preview.renderedFiles", earlier);
    defaults.remove("preview.sourceFiles");
    model.showPreview(tab);
    const std::vector<std::string> rendered = *defaults.stringArray("preview.renderedFiles");
    ASSERT_EQ(rendered.size(), 200u);
    EXPECT_EQ(rendered.front(), c);
    EXPECT_EQ(model.rememberedPreviewChoice("/earlier/199.md"), std::nullopt) << "forgotten";
    EXPECT_EQ(model.rememberedPreviewChoice("/earlier/198.md"), std::optional<bool>(true));

    // Opening asks the file's own choice before the Markdown setting.
    FileWindow opening("previewChoiceOpens");
    opening.world.defaults->setBool("markdownOpensInPreview", true);
    const std::string kept = opening.path("c.md");
    std::ofstream(opening.path("e.md")) << "# e\n";
    opening.world.defaults->setStringArray("preview.sourceFiles", {kept});
    // The setting alone would open both files as previews. The first has a choice of its own, the
    // source, which goes before the setting; the second has none and follows it.
    for (const auto &[file, previewing] : {std::pair{kept, false}, {opening.path("e.md"), true}}) {
        opening.model->fileOpens().openFileInPane(file, opening.first());
        opening.world.settle();
        const auto shown = opening.tabShowing(*opening.first(), file);
        ASSERT_TRUE(shown) << file;
        EXPECT_EQ(shown->previewing, previewing) << file << (previewing ? ": no choice, the Markdown setting" : ": its own choice, the source");
    }
}

// openModeInOtherPane() takes the file that the given pane shows and opens it in the chosen mode
// beside it, so a pane without a file gives false.
TEST(PaneOpens, ModeInTheOtherPane)
{
    FileWindow window("otherPaneMode");
    auto a = window.first();
    EXPECT_FALSE(window.model->fileOpens().openModeInOtherPane("file", a)) << "no file shown";
    window.model->fileOpens().openFileInPane(window.path("a.txt"), a);
    window.world.settle();
    ASSERT_TRUE(window.model->fileOpens().openModeInOtherPane("file", a));
    window.world.settle();
    ASSERT_EQ(window.model->panes().size(), 2u);
    auto b = window.model->panes()[1];
    window.name(b);
    EXPECT_EQ(window.layout(), "H[A 1/2, B 1/2]");
    EXPECT_TRUE(window.tabShowing(*b, window.path("a.txt")));
    // Two panes: the other one is used, even when it lies to the left.
    window.model->fileOpens().openFileInPane(window.path("b.txt"), b);
    window.world.settle();
    // Makes b.txt the file B shows, since it is the file the call will take.
    window.model->selectTab(b, window.tabShowing(*b, window.path("b.txt")));
    ASSERT_TRUE(window.model->fileOpens().openModeInOtherPane("diff", b));
    window.world.settle();
    EXPECT_EQ(window.model->panes().size(), 2u);
    // A lies to the left of B, so the existing pane was used and no third one was made; the
    // two-pane count above says the same.
    auto diff = window.tabShowing(*a, window.path("b.txt"));
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->kind, TabKind::Diff);
}

TEST(PaneRecentFiles, OnlyAFocusedPaneShowingAFileOfTheFolderRecords)
{
    FileWindow window("recent");
    ASSERT_TRUE(window.model->openFolder(window.root.string()));
    window.world.settle();
    ASSERT_TRUE(window.model->workspaceRoot());
    // Each workspace folder keeps its own list, told apart by the root in the key.
    const std::string key = "quickOpen.recentFiles." + *window.model->workspaceRoot();
    auto pane = window.model->activePane();
    window.model->fileOpens().openFileInPane(window.path("a.txt"), pane);
    window.world.settle();
    ASSERT_EQ(pane->openedURL(), window.path("a.txt"));
    auto recorded = [&] { return window.world.defaults->stringArray(key).value_or(std::vector<std::string>{}); };

    pane->editorHasFocus = false;
    window.model->recordRecentFile(*pane);
    EXPECT_TRUE(recorded().empty()) << "the editor does not have focus";
    pane->editorHasFocus = true;
    // The second call for the same file must not add it again: the list holds one entry for each
    // path.
    window.model->recordRecentFile(*pane);
    window.model->recordRecentFile(*pane);
    EXPECT_EQ(recorded(), (std::vector<std::string>{window.path("a.txt")}));
    window.model->fileOpens().openFileInPane(window.path("b.txt"), pane);
    window.world.settle();
    // The newest comes first. This entry came from the opening itself, as the pane still has the
    // focus; the test did not record it.
    EXPECT_EQ(recorded(), (std::vector<std::string>{window.path("b.txt"), window.path("a.txt")}))
        << "a focused pane records the file it opens";
    window.model->newUntitledTab(pane);
    window.model->recordRecentFile(*pane);
    EXPECT_EQ(recorded().size(), 2u) << "an untitled document records nothing";
}

// The call puts its work off to the next turn: until settle() the selection stays cleared, and
// afterwards both the file tree and the editor have followed.
TEST(PaneActivation, FocusingPaneContentFollowsOneTurnLater)
{
    FileWindow window("focusContent");
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    window.model->fileOpens().openFileInPane(window.path("a.txt"), b);
    window.world.settle();
    int focused = 0;
    b->focusEditor = [&] { ++focused; };
    window.model->setSelectedURL(std::nullopt);
    window.model->panesAndTabs().focusPaneContent(b);
    EXPECT_EQ(window.model->selectedURL(), std::nullopt);
    window.world.settle();
    EXPECT_EQ(window.model->selectedURL(), window.path("a.txt"));
    EXPECT_EQ(focused, 1);
    auto gone = window.split(a, SplitOrientation::Vertical);
    window.model->panesAndTabs().focusPaneContent(gone);
    window.model->panesAndTabs().closePane(gone);
    // Drops the test's own reference, so the pane can really be destroyed before the waiting turn
    // runs.
    gone.reset();
    window.world.settle(); // the pane is gone: nothing runs on it
}

// A shell session that knows its folders; the factory records what it was asked.
struct FolderTerminal : TerminalTabSession {
    explicit FolderTerminal(std::optional<std::string> current, std::optional<std::string> start)
        : current(std::move(current)), start(std::move(start))
    {
    }
    Uuid id() const override { return sessionID; }
    std::optional<std::string> currentDirectory() const override { return current; }
    std::optional<std::string> startDirectory() const override { return start; }
    std::string title() const override { return "sh"; }
    int columns() const override { return 80; }
    int rows() const override { return 24; }
    void terminate() override {}
    Uuid sessionID = Uuid::random();
    std::optional<std::string> current, start;
};

// Differs from RecordedChat in one answer, that it can fork, which is what makes a chat tab
// copyable.
struct ForkableChat : RecordedChat {
    using RecordedChat::RecordedChat;
    bool canFork() const override { return true; }
};

// A copied terminal is a new session started in the folder of the old one, and a copied chat is a
// fork. In both cases the original tab must keep what it has.
TEST(TabCopies, TerminalsStartInTheSameFolderAndChatsFork)
{
    Window window("copies");
    std::vector<std::optional<std::string>> asked;
    window.model->makeTerminalSession = [&](const TerminalSessionRequest &request) {
        asked.push_back(request.workingDirectory);
        return std::make_shared<FolderTerminal>(request.workingDirectory, request.workingDirectory);
    };
    auto [a, b] = window.twoPanes(SplitOrientation::Horizontal);
    window.add(a, documentTab("/w/a.c"));
    struct Row {
        const char *name;
        std::optional<std::string> current, start, expected;
    };
    // The present folder is preferred, then the one the shell started in. If neither is known the
    // request names no folder.
    const Row rows[] = {
        {"current", "/w/here", "/w/start", "/w/here"},
        {"startOnly", std::nullopt, "/w/start", "/w/start"},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        asked.clear();
        auto terminal = std::make_shared<EditorTab>(TabKind::Terminal);
        // The original's session is set directly and not through the factory, so the one entry in
        // asked comes from the copy.
        terminal->terminalSession = std::make_shared<FolderTerminal>(row.current, row.start);
        window.add(b, terminal);
        window.copyHeld = true;
        ASSERT_TRUE(window.model->panesAndTabs().dropTab({terminal->id, b->id, 70}, a, TabCopyDecision::WithModifier));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], row.expected);
        EXPECT_EQ(window.model->panesAndTabs().paneContaining(*terminal), b) << "the original stays";
        EXPECT_EQ(a->tabs().back()->kind, TabKind::Terminal) << "the copy goes to the end";
    }

    // A chat that can fork is copied through the chat subsystem; when the
    // fork yields nothing the drop into a new split moves the chat instead.
    auto chat = std::make_shared<EditorTab>(TabKind::Assistant);
    chat->assistantState = std::make_shared<ForkableChat>("c-7");
    window.add(b, chat);
    int forks = 0;
    // Left empty on purpose: the hook returns it, which stands for a fork that gave no tab.
    std::shared_ptr<EditorTab> fork;
    window.model->hooks.forkAssistantTab = [&](const std::shared_ptr<EditorTab> &, const std::shared_ptr<EditorPane> &) {
        ++forks;
        return fork;
    };
    EXPECT_TRUE(window.model->panesAndTabs().canDuplicateTab(*chat));
    window.copyHeld = true;
    // B still holds the terminals from the rows above, so moving the chat to B's own bottom edge
    // leaves a pane behind and is a real change.
    ASSERT_TRUE(window.model->panesAndTabs().moveTabToNewSplit({chat->id, b->id, 70}, b, SplitEdge::Bottom, std::nullopt,
                                                TabCopyDecision::WithModifier));
    EXPECT_EQ(forks, 1);
    auto below = window.model->panesAndTabs().paneContaining(*chat);
    ASSERT_TRUE(below);
    EXPECT_NE(below, b) << "nothing to carry over: the chat itself moved";
    window.world.settle();
}

// Splitting the editor on a terminal or a chat opens a new one of the same kind instead of showing
// the same session twice.
TEST(PaneSplits, SplitEditorGivesChatsAndTerminalsAFreshOne)
{
    Window window("splitKinds");
    window.model->chats = std::make_shared<RecordedChats>();
    std::vector<std::optional<std::string>> asked;
    window.model->makeTerminalSession = [&](const TerminalSessionRequest &request) {
        asked.push_back(request.workingDirectory);
        return std::make_shared<FolderTerminal>(request.workingDirectory, std::nullopt);
    };
    auto a = window.first();
    auto terminal = std::make_shared<EditorTab>(TabKind::Terminal);
    terminal->terminalSession = std::make_shared<FolderTerminal>("/w/deep", "/w");
    window.add(a, terminal);
    auto b = window.splitEditorOnce(SplitOrientation::Horizontal, 2);
    ASSERT_TRUE(b) << "a second pane with one tab";
    EXPECT_EQ(b->tabs()[0]->kind, TabKind::Terminal);
    // The active terminal knows both folders, and the present one, /w/deep, is chosen over the
    // start folder /w.
    EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{"/w/deep"}));
    EXPECT_EQ(window.model->activePaneID(), b->id);

    auto chat = std::make_shared<EditorTab>(TabKind::Assistant);
    chat->assistantState = std::make_shared<RecordedChat>("c-1");
    window.add(b, chat);
    auto c = window.splitEditorOnce(SplitOrientation::Vertical, 3);
    ASSERT_TRUE(c) << "a third pane with one tab";
    EXPECT_EQ(c->tabs()[0]->kind, TabKind::Assistant);
    EXPECT_NE(c->tabs()[0]->assistantState, chat->assistantState) << "a new chat, not the same one";
    window.world.settle();
}

// A tab changes between file and diff without being replaced, so its place and unsaved edits are
// kept. The same pointer is followed all the way through to prove it.
TEST(PaneOpens, DiffAndFileModesTurnATabInPlace)
{
    FileWindow window("morph");
    auto a = window.first();
    window.model->fileOpens().openFileInPane(window.path("a.txt"), a);
    window.world.settle();
    auto tab = window.tabShowing(*a, window.path("a.txt"));
    ASSERT_TRUE(tab);
    a->setText("edited");
    std::vector<std::pair<std::string, std::string>> opened;
    // Installed after the first open, so the single notice expected below is the one from turning
    // the diff back into a document.
    window.model->hooks.languageDocumentOpened = [&](const std::string &url, std::shared_ptr<const std::string> text) {
        opened.emplace_back(url, *text);
    };
    window.model->fileOpens().openEditorMode(window.path("a.txt"), "diff", std::nullopt, a);
    EXPECT_EQ(tab->kind, TabKind::Diff);
    ASSERT_TRUE(tab->diffSpec);
    // No base was given with the mode, so the diff compares against staging.
    EXPECT_EQ(tab->diffSpec->base, DiffBase::staging());
    EXPECT_EQ(tab->text, "edited") << "the edits stay as the diff's editable side";
    EXPECT_EQ(a->tabs().size(), 1u);
    EXPECT_EQ(window.model->activeDocumentPaneID(), std::nullopt) << "the pane shows no document now";
    window.model->setSelectedURL(std::nullopt);
    window.model->fileOpens().openEditorMode(window.path("a.txt"), "file", std::nullopt, a);
    window.world.settle();
    EXPECT_EQ(tab->kind, TabKind::Document);
    EXPECT_EQ(a->openedURL(), window.path("a.txt"));
    EXPECT_EQ(a->text(), "edited");
    // Settled as a document: the active one, open on its language server
    // with the text it shows, and selected in the tree.
    EXPECT_EQ(window.model->activeDocumentPaneID(), a->id);
    ASSERT_EQ(opened.size(), 1u);
    // The language server is given the edited text, not the one on disk, so that it sees what the
    // editor shows.
    EXPECT_EQ(opened[0], std::pair(window.path("a.txt"), std::string("edited")));
    EXPECT_EQ(window.model->selectedURL(), window.path("a.txt"));

    // A diff whose file was never read is read on the way back.
    FileDropIntent change;
    change.kind = FileDropIntent::Kind::Diff;
    change.path = window.path("b.txt");
    change.base = "head";
    window.model->fileOpens().openFileInPane(window.path("b.txt"), a, change);
    auto diff = window.tabShowing(*a, window.path("b.txt"));
    ASSERT_TRUE(diff);
    // Taken while the diff has no text read in, to be compared with the version after the file has
    // been loaded.
    const uint64_t emptyVersion = diff->textVersion;
    std::shared_ptr<EditorTab> done;
    window.model->morphDiffToDocument(diff, [&](const std::shared_ptr<EditorTab> &shown) { done = shown; });
    // The file must be read first, so the completion is called on a later turn.
    EXPECT_FALSE(done);
    window.world.settle();
    EXPECT_EQ(done, diff) << "the tab itself shows the file now";
    EXPECT_EQ(diff->kind, TabKind::Document);
    EXPECT_EQ(a->text(), "b.txt text");
    EXPECT_NE(a->textVersion(), emptyVersion) << "the text read in is a new text to every editor";
}

// When the pane already has the file open, a clean diff closes and leaves it to that tab. A diff
// with edits must turn into a second document tab instead, as closing it would lose them.
TEST(PaneOpens, BackFromADiffToAFileThePaneAlreadyShows)
{
    FileWindow window("morphBack");
    auto a = window.first();
    auto document = window.add(a, documentTab(window.path("a.txt"), "a.txt text"));
    auto clean = std::make_shared<EditorTab>(TabKind::Diff);
    clean->url = window.path("a.txt");
    clean->diffSpec = DiffSpec{window.path("a.txt"), DiffBase::head()};
    window.add(a, clean);
    std::shared_ptr<EditorTab> tookOver;
    // The completion is handed the tab that now shows the file, which need not be the one that was
    // passed in.
    window.model->morphDiffToDocument(clean, [&](const std::shared_ptr<EditorTab> &tab) { tookOver = tab; });
    EXPECT_EQ(window.tabTitles(*a), "a.txt") << "the clean diff closes";
    EXPECT_EQ(a->activeTabID(), document->id);
    EXPECT_EQ(tookOver, document) << "what follows the switch (a line to show) goes to the tab that took over";

    // Nothing to turn back: the completion is not called.
    tookOver.reset();
    // This tab is a document already, so the call ends without doing anything.
    window.model->morphDiffToDocument(document, [&](const std::shared_ptr<EditorTab> &tab) { tookOver = tab; });
    EXPECT_FALSE(tookOver);

    // A clean diff in the background closes without taking the pane from
    // the tab it shows.
    auto background = std::make_shared<EditorTab>(TabKind::Diff);
    background->url = window.path("a.txt");
    background->diffSpec = DiffSpec{window.path("a.txt"), DiffBase::staging()};
    window.add(a, background);
    auto shown = window.add(a, documentTab(window.path("b.txt"), "b.txt text"));
    window.model->morphDiffToDocument(background);
    EXPECT_EQ(window.tabTitles(*a), "a.txt,b.txt");
    // The diff was not the active tab, so its closing must not move the selection to a.txt.
    EXPECT_EQ(a->activeTabID(), shown->id);
    window.model->documents().closeTab(shown);

    auto edited = std::make_shared<EditorTab>(TabKind::Diff);
    edited->url = window.path("a.txt");
    edited->diffSpec = DiffSpec{window.path("a.txt"), DiffBase::head()};
    // A loaded buffer whose text differs from the saved one is what makes this diff count as
    // edited.
    edited->documentBufferLoaded = true;
    edited->savedText = "a.txt text";
    edited->text = "mine";
    window.add(a, edited);
    window.model->morphDiffToDocument(edited);
    EXPECT_EQ(a->tabs().size(), 2u) << "a diff with edits of its own is never closed";
    EXPECT_EQ(edited->kind, TabKind::Document);
    window.world.settle();
}

} // namespace
} // namespace tamb
