// The context menus of tabs, documents, terminals, diffs, chats and links,
// as plain entries the views turn into menus when they show one.

#include "workspace/AppModel.h"

#include "editor/model/TabContent.h"
#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/WhiteSpace.h"
#include "workspace-tools/FileOperations.h"

#include <QtCore/QUrl>

#include <algorithm>

namespace tamb {

namespace {

using Entries = std::vector<DocMenuEntry>;

// Builds menus as lists of entries whose labels and flags are fixed when the list is made, while
// the actions run later. tabMenuEntries adds the closing and moving items, then calls one builder
// by tab kind; the document, terminal and diff builders share pathMenuEntries and
// locationMenuEntries, which the menu for file links uses too. Actions capture this with a weak
// handle to the window's lifetime and do nothing once it has expired. Captured tabs are held
// strongly, so a menu keeps its tab alive, while captured panes are weak and may be gone at the
// click.
void append(Entries &to, Entries more) { to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end())); }

// Replaces a leading ~ by HOME, so with HOME=/home/me the path ~/src becomes /home/me/src. Forms
// such as ~other/src, and any path while HOME is unset, come back unchanged.
std::string expandTilde(const std::string &path)
{
    if (path == "~" || path.starts_with("~/")) {
        const char *home = std::getenv("HOME");
        if (home) return std::string(home) + path.substr(1);
    }
    return path;
}

} // namespace

bool AppModelPanes::canPreview(const EditorTab &tab) const
{
    // Terminals, chats and tabs flagged binary have no preview. A tab without a url passes this
    // test but ends up false at the return below, since there is nothing to derive a preview kind
    // from.
    if ((tab.kind != TabKind::Document && tab.kind != TabKind::Diff) || tab.isBinary) return false;
    std::optional<std::string> url = tab.fileURL();
    if (tab.kind == TabKind::Document) {
        // For a document held by a pane, the pane's answers take over: the active tab's binary
        // state is read from the pane as well, and the pane's url replaces the tab's own.
        if (const auto holder = paneContaining(tab)) {
            if (holder->isActive(tab) && holder->isBinary()) return false;
            url = holder->urlForTab(tab);
        }
    }
    return url && previewKind(*url) != 2;
}

bool AppModelPanes::isNewInGit(const EditorTab &tab) const
{
    // Git has no version of it to compare with (a baseline not read yet
    // says nothing), and the status calls it new.
    if (!tab.gitBaseline || tab.gitBaseline->kind != GitBaseline::Kind::Untracked) return false;
    const std::shared_ptr<EditorPane> holder = paneContaining(tab);
    std::optional<std::string> url = holder ? holder->resolvedURLForTab(tab) : tab.fileURL();
    if (!url || !m_core.root) return false;
    // The status table is looked up by workspace-relative path, so the url is converted first. A
    // file that is missing from the table counts as not new, even when its baseline is untracked.
    const std::string relative = m_window->workspaceRelativePath(*url);
    const auto found = m_window->gitFileStatus().find(relative);
    return found != m_window->gitFileStatus().end() &&
           (found->second == GitStatusKind::Untracked || found->second == GitStatusKind::Added);
}

int AppModelPanes::tabPresentation(const EditorTab *tab) const
{
    // Yields 1 for a diff, 2 for a document whose pane reports a preview kind other than 2, and 0
    // for the rest: no tab, a chat, a terminal, or a document that no pane holds. The returned 2
    // is not the preview kind 2 it is compared with.
    if (!tab) return 0;
    if (tab->kind == TabKind::Diff) return 1;
    if (tab->kind != TabKind::Document) return 0;
    const std::shared_ptr<EditorPane> holder = paneContaining(*tab);
    return holder && holder->previewKind(*tab) != 2 ? 2 : 0;
}

