#include "assistant/ui/markdown/TodoListText.h"
#include "foundation/view/ColourAlpha.h"

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/InlineRenderer.h"
#include "look/palette/EditorPalette.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextFonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <map>

namespace tamb {

namespace {

// Serves as both the tab stop and the indent of wrapped lines, which keeps the two aligned. A
// glyph in its 14 point frame leaves 7 points before the text.
constexpr double kTextColumn = 21;
constexpr double kItemSpacing = 5;

} // namespace

QColor todoStatusColor(TodoItem::Status status, bool dark)
{
    switch (status) {
    case TodoItem::Status::Pending: return EditorPalette::secondaryLabelColor(dark);
    case TodoItem::Status::InProgress: return EditorPalette::resolvedAccentColor(dark);
    case TodoItem::Status::Completed: {
        const RGBColor green = GitChangeColor::green(dark);
        return QColor::fromRgbF(float(green.red), float(green.green), float(green.blue), 0.7f);
    }
    }
    // The three cases all return, so only some other value gets here, and it is coloured like a
    // pending item.
    return EditorPalette::secondaryLabelColor(dark);
}

RichColor todoCompletedTextColor()
{
    // Made on the first call and copied out after that. The callable takes the mode, so one object
    // serves both light and dark.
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

std::shared_ptr<const TextAttachment> todoStatusAttachment(TodoItem::Status status, const QFont &font, double pointSize,
                                                           const TodoSymbolPainter &paintSymbol)
{
    // Whole points: 12.4 gives 12. A size under 0.5 rounds to 0 and yields null, which callers
    // have to handle.
    const double side = std::round(pointSize);
    if (side <= 0) return nullptr;
    auto attachment = std::make_shared<TextAttachment>();
    // A glyph larger than the usual frame widens it: a side of 13 gets 14, a side of 16 gets 16.
    const double frame = std::max(todoIconFrame, side);
    // With a cap height of 9 and a side of 13 the offset is -2, so the square passes the capitals
    // by 2 at either end.
    attachment->bounds = QRectF(0, (QFontMetricsF(font).capHeight() - side) * 0.5, frame, side);
    switch (status) {
    case TodoItem::Status::Pending: attachment->description = "circle"; break;
    case TodoItem::Status::InProgress: attachment->description = "circle.inset.filled"; break;
    case TodoItem::Status::Completed: attachment->description = "checkmark.circle.fill"; break;
    }
    if (!paintSymbol) return attachment;
    // Everything is captured by value because drawing happens after this call returns. The name is
    // copied instead of capturing the attachment, which would then own itself through its own draw
    // function and never be freed.
    attachment->draw = [status, side, symbol = attachment->description, paintSymbol](QPainter &painter, const QRectF &rect, bool dark) {
        // The symbol's square, centred in its frame.
        const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
        paintSymbol(painter, square, symbol, todoStatusColor(status, dark));
    };
    return attachment;
}

AttrString todoListText(const std::vector<TodoItem> &todos, double size, const TodoSymbolPainter &paintSymbol)
{
    AttrString out;
    const QFont base = systemFont(size + 2);
    const double lineHeight = cachedDefaultLineHeight(base);
    // Every item but the last is set alike, and items of one status draw
    // the same mark: a plan of thousands of items holds a few sets of
    // attributes, styles and marks, not some of each for every item.
    const auto makeStyle = [&](bool last) {
        auto style = std::make_shared<ParagraphStyle>();
        style->headIndent = kTextColumn;
        style->tabStops = {kTextColumn};
        style->paragraphSpacing = last ? 0 : kItemSpacing;
        // Equal minimum and maximum pin each line to the base font's height, so medium text or
        // inline code does not change the spacing.
        style->minimumLineHeight = lineHeight;
        style->maximumLineHeight = lineHeight;
        return std::shared_ptr<const ParagraphStyle>(std::move(style));
    };
    const std::shared_ptr<const ParagraphStyle> itemStyle = makeStyle(false), lastStyle = makeStyle(true);
    // Null results are kept too, so a glyph that cannot be made is tried once per status.
    std::map<TodoItem::Status, std::shared_ptr<const TextAttachment>> marks;
    std::vector<std::shared_ptr<const TextAttributes>> kinds;
    const auto shared = [&](const TextAttributes &attributes) {
        for (std::size_t k = 0; k < kinds.size(); ++k)
            if (*kinds[k] == attributes) return kinds[k];
        auto made = std::make_shared<const TextAttributes>(attributes);
        // The search is linear, so the table stops growing at 32 sets; later ones still work but
        // are not shared.
        if (kinds.size() < 32) kinds.push_back(made);
        return made;
    };
    for (std::size_t i = 0; i < todos.size(); ++i) {
        const TodoItem &item = todos[i];
        const bool last = i + 1 == todos.size();
        TextAttributes lead;
        lead.font = base;
        lead.paragraphStyle = last ? lastStyle : itemStyle;
        auto mark = marks.find(item.status);
        if (mark == marks.end()) mark = marks.emplace(item.status, todoStatusAttachment(item.status, base, size + 1, paintSymbol)).first;
        // Without a glyph the tab is still written, so the item's text starts at the same column.
        if (mark->second) {
            TextAttributes symbol = lead;
            symbol.attachment = mark->second;
            out.appendShared(QStringLiteral("\uFFFC"), shared(symbol));
        }
        out.appendShared(QStringLiteral("\t"), shared(lead));
        QFont font = base;
        RichColor color = assistantLabelColor();
        if (item.status == TodoItem::Status::InProgress) font = systemFont(size + 2, QFont::Medium);
        else if (item.status == TodoItem::Status::Completed) color = todoCompletedTextColor();
        const AttrString text = renderInlineMarkdown(item.text, font, color);
        text.forEachRun([&](AttrString::Range run, const TextAttributes &attributes) {
            TextAttributes styled = attributes;
            if (item.status == TodoItem::Status::Completed) {
                styled.strikethrough = 1;
                styled.strikethroughColor = todoStrikeColor();
            }
            // Replaces whatever paragraph style the inline renderer set, so the item's text, tab
            // and newline agree on indent and spacing.
            styled.paragraphStyle = lead.paragraphStyle;
            out.appendShared(text.text().mid(run.location, run.length), shared(styled));
        });
        // Newlines only separate items: three items get two, and an empty plan gives empty text.
        if (!last) out.appendShared(QStringLiteral("\n"), shared(lead));
    }
    return out;
}

} // namespace tamb
