/*
 * Drives the run output popover and its parts in shown widgets and checks what they display. The
 * earlier tests run shell commands through the model's headless runner, turn the event loop with
 * runUntil until a run ends or its text appears, and then read the labels, the buttons, the opened
 * log or a grabbed picture. The later ones skip the runner's processes and hand text straight to
 * the text view, where scrolling, rendering in several turns and truncation can be checked alone.
 * A popover has to be presented before its widgets are read, and a run has to be over before its
 * verdict is.
 */
#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cmath>
#include <fstream>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include "foundation/testing/EventLoop.h"
#include "run/view/RunOutputPopover.h"
#include "look/fades/FadingBandEffect.h"
#include "workspace/AppModel.h"

namespace tamb {
namespace {

using testing::runUntil;

// Members are destroyed in reverse order, so the presenter goes before the window its popovers are
// anchored to, and the model goes last.
struct RunOutputPopoverTest : ::testing::Test {
    std::shared_ptr<AppModel> model = AppModel::make();
    QWidget window;
    RunOutputPopoverPresenter presenter;
    int dismissals = 0;
    // One short run gives both a line of output and a failing exit code.
    RunTask task = RunTask::make(std::nullopt, "printf 'hi\\n'; exit 2", std::nullopt, false);
    RunOutputPopoverTest()
    {
        window.resize(900, 600);
        window.show();
        presenter.onDismiss = [this] { ++dismissals; };
    }
    // The body runs before any member is destroyed, so the runner is still there to be stopped. A
    // test that leaves early on a failed ASSERT comes through here too, even with a command that
    // would sleep for 100 seconds.
    ~RunOutputPopoverTest() override { model->tools().headlessRunner().stopAll(); }
    RunOutputPopover *present(const RunTask &shown)
    {
        // The run action holds its own copy of the task, because it is called on a later click,
        // when the argument given to present may be gone.
        return presenter.present(model->runPaneFace(), shown, &window, QRect(10, 10, 200, 24), [this, shown] { model->tools().runTask(shown); });
    }
};

TEST_F(RunOutputPopoverTest, FollowsTheRunFromWaitingToItsVerdict)
{
    RunOutputPopover *popover = present(task);
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->size(), RunOutputPopover::fixedSize);
    EXPECT_TRUE(popover->isWindow()) << "a window of its own, beside the row";
    EXPECT_NE(QApplication::activeWindow(), popover) << "it never takes the keyboard";
    EXPECT_EQ(popover->placeholder()->text().toStdString(), "No output");
    EXPECT_EQ(popover->runButton()->text().toStdString(), "Run");
    EXPECT_FALSE(popover->openButton()->isEnabled());
    EXPECT_TRUE(popover->statusLabel()->text().isEmpty());

    // Started on the runner and not through the popover, which has to notice by itself. The checks
    // that follow do not turn the event loop first, so the labels must have changed by the time
    // start returns.
    model->tools().headlessRunner().start(task.id, task.command, std::nullopt);
    EXPECT_EQ(popover->placeholder()->text().toStdString(), "Waiting for output…");
    EXPECT_EQ(popover->statusLabel()->text().toStdString(), "Running");
    EXPECT_EQ(popover->runButton()->text().toStdString(), "Stop");
    EXPECT_FALSE(popover->openButton()->isEnabled());

    ASSERT_TRUE(runUntil([&] { return !model->tools().headlessRunner().isRunning(task.id); }));
    EXPECT_EQ(popover->statusLabel()->text().toStdString(), "Failed (exit code: 2)");
    EXPECT_EQ(popover->statusLabel()->palette().color(QPalette::WindowText), QColor(0xff, 0x3b, 0x30));
    EXPECT_TRUE(popover->textView()->isVisible());
    // The command prints a line end after "hi"; the shown text has none.
    EXPECT_EQ(popover->textView()->shownText().toStdString(), "hi");
    EXPECT_EQ(popover->runButton()->text().toStdString(), "Run");
    EXPECT_TRUE(popover->openButton()->isEnabled());

    // Run again from the popover: a click on its button.
    QTest::mouseClick(popover->runButton(), Qt::LeftButton);
    EXPECT_TRUE(model->tools().headlessRunner().isRunning(task.id));
    ASSERT_TRUE(runUntil([&] { return !model->tools().headlessRunner().isRunning(task.id); }));