void AppModelPanes::openPreviewInOtherPane(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target)
{
    if (!tab || !canPreview(*tab)) return;
    if (tab->kind == TabKind::Diff) {
        // A diff turns back into its document first, whose preview then
        // opens beside it.
        std::weak_ptr<void> life = m_window->lifetime();
        // The target is kept weakly across the wait. If it goes away meanwhile, the second call
        // gets a null target, the same as when the caller named none. The kind check in the
        // callback keeps that call from coming back into this branch.
        std::weak_ptr<EditorPane> weakTarget = target;
        m_window->morphDiffToDocument(tab, [this, life, weakTarget](const std::shared_ptr<EditorTab> &shown) {
            const auto alive = life.lock();
            const auto targetNow = weakTarget.lock();
            if (alive && shown && shown->kind == TabKind::Document) openPreviewInOtherPane(shown, targetNow);
        });
        return;
    }
    if (tab->kind != TabKind::Document) return;
    // When mirrorDocument hands back no copy, the preview is shown in the tab itself.
    if (std::shared_ptr<EditorTab> copy = m_window->mirrorDocument(tab, std::move(target))) m_window->showPreview(copy);
    else m_window->showPreview(tab);
}

std::vector<DocMenuEntry> AppModelPanes::tabMenuEntries(const std::shared_ptr<EditorPane> &pane,
                                                        const std::shared_ptr<EditorTab> &tab, bool tabStrip)
{
    Entries entries;
    if (!pane || !tab) return entries;
    std::weak_ptr<void> life = m_window->lifetime();
    const auto act = [this, life](std::function<void()> step) {
        return [this, life, step = std::move(step)] {
            if (const auto alive = life.lock()) step();
        };
    };
    const std::optional<std::string> url = pane->urlForTab(*tab);
    const bool preview = canPreview(*tab);
    const bool diffOption = m_window->canShowDiff(*tab);
    // Another pane can take the tab if one already exists or if this one can still be split. A
    // single pane that cannot be split turns off both of the items that open in another pane.
    const bool roomElsewhere = m_core.panes.size() > 1 || canSplitPane(*pane, SplitOrientation::Horizontal);

    entries.push_back(DocMenuEntry::item("Close Tab", "xmark", true, act([this, tab] { m_window->requestCloseTabs({tab}); })));
    if (tabStrip) {
        Entries multiple;
        multiple.push_back(DocMenuEntry::item("Close Other Tabs", "rectangle.on.rectangle.slash", pane->tabs().size() > 1,
                                              act([this, tab] { m_window->closeOtherTabs(tab); })));
        multiple.push_back(DocMenuEntry::item("Close Saved Tabs", "rectangle.badge.checkmark", !m_window->savedTabs(tab).empty(),
                                              act([this, tab] { m_window->closeSavedTabs(tab); })));
        multiple.push_back(DocMenuEntry::item("Close Tabs to the Right", "arrow.right.to.line", m_window->canCloseTabsToTheRight(tab),
                                              act([this, tab] { m_window->closeTabsToTheRight(tab); })));
        multiple.push_back(DocMenuEntry::item("Close Tabs to the Left", "arrow.left.to.line", m_window->canCloseTabsToTheLeft(tab),
                                              act([this, tab] { m_window->closeTabsToTheLeft(tab); })));
        entries.push_back(DocMenuEntry::submenu("Close Multiple", "rectangle.on.rectangle.slash", std::move(multiple)));
        entries.push_back(DocMenuEntry::separator());
        entries.push_back(DocMenuEntry::item("Move to Next Pane", "rectangle.righthalf.inset.filled.arrow.right", true,
                                             act([this, tab] { moveTabToOtherPane(tab); })));
        entries.push_back(DocMenuEntry::item("Open in Other Pane", "rectangle.split.2x1",
                                             tab->kind == TabKind::Document && url && roomElsewhere,
                                             act([this, tab] { m_window->mirrorDocument(tab, nullptr); })));
        entries.push_back(DocMenuEntry::item("Open Preview in Other Pane", "doc.richtext", preview && roomElsewhere,
                                             act([this, tab] { openPreviewInOtherPane(tab); })));
    }
    // documentTabMenuEntries puts its preview and diff items first and a separator of its own
    // after them. Leaving this separator out keeps those items in the group above; a document with
    // neither gets its separator here.
    if (!(tab->kind == TabKind::Document && (preview || diffOption))) entries.push_back(DocMenuEntry::separator());
    switch (tab->kind) {
    case TabKind::Document: append(entries, documentTabMenuEntries(pane, tab)); break;
    case TabKind::Assistant: append(entries, assistantTabMenuEntries(pane, tab)); break;
    case TabKind::Terminal: append(entries, terminalDirectoryMenuEntries(tab)); break;
    case TabKind::Diff: append(entries, diffTabMenuEntries(tab)); break;
    }
    return entries;
}

