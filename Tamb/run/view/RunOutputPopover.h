#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QPlainTextEdit>

#include <functional>
#include <memory>

#include "foundation/Observable.h"
#include "run/view/RunPaneRows.h"

class QLabel;
class QPushButton;

namespace tamb {

class RunPaneWorkspace;
class FadingBandEffect;

// The captured output of a headless run, with its colours and styles (SGR
// only; every other escape sequence is dropped), rendered incrementally:
// each update appends only what the run added. While `follow` is on it
// keeps the end in view, unless the user has scrolled more than 24 points
// up from the end; scrolling back there resumes following. Lines are laid
// out only as they come into view, so a huge line or a large output costs
// little. Main thread.
class RunOutputTextView final : public QPlainTextEdit {
public:
    static constexpr int followSlack = 24;
    // The most new text one turn of the event loop renders; the rest
    // follows on the next turns, so a flood never holds the main thread.
    static constexpr size_t chunkBytes = 16 * 1024;
    // Longer lines are shown as several blocks of this many UTF-16 units.
    static constexpr int segmentLength = 1024;
    explicit RunOutputTextView(QWidget *parent = nullptr);
    void setOutput(const std::string &text, bool truncated, bool follow);
    // Renders the next part of the output; true while more remains (the
    // view schedules the steps itself; tests and benchmarks may call it).
    bool renderStep();
    bool renderPending() const { return m_pending; }
    // The text shown, each line whole (the plain text splits long ones).
    QString shownText() const;
    QMimeData *createMimeDataFromSelectionForTest() const { return createMimeDataFromSelection(); }
    // Whether the view shows the end of its text (within the slack).
    bool atEnd() const;
    // The height of a line, in points: the unit of the vertical scroll bar.
    double lineHeight() const;
    const RunOutputRenderer &renderer() const { return m_renderer; }
    int fullRenders() const { return m_fullRenders; }
    // The styles runs are coloured with, for the view's appearance.
    ANSIStyles styles() const;
    // Applies one renderer edit to a document (the popover's own, or a
    // benchmark's).
    // `markerBefore`: the document starts with the dropped-output marker.
    static void apply(QTextDocument &document, const RunOutputRenderer::Edit &edit, const QFont &font, bool markerBefore);
    // Paints the lines that lie just outside the viewport, `above` points
    // of them above it and `below` points below it, where they would be
    // if the view went on; the painter's origin is the viewport's top left.
    void paintBeyondViewport(QPainter &painter, int above, int below);

protected:
    // A copy holds each long line whole.
    QMimeData *createMimeDataFromSelection() const override;

private:
    void scheduleStep();

    RunOutputRenderer m_renderer;
    int m_fullRenders = 0;
    bool m_first = true;
    std::string m_text;
    bool m_truncated = false;
    bool m_follow = false;
    bool m_pending = false;
    bool m_stepQueued = false;
};

// The output area of the popover: the text view between the header's and
// the footer's bands, and the output beyond it running on under them, as a
// blurred ghost fading from 0.4 at their inner edges to nothing at the
// popover's. Main thread.
class RunOutputContainerView final : public QWidget {
public:
    static constexpr double ghostOpacity = 0.4;
    static constexpr double blurRadius = 2;
    explicit RunOutputContainerView(QWidget *parent = nullptr);
    RunOutputTextView *textView() const { return m_text; }
    // The bands' heights; true when they changed.
    bool applyInsets(int top, int bottom);
    int topFade() const { return m_topFade; }
    int bottomFade() const { return m_bottomFade; }
    FadingBandEffect *fadeMask() const { return m_fadeMask; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *m_ghost;
    FadingBandEffect *m_fadeMask;
    RunOutputTextView *m_text;
    int m_topFade = 0, m_bottomFade = 0;
};

// The popover beside a task's row: its status over the output, with "Stop"
// or "Run" and "Open in Editor" below. It follows the window's runner live.
// A window of its own beside the row, over the owner window. Main thread.
class RunOutputPopover final : public QFrame {
public:
    static constexpr QSize fixedSize{460, 306};
    RunOutputPopover(std::shared_ptr<RunPaneWorkspace> model, RunTask task, std::function<void()> onRun, std::function<void()> onClose,
                     QWidget *parent);
    ~RunOutputPopover() override;

    const RunTask &task() const { return m_task; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *placeholder() const { return m_placeholder; }
    RunOutputTextView *textView() const { return m_output->textView(); }
    RunOutputContainerView *outputArea() const { return m_output; }
    QWidget *header() const { return m_header; }
    QWidget *footer() const { return m_footer; }
    QPushButton *runButton() const { return m_run; }
    QPushButton *openButton() const { return m_open; }
    QLabel *symbol() const { return m_symbol; }
    // Reads the runner again.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void place();

    std::shared_ptr<RunPaneWorkspace> m_model;
    RunTask m_task;
    std::function<void()> m_onRun, m_onClose;
    QWidget *m_header, *m_footer;
    QLabel *m_symbol, *m_status, *m_placeholder;
    RunOutputContainerView *m_output;
    QPushButton *m_run, *m_open;
    Connection m_runnerChanged;
};

// Owns the open output popover and reports each dismissal once.
class RunOutputPopoverPresenter {
public:
    std::function<void()> onDismiss;
    ~RunOutputPopoverPresenter();
    RunOutputPopover *popover() const { return m_popover; }
    // Closes the open one (reporting it), then shows the task's output to
    // the right of `anchor` (a rectangle in `owner`'s coordinates), over
    // `owner`'s window. A press elsewhere in that window closes it, unless
    // `leftToOwner` answers true for the press's global point (the owner
    // handles that one itself).
    RunOutputPopover *present(const std::shared_ptr<RunPaneWorkspace> &model, const RunTask &task, QWidget *owner, const QRect &anchor,
                              std::function<void()> onRun, std::function<bool(const QPoint &)> leftToOwner = {});
    void close();

private:
    QPointer<RunOutputPopover> m_popover;
};

} // namespace tamb
