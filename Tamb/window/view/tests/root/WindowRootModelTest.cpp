/*
 * Checks the values behind the window's root view: mark and frame geometry, pane insets and
 * dimming, title wrapping, editor settings, prompt wording, alert buttons and sidebar drops.
 * Nearly all of it runs on plain values in tables, one row per case, with no window shown. The
 * tests share no state; the settings test alone works on a defaults store, in its own temporary
 * folder. Text is measured through a function passed in by the test, so the expected line breaks
 * follow from simple arithmetic and not from an installed font.
 */
#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/GitPromptText.h"
#include "foundation/panes/PaneLayout.h"
#include "window/root/EditorColumnMetrics.h"
#include "workspace/EditorColumnSettings.h"
#include "window/root/EtchedStyle.h"
#include "window/root/PaneActivity.h"
#include "window/root/TambMarkGeometry.h"
#include "window/root/TinyPaneLabel.h"
#include "window/root/TitleWrap.h"
#include "window/root/WindowFrameMath.h"
#include "window/root/WorkspaceAlertContent.h"
#include "window/view/root/SidebarView.h"
#include "workspace/AppModel.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The centre is the middle of the rectangle and the outer radius is half its shorter side. For the
// rectangle at 10, 20 of 60 x 300 that gives 10 + 30 = 40, 20 + 150 = 170 and a radius of 30.
TEST(TambMarkGeometryTest, FitsTheShorterSideAndCentres)
{
    struct Row {
        double x, y, w, h;
        double centerX, centerY, outer;
    };
    const Row rows[] = {
        {0, 0, 100, 100, 50, 50, 50},
        {0, 0, 200, 100, 100, 50, 50}, // 50 points free on each side
        {10, 20, 60, 300, 40, 170, 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.w << " x " << row.h);
        const auto mark = TambMarkGeometry::fitting(row.x, row.y, row.w, row.h);
        ASSERT_TRUE(mark);
        EXPECT_DOUBLE_EQ(mark->centerX, row.centerX);
        EXPECT_DOUBLE_EQ(mark->centerY, row.centerY);
        EXPECT_NEAR(mark->outerRadius(), row.outer, 1e-9);
        // Both radii are fixed shares of the unit, 0.352 outside and 0.2 inside, so their ratio
        // holds at every size in the table.
        EXPECT_NEAR(mark->innerRadius(), row.outer * 0.2 / 0.352, 1e-9);
    }
    const auto hundred = TambMarkGeometry::fitting(0, 0, 100, 100);
    // The unit is 50 / 0.352 = 142.045, which makes the inner radius 28.409. The stroke is the
    // difference of the radii, 50 - 28.409 = 21.591, and the arc runs midway between them at
    // 39.205, so stroking it fills the ring exactly.
    EXPECT_NEAR(hundred->unit, 142.045, 1e-3);
    EXPECT_NEAR(hundred->arcRadius, 39.205, 1e-3);
    EXPECT_NEAR(hundred->strokeWidth, 21.591, 1e-3);
    EXPECT_DOUBLE_EQ(TambMarkGeometry::endDegrees - TambMarkGeometry::startDegrees, 271);

    // A side that is zero or negative yields no mark at all, so a caller has to test the result
    // before reading it.
    for (auto [w, h] : {std::pair(0.0, 100.0), std::pair(100.0, 0.0), std::pair(-5.0, 10.0), std::pair(0.0, 0.0)})
        EXPECT_FALSE(TambMarkGeometry::fitting(0, 0, w, h)) << w << " x " << h;
}