std::vector<DocMenuEntry> AppModelPanes::documentTabMenuEntries(const std::shared_ptr<EditorPane> &pane,
                                                                const std::shared_ptr<EditorTab> &tab)
{
    Entries entries;
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorPane> weakPane = pane;
    const auto act = [this, life](std::function<void()> step) {
        return [this, life, step = std::move(step)] {
            if (const auto alive = life.lock()) step();
        };
    };
    const std::optional<std::string> url = pane->urlForTab(*tab);
    // For the active tab, the untitled and dirty states are read from the pane; for a tab in the
    // background they come from the tab itself. canPreview treats the binary state in a similar
    // way.
    const bool active = pane->isActive(*tab);
    const bool untitled = active ? pane->isUntitled() : tab->isUntitled;
    const bool preview = canPreview(*tab);
    const bool diffOption = tab->gitDiffOnDisk() || isNewInGit(*tab);
    const bool dirty = active ? pane->isDirty() : tab->isDirty();

    if (preview) {
        const bool showing = pane->previewKind(*tab) != 2;
        entries.push_back(DocMenuEntry::item(showing ? "Show Source" : "Show Preview",
                                             showing ? "doc.plaintext" : "doc.richtext", true,
                                             act([this, tab, weakPane] {
                                                 const auto holder = weakPane.lock();
                                                 if (!holder) return;
                                                 m_window->selectTab(holder, tab, true);
                                                 // The preview state is read again after the tab is
                                                 // selected, so the click acts on what shows then and
                                                 // not on the label. If the tab went from source to
                                                 // preview while the menu was open, the click shows
                                                 // the source.
                                                 const auto now = paneContaining(*tab);
                                                 if (now && now->previewKind(*tab) != 2) m_window->showSource(tab, true);
                                                 else m_window->showPreview(tab);
                                             })));
    }
    if (diffOption) {
        entries.push_back(DocMenuEntry::item("Show Diff", "plusminus", true, act([this, tab, weakPane] {
                                                 if (const auto holder = weakPane.lock()) m_window->selectTab(holder, tab, true);
                                                 m_window->morphTabToDiff(tab);
                                             })));
    }
    if (preview || diffOption) entries.push_back(DocMenuEntry::separator());
    append(entries, pathMenuEntries(url, "Copy Name", "Copy Path"));
    entries.push_back(DocMenuEntry::separator());
    // An untitled document can be saved without being dirty, while one with a url must have
    // changes. saveActiveDocument takes no tab, so this tab is selected first; otherwise a menu
    // opened on a background tab would save another document.
    entries.push_back(DocMenuEntry::item("Save", "square.and.arrow.down", untitled || (url && dirty),
                                         act([this, tab, weakPane] {
                                             if (const auto holder = weakPane.lock()) m_window->selectTab(holder, tab, true);
                                             m_window->saveActiveDocument();
                                         })));
    // The steps run in order: the pane becomes active, the sidebar opens and the file is revealed
    // in it, and then beginRename is called on that same file.
    entries.push_back(DocMenuEntry::item("Rename…", "pencil", url.has_value(), act([this, url, weakPane] {
                                             if (!url) return;
                                             if (const auto holder = weakPane.lock()) m_window->activatePane(holder);
                                             m_window->uncollapseSidebar();
                                             m_window->revealInSidebar(*url);
                                             m_window->beginRename(*url);
                                         })));
    entries.push_back(DocMenuEntry::item("Move…", "arrow.forward.folder", url.has_value(),
                                         act([this, url] { m_window->beginMove(url); })));
    entries.push_back(DocMenuEntry::item("Move to Trash", "trash", url.has_value(),
                                         act([this, url] { m_window->requestTrash(url); })));
    entries.push_back(DocMenuEntry::separator());
    append(entries, locationMenuEntries(url, true));
    return entries;
}