    // Showing another task's output closes this one, reported once.
    const RunTask other = RunTask::make(std::nullopt, "true", std::string("other"), false);
    // This task has never run; presenting it is enough to replace the open popover. The count goes
    // from 0 to 1 here, to 2 with the first close, and stays at 2 with the second.
    present(other);
    EXPECT_EQ(dismissals, 1);
    presenter.close();
    EXPECT_EQ(dismissals, 2);
    presenter.close();
    EXPECT_EQ(dismissals, 2) << "a presenter with nothing open reports nothing";
}

TEST_F(RunOutputPopoverTest, AStoppedRunSaysStoppedAndOpenInEditorOpensTheLog)
{
    // A saved task: the log names it.
    const RunTask sleeper = model->tools().addRunTask("echo started; sleep 100", std::string("Sleeper"), false);
    RunOutputPopover *popover = present(sleeper);
    model->tools().headlessRunner().start(sleeper.id, sleeper.command, std::nullopt);
    // Waiting for the text makes sure the command has printed before it is stopped; otherwise the
    // log compared below could lack its last line.
    ASSERT_TRUE(runUntil([&] { return popover->textView()->shownText() == QStringLiteral("started"); }));
    QTest::mouseClick(popover->runButton(), Qt::LeftButton); // "Stop"
    EXPECT_EQ(popover->statusLabel()->text().toStdString(), "Stopped");
    QTest::mouseClick(popover->openButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    const auto tab = model->activePane()->activeTab();
    // The url is optional, so it is asserted before the next check dereferences it.
    ASSERT_TRUE(tab && tab->url);
    EXPECT_TRUE(tab->url->ends_with("/Run Output.log")) << *tab->url;
    // The log is the name after "#", the command after "$", the verdict in brackets, an empty line
    // and then the output.
    EXPECT_EQ(tab->text.str(), "# Sleeper\n$ echo started; sleep 100\n[stopped]\n\nstarted\n");
}

// A manifest's install: its log names the install's command, though no
// saved task has its id.
TEST_F(RunOutputPopoverTest, AnInstallsOutputOpensInTheEditorUnderItsCommand)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string manifest = folder.path().toStdString() + "/.gitmodules";
    // The temporary stream is destroyed at the end of this statement, which closes the file, so
    // the empty manifest is on disk before the install starts.
    std::ofstream(manifest) << "";
    const std::optional<RunTask> install = model->tools().startDependencyInstall(manifest);
    ASSERT_TRUE(install);
    ASSERT_TRUE(runUntil([&] { return !model->tools().headlessRunner().isRunning(install->id); }, std::chrono::seconds(20)));
    // Presented only after the run has ended, so the popover must pick up a finished run's output,
    // not just follow a live one.
    RunOutputPopover *popover = present(*install);
    ASSERT_TRUE(popover && popover->openButton()->isEnabled()) << "the install printed why it failed";
    QTest::mouseClick(popover->openButton(), Qt::LeftButton);
    const auto tab = model->activePane()->activeTab();
    ASSERT_TRUE(tab && tab->url && tab->url->ends_with("/Run Output.log"));
    // The text begins with the "$" line, so there is no "#" line for a name. The exit code is left
    // open.
    EXPECT_TRUE(tab->text.str().starts_with("$ " + install->command + "\n[exit ")) << tab->text.str();
}

// How red a pixel is: its red above its strongest other channel.
int redness(const QImage &image, int x, int y)
{
    // Pure red gives 255, any grey or white gives 0 and cyan gives -255, so neutral text and
    // backgrounds do not count as red.
    const QColor colour = image.pixelColor(x, y);
    return colour.red() - std::max(colour.green(), colour.blue());
}

// The most red of the pixels of a row between two columns.
int rowRedness(const QImage &image, int y, int fromX, int toX)
{
    // The lowest value redness can give, so the first pixel can replace it; an empty range of
    // columns returns it unchanged.
    int most = -255;
    for (int x = fromX; x < toX; ++x) most = std::max(most, redness(image, x, y));
    return most;
}

TEST_F(RunOutputPopoverTest, TheOutputRunsOnUnderTheHeaderAndFooterAsAFadingGhost)
{
    // Long red lines of full blocks, so every band row over them shows it.
    const RunTask coloured = RunTask::make(
        std::nullopt, "i=0; while [ $i -lt 120 ]; do printf '\\033[31m%s\\033[0m\\n' "
                      "'██████████████████████████████'; i=$((i+1)); done",
        std::nullopt, false);
    RunOutputPopover *popover = present(coloured);
    model->tools().headlessRunner().start(coloured.id, coloured.command, std::nullopt);
    // The end of the run alone is not enough: text may still be waiting for a later turn of the
    // loop, and the pictures below need all of it.
    ASSERT_TRUE(runUntil([&] { return !model->tools().headlessRunner().isRunning(coloured.id) && !popover->textView()->renderPending(); }));
    ASSERT_EQ(popover->statusLabel()->text().toStdString(), "Exited 0");

    // The output fills the popover; the text view lies between the bands.
    RunOutputContainerView *area = popover->outputArea();
    const int header = popover->header()->height(), footer = popover->footer()->height();
    EXPECT_GT(header, 30);
    EXPECT_GT(footer, 30);
    EXPECT_EQ(area->geometry(), popover->rect().adjusted(1, 1, -1, -1));
    EXPECT_EQ(area->topFade(), header);
    EXPECT_EQ(area->bottomFade(), footer);
    EXPECT_EQ(popover->textView()->geometry(), QRect(0, header, area->width(), area->height() - header - footer));
    const FadingBandEffect *mask = area->fadeMask();
    // Asserted first because the next lines index the second stop.
    ASSERT_EQ(mask->stops().size(), 2u);
    EXPECT_EQ(mask->stops()[1].opacity, 0.4);
    EXPECT_EQ(mask->bottomStops()[1].opacity, 0.4);
    ASSERT_TRUE(mask->blur() && mask->bottomBlur());
    EXPECT_EQ(mask->blur()->maxRadius, 2);
    EXPECT_FALSE(mask->blur()->flipped);
    EXPECT_TRUE(mask->bottomBlur()->flipped);

    // Columns clear of the header's status and the footer's buttons.
    const int from = 200, to = 300;
    // Both helpers count rows from the top of their band and skip the popover's border of one
    // pixel. With a popover 300 high and a footer of 40, footer row 0 is image row 259 and row 39
    // is 298, just inside the bottom border.
    const auto headerRow = [&](const QImage &image, int y) { return rowRedness(image, 1 + y, from, to); };
    const auto footerRow = [&](const QImage &image, int y) { return rowRedness(image, popover->height() - 1 - footer + y, from, to); };
    // At the end: the lines above run on under the header, strongest at its
    // inner edge and fading to nothing at the popover's; nothing is below.
    QImage atEnd = popover->grab().toImage();
    const int inMiddle = rowRedness(atEnd, popover->height() / 2, from, to);
    EXPECT_GT(inMiddle, 100) << "the output itself, at full strength";
    EXPECT_GT(headerRow(atEnd, header - 4), 25) << "the ghost under the header's inner edge";
    // The upper bound tells a ghost from plain output: with 200 in the middle, the row must lie
    // between 25 and 120.
    EXPECT_LT(headerRow(atEnd, header - 4), inMiddle * 0.6);
    EXPECT_LT(headerRow(atEnd, 1), 12) << "next to nothing at the popover's edge";
    EXPECT_LT(footerRow(atEnd, 4), 12) << "no output below the end";

    // At the top: nothing above, and the lines below run on under the footer.
    popover->textView()->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    QImage atTop = popover->grab().toImage();
    EXPECT_LT(headerRow(atTop, header - 4), 12) << "nothing above the first line";
    EXPECT_GT(footerRow(atTop, 4), 25) << "the ghost under the footer's inner edge";
    EXPECT_LT(footerRow(atTop, footer - 2), 12);
}

TEST_F(RunOutputPopoverTest, StopsFollowingOnceScrolledUpAndResumesAtTheEnd)
{
    RunOutputTextView view;
    view.resize(460, 240);
    view.show();
    QApplication::processEvents();
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
    // Each call passes the whole text so far, not just what is new. The second argument says
    // whether the front was dropped, the third whether the run is still going.
    view.setOutput(text, false, true);
    QScrollBar *bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    // The scroll bar counts lines: the slack in lines.
    const int upBeyond = int(std::ceil(30 / view.lineHeight()));
    const int upWithin = int(std::floor(20 / view.lineHeight()));
    ASSERT_GT(upBeyond * view.lineHeight(), 24);
    ASSERT_LE(upWithin * view.lineHeight(), 24);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the first render shows the end";

    text += "more\n";
    view.setOutput(text, false, true);
    EXPECT_EQ(bar->value(), bar->maximum()) << "following";

    // Over 24 points up: new output no longer moves the view.
    bar->setValue(bar->maximum() - upBeyond);
    // The new lines raise the bar's maximum, so an unchanged value means the view stayed on the
    // same lines.
    const int held = bar->value();
    for (int i = 0; i < 20; ++i) text += "later " + std::to_string(i) + "\n";
    view.setOutput(text, false, true);
    EXPECT_EQ(bar->value(), held);

    // Within 24 points of the end it follows again.
    bar->setValue(bar->maximum() - upWithin);
    // The distance to the end counts as it was before this text arrived.
    text += "again\n";
    view.setOutput(text, false, true);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view.fullRenders(), 0) << "growing output never renders from scratch";
}

