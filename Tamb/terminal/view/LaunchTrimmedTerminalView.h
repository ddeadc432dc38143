#pragma once

#include "foundation/Observable.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalPointer.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QMenu;
class QScrollBar;

namespace tamb {

class TerminalModel;

// The widget of a terminal tab: paints a TerminalModel's cells (scrollback
// included), turns keys, the wheel, selection drags, paste and dropped files
// into input, and sizes the terminal's grid to itself. The model belongs to
// the session and outlives the widget. Main thread only.
class LaunchTrimmedTerminalView : public QWidget {
public:
    explicit LaunchTrimmedTerminalView(TerminalModel &model, QWidget *parent = nullptr);
    ~LaunchTrimmedTerminalView() override;

    TerminalModel &model() { return m_model; }

    void setTerminalFont(const QFont &font);
    void setColors(const QColor &foreground, const QColor &background, const std::array<uint32_t, 16> &palette);
    void setCaretColors(const QColor &caret, const QColor &caretText);
    void setOptionAsMeta(bool on) { m_optionAsMeta = on; }

    double cellWidth() const { return m_cellWidth; }
    double cellHeight() const { return m_cellHeight; }
    // Columns and rows that fit a size with the current content insets.
    std::pair<int, int> gridSizeFor(QSize size) const;
    // Frame and insets in one step, so the grid is recomputed once.
    void applyFrame(const QRectF &frame, double top, double right);
    double topInset() const { return m_topInset; }
    double rightInset() const { return m_rightInset; }
    TerminalCellMetrics metrics() const { return {m_cellWidth, m_cellHeight, m_topInset}; }

    // The link under the pointer while Ctrl is held: underlined, with the
    // pointing-hand cursor over it.
    void setLinkCursorRects(std::vector<TerminalRect> rectangles);
    const std::vector<TerminalRect> &linkCursorRects() const { return m_linkRects; }
    void clearLinkHover();
    const std::optional<std::string> &armedLink() const { return m_armedLink; }

    std::function<void()> onBell;
    // A press that activates the pane (any button, without Ctrl), and a
    // drop of paths.
    std::function<void()> onActivate;
    // The view took the keyboard, by whatever way.
    std::function<void()> onFocusIn;
    // Ctrl+click and plain click (a press and release on one cell of a
    // focused terminal, no modifiers, click count 1), in view coordinates.
    std::function<void(QPointF)> onCommandClick;
    std::function<void(QPointF)> onPlainClick;
    // Whether a word under the pointer is an openable link (asked once per word).
    std::function<bool(const std::string &)> resolveLink;
    std::function<QMenu *()> contextMenu;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Sizes the grid (and so the pseudo-terminal) to the view, once the
    // view is shown and has been given a size.
    void fitGrid();
    void modelChanged();
    void updateLinkHover(QPointF point, bool controlHeld);
    bool isOpenable(const std::string &word);
    void updateScrollBar();
    void copySelection();
    void paste();
    std::optional<TerminalPosition> positionAt(QPointF point) const;
    // Whether clicks and drags go to the program (it asked for mouse
    // reports) rather than to selection.
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    QColor resolve(const TerminalColor &color, bool foreground, bool bold) const;

    TerminalModel &m_model;
    Connection m_changed;
    QScrollBar *m_scrollBar = nullptr;
    QFont m_font;
    double m_cellWidth = 8;
    double m_cellHeight = 16;
    double m_ascent = 12;
    QColor m_foreground{171, 178, 191};
    QColor m_background{29, 29, 31};
    QColor m_caret{10, 132, 255};
    QColor m_caretText{255, 255, 255};
    std::array<uint32_t, 16> m_palette{};
    bool m_optionAsMeta = false;
    bool m_updatingScrollBar = false;
    std::optional<TerminalPosition> m_dragAnchor;
    double m_topInset = 0;
    double m_rightInset = -1; // negative: make room for the scroller
    std::vector<TerminalRect> m_linkRects;
    std::optional<std::string> m_armedLink;
    std::optional<std::pair<std::string, bool>> m_lastResolved;
    std::optional<QPointF> m_pressedAt;
    bool m_pressedWhileFocused = false;
    bool m_focusTakenByPress = false; // the keyboard came with the press being delivered
    bool m_reportingPress = false;
};

} // namespace tamb
