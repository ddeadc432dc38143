/*
 * Lays out and draws a card of numbered findings, each with a summary, a file location, tags and
 * an optional scenario. FindingsView::place turns the findings into a flat list of pieces with
 * rectangles, and painting, clicks, tool tips and text selection work from that list. Each piece
 * carries the index of its finding, which leads back to the full data when the text on screen has
 * been shortened. Search works by segment names, which findSegments and place have to spell alike.
 * The free functions at the top supply the location's text, its link and the tags.
 */
#include "assistant/ui/blocks/BlockViewsPrivate.h"

#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/transcript/view/SelectableTextBoxes.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextFonts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tamb {

// --- Findings -------------------------------------------------------------------------------------

namespace {

// fromRgbF takes components from 0 to 1, so the colour's parts are expected in that range.
QColor findingColour(const RGBColor &colour, double alpha)
{
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), float(alpha));
}

} // namespace

QString findingLocation(const Finding &finding)
{
    return qt(finding.line ? finding.file + ":" + std::to_string(*finding.line) : finding.file);
}

// The form openLink is given: the same finding gives "a.cpp#L12". It is built apart from the
// displayed text, so a change to one does not reach the other.
std::string findingLink(const Finding &finding)
{
    return finding.line ? finding.file + "#L" + std::to_string(*finding.line) : finding.file;
}

// The order of the pushes is the order on the card, left to right: category, verdict, outcome. A
// finding gets at most one tag of each sort, and a verdict or outcome not tested here adds none.
std::vector<FindingTag> findingTags(const Finding &finding, bool dark)
{
    const QColor secondary = transcriptSecondaryColor()->resolve(dark);
    std::vector<FindingTag> tags;
    if (finding.category) tags.push_back({qt(*finding.category), secondary});
    if (finding.verdict == Finding::Verdict::Plausible) tags.push_back({QStringLiteral("plausible"), (dark ? QColor(255, 159, 10) : QColor(255, 149, 0))});
    if (finding.verdict == Finding::Verdict::Confirmed) tags.push_back({QStringLiteral("confirmed"), findingColour(GitChangeColor::red(dark), 1)});
    if (finding.outcome == Finding::Outcome::Fixed) tags.push_back({QStringLiteral("fixed"), findingColour(GitChangeColor::green(dark), 1)});
    if (finding.outcome == Finding::Outcome::Skipped) tags.push_back({QStringLiteral("skipped"), secondary});
    if (finding.outcome == Finding::Outcome::NoChangeNeeded) tags.push_back({QStringLiteral("no change needed"), secondary});
    return tags;
}

namespace {

// The open body of a findings card: numbered rows in a rounded outline,
// each with its summary, a location that opens the file at the line, the
// finding's tags and how the problem shows itself.
struct FindingPiece {
    enum class Kind { Number, Summary, Location, TagPlate, TagText, Scenario, Divider };
    Kind kind;
    QRectF rect;
    // Empty for a divider. A plate carries its tag's text too, but paints only the shape.
    QString text;
    // Left unset for a divider, which paintPiece colours itself.
    QColor colour;
    // Index into m_findings, from zero; the number on the card is one higher.
    int finding = 0;
    // The name under which search knows this text, or empty for a piece that cannot show matches.
    std::string segment;
};

class FindingsView : public PiecesView<FindingPiece> {
public:
    // indent is the least number width, 14, plus numberSpacing, 7. With a narrow number the
    // summary starts at 8 + 14 + 7 = 29 and the location at 8 + 21 = 29, so they line up. A number
    // wider than 14 pushes its summary right, while the location stays.
    static constexpr double rowPadding = 8, rowSpacing = 4, numberSpacing = 7, indent = 21, locationSpacing = 6;
    static constexpr double tagSidePadding = 6, tagEndPadding = 1;
    using Placed = FindingPiece;

    FindingsView(BlockViewContext context, std::vector<Finding> findings)
        : PiecesView(std::move(context))
        , m_findings(std::move(findings))
    {
    }

    // place measures with these fonts and paintPiece draws with them. If the two used different
    // fonts, wrapped text would no longer fit the rectangles reserved for it.
    QFont numberFont() const { return monospacedSystemFont(m_context.bodySize, QFont::DemiBold); }
    QFont summaryFont() const { return systemFont(m_context.bodySize + 2, QFont::Medium); }
    QFont locationFont() const { return monospacedSystemFont(m_context.bodySize); }
    QFont tagFont() const { return systemFont(m_context.bodySize - 1, QFont::Medium); }
    QFont scenarioFont() const { return systemFont(m_context.bodySize); }

