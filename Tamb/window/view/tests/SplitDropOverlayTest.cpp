/*
 * Checks when a split drop overlay switches a pane host's drop handling on and off, using a host
 * that just records the calls. Settings given to the overlay wait until its content sits in a host
 * on screen, are then applied to the host's controller, and survive the content being taken out
 * and put back. The last test applies settings straight to a host that outlives the model.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include "window/view/panes/SplitDropOverlay.h"
#include "window/view/panes/SplitZoneDrop.h"
#include "workspace/AppModel.h"

namespace tamb {
namespace {

// A pane host that records what the overlay switches.
class RecordingHost final : public QWidget, public PaneDropHost {
public:
    SplitZoneDrop drop;
    bool filesFallThrough = false;
    bool enabled = false;
    int enables = 0, disables = 0;

    SplitZoneDrop &paneSplitDrop() override { return drop; }
    void setFilesFallThrough(bool fallThrough) override { filesFallThrough = fallThrough; }
    void enablePaneDrops() override
    {
        enabled = true;
        ++enables;
    }
    void disablePaneDrops() override
    {
        enabled = false;
        ++disables;
    }
};

// Members are destroyed in reverse order, so the host goes before the pane and the model pointer.
// `content` is a plain pointer: once it is a child of the host, the host deletes it; a test that
// never puts it there has to delete it itself.
struct OverlayWorld {
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane = model->panes().front();
    RecordingHost host;
    QWidget *content = new QWidget; // the pane's content, not yet in its host
    SplitDropOverlay *overlay = new SplitDropOverlay(content);

    SplitDropOverlay::Settings settings(bool h, bool v, bool fallThrough) const
    {
        return {model, pane, h, v, fallThrough};
    }
};

TEST(SplitDropOverlay, AppliesOnceItsContentIsInAHostOnScreen)
{
    OverlayWorld w;
    w.overlay->update(w.settings(true, false, true));
    EXPECT_TRUE(w.overlay->hasPending());
    EXPECT_FALSE(w.host.enabled) << "not in a host yet: only kept";
    EXPECT_EQ(w.host.drop.splitZoneFraction, 0);

    // No events are processed between here and the checks, so the overlay has to react within
    // these two calls.
    w.content->setParent(&w.host);
    w.host.show();
    EXPECT_TRUE(w.host.enabled);
    EXPECT_EQ(w.host.drop.splitZoneFraction, 0.25);
    EXPECT_TRUE(w.host.drop.canSplitHorizontally);
    EXPECT_FALSE(w.host.drop.canSplitVertically);
    EXPECT_TRUE(w.host.filesFallThrough);
    EXPECT_EQ(w.host.drop.ownPaneID, w.pane->id);
    EXPECT_TRUE(w.host.drop.onDropTab) << "bound to the model";

    // Changed settings reach the host at once.
    w.overlay->update(w.settings(false, true, false));
    EXPECT_FALSE(w.host.drop.canSplitHorizontally);
    EXPECT_TRUE(w.host.drop.canSplitVertically);
    EXPECT_FALSE(w.host.filesFallThrough);
}

TEST(SplitDropOverlay, ContentLeavingTheScreenSwitchesDropsOffAndComingBackOn)
{
    OverlayWorld w;
    w.content->setParent(&w.host);
    w.host.show();
    w.overlay->update(w.settings(true, true, false));
    ASSERT_TRUE(w.host.enabled);

    w.content->setParent(nullptr); // taken out of the window
    EXPECT_FALSE(w.host.enabled);
    w.content->setParent(&w.host);
    // setParent leaves the widget hidden even under a visible parent, so coming back on screen
    // takes an explicit show().
    w.content->show();
    EXPECT_TRUE(w.host.enabled) << "the last settings apply again";

    w.overlay->dismantle();
    EXPECT_FALSE(w.host.enabled);
    EXPECT_FALSE(w.overlay->hasPending());
    delete w.content;
}

TEST(SplitDropOverlay, BoundHooksDoNothingOnceTheModelIsGone)
{
    RecordingHost host;
    {
        OverlayWorld w;
        SplitDropOverlay::applyToHost(w.settings(true, true, false), host);
        delete w.content;
    }
    // Calling an empty std::function would throw, so the hook is first checked to be bound.
    ASSERT_TRUE(host.drop.onZoneChanged);
    host.drop.onZoneChanged(DropZone{SplitEdge::Left});
    host.drop.onDropTab(TabTransfer{Uuid::random(), Uuid::random(), 10});
    host.drop.onDropFiles({"/tmp/x"}, SplitZoneLanding{SplitEdge::Left, std::nullopt}, std::nullopt);
    EXPECT_FALSE(host.drop.canCopyTab(TabTransfer{Uuid::random(), Uuid::random(), 10}, true));
    EXPECT_FALSE(host.drop.outerNode(QPoint(0, 0), SplitEdge::Left, 10, std::nullopt));
}

} // namespace
} // namespace tamb
