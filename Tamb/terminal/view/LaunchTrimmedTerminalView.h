#pragma once

#include "foundation/Observable.h"
#include "terminal/TerminalEmulator.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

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
    // Columns and rows that fit the current size.
    std::pair<int, int> gridSizeFor(QSize size) const;

    std::function<void()> onBell;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void modelChanged();
    void updateScrollBar();
    void copySelection();
    void paste();
    std::optional<TerminalPosition> positionAt(QPointF point) const;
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
};

} // namespace tamb