std::vector<DocMenuEntry> AppModelPanes::assistantTabMenuEntries(const std::shared_ptr<EditorPane> &pane,
                                                                 const std::shared_ptr<EditorTab> &tab)
{
    Entries entries;
    // A chat tab shown for the first time in a menu gets its chat here.
    if (!tab->assistantState && m_chats) tab->assistantState = m_chats->newChat();
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorPane> weakPane = pane;
    const std::shared_ptr<AssistantTabChat> chat = tab->assistantState;
    // The ID is captured as it is when the menu is built. A chat without one yields an empty
    // string, which never counts as bookmarked and makes the toggle return early.
    const std::string conversation = chat ? chat->conversationID() : "";
    const std::vector<std::string> bookmarks = m_chats ? m_chats->bookmarks() : std::vector<std::string>{};
    const bool bookmarked = !conversation.empty() &&
                            std::find(bookmarks.begin(), bookmarks.end(), conversation) != bookmarks.end();
    const auto toggle = [this, life, conversation] {
        const auto alive = life.lock();
        if (!alive || conversation.empty() || !m_chats) return;
        m_chats->toggleBookmark(conversation);
        m_window->persistAssistantSessions();
    };
    entries.push_back(DocMenuEntry::item(bookmarked ? "Remove Bookmark" : "Bookmark",
                                         bookmarked ? "bookmark.slash" : "bookmark", true, toggle));
    // The bookmark is toggled and the sessions persisted before the close is requested. With an
    // empty conversation ID the toggle does nothing, and the tab is still asked to close.
    entries.push_back(DocMenuEntry::item(bookmarked ? "Remove Bookmark and Close" : "Bookmark and Close",
                                         bookmarked ? "bookmark.slash" : "bookmark", true,
                                         [this, life, toggle, tab] {
                                             toggle();
                                             if (const auto alive = life.lock()) m_window->requestCloseTabs({tab});
                                         },
                                         true));
    entries.push_back(DocMenuEntry::item("Fork", "arrow.triangle.branch", chat && chat->canFork(), [this, life, weakPane, tab] {
        const auto alive = life.lock();
        const auto holder = weakPane.lock();
        // Forking needs the pane as well as the window, and the hook may be unset or return no
        // tab; in each of these cases no tab is selected here.
        if (!alive || !holder || !m_hooks.forkAssistantTab) return;
        if (const auto fork = m_hooks.forkAssistantTab(tab, holder)) m_window->selectTab(holder, fork, true);
    }));
    return entries;
}

std::vector<DocMenuEntry> AppModelPanes::terminalDirectoryMenuEntries(const std::shared_ptr<EditorTab> &tab)
{
    std::optional<std::string> directory;
    if (tab && tab->terminalSession) {
        // The session's current directory comes first, and the one it started in fills in while
        // the current one is unknown. Without a session the directory stays empty and the entries
        // below are built with no url.
        directory = tab->terminalSession->currentDirectory();
        if (!directory) directory = tab->terminalSession->startDirectory();
        if (directory) directory = expandTilde(*directory);
    }
    Entries entries = pathMenuEntries(directory, "Copy Directory Name", "Copy Working Directory");
    entries.push_back(DocMenuEntry::separator());
    append(entries, locationMenuEntries(directory, false));
    return entries;
}

