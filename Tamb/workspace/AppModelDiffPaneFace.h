#pragma once

// The window model as a diff tab's view sees it: the face the view's room declares,
// implemented over the model's own members (in AppModelDiffPaneWorkspace.cpp).

#include "workspace/AppModelPart.h"
#include "git/diff/view/DiffPaneWorkspace.h"

namespace tamb {

class AppModel;

class AppModelDiffPaneFace : public DiffPaneWorkspace,
                             public AppModelPart<AppModelDiffPaneFace> {
public:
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
};

} // namespace tamb