// The inner shadow grows with the size passed in: its offset is 0.012 of it and its blur 0.0009 of
// it. Size 100 gives 1.2 and 0.09, size 250 gives 3.0 and 0.225. Those products are compared with
// a tolerance, the fixed values exactly.
TEST(EtchedStyleTest, SchemesDifferInColoursAndShadowDirectionOnly)
{
    const EtchedStyle light = EtchedStyle::forScheme(false, 100), dark = EtchedStyle::forScheme(true, 100);
    EXPECT_EQ(light.base, (RGBColor{0, 0, 0, 0.036}));
    EXPECT_EQ(dark.base, (RGBColor{0, 0, 0, 0.09}));
    EXPECT_EQ(light.innerShadow, (RGBColor{0, 0, 0, 0.8}));
    EXPECT_EQ(dark.innerShadow, (RGBColor{1, 1, 1, 0.6}));
    EXPECT_NEAR(light.innerShadowOffsetY, 1.2, 1e-12) << "downwards in light";
    EXPECT_NEAR(dark.innerShadowOffsetY, -1.2, 1e-12) << "upwards in dark";
    EXPECT_NEAR(light.innerShadowBlur, 0.09, 1e-12);
    EXPECT_EQ(light.dropShadow, (RGBColor{1, 1, 1, 1}));
    EXPECT_EQ(dark.dropShadow, (RGBColor{0, 0, 0, 0.25}));
    for (const EtchedStyle &style : {light, dark}) {
        EXPECT_EQ(style.dropShadowOffsetY, 1);
        EXPECT_EQ(style.dropShadowBlur, 0);
    }
    const EtchedStyle big = EtchedStyle::forScheme(false, 250);
    EXPECT_NEAR(big.innerShadowOffsetY, 3.0, 1e-12) << "the inner shadow scales";
    EXPECT_NEAR(big.innerShadowBlur, 0.225, 1e-12);
    EXPECT_EQ(big.dropShadowOffsetY, 1) << "the drop shadow stays one point";
}

// The strip inset is 40 as soon as the pane has chrome at the top or an active tab, otherwise 0.
// The content starts 12 below the strip, and two or more tabs add another 36: 40 + 12 + 36 = 88,
// or 0 + 12 + 36 = 48 when no tab is active. A pane shows its own title when it has an active tab
// and no chrome at the top.
TEST(EditorColumnMetricsTest, InsetsTitleAndMark)
{
    struct Row {
        bool chromeAtTop, hasActiveTab;
        int tabs;
        double strip, top;
        bool ownTitle;
    };
    const Row rows[] = {
        {false, false, 0, 0, 12, false}, // an empty pane below another
        {true, false, 0, 40, 52, false},
        {false, true, 1, 40, 52, true},
        {true, true, 1, 40, 52, false},
        {false, true, 2, 40, 88, true},
        {true, true, 5, 40, 88, false},
        {false, false, 3, 0, 48, false}, // tabs, but none active
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.chromeAtTop << row.hasActiveTab << row.tabs);
        EXPECT_EQ(EditorColumnMetrics::stripInset(row.chromeAtTop, row.hasActiveTab), row.strip);
        EXPECT_EQ(EditorColumnMetrics::contentTopInset(row.chromeAtTop, row.hasActiveTab, row.tabs), row.top);
        EXPECT_EQ(EditorColumnMetrics::showsOwnTitle(row.chromeAtTop, row.hasActiveTab), row.ownTitle);
    }

    using M = EditorColumnMetrics::MarkInputs;
    struct MarkRow {
        M inputs;
        bool shows;
    };
    // The first row is the one combination that shows the mark. Each later row changes a single
    // input of it, which proves that this input alone is enough to hide the mark.
    const MarkRow marks[] = {
        {M{false, true, false, true, 1}, true},
        {M{false, true, false, false, 1}, false}, // launch not settled
        {M{false, true, false, true, 2}, false},  // two panes hide it
        {M{true, true, false, true, 1}, false},   // a document is open
        {M{false, false, false, true, 1}, false}, // a terminal is active
        {M{false, true, true, true, 1}, false},   // previewing
    };
    for (const MarkRow &row : marks) EXPECT_EQ(EditorColumnMetrics::showsEmptyMark(row.inputs), row.shows);
}

