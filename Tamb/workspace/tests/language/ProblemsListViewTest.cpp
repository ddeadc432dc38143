/*
 * Drives the problems list in a real window with synthesized keys and clicks, and checks what that
 * does to the selection, the editor pane and the pixels drawn. The tests build diagnostics, hand
 * them to show(), which stores them on the tab and opens the list over the model, and then act on
 * the list's rows area. Results come back along two paths: the selected index and focus flag in
 * the model's DiagnosticsState, and the reveals and beeps recorded by the hooks that SetUp
 * installs. show() has to run before anything touches `list`, which is null until then.
 */
#include "language/view/ProblemsListView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPServerKind.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "language/formatting/FormatState.h"
#include "language/view/ProblemRowView.h"
#include "language/view/tests/ProblemSamples.h"
#include "workspace/AppModel.h"

namespace tamb {
namespace problems_list_view_test {

using Shows = ProblemsListView::Shows;
using Outcome = DocumentDiagnostics::Outcome;

// A window model with one document tab holding problems, its pane's
// reveal recorded, and the list over it in a window of its own.
struct ListWorld : ::testing::Test {
    void SetUp() override
    {
        // The services carry a bare pointer to this object, so the fixture owns it and has to keep
        // it alive until the model is gone. TearDown resets the model while `format` still stands.
        format = std::make_unique<FormatState>(&mainQueue());
        AppModel::Services services;
        services.formatter = format.get();
        services.scanGitStatus = false;
        model = AppModel::make(services);
        tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = "/tmp/problems-list-test/run.sh";
        tab->setText("#!/bin/sh\necho $1 $2 $3\nfoo\n");
        pane = model->activePane();
        pane->setTabs({tab});
        pane->restoreFromTab(*tab);
        // Stands in for the editor's own reveal, so a test sees exactly what the list asked for.
        // Columns arrive here counted from 0, while the diagnostics count from 1.
        pane->revealRange = [this](int line, int column, int length, bool, bool focus, const std::optional<std::string> &) {
            reveals.push_back({line, column, length, focus});
        };
        model->hooks.beep = [this] { ++beeps; };
    }
    void TearDown() override
    {
        // The list was built over the model, so it goes first. If a test ended before show() the
        // pointer is still null, and deleting null does nothing.
        delete list;
        model.reset();
    }
    // Overwrites `list` without deleting the former one, so a test that calls it twice must take
    // the first pointer away itself. An ASSERT that fails in here leaves this function only, not
    // the test that called it.
    void show(std::vector<Diagnostic> results, Outcome outcome = Outcome::Completed, std::string message = {})
    {
        // The record starts out as a completed one and has its outcome replaced afterwards, which
        // lets a failed run still carry results: the banner test needs the message and the rows
        // together.
        DocumentDiagnostics record = DocumentDiagnostics::completed(std::move(results), tab->text.str());
        record.outcome = outcome;
        record.failureMessage = std::move(message);
        tab->setDiagnostics(record);
        list = new ProblemsListView(model);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        list->activateWindow();
        list->rowsArea()->setFocus();
        // Activation and focus are settled by the window system some time after the calls above,
        // so the event loop runs until the rows really have the keyboard. Without the wait the
        // first key or focus check could come too early.
        ASSERT_TRUE(testing::runUntil([&] { return list->rowsArea()->hasFocus(); }));
    }
    void key(Qt::Key key) { QTest::keyClick(list->rowsArea(), key); }
    struct Reveal {
        int line, column, length;
        bool focus;
        friend bool operator==(const Reveal &, const Reveal &) = default;
    };
    std::unique_ptr<FormatState> format;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<EditorTab> tab;
    std::shared_ptr<EditorPane> pane;
    ProblemsListView *list = nullptr;
    std::vector<Reveal> reveals;
    int beeps = 0;
};

TEST_F(ListWorld, ArrowsAndReturnMoveAndRevealAndASelectionOutOfRangeIsTolerated)
{
    std::vector<Diagnostic> results = {problem(2, 6), problem(2, 9), problem(2, 12)};
    // The end column is exclusive: 8 less the start column 6 gives the length 2 that the reveal of
    // this row has to carry.
    results[0].endLine = 2;
    results[0].endColumn = 8;
    show(results);
    DiagnosticsState &state = *model->diagnostics();
    EXPECT_TRUE(state.listFocused());
    ASSERT_TRUE(state.listFocusedSince());
    // Three rows of 42 plus 14 come to 140, which is over the floor of 120, so 140 is the height
    // expected here.
    EXPECT_EQ(list->frozenHeight(), 3 * 42 + 14 < 120 ? 120 : 3 * 42 + 14);

    // 5 of 3: nothing selected, Return does nothing, Down and Up both land
    // on the last row.
    state.setSelectedIndex(5);
    key(Qt::Key_Return);
    EXPECT_TRUE(reveals.empty());
    key(Qt::Key_Down);
    EXPECT_EQ(state.selectedIndex(), 2);
    state.setSelectedIndex(5);
    key(Qt::Key_Up);
    EXPECT_EQ(state.selectedIndex(), 2);
    // Down and Up gave one reveal each, and the Return before them gave none. The column 11 below
    // is the problem's column 12 less one.
    ASSERT_EQ(reveals.size(), 2u);
    EXPECT_EQ(reveals.back(), (Reveal{2, 11, 2, false})) << "$3 from column 12, the list keeps the keyboard";
    // Up at the first row stays there and reveals it again.
    state.setSelectedIndex(0);
    key(Qt::Key_Up);
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_EQ(reveals.back(), (Reveal{2, 5, 2, false})) << "its end gives the length";
    // Return moves nothing but reveals the selected row again: the fourth reveal after Down, Up
    // and Up.
    key(Qt::Key_Return);
    EXPECT_EQ(reveals.size(), 4u);
    EXPECT_TRUE(list->rowsArea()->hasFocus());

    // The rows keep the frozen height while results change under them.
    tab->setDiagnostics(DocumentDiagnostics::completed(problems(9), tab->text.str()));
    // Nine rows would ask for 9 * 42 + 14 = 392; the list stays at the 140 it took for its first
    // three results while results() already gives the new nine.
    EXPECT_EQ(list->height(), 140);
    EXPECT_EQ(list->results().size(), 9u);
}

TEST_F(ListWorld, HomeEndAndPageKeysMoveTheSelectionIntoSight)
{
    show(problems(30));
    DiagnosticsState &state = *model->diagnostics();
    // The page depends on the height the list was given, so the test asks for it and derives the
    // expected rows from it. It must be smaller than the last index, 29, or Page Down and End
    // could not be told apart.
    const int page = list->rowsArea()->pageRows();
    ASSERT_GE(page, 1);
    ASSERT_LT(page, 29) << "the list shows fewer rows than it has";
    const auto inSight = [&](int row) {
        const QRect rect = list->rowsArea()->rowRect(row);
        // The row's rectangle is in viewport coordinates. QRect::bottom() is the last pixel
        // inside, hence the strict comparison with the height.
        return rect.top() >= 0 && rect.bottom() < list->rowsArea()->viewport()->height();
    };
    struct Step {
        Qt::Key key;
        int64_t row;
    };
    state.setSelectedIndex(0);
    // The steps run in order, each from the row the one before left. With a page of 5 the rows
    // would be 29, 28, 0, 5, 10, 29, 29, 24, 0, 0. The min covers a page of 15 or more, where two
    // pages would pass the last row.
    for (const Step &step : {Step{Qt::Key_End, 29}, Step{Qt::Key_Up, 28}, Step{Qt::Key_Home, 0}, Step{Qt::Key_PageDown, page},
                             Step{Qt::Key_PageDown, std::min<int64_t>(29, 2 * page)}, Step{Qt::Key_End, 29}, Step{Qt::Key_PageDown, 29},
                             Step{Qt::Key_PageUp, 29 - page}, Step{Qt::Key_Home, 0}, Step{Qt::Key_PageUp, 0}}) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        key(step.key);
        EXPECT_EQ(state.selectedIndex(), step.row);
        EXPECT_TRUE(inSight(int(step.row))) << "the selected row is scrolled into sight";
    }
    // Ten steps give ten reveals, so Page Down on the last row and Page Up on the first reveal
    // again even though the index stays the same.
    EXPECT_EQ(reveals.size(), 10u) << "each move reveals its problem in the editor";
    EXPECT_TRUE(list->rowsArea()->hasFocus()) << "the list keeps the keyboard";
}

TEST_F(ListWorld, RowMenusFollowTheCodeActionsAndTheEditorsHooks)
{
    Diagnostic lint = problem(2, 6);
    Diagnostic oneAction = problem(2, 9);
    oneAction.codeActions.push_back(LSPCodeAction{});
    oneAction.codeActions.back().title = "Quote it";
    // Copied from the problem with one action, so its first action is still "Quote it" and the new
    // one comes second.
    Diagnostic twoActions = oneAction;
    twoActions.codeActions.push_back(LSPCodeAction{});
    twoActions.codeActions.back().title = "Remove it";
    Diagnostic server = problem(3, 1);
    server.source = LSPServerKind::typescript().sourceLabel;
    show({lint, oneAction, twoActions, server});
    // Asks the list for a new menu on each call, so the call after the hooks are installed shows
    // their effect on the same problem.
    const auto titles = [&](const Diagnostic &diagnostic) {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto &item : list->menuItems(diagnostic)) out.emplace_back(item.title.toStdString(), item.enabled);
        return out;
    };
    using Items = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(titles(lint), (Items{{"Fix", false}, {"Ignore", false}})) << "no hooks: a lint problem cannot be fixed";
    // A single code action sits behind the general title Fix, while two are listed under their own
    // titles. The language server's problem has Fix enabled with neither an action nor a hook.
    EXPECT_EQ(titles(oneAction), (Items{{"Fix", true}, {"Ignore", false}}));
    EXPECT_EQ(titles(twoActions), (Items{{"Quote it", true}, {"Remove it", true}, {"Ignore", false}}));
    EXPECT_EQ(titles(server), (Items{{"Fix", true}, {"Ignore", false}}));
    // These two hooks only answer whether an item is enabled. Applying goes through other hooks,
    // which is why the enabled items below still beep.
    pane->canApplyDiagnosticFix = [](const Diagnostic &) { return true; };
    pane->canApplyDiagnosticIgnore = [](const Diagnostic &) { return true; };
    EXPECT_EQ(titles(lint), (Items{{"Fix", true}, {"Ignore", true}}));

