// The context menus of tabs and links as plain entries: which entries show,
// which are enabled, and what the enabled ones do.

#include "workspace/tests/AppModelSupport.h"
#include "foundation/SettingsDefaults.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "workspace-tools/FileNode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

using namespace workspace_test;

// Searches depth first and returns a pointer into `entries`, so the list must outlive the result.
// A call such as find(w.menu(tab), title)->action() is sound because the temporary list lives
// until the end of the full expression. The result is null when no title matches, so a bare
// dereference relies on the entry being in the menu, enabled or not.
const DocMenuEntry *find(const std::vector<DocMenuEntry> &entries, const std::string &title)
{
    for (const DocMenuEntry &entry : entries) {
        // A submenu is compared by its own title before its contents are searched, so "Close
        // Multiple" yields the submenu itself and "Close Other Tabs" the entry within it.
        if (entry.title == title && entry.kind != DocMenuEntry::Kind::Separator) return &entry;
        if (entry.kind == DocMenuEntry::Kind::Submenu)
            if (const DocMenuEntry *inner = find(entry.entries, title)) return inner;
    }
    return nullptr;
}

// The titles in order, "-" for a separator, "[...]" around a submenu.
std::string outline(const std::vector<DocMenuEntry> &entries)
{
    std::string text;
    for (const DocMenuEntry &entry : entries) {
        // The separator goes before each entry but the first: two items around a separator read
        // "A, -, B", and a submenu reads "B [C, D]".
        if (!text.empty()) text += ", ";
        if (entry.kind == DocMenuEntry::Kind::Separator) text += "-";
        else if (entry.kind == DocMenuEntry::Kind::Submenu) text += entry.title + " [" + outline(entry.entries) + "]";
        else text += entry.title;
    }
    return text;
}

// The members are built in the order they are declared: `world` must stay first because `root` is
// made from its folder. The hooks capture `this`, so a window has to stay where it was built; each
// test keeps one as a local.
struct MenuWindow {
    ModelWorld world{"tabmenu"};
    std::string root = world.folder + "/project";
    std::shared_ptr<AppModel> model;
    std::shared_ptr<EditorPane> pane;
    std::string copied;
    std::vector<std::string> shown;

    MenuWindow()
    {
        // The folder and its files are made before openFolder, so the model finds them when it
        // opens the project.
        std::filesystem::create_directories(root);
        // The unnamed stream is closed at the end of the statement, which puts the text on disk
        // before the next step.
        std::ofstream(root + "/notes.txt") << "notes\n";
        std::ofstream(root + "/README.md") << "# readme\n";
        // This file lies beside the project folder, not in it, for the test of a path outside the
        // workspace.
        std::ofstream(world.folder + "/outside.txt") << "outside\n";
        model = world.makeModel();
        // The hooks record instead of touching the desktop: `copied` keeps the last text alone,
        // while `shown` gathers every path in order.
        model->hooks.writePasteboardText = [this](const std::string &text) { copied = text; };
        model->hooks.showInFileManager = [this](const std::string &path) { shown.push_back(path); };
        EXPECT_TRUE(model->openFolder(root));
        // The world's step queues run nothing by themselves, so what opening the folder queued is
        // run here, before the pane is taken.
        world.settle();
        pane = model->activePane();
    }
    // Adds a tab at the end of the pane without reading the file. Its text is set equal to its
    // saved text, so it starts without unsaved changes, even though the file on disk holds
    // something else.
    std::shared_ptr<EditorTab> document(const std::string &path, bool active = true)
    {
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = AppModel::canonicalURL(path);
        tab->text = tab->savedText = "text\n";
        // `auto` makes a copy of the list; the pane sees the new tab once setTabs hands the copy
        // back.
        auto tabs = pane->tabs();
        tabs.push_back(tab);
        pane->setTabs(tabs);
        if (active) model->selectTab(pane, tab);
        return tab;
    }
    // Builds the entries anew on each call. Lists built earlier keep the titles and check marks
    // they had, so a test asks again after an action. `strip` chooses between the tab strip's menu
    // and the pane title's shorter one.
    std::vector<DocMenuEntry> menu(const std::shared_ptr<EditorTab> &tab, bool strip = true)
    {
        return model->panesAndTabs().tabMenuEntries(pane, tab, strip);
    }
};

