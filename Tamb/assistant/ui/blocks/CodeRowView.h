#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/CanvasRow.h"
#include "assistant/ui/chatview/OwnedMenu.h"
#include "assistant/ui/blocks/CodeScrollGate.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"

class QMenu;
class QScrollBar;
class QWheelEvent;

namespace tamb {

class CodeRowCell;
class TranscriptCanvasView;

// What a wheel event is to the code gate: its phase, and the points it moves.
WheelPhase wheelPhaseOf(const QWheelEvent &event);
QPointF wheelTravel(const QWheelEvent &event);

// The rounded plate behind a code row's lines.
class CodeBoxView : public QWidget {
public:
    explicit CodeBoxView(QWidget *parent = nullptr);
    void setColour(QColor colour);
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
};

// The code's read-only text. The canvas's typesetter sets and draws it, so
// its lines are the drawn row's and its height is the row's; its selection
// is the canvas's selection in the row, so one selection runs across drawn
// rows and this one and one copy takes it.
class CodeTextView : public QWidget {
public:
    explicit CodeTextView(CodeRowCell *cell);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

public:
    // A press placed a caret here and moves extend the selection from it.
    bool dragging() const { return m_dragging; }
    // How far (points, either axis, in the window) the pointer may move
    // while pressed before the press becomes a drag that selects; released
    // within it, the press was a click on the chat.
    static constexpr double clickSlop = 4;
    // While the code is live its text marks what is selected in it with
    // the accent colour at 0.3, over the plate and under the code: the
    // selection of a text that can be selected on its own, where the
    // canvas marks its rows with the desktop's selection colour.
    static QColor selectionWash(bool dark);

private:
    // The selection position at a point of this view (or, off the cell, of the canvas).
    void extendTo(QPointF point);
    // A press that is the `clicks`th of a run: a caret (and a drag), the
    // word or the line.
    void pressWith(QMouseEvent *event, int clicks);
    void endDrag();
    CodeRowCell *m_cell;
    bool m_dragging = false;
    // The pointer went past the slop since the press: the press is a drag
    // that selects, no longer a click.
    bool m_moved = false;
    // The press extended the selection (a Shift press): never a click.
    bool m_extending = false;
    QPointF m_pressedAt;
    std::optional<std::pair<quint64, QPointF>> m_lastPress;
};

// Full-width bands behind the lines that carry a line wash (an edit's
// added and removed lines), across the box and under the scrolled text.
// Never takes the mouse.
class CodeWashView : public QWidget {
public:
    explicit CodeWashView(CodeRowCell *cell, QWidget *parent);
    QPointer<CodeTextView> textView;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CodeRowCell *m_cell;
};

// Scrolls the code sideways. Its wheel goes through the gate, so a mostly
// sideways swipe scrolls the code and anything else the transcript.
class CodeScrollView : public QScrollArea {
public:
    explicit CodeScrollView(QWidget *parent = nullptr);
    CodeScrollGate<std::shared_ptr<QWheelEvent>> gate;
    // The sideways offset, how wide the text is, and how wide its room.
    struct Metrics {
        double offset = 0;
        double document = 0;
        double viewport = 0;
    };
    Metrics scrollMetrics() const;
    // Room inside the document before and after the text's lines.
    double leftInset = 0;
    double rightInset = 0;

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// The code row under the pointer, made live: a rounded box holding the
// code's selectable text in a sideways scroller, the line washes behind
// it, and the block's menu. Lies over its row exactly where the canvas
// draws the row, so nothing moves when it comes or goes.
class CodeRowCell : public TranscriptRowCellBase {
public:
    explicit CodeRowCell(QWidget *parent = nullptr);

    // A key other than the last one starts the code at its left edge.
    void setRowKey(std::string key);
    // The room above the box and the box's indent.
    void setBoxPlace(double gap, double indent);
    double gap() const { return m_gap; }
    double indent() const { return m_indent; }
    // Installs the code and whether it wraps; the same code again only
    // sizes the text view.
    void setWrapped(const CanvasRow::Code &code, bool wrapped);
    bool wrapped() const { return m_wrapped; }
    // Its menu shows: the cell runs the menu's event loop and stays until it ends.
    bool menuOpen() const { return m_menuOpen; }
    const CanvasRow::Code &code() const { return m_code; }
    // The plate's colour for the canvas's appearance (stronger while the
    // block's menu shows).
    void refreshBoxColor();
    double textHeight() const;
    QSize sizeHint() const override;
    // The block's menu; none when it has no entries.
    OwnedMenu menu();
    // The source the shown content was built from.
    QString contentSource;
    std::function<std::vector<BlockMenuItem>()> menuItems = [] { return std::vector<BlockMenuItem>(); };
    std::function<void()> onClick;
    std::function<void()> onActivate;
    // Shows the row's context menu at a screen point, as the transcript
    // builds it for every row (the selection's entries, then the block's);
    // without it the cell shows `menu()`.
    std::function<void(const QPoint &globalPosition)> onMenu;

    CodeScrollView::Metrics scrollMetrics() const { return m_scroll->scrollMetrics(); }
    void scrollTo(double offset);
    double offset() const { return scrollMetrics().offset; }
    // The overlay scroller along the box's foot, which moves the code too.
    QScrollBar *scroller() const { return m_bar; }
    // Its height at most: a plate's bottom padding less a point of edge.
    static constexpr int codeScrollerHeight = 5;
    CodeTextView *textView() const { return m_text; }
    CodeScrollView *scrollView() const { return m_scroll; }
    CodeBoxView *box() const { return m_box; }
    CodeWashView *washes() const { return m_washes; }
    TranscriptCanvasView *canvas() const;
    // Where the text's lines start in the text view.
    double textLeft() const { return m_scroll->leftInset; }
    void pressed();
    void clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void alphaChanged() override;

private:
    // Whether a point of the cell is over the code's text, inside its box's
    // padding.
    bool overText(QPoint point) const;
    void selectWordUnder(QPoint point);
    void layoutParts();
    void sizeText();
    CodeBoxView *m_box;
    CodeWashView *m_washes;
    CodeScrollView *m_scroll;
    CodeTextView *m_text;
    QScrollBar *m_bar;
    CanvasRow::Code m_code;
    double m_gap = 0;
    double m_indent = 0;
    bool m_wrapped = true;
    bool m_menuOpen = false;
    bool m_syncing = false;
};

} // namespace tamb