    // Without an apply hook, Fix and Ignore beep; a code action with no
    // hook beeps too.
    for (auto &item : list->menuItems(lint)) item.run();
    EXPECT_EQ(beeps, 2);
    list->menuItems(twoActions).front().run();
    EXPECT_EQ(beeps, 3);
    std::vector<std::string> applied;
    pane->applyCodeAction = [&](const LSPCodeAction &action) {
        applied.push_back(action.title);
        return true;
    };
    // The second item has to run the second action, not the first one. As the hook reports
    // success, the count of beeps stays at 3.
    list->menuItems(twoActions)[1].run();
    EXPECT_EQ(applied, std::vector<std::string>{"Remove it"});
    EXPECT_EQ(beeps, 3);
}

// How many pixels of an image are mostly `colour`.
int pixelsNear(const QImage &image, const QColor &colour, int tolerance = 40)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel is compared by itself and strictly: with a tolerance of 40, a red of
            // 200 matches from 161 to 239.
            if (std::abs(c.red() - colour.red()) < tolerance && std::abs(c.green() - colour.green()) < tolerance &&
                std::abs(c.blue() - colour.blue()) < tolerance)
                ++count;
        }
    return count;
}

TEST_F(ListWorld, ActiveAndEmphasizedRowsTheBannerAndTheCheckAsDrawn)
{
    // The message holds markup on purpose: a label that read it as rich text would show a bold
    // word in place of the tags.
    show({problem(2, 6), problem(2, 9, 0, Diagnostic::Severity::Error)}, Outcome::Failed, "stylelint: <b>config</b> broken");
    DiagnosticsState &state = *model->diagnostics();
    const QColor accent = list->palette().color(QPalette::Active, QPalette::Highlight);
    ProblemRowsArea *rows = list->rowsArea();
    // Renders the row anew into an image at each call, so it shows the state at that moment and
    // not what was last on screen.
    const auto rowImage = [&](int index) { return rows->viewport()->grab(rows->rowRect(index)).toImage(); };

    // The selected row of the focused list: the accent behind it.
    state.setSelectedIndex(0);
    QApplication::processEvents();
    // A filled row yields thousands of accent pixels, while an unfilled one may hold a few stray
    // ones. The limits leave a wide gap between the two, so fonts and antialiasing do not decide
    // the result.
    EXPECT_GT(pixelsNear(rowImage(0), accent), 2000) << "emphasized";
    EXPECT_LT(pixelsNear(rowImage(1), accent), 50);
    EXPECT_GT(pixelsNear(rowImage(1), problemErrorColour()), 20) << "the error's red mark";
    EXPECT_GT(pixelsNear(rowImage(0), QColor(Qt::white), 10), 20) << "a white mark and text on the accent";
    // Without the keyboard: active, not emphasized.
    rows->clearFocus();
    QApplication::processEvents();
    EXPECT_FALSE(state.listFocused());
    EXPECT_LT(pixelsNear(rowImage(0), accent), 50);
    EXPECT_GT(pixelsNear(rowImage(0), pillWarningColour()), 20) << "the warning mark in its colour";

    // The failure shows above the rows as plain text.
    ASSERT_TRUE(list->banner()->isVisible());
    EXPECT_EQ(list->bannerLabel()->text(), "stylelint: <b>config</b> broken");
    EXPECT_EQ(list->bannerLabel()->textFormat(), Qt::PlainText);
    EXPECT_GT(pixelsNear(list->banner()->grab().toImage(), pillWarningColour()), 20);
    EXPECT_FALSE(list->messageLabel()->isVisible());

    // A clean record: the green check and its message.
    tab->setDiagnostics(DocumentDiagnostics::completed({}, tab->text.str()));
    EXPECT_EQ(list->shows(), Shows::Clean);
    EXPECT_EQ(list->messageLabel()->text(), "No problems found.");
    EXPECT_GT(pixelsNear(list->grab().toImage(), problemCleanColour()), 10);
}