TEST(PaneActivityTest, ActiveAndInactivePanes)
{
    const Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_EQ(PaneActivity::focusOpacity(a, a), 1.0);
    EXPECT_EQ(PaneActivity::focusOpacity(a, b), 0.85);
    // The active pane gets no scrim value at all, not a scrim of opacity 0, so callers must handle
    // the empty optional.
    EXPECT_FALSE(PaneActivity::scrimOpacity(a, a));
    EXPECT_EQ(PaneActivity::scrimOpacity(a, b), 0.15);

    struct Row {
        int panes;
        bool active, key, inactive;
    };
    const Row rows[] = {
        {1, false, true, false}, // one pane never shows inactive chrome
        {1, true, true, false},  {2, true, true, false},  {2, false, true, true},
        {2, true, false, true},  {3, false, false, true},
    };
    // The pane under test is the active one when both identifiers are equal, so the row's flag
    // picks a or b for the third argument. With several panes the chrome looks active just when
    // the pane is active and the window is key.
    for (const Row &row : rows)
        EXPECT_EQ(PaneActivity::chromeInactive(row.panes, a, row.active ? a : b, row.key), row.inactive)
            << row.panes << row.active << row.key;
    EXPECT_TRUE(PaneActivity::columnsLookKey(true, false)) << "quick open keeps the key look";
    EXPECT_FALSE(PaneActivity::columnsLookKey(false, false));

    using P = PaneActivity::CornerPills;
    // No document pane: only the active pane, without the language pill.
    EXPECT_EQ(PaneActivity::cornerPills(a, true, a, std::nullopt), (P{false, true}));
    EXPECT_EQ(PaneActivity::cornerPills(b, true, a, std::nullopt), (P{false, false}));
    // The active pane shows a terminal, another pane holds the document.
    EXPECT_EQ(PaneActivity::cornerPills(a, false, a, b), (P{false, true}));
    // The two pills are decided separately: the first follows the pane that holds the document,
    // the second the active pane. Here they land on different panes, and in the next check one
    // pane gets both.
    EXPECT_EQ(PaneActivity::cornerPills(b, true, a, b), (P{true, false}));
    EXPECT_EQ(PaneActivity::cornerPills(a, true, a, a), (P{true, true}));
}

// The vertical origin moves to the opposite edge and y then names the rectangle's other side, so
// the new y is window height - y - height. For the first case that is 640 - 0 - 40 = 600, for the
// last 640 - 300 - 20 = 320. The x position and the size stay as they are.
TEST(WindowFrameMathTest, FlipsAgainstTheWindowHeight)
{
    EXPECT_EQ(toWindowCoordinates({0, 0, 100, 40}, 640), (FrameRect{0, 600, 100, 40}));
    EXPECT_EQ(toWindowCoordinates({240, 40, 800, 600}, 640), (FrameRect{240, 0, 800, 600}));
    EXPECT_EQ(toWindowCoordinates({10, 300, 20, 20}, 640), (FrameRect{10, 320, 20, 20}));
}

// Every character is 10 points wide.
double tenEach(const std::string &text)
{
    double width = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter such
    // as é adds 10 and not 20.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) width += 10;
    return width;
}

// A token ends after a separator, which stays attached to it, and before a capital that follows a
// small letter or a digit. A run of capitals has no such place, so XMLParser stays whole. Joining
// the tokens gives back the title unchanged, which lets the wrapper build lines by simple
// concatenation.
TEST(TitleWrapTest, TitlesBreakAtHumpsAndSeparators)
{
    using Tokens = std::vector<std::string>;
    const std::pair<const char *, Tokens> rows[] = {
        {"parseFileName", {"parse", "File", "Name"}},
        {"XMLParser", {"XMLParser"}},
        {"Page3Title", {"Page3", "Title"}},
        {"a.b-c", {"a.", "b-", "c"}},
        {"my_file/x:y@z w", {"my_", "file/", "x:", "y@", "z ", "w"}},
        {"ÉtéCafé", {"Été", "Café"}},
        {"", {}},
    };
    for (const auto &[title, tokens] : rows) EXPECT_EQ(titleWordTokens(title), tokens) << title;
}