std::vector<DocMenuEntry> AppModelPanes::diffTabMenuEntries(const std::shared_ptr<EditorTab> &tab)
{
    Entries entries;
    std::weak_ptr<void> life = m_window->lifetime();
    std::optional<std::string> url = tab->url;
    // The tab's own url comes first; the one in the diff's spec is the fallback for the path and
    // location items.
    if (!url && tab->diffSpec) url = tab->diffSpec->url;
    entries.push_back(DocMenuEntry::item("Show File", "doc.plaintext", true, [this, life, tab] {
        const auto alive = life.lock();
        if (!alive) return;
        if (const auto holder = paneContaining(*tab)) m_window->selectTab(holder, tab, true);
        // The source is asked for on this tab at once and again on the tab passed to the callback,
        // so the document that replaces the diff is shown as source and not as a preview.
        m_window->showSource(tab, true);
        m_window->morphDiffToDocument(tab, [this, life](const std::shared_ptr<EditorTab> &shown) {
            if (const auto alive = life.lock()) m_window->showSource(shown, true);
        });
    }));
    // The last argument is the setting's value at the time the menu is built, false when none is
    // stored. The action flips the setting, and the next menu reads it afresh.
    entries.push_back(DocMenuEntry::item("Hide Whitespace", "tamb.hideWhitespace", true,
                                         [this, life] {
                                             if (const auto alive = life.lock()) m_window->flipDiffIgnoresWhitespace();
                                         },
                                         false, boolDefault(*m_core.services.defaults, "diffIgnoresWhitespace", false)));
    entries.push_back(DocMenuEntry::separator());
    append(entries, pathMenuEntries(url, "Copy Name", "Copy Path"));
    entries.push_back(DocMenuEntry::separator());
    append(entries, locationMenuEntries(url, true));
    return entries;
}

std::vector<DocMenuEntry> AppModelPanes::pathMenuEntries(const std::optional<std::string> &url, const std::string &nameTitle,
                                                         const std::string &pathTitle)
{
    Entries entries;
    std::weak_ptr<void> life = m_window->lifetime();
    // The entry is made even without a url, with a false flag. The action tests the url again
    // before it dereferences it, and also that the pasteboard hook is set.
    entries.push_back(DocMenuEntry::item(nameTitle, std::nullopt, url.has_value(), [this, life, url] {
        const auto alive = life.lock();
        if (alive && url && m_hooks.writePasteboardText) m_hooks.writePasteboardText(lastPathComponent(*url));
    }));
    entries.push_back(DocMenuEntry::item(pathTitle, std::nullopt, url.has_value(), [this, life, url] {
        if (const auto alive = life.lock(); alive && url) m_window->copyPath(*url);
    }));
    // A relative path needs a root to start from, so the file has to lie in the workspace. The url
    // is made canonical before it is passed on.
    entries.push_back(DocMenuEntry::item("Copy Relative Path", std::nullopt, url && m_window->isInWorkspace(*url), [this, life, url] {
        if (const auto alive = life.lock(); alive && url) m_window->copyRelativePath(AppModel::canonicalURL(*url));
    }));
    return entries;
}

std::vector<DocMenuEntry> AppModelPanes::locationMenuEntries(const std::optional<std::string> &url, bool withTerminal)
{
    Entries entries;
    std::weak_ptr<void> life = m_window->lifetime();
    entries.push_back(DocMenuEntry::item("Reveal in Sidebar", "sidebar.left", url && m_window->isInWorkspace(*url), [this, life, url] {
        if (const auto alive = life.lock(); alive && url) m_window->revealInSidebar(*url);
    }));
    // Terminal tabs pass false, so their own menu has no item for opening a terminal. The new
    // terminal goes to the pane that is active at the click, which need not be the one the menu
    // came from.
    if (withTerminal) {
        entries.push_back(DocMenuEntry::item("Open in Terminal", "terminal", url.has_value(), [this, life, url] {
            const auto alive = life.lock();
            if (!alive || !url) return;
            // The folder is the shell's working directory, never part of a
            // command line.
            addTerminalTab(m_window->activePane(), FileOperations::containingDirectory(*url));
            m_window->persistTabs();
        }));
    }
    entries.push_back(DocMenuEntry::item("Show in File Manager", "folder", url.has_value(), [this, life, url] {
        const auto alive = life.lock();
        if (alive && url && m_hooks.showInFileManager) m_hooks.showInFileManager(*url);
    }));
    return entries;
}

