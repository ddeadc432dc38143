#pragma once

#include <QtWidgets/QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/ChatRecords.h"
#include "assistant/ui/composer/view/ComposerMotion.h"
#include "foundation/Observable.h"

class QAccessibleInterface;
class QPainter;

namespace tamb {

class AssistantState;

// The inside of a queued message's bubble (and of the chip that follows
// the pointer while one is dragged): its pictures as 40-point thumbnails,
// then its text cut to two lines beside pictures and four without.
struct QueuedBubbleContent {
    QString text;
    std::vector<AssistantAttachment> images;
    double textOpacity = 0.5;
    std::optional<double> bubbleWidth;
    double bodySize = 12;
    // The appearance the thumbnails' hairline follows.
    bool dark = false;

    static constexpr double sidePad = 11;
    static constexpr double spacing = 6;
    static constexpr double thumbnailSide = 40;

    int lineLimit() const { return images.empty() ? 4 : 2; }
    QFont font() const;
    // The string drawn: the text cut after its last shown line with "…",
    // its empty lines kept visible.
    QString shownText() const;
    double topPad() const { return images.empty() ? 7 : 11; }
    double bottomPad() const { return text.isEmpty() ? 11 : 9; }
    // The content's natural size, padding included.
    QSizeF size() const;
    void paint(QPainter &painter, const QRectF &box, const QColor &ink) const;
};

// `text` cut after `lines` lines as it wraps at `width` in the system font
// of `fontSize`, with white space at the cut removed; none when it fits,
// when there is no width, or when nothing but white space comes before
// the cut. Only the first 4000 characters are laid out.
std::optional<QString> lineLimitedPrefix(const QString &text, std::optional<double> width, int lines, double fontSize);
// Empty lines of a text of several lines made visible (a zero-width
// non-joiner each), so that a blank line keeps its height; line breaks
// become LF.
QString markEmptyLines(const QString &text);

// The messages waiting in a chat's send queue (less the one being edited),
// shown among the transcript's rows after the last message: dimmed,
// right-aligned bubbles. A click edits one in the composer, the round
// button that hangs on its leading side removes it, and a vertical drag
// moves it to another place in the queue (while the others open a gap
// where it would land). While the queue is held and no turn runs, a
// "Resume" row comes first. Each row's height is recorded in the chat's
// row heights, which the drag's landing reads. Main thread.
class QueuedBubblesView final : public QWidget {
public:
    // The gap between rows.
    static constexpr int rowGap = 8;
    // A press that moves farther than this, either way, is a drag.
    static constexpr double dragThreshold = 4;

    explicit QueuedBubblesView(std::shared_ptr<AssistantState> state, QWidget *parent = nullptr);
    ~QueuedBubblesView() override;

    // The most a bubble may be wide with `maxContentWidth` to spare (none:
    // not known) at a body size: 812 points at the default size.
    static double bubbleWidth(std::optional<double> maxContentWidth, double bodySize = 12);

    // The height the rows take at the view's width.
    int contentHeight() const { return m_height; }
    // The bubble rectangles, in order, as laid out (before any drag
    // displacement), and the resume row's (empty when hidden), for hit tests.
    std::vector<QRect> bubbleRects() const;
    QRect resumeRect() const { return m_resume; }
    // The remove button beside a bubble.
    QRect removeRect(size_t index) const;
    const std::vector<std::string> &ids() const { return m_ids; }
    // How far a bubble is drawn moved down while another is dragged.
    double displacement(size_t index) const;
    // The displacement drawn now, on its way to `displacement`.
    double shownDisplacement(size_t index) const;
    bool controlsVisible(size_t index) const;
    // The tooltip a bubble shows.
    QString bubbleToolTip() const;
    // The chat's body size (the stored "editorFontSize").
    double bodySize() const;

    // The view's height changed (rows came, went or grew).
    std::function<void()> onHeightChanged;

    // What a click, a drag or assistive technology asks of one message.
    void edit(const std::string &id);
    void remove(const std::string &id);
    // One place up (-1) or down (+1) in the queue; nothing at either end
    // or when the queue cannot be reordered.
    void moveMessage(const std::string &id, int delta);
    void resume();
    bool canReorder() const;
    std::optional<QString> messageText(const std::string &id) const;

    // The parts that assistive technology sees, in order: the resume
    // button while it shows, then each message's bubble and remove button.
    struct AccessibleItem {
        enum class Kind { Resume, Bubble, Remove };
        Kind kind = Kind::Bubble;
        std::string id; // empty for Resume
        friend bool operator==(const AccessibleItem &, const AccessibleItem &) = default;
        friend bool operator<(const AccessibleItem &a, const AccessibleItem &b)
        {
            return std::pair(int(a.kind), a.id) < std::pair(int(b.kind), b.id);
        }
    };
    std::vector<AccessibleItem> accessibleItems() const;
    // Its place among accessibleItems(), -1 once it is gone.
    int accessibleIndex(const AccessibleItem &item) const;
    QRect accessibleRect(const AccessibleItem &item) const;
    // The item's registered interface, made by `make` on first use.
    QAccessibleInterface *accessibleChild(const AccessibleItem &item,
                                          const std::function<QAccessibleInterface *(const AccessibleItem &)> &make);
    QAccessibleInterface *accessibleChildIfMade(const AccessibleItem &item) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Row {
        std::string id;
        QueuedBubbleContent content;
        QRectF bubble;
    };
    void reload();
    void layoutRows();
    std::optional<size_t> bubbleAt(QPointF point, bool withControls) const;
    QueuedDrag::Landing landing(const std::string &id, double dy) const;
    void dragTo(QPointF position);
    void updateHover(QPointF point);

    std::shared_ptr<AssistantState> m_state;
    std::vector<std::string> m_ids;
    std::vector<Row> m_rows;
    QRect m_resume;
    int m_height = 0;
    std::optional<size_t> m_hoverBubble;
    std::optional<size_t> m_hoverControls;
    bool m_hoverRemove = false;
    struct Press {
        size_t index = 0;
        std::string id;
        QPointF origin;
        QRectF frame; // the bubble in window coordinates at the press
        bool dragging = false;
    };
    std::optional<Press> m_press;
    std::map<std::string, double> m_offsets;
    // The offsets drawn while a drag opens its gap: each eases from where
    // it was drawn to its new target over 0.18 s.
    std::map<std::string, double> m_shownOffsets;
    std::map<std::string, double> m_offsetsFrom;
    ComposerMotion m_slide;
    std::map<AccessibleItem, unsigned> m_accessibleChildren;
    Connection m_stateChanged;
};

// Lies over a chat's whole content and draws, while a queued message is
// dragged, the chip that stands for it under the pointer. Takes no mouse
// events. Main thread.
class QueuedDragGhost final : public QWidget {
public:
    QueuedDragGhost(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent);
    ~QueuedDragGhost() override;
    void setDark(bool dark);
    // The chip's frame in this view, when one is drawn.
    std::optional<QRectF> chipRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<AssistantState> m_state;
    bool m_dark;
    Connection m_stateChanged;
};

} // namespace tamb