TEST(TabMenu, ALoneSavedTabOffersOnlyToCloseItAndTheSavedOnes)
{
    MenuWindow w;
    const auto notes = w.document(w.root + "/notes.txt");
    // The loop walks a copy because closeTab changes the pane's own list.
    for (const auto &tab : std::vector(w.pane->tabs()))
        if (tab != notes) w.model->documents().closeTab(tab);
    const auto entries = w.menu(notes);
    EXPECT_FALSE(find(entries, "Close Other Tabs")->enabled);
    EXPECT_FALSE(find(entries, "Close Tabs to the Right")->enabled);
    EXPECT_FALSE(find(entries, "Close Tabs to the Left")->enabled);
    // The lone tab is itself a saved one, so this entry stays enabled where the three around it
    // have no other tab to close. That one entry also gives the submenu its enabled item.
    EXPECT_TRUE(find(entries, "Close Saved Tabs")->enabled);
    EXPECT_TRUE(find(entries, "Close Multiple")->hasEnabledItem());
    // Disabled entries stay in the menu, so the outline checks the layout whatever is enabled.
    EXPECT_EQ(outline(entries),
              "Close Tab, Close Multiple [Close Other Tabs, Close Saved Tabs, Close Tabs to the Right, Close Tabs to "
              "the Left], -, Move to Next Pane, Open in Other Pane, Open Preview in Other Pane, -, Copy Name, Copy "
              "Path, Copy Relative Path, -, Save, Rename…, Move…, Move to Trash, -, Reveal in Sidebar, Open in "
              "Terminal, Show in File Manager");
    EXPECT_FALSE(find(entries, "Save")->enabled) << "a saved file without changes";
    // rfind with position 0 looks at the start alone, so a result of 0 means the outline begins
    // with this text: no "Close Multiple" follows "Close Tab" here.
    EXPECT_EQ(outline(w.menu(notes, false)).rfind("Close Tab, -, Copy Name", 0), 0u) << "the pane title's menu";
}

TEST(TabMenu, APreviewableDocumentGetsNoSeparatorBeforeItsPreviewEntry)
{
    MenuWindow w;
    const auto readme = w.document(w.root + "/README.md");
    const auto entries = w.menu(readme);
    // The search text spans neighbouring entries, so a "-" between the two preview entries would
    // make it fail.
    EXPECT_NE(outline(entries).find("Open Preview in Other Pane, Show Preview, -, Copy Name"), std::string::npos)
        << outline(entries);
    EXPECT_TRUE(find(entries, "Open Preview in Other Pane")->enabled);
}

TEST(TabMenu, AnUntitledDocumentCanOnlyBeSaved)
{
    MenuWindow w;
    w.model->newUntitledTab(w.pane);
    const auto untitled = w.pane->activeTab();
    ASSERT_TRUE(w.pane->isUntitled());
    const auto entries = w.menu(untitled);
    EXPECT_TRUE(find(entries, "Save")->enabled);
    // An untitled document has no path yet. The entries that need one are still listed, switched
    // off, which is why find can be dereferenced for each title.
    for (const char *title : {"Rename…", "Move…", "Move to Trash", "Copy Name", "Copy Path", "Copy Relative Path",
                              "Reveal in Sidebar", "Open in Terminal", "Show in File Manager", "Open in Other Pane"})
        EXPECT_FALSE(find(entries, title)->enabled) << title;
}

