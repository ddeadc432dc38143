#pragma once

#include "terminal/TerminalPaddingLayout.h"

#include <QWidget>

#include <chrono>
#include <memory>

namespace tamb {

class Clock;
class LaunchTrimmedTerminalView;
class WorkItem;

// Fits a terminal's grid into a pane: side and top insets, the grid centred,
// hanging from the top until output fills the screen and then sitting on
// the bottom margin. Grid resizes are throttled to one per 1/60 s; while a
// program other than the shell holds the terminal (or no prompt is marked),
// the program is told the new size first and the grid follows once its
// redraw has arrived (1/30 s after its output pauses, at most 0.3 s), so
// the redraw is not reflowed twice; anything typed to the program meanwhile
// is echoed at the new size, so the grid takes it before the keys go. Only
// a view that is shown and has been given its size sizes the grid and the
// pseudo-terminal: a tab shown again starts at Qt's default size before its
// pane places it, and the shell must never hear of that size. Main thread
// only.
class TerminalPaddingView : public QWidget {
public:
    static constexpr double resizeInterval = 1.0 / 60;
    static constexpr double redrawQuiet = 1.0 / 30;
    static constexpr double redrawDeadline = 0.3;

    TerminalPaddingView(LaunchTrimmedTerminalView *terminalView, double sideInset, double contentTopInset,
                        QWidget *parent = nullptr, Clock *clock = nullptr);
    ~TerminalPaddingView() override;

    LaunchTrimmedTerminalView *terminalView() const { return m_terminalView; }
    double contentTopInset() const { return m_contentTopInset; }
    void setContentTopInset(double inset);
    TerminalTargetFrame targetFrame() const;
    bool resizePending() const { return bool(m_pendingResize); }
    bool shellRedrawPending() const { return bool(m_pendingShellRedraw); }
    // A layout pass (also run on every resize of this view, and when it is
    // shown); nothing while the view is hidden or not yet laid out.
    void layoutTerminal();
    bool laidOut() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // A press in the margins: Ctrl+click goes to the link handling (it finds
    // nothing there), any other press activates the pane and focuses the terminal.
    void mousePressEvent(QMouseEvent *event) override;

private:
    void reposition();
    void scheduleResize();
    void resizeTick();
    void applyResize(const TerminalTargetFrame &frame);
    void applyAtOnce(const TerminalTargetFrame &frame);
    void deferGridResize();
    void finishDeferredResize();
    bool programHoldsTerminal() const;
    double now() const;
    std::shared_ptr<WorkItem> later(double seconds, void (TerminalPaddingView::*step)());

    LaunchTrimmedTerminalView *m_terminalView;
    double m_sideInset;
    double m_contentTopInset;
    Clock &m_clock;
    std::shared_ptr<WorkItem> m_pendingResize;
    std::shared_ptr<WorkItem> m_pendingShellRedraw;
    std::optional<double> m_lastResizeAt;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