// Tokens are packed greedily, and a trailing space counts towards the width: "alpha beta "
// measures 110, which is over 100, so "beta " moves down and joins "gamma" at exactly 100. A token
// too wide for a line is hyphenated, with the hyphen inside the width: seven letters and the
// hyphen make 80. No result means that the title cannot be wrapped, and the caller needs another
// form.
TEST(TitleWrapTest, FillsBreaksAndTruncates)
{
    using Lines = std::vector<std::string>;
    struct Row {
        const char *name;
        std::string title;
        int maxLines;
        double width;
        // Empty when wrapping is refused, which differs from a list without lines.
        std::optional<Lines> expected;
    };
    const Row rows[] = {
        {"one line", "main.cpp", 3, 100, Lines{"main.cpp"}},
        {"greedy, separators kept at the token's end", "alpha beta gamma", 3, 100, Lines{"alpha ", "beta gamma"}},
        {"camel humps", "parseFileName", 3, 60, Lines{"parse", "File", "Name"}},
        {"hyphen break", "abcdefghijklmn", 3, 80, Lines{"abcdefg-", "hijklmn"}},
        {"cut to the budget", "alpha beta gamma delta", 2, 100, Lines{"alpha ", "beta \u2026"}},
        {"two of three lines", "parseFileName", 2, 60, Lines{"parse", "File\u2026"}},
        {"exactly the budget", "parseFileName", 3, 60, Lines{"parse", "File", "Name"}},
        {"cut drops the hyphen", "abcdefghijklmnopqrstuvwx", 2, 80, Lines{"abcdefg-", "hijklmn\u2026"}},
        {"characters drop for the ellipsis", "abcdefg hijklmn opq", 2, 80, Lines{"abcdefg ", "hijklmn\u2026"}},
        {"accented letters count once", "caf\u00e9 cr\u00e8me", 2, 60, Lines{"caf\u00e9 ", "cr\u00e8me"}},
        {"six characters must fit", "abcdefgh", 3, 50, std::nullopt},
        {"no width", "abc", 3, 0, std::nullopt},
        {"no lines", "abc", 0, 100, std::nullopt},
        {"empty", "", 3, 100, std::nullopt},
    };
    // When the line limit cuts the title, the ellipsis must fit into the last line as well.
    // "hijklmn " with an ellipsis would be 90 against a width of 80, so the space is dropped;
    // "beta " with one is 60 of 100 and keeps its space.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(wrapTitleLines(row.title, row.maxLines, row.width, tenEach), row.expected);
    }
    // A token that cannot be cut: not even one character beside a hyphen.
    const auto wideW = [](const std::string &text) {
        double width = 0;
        for (char c : text) width += c == 'W' ? 100 : c == '-' ? 10 : 1;
        return width;
    };
    // One token that cannot be cut fails the whole title, although "xxxxxx " would fit: a W and
    // its hyphen need 110 of the 20 points.
    EXPECT_FALSE(wrapTitleLines("xxxxxx W", 3, 20, wideW));
    EXPECT_EQ(wrapTitleLines("xxxxxx xx", 3, 20, wideW), Lines{"xxxxxx xx"});
    EXPECT_FALSE(hyphenateToWidth("WW", 20, wideW));
    const std::optional<HyphenatedToken> cut = hyphenateToWidth("abcdefghij", 40, tenEach);
    ASSERT_TRUE(cut);
    // Each chunk takes three letters and a hyphen, 40 points. The rest carries no hyphen, so its
    // four letters also fill 40 and it is left for the caller to place.
    EXPECT_EQ(cut->chunks, (Lines{"abc-", "def-"}));
    EXPECT_EQ(cut->rest, "ghij");
}

