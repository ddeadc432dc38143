#pragma once

#include <QAbstractButton>

#include <functional>
#include <vector>

#include "language/ProblemsPill.h"

namespace tamb {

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

    // The space kept before the glass.
    static constexpr int leadingMargin = 6;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void sync();

    TambGlass *m_glass = nullptr;
    ProblemsPillCounts m_counts;
    bool m_panelOpen = false;
};

} // namespace tamb