// A tool's message, its rule and a related place whose file name hold a
// right-to-left override (which would make "rlo\u202Etxt.exe" read
// "rloexe.txt") or an isolate: the row draws each control as a visible
// escape and the rest as it stands, exactly as a row given the escapes
// as text.
TEST_F(ListWorld, BidirectionalControlsInAProblemShowAsEscapes)
{
    const auto withTexts = [](const std::string &message, const std::string &rule, const std::string &place) {
        // Problem and position are the same for both drawings, so the two images can differ only
        // through the texts.
        Diagnostic diagnostic = problem(2, 6, 0);
        diagnostic.message = message;
        diagnostic.ruleId = rule;
        diagnostic.related.push_back({"/a/" + place, 7, 2, "declared in " + place});
        return diagnostic;
    };
    const auto drawnRow = [&](const Diagnostic &diagnostic) {
        show({diagnostic});
        ProblemRowsArea *rows = list->rowsArea();
        // Layout and painting may post further events, so a few turns run before the picture is
        // taken.
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        return rows->viewport()->grab().toImage();
    };
    const QImage shown = drawnRow(withTexts("unused \u2067name\u2069 in rlo\u202Etxt.exe", "R\u202E1", "rlo\u202Etxt.exe"));
    // Takes the first list out of the fixture before the second show() overwrites the pointer.
    // From here the test owns it and deletes it; TearDown deletes the second.
    ProblemsListView *first = std::exchange(list, nullptr);
    const QImage expected =
        drawnRow(withTexts("unused \\u{2067}name\\u{2069} in rlo\\u{202E}txt.exe", "R\\u{202E}1", "rlo\\u{202E}txt.exe"));
    delete first;
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown == expected);
}

