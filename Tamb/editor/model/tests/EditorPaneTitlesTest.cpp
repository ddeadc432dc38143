/*
 * Checks what a pane derives from its tabs: titles, tool tips, languages, version and focus
 * stamps, the next tab after a removal, and where find and selection requests go. A manual clock
 * drives the delayed untitled title, so no test sleeps. Most tests switch tabs with
 * saveActiveTabState() and then restoreFromTab(); skipping the first would lose what the pane
 * holds for the tab being left. Find and selection sources follow the tab that is shown, and a
 * late clean-up by an earlier view must not remove a newer source.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "foundation/ask/SelectionAskContext.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "editor/model/EditorPane.h"
#include "editor/model/TabContent.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/RecordingFindEngine.h"

namespace tamb {
namespace {

using namespace std::chrono_literals;

// Stands in for the pane's owner. Stamps start at 1, which leaves 0 to mean that a tab was not
// focused, and each recorded recent file is only counted.
struct Owner : PaneOwner {
    int64_t clock = 0;
    int recorded = 0;
    int64_t nextFocusSequence() override { return ++clock; }
    void recordRecentFile(const EditorPane &) override { ++recorded; }
    std::string relativePath(const std::string &url) const override
    {
        // The slash is part of the prefix, so /w/a.c becomes a.c while a path such as /work/a.c is
        // left whole.
        return url.starts_with(root + "/") ? url.substr(root.size() + 1) : url;
    }
    std::string root = "/w";
};

std::shared_ptr<EditorTab> document(std::optional<std::string> url, std::string text = {})
{
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = std::move(url);
    tab->isUntitled = !tab->url;
    // Copied here and moved on the next line, in that order, so both hold the same text and the
    // tab starts clean.
    tab->text = text;
    tab->savedText = std::move(text);
    return tab;
}

TEST(FirstLineTitle, CutsTheFirstLineToTwentyFiveCharacters)
{
    // Blanks around the line are trimmed, and \v, U+0085 and U+2028 end a line as \n does. A text
    // that opens with a break has an empty first line; the next line is not used instead. The
    // 30-character row stops after y, the 25th letter, with no ellipsis.
    const std::pair<const char *, const char *> rows[] = {
        {"  Hello world  \nmore", "Hello world"},
        {"\nHello", ""},
        {"", ""},
        {"\tTabbed\r\nnext", "Tabbed"},
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxy"},
        {"one\u2028two", "one"},
        {"one\u0085two", "one"},
        {"one\vtwo", "one"},
        {"\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9"},
        // A letter and its combining accent count as one character.
        {"e\u0301bcdefghijklmnopqrstuvwxyz", "e\u0301bcdefghijklmnopqrstuvwxy"},
        {"\U0001F600 smile", "\U0001F600 smile"},
    };
    for (const auto &[text, title] : rows) EXPECT_EQ(firstLineTitle(text), title) << text;
}

// Declares the clock and queue before the pane, so they are destroyed after it and the pane can
// still withdraw its job from them.
struct UntitledPane : ::testing::Test {
    ManualClock clock;
    ImmediateQueue queue;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    EditorPane pane{owner};
    std::shared_ptr<EditorTab> tab = document(std::nullopt);

    void SetUp() override
    {
        // Set before any text is typed, so that the delayed title job waits on the manual clock.
        pane.setScheduling(&queue, &clock);
        tab->untitledNumber = 3;
        pane.setTabs({tab});
        pane.restoreFromTab(*tab);
    }
};

// Follows one title job from the first edit to its end: it is due once, by 600 ms after that edit,
// and reads the text as it stands at that moment rather than the text that started it.
TEST_F(UntitledPane, TitleSettlesOnceTypingPausesAndReadsTheTextThen)
{
    EXPECT_EQ(pane.documentTabTitle(*tab), "Untitled 3");
    pane.setText("  Hello world  \nmore");
    EXPECT_TRUE(pane.untitledTitlePending());
    EXPECT_EQ(pane.documentTitle(), "Untitled 3") << "not before the pause";
    clock.advance(300ms);
    pane.setText("  Hello there\nmore"); // neither postpones nor repeats the job
    // Still one job after two edits; had the second edit restarted the wait, the next 300 ms would
    // not be enough.
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advance(300ms);
    EXPECT_FALSE(pane.untitledTitlePending());
    EXPECT_EQ(pane.settledUntitledFirstLine(), "Hello there");
    EXPECT_EQ(pane.tabTitle(*tab), "Hello there");

    pane.setText("Hello there\nchanged below"); // the first line is unchanged
    EXPECT_FALSE(pane.untitledTitlePending());
    // The first line is now empty, so after the wait the title falls back to the number the tab
    // was given.
    pane.setText("\nstarts with a break");
    clock.advance(600ms);
    EXPECT_EQ(pane.documentTitle(), "Untitled 3");
}

TEST_F(UntitledPane, RefreshSettlesAtOnceAndDropsThePendingJob)
{
    pane.setText("first");
    // Does the job's work on the spot, so the job must go too, or it would run later for a title
    // that is already settled.
    pane.refreshUntitledTitle();
    EXPECT_EQ(pane.settledUntitledFirstLine(), "first");
    EXPECT_EQ(clock.pendingCount(), 0u);
    // A background untitled tab's title is its first line on the spot.
    auto other = document(std::nullopt, "  stored line\nx");
    EXPECT_EQ(pane.documentTabTitle(*other), "stored line");
    other->text = "";
    // Number 1 is shown without a digit, as plain "Untitled"; higher numbers are spelled out, as
    // in "Untitled 3".
    other->untitledNumber = 1;
    EXPECT_EQ(pane.documentTabTitle(*other), "Untitled");
}

TEST_F(UntitledPane, APaneGoneBeforeItsJobRunsIsLeftAlone)
{
    // A second pane on the fixture's clock, so that it can be destroyed while the clock, and any
    // job left on it, lives on.
    auto doomed = std::make_unique<EditorPane>(owner);
    doomed->setScheduling(&queue, &clock);
    auto untitled = document(std::nullopt);
    doomed->setTabs({untitled});
    doomed->restoreFromTab(*untitled);
    doomed->setText("typed");
    ASSERT_TRUE(doomed->untitledTitlePending());
    ASSERT_EQ(clock.pendingCount(), 1u);
    doomed.reset();
    EXPECT_EQ(clock.pendingCount(), 0u) << "the pane's job went with it";
    clock.advance(1s); // must not touch the freed pane
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// Separates two counters: the text version belongs to the text and moves with it between pane and
// tab, while the load token belongs to the pane and steps with each restore.
TEST(EditorPaneVersions, TextVersionTravelsWithTheTextAcrossTabSwitches)
{
    auto owner = std::make_shared<Owner>();
    EditorPane pane(owner);
    auto a = document("/w/a.c", "one");
    auto b = document("/w/b.c", "two");
    pane.setTabs({a, b});
    pane.restoreFromTab(*a);
    const uint64_t version = pane.textVersion();
    EXPECT_EQ(version, a->textVersion);
    const uint64_t token = pane.loadToken();
    pane.saveActiveTabState();
    pane.restoreFromTab(*b);
    pane.saveActiveTabState();
    pane.restoreFromTab(*a);
    EXPECT_EQ(pane.textVersion(), version) << "unedited: one version";
    // Two restores, b and then a, give two steps, so a holder of the old token can tell that the
    // document was loaded again even though its version is the same.
    EXPECT_EQ(pane.loadToken(), token + 2);

    int notified = 0;
    auto connection = pane.documentChanged.connect([&] { ++notified; });
    pane.setText("one"); // equal text: a new stamp, no notification
    // The stamp rises even for equal text, so a changed version does not prove that the text
    // differs; the signal is what reports a real change.
    EXPECT_GT(pane.textVersion(), version);
    EXPECT_EQ(notified, 0);
    pane.setText("one!");
    EXPECT_EQ(notified, 1);
    pane.saveActiveTabState();
    EXPECT_EQ(a->textVersion, pane.textVersion());

    // An edit of part of the text stamps the same way.
    uint64_t before = pane.textVersion();
    pane.replaceText(1, 2, "ne"); // the same bytes
    EXPECT_GT(pane.textVersion(), before);
    EXPECT_EQ(notified, 1);
    before = pane.textVersion();
    // Replaces the one byte at 3, the exclamation mark, which turns "one!" into "one, two".
    pane.replaceText(3, 1, ", two");
    EXPECT_EQ(pane.text(), "one, two");
    EXPECT_GT(pane.textVersion(), before);
    EXPECT_EQ(notified, 2);
    // The text is 8 bytes long, so location 100 becomes 8 and the length 0: the call appends.
    pane.replaceText(100, 5, "!"); // clamped to the text
    EXPECT_EQ(pane.text(), "one, two!");
}

TEST(EditorPaneVersions, FocusStampsFollowActivationOnly)
{
    auto owner = std::make_shared<Owner>();
    EditorPane pane(owner);
    auto a = document("/w/a.c"), b = document("/w/b.c"), c = document("/w/c.c"), d = document("/w/d.c");
    pane.setTabs({a, b, c, d});
    pane.setActiveTabID(b->id);
    EXPECT_EQ(b->focusSeq, 1);
    pane.setActiveTabID(b->id);
    EXPECT_EQ(b->focusSeq, 1) << "the same id again stamps nothing";
    pane.setActiveTabID(std::nullopt);
    // Clearing the active tab draws no number from the owner, so the count still stands at the one
    // real activation.
    EXPECT_EQ(owner->clock, 1);

    EditorPane orphan;
    auto e = document("/w/e.c");
    // Starts at 7 to show that activation writes the stamp even without an owner; a stale stamp
    // would otherwise outrank tabs focused later.
    e->focusSeq = 7;
    orphan.setTabs({e});
    orphan.setActiveTabID(e->id);
    EXPECT_EQ(e->focusSeq, 0) << "no owner: 0";
}

// The tab to show next is the one with the highest focus stamp. With no stamps at all it is the
// neighbour: the tab before the removed one, or the new first tab when the first was removed.
TEST(EditorPaneVersions, RemovingATabNamesTheNextOne)
{
    EditorPane pane;
    auto a = document("/w/a.c"), b = document("/w/b.c"), c = document("/w/c.c"), d = document("/w/d.c");
    pane.setTabs({a});
    EXPECT_EQ(pane.removeTab(*a), nullptr) << "the only tab";
    pane.setTabs({a, b, c, d});
    EXPECT_EQ(pane.removeTab(*a), b) << "all unfocused: the new first tab";
    pane.setTabs({a, b, c, d});
    EXPECT_EQ(pane.removeTab(*d), c) << "all unfocused: the tab before";
    pane.setTabs({a, b, c, d});
    // The tie between b and c goes to b, the earlier in the list, although c sits right next to
    // the removed d.
    b->focusSeq = 4;
    c->focusSeq = 4;
    EXPECT_EQ(pane.removeTab(*d), b) << "highest stamp, first of equals";
}

// Assigning the same URL again still counts, because opening a file once more should move it up as
// recent.
TEST(EditorPaneVersions, OpenedURLRecordsTheRecentFileOnEveryAssignment)
{
    auto owner = std::make_shared<Owner>();
    EditorPane pane(owner);
    pane.setOpenedURL(std::string("/w/a.c"));
    pane.setOpenedURL(std::string("/w/a.c"));
    EXPECT_EQ(owner->recorded, 2);
}

using testing::RecordingFindEngine;

// Each restore points the one find bar at the engine of the tab shown. Source text can be searched
// and replaced, a preview with its own engine can only be searched, and a web preview without one
// has no engine, no replace and no count.
TEST(EditorPaneFind, TheFindBarFollowsTheActiveTab)
{
    EditorPane pane;
    auto source = std::make_shared<RecordingFindEngine>();
    pane.documentFindEngine = source;
    auto code = document("/w/a.c", "x");
    auto page = document("/w/index.html", "<p>");
    page->previewing = true;
    auto notes = document("/w/notes.md", "# n");
    notes->previewing = true;
    notes->previewFind = std::make_shared<RecordingFindEngine>();
    pane.setTabs({code, page, notes});

    pane.restoreFromTab(*code);
    EXPECT_EQ(pane.find->engine(), source.get());
    EXPECT_TRUE(pane.find->allowsReplace());
    pane.restoreFromTab(*page);
    EXPECT_EQ(pane.find->engine(), nullptr);
    EXPECT_FALSE(pane.find->allowsReplace());
    EXPECT_FALSE(pane.find->countAvailable());
    pane.restoreFromTab(*notes);
    EXPECT_EQ(pane.find->engine(), notes->previewFind.get());
    EXPECT_TRUE(pane.find->countAvailable());
    // A capped count belongs to the engine that capped it.
    pane.find->setCountCapped(true);
    pane.restoreFromTab(*code);
    EXPECT_FALSE(pane.find->countCapped());
    pane.find->setCountCapped(true);
    // Routing again to the engine already in use must not reset the bar; only a change of engine
    // drops the capped mark, as the switch from notes to code did above.
    pane.routeFind();
    EXPECT_TRUE(pane.find->countCapped()) << "the same engine keeps its count";
    pane.find->setCountCapped(false);
    pane.restoreFromTab(*code);
    EXPECT_EQ(pane.find->engine(), source.get());
    EXPECT_TRUE(pane.find->allowsReplace());

    // Drops the test's reference, the last one that owns the engine, so the pane must not keep it
    // alive or hand out a dangling pointer.
    source.reset();
    pane.routeFind();
    EXPECT_EQ(pane.find->engine(), nullptr) << "a released engine reads as none";
}

// A diff searches through its own engine once its view made one, never
// replacing; a tab that comes back with its bar shown searches again.
TEST(EditorPaneFind, DiffsRouteToTheirEngineAndRestoredBarsSearch)
{
    EditorPane pane;
    auto source = std::make_shared<RecordingFindEngine>();
    pane.documentFindEngine = source;
    auto code = document("/w/a.c", "x");
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    pane.setTabs({code, diff});
    pane.restoreFromTab(*diff);
    EXPECT_EQ(pane.find->engine(), nullptr) << "no diff view yet";
    auto diffEngine = std::make_shared<RecordingFindEngine>();
    diff->diffFind = diffEngine;
    // The diff became active before its engine existed, so the bar has to be routed again once the
    // view has made one.
    pane.routeFind();
    EXPECT_EQ(pane.find->engine(), diffEngine.get());
    EXPECT_FALSE(pane.find->allowsReplace());
    EXPECT_TRUE(pane.find->countAvailable());

    pane.restoreFromTab(*code);
    EXPECT_EQ(source->searches.size(), 0u) << "a hidden bar searches nothing";
    // The second argument shows the replace row as well. Saving straight after stores both flags
    // in the code tab, where the later restore finds them.
    pane.find->setPresented(true, true);
    pane.saveActiveTabState();
    pane.restoreFromTab(*diff);
    pane.restoreFromTab(*code);
    EXPECT_TRUE(pane.find->showReplace());
    // One search in all: neither showing the bar nor leaving for the diff ran one on this engine,
    // only the return did.
    EXPECT_EQ(source->searches.size(), 1u) << "restored with its bar shown, the tab searches";
}

// There is one bar per pane but a set of flags per tab: b opens with both off, and a gets its own
// back after b has been saved with other values.
TEST(EditorPaneFind, FindFlagsAreKeptPerTab)
{
    EditorPane pane;
    auto a = document("/w/a.c"), b = document("/w/b.c");
    pane.setTabs({a, b});
    pane.restoreFromTab(*a);
    pane.find->setPresented(true);
    pane.find->setShowReplace(true);
    pane.saveActiveTabState();
    pane.restoreFromTab(*b);
    EXPECT_FALSE(pane.find->isPresented());
    EXPECT_FALSE(pane.find->showReplace());
    pane.saveActiveTabState();
    pane.restoreFromTab(*a);
    EXPECT_TRUE(pane.find->isPresented());
    EXPECT_TRUE(pane.find->showReplace());
}

// Checks which selection source answers for the tab shown: one registered under its id, or the
// editor's own hook, which applies only while the tab shows its source.
TEST(EditorPaneHooks, SelectionSourcesBelongToTheirTab)
{
    EditorPane pane;
    auto page = document("/w/index.html");
    page->previewing = true;
    auto code = document("/w/a.c");
    pane.setTabs({page, code});
    pane.restoreFromTab(*page);
    // This source answers with an empty optional, yet the checks below expect a true result
    // wherever a source applies. They ask whether there is a source, not whether something is
    // selected.
    pane.editorSelectionAsk = [] { return std::optional<SelectionAskContext>(); };
    pane.editorTextSnapshot = [] { return std::optional<EditorTextSnapshot>(EditorTextSnapshot{}); };
    EXPECT_FALSE(pane.selectionAskContext()) << "a web preview without its own source";
    EXPECT_EQ(pane.activeTextSnapshot(), std::nullopt);
    pane.registerSelectionAskSource(page->id, [] { return std::optional<SelectionAskContext>(); });
    EXPECT_TRUE(pane.selectionAskContext());
    pane.registerSelectionAskSource(code->id, [] { return std::optional<SelectionAskContext>(); });
    // The slot already belongs to the code tab, so a clear under the page's id has to leave it
    // alone.
    pane.clearSelectionAskSource(page->id); // an earlier view's clean-up keeps the later one
    EXPECT_EQ(pane.selectionAskSourceOwner(), code->id);
    pane.restoreFromTab(*code);
    EXPECT_TRUE(pane.selectionAskContext());
    // With the registered source gone, the editor's hook takes over, which it may not do for the
    // web preview above.
    pane.clearSelectionAskSource(code->id);
    EXPECT_TRUE(pane.selectionAskContext()) << "source shown: the editor's";
    EXPECT_TRUE(pane.activeTextSnapshot());
}

TEST(EditorPaneTitles, ToolTipsAndLanguagesOfTabs)
{
    // A random name keeps runs side by side apart. The files must really exist, since the link's
    // tool tip depends on following it.
    const auto folder = std::filesystem::temp_directory_path() / ("tamb-pane-" + Uuid::random().toString());
    std::filesystem::create_directories(folder / "nginx" / "sites-available");
    std::ofstream(folder / "target.c") << "int x;\n";
    std::filesystem::create_symlink(folder / "target.c", folder / "link.c");
    auto owner = std::make_shared<Owner>();
    // Makes paths inside the folder show as relative ones; the target of the link is still spelled
    // out in full.
    owner->root = folder.string();
    EditorPane pane(owner);

    auto link = document((folder / "link.c").string());
    auto plain = document((folder / "target.c").string());
    auto untitled = document(std::nullopt);
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    diff->url = (folder / "target.c").string();
    pane.setTabs({link, plain, untitled, diff});
    EXPECT_EQ(pane.tabToolTip(*link), "link.c \u2192 " + (folder / "target.c").string());
    EXPECT_EQ(pane.tabToolTip(*plain), "target.c");
    EXPECT_EQ(pane.tabToolTip(*untitled), "Untitled");
    EXPECT_EQ(pane.tabToolTip(*diff), "Diff \u2014 target.c");

    // Neither this file nor the script is written to disk: the first is recognised by its folders,
    // nginx and sites-available, the second by the interpreter in its first line, since neither
    // name has an extension.
    auto site = document((folder / "nginx" / "sites-available" / "default").string(), "server {}\n");
    auto script = document((folder / "run").string(), "#!/usr/bin/env python3\nprint()\n");
    pane.setTabs({site, script, plain});
    EXPECT_EQ(pane.languageForTab(*site), "nginx");
    EXPECT_EQ(pane.languageForTab(*script), "python");
    EXPECT_EQ(pane.languageForTab(*plain), std::nullopt) << "an extension is looked up elsewhere";
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tamb
