/*
 * Lays out, paints and answers clicks, finds and copies for three kinds of transcript row: an
 * ended background task, a message from a peer or agent, and a due wake-up. A row takes its
 * context and notice when built; height() measures it for a width, and paint() repeats the same
 * sums, so paddings and caps must change in both together. The task row also leans on call order:
 * height() looks for the output file, paint() then places the button, and only then can a click
 * land on it. The static helpers near the end turn a task notice into the words, symbol and path
 * that its row shows.
 */
#include "assistant/ui/blocks/BlockViewsPrivate.h"

#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "richtext/RichTextFonts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace tamb {

namespace {

// A background task that ended: its symbol, its title and, for a shell
// task whose output is a regular file, "Show Output" beside it; below, at
// most two lines of what it did and what it cost.
class BackgroundTaskRowView : public AssistantBlockView {
public:
    // Text starts at 14 + 7 = 21 from the row's left edge, for the title and the stats alike.
    static constexpr double verticalPadding = 4, symbolColumn = 14, spacing = 7, lineSpacing = 2, buttonGap = 8;
    BackgroundTaskRowView(BlockViewContext context, BackgroundTaskNotice notice)
        : m_context(std::move(context))
        , m_notice(std::move(notice))
        , m_title(qt(BackgroundTaskRow::title(m_notice)))
    {
        // Title and stats are made once here, since the notice does not change afterwards; only
        // the output file is looked up again later. Without stats the string stays empty, which
        // the other methods read as "no second part".
        if (auto stats = BackgroundTaskRow::statsLine(m_notice)) m_stats = qt(*stats);
    }
    static QFont titleFont() { return systemFont(12); }
    static QFont smallFont() { return systemFont(11); }
    // What the task did and cost, in digits of one width.
    static QFont statsFont() { return monospacedDigitFont(smallFont()); }
    double textLeft() const { return symbolColumn + spacing; }
    double titleHeight() const { return std::ceil(QFontMetricsF(titleFont()).height()); }
    // Wraps in what is left after the 21-point text inset and stops at two lines: text that would
    // need five lines still gets the height of two. Both height() and paint() take the value from
    // here, so the clip ends where the row does.
    double statsHeight(double width) const
    {
        if (m_stats.isEmpty()) return 0;
        const QFontMetricsF metrics(statsFont());
        return std::ceil(std::min(wrappedTextHeight(statsFont(), m_stats, width - textLeft()), 2 * metrics.lineSpacing()));
    }
    // Has a side effect that painting and clicking need: it refreshes the output path. Until it
    // has run, the row shows no button and takes no click.
    double height(double width) override
    {
        // The file is looked for at every layout, so the button follows it.
        m_output = BackgroundTaskRow::outputURL(m_notice);
        const double stats = m_stats.isEmpty() ? 0 : lineSpacing + statsHeight(width);
        return verticalPadding + titleHeight() + stats + verticalPadding;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &) override
    {
        const bool dark = m_context.dark;
        const QColor secondary = transcriptSecondaryColor()->resolve(dark);
        const QFontMetricsF metrics(titleFont());
        const double top = box.top() + verticalPadding;
        const double baseline = top + metrics.ascent();
        // The symbol, 11 points in its 14-point column, centred on the title's capitals.
        const double side = 11;
        // Half the capital height above the baseline is the middle of the capitals, and 5.5 more
        // is the symbol's top. Across, (14 - 11) / 2 leaves 1.5 on either side.
        const QRectF symbolBox(box.left() + (symbolColumn - side) / 2, baseline - metrics.capHeight() / 2 - side / 2, side, side);
        const bool failed = m_notice.status == BackgroundTaskNotice::Status::Failed;
        paintSymbol(painter, BackgroundTaskRow::symbolName(m_notice), symbolBox, failed ? failureInk(FailureLine::Case::Error, dark) : secondary);
        const double left = box.left() + textLeft();
        drawFindableLine(painter, QPointF(left, baseline), m_title, titleFont(), secondary, m_context.find, "title");
        // Cleared at each paint, so that a button drawn earlier leaves no live area once the
        // output is gone.
        m_button = {};
        if (m_output) {
            const QString title = QStringLiteral("Show Output");
            // The button follows the title's measured width on the same baseline, so the title
            // must be measured in the font it is drawn in.
            const double x = left + metrics.horizontalAdvance(m_title) + buttonGap;
            painter.setFont(smallFont());
            painter.setPen(EditorPalette::resolvedAccentColor(dark));
            painter.drawText(QPointF(x, baseline), title);
            const QFontMetricsF small(smallFont());
            // Kept in the box's own coordinates, where clicks arrive.
            m_button = QRectF(x - box.left(), baseline - small.ascent() - box.top(), small.horizontalAdvance(title), small.height());
        }
        if (m_stats.isEmpty()) return;
        QColor faint = secondary;
        // Scales the alpha the colour already has, so a translucent secondary colour becomes
        // fainter still and does not jump to a fixed 0.8.
        faint.setAlphaF(faint.alphaF() * 0.8f);
        const QRectF statsBox(left, top + titleHeight() + lineSpacing, box.right() - left, statsHeight(box.width()));
        painter.save();
        // The text is laid out in a box of practically endless height, and this clip hides what
        // comes after the second line. The save and restore around it keep the clip from reaching
        // whatever is painted next.
        painter.setClipRect(statsBox);
        drawFindableText(painter, QRectF(statsBox.topLeft(), QSizeF(statsBox.width(), 1e6)), Qt::TextWordWrap, m_stats, statsFont(), faint,
                         findChipRanges(m_context.find, "stats", findUnits(m_stats)));
        painter.restore();
    }
    bool click(QPointF point) override
    {
        // The point is relative to the row, as the button's rectangle is. A click anywhere else is
        // reported as not taken.
        if (!m_output || !m_button.contains(point)) return false;
        // Checked again at the click: the file may have gone or changed kind.
        const auto path = BackgroundTaskRow::outputURL(m_notice);
        // The button may still be drawn at this moment, as the kept path changes only at the next
        // layout; the click then does nothing.
        if (!path) return false;
        (m_context.open ? m_context.open : AssistantOpenActions::defaults())->openFile(*path);
        return true;
    }
    // Goes by the kept path and rectangle alone, so asking whether a point is on the button does
    // not touch the file system.
    bool onButton(QPointF point) const override { return m_output && m_button.contains(point); }
    QString plainText() const override { return m_stats.isEmpty() ? m_title : m_title + QLatin1Char('\n') + m_stats; }
    // The names "title" and "stats" must be the ones paint() passes when it draws, or a match
    // would be counted but not marked.
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments{{"title", findUnits(m_title)}};
        if (!m_stats.isEmpty()) segments.push_back({"stats", findUnits(m_stats)});
        return segments;
    }
    // A finished shell task with output reads "task terminal Background shell finished [Show
    // Output]", then " | " and the stats if there are any. The button part reflects the last
    // height() call.
    std::string describe() const override
    {
        return "task " + BackgroundTaskRow::symbolName(m_notice) + " " + m_title.toStdString() + (m_output ? " [Show Output]" : "")
            + (m_stats.isEmpty() ? std::string() : " | " + m_stats.toStdString());
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        return copyMenuItems(plainText(), m_context);
    }

private:
    BlockViewContext m_context;
    BackgroundTaskNotice m_notice;
    QString m_title;
    QString m_stats;
    // The output path as the last height() found it; none means no button.
    std::optional<std::string> m_output;
    // The button's area relative to the row's top left corner, empty while no button is painted.
    QRectF m_button;
};