    // Each finding's summary, location and scenario, under "f<i>.summary",
    // "f<i>.loc" and "f<i>.scenario".
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments;
        for (size_t i = 0; i < m_findings.size(); ++i) {
            const std::string prefix = "f" + std::to_string(i) + ".";
            segments.push_back({prefix + "summary", findUnits(qt(m_findings[i].summary))});
            // The whole location is searched, even when the card shows it cut.
            segments.push_back({prefix + "loc", findUnits(findingLocation(m_findings[i]))});
            if (m_findings[i].failureScenario) segments.push_back({prefix + "scenario", findUnits(qt(*m_findings[i].failureScenario))});
        }
        return segments;
    }

protected:
    // Works down the card with y as the top of the current row, and returns the total height,
    // which is 0 without findings. It only appends to m_placed, so the list has to be empty on
    // entry.
    double place(double width) override
    {
        const bool dark = m_context.dark;
        const QColor secondary = transcriptSecondaryColor()->resolve(dark);
        const QFontMetricsF numberMetrics(numberFont());
        const QFontMetricsF summaryMetrics(summaryFont());
        const QFontMetricsF locationMetrics(locationFont());
        const QFontMetricsF tagMetrics(tagFont());
        double y = 0;
        for (size_t i = 0; i < m_findings.size(); ++i) {
            const Finding &finding = m_findings[i];
            // The divider takes no height of its own: it lies on the top edge of the row, inside
            // that row's padding.
            if (i > 0) m_placed.push_back({Placed::Kind::Divider, QRectF(0, y, width, 1), {}, {}, int(i), {}});
            const double left = rowPadding;
            // Keeps widths positive on a very narrow card: a width of 10 would leave 10 - 16 = -6,
            // and becomes 1.
            const double inner = std::max(1.0, width - 2 * rowPadding);
            double top = y + rowPadding;
            // The number and the summary share the first baseline.
            const QString number = QString::number(i + 1);
            const double numberWidth = std::max(14.0, numberMetrics.horizontalAdvance(number));
            // The larger ascent sets the baseline, so neither text rises above the padding. With
            // top at 8 and ascents of 11 and 13 the baseline is 21; the number's rectangle then
            // starts at 10 and the summary's at 8.
            const double baseline = top + std::max(numberMetrics.ascent(), summaryMetrics.ascent());
            m_placed.push_back({Placed::Kind::Number, QRectF(left, baseline - numberMetrics.ascent(), numberWidth, numberMetrics.height()), number,
                                secondary, int(i), {}});
            const double summaryLeft = left + numberWidth + numberSpacing;
            const double summaryWidth = std::max(1.0, left + inner - summaryLeft);
            const QString summary = qt(finding.summary);
            const double summaryHeight = std::ceil(wrappedTextHeight(summaryFont(), summary, summaryWidth));
            const std::string prefix = "f" + std::to_string(i) + ".";
            m_placed.push_back({Placed::Kind::Summary, QRectF(summaryLeft, baseline - summaryMetrics.ascent(), summaryWidth, summaryHeight), summary,
                                primary(dark, 1), int(i), prefix + "summary"});
            // Continues below whichever reaches lower, the wrapped summary or the number's
            // descent.
            top = std::max(baseline - summaryMetrics.ascent() + summaryHeight, baseline + numberMetrics.descent()) + rowSpacing;
            // The location, cut in the middle to leave room for the tags.
            const double lineLeft = left + indent;
            const double lineWidth = std::max(1.0, left + inner - lineLeft);
            const std::vector<FindingTag> tags = findingTags(finding, dark);
            double tagsWidth = 0;
            // The tags are measured before the location because they keep their full width and the
            // location gives way. A tag with text 40 wide takes 6 + 40 + 12 = 58.
            for (const FindingTag &tag : tags) tagsWidth += locationSpacing + tagMetrics.horizontalAdvance(tag.text) + 2 * tagSidePadding;
            const double lineHeight = std::max(locationMetrics.height(), tagMetrics.height() + 2 * tagEndPadding);
            const QString location = findingLocation(finding);
            const double locationRoom = std::max(1.0, lineWidth - tagsWidth);
            const QString shown = locationMetrics.elidedText(location, Qt::ElideMiddle, locationRoom);
            // A short location takes only its own width, so the tags follow the text directly and
            // are not pushed to the right edge. On a line of 300 with 58 for tags, the location
            // may use up to 242.
            const double locationWidth = std::min(locationRoom, locationMetrics.horizontalAdvance(shown));
            m_placed.push_back({Placed::Kind::Location, QRectF(lineLeft, top + (lineHeight - locationMetrics.height()) / 2, locationWidth, locationMetrics.height()),
                                shown, EditorPalette::resolvedAccentColor(dark), int(i),
                                // A location cut in the middle cannot place its matches.
                                shown == location ? prefix + "loc" : std::string()});
            double x = lineLeft + locationWidth;
            for (const FindingTag &tag : tags) {
                x += locationSpacing;
                const double plateWidth = tagMetrics.horizontalAdvance(tag.text) + 2 * tagSidePadding;
                const double plateHeight = tagMetrics.height() + 2 * tagEndPadding;
                const QRectF plate(x, top + (lineHeight - plateHeight) / 2, plateWidth, plateHeight);
                // The text's rectangle is the plate less the padding that was added to the plate's
                // size, which leaves exactly the measured text.
                m_placed.push_back({Placed::Kind::TagPlate, plate, tag.text, tag.colour, int(i), {}});
                m_placed.push_back({Placed::Kind::TagText, plate.adjusted(tagSidePadding, tagEndPadding, -tagSidePadding, -tagEndPadding), tag.text,
                                    tag.colour, int(i), {}});
                x += plateWidth;
            }
            top += lineHeight;
            if (finding.failureScenario) {
                top += rowSpacing;
                const QString scenario = qt(*finding.failureScenario);
                const double height = std::ceil(wrappedTextHeight(scenarioFont(), scenario, lineWidth));
                m_placed.push_back({Placed::Kind::Scenario, QRectF(lineLeft, top, lineWidth, height), scenario, secondary, int(i), prefix + "scenario"});
                top += height;
            }
            // Rounded up so that the next row and its divider start on a whole coordinate: 61.3
            // becomes 62.
            y = std::ceil(top + rowPadding);
        }
        return y;
    }

