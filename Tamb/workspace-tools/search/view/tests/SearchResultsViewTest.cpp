/*
 * Drives the search panel end to end: real files in a temporary folder, a live search state and a
 * shown widget, with synthetic keys and clicks going in and the accessors, the state or a grabbed
 * picture read back. Searching and focus settle through the event loop, so tests wait with
 * `runUntil` before they look at results. What is checked right after a call, without such a wait,
 * must have happened synchronously.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/search/WorkspaceSearchState.h"
#include "workspace-tools/search/view/SearchResultsView.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <filesystem>
#include <fstream>

// Qt widgets need a QApplication to exist before the first of them is built.
TAMB_TEST_APPLICATION(QApplication)

using namespace tamb;
using tamb::testing::runUntil;

namespace {

// Member order matters: `defaults`, `state` and `view` are built from the members above them, and
// destruction runs backwards, so the view goes before the state it refers to and the vector its
// callback fills.
struct PanelHarness {
    std::string root = tamb::testing::makeTemporaryFolder("searchpanel");
    DefaultsStore defaults{root + "/.defaults.json"};
    WorkspaceSearchState state{defaults, Clock::system(), mainQueue()};
    // One entry per call of the open callback, in order: file url, line number, extend flag.
    std::vector<std::tuple<std::string, int64_t, bool>> opened;
    SearchResultsView view{state, root, [this](const SearchFileResult &file, const SearchMatch &match, bool extend) {
                               opened.emplace_back(file.url, match.lineNumber, extend);
                           }};
    PanelHarness()
    {
        // The files are on disk before the root is set, so the first search can already find them:
        // two matches in one file, one in a subfolder.
        write("a.txt", "needle one\nnothing\nneedle two\n");
        write("deep/b.txt", "needle\n");
        view.resize(320, 480);
        view.show();
        state.setRoot(root);
        state.present();
    }
    void write(const std::string &relative, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
        // The temporary stream closes at the end of the statement, so the text is written out
        // before `write` returns. Opening truncates, so a second write replaces the file.
        std::ofstream(root + "/" + relative) << text;
    }
};

// Types "needle" where the panel handed the keyboard, waits for the search to
// list both files and takes the list's picture.
void searchBothFiles(PanelHarness &h, QImage &shot)
{
    // A failed ASSERT leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE and the picture comes back through a parameter.
    ASSERT_TRUE(runUntil([&] { return h.view.queryField()->hasFocus(); }));
    QTest::keyClicks(h.view.queryField(), "needle");
    // The file count is needed too: not searching alone could also hold before a search has begun.
    ASSERT_TRUE(runUntil([&] { return !h.state.isSearching() && h.state.results().size() == 2; }))
        << "the search did not end with both files";
    auto *list = h.view.list();
    ASSERT_EQ(list->rows().size(), 5u) << "two headings and three lines";
    shot = list->viewport()->grab().toImage();
}

} // namespace

TEST(SearchResultsView, CountsAndFolders)
{
    EXPECT_EQ(SearchResultsView::countText(1, false, 1), "1 result in 1 file");
    EXPECT_EQ(SearchResultsView::countText(7, false, 2), "7 results in 2 files");
    EXPECT_EQ(SearchResultsView::countText(2000, true, 311), "2000+ results in 311 files");
    // The noun follows the number even when the count is capped: one match stays singular beside
    // its plus sign.
    EXPECT_EQ(SearchResultsView::countText(1, true, 1), "1+ result in 1 file");
    EXPECT_EQ(SearchResultsView::directoryText("/w/a.txt", std::string("/w")), "");
    EXPECT_EQ(SearchResultsView::directoryText("/w/src/gen/a.txt", std::string("/w")), "src/gen");
    EXPECT_EQ(SearchResultsView::directoryText("/elsewhere/a.txt", std::string("/w")), "/elsewhere");
    EXPECT_EQ(SearchResultsView::directoryText("/w/a.txt", std::nullopt), "/w");
}

TEST(SearchResultsView, TypingShowsFilesAndTheirLines)
{
    PanelHarness h;
    ASSERT_TRUE(runUntil([&] { return h.view.queryField()->hasFocus(); }));
    QTest::keyClicks(h.view.queryField(), "needle");
    EXPECT_EQ(h.state.query(), "needle");
    ASSERT_TRUE(runUntil([&] { return !h.state.isSearching() && h.state.results().size() == 2; }));
    EXPECT_EQ(h.view.statusLabel()->text(), QStringLiteral("3 results in 2 files"));
    auto *list = h.view.list();
    ASSERT_EQ(list->rows().size(), 5u) << "two headings and three lines";

    // A click on a line selects and opens it; Ctrl adds a line of the same file.
    list->clickRow(1, false);
    list->clickRow(2, true);
    ASSERT_EQ(h.opened.size(), 2u);
    EXPECT_EQ(h.opened[0], std::make_tuple(h.root + "/a.txt", int64_t(1), false));
    EXPECT_EQ(h.opened[1], std::make_tuple(h.root + "/a.txt", int64_t(3), true));
    EXPECT_EQ(list->selected().size(), 2u);
    list->clickRow(4, true);
    EXPECT_EQ(list->selected().size(), 1u) << "another file starts a new selection";
    // The click asked to extend, but the callback is told false, since a selection does not span
    // files.
    EXPECT_FALSE(std::get<2>(h.opened.back()));

    // A heading folds its file; the selection stays.
    list->clickRow(0, false);
    // Folding a.txt takes away its two lines and keeps its heading: 5 - 2 = 3.
    EXPECT_EQ(list->rows().size(), 3u);
    list->clickRow(0, false);
    EXPECT_EQ(list->rows().size(), 5u);

    // The selection follows its line when the results move.
    list->clickRow(1, false);
    h.write("a.txt", "new first\nneedle one\n");
    h.state.restartSearch();
    ASSERT_TRUE(runUntil([&] { return !h.state.isSearching(); }));
    ASSERT_EQ(list->selected().size(), 1u);
    EXPECT_EQ(list->selected().begin()->line, 2);

    // Return runs again; nothing found shows "No results".
    QTest::keyClicks(h.view.queryField(), "zzz");
    ASSERT_TRUE(runUntil([&] { return !h.state.isSearching() && h.state.foundNothing(); }));
    EXPECT_TRUE(h.view.emptyLabel()->isVisible());
    const int runs = h.state.fullRunCount();
    QTest::keyClick(h.view.queryField(), Qt::Key_Return);
    EXPECT_EQ(h.state.fullRunCount(), runs + 1);
}

TEST(SearchResultsView, ErrorsHideTheRerunButtonAndTogglesFlipOptions)
{
    PanelHarness h;
    h.view.regexButton()->click();
    EXPECT_TRUE(h.state.regex());
    EXPECT_TRUE(h.view.regexButton()->isChecked());
    h.view.caseButton()->click();
    EXPECT_TRUE(h.state.caseSensitive());
    // A lone parenthesis is an error only as a pattern, so the regex toggle has to be on first.
    h.state.setQuery("(");
    ASSERT_TRUE(runUntil([&] { return h.state.errorMessage().has_value(); }));
    EXPECT_TRUE(h.view.statusLabel()->text().startsWith(QStringLiteral("Invalid pattern: ")));
    // Stale results alone would offer the rerun button, as the end of this test shows; with an
    // error on display it stays hidden.
    h.state.markResultsStale();
    EXPECT_FALSE(h.view.rerunButton()->isVisible());
    EXPECT_FALSE(h.view.emptyLabel()->isVisible());
    h.view.regexButton()->click();
    h.view.caseButton()->click();
    h.state.setQuery("needle");
    ASSERT_TRUE(runUntil([&] { return !h.state.isSearching() && !h.state.results().empty(); }));
    h.state.markResultsStale();
    EXPECT_TRUE(h.view.rerunButton()->isVisible());
    h.view.rerunButton()->click();
    EXPECT_FALSE(h.state.resultsAreStale());
}

// The filters' box reads "Search ignored & hidden files", its ampersand
// shown and read out, not taken for a mnemonic.
TEST(SearchResultsView, TheHiddenFilesBoxShowsItsAmpersand)
{
    PanelHarness h;
    QCheckBox *hidden = nullptr;
    for (QCheckBox *box : h.view.findChildren<QCheckBox *>())
        if (box->text().contains(QStringLiteral("hidden files"))) hidden = box;
    // Stops here if no box matched, as the lines below dereference it.
    ASSERT_TRUE(hidden);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(hidden);
    ASSERT_TRUE(accessible);
    // Qt reads a single ampersand in a button's text as a mnemonic marker, which would drop it
    // from the name and give the box a shortcut.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Search ignored & hidden files"));
    EXPECT_TRUE(hidden->shortcut().isEmpty()) << "no mnemonic";
}

// A query that reaches the field from the state (restored with the
// window, or set by a command) while the field has the keyboard is
// selected, so what the user types next replaces it.
TEST(SearchResultsView, AQuerySetWhileTheFieldHasTheKeyboardIsSelected)
{
    PanelHarness h;
    ASSERT_TRUE(runUntil([&] { return h.view.queryField()->hasFocus(); }));
    h.state.setQuery("tour");
    ASSERT_TRUE(runUntil([&] { return h.view.queryField()->text() == QStringLiteral("tour"); }));
    // Lets events still queued after the text change run before the selection is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.view.queryField()->selectedText(), QStringLiteral("tour"));
    QTest::keyClicks(h.view.queryField(), "needle");
    // Without the selection the keys would append and give "tourneedle".
    EXPECT_EQ(h.state.query(), "needle");
}

// A file's heading row lies on the sidebar's section-heading band: white at
// 3 % in dark, black at 4 % in light, over the list's own background.
struct HeadingBand {
    const char *name;
    QColor window, text;
    QColor band;
    // Opacity of the band as a fraction from 0 to 1.
    double alpha;
};

class SearchHeadingBand : public ::testing::TestWithParam<HeadingBand> {};

TEST_P(SearchHeadingBand, AFilesHeadingIsDrawnOnTheSectionHeadingBand)
{
    const HeadingBand &row = GetParam();
    PanelHarness h;
    QPalette colours = h.view.palette();
    // Both groups are set because the test window may or may not be the active one, and Qt picks
    // colours by that.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Window, row.window);
        colours.setColor(group, QPalette::Base, row.window);
        colours.setColor(group, QPalette::WindowText, row.text);
        colours.setColor(group, QPalette::Text, row.text);
    }
    h.view.setPalette(colours);
    QImage shot;
    ASSERT_NO_FATAL_FAILURE(searchBothFiles(h, shot));
    const int rowHeight = SearchResultsList::rowHeight;
    ASSERT_GT(shot.height(), 6 * rowHeight);
    const QColor below = shot.pixelColor(4, 5 * rowHeight + rowHeight / 2); // no row there
    const QColor heading = shot.pixelColor(4, rowHeight / 2);               // left of the chevron
    // Plain alpha blending per channel. Light: 236 * 0.96 + 0 * 0.04 = 226.56; dark: 30 * 0.97 +
    // 255 * 0.03 = 36.75. The tolerance of 1.01 leaves room for rounding to whole channel values.
    const auto over = [&](double under, double ink) { return under * (1 - row.alpha) + ink * row.alpha; };
    EXPECT_NEAR(heading.red(), over(below.red(), row.band.red()), 1.01) << "heading " << heading.name().toStdString();
    EXPECT_NEAR(heading.green(), over(below.green(), row.band.green()), 1.01);
    EXPECT_NEAR(heading.blue(), over(below.blue(), row.band.blue()), 1.01);
}

// The last argument names each case after its `name` field, so that must be unique and made of
// characters gtest accepts in test names.
INSTANTIATE_TEST_SUITE_P(EachAppearance, SearchHeadingBand,
                         ::testing::Values(HeadingBand{"Light", QColor(236, 236, 236), QColor(0, 0, 0), QColor(0, 0, 0), 0.04},
                                           HeadingBand{"Dark", QColor(30, 30, 30), QColor(255, 255, 255), QColor(255, 255, 255), 0.03}),
                         [](const ::testing::TestParamInfo<HeadingBand> &info) { return std::string(info.param.name); });

// A file's heading shows the file's icon in its column between the chevron
// and the name, as the tree and Quick Open show it.
TEST(SearchResultsView, AFilesHeadingDrawsTheFilesIconBetweenTheChevronAndTheName)
{
    PanelHarness h;
    QImage shot;
    ASSERT_NO_FATAL_FAILURE(searchBothFiles(h, shot));
    // The grabbed picture is in device pixels while the layout is in logical ones, so each
    // coordinate is multiplied by this ratio.
    const double scale = shot.devicePixelRatio();
    const int rowHeight = SearchResultsList::rowHeight;
    const QColor band = shot.pixelColor(int(4 * scale), int(rowHeight / 2 * scale));
    // The icon's column: 16 of padding, the 9-wide chevron, 6 of spacing, 14 wide.
    int inked = 0;
    for (int y = 0; y < int(rowHeight * scale); ++y)
        for (int x = int((16 + 9 + 6) * scale); x < int((16 + 9 + 6 + 14) * scale); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            // The three channel differences are summed, so a pixel 20 off in each (60) still
            // counts as background, which keeps faint edge pixels out.
            if (std::abs(pixel.red() - band.red()) + std::abs(pixel.green() - band.green()) + std::abs(pixel.blue() - band.blue()) > 60)
                ++inked;
        }
    // The threshold is an area, so it grows with the square of the scale: more than 12 pixels at
    // 1, more than 48 at 2.
    EXPECT_GT(inked, int(12 * scale * scale)) << "no icon in the heading's icon column";
}
