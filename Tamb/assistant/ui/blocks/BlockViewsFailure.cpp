/*
 * Shows the row for a turn that failed or was interrupted: a symbol and heading, then an optional
 * reset time and text buttons, over the failure's prose. failureLine decides the words from the
 * failure, the open actions and the current time; the constructor runs it once and paint runs it
 * again, and searching, copying and describing read the latest result. Painting also records where
 * the buttons landed, so clicks and tool tips find nothing until the row has been drawn. The prose
 * is laid out from its own origin, so points are shifted on the way in and rectangles on the way
 * out.
 */
#include "assistant/ui/blocks/BlockViewsPrivate.h"

#include "assistant/accounts/PlanUsage.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "richtext/RichTextFonts.h"
#include "look/palette/SyntaxTheme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// --- Failure --------------------------------------------------------------------------------------

class TurnFailureRowView : public AssistantBlockView {
public:
    TurnFailureRowView(BlockViewContext context, TurnFailure failure, BlockMotionStore &motion)
        : m_context(std::move(context))
        , m_failure(std::move(failure))
    {
        // The body reads the members, because the parameters have already been moved from.
        auto open = m_context.open ? m_context.open : AssistantOpenActions::defaults();
        m_line = failureLine(m_failure, m_context.messageID, *open, m_context.currentDate());
        // The details are built once and stay the same when paint refreshes m_line. Prose that
        // comes out empty is dropped again, so a set m_details means there is something to show,
        // and height adds no gap for nothing.
        if (m_line.details) m_details.emplace(noticeProse(m_failure.text, m_context), m_context, &motion);
        if (m_details && m_details->isEmpty()) m_details.reset();
    }
    // A little smaller than the prose: a prose size of 14 gives 14 * 6 / 7 + 1 = 13.
    QFont lineFont() const { return systemFont(m_context.proseSize() * 6 / 7 + 1); }
    double lineHeight() const { return std::ceil(QFontMetricsF(lineFont()).height()); }
    double height(double width) override
    {
        // Kept for sidewaysRoom, which is given a point but no width.
        m_width = width;
        double total = lineHeight();
        // The details' first line sits flush under the heading's line.
        if (m_details) total += 2 + m_details->height(width);
        return total;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        // The reset time and the resume offer are asked again at each
        // draw: a row drawn after the reset loses its time.
        auto open = m_context.open ? m_context.open : AssistantOpenActions::defaults();
        m_line = failureLine(m_failure, m_context.messageID, *open, m_context.currentDate());
        const QColor ink = failureInk(m_line.kind, m_context.dark);
        const QFont font = lineFont();
        const QFontMetricsF metrics(font);
        const double symbolSize = m_context.proseSize() * 6 / 7;
        // The symbol, heading, reset time and buttons all hang on this one baseline.
        const double baseline = box.top() + metrics.ascent();
        // Centres the symbol on the middle of the capitals, raised by half a unit. With the box at
        // 0, an ascent of 12, capitals of 9 and a symbol of 12, its top is 12 - 4.5 - 6 - 0.5 = 1.
        const QRectF symbolBox(box.left(), baseline - metrics.capHeight() / 2 - symbolSize / 2 - 0.5, symbolSize, symbolSize);
        const char *symbol = m_line.kind == FailureLine::Case::Error        ? "exclamationmark.triangle.fill"
                           : m_line.kind == FailureLine::Case::UsageLimit ? "exclamationmark.circle.fill"
                                                                          : "stop.circle";
        paintSymbol(painter, symbol, symbolBox, ink);
        // x is the running pen position: whatever is drawn leaves it 5 past its own end, where the
        // next dot goes.
        double x = symbolBox.right() + 5;
        drawFindableLine(painter, QPointF(x, baseline), m_line.heading, font, ink, m_context.find, "head");
        painter.setFont(font);
        x += metrics.horizontalAdvance(m_line.heading) + 5;
        // Rebuilt at each draw, since a reset time that changes or disappears moves the buttons
        // after it.
        m_buttons.clear();
        QColor dot = transcriptSecondaryColor()->resolve(m_context.dark);
        dot.setAlphaF(dot.alphaF() * 0.6f);
        const QColor accent = EditorPalette::resolvedAccentColor(m_context.dark);
        // Draws a dot and a title at x, moves x on, and records the title's area for clicks; the
        // dot is not part of it. With the box's left edge at 20 and the title drawn at 120, the
        // recorded area starts at 100.
        const auto button = [&](const QString &title, const QString &tip, std::function<void()> action) {
            painter.setPen(dot);
            painter.drawText(QPointF(x, baseline), QStringLiteral("\u00B7"));
            x += metrics.horizontalAdvance(QStringLiteral("\u00B7")) + 5;
            painter.setPen(accent);
            painter.drawText(QPointF(x, baseline), title);
            const double advance = metrics.horizontalAdvance(title);
            // Kept in the box's own coordinates, where clicks arrive.
            m_buttons.push_back({QRectF(x - box.left(), 0, advance, lineHeight()), tip, std::move(action)});
            x += advance + 5;
        };
        if (m_line.resets) {
            painter.setPen(dot);
            painter.drawText(QPointF(x, baseline), QStringLiteral("\u00B7"));
            x += metrics.horizontalAdvance(QStringLiteral("\u00B7")) + 5;
            // The time counts down: its digits keep one width.
            const QFont digits = monospacedDigitFont(font);
            drawFindableLine(painter, QPointF(x, baseline), *m_line.resets, digits, transcriptSecondaryColor()->resolve(m_context.dark), m_context.find,
                             "resets");
            // Measured in the digit font the text was drawn in; the heading's metrics could put
            // the next dot in the wrong place.
            x += QFontMetricsF(digits).horizontalAdvance(*m_line.resets) + 5;
        }
        if (m_line.availableResets) {
            // The action stays in m_buttons after paint returns, so it captures copies, not
            // references to locals.
            const auto account = m_failure.accountID;
            button(*m_line.availableResets, QStringLiteral("Show current usage and available resets"), [open, account] { open->openUsage(account); });
        }
        if (m_line.resume)
            button(QStringLiteral("Resume"), QStringLiteral("Ask the assistant to pick this work back up"), [open] { open->resumeAfterLimit(); });
        m_width = box.width();
        if (m_details) m_details->paint(painter, box.topLeft() + detailsOrigin(), box.width(), box.intersected(exposed), m_menuOpen);
    }
    // The heading, the reset time while it shows, and the details.
    std::vector<ProseSegment> findSegments() const override
    {
        // These names have to match the ones paint passes to drawFindableLine, and the order is
        // the reading order of the row.
        std::vector<ProseSegment> segments{{"head", findUnits(m_line.heading)}};
        if (m_line.resets) segments.push_back({"resets", findUnits(*m_line.resets)});
        if (m_details)
            for (ProseSegment &segment : m_details->findSegments()) segments.push_back(std::move(segment));
        return segments;
    }
    std::optional<QRectF> segmentRect(const std::string &segment, double width) override
    {
        if (!m_details) return std::nullopt;
        // Called for its effect, not its result: the prose is measured at this width before its
        // rectangle is asked for.
        height(width);
        if (const auto rect = m_details->segmentRect(segment)) return rect->translated(detailsOrigin());
        return std::nullopt;
    }
    bool click(QPointF point) override
    {
        for (const Button &button : m_buttons)
            if (button.rect.contains(point)) {
                button.action();
                return true;
            }
        return false;
    }
    bool onButton(QPointF point) const override
    {
        return std::any_of(m_buttons.begin(), m_buttons.end(), [&](const Button &button) { return button.rect.contains(point); });
    }
    std::optional<QString> toolTip(QPointF point) const override
    {
        for (const Button &button : m_buttons)
            if (button.rect.contains(point)) return button.toolTip;
        return std::nullopt;
    }
    QString plainText() const override { return m_line.heading + (m_details ? QStringLiteral("\n") + m_details->shownText() : QString()); }
    // The details select as the prose they are; the first line does not.
    QString selectableText() const override { return m_details ? m_details->shownText() : QString(); }
    // The 2 is the same gap that height adds, so the two must change together. With a line height
    // of 16 the details start at 18, and a point at y 30 reaches them as y 12.
    QPointF detailsOrigin() const { return QPointF(0, lineHeight() + 2); }
    int selectionOffsetAt(QPointF point) const override { return m_details ? m_details->offsetAt(point - detailsOrigin()) : 0; }
    std::vector<QRectF> selectionRects(int from, int to) const override
    {
        if (!m_details) return {};
        std::vector<QRectF> rects = m_details->rects(from, to);
        for (QRectF &rect : rects) rect.translate(detailsOrigin());
        return rects;
    }
    void aimMenu(QPointF point) override
    {
        if (m_details) m_details->aim(point - detailsOrigin());
    }
    double sidewaysRoom(QPointF point) const override
    {
        if (!m_details) return 0;
        // height is not const, hence the cast. It is given the stored width, so asking does not
        // change the width in use.
        auto *self = const_cast<TurnFailureRowView *>(this);
        // The foot of the row stands for "the fence last pointed at".
        const QPointF local = point.y() >= self->height(m_width) ? QPointF(0, 1e9) : point - detailsOrigin();
        return self->m_details->sidewaysRoom(local);
    }
    bool scrollSideways(double delta) override { return m_details && m_details->scrollSideways(delta); }
    std::string describe() const override
    {
        return "failure " + m_line.heading.toStdString() + (m_line.resets ? " \u00B7 " + m_line.resets->toStdString() : std::string());
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        // The prose offers items for the spot last passed to aimMenu, so that call has to come
        // first. If it has none, the row offers to copy the whole failure text.
        if (m_details) items = m_details->aimedMenuItems();
        if (!items.empty()) return items;
        const QString copy = qt(m_failure.text);
        items.push_back(copyItem(copy));
        return items;
    }

private:
    BlockViewContext m_context;
    TurnFailure m_failure;
    // The result of the latest failureLine call; paint replaces it.
    FailureLine m_line;
    std::optional<MarkdownProse> m_details;
    // The width last measured or painted; 400 stands in until then.
    double m_width = 400;
    struct Button {
        QRectF rect; // in the row's box
        QString toolTip;
        std::function<void()> action;
    };
    std::vector<Button> m_buttons;
};

} // namespace