// The text gets the pane's width less 12 points, and a title wraps only if six characters fit into
// that. Where it cannot wrap, the taller pane gets the rotated row and the wider one a single
// horizontal line.
TEST(TinyPaneLabelTest, FormsBudgetsAndCounts)
{
    // Unwrappable into 18 points: a 30 x 400 strip turns the row on its side.
    const TinyPaneLabel tall = TinyPaneLabel::layout("a title far too long", 1, 30, 400, 13, tenEach);
    EXPECT_EQ(tall.form, TinyPaneLabel::Form::Rotated);
    // The rotated row runs along the height less 16 points: 400 - 16 = 384. A height of 50 would
    // leave 34, so the lower limit of 40 applies there.
    EXPECT_EQ(tall.rotatedLength, 384);
    EXPECT_EQ(TinyPaneLabel::layout("a title far too long", 1, 30, 50, 13, tenEach).rotatedLength, 40) << "the minimum";
    // The 20 characters need 200 points and 388 are free, so a title that fits on one line still
    // counts as wrapped.
    EXPECT_EQ(TinyPaneLabel::layout("a title far too long", 1, 400, 30, 13, tenEach).form, TinyPaneLabel::Form::Wrapped);
    const TinyPaneLabel wide = TinyPaneLabel::layout("abcdefghijklmnop", 2, 50, 30, 13, tenEach);
    EXPECT_EQ(wide.form, TinyPaneLabel::Form::OneLine) << "six characters do not fit 38 points";
    // The text counts the tabs besides the one shown, so two tabs give "+1" and a single tab gives
    // no text.
    EXPECT_EQ(wide.tabCount, "+1");

    EXPECT_EQ(TinyPaneLabel::tabCountText(3), "+2");
    EXPECT_FALSE(TinyPaneLabel::tabCountText(1));
    EXPECT_FALSE(TinyPaneLabel::tabCountText(0));
    // One tab leaves 13 more points for lines than several.
    EXPECT_EQ(TinyPaneLabel::lineBudget(28 + 13 * 4, 13, 1), 4);
    EXPECT_EQ(TinyPaneLabel::lineBudget(28 + 13 * 4, 13, 2), 3);
    EXPECT_EQ(TinyPaneLabel::lineBudget(20, 13, 1), 1) << "always at least one line";
}

TEST(EditorColumnSettingsTest, FreshInstallForcedBlameAndAccentThemes)
{
    DefaultsStore defaults(testing::makeTemporaryFolder("settings") + "/defaults.json");
    const EditorColumnSettings fresh = EditorColumnSettings::read(defaults, false);
    EXPECT_FALSE(fresh.lineHighlight);
    EXPECT_TRUE(fresh.bracketMatching);
    EXPECT_FALSE(fresh.wrapLines);
    EXPECT_TRUE(fresh.showLineNumbers);
    EXPECT_FALSE(fresh.showInlineBlame);
    EXPECT_FALSE(fresh.fastCaret);
    EXPECT_EQ(fresh.fontSize, 12.0);
    EXPECT_EQ(fresh.fontFamily, "");
    EXPECT_EQ(fresh.themeID(false), "catppuccin-latte");
    EXPECT_EQ(fresh.themeID(true), "bluloco-dark");
    EXPECT_EQ(fresh.terminalFontName, "system");
    EXPECT_FALSE(fresh.terminalOptionAsMeta);
    // The second argument turns inline blame on for this read although the store holds no value
    // for it.
    EXPECT_TRUE(EditorColumnSettings::read(defaults, true).showInlineBlame) << "forced blame";

    defaults.setString("lightSyntaxTheme", "system-accent");
    // The accent theme's identifier carries the accent token after a middle dot, so a new accent
    // colour changes the identifier as well. The dot stays even while no token is stored.
    EXPECT_EQ(EditorColumnSettings::read(defaults, false).lightThemeID, "system-accent\u00b7") << "an empty token";
    defaults.setString("accentColorToken", "blue");
    defaults.setInteger("textCaretSpeed", 1);
    defaults.setString("editorFontName", "Iosevka");
    defaults.setString("terminalFontName", "Fira Code");
    defaults.setBool("terminalOptionAsMeta", true);
    const EditorColumnSettings changed = EditorColumnSettings::read(defaults, false);
    EXPECT_EQ(changed.lightThemeID, "system-accent\u00b7blue");
    // The accent token is added to the accent theme alone; the dark theme was not switched to it
    // and keeps its plain name.
    EXPECT_EQ(changed.darkThemeID, "bluloco-dark");
    EXPECT_TRUE(changed.fastCaret);
    EXPECT_EQ(changed.fontFamily, "Iosevka");
    EXPECT_EQ(changed.terminalFontName, "Fira Code");
    EXPECT_TRUE(changed.terminalOptionAsMeta);
    // Every key read is one whose change makes the panes read them again.
    for (const char *key : {"lineHighlightEnabled", "bracketMatchingEnabled", "wrapLinesEnabled", "showLineNumbers", "showInlineBlame",
                            "textCaretSpeed", "editorFontSize", "editorFontName", "accentColorToken", "lightSyntaxTheme",
                            "darkSyntaxTheme", "terminalFontName", "terminalOptionAsMeta"})
        EXPECT_TRUE(EditorColumnSettings::readsKey(key)) << key;
    EXPECT_FALSE(EditorColumnSettings::readsKey("terminalAudibleBell")) << "read when the bell rings";
}

