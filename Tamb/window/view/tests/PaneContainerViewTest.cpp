/*
 * Drives a pane container in an offscreen window and checks the geometry, stacking, host lifetime,
 * collapsing, focus and divider dragging that come out of a pane layout. Apart from the last test,
 * each one builds a PaneWindow, gives its model a layout and has the container configured from it.
 * After that a test either settles, or sends just the container's LayoutRequest to look between a
 * layout pass and the work posted for the next turn. Expected numbers follow from the window size:
 * widths are shared out by weight, heights likewise after a 40 point title band at the top.
 */
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "window/view/panes/AlignProbe.h"
#include "window/view/panes/DividerHandleView.h"
#include "window/view/panes/NewPaneDropPreview.h"
#include "window/view/panes/OuterDropPreviewView.h"
#include "window/view/tests/PaneViewFixture.h"

namespace tamb {
namespace {

using pane_view_test::PaneWindow;
using pane_view_test::splitID;

// Puts every pane of the window into one horizontal split under splitID(1), in pane order, so a
// test can find the split again by that ID after the layout has been through the model.
PaneLayout sideBySide(const PaneWindow &w, std::vector<double> weights = {1, 1})
{
    std::vector<PaneLayout> leaves;
    for (const auto &pane : w.panes) leaves.push_back(PaneLayout::leaf(pane->id));
    return PaneLayout::makeSplit(splitID(1), SplitOrientation::Horizontal, std::move(weights), std::move(leaves));
}

// A pixel of a grabbed container and the colour of the host that covers it.
struct Probe {
    QPoint point;
    QColor colour;
    const char *what;
};

// Presses, moves and releases the left button on a widget, as the window
// system delivers it: positions are in the widget's coordinates.
void send(QWidget *widget, QEvent::Type type, QPointF local, Qt::MouseButtons buttons)
{
    // Worked out from where the widget is now, so a handle that has moved since the last event
    // still gets matching local and global points.
    const QPointF global = widget->mapToGlobal(local);
    // A move carries no button of its own, just the held ones in `buttons`. For a release, Qt's
    // `buttons` is the state afterwards, so callers pass NoButton there.
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(PaneContainerView, HostsSitOnTheirBoundariesAndReachThroughTheTitleBand)
{
    PaneWindow w(2);
    w.model->setLayout(sideBySide(w));
    w.show(801, 640);
    // Equal weights cut 801 at 400.5, and the boundary is rounded to 401, which gives widths of
    // 401 and 400 without a gap or an overlap.
    EXPECT_EQ(w.hostFrame(0), QRect(0, 0, 401, 640));
    EXPECT_EQ(w.hostFrame(1), QRect(401, 0, 400, 640));
    ASSERT_EQ(w.container->handles().size(), 1u);
    const DividerHandleView *handle = w.container->handles().begin()->second;
    // The 11 point handle is centred on the rounded boundary: 401 - 5.5 = 395.5. The widget takes
    // whole pixels and starts at 395.
    EXPECT_EQ(handle->placement().frame, (PaneRect{395.5, 0, 11, 640}));
    EXPECT_EQ(handle->geometry(), QRect(395, 0, 11, 640));
}

TEST(PaneContainerView, GrabShowsPaneFramesMeetingAtTheirSeparators)
{
    PaneWindow w(3);
    // H(pane 0, V(pane 1, pane 2)) in 801 × 640.
    const PaneLayout stack = PaneLayout::makeSplit(splitID(2), SplitOrientation::Vertical, {1, 1},
                                                   {PaneLayout::leaf(w.panes[1]->id), PaneLayout::leaf(w.panes[2]->id)});
    // The stacked boundary lies at 340: 640 less the 40 point band leaves 600, half of that is
    // 300, and the upper pane keeps the band on top of its share.
    w.model->setLayout(PaneLayout::makeSplit(splitID(1), SplitOrientation::Horizontal, {1, 1},
                                             {PaneLayout::leaf(w.panes[0]->id), stack}));
    // The hosts here are red, blue and yellow, so a green pixel can only be a separator.
    QPalette palette = w.container->palette();
    palette.setColor(QPalette::Mid, Qt::green);
    palette.setColor(QPalette::Window, Qt::white); // a light appearance
    w.container->setPalette(palette);
    w.show(801, 640);
    const QImage image = w.container->grab().toImage();
    // Probe points index the image directly. A grab scaled by a device pixel ratio other than 1
    // would shift them all, so the test stops here in that case.
    ASSERT_EQ(image.size(), QSize(801, 640));

    // Neighbouring probes pin a line to one pixel: 400 is still pane 0, 401 is the separator, 402
    // is pane 1. The separator covers the first column of the pane after it and adds no space
    // between the two.
    const Probe probes[] = {
        {{10, 10}, Qt::red, "pane 0 reaches into the title band"},
        {{399, 300}, Qt::red, "pane 0 just left of its boundary"},
        {{400, 300}, Qt::red, "pane 0 up to its boundary"},
        {{401, 300}, Qt::green, "the separator on the first column of pane 1"},
        {{402, 300}, Qt::blue, "pane 1 past the separator"},
        {{600, 5}, Qt::blue, "pane 1 reaches into the title band"},
        {{600, 339}, Qt::blue, "pane 1 up to the stacked boundary"},
        {{600, 340}, Qt::green, "the stacked separator on the first row of pane 2"},
        {{600, 341}, Qt::yellow, "pane 2 below its boundary"},
        {{800, 639}, Qt::yellow, "the bottom right corner"},
        {{401, 0}, Qt::green, "the side-by-side separator runs to the top edge in a light appearance"},
        {{800, 340}, Qt::green, "the stacked separator runs to the right edge in a light appearance"},
        {{401, 340}, Qt::green, "the two separators meet"},
    };
    for (const Probe &probe : probes)
        EXPECT_EQ(image.pixelColor(probe.point), probe.colour)
            << probe.what << " at " << probe.point.x() << ", " << probe.point.y();
}

TEST(PaneContainerView, TitlePositionsAreThoseOfThePanesInTheGivenView)
{
    PaneWindow w(2);
    w.model->setLayout(sideBySide(w));
    w.show(800, 640);
    QWidget strip(w.window.get()); // the title strip, 100 points in
    strip.setGeometry(100, 0, 700, 40);
    // Pane 1 starts at 400 in the container and the strip at 100, so its position in the strip is
    // 400 - 100 = 300.
    EXPECT_EQ(w.container->topEdgeLeafX(1, &strip), 300);
    // Index 2 is one past the last pane, which gives nullopt and not a position.
    EXPECT_EQ(w.container->topEdgeLeafX(2, &strip), std::nullopt);
    QWidget elsewhere;
    EXPECT_EQ(w.container->topEdgeLeafX(0, &elsewhere), std::nullopt) << "a view of another window";
}

TEST(PaneContainerView, ALayoutPassOverSixteenPanesMakesNoView)
{
    PaneWindow w(16);
    std::vector<PaneLayout> stacks;
    for (size_t column = 0; column < 4; ++column) {
        std::vector<PaneLayout> leaves;
        for (size_t row = 0; row < 4; ++row) leaves.push_back(PaneLayout::leaf(w.panes[column * 4 + row]->id));
        stacks.push_back(PaneLayout::makeSplit(splitID(uint8_t(10 + column)), SplitOrientation::Vertical,
                                               {1, 1, 1, 1}, leaves));
    }
    w.model->setLayout(PaneLayout::makeSplit(splitID(1), SplitOrientation::Horizontal, {1, 1, 1, 1}, stacks));
    w.show(1600, 1000);
    ASSERT_EQ(w.container->hosts().size(), 16u);
    // Four stacks with 3 dividers each, plus 3 between the columns: 12 + 3 = 15.
    ASSERT_EQ(w.container->handles().size(), 15u);
    // Qt keeps children in stacking order, so comparing the whole list catches a widget that was
    // restacked as well as one that was replaced.
    const QObjectList before = w.container->children();
    w.container->layoutPanes();
    w.container->resize(1400, 900);
    // The key names a split and the index of a divider in it, here the second of the root's three.
    w.container->setLiveFraction({splitID(1), 1}, 0.3);
    w.settle();
    EXPECT_EQ(w.container->children(), before) << "the same widgets, in the same order";
    // Counts factory calls, so a host that was thrown away and made again would show up as 2.
    EXPECT_EQ(w.hostsMade.size(), 16u);
    for (const auto &[pane, made] : w.hostsMade) EXPECT_EQ(made, 1);
}

// The same 801 wide layout as in the light grab, but with a black Window colour. The separator
// then runs from row 1 to row 638, and pane 1's blue shows in rows 0 and 639.
TEST(PaneContainerView, InTheDarkSeparatorsStopAPointShortOfTheWindowEdge)
{
    PaneWindow w(2);
    w.model->setLayout(sideBySide(w));
    QPalette palette = w.container->palette();
    palette.setColor(QPalette::Mid, Qt::green);
    palette.setColor(QPalette::Window, Qt::black);
    w.container->setPalette(palette);
    w.show(801, 640);
    const QImage image = w.container->grab().toImage();
    EXPECT_EQ(image.pixelColor(401, 0), QColor(Qt::blue)) << "the top point is left out";
    EXPECT_EQ(image.pixelColor(401, 1), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(401, 638), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(401, 639), QColor(Qt::blue)) << "and the bottom one";
}

TEST(PaneContainerView, KeepsHostsByPaneAcrossTreeChangesAndHidesRemovedOnesAtOnce)
{
    PaneWindow w(3);
    w.model->setLayout(sideBySide(w));
    w.show();
    QWidget *first = w.container->hostView(w.panes[0]->id);
    // A QPointer turns null by itself when its widget is deleted, so the test can tell hidden from
    // deleted without touching a dead object.
    QPointer<QWidget> third = w.container->hostView(w.panes[2]->id);
    ASSERT_TRUE(first && third);

    // Swaps two panes, turns the split and drops pane 2 in a single step, while the split keeps
    // its ID.
    w.model->setLayout(PaneLayout::makeSplit(splitID(1), SplitOrientation::Vertical, {1, 1},
                                             {PaneLayout::leaf(w.panes[1]->id), PaneLayout::leaf(w.panes[0]->id)}));
    // Nothing is settled yet, so the checks that follow see the state within this same update.
    w.configure();
    EXPECT_EQ(w.container->hostView(w.panes[0]->id), first) << "same host for the same pane";
    EXPECT_EQ(w.hostsMade[w.panes[0]->id], 1);
    EXPECT_EQ(w.container->hostView(w.panes[2]->id), nullptr);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->isHidden()) << "hidden in the same update";
    w.settle();
    // Outside a running event loop a plain sendPostedEvents can hold back deferred deletions, so
    // settle() alone is not enough. Asking for the type by name delivers them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(third) << "gone from the widget tree a turn later";
    // The index is the pane's place in the fixture, not in the layout: pane 1 is now on top with
    // 40 + 300 = 340 points, and pane 0 has the 300 below.
    EXPECT_EQ(w.hostFrame(1), QRect(0, 0, 800, 340));
    EXPECT_EQ(w.hostFrame(0), QRect(0, 340, 800, 300));
    ASSERT_EQ(w.container->handles().size(), 1u);
    EXPECT_TRUE(w.container->handles().begin()->second->vertical());
}

// A pane that comes in (a restored window's, a split) is drawn in its place
// from its first frame: the frame the window draws next, before any layout
// it asked for has run, shows it there and not at a new widget's own size.
TEST(PaneContainerView, APaneThatComesInIsDrawnInItsPlaceFromTheNextFrame)
{
    PaneWindow w(2);
    w.model->setLayout(PaneLayout::leaf(w.panes[0]->id));
    w.show(801, 640);
    ASSERT_EQ(w.hostFrame(0), QRect(0, 0, 801, 640));

    w.model->setLayout(sideBySide(w));
    // Posted events stay in the queue until the first check, so the right frame has to come from
    // configure itself and not from a later pass.
    w.configure();
    const Probe probes[] = {
        {{200, 300}, Qt::red, "the pane that was there, on the left"},
        {{600, 300}, Qt::blue, "the new pane, on the right"},
        {{780, 620}, Qt::blue, "the new pane down to its bottom right corner"},
    };
    // Grabs anew on each call, as the same points must hold both before and after the posted
    // layout pass; `when` tells the two apart in a failure.
    const auto check = [&](const char *when) {
        const QImage image = w.container->grab().toImage();
        for (const Probe &probe : probes)
            EXPECT_EQ(image.pixelColor(probe.point), probe.colour) << when << ": " << probe.what;
    };
    check("the next frame");
    w.settle();
    check("once settled");
    EXPECT_EQ(w.hostFrame(1), QRect(401, 0, 400, 640));
}

TEST(PaneContainerView, HandlesStayAboveHostsAndThePreviewAboveHandles)
{
    PaneWindow w(2);
    w.model->setLayout(sideBySide(w));
    w.show();
    w.container->showOuterDrop(std::nullopt, false);
    w.container->hostView(w.panes[0]->id)->raise(); // something pushed a host up
    // raise() put the host above the handle, where it would take the presses meant for the
    // divider. The layout pass has to restore the order.
    w.container->layoutPanes();
    // Children are listed from bottom to top, so the last widget is drawn over all its siblings.
    std::vector<QWidget *> order;
    for (QObject *child : w.container->children())
        if (auto *widget = qobject_cast<QWidget *>(child)) order.push_back(widget);
    // Two hosts, one handle and the preview make four. The check also guards the indexing from the
    // end below.
    ASSERT_GE(order.size(), 4u);
    EXPECT_TRUE(dynamic_cast<OuterDropPreviewView *>(order.back()));
    EXPECT_TRUE(dynamic_cast<DividerHandleView *>(order[order.size() - 2]));
}

TEST(PaneContainerView, NarrowPanesCollapseAndTheModelHearsOfItATurnLater)
{
    PaneWindow w(2);
    w.model->setLayout(sideBySide(w, {0.9, 0.1}));
    w.model->setActivePaneID(w.panes[1]->id);
    // The steps of show() are written out because show() would settle, and the state between the
    // layout pass and the next turn would be lost. At 600 wide, pane 1 gets 0.1 × 600 = 60, below
    // the 96 under which a pane collapses.
    w.window->resize(600, 640);
    w.container->setGeometry(0, 0, 600, 640);
    w.configure();
    w.window->show();
    // Runs just the container's layout pass; other work posted for later stays in the queue.
    QCoreApplication::sendPostedEvents(w.container, QEvent::LayoutRequest);
    EXPECT_EQ(w.container->collapsedLeaves(), std::set<Uuid>{w.panes[1]->id});
    EXPECT_TRUE(w.model->collapsedPanes().empty()) << "not before the next turn";
    EXPECT_TRUE(w.container->hostView(w.panes[1]->id)->testAttribute(Qt::WA_TransparentForMouseEvents));
    w.settle();
    EXPECT_EQ(w.model->collapsedPanes(), std::set<Uuid>{w.panes[1]->id});

    // 0.1 × 1200 = 120 is above 96 again, so the model's set empties and the host takes the mouse
    // once more.
    w.container->resize(1200, 640);
    w.settle();
    EXPECT_TRUE(w.model->collapsedPanes().empty());
    EXPECT_FALSE(w.container->hostView(w.panes[1]->id)->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A widget in `parent` that takes the keyboard, shown.
QWidget *focusableIn(QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setFocusPolicy(Qt::StrongFocus);
    // A child added to a parent that is already visible stays hidden until it is shown, and a
    // hidden widget cannot hold the focus.
    widget->show();
    return widget;
}

TEST(PaneContainerView, CollapsingTheFocusedActivePaneMovesFocusAndActivationOn)
{
    PaneWindow w(2);
    w.model->setLayout(sideBySide(w, {0.9, 0.1}));
    // Starts wide enough for pane 1 to be open at 120 points, so it can hold the focus before the
    // resize collapses it.
    w.show(1200, 640);
    QWidget *focusable = focusableIn(w.container->hostView(w.panes[1]->id));
    // focusWidget() reports the focus within the active window, so the window has to be activated
    // for the ASSERT below to hold.
    w.window->activateWindow();
    focusable->setFocus();
    w.model->setActivePaneID(w.panes[1]->id);
    w.settle();
    ASSERT_EQ(QApplication::focusWidget(), focusable);
    w.container->resize(600, 640); // pane 1 gets 60 < 96
    w.settle();
    EXPECT_NE(QApplication::focusWidget(), focusable);
    EXPECT_EQ(w.model->activePaneID(), w.panes[0]->id);
}

// The command that collapses the pane with the keyboard may give the
// keyboard somewhere itself in the same turn (Ctrl+Shift+F widens the
// sidebar for its search field): it keeps it there.
TEST(PaneContainerView, WhatTakesTheKeyboardAsTheFocusedPaneCollapsesKeepsIt)
{
    PaneWindow w(2);
    w.model->setLayout(sideBySide(w, {0.9, 0.1}));
    w.show(1200, 640);
    QWidget *inPane = focusableIn(w.container->hostView(w.panes[1]->id));
    // Pane 0's content takes the keyboard when the pane is asked to give it.
    QWidget *inOther = focusableIn(w.container->hostView(w.panes[0]->id));
    w.panes[0]->focusActiveContentOwner = std::nullopt;
    // If the container moved the focus on to pane 0, it would end up in inOther, so the final
    // check can tell a keyboard that was taken from one left alone.
    w.panes[0]->focusActiveContent = [inOther] { inOther->setFocus(); };
    QWidget *field = focusableIn(w.window.get());
    field->setGeometry(0, 0, 40, 20);
    w.window->activateWindow();
    inPane->setFocus();
    w.model->setActivePaneID(w.panes[1]->id);
    w.settle();
    ASSERT_EQ(QApplication::focusWidget(), inPane);
    w.container->resize(600, 640); // pane 1 gets 60 < 96
    // The order matters: this pass collapses the pane, then the field takes the focus, and
    // settle() runs the turn in which the focus would be moved on. Settling here would let that
    // move run before the field had the keyboard.
    QCoreApplication::sendPostedEvents(w.container, QEvent::LayoutRequest);
    ASSERT_TRUE(w.container->collapsedLeaves().contains(w.panes[1]->id));
    field->setFocus();
    w.settle();
    EXPECT_EQ(QApplication::focusWidget(), field) << "the keyboard was taken back from what took it";
}

TEST(DividerHandleView, SticksAtADetentAndBreaksAwayPast28Points)
{
    PaneWindow w(2);
    w.model->setLayout(sideBySide(w));
    w.show(800, 640);
    DividerHandleView *handle = w.container->handles().begin()->second;
    // Pointer positions along x in the container, and where pane 1 then starts.
    struct Step {
        double pointer;
        int boundary;
    };
    // One continuous drag, in which a step depends on those before it. 732 is 28 past 704 and
    // sticks; 733 is 29 past and follows the pointer. 790 stops at 800 - 48 = 752. Going back to
    // 700 arms the detent again, so 730, just 26 past, sticks at 704.
    const Step steps[] = {
        {600, 600}, {704, 704}, // pane 1's detent: 800 - 96
        {720, 704}, {732, 704}, // sticks up to 28 points past it
        {733, 733},             // and breaks away at 29
        {790, 752},             // never below the hard minimum of 48
        {700, 700},             // back inside: re-armed
        {730, 704},
    };
    // 5.5 is the middle of the 11 point handle, so the drag starts on the boundary and pointer
    // positions compare directly with it.
    send(handle, QEvent::MouseButtonPress, QPointF(5.5, 300), Qt::LeftButton);
    EXPECT_TRUE(w.container->dragInProgress());
    EXPECT_TRUE(w.model->panesResizing());
    const PaneLayout before = w.model->layout();
    for (const Step &step : steps) {
        // The handle moves along with the boundary, so the container position is mapped into it
        // afresh for each step. The layout pass must then run before the host's frame is read.
        send(handle, QEvent::MouseMove, handle->mapFrom(w.container, QPointF(step.pointer, 300)), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(w.container, QEvent::LayoutRequest);
        EXPECT_EQ(w.hostFrame(1).x(), step.boundary) << "pointer at " << step.pointer;
    }
    EXPECT_EQ(w.model->layout(), before) << "the model sees nothing until mouse-up";
    send(handle, QEvent::MouseButtonRelease, handle->mapFrom(w.container, QPointF(730, 300)), Qt::NoButton);
    EXPECT_FALSE(w.container->dragInProgress());
    EXPECT_FALSE(w.model->panesResizing());
    const std::vector<double> weights = *w.model->layout().splitWeights(splitID(1));
    // The release commits the stuck boundary and not the pointer's 730: 704 / 800 = 0.88.
    EXPECT_NEAR(weights[0], 704.0 / 800, 1e-9);
    w.configure(); // the changed layout comes back: live weights give way to it
    EXPECT_TRUE(w.container->liveWeights().empty());
    w.settle();
    EXPECT_EQ(w.hostFrame(1).x(), 704);
}

TEST(DividerHandleView, DoubleClickEqualizesEverySplitChild)
{
    PaneWindow w(3);
    w.model->setLayout(sideBySide(w, {0.5, 0.25, 0.25}));
    w.show(900, 640);
    // With a single split, the last handle is the one between panes 1 and 2. Those two already
    // have equal weights, so evening out just the neighbours would leave 0.5, 0.25, 0.25; pane 0
    // has to be included for the test to pass.
    DividerHandleView *handle = w.container->handles().rbegin()->second;
    // Qt reports a double click as press, release, double click, release, so a drag without
    // movement begins and ends before the double click arrives.
    send(handle, QEvent::MouseButtonPress, QPointF(5.5, 300), Qt::LeftButton);
    send(handle, QEvent::MouseButtonRelease, QPointF(5.5, 300), Qt::NoButton);
    send(handle, QEvent::MouseButtonDblClick, QPointF(5.5, 300), Qt::LeftButton);
    send(handle, QEvent::MouseButtonRelease, QPointF(5.5, 300), Qt::NoButton);
    const std::vector<double> weights = *w.model->layout().splitWeights(splitID(1));
    ASSERT_EQ(weights.size(), 3u);
    for (double weight : weights) EXPECT_NEAR(weight, 1.0 / 3, 1e-9);
    w.settle();
    EXPECT_EQ(w.hostFrame(1), QRect(300, 0, 300, 640));
}

TEST(DividerHandleView, SnapsOntoTheLineOfAnotherSplit)
{
    // V(H(0, 1), H(2, 3)): the lower divider jumps onto the upper one's line.
    PaneWindow w(4);
    auto row = [&](size_t a, size_t b, uint8_t id, std::vector<double> weights) {
        return PaneLayout::makeSplit(splitID(id), SplitOrientation::Horizontal, std::move(weights),
                                     {PaneLayout::leaf(w.panes[a]->id), PaneLayout::leaf(w.panes[b]->id)});
    };
    w.model->setLayout(PaneLayout::makeSplit(splitID(1), SplitOrientation::Vertical, {1, 1},
                                             {row(0, 1, 2, {0.5, 0.5}), row(2, 3, 3, {0.3, 0.7})}));
    w.show(800, 640);
    // This divider starts at 0.3 × 800 = 240, the upper one at 400. A pointer at 393 is 7 points
    // from the upper line and jumps to 400; at 389 it is 11 away and the divider stays under the
    // pointer.
    DividerHandleView *lower = w.container->handles().at({splitID(3), 0});
    send(lower, QEvent::MouseButtonPress, QPointF(5.5, 100), Qt::LeftButton);
    send(lower, QEvent::MouseMove, lower->mapFrom(w.container, QPointF(393, 500)), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(w.container, QEvent::LayoutRequest);
    EXPECT_EQ(w.hostFrame(3).x(), 400);
    send(lower, QEvent::MouseMove, lower->mapFrom(w.container, QPointF(389, 500)), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(w.container, QEvent::LayoutRequest);
    EXPECT_EQ(w.hostFrame(3).x(), 389);
    send(lower, QEvent::MouseButtonRelease, QPointF(0, 0), Qt::NoButton);
}

TEST(OuterDropPreviewView, CoversTheSplitAndItsTitleBandThenFadesKeepingItsFrame)
{
    PaneWindow w(2);
    w.model->setLayout(sideBySide(w));
    w.show(800, 640);
    // The preview goes over a split the last layout pass placed.
    w.configure(PaneDropTarget{w.panes[0]->id, DropZone{SplitEdge::Bottom}, splitID(1)});
    OuterDropPreviewView *preview = w.container->outerPreview();
    // The frame takes in the full 640 points, although the split's own rect starts below the 40
    // point band.
    EXPECT_EQ(preview->geometry(), QRect(0, 0, 800, 640));
    EXPECT_EQ(preview->zone(), DropZone{SplitEdge::Bottom});
    ASSERT_TRUE(preview->preview());
    EXPECT_EQ(preview->preview()->zone(), DropZone{SplitEdge::Bottom});
    EXPECT_TRUE(preview->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The zone clears at once, but the inner preview goes only after a fade, so its end is awaited
    // for up to 5000 ms. The unchanged frame lets the fade play in place.
    w.configure(std::nullopt);
    EXPECT_EQ(preview->zone(), std::nullopt);
    EXPECT_EQ(preview->geometry(), QRect(0, 0, 800, 640)) << "the frame stays";
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->preview() == nullptr; }, 5000)) << "faded out and emptied";

    // A target split that has no divider any more hides the preview.
    w.configure(PaneDropTarget{w.panes[0]->id, DropZone{SplitEdge::Bottom}, splitID(9)});
    EXPECT_EQ(preview->zone(), std::nullopt);
}

TEST(PaneContainerView, FindsTheOuterNodeOfAStackedSplitAtTheLeftEdge)
{
    PaneWindow w(2);
    std::vector<PaneLayout> leaves{PaneLayout::leaf(w.panes[0]->id), PaneLayout::leaf(w.panes[1]->id)};
    w.model->setLayout(PaneLayout::makeSplit(splitID(1), SplitOrientation::Vertical, {1, 1}, leaves));
    w.show(800, 640);
    // The stack's divider lies at 340. A point 44 below it still counts as the crossing with the
    // left edge, and at 45 the answer is nullopt.
    EXPECT_EQ(w.container->outerNode(SplitEdge::Left, QPoint(10, 340 + 44), 200), splitID(1));
    EXPECT_EQ(w.container->outerNode(SplitEdge::Left, QPoint(10, 340 + 45), 200), std::nullopt);
    // A split's rect is the area below the title band, whereas the host frames reach up into it.
    EXPECT_EQ(w.container->rectOfSplit(splitID(1)), (PaneRect{0, 40, 800, 600}));
    EXPECT_EQ(w.container->hostAt(QPoint(10, 500)), w.container->hostView(w.panes[1]->id));
    EXPECT_EQ(w.container->hostAt(QPoint(10, 60)), w.container->hostView(w.panes[0]->id));
    EXPECT_EQ(PaneContainerView::containerOf(*w.model), w.container);
}

TEST(AlignProbe, TheNewestRegistrationWinsAndAGoneViewLeavesAnEmptyEntry)
{
    auto *first = new AlignProbe::ProbeView("paneTitleStrip");
    auto *second = new AlignProbe::ProbeView("paneTitleStrip");
    EXPECT_EQ(AlignProbe::views()["paneTitleStrip"], second);
    QWidget window;
    // A change of parent registers the view again, which makes the first one the newest although
    // it was made earlier.
    first->setParent(&window); // moved into a window
    EXPECT_EQ(AlignProbe::views()["paneTitleStrip"], first);
    // Deleting the view also takes it out of `window`, which would otherwise delete it as a child.
    // `second` is still alive but is not put back under the name.
    delete first;
    // The count is asked for before the value, because indexing would itself add a missing entry.
    ASSERT_EQ(AlignProbe::views().count("paneTitleStrip"), 1u);
    EXPECT_EQ(AlignProbe::views()["paneTitleStrip"], nullptr);
    EXPECT_TRUE(second->testAttribute(Qt::WA_TransparentForMouseEvents));
    delete second;
}

} // namespace
} // namespace tamb