TEST(TabMenu, AFileOutsideTheFolderHasNoRelativePathButAPlaceOnDisk)
{
    MenuWindow w;
    const auto outside = w.document(w.world.folder + "/outside.txt");
    const auto entries = w.menu(outside);
    // Both entries need a place inside the opened folder, which this file lacks; those below need
    // just a path.
    EXPECT_FALSE(find(entries, "Copy Relative Path")->enabled);
    EXPECT_FALSE(find(entries, "Reveal in Sidebar")->enabled);
    // The assertion ends the test before the action of a disabled entry would be called.
    ASSERT_TRUE(find(entries, "Copy Path")->enabled);
    find(entries, "Copy Path")->action();
    EXPECT_EQ(w.copied, AppModel::canonicalURL(w.world.folder + "/outside.txt"));
    find(entries, "Copy Name")->action();
    EXPECT_EQ(w.copied, "outside.txt");
    find(entries, "Show in File Manager")->action();
    // Comparing the whole list also proves that the file manager was asked exactly once.
    EXPECT_EQ(w.shown, std::vector<std::string>{*outside->url});
}

TEST(TabMenu, OpenInTerminalOpensTheFilesFolderAsTheShellsDirectory)
{
    MenuWindow w;
    // Stays empty unless the model asks for a session, so the comparison below also proves that
    // the factory was called.
    std::optional<std::string> asked;
    w.model->makeTerminalSession = [&](const TerminalSessionRequest &request) -> std::shared_ptr<TerminalTabSession> {
        asked = request.workingDirectory;
        // Even with no session to hold, the model adds a terminal tab and makes it active, as the
        // last two checks show.
        return nullptr;
    };
    const auto notes = w.document(w.root + "/notes.txt");
    const size_t before = w.pane->tabs().size();
    find(w.menu(notes), "Open in Terminal")->action();
    EXPECT_EQ(asked, AppModel::canonicalURL(w.root));
    EXPECT_EQ(w.pane->tabs().size(), before + 1);
    EXPECT_EQ(w.pane->activeTab()->kind, TabKind::Terminal);
}

TEST(TabMenu, ADiffTabShowsWhetherWhitespaceIsHiddenAndFlipsIt)
{
    MenuWindow w;
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    diff->diffSpec = DiffSpec{AppModel::canonicalURL(w.root + "/notes.txt"), DiffBase::head()};
    w.pane->setTabs({diff});
    w.model->selectTab(w.pane, diff);
    int reloads = 0;
    // Set after the tab is selected, so the count covers the reload caused by the menu entry and
    // nothing from the selection.
    w.model->hooks.loadDiff = [&](const std::shared_ptr<EditorTab> &) { ++reloads; };
    auto entries = w.menu(diff);
    EXPECT_NE(outline(entries).find("-, Show File, Hide Whitespace, -, Copy Name"), std::string::npos) << outline(entries);
    EXPECT_FALSE(find(entries, "Hide Whitespace")->checked);
    find(entries, "Hide Whitespace")->action();
    // Reads the choice back from the world's defaults, which shows that it is stored as a setting
    // and not just held by this tab.
    EXPECT_TRUE(boolDefault(*w.world.defaults, "diffIgnoresWhitespace", false));
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(find(w.menu(diff), "Hide Whitespace")->checked);
}

// A chat that continues a stored conversation.
struct StoredChat final : RecordedChat {
    using RecordedChat::RecordedChat;
    // The id that the Bookmark entry toggles: "c-42" in the test below ends up in hubBookmarks.
    std::string conversationID() const override { return conversation; }
    bool canFork() const override { return true; }
};

TEST(TabMenu, AChatTabIsBookmarkedAndForkedFromItsMenu)
{
    MenuWindow w;
    auto chats = std::make_shared<RecordedChats>();
    w.model->chats = chats;
    auto chat = std::make_shared<EditorTab>(TabKind::Assistant);
    chat->assistantState = std::make_shared<StoredChat>("c-42");
    w.pane->setTabs({chat});
    w.model->selectTab(w.pane, chat);
    std::shared_ptr<EditorTab> forked;
    // Adds the fork to the pane but doesn't select it, so the last check of the test shows that
    // the model makes the returned tab active.
    w.model->hooks.forkAssistantTab = [&](const std::shared_ptr<EditorTab> &, const std::shared_ptr<EditorPane> &pane) {
        forked = std::make_shared<EditorTab>(TabKind::Assistant);
        auto tabs = pane->tabs();
        tabs.push_back(forked);
        pane->setTabs(tabs);
        return forked;
    };
    auto entries = w.menu(chat);
    EXPECT_NE(outline(entries).find("-, Bookmark, Bookmark and Close, Fork"), std::string::npos) << outline(entries);
    EXPECT_TRUE(find(entries, "Bookmark and Close")->isAlternate);
    find(entries, "Bookmark")->action();
    EXPECT_EQ(chats->hubBookmarks, std::vector<std::string>{"c-42"});
    // The title follows the bookmark's state, so a rebuilt menu must hold the entry under its
    // other name; a null pointer fails the check.
    EXPECT_TRUE(find(w.menu(chat), "Remove Bookmark"));
    find(entries, "Fork")->action();
    ASSERT_TRUE(forked);
    EXPECT_EQ(w.pane->activeTabID(), forked->id);
}

