#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "editor/model/EditorTab.h"
#include "editor/model/EditorTextSnapshot.h"
#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "window/TabTransfer.h"
#include "workspace/FileViewState.h"

namespace tamb {

// What a pane needs of the window that owns it.
class PaneOwner {
public:
    virtual ~PaneOwner() = default;
    // The next number of the window's focus clock.
    virtual int64_t nextFocusSequence() = 0;
};

// One pane of a window: its tabs in tab-bar order, the active one, and the
// live document of its active document tab (URL, untitled flag, text and
// saved text), which the pane's editor edits. Main thread only.
//
// `tabsChanged`, `activeTabChanged` and `documentChanged` fire only when
// the value really changed.
class EditorPane {
public:
    explicit EditorPane(std::weak_ptr<PaneOwner> owner = {});

    const Uuid id;
    std::weak_ptr<PaneOwner> owner;

    const std::vector<std::shared_ptr<EditorTab>> &tabs() const { return m_tabs; }
    void setTabs(std::vector<std::shared_ptr<EditorTab>> tabs);
    const std::optional<Uuid> &activeTabID() const { return m_activeTabID; }
    void setActiveTabID(std::optional<Uuid> id);

    // The live document.
    const std::optional<std::string> &openedURL() const { return m_openedURL; }
    bool isUntitled() const { return m_isUntitled; }
    bool isBinary() const { return m_isBinary; }
    const std::string &text() const { return m_text; }
    const std::string &savedText() const { return m_savedText; }
    std::optional<double> lastModDate() const { return m_lastModDate; }
    uint64_t loadToken() const { return m_loadToken; }
    bool externalConflict() const { return m_externalConflict; }
    // The view state the editor puts back at its next load (a reload from
    // disk keeps the carets and scroll position this way).
    const std::optional<FileViewState> &pendingViewState() const { return m_pendingViewState; }
    // An edit of the live text (the editor calls it).
    void setText(std::string text);
    // The document model's writes of the live document; each notifies
    // `documentChanged` only when the value changed.
    void setSavedText(std::string text);
    void setOpenedURL(std::optional<std::string> url);
    void setUntitled(bool untitled);
    void setBinary(bool binary);
    void setLastModDate(std::optional<double> date);
    void setExternalConflict(bool conflict);
    void setPendingViewState(std::optional<FileViewState> state) { m_pendingViewState = std::move(state); }
    // Makes the editor load the live document again.
    void bumpLoadToken();

    // A reveal staged until the editor has the document it belongs to.
    struct StagedReveal {
        int line = 1;        // 1-based; the first line of a line range
        int column = 0;      // UTF-16 offset in the line; negative counts as 0
        int length = 0;      // UTF-16 length
        std::optional<int> endLine; // a line-range reveal's last line
        bool center = false;
        std::optional<std::string> anchor; // the target line's expected text
        std::optional<std::string> url;    // none: whatever the pane shows
        friend bool operator==(const StagedReveal &, const StagedReveal &) = default;
    };
    std::optional<StagedReveal> pendingReveal;
    // Whether the staged reveal belongs to the document the pane shows now.
    bool pendingRevealIsDue() const;
    // Takes the staged reveal when it is due (the editor calls it after a
    // load); none otherwise, and the reveal stays staged.
    std::optional<StagedReveal> takeDueReveal();

    // Hooks the pane's editor view installs.
    std::function<void()> focusEditor;
    std::function<void()> applyPendingReveal;
    bool editorHasFocus = false;
    // The content view (chat, diff, preview) frontmost in the pane: its hook
    // and the tab that owns it, so one view's clean-up never removes
    // another's.
    std::function<void()> focusActiveContent;
    std::optional<Uuid> focusActiveContentOwner;
    // The tab whose content view focuses itself when it registers.
    std::optional<Uuid> focusOnRegistration;
    // A content view registers its focus hook (and takes a focus that was
    // waiting for it).
    void registerFocusActiveContent(const Uuid &tabID, std::function<void()> focus);
    void clearFocusActiveContent(const Uuid &tabID);
    std::function<std::optional<FileViewState>()> currentViewState;
    // The live editor's line count, carets, selections and selected text.
    std::function<std::optional<EditorTextSnapshot>()> editorTextSnapshot;
    // The live editor's in-place application of a rewrite (new text and the
    // UTF-16 edits that make it), so a format keeps the undo history.
    std::function<void(const std::string &text, const std::vector<std::tuple<int64_t, int64_t, std::string>> &edits)>
        applyFormattedInPlace;
    // The tab bar's own reveal of a tab; true when it revealed it.
    std::function<bool(const Uuid &tabID)> revealTabNow;
    // Installed by the tab bar on screen and marked with its token, so a bar
    // leaving the screen removes only its own hooks: open a gap of a width
    // at the end of the bar (none closes it), and land a dragged tab in it.
    std::optional<Uuid> tabBarHookOwner;
    std::function<void(std::optional<double> width)> reserveEndGap;
    std::function<void(const TabTransfer &transfer)> dropReservedTab;
    // Each increment asks the tab bar to scroll the active tab into view.
    int revealActiveRequest = 0;

