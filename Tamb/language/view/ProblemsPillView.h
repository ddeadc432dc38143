#pragma once

#include <QAbstractButton>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/Observable.h"

#include "language/ProblemsPill.h"

namespace tamb {

class ProblemsWorkspace;
class EditorPane;
class ProblemsListView;
class TambGlass;

// The problems pill in a pane's corner: the error and warning counts of
// the pane's document on a glass capsule, or a check while the problems
// panel is open over a clean document; nothing at all otherwise. The
// pointer over it is the arrow and its clicks never reach the editor
// beneath. Main thread.
class ProblemsPillView : public QAbstractButton {
public:
    explicit ProblemsPillView(QWidget *parent = nullptr);
    ~ProblemsPillView() override;

    void setResults(const std::vector<Diagnostic> &results);
    void setPanelOpen(bool open);
    const ProblemsPillCounts &counts() const { return m_counts; }
    bool panelOpen() const { return m_panelOpen; }
    // The pill's click: the owner opens or closes the problems panel.
    std::function<void()> toggle;
    // Ties the pill to the window's Problems panel: its click opens or
    // closes the panel, and while the panel is open over the document of
    // `pane` the pill presents the problems list above itself.
    void attach(const std::shared_ptr<ProblemsWorkspace> &model, const std::shared_ptr<EditorPane> &pane);
    ProblemsListView *list() const { return m_list; }

    // The space kept before the glass.
    static constexpr int leadingMargin = 6;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void sync();
    void syncPanel();
    void placeList();

    TambGlass *m_glass = nullptr;
    ProblemsPillCounts m_counts;
    bool m_panelOpen = false;
    std::weak_ptr<ProblemsWorkspace> m_model;
    std::weak_ptr<EditorPane> m_pane;
    ProblemsListView *m_list = nullptr;
    Connection m_panelChanged, m_panesChanged;
};

} // namespace tamb