TEST(TabMenu, ATerminalWithoutADirectoryHasItsDirectoryItemsOff)
{
    MenuWindow w;
    auto terminal = std::make_shared<EditorTab>(TabKind::Terminal);
    w.pane->setTabs({terminal});
    // The tab has neither a session nor a directory, so there is no path for these entries to work
    // on.
    const auto entries = w.model->panesAndTabs().terminalDirectoryMenuEntries(terminal);
    EXPECT_EQ(outline(entries),
              "Copy Directory Name, Copy Working Directory, Copy Relative Path, -, Reveal in Sidebar, Show in File "
              "Manager");
    for (const DocMenuEntry &entry : entries) {
        // Separators are passed over, since being enabled has a meaning for items alone.
        if (entry.kind == DocMenuEntry::Kind::Item) {
            EXPECT_FALSE(entry.enabled) << entry.title;
        }
    }
}

// One link and the kind of target expected for it; an empty kind means that the link leads
// nowhere.
struct LinkCase {
    const char *link;
    std::optional<AppModelPanes::ProseLinkTarget::Kind> kind;
};

TEST(LinkMenu, LinksAreWebMailOrFilesOfTheWorkspace)
{
    MenuWindow w;
    using Kind = AppModelPanes::ProseLinkTarget::Kind;
    // The rows cover spaces around a link, a scheme in capitals, ftp and ftps counted as web, and
    // a file link with a line fragment, "#L3", that still finds notes.txt. A blank link and a file
    // that doesn't exist give no target.
    const std::vector<LinkCase> rows = {
        {"  https://example.com/a  ", Kind::Web}, {"MAILTO:someone@example.com", Kind::Mail},
        {"ftp://files.example.com/x", Kind::Web}, {"ftps://files.example.com/x", Kind::Web},
        {"notes.txt#L3", Kind::File},            {"   ", std::nullopt},
        {"missing.txt", std::nullopt},
    };
    // Puts a document from the project folder in front, so that the bare name notes.txt has a
    // folder to be found in.
    w.document(w.root + "/README.md");
    for (const LinkCase &row : rows) {
        const auto target = w.model->panesAndTabs().proseLinkTarget(row.link, *w.pane);
        // A missing target becomes an empty optional, so one comparison serves both the links that
        // resolve and those that don't.
        EXPECT_EQ(target ? std::optional(target->kind) : std::nullopt, row.kind) << row.link;
    }
    EXPECT_TRUE(w.model->panesAndTabs().proseLinkMenuEntries("   ", w.pane).empty());
    const auto mail = w.model->panesAndTabs().proseLinkMenuEntries("mailto:a%20b@example.com", w.pane);
    EXPECT_EQ(outline(mail), "New Email, Copy Email Address");
    find(mail, "Copy Email Address")->action();
    // The scheme is dropped and "%20" decoded before the address is copied.
    EXPECT_EQ(w.copied, "a b@example.com");
    const auto file = w.model->panesAndTabs().proseLinkMenuEntries("notes.txt", w.pane);
    EXPECT_EQ(outline(file).rfind("Open, Open in Other Pane, -, Copy Name", 0), 0u) << outline(file);
}

} // namespace
} // namespace tamb