    Signal<> tabsChanged;
    Signal<> activeTabChanged;
    Signal<> documentChanged;

    std::shared_ptr<EditorTab> activeTab() const;
    std::optional<size_t> activeTabIndex() const;
    bool isActive(const EditorTab &tab) const { return m_activeTabID == tab.id; }
    // No tabs, no active tab, or an active document tab.
    bool isDocumentActive() const;
    // The smallest size the pane may take, in points: a chat needs room for
    // its composer (204 wide; 190 high with its title band counted, 150
    // without), any other pane 96 either way.
    double minimumWidth() const;
    double minimumHeight(bool includingTitle) const;
    bool hasDocument() const { return m_openedURL.has_value() || m_isUntitled; }
    bool isDirty() const;
    // The editor's snapshot of the active document; none when the active tab
    // is not a document shown as text, or the editor has not installed its
    // hook.
    std::optional<EditorTextSnapshot> activeTextSnapshot() const;
    // None for tabs that are not documents; the live URL for the active
    // tab; the tab's own URL for the others.
    std::optional<std::string> urlForTab(const EditorTab &tab) const;

    // Writes the live document (and the editor's view state, when it gives
    // one) back into the active document tab.
    void saveActiveTabState();
    // Makes `tab`'s document the live one (text, file, flags, view state).
    void loadDocument(const EditorTab &tab);
    // Takes `tab` out of the tab list and names the tab to show next: the
    // highest focus stamp above 0 (the first of equals), else the tab before
    // it, else the new first tab. Does not load anything.
    std::shared_ptr<EditorTab> removeTab(const EditorTab &tab);
    // No document: no URL, not untitled, not binary, empty texts; the load
    // token moves on so that a load still under way is dropped.
    void clearDocument();
    // Gives the active tab the owner's next focus number.
    void stampActiveTabFocus();
    // Moves the keyboard focus into the active tab's content: a terminal's
    // session, a registered content view, else (for source or no tab) the
    // editor; a content view not registered yet focuses on registration.
    void focusActiveTab();

    // "Untitled", the file name, the terminal's title or "Terminal", the
    // chat's title (80 characters and an ellipsis at most) or "Assistant",
    // the diff's file name or "Diff".
    std::string tabTitle(const EditorTab &tab) const;
    // The live document's title: the file name; for an untitled buffer its
    // settled first line, else "Untitled" (numbered from 2); none without a
    // document.
    std::optional<std::string> documentTitle() const;
    // Fixes the untitled buffer's title to its first line as it is now (the
    // editor calls it once typing has paused).
    void settleFirstLine();
    // The pane's title: the document title for a document (or no) tab, the
    // tab's title otherwise.
    std::optional<std::string> activeTabTitle() const;
    // 1 a diff, 2 a rendered preview, 3 source, 0 anything else.
    int contentKind(const EditorTab &tab) const;

    // The live view state (what the editor last reported, or what was loaded).
    const FileViewState &viewState() const { return m_viewState; }

private:
    std::vector<std::shared_ptr<EditorTab>> m_tabs;
    std::optional<Uuid> m_activeTabID;
    std::optional<std::string> m_openedURL;
    bool m_isUntitled = false;
    bool m_isBinary = false;
    std::string m_text;
    std::string m_savedText;
    std::optional<double> m_lastModDate;
    FileViewState m_viewState;
    uint64_t m_loadToken = 0;
    bool m_externalConflict = false;
    std::optional<FileViewState> m_pendingViewState;
    std::string m_settledFirstLine;
};

// The last path component of a path.
std::string lastPathComponent(const std::string &path);

} // namespace tamb
