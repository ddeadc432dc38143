#pragma once

#include "editor/view/WatchedScrollArea.h"

#include <QPointer>
#include <QWidget>

#include <cmath>
#include <functional>
#include <limits>

class QAbstractScrollArea;

namespace tamb {

class OverviewMarksView;

// Holds one editor: its scroll area filling the container and the overview
// ruler over the right edge, beside the vertical scroll bar; keeps an editor
// scrolled to the very bottom there when resized, and gives the editor
// keyboard focus when the window asked for it on entering a window.
// Main thread only.
class EditorContainer : public QWidget {
public:
    explicit EditorContainer(QWidget *parent = nullptr);
    ~EditorContainer() override;

    QAbstractScrollArea *scrollView() const { return m_scrollView.get("its editor container's owner"); }
    // Makes the area a child (the first) and watches its scrolling.
    void setScrollView(QAbstractScrollArea *area);
    OverviewMarksView *overviewMarks() const { return m_overviewMarks; }
    void setOverviewMarks(OverviewMarksView *ruler);

    // Installed by the host: true when the window asked to focus this
    // pane's active tab (the request is then used up).
    std::function<bool()> consumeFocusRequest;

    bool dividerBelow() const { return m_dividerBelow; }
    void setDividerBelow(bool below);
    double lastInsetTop = std::numeric_limits<double>::quiet_NaN();

    void clipInsetChanged();
    static double bottomScrollOffset(const QAbstractScrollArea &area);
    static void scrollToBottom(QAbstractScrollArea &area);
    // Places the scroll area and the ruler now.
    void layoutNow();
    // The ruler's frame for the current size.
    QRect rulerFrame() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handOffFocus();

    WatchedScrollArea m_scrollView;
    QPointer<OverviewMarksView> m_overviewMarks;
    bool m_dividerBelow = false;
    bool m_pinnedBeforeResize = false;
};

} // namespace tamb
