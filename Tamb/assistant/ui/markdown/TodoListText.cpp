#include "assistant/ui/markdown/TodoListText.h"

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/InlineRenderer.h"
#include "editor/palette/EditorPalette.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>

namespace tamb {

namespace {

constexpr double kTextColumn = 21;
constexpr double kItemSpacing = 5;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QColor statusTint(TodoItem::Status status, bool dark)
{
    switch (status) {
    case TodoItem::Status::Pending: return EditorPalette::secondaryLabelColor(dark);
    case TodoItem::Status::InProgress: return EditorPalette::resolvedAccentColor(dark);
    case TodoItem::Status::Completed: {
        const RGBColor green = GitChangeColor::green(dark);
        return QColor::fromRgbF(float(green.red), float(green.green), float(green.blue), 0.7f);
    }
    }
    return EditorPalette::secondaryLabelColor(dark);
}

// The symbol's shape in a square: "circle", "circle.inset.filled" and
// "checkmark.circle.fill", drawn as their outlines would be.
QPainterPath statusShape(TodoItem::Status status, const QRectF &square)
{
    const double line = std::max(square.width() / 12, 1.0);
    const QRectF ring = square.adjusted(line / 2 + 0.5, line / 2 + 0.5, -line / 2 - 0.5, -line / 2 - 0.5);
    QPainterPath circle;
    circle.addEllipse(ring);
    QPainterPathStroker stroker;
    stroker.setWidth(line);
    QPainterPath shape;
    switch (status) {
    case TodoItem::Status::Pending: shape = stroker.createStroke(circle); break;
    case TodoItem::Status::InProgress: {
        shape = stroker.createStroke(circle);
        const double inset = ring.width() * 0.22;
        QPainterPath dot;
        dot.addEllipse(ring.adjusted(inset, inset, -inset, -inset));
        shape = shape.united(dot);
        break;
    }
    case TodoItem::Status::Completed: {
        QPainterPath disc;
        disc.addEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
        QPainterPath check;
        const auto at = [&](double x, double y) { return QPointF(square.left() + x * square.width(), square.top() + y * square.height()); };
        check.moveTo(at(0.29, 0.52));
        check.lineTo(at(0.44, 0.67));
        check.lineTo(at(0.71, 0.36));
        QPainterPathStroker checkStroke;
        checkStroke.setWidth(square.width() * 0.13);
        checkStroke.setCapStyle(Qt::RoundCap);
        checkStroke.setJoinStyle(Qt::RoundJoin);
        shape = disc.subtracted(checkStroke.createStroke(check));
        break;
    }
    }
    return shape;
}

} // namespace

RichColor todoCompletedTextColor()
{
    static const RichColor color(
        makeNamedColor("assistantTodoCompletedText", [](bool dark) { return withAlpha(EditorPalette::resolvedLabelColor(dark), 0.7); }));
    return color;
}

RichColor todoStrikeColor()
{
    static const RichColor color(
        makeNamedColor("assistantTodoStrike", [](bool dark) { return withAlpha(EditorPalette::secondaryLabelColor(dark), 0.5); }));
    return color;
}

std::shared_ptr<const TextAttachment> todoStatusAttachment(TodoItem::Status status, const QFont &font, double pointSize)
{
    const double side = std::round(pointSize);
    if (side <= 0) return nullptr;
    auto attachment = std::make_shared<TextAttachment>();
    attachment->bounds = QRectF(0, (QFontMetricsF(font).capHeight() - side) * 0.5, side, side);
    switch (status) {
    case TodoItem::Status::Pending: attachment->description = "circle"; break;
    case TodoItem::Status::InProgress: attachment->description = "circle.inset.filled"; break;
    case TodoItem::Status::Completed: attachment->description = "checkmark.circle.fill"; break;
    }
    attachment->draw = [status](QPainter &painter, const QRectF &rect, bool dark) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(statusShape(status, rect), statusTint(status, dark));
        painter.restore();
    };
    return attachment;
}

AttrString todoListText(const std::vector<TodoItem> &todos, double size)
{
    AttrString out;
    const QFont base = systemFont(size + 2);
    const double lineHeight = cachedDefaultLineHeight(base);
    for (std::size_t i = 0; i < todos.size(); ++i) {
        const TodoItem &item = todos[i];
        const qsizetype start = out.length();
        TextAttributes lead;
        lead.font = base;
        if (auto glyph = todoStatusAttachment(item.status, base, size + 1)) {
            TextAttributes symbol = lead;
            symbol.attachment = std::move(glyph);
            out.append(QStringLiteral("\uFFFC"), symbol);
        }
        out.append(QStringLiteral("\t"), lead);
        QFont font = base;
        RichColor color = assistantLabelColor();
        if (item.status == TodoItem::Status::InProgress) font = systemFont(size + 2, QFont::Medium);
        else if (item.status == TodoItem::Status::Completed) color = todoCompletedTextColor();
        AttrString text = renderInlineMarkdown(item.text, font, color);
        if (item.status == TodoItem::Status::Completed)
            text.modify({0, text.length()}, [](TextAttributes &a) {
                a.strikethrough = 1;
                a.strikethroughColor = todoStrikeColor();
            });
        out.append(text);
        const bool last = i + 1 == todos.size();
        if (!last) out.append(QStringLiteral("\n"), lead);
        auto style = std::make_shared<ParagraphStyle>();
        style->headIndent = kTextColumn;
        style->tabStops = {kTextColumn};
        style->paragraphSpacing = last ? 0 : kItemSpacing;
        style->minimumLineHeight = lineHeight;
        style->maximumLineHeight = lineHeight;
        const std::shared_ptr<const ParagraphStyle> shared = style;
        out.modify({start, out.length() - start}, [&](TextAttributes &a) { a.paragraphStyle = shared; });
    }
    return out;
}

} // namespace tamb
