#pragma once

#include "assistant/ui/view/ChatChromeMetrics.h"
#include "richtext/AttrString.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <filesystem>
#include <optional>

class QPainter;

namespace tamb {

struct SyntaxTheme;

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
// Paints it in the label colour at 8 % while `hovering`, nothing otherwise.
void paintHeaderHoverBackground(QPainter &painter, const QRectF &rect, double vertical, double leading, double trailing, bool hovering,
                                bool dark);

// Above this many UTF-16 units a snippet stays plain.
inline constexpr qsizetype highlightedCodeCeiling = 40000;

// A snippet as monospaced text at `size` in the theme's plain colour,
// coloured by the syntax highlighter for the language `url` names. No
// URL, or a text past the ceiling, gives the plain text. Safe on any
// thread: the transcript colours on a worker and hands the text back.
AttrString highlightedCodeString(const QString &text, const std::optional<std::filesystem::path> &url, const SyntaxTheme &theme,
                                 double size);

} // namespace tamb