// --- Notices from peers and wake-ups -------------------------------------------------------------

// A message from another chat or a background agent's hand-back: a
// symbol and who sent it, the message as prose below, all behind a faint
// bar at the leading edge.
class PeerMessageRowView : public AssistantBlockView {
public:
    static constexpr double leadingPadding = 10, verticalPadding = 4, spacing = 4, barWidth = 2;
    // The prose is built from the members and not from the parameters, which have been moved from
    // by then. This works because members are initialised in the order they are declared, so
    // m_context and m_peer must stay declared before m_text.
    PeerMessageRowView(BlockViewContext context, PeerMessage peer, BlockMotionStore &motion)
        : m_context(std::move(context))
        , m_peer(std::move(peer))
        , m_text(noticeProse(m_peer.text, m_context), m_context, &motion)
    {
    }
    QFont titleFont() const { return systemFont(12); }
    double titleHeight() const { return std::ceil(QFontMetricsF(titleFont()).height()); }
    // Never below 1, so that a row narrower than its padding still gives the prose a width to wrap
    // in.
    double textWidth(double width) const { return std::max(1.0, width - leadingPadding); }
    double height(double width) override
    {
        // Kept for sidewaysRoom(), which is given a point but no width.
        m_width = width;
        // The message's first line sits flush under the title.
        const double body = m_text.isEmpty() ? 0 : spacing + m_text.height(textWidth(width));
        return verticalPadding + titleHeight() + body + verticalPadding;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        m_width = box.width();
        QColor secondary = transcriptSecondaryColor()->resolve(m_context.dark);
        const QFontMetricsF metrics(titleFont());
        const double top = box.top() + verticalPadding;
        const double baseline = top + metrics.ascent();
        const double symbolSize = 11;
        // The symbol starts at the same 10-point inset as the prose below it; the title follows at
        // 10 + 11 + 6 = 27.
        const QRectF symbolBox(box.left() + leadingPadding, baseline - metrics.capHeight() / 2 - symbolSize / 2, symbolSize, symbolSize);
        paintSymbol(painter, m_peer.handbackTaskID ? "sparkles" : "bubble.left.and.bubble.right", symbolBox, secondary);
        drawFindableLine(painter, QPointF(symbolBox.right() + 6, baseline), qt(m_peer.title()), titleFont(), secondary, m_context.find, "title");
        // The origin must agree with the stacking in height(), and only the exposed part of the
        // row is passed on as the area to draw.
        if (!m_text.isEmpty()) m_text.paint(painter, box.topLeft() + textOrigin(), textWidth(box.width()), box.intersected(exposed), m_menuOpen);
        // The bar lies over the whole row, the content under it.
        QColor bar = secondary;
        bar.setAlphaF(bar.alphaF() * 0.35f);
        // The bar takes the first 2 points of the row and the content starts at 10, so the two do
        // not meet.
        painter.fillRect(QRectF(box.left(), box.top(), barWidth, box.height()), bar);
    }
    QString plainText() const override { return qt(m_peer.title()) + QLatin1Char('\n') + m_text.shownText(); }
    // The message selects as the prose it is; the sender's line does not.
    QString selectableText() const override { return m_text.shownText(); }
    // The one place that relates row coordinates to prose coordinates: points going into the prose
    // have this subtracted, and rectangles coming out have it added. A change to the padding or
    // the title's height must pass through here.
    QPointF textOrigin() const { return QPointF(leadingPadding, verticalPadding + titleHeight() + spacing); }
    // Offsets count in the prose alone, in step with selectableText(); the title is not part of
    // them.
    int selectionOffsetAt(QPointF point) const override { return m_text.offsetAt(point - textOrigin()); }
    std::vector<QRectF> selectionRects(int from, int to) const override
    {
        std::vector<QRectF> rects = m_text.rects(from, to);
        for (QRectF &rect : rects) rect.translate(textOrigin());
        return rects;
    }
    std::vector<ProseSegment> findSegments() const override
    {
        // The title comes first, as it stands on the row, and the prose then adds its segments
        // under its own names.
        std::vector<ProseSegment> segments{{"title", findUnits(qt(m_peer.title()))}};
        for (ProseSegment &segment : m_text.findSegments()) segments.push_back(std::move(segment));
        return segments;
    }
    std::optional<QRectF> segmentRect(const std::string &segment, double width) override
    {
        // Lays the prose out for this width first; otherwise the rectangle could belong to an
        // earlier width.
        height(width);
        if (const auto rect = m_text.segmentRect(segment)) return rect->translated(textOrigin());
        return std::nullopt;
    }
    std::string describe() const override
    {
        return std::string(m_peer.handbackTaskID ? "handback " : "peer ") + m_peer.title() + " | " + firstLine(m_text.shownText());
    }
    // Must come before menuItems(), which asks the prose for the items of the place last aimed at.
    void aimMenu(QPointF point) override { m_text.aim(point - textOrigin()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items = m_text.aimedMenuItems();
        // When the prose has nothing to offer for the aimed place, "Copy" takes the whole message
        // as it was written, markdown marks included, whereas plainText() gives the shown text
        // under the title.
        if (items.empty()) {
            const QString copy = qt(m_peer.text);
            items.push_back(copyItem(copy));
        }
        addCopyMessage(items, m_context);
        return items;
    }
    double sidewaysRoom(QPointF point) const override
    {
        // The query is const, but measuring the row and asking the prose are not, as both may lay
        // text out. The cast is valid because the views are created as non-const objects.
        auto *self = const_cast<PeerMessageRowView *>(this);
        // The foot of the row stands for "the fence last pointed at".
        const QPointF local = point.y() >= self->height(m_width) ? QPointF(0, 1e9) : point - textOrigin();
        return self->m_text.sidewaysRoom(local);
    }
    bool scrollSideways(double delta) override { return m_text.scrollSideways(delta); }

private:
    BlockViewContext m_context;
    PeerMessage m_peer;
    MarkdownProse m_text;
    // The width last laid out or painted, with 400 standing in until the first of those calls.
    double m_width = 400;
};

// A scheduled wake-up: an alarm and when it was due, and its reason below
// (at most three lines).
class WakeupRowView : public AssistantBlockView {
public:
    // The reason sits 2 points under the title and spans the full row, with no inset for the
    // symbol.
    static constexpr double verticalPadding = 4, spacing = 2;
    explicit WakeupRowView(BlockViewContext context, WakeupNotice notice)
        : m_context(std::move(context))
        , m_notice(std::move(notice))
        , m_title(qt(wakeupText(m_notice)))
    {
    }
    QFont titleFont() const { return systemFont(13); }
    QFont reasonFont() const { return systemFont(12); }
    double titleHeight() const { return std::ceil(QFontMetricsF(titleFont()).height()); }
    // An absent reason gives an empty string, so callers that must tell the two apart test
    // m_notice.reason itself.
    QString reason() const { return m_notice.reason ? qt(*m_notice.reason) : QString(); }
    double reasonHeight(double width) const
    {
        if (!m_notice.reason) return 0;
        const QFontMetricsF metrics(reasonFont());
        const double wrapped = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, reason()).height();
        // A long reason is cut to three line heights, and rounding up keeps the last line's lowest
        // pixels inside the clip.
        return std::ceil(std::min(wrapped, 3 * metrics.lineSpacing()));
    }
    double height(double width) override
    {
        const double below = m_notice.reason ? spacing + reasonHeight(width) : 0;
        return verticalPadding + titleHeight() + below + verticalPadding;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &) override
    {
        const QColor secondary = transcriptSecondaryColor()->resolve(m_context.dark);
        const QFontMetricsF metrics(titleFont());
        const double top = box.top() + verticalPadding;
        const double baseline = top + metrics.ascent();
        const double symbolSize = 12;
        // Without a leading inset the title starts at 12 + 6 = 18, while the reason below goes
        // back to the row's left edge.
        const QRectF symbolBox(box.left(), baseline - metrics.capHeight() / 2 - symbolSize / 2, symbolSize, symbolSize);
        paintSymbol(painter, "alarm", symbolBox, secondary, FileIcon::Weight::Medium);
        drawFindableLine(painter, QPointF(symbolBox.right() + 6, baseline), m_title, titleFont(), secondary, m_context.find, "title");
        if (!m_notice.reason) return;
        QColor faint = secondary;
        faint.setAlphaF(faint.alphaF() * 0.8f);
        const QRectF reasonBox(box.left(), top + titleHeight() + spacing, box.width(), reasonHeight(box.width()));
        painter.save();
        // Cuts the reason at the height measured for it, as the text itself is laid out without a
        // limit.
        painter.setClipRect(reasonBox);
        drawFindableText(painter, QRectF(reasonBox.topLeft(), QSizeF(reasonBox.width(), 1e6)), Qt::TextWordWrap, reason(), reasonFont(), faint,
                         findChipRanges(m_context.find, "reason", findUnits(reason())));
        painter.restore();
    }
    QString plainText() const override { return m_notice.reason ? m_title + QLatin1Char('\n') + reason() : m_title; }
    // A wake-up without a reason offers only its title to find. The names match those used in
    // paint().
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments{{"title", findUnits(m_title)}};
        if (m_notice.reason) segments.push_back({"reason", findUnits(reason())});
        return segments;
    }
    // The first line of the plain text is the title, so the reason stays out of the description.
    std::string describe() const override { return "wakeup " + firstLine(plainText()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        const QString copy = plainText();
        return {copyItem(copy)};
    }

private:
    BlockViewContext m_context;
    WakeupNotice m_notice;
    QString m_title;
};

} // namespace