FailureLine failureLine(const TurnFailure &failure, const std::string &messageID, const AssistantOpenActions &open, Date now)
{
    FailureLine line;
    // Interruption is tested first and wins over a usage limit; an absent flag counts as not
    // interrupted.
    if (failure.interrupted.value_or(false)) {
        line.kind = FailureLine::Case::Interrupted;
        line.heading = qt(failure.text);
        // The heading already carries the failure's text, so details would repeat it.
        line.details = false;
    } else if (failure.isUsageLimit) {
        line.kind = FailureLine::Case::UsageLimit;
        line.heading = QStringLiteral("Out of quota");
    } else {
        line.kind = FailureLine::Case::Error;
        line.heading = QStringLiteral("Error");
    }
    // A reset at or before now is left out, and so is one the failure's own text already mentions.
    if (failure.resetsAt && *failure.resetsAt > now && !UsageLimitNotice::mentionsResetTime(failure.text))
        line.resets = QStringLiteral("Resets ") + QString::fromStdString(formatUsageReset(*failure.resetsAt, now));
    // One gives "1 reset available", three give "3 resets available"; zero or an absent count
    // gives no button.
    if (failure.availableResets && *failure.availableResets >= 1)
        line.availableResets = QStringLiteral("%1 %2 available").arg(*failure.availableResets).arg(*failure.availableResets == 1 ? "reset" : "resets");
    // The kind is tested first, so canResumeAfterLimit is asked only about usage limits.
    line.resume = line.kind == FailureLine::Case::UsageLimit && open.canResumeAfterLimit(messageID);
    return line;
}

QColor failureInk(FailureLine::Case kind, bool dark)
{
    switch (kind) {
    case FailureLine::Case::Error: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case FailureLine::Case::UsageLimit: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case FailureLine::Case::Interrupted: return stepInk(0.45).resolve(dark);
    }
    // Reached only by a value outside the enum, which gets an invalid colour.
    return {};
}

std::shared_ptr<AssistantBlockView> makeTurnFailureRowView(BlockViewContext context, TurnFailure failure, BlockMotionStore &motion)
{
    return std::make_shared<TurnFailureRowView>(std::move(context), std::move(failure), motion);
}

} // namespace tamb
