#pragma once

// The edits of an editable diff tab's buffer: they land in the tab's own
// buffer of the file and in every other tab of that file, are undone through
// the tab's own history, and are followed by a re-diff of the buffer against
// the base side the document holds, or against the base read again from git.
// Offsets are UTF-16 units of the tab's buffer. Main thread only. Its bodies
// are in AppModelDiffEdits.cpp. It sees the window through its own face.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/model/EditorPane.h"
#include "foundation/TextRange.h"
#include "foundation/Uuid.h"
#include "git/diff/DiffBase.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class AppModelDiffFiles;
struct DiffUndoRun;
class EditorTab;

// The base side an edited diff tab's re-diff compares the buffer with: its
// text as read, the label and side it is shown with, and whether the other
// side has changes of its own.
struct DiffRediffBase {
    std::string oldText;
    uint64_t oldFingerprint = 0;
    std::string baseLabel;
    bool baseIsHash = false;
    std::optional<StagingSide> side;
    bool otherSideHasChanges = false;
};

class AppModelDiffEdits {
public:
    // What the buffer's edits ask of their window: its lifetime, which their
    // undo steps and background work hold weakly, the notice of an edited
    // buffer (workspace search, the debounced save of unsaved edits), and
    // the other tabs of the edited file. The model answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual std::weak_ptr<void> lifetime() = 0;
        virtual void noteBufferEdited(const std::optional<std::string> &url) = 0;
        virtual void noteTextEdited() = 0;
        virtual std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const = 0;
        virtual std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
        bufferTabsShowing(const std::string &url) const = 0;
    };

    // `hooks` are the window's own (the appearance a re-diff colours for);
    // `diffFiles` takes a re-diffed buffer as the tab's loaded diff.
    AppModelDiffEdits(const AppModelCore &core, const AppModelHooks &hooks, AppModelDiffFiles &diffFiles, std::unique_ptr<Window> window);
    ~AppModelDiffEdits();
    AppModelDiffEdits(const AppModelDiffEdits &) = delete;
    AppModelDiffEdits &operator=(const AppModelDiffEdits &) = delete;

    // Replaces (location, length) of an editable diff tab's buffer; gives
    // the replaced text, or none when nothing changed (an edit outside the
    // buffer re-diffs the tab instead).
    std::optional<std::u16string> applyDiffEdit(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                                std::ptrdiff_t length, std::u16string_view replacement);
    // Records an applied edit in the tab's own undo history; single-unit
    // typing or deleting within 1.5 s joins the current run.
    // `origin`: 0 the caret stood at the range's start, 1 at its end, 2 the
    // range was selected.
    void recordDiffUndo(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location, std::u16string_view inserted,
                        std::u16string_view replaced, int origin);
    // One text at several buffer ranges (several carets), as one undo step;
    // the carets after it, or none when the ranges overlap or leave the
    // buffer.
    std::optional<std::vector<TextRange>> applyDiffMultiEdit(const std::shared_ptr<EditorTab> &tab,
                                                             std::vector<TextRange> ranges,
                                                             std::u16string_view replacement);
    // Re-diffs an edited diff tab's buffer against its unchanged base side
    // in the background: soon (paced by the last re-diff's cost), or now.
    void scheduleRediff(const std::shared_ptr<EditorTab> &tab);
    void rediffNow(const std::shared_ptr<EditorTab> &tab);
    // An edited diff tab's base read again from git (after a stage, an
    // unstage or any other reason to load it), its buffer kept: the shown
    // rows are then those of the base git has now. While the read runs,
    // the line commands on the tab are refused with a word why: they would
    // act on rows of a base that is gone.
    void rereadDiffBase(const std::shared_ptr<EditorTab> &tab);
    bool isRereadingDiffBase(const EditorTab &tab) const;
    // Hands an edit of a diff tab's buffer to every other tab of its file
    // (the tab must lie in a pane): a pane's live editor takes the edits,
    // or the whole text when it cannot place them; another diff tab takes
    // the text and shows the change (or re-diffs); a background tab takes
    // the text.
    void propagateEditToMirrors(const std::shared_ptr<EditorTab> &source, const std::vector<MirroredEdit> &edits);

private:
    // What the diff tabs' undo and redo run (registered by the edits above,
    // never called directly); each registers the way back.
    void undoDiffRun(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<DiffUndoRun> &run);
    void replayDiffEdit(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location, std::u16string expected,
                        std::u16string text, TextRange caret, TextRange otherCaret);
    void restoreDiffText(const std::shared_ptr<EditorTab> &tab, std::string text, std::vector<TextRange> carets,
                         std::string otherText, std::vector<TextRange> otherCarets);
    // Undo handlers touch the window's tabs, which live on the main thread;
    // one called elsewhere is reported and does nothing (false).
    bool diffUndoOnMainThread() const;

    // The window's shared state, owned by the model.
    const AppModelCore &m_core;
    const AppModelHooks &m_hooks;
    AppModelDiffFiles &m_diffFiles;
    std::unique_ptr<Window> m_window;
    // The base an edited diff tab's next re-diff takes: absent while it is
    // read, then the read base until that re-diff takes it.
    std::map<Uuid, std::optional<DiffRediffBase>> m_rereadDiffBases;
    // The turn of each tab's latest read of its base: only that read lands.
    std::map<Uuid, uint64_t> m_latestDiffBaseReads;
    uint64_t m_diffBaseReadTurns = 0;
};

} // namespace tamb