// The kind gives the noun and the status the verb: a shell that failed becomes "Background shell
// failed". A missing kind compares unequal to every value, so it keeps the general noun, as do the
// kinds not named here.
std::string BackgroundTaskRow::title(const BackgroundTaskNotice &notice)
{
    std::string noun = "Background task";
    if (notice.kind == AssistantBackgroundTask::Kind::Agent) noun = "Background agent";
    else if (notice.kind == AssistantBackgroundTask::Kind::Shell) noun = "Background shell";
    else if (notice.kind == AssistantBackgroundTask::Kind::Workflow) noun = "Background workflow";
    switch (notice.status) {
    case BackgroundTaskNotice::Status::Completed: return noun + " finished";
    case BackgroundTaskNotice::Status::Failed: return noun + " failed";
    case BackgroundTaskNotice::Status::Stopped: return noun + " stopped";
    }
    // A status outside the three cases leaves the bare noun.
    return noun;
}

// The status outranks the kind: a failed agent gets the warning triangle, not the sparkles. The
// kind decides only for the remaining statuses.
std::string BackgroundTaskRow::symbolName(const BackgroundTaskNotice &notice)
{
    if (notice.status == BackgroundTaskNotice::Status::Failed) return "exclamationmark.triangle";
    if (notice.status == BackgroundTaskNotice::Status::Stopped) return "stop.circle";
    // Must stand before the switch, which reads the optional's value.
    if (!notice.kind) return "checkmark.circle";
    switch (*notice.kind) {
    case AssistantBackgroundTask::Kind::Agent: return "sparkles";
    case AssistantBackgroundTask::Kind::Shell: return "terminal";
    case AssistantBackgroundTask::Kind::Workflow: return "square.stack.3d.up";
    case AssistantBackgroundTask::Kind::Other: return "circle.dashed";
    case AssistantBackgroundTask::Kind::Scheduled: return "alarm";
    }
    return "checkmark.circle";
}