TEST_F(ListWorld, AClickOnAnUnfocusedListFocusesItAndALaterOneReveals)
{
    show({problem(2, 6), problem(2, 9)});
    DiagnosticsState &state = *model->diagnostics();
    // show() leaves the rows focused, so the focus is taken away to make the next click the one
    // that brings it.
    list->rowsArea()->clearFocus();
    ASSERT_FALSE(state.listFocused());
    // The click goes to the viewport because rowRect() is in its coordinates and a scroll area
    // gets its mouse events there.
    QTest::mouseClick(list->rowsArea()->viewport(), Qt::LeftButton, {}, list->rowsArea()->rowRect(1).center());
    EXPECT_EQ(state.selectedIndex(), 1);
    EXPECT_TRUE(testing::runUntil([&] { return state.listFocused(); }));
    EXPECT_TRUE(reveals.empty()) << "the click that brings the keyboard only selects";
    QTest::qWait(250);
    QTest::mouseClick(list->rowsArea()->viewport(), Qt::LeftButton, {}, list->rowsArea()->rowRect(0).center());
    EXPECT_EQ(state.selectedIndex(), 0);
    ASSERT_EQ(reveals.size(), 1u);
    EXPECT_EQ(reveals.front().line, 2);
    // The problem's column 6, counted from 0.
    EXPECT_EQ(reveals.front().column, 5);
    // A click outside the rows changes nothing.
    QTest::mouseClick(list->rowsArea()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(state.selectedIndex(), 0);
}

} // namespace problems_list_view_test
} // namespace tamb
