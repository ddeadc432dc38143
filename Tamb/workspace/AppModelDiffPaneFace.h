#pragma once

// The window as a diff tab's view sees it: the diff's load and choices, the
// edits in its rows, the way back to the file, the pane drops and the
// sidebar's edge. The model owns it and hands it to the diff views; its
// bodies are in AppModelDiffPaneWorkspace.cpp.

#include <memory>

#include "git/diff/view/DiffPaneWorkspace.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class AppModelDiffEdits;
class AppModelDiffFiles;
class AppModelPanes;

class AppModelDiffPaneFace final : public DiffPaneWorkspace {
public:
    // What the diff views ask of the window beyond its diff files, the
    // buffer's edits and its panes: the whitespace choice flipped for every
    // window, the line commands, the turn back into the file, the pane made
    // active or given a reveal, the folder's paths and whether the sidebar
    // shows. The model answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void flipDiffIgnoresWhitespace() = 0;
        virtual bool performDiffLineCommand(DiffLineCommand command) = 0;
        virtual void activatePane(std::shared_ptr<EditorPane> pane) = 0;
        virtual void morphDiffToDocument(std::shared_ptr<EditorTab> tab,
                                         std::function<void(const std::shared_ptr<EditorTab> &shown)> done) = 0;
        virtual void stageReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) = 0;
        virtual bool isInWorkspace(const std::string &url) const = 0;
        virtual std::string relativePath(const std::string &url) const = 0;
        virtual bool sidebarCollapsed() const = 0;
    };

    // `hooks` are the window's own, shared with its other pieces; `changed`
    // is the model's, which tells of the layout, the panes and the sidebar.
    AppModelDiffPaneFace(const AppModelCore &core, const AppModelHooks &hooks, AppModelDiffFiles &diffFiles, AppModelDiffEdits &diffEdits,
                         AppModelPanes &panes, Signal<AppModelProperty> &changed, std::unique_ptr<Window> window);
    ~AppModelDiffPaneFace() override;
    AppModelDiffPaneFace(const AppModelDiffPaneFace &) = delete;
    AppModelDiffPaneFace &operator=(const AppModelDiffPaneFace &) = delete;

    Clock *diffClock() const override;
    void reloadDiff(const std::shared_ptr<EditorTab> &tab) override;
    void retryDiff(const std::shared_ptr<EditorTab> &tab) override;
    bool diffHidesWhitespace() const override;
    void flipDiffWhitespace() override;
    std::optional<StagingSide> shownStagingSide(const EditorTab &tab) const override;
    void showStagingSide(const std::shared_ptr<EditorTab> &tab, StagingSide side) override;
    void expandDiffGap(const std::shared_ptr<EditorTab> &tab, const DiffExpansion::Expander &expander) override;
    bool runDiffLineCommand(DiffLineCommand command) override;
    std::optional<std::u16string> editDiffText(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                               std::ptrdiff_t length, std::u16string_view replacement) override;
    void recordDiffTextUndo(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location, std::u16string_view inserted,
                            std::u16string_view replaced, int origin) override;
    std::optional<std::vector<TextRange>> editDiffTextRanges(const std::shared_ptr<EditorTab> &tab,
                                                             std::vector<TextRange> ranges,
                                                             std::u16string_view replacement) override;
    void rediffSoon(const std::shared_ptr<EditorTab> &tab) override;
    void activateDiffPane(std::shared_ptr<EditorPane> pane) override;
    void turnDiffToDocument(std::shared_ptr<EditorTab> tab,
                            std::function<void(const std::shared_ptr<EditorTab> &shown)> done) override;
    std::shared_ptr<EditorPane> paneHoldingTab(const EditorTab &tab) const override;
    void stageRevealInPane(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) override;
    std::string askPathOf(const std::string &url) const override;
    std::shared_ptr<PaneDropZones> makeDiffDropZones(const std::shared_ptr<EditorPane> &pane, QWidget *view) override;
    bool carriesPaneDrop(const QMimeData &data) const override;
    bool paneBesideSidebar(const Uuid &paneID) const override;
    Connection watchSidebarEdge(std::function<void()> handler) override;

private:
    const AppModelCore &m_core;
    const AppModelHooks &m_hooks;
    AppModelDiffFiles &m_diffFiles;
    AppModelDiffEdits &m_diffEdits;
    AppModelPanes &m_panes;
    Signal<AppModelProperty> &m_changed;
    std::unique_ptr<Window> m_window;
};

} // namespace tamb