// Picks the one phrase that says what the task was. The summary is preferred, and the detail,
// which may be absent too, steps in when the summary is missing or says nothing of use.
std::optional<std::string> BackgroundTaskRow::subtitle(const BackgroundTaskNotice &notice)
{
    if (!notice.summary) return notice.detail;
    const std::string &summary = *notice.summary;
    // The agent already holds the report; the row says what the task was.
    if (summary.rfind("This agent's report was delivered to you", 0) == 0) return notice.detail;
    static const std::string command = "Background command ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "Background command make finished" becomes "make finished", since the title already says it
    // was a background task.
    if (summary.rfind(command, 0) == 0) {
        std::string rest = summary.substr(command.size());
        // A summary that is nothing but the prefix would leave an empty phrase, so the detail is
        // used.
        if (rest.empty()) return notice.detail;
        return rest;
    }
    return summary;
}

// Joins, in this order, the phrase, the token and tool counts, and the time taken. Values the
// notice lacks are left out.
std::optional<std::string> BackgroundTaskRow::statsLine(const BackgroundTaskNotice &notice)
{
    std::vector<std::string> parts;
    if (auto shown = subtitle(notice)) parts.push_back(std::move(*shown));
    // Only a carrier for the two counts, so that their wording comes from the shared statParts().
    AssistantBackgroundProgress progress;
    progress.tokens = notice.tokens;
    progress.toolUses = notice.toolUses;
    for (std::string &part : statParts(progress)) parts.push_back(std::move(part));
    if (notice.durationMs) parts.push_back(elapsedText(*notice.durationMs / 1000));
    // Gives none instead of an empty line, and the row then reserves no space below its title.
    if (parts.empty()) return std::nullopt;
    std::string line;
    // The separator goes before each part but the first, so "a", "b" and "c" become "a · b · c".
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? " \u00B7 " : "") + parts[i];
    return line;
}

