#pragma once

#include "assistant/ui/TodoItem.h"
#include "richtext/AttrString.h"

#include <QFont>

#include <memory>
#include <vector>

namespace tamb {

// The agent's to-do plan as text: one line per item, its status glyph, a
// tab to 21 points where wrapped lines align too, in-progress items in
// medium weight, completed ones faded and struck through.
AttrString todoListText(const std::vector<TodoItem> &todos, double size);

// The status glyph of an item, sized `pointSize` and centred on the cap
// height of `font`: an empty circle (pending, secondary colour), a ring
// with a filled centre (in progress, the accent colour), a filled circle
// with its check mark cut out (completed, the git palette's green at
// 0.7).
std::shared_ptr<const TextAttachment> todoStatusAttachment(TodoItem::Status status, const QFont &font, double pointSize);

// "assistantTodoCompletedText": the label colour at 0.7, and
// "assistantTodoStrike": the secondary label colour at 0.5. One object each.
RichColor todoCompletedTextColor();
RichColor todoStrikeColor();

} // namespace tamb