std::optional<AppModelPanes::ProseLinkTarget> AppModelPanes::proseLinkTarget(const std::string &link, const EditorPane &pane) const
{
    const std::string bare(trimmed(link, WhiteSpace::SpacesAndTabs));
    if (bare.empty()) return std::nullopt;
    // If strict parsing rejects the link, the scheme stays empty and the text is tried as a file
    // path. A link such as docs/a.md parses but has no scheme, so it takes the same way. HTTPS in
    // capitals is lowered before the comparison.
    const QUrl parsed(QString::fromStdString(bare), QUrl::StrictMode);
    const std::string scheme = parsed.isValid() ? parsed.scheme().toLower().toStdString() : std::string();
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp" || scheme == "ftps")
        return ProseLinkTarget{scheme == "mailto" ? ProseLinkTarget::Kind::Mail : ProseLinkTarget::Kind::Web,
                               parsed.toString().toStdString()};
    if (const std::optional<std::string> file = m_window->fileLinkPath(bare, pane))
        return ProseLinkTarget{ProseLinkTarget::Kind::File, *file};
    return std::nullopt;
}

std::vector<DocMenuEntry> AppModelPanes::proseLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane)
{
    Entries entries;
    if (!pane) return entries;
    const std::optional<ProseLinkTarget> target = proseLinkTarget(link, *pane);
    if (!target) return entries;
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorPane> weakPane = pane;
    // copy and open each return an action that owns its text, since target is local to this call
    // and gone by the time a menu item is chosen.
    const auto copy = [this, life](std::string text) {
        return [this, life, text = std::move(text)] {
            if (const auto alive = life.lock(); alive && m_hooks.writePasteboardText) m_hooks.writePasteboardText(text);
        };
    };
    const auto open = [this, life](std::string url) {
        return [this, life, url = std::move(url)] {
            if (const auto alive = life.lock(); alive && m_hooks.openExternalURL) m_hooks.openExternalURL(url);
        };
    };
    switch (target->kind) {
    case ProseLinkTarget::Kind::Web:
        entries.push_back(DocMenuEntry::item("Open Link", "safari", true, open(target->url)));
        entries.push_back(DocMenuEntry::item("Copy Link", "link", true, copy(target->url)));
        break;
    case ProseLinkTarget::Kind::Mail: {
        std::string address = target->url;
        // The seven characters of mailto: are cut off, and percent escapes are decoded, so %2B is
        // copied as a plus sign. The mail item keeps the full url, and the undecoded address is
        // the fallback if decoding gives an empty string.
        if (address.starts_with("mailto:")) address = address.substr(7);
        const QString decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(address));
        entries.push_back(DocMenuEntry::item("New Email", "envelope", true, open(target->url)));
        entries.push_back(DocMenuEntry::item("Copy Email Address", std::nullopt, true,
                                             copy(decoded.isEmpty() ? address : decoded.toStdString())));
        break;
    }
    case ProseLinkTarget::Kind::File: {
        // The original link is passed on and not the resolved path, so openLink gets the same text
        // and pane that proseLinkTarget was given. If that pane has closed, the click does
        // nothing.
        const auto follow = [this, life, weakPane, link](OpenLanding landing) {
            return [this, life, weakPane, link, landing] {
                const auto alive = life.lock();
                const auto holder = weakPane.lock();
                if (alive && holder) m_window->openLink(link, holder, landing);
            };
        };
        const std::shared_ptr<EditorPane> documentPane =
            m_window->activeDocumentPane() ? m_window->activeDocumentPane() : m_window->activePane();
        const std::shared_ptr<EditorPane> next = adjacentPane(documentPane, +1);
        // The neighbour has to be a pane other than the active one. With no neighbour, or with the
        // active pane as neighbour, splitting is the one way left to open the file beside.
        const bool otherPaneAvailable = (next && next->id != m_core.activePaneID) ||
                                        canSplitPane(*documentPane, SplitOrientation::Horizontal);
        entries.push_back(DocMenuEntry::item("Open", "rectangle.badge.plus", true, follow(OpenLanding::here)));
        entries.push_back(DocMenuEntry::item("Open in Other Pane", "rectangle.split.2x1", otherPaneAvailable,
                                             follow(OpenLanding::otherPane)));
        entries.push_back(DocMenuEntry::separator());
        append(entries, pathMenuEntries(target->url, "Copy Name", "Copy Path"));
        entries.push_back(DocMenuEntry::separator());
        append(entries, locationMenuEntries(target->url, true));
        break;
    }
    }
    return entries;
}

} // namespace tamb