    // Draws at the given rect, not at piece.rect, which is the one that clicks and selection use.
    void paintPiece(QPainter &painter, const Placed &piece, const QRectF &rect) override
    {
        const bool dark = m_context.dark;
        switch (piece.kind) {
            // A divider spans the block.
            case Placed::Kind::Divider: painter.fillRect(QRectF(rect.left(), rect.top(), m_width, 1), primary(dark, 0.25 * 0.4)); break;
            case Placed::Kind::Number:
                painter.setFont(numberFont());
                painter.setPen(piece.colour);
                // Right-aligned, so a number narrower than its column still ends numberSpacing
                // before the summary.
                painter.drawText(rect, Qt::AlignRight | Qt::AlignTop, piece.text);
                break;
            case Placed::Kind::Summary: drawText(painter, rect, Qt::TextWordWrap, piece, summaryFont(), piece.colour); break;
            case Placed::Kind::Location: drawText(painter, rect, Qt::AlignLeft | Qt::AlignVCenter, piece, locationFont(), piece.colour); break;
            case Placed::Kind::TagPlate: {
                QColor fill = piece.colour;
                // The alpha is scaled, not replaced, so a tag colour that is already translucent
                // gets a fainter plate: 0.5 becomes 0.06 for the fill and 0.125 for the outline.
                fill.setAlphaF(fill.alphaF() * 0.12f);
                QColor stroke = piece.colour;
                stroke.setAlphaF(stroke.alphaF() * 0.25f);
                painter.setBrush(fill);
                painter.setPen(QPen(stroke, 0.5));
                const double radius = rect.height() / 2;
                // The inset is half the 0.5 pen, which keeps the outline inside the rectangle. A
                // radius of half the height makes the ends round.
                painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
                // A brush left set would fill shapes drawn later with this painter.
                painter.setBrush(Qt::NoBrush);
                break;
            }
            case Placed::Kind::TagText:
                painter.setFont(tagFont());
                painter.setPen(piece.colour);
                painter.drawText(rect, Qt::AlignCenter, piece.text);
                break;
            case Placed::Kind::Scenario: drawText(painter, rect, Qt::TextWordWrap, piece, scenarioFont(), piece.colour); break;
        }
    }
    void paintAbove(QPainter &painter, const QRectF &box) override
    {
        QPainterPath frame;
        // Half of the 1-wide pen falls on each side of the path, so the 0.5 inset keeps the frame
        // within the box.
        frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(QPen(primary(m_context.dark, 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(frame);
    }

public:
    // The result points into the list that pieces returns, so use it at once and do not keep it
    // across a new layout.
    const Placed *locationAt(QPointF point)
    {
        for (const Placed &piece : pieces(m_width))
            if (piece.kind == Placed::Kind::Location && piece.rect.contains(point)) return &piece;
        return nullptr;
    }
    const Placed *locationAt(QPointF point) const { return const_cast<FindingsView *>(this)->locationAt(point); }

    bool click(QPointF point) override
    {
        // The link is built from the finding, not from the piece's text, which may have lost its
        // middle. A point off the locations is left unhandled.
        const Placed *location = locationAt(point);
        if (!location) return false;
        (m_context.open ? m_context.open : AssistantOpenActions::defaults())->openLink(findingLink(m_findings[size_t(location->finding)]), OpenLanding::here);
        return true;
    }
    bool onButton(QPointF point) const override { return locationAt(point) != nullptr; }
    std::optional<QString> toolTip(QPointF point) const override
    {
        const Placed *location = locationAt(point);
        if (!location) return std::nullopt;
        // Shows the full location, so one that is cut on the card can still be read here.
        return QStringLiteral("Open ") + findingLocation(m_findings[size_t(location->finding)]);
    }

    QString plainText() const override
    {
        // Gives two or three lines per finding, such as "1. " and the summary, then "a.cpp:12",
        // then the scenario if there is one. Tags are left out.
        QStringList lines;
        for (size_t i = 0; i < m_findings.size(); ++i) {
            const Finding &finding = m_findings[i];
            lines << QStringLiteral("%1. ").arg(i + 1) + qt(finding.summary);
            lines << findingLocation(finding);
            if (finding.failureScenario) lines << qt(*finding.failureScenario);
        }
        return lines.join(QLatin1Char('\n'));
    }
    // The summaries and scenarios read as text: they take part in the
    // canvas's selection; numbers, locations and tags do not.
    QString selectableText() const override { return selectable().text(); }
    int selectionOffsetAt(QPointF point) const override { return selectable().offsetAt(point); }
    std::vector<QRectF> selectionRects(int from, int to) const override { return selectable().rects(from, to); }
    // Refills the boxes from the current pieces at each call, so text, offsets and rectangles all
    // count over the same boxes in the same order. A negative width yields no boxes and thus no
    // text. The cast is needed because both the layout and m_selectable may change here.
    const SelectableTextBoxes &selectable() const
    {
        auto *self = const_cast<FindingsView *>(this);
        std::vector<SelectableTextBoxes::Box> pieces;
        if (m_width >= 0)
            for (const Placed &piece : self->pieces(m_width)) {
                if (piece.kind == Placed::Kind::Summary) pieces.push_back({piece.rect, piece.text, summaryFont()});
                else if (piece.kind == Placed::Kind::Scenario) pieces.push_back({piece.rect, piece.text, scenarioFont()});
            }
        self->m_selectable.setBoxes(std::move(pieces));
        return m_selectable;
    }
    std::string describe() const override
    {
        std::string text = "findings";
        for (size_t i = 0; i < m_findings.size(); ++i) {
            // One finding reads like "findings 1 Some text @a.cpp:12 [confirmed]"; further ones
            // follow after " | ".
            text += (i ? " | " : " ") + std::to_string(i + 1) + " " + m_findings[i].summary + " @" + findingLocation(m_findings[i]).toStdString();
            for (const FindingTag &tag : findingTags(m_findings[i], m_context.dark)) text += " [" + tag.text.toStdString() + "]";
        }
        return text;
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        return copyMenuItems(plainText(), m_context);
    }

private:
    // Not changed after construction: pieces and segment names refer to findings by position, so
    // reordering or removing one would make them point at the wrong entry.
    std::vector<Finding> m_findings;
    // Holds the boxes that selectable returns by reference; the next call replaces them.
    SelectableTextBoxes m_selectable;
};

} // namespace

std::shared_ptr<AssistantBlockView> makeFindingsView(BlockViewContext context, std::vector<Finding> findings)
{
    return std::make_shared<FindingsView>(std::move(context), std::move(findings));
}

} // namespace tamb
