#pragma once

#include "assistant/ui/chatview/ChatChromeMetrics.h"
#include "foundation/Clock.h"
#include "richtext/AttrString.h"

#include <QColor>
#include <QPainterPath>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tamb {

struct SyntaxTheme;
class AppearanceMask;
class TambGlass;
class WorkItem;

// The chat chrome's shared colours, for the light or dark appearance.
// The chat pills' labels and glyphs: the label colour at 82 %.
QColor assistantControlTint(bool dark);
// The plate behind code: white at 7 % in dark, black at 3.5 % in light.
QColor codeTint(bool dark);
// The user's bubble: white at 8 % in dark, black at 4.5 % in light.
QColor assistantUserBubbleTint(bool dark);

// The rounded hover fill behind a control of the pill row: a capsule in
// `rect` inset by `vertical` above and below and `leading`/`trailing`
// at the sides. Also the control's focus shape.
QPainterPath hoverFillShape(const QRectF &rect, double vertical, double leading, double trailing);
// Paints it in the label colour at 8 % times `presence` (1 while hovered,
// 0 otherwise; between while the fill fades), nothing at 0.
void paintHeaderHoverBackground(QPainter &painter, const QRectF &rect, double vertical, double leading, double trailing, double presence,
                                bool dark);

// The mark of a pill-row control that has the keyboard: the accent ring of
// the cards, following the control's hover fill shape.
void paintHeaderFocusMark(QPainter &painter, const QRectF &rect, double vertical, double leading, double trailing, bool dark);

// The hover fill's fade in and out: 0.12 s, eased in and out, on the
// chat's motion clock (`MotionTicker`). A change midway turns back from
// where the fill stands. Main thread.
class HeaderHoverFade {
public:
    static constexpr double seconds = 0.12;
    // Starts the fade towards `hovering`; false when nothing changed.
    bool setHovering(bool hovering, double now);
    bool hovering() const { return m_to > 0.5; }
    double presence(double now) const;
    bool moving(double now) const;

private:
    double m_from = 0;
    double m_to = 0;
    double m_since = -1e9;
};

// Above this many UTF-16 units a snippet stays plain.
inline constexpr qsizetype highlightedCodeCeiling = 40000;

// A snippet as monospaced text at `size` in the theme's plain colour,
// coloured by the syntax highlighter for the language `url` names. No
// URL, or a text past the ceiling, gives the plain text. Safe on any
// thread: the transcript colours on a worker and hands the text back.
AttrString highlightedCodeString(const QString &text, const std::optional<std::filesystem::path> &url, const SyntaxTheme &theme,
                                 double size);

// One coloured stretch of a snippet, in UTF-16 units of its text.
struct SnippetColourSpan {
    qsizetype location = 0;
    qsizetype length = 0;
    QRgb colour = 0;
};
// A snippet as monospaced text at `size` in `plain`, each span's stretch
// in its colour, spans in order (a later one wins where they overlap). A
// span that is empty or reaches outside the text is skipped. One run per
// stretch of one colour, linear in the text whatever the number of spans.
AttrString spanColouredCode(const QString &text, const QColor &plain, const std::vector<SnippetColourSpan> &spans, double size);

// A floating pill's chrome: the pill is `assistantPillHeight` high and
// lies on the regular glass tinted with `tint` ("assistantPill", a
// capsule, built once); it takes clicks only inside its hit shape, a
// capsule or, with `squareLeft`, a shape square at the left and rounded
// by half its height at the right. The glass stays a capsule either way.
// Owned by the pill; it draws the glass before the pill draws itself.
class AssistantPillChrome final : public QObject {
public:
    AssistantPillChrome(QWidget *pill, const QColor &tint, bool squareLeft);
    static QPainterPath hitShape(const QRectF &rect, bool squareLeft);
    const TambGlass &glass() const { return *m_glass; }
    const AppearanceMask &mask() const { return *m_mask; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_pill;
    AppearanceMask *m_mask;
    TambGlass *m_glass;
    bool m_squareLeft;
};

// Tells its owner when the window it sits in starts and ends a live
// resize. Linux has no live-resize phase: while an edge is dragged the
// window gets a burst of resizes, so the first resize after a quiet spell
// starts one (`onChange(true)`) and the resize ends once `settle` passes
// with none (`onChange(false)`). It follows its anchor into whatever
// window holds it, is owned by it, and takes no room, no clicks and no
// drawing. Main thread.
class LiveResizeReporter final : public QObject {
public:
    static constexpr std::chrono::milliseconds settle{250};
    LiveResizeReporter(QWidget *anchor, std::function<void(bool)> onChange, Clock &clock = Clock::system());
    ~LiveResizeReporter() override;
    void setOnChange(std::function<void(bool)> onChange) { m_onChange = std::move(onChange); }
    bool resizing() const { return m_resizing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();
    void resized();
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_window;
    std::function<void(bool)> m_onChange;
    Clock &m_clock;
    std::shared_ptr<WorkItem> m_settle;
    bool m_resizing = false;
};

} // namespace tamb