// Untracked and added files count as new and go to the Trash; modified and deleted ones count as
// tracked and are restored. The message depends on which of the two kinds occur, and for new files
// also on their number and on whether the single one is a folder. The title names a single change
// by the last part of its path, so "build/cache" becomes "cache", and otherwise gives the count.
TEST(GitPromptTextTest, DiscardAndRebaseWording)
{
    const auto change = [](const char *path, GitStatusKind status, bool folder = false) {
        GitChange each;
        each.relPath = path;
        each.status = status;
        each.isDirectory = folder;
        return each;
    };
    struct Row {
        const char *name;
        std::vector<GitChange> changes;
        std::string title, message;
    };
    const Row rows[] = {
        {"one folder", {change("build/cache", GitStatusKind::Untracked, true)}, "Discard changes to \u201ccache\u201d?",
         "The folder and everything in it will be moved to the Trash."},
        {"mixed",
         {change("a.c", GitStatusKind::Modified), change("b.c", GitStatusKind::Modified), change("c.c", GitStatusKind::Added)},
         "Discard all 3 changes?",
         "Tracked files go back to their committed state, which cannot be undone. New files are moved to the Trash."},
        {"tracked only", {change("src/a.c", GitStatusKind::Deleted)}, "Discard changes to \u201ca.c\u201d?", "This cannot be undone."},
        {"one new file", {change("n.txt", GitStatusKind::Untracked)}, "Discard changes to \u201cn.txt\u201d?",
         "The file will be moved to the Trash."},
        {"new files", {change("n", GitStatusKind::Untracked), change("m", GitStatusKind::Added)}, "Discard all 2 changes?",
         "The files will be moved to the Trash."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(discardTitle(row.changes), row.title);
        EXPECT_EQ(discardMessage(row.changes), row.message);
    }
    // Without a branch name the wording falls back to "the upstream". The local and the upstream
    // commits are counted separately, each with its own singular.
    EXPECT_EQ(rebaseTitle(1, std::nullopt), "Rebase 1 local commit onto the upstream?");
    EXPECT_EQ(rebaseMessage(1, 1, std::nullopt, false), "Your commit is replayed on top of the 1 commit from the upstream.");
    EXPECT_EQ(rebaseMessage(1, 1, std::nullopt, true),
              "Your commit is replayed on top of the 1 commit from the upstream. Uncommitted changes are set aside and put back after.");
    EXPECT_EQ(rebaseTitle(3, "origin/main"), "Rebase 3 local commits onto origin/main?");
    EXPECT_EQ(rebaseMessage(3, 2, "origin/main", false), "Your 3 commits are replayed on top of the 2 commits from origin/main.");
}

TEST(WorkspaceAlertContentTest, ReturnAndEscapePerAlert)
{
    struct Row {
        WorkspaceAlertContent content;
        // The label of the button that Return presses.
        std::optional<std::string> returnChooses;
        // Empty when the alert has no cancel button, as with the two failure notices, which offer
        // nothing to call off.
        std::optional<std::string> escapeChooses;
    };
    const Row rows[] = {
        {WorkspaceAlertContent::saveConflict(), "Cancel", "Cancel"}, // neither version overwritten
        {WorkspaceAlertContent::saveMergeConflict("notes.txt"), "Cancel", "Cancel"}, // never a side dropped
        {WorkspaceAlertContent::unsavedDocument("notes.txt"), "Save", "Cancel"}, // nothing lost
        {WorkspaceAlertContent::busyChat("Chat", std::nullopt), "Cancel", "Cancel"}, // the chat's work goes on
        {WorkspaceAlertContent::moveToTrash("/w/old.txt", std::nullopt), "Move to Trash", "Cancel"},
        {WorkspaceAlertContent::discardChanges("t", "m"), "Cancel", "Cancel"}, // never "Discard Changes"
        {WorkspaceAlertContent::rebase("t", "m"), "Rebase", "Cancel"},
        {WorkspaceAlertContent::deleteChat("Plan"), "Cancel", "Cancel"},
        {WorkspaceAlertContent::deleteRunTask("build"), "Cancel", "Cancel"},
        {WorkspaceAlertContent::checkoutFailed("no"), "OK", std::nullopt},
        {WorkspaceAlertContent::renameFailed("no"), "OK", std::nullopt},
        {WorkspaceAlertContent::busyTerminal("bash", "sleep"), "Cancel", "Cancel"}, // the program goes on
    };
    // Return goes ahead for saving, moving to the Trash and rebasing. For discarding, deleting,
    // stopping busy work and both conflicts it cancels, so a hasty key press destroys nothing.
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.content);
        EXPECT_TRUE(row.content.defaultButton()) << "every question takes Return";
        const AlertButton *byReturn = row.content.defaultButton();
        // A failed EXPECT does not end the test, so the pointer is checked again before its label
        // is read.
        EXPECT_EQ(byReturn ? std::optional(byReturn->label) : std::nullopt, row.returnChooses);
        const AlertButton *byEscape = row.content.cancelButton();
        EXPECT_EQ(byEscape ? std::optional(byEscape->label) : std::nullopt, row.escapeChooses);
    }
    EXPECT_EQ(WorkspaceAlertContent::unsavedDocument("notes.txt (diff)").title, "Do you want to save the changes to \u201cnotes.txt (diff)\u201d?");
    // The trailing slash of a folder path is ignored when the name is taken from it.
    EXPECT_EQ(WorkspaceAlertContent::moveToTrash("/w/src/", std::nullopt).title, "Move \u201csrc\u201d to the Trash?");
    EXPECT_FALSE(WorkspaceAlertContent::moveToTrash("/w/a", std::nullopt).message) << "no warning, no message";
    EXPECT_EQ(WorkspaceAlertContent::deleteRunTask("build").message, "This task will be removed from the workspace.");
}