TEST_F(RunOutputPopoverTest, AFinishedOutputLongerThanOneTurnOpensAtItsEnd)
{
    RunOutputTextView view;
    view.resize(460, 240);
    view.show();
    QApplication::processEvents();
    std::string text;
    // The length is set by bytes, not by a number of lines, so the text exceeds one turn whatever
    // the chunk size is.
    for (int i = 0; text.size() < 3 * RunOutputTextView::chunkBytes; ++i) text += "finished line " + std::to_string(i) + "\n";
    view.setOutput(text, false, false); // the run is over: no following
    ASSERT_TRUE(view.renderPending()) << "more than one turn's worth";
    ASSERT_TRUE(runUntil([&] { return !view.renderPending(); }));
    // Checked only after the last turn, since the maximum grows as more text is rendered.
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum()) << "it opens at the end";
    EXPECT_GT(view.verticalScrollBar()->maximum(), 100);
}

TEST_F(RunOutputPopoverTest, NewBandHeightsKeepTheEndInViewAndNothingElseMoves)
{
    RunOutputContainerView area;
    area.resize(458, 304);
    EXPECT_TRUE(area.applyInsets(30, 30));
    EXPECT_FALSE(area.applyInsets(30, 30)) << "the same heights change nothing";
    area.show();
    QApplication::processEvents();
    std::string text;
    for (int i = 0; i < 300; ++i) text += "row " + std::to_string(i) + "\n";
    area.textView()->setOutput(text, false, false);
    QScrollBar *bar = area.textView()->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    // The bands now take 130 of the 304 points and leave the text 174 instead of 244. A lower view
    // has a larger maximum, so the bar must move to stay at the end.
    EXPECT_TRUE(area.applyInsets(60, 70));
    EXPECT_EQ(bar->value(), bar->maximum()) << "the end stays in view";
    EXPECT_EQ(area.textView()->geometry(), QRect(0, 60, 458, 304 - 130));
    // Scrolled away, it stays where the user left it.
    bar->setValue(10);
    // The text grows to 224 points here, and the bar's value must not follow that change.
    area.applyInsets(40, 40);
    EXPECT_EQ(bar->value(), 10);
}

