/*
 * Checks how tabs and the pane that shows them divide the work. A tab stores text, saved text and
 * view state; the pane holds the live document of the active tab and hands it back only when asked
 * to save. Around that come change signals, where a new tab is inserted, titles, and two requests
 * that wait: focus for a view that has not registered yet, and a reveal for a document that has
 * not been opened yet.
 */
#include <gtest/gtest.h>

#include "editor/model/EditorPane.h"
#include "editor/model/TabContent.h"

namespace tamb {
namespace {

// Builds a document tab that is dirty exactly when text and saved differ. A tab without a URL
// counts as untitled, which is read from tab->url because the argument has been moved from by
// then.
std::shared_ptr<EditorTab> documentTab(std::optional<std::string> url, std::string text, std::string saved)
{
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = std::move(url);
    tab->isUntitled = !tab->url;
    tab->text = std::move(text);
    tab->savedText = std::move(saved);
    return tab;
}

TEST(EditorTab, DirtyAndUnsavedTextByKind)
{
    struct Row {
        const char *name;
        std::shared_ptr<EditorTab> tab;
        bool dirty;
        std::optional<std::string> unsaved;
    };
    // Its saved text has not been loaded, so there is nothing to compare the edit with: the tab is
    // not dirty, yet the edit is still reported as unsaved text and is not lost.
    auto diffUnloaded = std::make_shared<EditorTab>(TabKind::Diff);
    diffUnloaded->diffSpec = DiffSpec{"/w/a.c", DiffBase::head()};
    diffUnloaded->text = "edited";
    auto diffLoaded = std::make_shared<EditorTab>(TabKind::Diff);
    diffLoaded->diffSpec = DiffSpec{"/w/a.c", DiffBase::head()};
    diffLoaded->documentBufferLoaded = true;
    diffLoaded->text = "edited";
    diffLoaded->savedText = "saved";
    // The last column tells an empty string from no value: an empty untitled tab still has unsaved
    // text, namely "", while a clean file and a terminal have none.
    const Row rows[] = {
        {"empty untitled", documentTab(std::nullopt, "", ""), false, std::string()},
        {"typed untitled", documentTab(std::nullopt, "x", ""), true, std::string("x")},
        {"clean file", documentTab("/w/a.c", "a", "a"), false, std::nullopt},
        {"edited file", documentTab("/w/a.c", "b", "a"), true, std::string("b")},
        {"unloaded diff", diffUnloaded, false, std::string("edited")},
        {"loaded diff", diffLoaded, true, std::string("edited")},
        {"terminal", std::make_shared<EditorTab>(TabKind::Terminal), false, std::nullopt},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.tab->isDirty(), row.dirty) << row.name;
        EXPECT_EQ(row.tab->unsavedText(), row.unsaved) << row.name;
    }
}

TEST(EditorTab, PreviewScrollStoredRoundedFromOnePoint)
{
    EditorTab tab(TabKind::Document);
    // An offset below one point counts as the top and gives no value; 120.6 is rounded to 121, not
    // cut to 120.
    tab.previewScrollY = 0.4;
    EXPECT_EQ(tab.persistedPreviewScrollY(), std::nullopt);
    tab.previewScrollY = 120.6;
    EXPECT_EQ(tab.persistedPreviewScrollY(), 121);
}

TEST(EditorPane, ActiveDocumentLivesInThePaneUntilSavedBack)
{
    EditorPane pane;
    EXPECT_TRUE(pane.isDocumentActive());
    auto a = documentTab("/w/a.c", "one", "one");
    auto b = documentTab("/w/b.c", "two", "two");
    pane.setTabs({a, b});
    pane.setActiveTabID(a->id);
    pane.loadDocument(*a);
    // The edit reaches only the pane. The tab still reads "one" until saveActiveTabState(), so
    // code that reads a->text in between sees the old text.
    pane.setText("one!");
    EXPECT_TRUE(pane.isDirty());
    EXPECT_EQ(a->text, "one");
    EXPECT_EQ(pane.urlForTab(*a), "/w/a.c");
    EXPECT_EQ(pane.urlForTab(*b), "/w/b.c");
    // The pane asks this hook for the view state while saving, so it has to be set before the
    // save; the leading 3 is the cursor that arrives in the tab.
    pane.currentViewState = [] { return FileViewState{3, 10, {{3, 0}}, std::nullopt, std::nullopt}; };
    pane.saveActiveTabState();
    EXPECT_EQ(a->text, "one!");
    EXPECT_EQ(a->viewState.cursor, 3);
    EXPECT_EQ(pane.tabTitle(*a), "a.c");
    EXPECT_EQ(pane.contentKind(*a), 3);

    auto terminal = std::make_shared<EditorTab>(TabKind::Terminal);
    // The list can change while a document is loaded. Making the terminal active ends the
    // document's turn, but its text is let go by clearDocument().
    pane.setTabs({a, b, terminal});
    pane.setActiveTabID(terminal->id);
    EXPECT_FALSE(pane.isDocumentActive());
    EXPECT_EQ(pane.tabTitle(*terminal), "Terminal");
    EXPECT_EQ(pane.urlForTab(*terminal), std::nullopt);
    pane.clearDocument();
    EXPECT_FALSE(pane.hasDocument());
}

TEST(EditorPane, ChangeSignalsOnlyOnChange)
{
    EditorPane pane;
    int tabs = 0, active = 0;
    auto c1 = pane.tabsChanged.connect([&] { ++tabs; });
    auto c2 = pane.activeTabChanged.connect([&] { ++active; });
    auto tab = documentTab(std::nullopt, "", "");
    pane.setTabs({tab});
    // The second call passes an equal list and the second activation the same id, so each signal
    // stays at one.
    pane.setTabs({tab});
    pane.setActiveTabID(tab->id);
    pane.setActiveTabID(tab->id);
    EXPECT_EQ(tabs, 1);
    EXPECT_EQ(active, 1);
}

// A chat whose title is 79 letters and two accented ones: 81 characters but 83 bytes, so a cut
// counted in bytes would fall at a different place.
struct LongChat : AssistantTabChat {
    std::string title() const override
    {
        std::string text(79, 'a');
        text.append("\u00e9\u00e9");
        return text;
    }
    std::string persistedSessionID() override { return "c"; }
    void endForWorkspaceSwitch() override {}
};

// A new tab goes just after the active one, or last while none is active;
// which tab is active stays as it was.
TEST(EditorPane, ATabInsertedAfterTheActiveOneLeavesItActive)
{
    EditorPane pane;
    auto a = documentTab("/w/a.c", "a", "a"), b = documentTab("/w/b.c", "b", "b"), c = documentTab("/w/c.c", "c", "c");
    pane.insertTabAfterActive(a);
    pane.insertTabAfterActive(b);
    EXPECT_EQ(pane.tabs(), (std::vector<std::shared_ptr<EditorTab>>{a, b})) << "none active: each goes last";
    EXPECT_FALSE(pane.activeTabID());
    pane.setActiveTabID(a->id);
    pane.insertTabAfterActive(c);
    EXPECT_EQ(pane.tabs(), (std::vector<std::shared_ptr<EditorTab>>{a, c, b}));
    EXPECT_EQ(pane.activeTabID(), a->id);
}

TEST(EditorPane, ChatTitleCutAtEightyCharactersNeverInsideOne)
{
    EditorPane pane;
    EditorTab tab(TabKind::Assistant);
    tab.assistantState = std::make_shared<LongChat>();
    std::string expected(79, 'a');
    expected.append("\u00e9\u2026");
    EXPECT_EQ(pane.tabTitle(tab), expected);
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// Walks the order in which a focus request is answered: a content hook comes before the editor,
// and an active tab whose view has not registered a hook has the request kept under its id.
TEST(EditorPaneFocus, FocusGoesToTheActiveTabsContentAndWaitsForAViewToRegister)
{
    EditorPane pane;
    int editor = 0, content = 0, other = 0;
    pane.focusEditor = [&] { ++editor; };
    pane.focusActiveTab();
    EXPECT_EQ(editor, 1) << "no tab: the editor";
    pane.focusActiveContent = [&] { ++content; };
    pane.focusActiveTab();
    EXPECT_EQ(content, 1) << "no tab: an unowned content hook";
    // Removed so that the chat below starts without a hook and its focus request has to wait.
    pane.focusActiveContent = nullptr;

    auto chat = std::make_shared<EditorTab>(TabKind::Assistant);
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    pane.setTabs({chat, diff});
    pane.setActiveTabID(chat->id);
    pane.focusActiveTab();
    EXPECT_EQ(pane.focusOnRegistration, chat->id);
    // Registering answers the waiting request at once, taking content from 1 to 2, and clears it
    // so that it cannot fire twice.
    pane.registerFocusActiveContent(chat->id, [&] { ++content; });
    EXPECT_EQ(content, 2) << "the chat view focused on registering";
    EXPECT_EQ(pane.focusOnRegistration, std::nullopt);
    // The chat is still active, so this registration takes over the hook without running it; other
    // is still 0 until the diff is activated and focused.
    pane.registerFocusActiveContent(diff->id, [&] { ++other; });
    // A hook is cleared only by its owner. Otherwise a view torn down late would remove the hook
    // of the view that replaced it.
    pane.clearFocusActiveContent(chat->id); // an earlier view's clean-up
    EXPECT_EQ(pane.focusActiveContentOwner, diff->id);
    pane.setActiveTabID(diff->id);
    pane.focusActiveTab();
    EXPECT_EQ(other, 1);
}

TEST(EditorPaneReveal, AStagedRevealWaitsForItsDocument)
{
    EditorPane pane;
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = "/w/b.c";
    pane.setTabs({tab});
    pane.setActiveTabID(tab->id);
    pane.loadDocument(*tab);
    // The reveal names a.c while the pane shows b.c, so taking it gives nothing and leaves it
    // staged. Once a.c is the opened URL, the same call hands it out and empties the slot.
    pane.pendingReveal = EditorPane::StagedReveal{3, 0, 2, std::nullopt, true, std::nullopt, std::string("/w/a.c")};
    EXPECT_EQ(pane.takeDueReveal(), std::nullopt);
    EXPECT_TRUE(pane.pendingReveal);
    pane.setOpenedURL(std::string("/w/a.c"));
    auto due = pane.takeDueReveal();
    ASSERT_TRUE(due);
    EXPECT_EQ(due->line, 3);
    EXPECT_FALSE(pane.pendingReveal);
}

} // namespace
} // namespace tamb
