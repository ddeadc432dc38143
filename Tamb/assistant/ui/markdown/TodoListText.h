#pragma once

#include "assistant/ui/transcript/TodoItem.h"
#include "richtext/AttrString.h"

#include <QFont>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QRectF;

namespace tamb {

// Draws a symbol by name fitted to a square, in a colour: the symbol
// painter of the views that show the plan. Without one, a glyph keeps its
// room and draws nothing (the plan is only measured).
using TodoSymbolPainter = std::function<void(QPainter &, const QRectF &square, const std::string &symbol, const QColor &)>;

// The agent's to-do plan as text: one line per item, its status glyph, a
// tab to 21 points where wrapped lines align too, in-progress items in
// medium weight, completed ones faded and struck through.
AttrString todoListText(const std::vector<TodoItem> &todos, double size, const TodoSymbolPainter &paintSymbol);

// The status glyph of an item: the symbol "circle" (pending, secondary
// colour), "circle.inset.filled" (in progress, the accent colour) or
// "checkmark.circle.fill" (completed, the git palette's green at 0.7),
// `pointSize` square, centred in a frame 14 points wide and on the cap
// height of `font`.
std::shared_ptr<const TextAttachment> todoStatusAttachment(TodoItem::Status status, const QFont &font, double pointSize,
                                                           const TodoSymbolPainter &paintSymbol);
// The status glyph's colour.
QColor todoStatusColor(TodoItem::Status status, bool dark);
// The frame the glyph is centred in.
inline constexpr double todoIconFrame = 14;

// "assistantTodoCompletedText": the label colour at 0.7, and
// "assistantTodoStrike": the secondary label colour at 0.5. One object each.
RichColor todoCompletedTextColor();
RichColor todoStrikeColor();

} // namespace tamb
