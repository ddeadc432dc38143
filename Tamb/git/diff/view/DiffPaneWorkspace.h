#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Observable.h"
#include "foundation/TextRange.h"
#include "git/diff/DiffBase.h"

class QMimeData;
class QWidget;

namespace tamb {

class Clock;
class PaneDropZones;
class Uuid;
namespace DiffExpansion {
struct Expander;
}

// What a diff tab's view needs of its window's model: the diff's load,
// side and whitespace choice, the edits made in its rows with their undo
// and rediff, the way back to the file's own tab, the pane drops and the
// sidebar's edge. The workspace model implements it; the view depends on
// nothing more of it. Main thread only.
class DiffPaneWorkspace {
public:
    virtual ~DiffPaneWorkspace() = default;

    // The window's clock (null: the system's).
    virtual Clock *diffClock() const = 0;
    // Reads the tab's diff again (off the main thread).
    virtual void reloadDiff(const std::shared_ptr<EditorTab> &tab) = 0;
    virtual void retryDiff(const std::shared_ptr<EditorTab> &tab) = 0;
    // The stored whitespace choice, and its flip for every window.
    virtual bool diffHidesWhitespace() const = 0;
    virtual void flipDiffWhitespace() = 0;
    // The staged or unstaged side a staging diff shows; none for other
    // diffs. And a switch to the other side.
    virtual std::optional<StagingSide> shownStagingSide(const EditorTab &tab) const = 0;
    virtual void showStagingSide(const std::shared_ptr<EditorTab> &tab, StagingSide side) = 0;
    // Reveals the lines of a gap between the shown rows.
    virtual void expandDiffGap(const std::shared_ptr<EditorTab> &tab, const DiffExpansion::Expander &expander) = 0;
    // A line command of the main menu (delete, duplicate, insert a line …)
    // on the active diff's editable side; false when none ran.
    virtual bool runDiffLineCommand(DiffLineCommand command) = 0;

    // An edit typed in the rows made in the file's own text: the text it
    // replaced, none when refused; its undo step; the rediff after it.
    virtual std::optional<std::u16string> editDiffText(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                                       std::ptrdiff_t length, std::u16string_view replacement) = 0;
    virtual void recordDiffTextUndo(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                    std::u16string_view inserted, std::u16string_view replaced, int origin) = 0;
    virtual std::optional<std::vector<TextRange>> editDiffTextRanges(const std::shared_ptr<EditorTab> &tab,
                                                                     std::vector<TextRange> ranges,
                                                                     std::u16string_view replacement) = 0;
    virtual void rediffSoon(const std::shared_ptr<EditorTab> &tab) = 0;

    // The pane made active, as a click in it does.
    virtual void activateDiffPane(std::shared_ptr<EditorPane> pane) = 0;
    // The tab turned back into its file's document (`done` hears the tab
    // that shows it then); the pane that holds a tab; a reveal staged for
    // the pane's next show.
    virtual void turnDiffToDocument(std::shared_ptr<EditorTab> tab,
                                    std::function<void(const std::shared_ptr<EditorTab> &shown)> done) = 0;
    virtual std::shared_ptr<EditorPane> paneHoldingTab(const EditorTab &tab) const = 0;
    virtual void stageRevealInPane(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) = 0;
    // How a chat names the file: relative to the workspace inside it, else
    // its whole path.
    virtual std::string askPathOf(const std::string &url) const = 0;

    // The split drop zones of the pane's diff view (`view`: the widget the
    // drags arrive at); null when the window takes no pane drops. And
    // whether a drag carries a pane payload of this process.
    virtual std::shared_ptr<PaneDropZones> makeDiffDropZones(const std::shared_ptr<EditorPane> &pane, QWidget *view) = 0;
    virtual bool carriesPaneDrop(const QMimeData &data) const = 0;

    // Whether the pane sits at the layout's leading edge while the sidebar
    // shows, and a call after each change that may move it (the layout,
    // the sidebar's collapse, the set of panes).
    virtual bool paneBesideSidebar(const Uuid &paneID) const = 0;
    virtual Connection watchSidebarEdge(std::function<void()> handler) = 0;
};

} // namespace tamb