TEST_F(RunOutputPopoverTest, TruncatedOutputKeepsItsDocumentAndShowsTheMarker)
{
    RunOutputTextView view;
    HeadlessRunner::Output output;
    std::string all;
    // The 40 rows come to 270 bytes against a cap of 64, so the front has been dropped before the
    // view sees any text.
    for (int i = 0; i < 40; ++i) HeadlessRunner::appendOutput(output, "row " + std::to_string(i) + "\n", 64);
    view.setOutput(output.text, output.truncated, true);
    HeadlessRunner::appendOutput(output, "row 40\n", 64);
    // The front has moved since the last call, so the new text is not the old one with something
    // added.
    view.setOutput(output.text, output.truncated, true);
    EXPECT_TRUE(view.shownText().startsWith(QStringLiteral("…earlier output dropped\n")));
    // The expected text is built from the runner's capped output, so the check does not depend on
    // which rows the cap kept.
    EXPECT_EQ(view.shownText().toStdString(), "…earlier output dropped\n" + std::string(RunOutputRenderer::body(output.text)));
    // The count covers both calls together.
    EXPECT_EQ(view.fullRenders(), 1) << "the cap moves the front without a render from scratch";
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

TEST(RunOutputTextViewSteps, AHugeLineRendersOverSeveralTurnsOfTheLoop)
{
    RunOutputTextView view;
    view.resize(460, 240);
    view.show();
    // One line without a line end, as long as the runner's cap, so rendering in parts cannot rely
    // on stopping between lines.
    const std::string line(HeadlessRunner::outputCap, 'x');
    view.setOutput(line, false, true);
    EXPECT_TRUE(view.renderPending()) << "one turn renders a part";
    // Each character here is one byte and one QString unit, so the two sizes can be compared
    // directly.
    EXPECT_LE(size_t(view.shownText().size()), RunOutputTextView::chunkBytes);
    ASSERT_TRUE(testing::runUntil([&] { return !view.renderPending(); }, std::chrono::seconds(20)));
    EXPECT_EQ(size_t(view.shownText().size()), line.size());
    EXPECT_EQ(view.fullRenders(), 0);
    // A copy of all of it is the one line again.
    view.selectAll();
    // The caller owns the returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> copied(view.createMimeDataFromSelectionForTest());
    EXPECT_EQ(copied->text().toStdString(), line);
    // A carriage return erases all of the long line.
    view.setOutput(line + "\rshort", false, true);
    ASSERT_TRUE(testing::runUntil([&] { return !view.renderPending(); }));
    EXPECT_EQ(view.shownText().toStdString(), "short");
}

} // namespace
} // namespace tamb