// Gives a plain file path, and only for a shell task. The path must be absolute, since a relative
// one would be looked up from this process's working directory. The test for emptiness comes
// before front(), which is undefined on an empty string.
std::optional<std::string> BackgroundTaskRow::outputURL(const BackgroundTaskNotice &notice)
{
    if (notice.kind != AssistantBackgroundTask::Kind::Shell || !notice.outputFile || notice.outputFile->empty() || notice.outputFile->front() != '/')
        return std::nullopt;
    // Only a regular file opens: never a device, a pipe or a folder.
    struct stat info {};
    // stat() follows symbolic links, so a link to a regular file counts as one. A file that is
    // missing or cannot be reached gives none, the same as an unsuitable one.
    if (::stat(notice.outputFile->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return *notice.outputFile;
}

// The row classes are local to this source, so the dispatch gets them through these three
// functions and sees only the base type.
std::shared_ptr<AssistantBlockView> makeBackgroundTaskRowView(BlockViewContext context, BackgroundTaskNotice notice)
{
    return std::make_shared<BackgroundTaskRowView>(std::move(context), std::move(notice));
}

std::shared_ptr<AssistantBlockView> makePeerMessageRowView(BlockViewContext context, PeerMessage peer, BlockMotionStore &motion)
{
    return std::make_shared<PeerMessageRowView>(std::move(context), std::move(peer), motion);
}

std::shared_ptr<AssistantBlockView> makeWakeupRowView(BlockViewContext context, WakeupNotice notice)
{
    return std::make_shared<WakeupRowView>(std::move(context), std::move(notice));
}

} // namespace tamb
