/*
 * Checks how the window's model numbers, places, switches, closes and titles tabs, and how it
 * handles warnings and unsaved files. Each test makes a ModelWorld and then a model from it, in
 * that order, so that the model's local pointer is released before the world goes. Tabs are mostly
 * put straight into a pane under made-up /w paths, with no file behind them. The test and the pane
 * share the same tab objects, so a change made through one is seen through the other. Delayed work
 * needs two steps: advance the manual clock, then run the queues.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/host/EditorUndoSnapshot.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;

// The titles as the pane gives them, in tab order, so one comparison checks both which tabs are
// left and where they stand.
std::vector<std::string> titles(const EditorPane &pane)
{
    std::vector<std::string> out;
    for (const auto &tab : pane.tabs()) out.push_back(pane.tabTitle(*tab));
    return out;
}

TEST(NewTabs, UntitledNumbersReuseTheLowestFreeOneAndTabsGoAfterTheActiveTab)
{
    ModelWorld world("untitled");
    auto model = world.makeModel();
    model->newUntitledTab();
    model->newUntitledTab();
    model->newUntitledTab();
    auto pane = model->activePane();
    ASSERT_EQ(pane->tabs().size(), 3u);
    EXPECT_EQ(pane->tabs()[2]->untitledNumber, 3);
    // Closing the middle tab leaves numbers 1 and 3. With the first tab selected, the next new one
    // takes the free 2 and goes to index 1, giving 1, 2, 3.
    model->documents().closeTab(pane->tabs()[1]);
    model->selectTab(pane, pane->tabs()[0]);
    model->newUntitledTab();
    EXPECT_EQ(pane->tabs()[1]->untitledNumber, 2) << "inserted after the active tab, with the freed number";
    // The new tab's id is left as the request to put the keyboard focus in its editor.
    EXPECT_EQ(model->focusEditorOnSelect(), pane->tabs()[1]->id);
}

TEST(NewTabs, TransientNamesNeverReachAnotherFolderAndSaveNeverWritesThem)
{
    ModelWorld world("transient");
    auto model = world.makeModel();
    // The name tries to climb out of the folder. Each slash turns into a hyphen and the extension
    // is added, so "../../etc/out" with "log" becomes the single file name "..-..-etc-out.log"
    // inside world.folder.
    model->panesAndTabs().openTransientDocument("../../etc/out", "log", "generated", world.folder);
    auto pane = model->activeDocumentPane();
    auto tab = pane->activeTab();
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->transient);
    EXPECT_EQ(tab->url, world.folder + "/..-..-etc-out.log");
    EXPECT_EQ(pane->text(), "generated");
    EXPECT_FALSE(pane->isDirty());
    // The edit gives both ways of saving something they could write; the path must still not exist
    // afterwards.
    pane->setText("edited");
    model->saveActiveDocument();
    model->documents().saveAll();
    EXPECT_FALSE(fs::exists(*tab->url));
    model->documents().closeTab(tab);
    // A transient tab isn't kept among the closed tabs either.
    EXPECT_TRUE(model->documents().closedTabs().empty());
}

TEST(NewTabs, BlankTabsAreReplacedAndAPristineUntitledTabIsDropped)
{
    ModelWorld world("blank");
    auto model = world.makeModel();
    model->newUntitledTab();
    auto pane = model->activePane();
    auto terminal = model->panesAndTabs().addTerminalTab();
    EXPECT_EQ(titles(*pane), (std::vector<std::string>{"Terminal"})) << "no folder, one pane: the blank untitled tab goes";
    auto document = documentTab("/w/a.c");
    EXPECT_FALSE(model->panesAndTabs().isBlankTab(*document, *pane));
    // Untitled and without text, this tab counts as blank, unlike the document above, which has a
    // path and text.
    auto blankDocument = std::make_shared<EditorTab>(TabKind::Document);
    blankDocument->isUntitled = true;
    EXPECT_TRUE(model->panesAndTabs().isBlankTab(*blankDocument, *pane));
    EXPECT_EQ(model->panesAndTabs().reusableBlankTab(*pane, *blankDocument), nullptr) << "a blank tab never replaces another";
    EXPECT_EQ(model->panesAndTabs().tabOfKind(TabKind::Terminal), terminal);
}

// The model's pane holding the documents /w/a, /w/b and /w/c, the one at
// `selected` in front.
std::shared_ptr<EditorPane> paneOfThree(const std::shared_ptr<AppModel> &model, size_t selected)
{
    auto pane = model->activePane();
    pane->setTabs({documentTab("/w/a"), documentTab("/w/b"), documentTab("/w/c")});
    // `selected` indexes the list unchecked, so it must be 0, 1 or 2.
    model->selectTab(pane, pane->tabs()[selected]);
    return pane;
}

TEST(TabCommands, NextPreviousNumberAndReveal)
{
    ModelWorld world("commands");
    auto model = world.makeModel();
    auto pane = paneOfThree(model, 2);
    // Both directions wrap around: next from index 2 goes to 0, and previous from 0 goes back to
    // 2.
    model->panesAndTabs().selectNextTab();
    EXPECT_EQ(pane->activeTabIndex(), 0u);
    model->panesAndTabs().selectPreviousTab();
    EXPECT_EQ(pane->activeTabIndex(), 2u);
    // Tab numbers count from 1. Number 5 is past the three tabs and changes nothing, while number
    // 2 selects index 1.
    model->panesAndTabs().selectTabNumber(5);
    EXPECT_EQ(pane->activeTabIndex(), 2u);
    model->panesAndTabs().selectTabNumber(2);
    EXPECT_EQ(pane->activeTabIndex(), 1u);
    const int before = pane->revealActiveRequest;
    // Answers that the tab was revealed at once, so the model has no need to raise the pane's
    // reveal request and the counter stays as it was.
    pane->revealTabNow = [](const Uuid &) { return true; };
    model->panesAndTabs().selectTabNumber(1);
    EXPECT_EQ(pane->revealActiveRequest, before);
    // The active tab is a document, so there is no terminal session to return.
    EXPECT_EQ(model->panesAndTabs().activeTerminalSession(), nullptr);
}

TEST(TabSwitching, TheOutgoingDocumentTakesItsUndoHistoryAlong)
{
    ModelWorld world("undoalong");
    auto model = world.makeModel();
    auto pane = paneOfThree(model, 0);
    auto first = pane->tabs()[0];
    auto second = pane->tabs()[1];

    // No live editor: the tab keeps the history it had and is marked.
    auto kept = std::make_shared<const EditorUndoSnapshot>();
    // The checks compare shared pointers, so they ask for this very snapshot object and not for
    // one with equal contents.
    first->undoState = kept;
    model->selectTab(pane, second);
    EXPECT_EQ(first->undoState, kept);
    EXPECT_TRUE(first->restoreUndoOnLoad);

    // A live editor's history is taken; one that has none leaves the old.
    auto live = std::make_shared<const EditorUndoSnapshot>();
    // The hook is asked about the tab being left. `second` is in front at this point, so `live`
    // goes to it and not to the tab selected next.
    pane->captureUndoState = [&live] { return live; };
    model->selectTab(pane, pane->tabs()[2]);
    EXPECT_EQ(second->undoState, live);
    EXPECT_TRUE(second->restoreUndoOnLoad);
    pane->captureUndoState = [] { return std::shared_ptr<const EditorUndoSnapshot>(); };
    auto third = pane->tabs()[2];
    // Gives the tab now in front an older history, so that the empty capture has something it
    // could wrongly replace.
    third->undoState = kept;
    model->selectTab(pane, first);
    EXPECT_EQ(third->undoState, kept);
    EXPECT_TRUE(third->restoreUndoOnLoad);
}

TEST(TabCommands, TrashingAFolderClosesItsDocumentsButNotASiblingWithALongerName)
{
    ModelWorld world("trash");
    auto model = world.makeModel();
    auto pane = model->activePane();
    // Two documents lie below /w/b, one has exactly that path, and /w/bc merely begins with the
    // same letters.
    pane->setTabs({documentTab("/w/b/x.c"), documentTab("/w/b/deep/y.c"), documentTab("/w/bc"), documentTab("/w/b")});
    model->selectTab(pane, pane->tabs()[0]);
    // Edits the active tab, /w/b/x.c, which makes it the one unsaved document in the pane.
    pane->setText("edited");
    EXPECT_TRUE(model->persistence().unsavedTabsUnder("/w/b"));
    EXPECT_FALSE(model->persistence().unsavedTabsUnder("/w/bc"));
    EXPECT_TRUE(model->persistence().hasUnsavedChanges());
    // Closes the documents below the folder and the one at the path itself, the edited one
    // included, so no unsaved change remains. The match ends at a path separator, which is what
    // keeps /w/bc open.
    model->panesAndTabs().closeTabsUnder("/w/b");
    EXPECT_EQ(titles(*pane), (std::vector<std::string>{"bc"}));
    EXPECT_FALSE(model->persistence().hasUnsavedChanges());
}


TEST(PaneTitles, TitlesSubtitlesAndTheCloseButton)
{
    ModelWorld world("titles");
    auto model = world.makeModel();
    auto pane = model->activePane();
    // A new model already has a pane, but with no tab in it there is neither a title nor a
    // subtitle, and nothing to close.
    EXPECT_EQ(pane->activeTabTitle(), std::nullopt);
    EXPECT_EQ(model->panesAndTabs().paneSubtitle(*pane), std::nullopt);
    EXPECT_FALSE(model->panesAndTabs().showsTabClose(*pane));

    model->newUntitledTab();
    EXPECT_EQ(pane->activeTabTitle(), "Untitled");
    EXPECT_FALSE(model->panesAndTabs().showsTabClose(*pane)) << "no folder and one tab";
    // The first untitled tab shows no number; the second shows its own.
    model->newUntitledTab();
    EXPECT_EQ(pane->activeTabTitle(), "Untitled 2");
    EXPECT_TRUE(model->panesAndTabs().showsTabClose(*pane));
    pane->setText("   a first line that is much longer than that\nsecond");
    EXPECT_EQ(pane->activeTabTitle(), "Untitled 2") << "until the line settles";
    // The title is taken from the text after a delay. Advancing the clock makes the delayed work
    // due and draining the main queue runs it; both are needed. The title then drops the leading
    // spaces, ignores the second line and ends after "much".
    world.clock.advance(std::chrono::milliseconds(600));
    world.mainQueue.drain();
    EXPECT_EQ(pane->activeTabTitle(), "a first line that is much");
    EXPECT_EQ(model->panesAndTabs().paneSubtitle(*pane), AppModelPanes::PaneSubtitle::Edited);
    // The pane still has its edits, so this shows that a conflict with the disk takes precedence
    // over "edited" in the subtitle.
    pane->setExternalConflict(true);
    EXPECT_EQ(model->panesAndTabs().paneSubtitle(*pane), AppModelPanes::PaneSubtitle::ModifiedOnDisk);
    EXPECT_EQ(AppModelPanes::subtitleText(AppModelPanes::PaneSubtitle::FormattingSlow), "Formatting\u2026 (taking a while)");

    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    // The inserted tab comes to the front, so the title and subtitle below are those of the diff
    // and no longer of the edited document.
    model->documents().insertTab(pane, diff);
    EXPECT_EQ(pane->activeTabTitle(), "Diff");
    EXPECT_EQ(model->panesAndTabs().paneSubtitle(*pane), std::nullopt);
}


TEST(DocumentPlacement, APlacedDocumentStartsCleanWithoutADateInAPaneMadeActive)
{
    ModelWorld world("placement");
    auto model = world.makeModel();
    auto first = model->activePane();
    auto second = std::make_shared<EditorPane>(model);
    model->setPanes({first, second});
    // The layout names its panes by id, so its leaves have to match the panes handed to setPanes.
    model->setLayout(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Horizontal, {0.5, 0.5},
                                           {PaneLayout::leaf(first->id), PaneLayout::leaf(second->id)}));
    // Sets a selection beforehand, so that the last check proves that placing the document clears
    // it.
    model->setSelectedURL(std::string("/w/selected"));
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    model->panesAndTabs().presentDocumentTab(tab, second, std::string("/w/out.txt"), "output", false);
    EXPECT_EQ(model->activePaneID(), second->id);
    EXPECT_EQ(second->tabs().size(), 1u);
    EXPECT_EQ(second->activeTabID(), tab->id);
    EXPECT_EQ(second->text(), "output");
    // The text given becomes the saved state too, so output just placed doesn't count as an edit.
    EXPECT_FALSE(second->isDirty());
    EXPECT_EQ(second->lastModDate(), std::nullopt);
    EXPECT_EQ(second->openedURL(), "/w/out.txt");
    EXPECT_EQ(model->selectedURL(), std::nullopt);
}


TEST(EditorWarnings, SplitShortLabelAndTheTenSecondDismiss)
{
    auto plain = EditorWarning::make("Nothing to split");
    EXPECT_EQ(plain.label, "Nothing to split");
    EXPECT_EQ(plain.detail, std::nullopt);
    // The split is at the first ": "; the later one stays in the detail.
    auto twice = EditorWarning::make("Couldn\u2019t save a.txt: No such file: or folder");
    EXPECT_EQ(twice.label, "Couldn\u2019t save a.txt");
    EXPECT_EQ(twice.detail, "No such file: or folder");
    // Forty-four characters still fit whole. The next text has 49, so it is cut: the spaces before
    // the cut go, and 43 letters plus the ellipsis make 44 again.
    EXPECT_EQ(EditorWarning::make(std::string(44, 'x')).shortLabel(), std::string(44, 'x'));
    EXPECT_EQ(EditorWarning::make(std::string(43, 'x') + "  tail").shortLabel(), std::string(43, 'x') + "\u2026");

    ModelWorld world("warnings");
    auto model = world.makeModel();
    model->setWarning(EditorWarning::make("First: one"));
    world.clock.advance(std::chrono::seconds(6));
    model->setWarning(EditorWarning::make("First: one")); // a new raise restarts the ten seconds
    // The clock stands at 12 seconds. The first raise would have ended at 10, but the second, made
    // at 6, lasts until 16, so the warning must still be there. Four seconds more reach that end.
    world.clock.advance(std::chrono::seconds(6));
    world.settle();
    EXPECT_TRUE(model->warning());
    world.clock.advance(std::chrono::seconds(4));
    world.settle();
    EXPECT_FALSE(model->warning());

    model->setWarning(EditorWarning::make("Second: two"));
    model->setWarningDetailShown(true);
    // Twice the usual ten seconds, so the time has surely run out while the detail is open.
    world.clock.advance(std::chrono::seconds(20));
    world.settle();
    EXPECT_TRUE(model->warning()) << "stays while its detail is open";
    // The warning goes within this call, with no need to advance the clock or run a queue.
    model->setWarningDetailShown(false);
    EXPECT_FALSE(model->warning()) << "closing the detail clears it";
}


TEST(UnsavedQueries, DocumentsComeBeforeDiffBuffersAndEachFileOnce)
{
    ModelWorld world("unsavedurls");
    auto model = world.makeModel();
    auto pane = model->activePane();
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    diff->diffSpec = DiffSpec{"/w/z.c", DiffBase::head()};
    // Marks the diff tab as holding the loaded text of /w/z.c, so that its changed text counts as
    // an unsaved edit of that file.
    diff->documentBufferLoaded = true;
    diff->text = "edited";
    auto a = documentTab("/w/a.c");
    a->text = "changed";
    // A second tab of the same path with other text: the path must be listed once, and the text
    // must come from the earlier tab, "changed".
    auto again = documentTab("/w/a.c");
    again->text = "changed too";
    // This tab has unsaved text but no path, so it can't appear in a list of files.
    auto untitled = std::make_shared<EditorTab>(TabKind::Document);
    untitled->isUntitled = true;
    untitled->text = "draft";
    // Generated output (a commit's patch) typed into is no file of the
    // workspace: a search of its files never lists it.
    auto generated = documentTab("/w/7a940985 change 0.diff");
    generated->transient = true;
    generated->text = "typed into";
    // The diff stands first in the pane and its file still comes last in the result, so the order
    // follows the kind of tab and not its position.
    pane->setTabs({diff, a, again, untitled, generated});
    EXPECT_EQ(model->unsavedBufferURLs(), (std::vector<std::string>{"/w/a.c", "/w/z.c"}));
    EXPECT_EQ(model->unsavedBufferText("/w/a.c"), "changed");
}

} // namespace
} // namespace tamb