// A drop bleeds when its highlighted area touches the side where the sidebar lies. For a drop on a
// pane this needs a pane on the leading edge and a zone that reaches its left side.
TEST(SidebarDropBleedTest, WhichDropsReachUnderTheSidebar)
{
    const Uuid left = Uuid::random(), right = Uuid::random(), lower = Uuid::random();
    // [left | (right / lower)]
    const PaneLayout layout = PaneLayout::makeSplit(
        Uuid::random(), SplitOrientation::Horizontal, {0.5, 0.5},
        {PaneLayout::leaf(left), PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Vertical, {0.5, 0.5},
                                                        {PaneLayout::leaf(right), PaneLayout::leaf(lower)})});
    const std::vector<Uuid> leading = layout.leadingEdgeLeafIDs();
    // The root splits side by side, so just its first child touches the leading edge; both panes
    // stacked in the second child lie behind it.
    ASSERT_EQ(leading, std::vector<Uuid>{left});
    struct Row {
        const char *name;
        std::optional<PaneDropTarget> target;
        bool bleeds;
    };
    // The third value of a target marks a drop on the outer edge of a whole split, where the
    // pane's own position no longer matters. The bottom strip therefore bleeds although its pane
    // is not a leading one, while the strip on the right stays away from the sidebar.
    const Row rows[] = {
        {"no drag", std::nullopt, false},
        {"right edge of a leading pane", PaneDropTarget{left, DropZone{SplitEdge::Right}, std::nullopt}, false},
        {"left edge of a leading pane", PaneDropTarget{left, DropZone{SplitEdge::Left}, std::nullopt}, true},
        {"centre of a pane away from the sidebar", PaneDropTarget{right, DropZone{}, std::nullopt}, false},
        {"outer edge", PaneDropTarget{right, DropZone{SplitEdge::Bottom}, Uuid::random()}, true},
        {"outer right edge", PaneDropTarget{right, DropZone{SplitEdge::Right}, Uuid::random()}, false},
    };
    for (const Row &row : rows) EXPECT_EQ(SidebarView::dropBleeds(row.target, leading), row.bleeds) << row.name;
}

} // namespace
} // namespace tamb
