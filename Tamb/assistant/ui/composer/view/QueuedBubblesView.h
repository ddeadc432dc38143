#pragma once

#include <QtWidgets/QAbstractButton>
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

// One message waiting in a chat's send queue (the one being edited is
// not shown): a dimmed, right-aligned bubble, the live cell of its row
// among the transcript's rows. A click edits it in the composer, the round
// button that hangs on its leading side removes it, and a vertical drag
// moves it to another place in the queue (while the other bubbles open a
// gap where it would land). The transcript places it over its row (its
// home) and records the row's height in the chat's row heights, which the
// drag's landing reads. Main thread.
class QueuedBubbleView final : public QWidget {
public:
    // A press that moves farther than this, either way, is a drag.
    static constexpr double dragThreshold = 4;

    explicit QueuedBubbleView(std::shared_ptr<AssistantState> state, QWidget *parent = nullptr);
    ~QueuedBubbleView() override;

    // The most a bubble may be wide with `maxContentWidth` to spare (none:
    // not known) at a body size: 812 points at the default size.
    static double bubbleWidth(std::optional<double> maxContentWidth, double bodySize = 12);
    // The height of a message's bubble in a column `width` wide.
    static double bubbleHeight(const PendingMessage &message, double width, double bodySize);
    // The message at the chat's body size, which the bubble's host gives.
    void setMessage(const PendingMessage &message, double bodySize);
    const std::string &id() const { return m_id; }
    QString text() const { return m_content.text; }
    // Where its row puts the bubble's cell; while another bubble is
    // dragged the cell is drawn moved down from there by its displacement.
    void setHome(const QRect &home);
    QRect home() const { return m_home; }

    // The bubble and its remove button, in the cell.
    QRect bubbleRect() const;
    QRect removeRect() const;
    // How far the bubble is moved down while another is dragged, and the
    // displacement drawn now, on its way there.
    double displacement() const;
    double shownDisplacement() const;
    bool controlsVisible() const;
    // The tooltip the bubble shows.
    QString bubbleToolTip() const;

    // What a click, a drag or assistive technology asks of the message.
    void edit();
    void remove();
    // One place up (-1) or down (+1) in the queue; nothing at either end
    // or when the queue cannot be reordered.
    void moveMessage(int delta);
    bool canReorder() const;

    // The remove button's interface for assistive technology, made on first use.
    QAccessibleInterface *removeAccessible();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void dragChanged();
    QueuedDrag::Landing landing(double dy) const;
    void dragTo(QPointF position);
    void updateHover(QPointF point);
    bool onBubble(QPointF point) const;
    bool onControls(QPointF point) const;
    void placeShown();

    std::shared_ptr<AssistantState> m_state;
    std::string m_id;
    QueuedBubbleContent m_content;
    QRect m_home;
    bool m_hoverBubble = false;
    bool m_hoverControls = false;
    bool m_hoverRemove = false;
    struct Press {
        QPointF origin;
        QRectF frame; // the bubble in window coordinates at the press
        bool dragging = false;
    };
    std::optional<Press> m_press;
    double m_offset = 0;
    // The offset drawn while a drag opens its gap: it eases from where it
    // was drawn to its new target over 0.18 s.
    double m_shownOffset = 0;
    double m_offsetFrom = 0;
    ComposerMotion m_slide;
    unsigned m_removeAccessible = 0;
    Connection m_stateChanged;
};

// The "Resume" button that releases a held queue: the live cell of the
// row before the queued messages while the queue is held, not empty and
// no turn runs. Main thread.
class QueuedResumeRowView final : public QAbstractButton {
public:
    explicit QueuedResumeRowView(std::shared_ptr<AssistantState> state, QWidget *parent = nullptr);
    // The button's size; it reaches 4 points past its row's trailing edge.
    static QSize buttonSize();
    static constexpr int trailingOverhang = 4;
    // Releases the hold and asks the chat to send its next queued message.
    void resume();
    QSize sizeHint() const override { return buttonSize(); }

protected:
    // Tab reaches it; Space and Return resume.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<AssistantState> m_state;
};

// Lies over a chat's whole content and draws, while a queued message is
// dragged, the chip that stands for it under the pointer; shown only then.
// Takes no mouse events. Main thread.
class QueuedDragGhost final : public QWidget {
public:
    QueuedDragGhost(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent);
    ~QueuedDragGhost() override;
    void setDark(bool dark);
    // The chat's body size, which the chip's text is drawn at.
    void setBodySize(double bodySize);
    // The chip's frame in this view, when one is drawn.
    std::optional<QRectF> chipRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<AssistantState> m_state;
    bool m_dark;
    double m_bodySize = 12;
    Connection m_stateChanged;
};

} // namespace tamb
