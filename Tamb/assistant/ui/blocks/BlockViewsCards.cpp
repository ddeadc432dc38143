#include "assistant/ui/blocks/BlockViewsPrivate.h"
#include "assistant/config/ToolFilePlace.h"
#include "foundation/JoinedText.h"
#include "foundation/PathComponents.h"
#include "foundation/VisibleEscapes.h"

#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/transcript/GroupSummary.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/SelectableText.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextFonts.h"
#include "look/palette/SyntaxTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// --- Step headers ---------------------------------------------------------------------------------

// The one-line header of a card: chevron, title and subtitle in the step
// ink, bright and shimmering while its step runs. A group's header keeps
// each step on screen for its minimum time and cross-fades to the next.
class StepHeaderView : public AssistantBlockView {
public:
    // A subtitle given, even an empty one, follows the title after a space.
    StepHeaderView(BlockViewContext context, QString title, std::optional<QString> subtitle, bool running, bool easesFinish, bool group,
                   BlockMotionStore &motion, std::vector<BlockMenuItem> menu)
        : m_context(std::move(context))
        , m_title(std::move(title))
        , m_subtitle(std::move(subtitle))
        , m_running(running)
        , m_group(group)
        , m_menu(std::move(menu))
    {
        const double now = MotionTicker::shared().now();
        const std::string &row = m_context.rowIdentity;
        auto &header = motion.headers[row];
        if (!header) header = std::make_shared<RunningHeaderState>(running, easesFinish, row);
        header->setRunning(running, now, row);
        m_header = header;
        if (group) {
            auto &label = motion.labels[row];
            if (!label) label = std::make_shared<StepLabelState>(StepLabelState::Step{m_title.toStdString(), running}, now, row);
            label->offer({m_title.toStdString(), running}, now, row);
            m_label = label;
        }
        updateTicking();
    }

    QFont font() const { return systemFont(m_context.proseSize()); }
    // The header sits where the canvas draws a settled card's: its line 2
    // points under the row's top and 2 over its foot, the chevron in its
    // column at the title's size, the symbol and title after that column.
    // A card keeps its header in place when the canvas takes it over.
    static constexpr double linePadding = 2;
    double chevronColumn() const { return TranscriptCanvasView::chevronColumnWidth(m_context.proseSize()); }
    double lineHeight() const { return std::ceil(QFontMetricsF(font()).lineSpacing()); }
    double height(double width) override
    {
        if (wraps(width)) return std::ceil(wrappedTextHeight(font(), line(), wrapRoom(width))) + 2 * linePadding;
        return lineHeight() + 2 * linePadding;
    }
    // The header as one text, as the canvas sets an open card's: the
    // title, the subtitle after a space, an edit's counts after two.
    QString line() const
    {
        QString text = m_subtitle ? m_title + QLatin1Char(' ') + *m_subtitle : m_title;
        if (m_counts) text += QStringLiteral("  +%1 \u2212%2").arg(m_counts->first).arg(m_counts->second);
        return text;
    }
    double titleLeft() const
    {
        const QFontMetricsF metrics(font());
        double left = chevronColumn();
        if (!m_leadSymbol.empty()) left += std::round(metrics.ascent()) + metrics.horizontalAdvance(QStringLiteral("  "));
        return left;
    }
    // The room the title has before the kind's pill, in a box `width` wide,
    // keeping 8 points clear of the box's end.
    static constexpr double trailingRoom = 8;
    double wrapRoom(double width) const { return std::max(1.0, width - titleLeft() - kindPillWidth(m_pill) - trailingRoom); }
    // An open card's title that does not fit wraps over as many lines as it
    // needs, as the canvas wraps an open header; a group's live step label
    // keeps its one line. A box not laid out yet (no width) wraps nothing.
    bool wraps(double width) const
    {
        return width > 0 && m_context.isExpanded() && !m_label && QFontMetricsF(font()).horizontalAdvance(line()) > wrapRoom(width);
    }
    // A symbol before the title, as an inline image followed by two spaces.
    void setLeadSymbol(std::string symbol) { m_leadSymbol = std::move(symbol); }
    const std::string &leadSymbol() const { return m_leadSymbol; }
    // A failed call's header turns red once it has settled.
    void setError(bool error) { m_error = error; }
    // A sub-agent kind's pill after the title.
    void setPill(QString pill) { m_pill = std::move(pill); }
    // An edit's counts after the title, "+3" in the added ink, "−1" in the removed.
    void setCounts(std::optional<std::pair<int, int>> counts) { m_counts = counts; }

    void updateTicking()
    {
        const double now = MotionTicker::shared().now();
        const bool moving = m_header->shimmering() || m_header->moving() || (m_label && m_label->moving(now));
        if (moving && !m_tick) {
            // The ticks ask for the frames of a header on screen. One that
            // no frame drew since the last tick (measured off screen,
            // scrolled away, or a settled card the canvas now draws itself)
            // stops asking; its next paint starts the ticks again. Without
            // this a header left shimmering repainted the transcript at
            // every frame while nothing on screen moved.
            m_tick = MotionTicker::shared().subscribe([this] {
                if (!m_drawnSinceTick) {
                    m_tick.reset();
                    return;
                }
                m_drawnSinceTick = false;
                if (m_context.repaint) m_context.repaint();
            });
        } else if (!moving) {
            m_tick.reset();
        }
    }

    void paint(QPainter &painter, const QRectF &box, const QRectF &) override
    {
        m_drawnSinceTick = true;
        const double now = MotionTicker::shared().now();
        m_header->advance(now, m_context.rowIdentity);
        if (m_label) m_label->advance(now);
        const QFont shownFont = font();
        const QFontMetricsF metrics(shownFont);
        const double baseline = box.top() + linePadding + metrics.ascent();
        const bool dark = m_context.dark;
        // The chevron as the canvas draws a header's: semibold, 4 points under
        // the title's size, in the middle of its column and the first line.
        FileGlyphs::paintSymbol(painter, m_context.isExpanded() ? "chevron.down" : "chevron.right",
                                QPointF(box.left() + chevronColumn() / 2 - 1, box.top() + linePadding + lineHeight() / 2 + 0.5),
                                std::round(textSize(shownFont) - 4), FileIcon::Weight::Semibold, stepInk(0.6).resolve(dark));
        const double left = box.left() + chevronColumn();
        // The header draws into its own layer, so the shimmer's mask
        // touches nothing under it.
        const qreal ratio = painter.device()->devicePixelRatioF();
        QImage layer(QSize(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio))), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            QPainter text(&layer);
            text.setRenderHint(QPainter::TextAntialiasing);
            text.setFont(shownFont);
            const double localBaseline = baseline - box.top();
            double textLeft = left - box.left();
            if (!m_leadSymbol.empty()) {
                // The symbol sits on the line like a glyph of the title's size.
                const double side = std::round(metrics.ascent());
                paintSymbol(text, m_leadSymbol, QRectF(textLeft, localBaseline - side + 1, side, side), stepInk(m_header->lifted() ? 1.0 : 0.6).resolve(dark));
                textLeft += side + metrics.horizontalAdvance(QStringLiteral("  "));
            }
            const auto drawTitle = [&](const QString &title, bool lifted, double opacity) {
                text.setOpacity(opacity);
                text.setPen(stepInk(lifted ? 1.0 : 0.6).resolve(dark));
                const QString shown = metrics.elidedText(title, Qt::ElideMiddle, box.width() - (textLeft + trailingRoom));
                text.drawText(QPointF(textLeft, localBaseline), shown);
                return metrics.horizontalAdvance(shown);
            };
            if (m_label) {
                if (const auto &leaving = m_label->leaving()) drawTitle(qt(leaving->title), leaving->running, m_label->leavingAlpha(now));
                const auto &shown = m_label->shown();
                const QString shownTitle = qt(shown.title);
                // The step on screen shows its find matches; one cut short
                // in the middle cannot place them.
                std::vector<FindChip> chips;
                if (shownTitle == m_title && metrics.elidedText(shownTitle, Qt::ElideMiddle, box.width() - (textLeft + trailingRoom)) == shownTitle)
                    chips = lineFindChips(shownFont, shownTitle, QPointF(box.left() + textLeft, baseline - metrics.ascent()),
                                          findChipRanges(m_context.find, "group", findUnits(shownTitle)));
                paintFindChips(painter, chips);
                drawTitle(shownTitle, shown.running, m_label->visible(now));
                // The current match's words read in the chip's text colour.
                QPainterPath current;
                for (const FindChip &chip : chips)
                    if (chip.isCurrent) current.addRect(chip.box.translated(-box.topLeft()));
                if (!current.isEmpty()) {
                    text.save();
                    text.setClipPath(current);
                    text.setPen(EditorPalette::findChipTextColor());
                    text.drawText(QPointF(textLeft, localBaseline), shownTitle);
                    text.restore();
                }
            } else if (wraps(box.width())) {
                // Wrapped, the whole header reads in the title's ink, the
                // subtitle's matches found after the title and its space.
                const double room = wrapRoom(box.width());
                std::vector<FindChipRange> matches = findChipRanges(m_context.find, "head", findUnits(m_title));
                if (m_subtitle && !m_subtitle->isEmpty())
                    for (FindChipRange match : findChipRanges(m_context.find, "sub", findUnits(*m_subtitle))) {
                        match.range.location += size_t(m_title.size()) + 1;
                        matches.push_back(match);
                    }
                const QColor ink = m_header->lifted() ? stepInk(1.0).resolve(dark)
                    : m_error                         ? failureInk(FailureLine::Case::Error, dark)
                                                      : stepInk(0.6).resolve(dark);
                const QString whole = line();
                const QRectF textBox(textLeft, linePadding, room, box.height());
                const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
                // The counts, last on the line, keep their own inks on
                // whichever line they wrap to.
                const int countsAt = m_counts ? int(whole.lastIndexOf(QLatin1Char('+'))) : -1;
                QTextLayout laidOut(whole, shownFont, text.device());
                layOutAsDrawText(laidOut, room, flags);
                text.setPen(ink);
                drawWithCountInks(text, laidOut, textBox.topLeft(), whole, countsAt, QRectF(0, 0, box.width(), box.height()), dark,
                                  [&](const QRectF &) { drawFindableText(text, textBox, flags, whole, shownFont, text.pen().color(), matches); });
                if (!m_pill.isEmpty()) paintKindPill(text, m_pill, QPointF(textLeft + room, localBaseline), dark);
            } else {
                const QString title = metrics.elidedText(m_title, Qt::ElideMiddle, box.width() - (textLeft + trailingRoom));
                const double advance = metrics.horizontalAdvance(title);
                const QString subtitle =
                    metrics.elidedText(m_subtitle.value_or(QString()), Qt::ElideMiddle, std::max(0.0, box.width() - textLeft - advance - trailingRoom - 6));
                // Find chips go under the layer, behind the words they mark;
                // a title or subtitle cut short cannot place its matches.
                const double top = baseline - metrics.ascent();
                std::vector<FindChip> chips;
                if (title == m_title)
                    chips = lineFindChips(shownFont, m_title, QPointF(left, top), findChipRanges(m_context.find, "head", findUnits(m_title)));
                if (m_subtitle && !m_subtitle->isEmpty() && subtitle == *m_subtitle)
                    for (const FindChip &chip : lineFindChips(shownFont, *m_subtitle, QPointF(left + advance + 6, top),
                                                              findChipRanges(m_context.find, "sub", findUnits(*m_subtitle))))
                        chips.push_back(chip);
                paintFindChips(painter, chips);
                // The current match's words in the chip's text colour.
                QPainterPath current;
                for (const FindChip &chip : chips)
                    if (chip.isCurrent) current.addRect(chip.box.translated(-box.topLeft()));
                const auto drawMarked = [&](const QString &shown, double x, const QColor &ink) {
                    QPainterPath all;
                    all.addRect(QRectF(0, 0, box.width(), box.height()));
                    text.save();
                    if (!current.isEmpty()) text.setClipPath(all.subtracted(current));
                    text.setPen(ink);
                    text.drawText(QPointF(x, localBaseline), shown);
                    text.restore();
                    if (current.isEmpty()) return;
                    text.save();
                    text.setClipPath(current);
                    text.setPen(EditorPalette::findChipTextColor());
                    text.drawText(QPointF(x, localBaseline), shown);
                    text.restore();
                };
                const bool lifted = m_header->lifted();
                const QColor red = failureInk(FailureLine::Case::Error, dark);
                drawMarked(title, textLeft, lifted ? stepInk(1.0).resolve(dark) : m_error ? red : stepInk(0.6).resolve(dark));
                double end = textLeft + advance;
                if (m_subtitle) {
                    drawMarked(subtitle, end + 6, lifted ? stepInk(0.75).resolve(dark) : m_error ? red : stepInk(0.45).resolve(dark));
                    end += 6 + metrics.horizontalAdvance(subtitle);
                }
                if (m_counts) {
                    // The counts in the code font at the body size, a kerned space apart.
                    const QFont code = monospacedSystemFont(m_context.bodySize);
                    const QFontMetricsF codeMetrics(code);
                    const QString added = QStringLiteral(" +%1").arg(m_counts->first);
                    const QString removed = QStringLiteral("\u2212%1").arg(m_counts->second);
                    text.setFont(code);
                    text.setPen(DiffInk::added().resolve(dark));
                    text.drawText(QPointF(end, localBaseline), added);
                    end += codeMetrics.horizontalAdvance(added) + codeMetrics.horizontalAdvance(QLatin1Char(' ')) - 1;
                    text.setPen(DiffInk::removed().resolve(dark));
                    text.drawText(QPointF(end, localBaseline), removed);
                    end += codeMetrics.horizontalAdvance(removed);
                    text.setFont(shownFont);
                }
                if (!m_pill.isEmpty()) paintKindPill(text, m_pill, QPointF(end, localBaseline), dark);
            }
        }
        const bool shimmering = m_label ? m_label->shown().running : m_header->shimmering();
        if (shimmering) SparkShimmer::applyMask(layer, QRectF(0, 0, box.width(), box.height()), 0.66, MotionTicker::shared().phase(SparkShimmer::period));
        painter.save();
        painter.setOpacity(m_label ? 1.0 : m_header->level(now));
        painter.drawImage(box.topLeft(), layer);
        painter.restore();
        updateTicking();
    }

    bool isDisclosureHeader() const override { return true; }
    // From the row's left edge over the chevron to the end of what the line
    // draws, measured as `paint` lays it out; the line's full height.
    std::optional<QRectF> disclosureTitleBox(double width) const override
    {
        const QFont shownFont = font();
        const QFontMetricsF metrics(shownFont);
        const double textLeft = titleLeft();
        double end = textLeft;
        if (wraps(width)) {
            const double room = wrapRoom(width);
            return QRectF(0, 0, std::min(textLeft + room + kindPillWidth(m_pill), width),
                          std::ceil(wrappedTextHeight(shownFont, line(), room)) + 2 * linePadding);
        }
        if (m_label) {
            const QString title = qt(m_label->shown().title);
            end += metrics.horizontalAdvance(metrics.elidedText(title, Qt::ElideMiddle, width - (textLeft + trailingRoom)));
        } else {
            const QString title = metrics.elidedText(m_title, Qt::ElideMiddle, width - (textLeft + trailingRoom));
            const double advance = metrics.horizontalAdvance(title);
            end += advance;
            if (m_subtitle) {
                const QString subtitle = metrics.elidedText(*m_subtitle, Qt::ElideMiddle, std::max(0.0, width - textLeft - advance - trailingRoom - 6));
                end += 6 + metrics.horizontalAdvance(subtitle);
            }
            if (m_counts) {
                const QFontMetricsF codeMetrics(monospacedSystemFont(m_context.bodySize));
                end += codeMetrics.horizontalAdvance(QStringLiteral(" +%1").arg(m_counts->first)) + codeMetrics.horizontalAdvance(QLatin1Char(' ')) - 1
                    + codeMetrics.horizontalAdvance(QStringLiteral("\u2212%1").arg(m_counts->second));
            }
            end += kindPillWidth(m_pill);
        }
        return QRectF(0, 0, std::min(end, width), lineHeight() + 2 * linePadding);
    }
    bool animating() const override { return bool(m_tick); }
    QString plainText() const override
    {
        // A group's live line shows the step on screen, which may still be
        // an earlier one than the group's own title.
        if (m_label) return qt(m_label->shown().title);
        QString text = line();
        if (!m_pill.isEmpty()) text += QLatin1Char(' ') + m_pill;
        return text;
    }
    // The title under "head", the subtitle, when there is one, under "sub",
    // a sub-agent's kind under "kind".
    std::vector<ProseSegment> findSegments() const override
    {
        // A group's live step is searched as the group's own line.
        if (m_label) return {{"group", findUnits(m_title)}};
        std::vector<ProseSegment> segments{{"head", findUnits(m_title)}};
        if (m_subtitle && !m_subtitle->isEmpty()) segments.push_back({"sub", findUnits(*m_subtitle)});
        if (!m_pill.isEmpty()) segments.push_back({"kind", findUnits(m_pill)});
        return segments;
    }
    std::string describe() const override { return (m_context.isExpanded() ? "open " : "closed ") + firstLine(plainText()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items = m_menu;
        if (const std::string key = m_context.wrapKey(); m_wrapsOutput && !key.empty() && m_context.setWrapped) {
            // Read when the menu opens: the choice may have changed since the view was built.
            const bool wrapped = CodeWrapState::isWrapped(key);
            auto setWrapped = m_context.setWrapped;
            items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", wrapped,
                                                  [setWrapped, key, wrapped] { setWrapped(key, !wrapped); }));
        }
        return items;
    }
    // A call whose output is program output ends its menu with the output's wrap toggle.
    void setWrapsOutput(bool wraps) { m_wrapsOutput = wraps; }

private:
    BlockViewContext m_context;
    bool m_wrapsOutput = false;
    QString m_title;
    std::optional<QString> m_subtitle;
    bool m_running = false;
    bool m_group = false;
    std::vector<BlockMenuItem> m_menu;
    std::string m_leadSymbol;
    bool m_error = false;
    QString m_pill;
    std::optional<std::pair<int, int>> m_counts;
    std::shared_ptr<RunningHeaderState> m_header;
    std::shared_ptr<StepLabelState> m_label;
    MotionTicker::Token m_tick;
    bool m_drawnSinceTick = false;
};

// What an open card shows under its header: program output, a diff or a
// read's lines on the code plate, one row per line, coloured off the main
// thread where anything colours them; or a message set as words.
struct CardBody {
    QString code;
    std::shared_ptr<const CodeColours> colours;
    // A read's line numbers, one per line, hung in a gutter before them.
    std::vector<std::string> numbers;
    std::shared_ptr<const AttrString> words;
    // A sub-agent's report: markdown prose, its fences code blocks.
    std::shared_ptr<MarkdownProse> prose;
    // What "Copy" puts on the clipboard (a read's lines without their
    // numbers, the text after an edit) and the file "Open File" opens;
    // a tool's own menu has its output already.
    std::optional<std::string> copy;
    std::optional<std::string> file;
    // An edit's lines pad themselves less than other code, and past 400
    // its text ends in a note of the rest.
    bool diff = false;
    bool note = false;
    bool empty() const { return code.isEmpty() && !words && !prose; }
};

CardBody cardBody(const DisplayItem &item, const BlockViewContext &context, BlockMotionStore *motion)
{
    CardBody body;
    const auto drawn = item.drawnBody();
    if (!drawn) return body;
    const bool dark = context.dark;
    if (const auto *output = drawn->as<DisplayItem::DrawnBody::Code>()) {
        const QString text = qt(truncatedToolOutput(output->text.pieces().span()));
        const auto *tool = item.as<DisplayItem::Tool>();
        if (tool && toolOutputIsProse(tool->name)) body.words = toolOutputProseText(text, dark, context.bodySize);
        else body.code = text;
    } else if (const auto *diff = drawn->as<DisplayItem::DrawnBody::Diff>()) {
        body.code = editDiffRowText(diff->diff->lines);
        body.colours = diffColours(diff->diff->lines, dark);
        body.diff = true;
        body.note = diff->diff->lines.size() > kEditDiffMostLines;
        body.copy = diff->diff->newText();
        if (diff->url && !diff->url->empty()) body.file = *diff->url;
    } else if (const auto *read = drawn->as<DisplayItem::DrawnBody::Read>()) {
        ReadLines lines = readLines(read->content.text());
        body.copy = lines.text.toStdString();
        body.file = read->url;
        body.code = std::move(lines.text);
        body.numbers = lines.numbers;
        body.colours = readColours(std::move(lines.numbers), *body.copy, read->url, dark);
    } else if (const auto *report = drawn->as<DisplayItem::DrawnBody::Report>()) {
        if (report->placeholder) body.words = agentPlaceholderText(qt(report->text), dark, context.bodySize);
        else
            body.prose = std::make_shared<MarkdownProse>(MarkdownProse::Fields{truncatedToolOutput(report->text), context.proseSize(),
                                                                               context.proseLineSpacing(), false, std::string(), nullptr},
                                                         context, motion);
    }
    return body;
}

// A member of an open group whose own card is open: its header, and under
// it, inside the group's box, its body. The box closes below the last
// member, so a last (or only) member keeps room under its body.
class OpenMemberView : public AssistantBlockView {
public:
    static constexpr double bodyGap = 4, plateInset = 10, closedBelowPadding = 8, openBelowPadding = 4;
    // The room inside the plate beside the code and above and below it, as
    // the canvas's code rows keep it.
    double sidePadding() const { return m_body.diff ? EditDiffBox::hPadding : AssistantCodeBox::hPadding; }
    double endPadding() const { return m_body.diff ? EditDiffBox::vPadding : AssistantCodeBox::vPadding; }
    // A tool's output stands a point apart, line from line; a read's rows
    // do (not the wrapped lines of one row); an edit's lines touch.
    bool read() const { return !m_body.numbers.empty(); }
    double lineGap() const { return m_body.diff || read() ? 0 : 1; }
    double rowGap() const { return read() ? 1 : 0; }

    OpenMemberView(BlockViewContext context, std::shared_ptr<StepHeaderView> header, CardBody body, std::shared_ptr<double> offset)
        : m_context(std::move(context))
        , m_header(std::move(header))
        , m_body(std::move(body))
        , m_offset(offset ? std::move(offset) : std::make_shared<double>(0))
    {
        if (m_body.colours) {
            // The colours land on a worker's time: the row paints again.
            auto landed = std::make_shared<CodeColours>(*m_body.colours);
            landed->landed = m_context.repaint;
            m_body.colours = std::move(landed);
        }
        if (!m_body.code.isEmpty()) {
            m_plain = std::make_shared<const AttrString>(snippetPlainText(m_body.code, m_context.dark, codeSize()));
            if (!m_body.numbers.empty()) m_gutter = numberedCodeIndent(m_body.numbers, codeSize());
        }
    }

    // Whether the body wraps its lines: its block's choice ("Wrap Lines"),
    // kept under its wrap key; unwrapped, it scrolls sideways.
    bool wrapped() const
    {
        const std::string key = m_context.setWrapped ? m_context.wrapKey() : std::string();
        return key.empty() ? *m_localWrapped : CodeWrapState::isWrapped(key);
    }

    // The body's lines as set in a plate `width` wide, as the canvas sets
    // its code rows: wrapped, a line longer than the plate goes on over
    // lines of its own, broken by words (a word longer than the room where
    // it runs out); unwrapped, each line stays one and the plate scrolls
    // sideways over it. A diff's note of the rest lies apart, in its own font.
    const CodeLineGrid &lineGrid(double width)
    {
        const bool wrapping = wrapped();
        if (width == m_linesWidth && wrapping == m_linesWrapped && !m_grid.starts.empty()) return m_grid;
        m_linesWidth = width;
        m_linesWrapped = wrapping;
        m_grid = wrapping ? wrappedCodeLineGrid(m_body.code, codeFont(), width - 2 * sidePadding() - m_gutter, m_body.note, lineGap(), rowGap())
                          : codeLineGrid(m_body.code, codeFont(), m_body.note, lineGap(), rowGap());
        return m_grid;
    }
    // How far the unwrapped body reaches past its plate `width` wide.
    double overflow(double width)
    {
        if (!m_plain || wrapped()) return 0;
        if (m_widest < 0) {
            // Each line as it draws: a glyph the code font lacks at its fallback's width.
            const CodeLineGrid &grid = lineGrid(width);
            m_widest = 0;
            for (int line = 0; line < grid.count(); ++line)
                m_widest = std::max(m_widest, codeLineAdvance(m_plain.get(), m_body.code, codeFont(), grid, line));
        }
        return std::max(0.0, std::ceil(m_widest) + m_gutter + 2 * sidePadding() - width);
    }
    // The whole body's reach, as laid out last.
    double bodyRoom() const
    {
        auto *self = const_cast<OpenMemberView *>(this);
        return m_width > 0 ? self->overflow(std::max(1.0, m_width - 2 * plateInset)) : 0;
    }
    // Only the body scrolls, not the header over it.
    double sidewaysRoom(QPointF point) const override
    {
        if (m_width <= 0 || point.y() < m_header->height(m_width)) return 0;
        if (m_body.prose) return m_body.prose->sidewaysRoom(point - bodyOrigin());
        return bodyRoom();
    }
    bool scrollSideways(double delta) override
    {
        if (m_body.prose) return m_body.prose->scrollSideways(delta);
        const double offset = std::clamp(*m_offset + delta, 0.0, bodyRoom());
        if (offset == *m_offset) return false;
        *m_offset = offset;
        return true;
    }
    // The sideways scroll, held within what the body reaches past its plate.
    double shownOffset() const { return std::min(*m_offset, bodyRoom()); }

    // Code is set at the editor's size, as the canvas sets its code rows.
    double codeSize() const { return m_context.bodySize; }
    QFont codeFont() const { return monospacedSystemFont(codeSize()); }
    bool closesBelow() const
    {
        return !m_context.groupBox || *m_context.groupBox == GroupBoxPosition::Last || *m_context.groupBox == GroupBoxPosition::Only;
    }
    double bodyHeight(double width)
    {
        // Words start flush at the body's top, without the leading a
        // prose line height adds above the first line.
        if (m_body.words)
            return std::ceil(m_words.at(m_body.words, std::max(1.0, width - 2 * plateInset), m_context.dark).height()
                             - firstLineExtraLeading(*m_body.words));
        if (m_body.prose) return std::ceil(m_body.prose->height(std::max(1.0, width - 2 * plateInset)));
        if (m_plain) return std::ceil(lineGrid(std::max(1.0, width - 2 * plateInset)).extent()) + 2 * endPadding();
        return 0;
    }
    double height(double width) override
    {
        m_width = width;
        const double header = m_header->height(width);
        if (m_body.empty()) return header;
        return header + bodyGap + bodyHeight(width) + (closesBelow() ? closedBelowPadding : openBelowPadding);
    }
    QRectF bodyBox(const QRectF &box)
    {
        m_width = box.width();
        const double top = box.top() + m_header->height(box.width()) + bodyGap;
        return QRectF(box.left() + plateInset, top, std::max(1.0, box.width() - 2 * plateInset), bodyHeight(box.width()));
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        m_header->paint(painter, QRectF(box.left(), box.top(), box.width(), m_header->height(box.width())), exposed);
        if (m_body.empty()) return;
        const QRectF plate = bodyBox(box);
        if (m_body.prose) {
            m_body.prose->paint(painter, plate.topLeft(), plate.width(), plate.intersected(exposed), m_menuOpen);
            return;
        }
        if (m_body.words) {
            RichTextLayout &layout = m_words.at(m_body.words, plate.width(), m_context.dark);
            paintFindableText(painter, layout, plate.topLeft() - QPointF(0, firstLineExtraLeading(*m_body.words)), plate.intersected(exposed),
                              m_context.find, "body", plate.left(), plate.right());
            return;
        }
        // The code plate of every transcript code body: the primary colour
        // at 7 % in a dark appearance, 3.5 % in a light one.
        QPainterPath path;
        path.addRoundedRect(plate, 6, 6);
        QColor tint = m_context.dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        tint.setAlphaF(m_menuOpen ? 0.14f : m_context.dark ? 0.07f : 0.035f);
        painter.fillPath(path, tint);
        std::shared_ptr<const AttrString> coloured = m_body.colours ? m_body.colours->current() : nullptr;
        if (coloured && coloured->text() != m_body.code) coloured.reset();
        const QFont font = codeFont();
        const QFontMetricsF metrics(font);
        const QPointF origin(plate.left() + sidePadding() + m_gutter - shownOffset(), plate.top() + endPadding());
        const QRectF clip = plate.intersected(exposed);
        painter.save();
        painter.setClipRect(clip);
        const CodeLineGrid &grid = lineGrid(plate.width());
        paintCodeFindChips(painter, font, grid, origin);
        // Unwrapped, an edit's washes run along each line's text, as wide as the line.
        const std::optional<double> along = m_body.diff && !wrapped() ? std::optional<double>(sidePadding()) : std::nullopt;
        paintColouredCodeLines(painter, coloured ? *coloured : *m_plain, font, grid, origin, clip, plate.left(), plate.right(), m_context.dark, along);
        // A read's numbers show before its colours land.
        if (!coloured && !m_body.numbers.empty()) paintCodeLineLabels(painter, m_body.numbers, m_body.code, font, grid, origin, clip, m_context.dark);
        painter.restore();
    }
    // The code body takes part in the canvas's selection, by its lines as
    // set and its characters where they draw.
    QString selectableText() const override
    {
        if (m_body.prose) return m_body.prose->shownText();
        return m_plain ? m_body.code : QString();
    }
    // Where the body's own top left lies in the row's box, as last laid out.
    QPointF bodyOrigin() const
    {
        auto *self = const_cast<OpenMemberView *>(this);
        return self->bodyBox(QRectF(0, 0, std::max(1.0, m_width), 1)).topLeft();
    }
    struct SetLines {
        QPointF origin;
        const CodeLineGrid *grid = nullptr;
    };
    SetLines setLines() const
    {
        auto *self = const_cast<OpenMemberView *>(this);
        const QRectF plate = self->bodyBox(QRectF(0, 0, std::max(1.0, m_width), 1));
        return {QPointF(plate.left() + sidePadding() + m_gutter - shownOffset(), plate.top() + endPadding()), &self->lineGrid(plate.width())};
    }
    int selectionOffsetAt(QPointF point) const override
    {
        if (m_body.prose) return m_body.prose->offsetAt(point - bodyOrigin());
        if (!m_plain) return 0;
        const SetLines set = setLines();
        if (point.y() < set.origin.y()) return 0;
        const QPointF local = point - set.origin;
        if (local.y() >= set.grid->extent()) return int(m_body.code.size());
        const int line = set.grid->lineAt(local.y());
        return codeLineOffsetAt(m_plain.get(), m_body.code, codeFont(), *set.grid, line, local.x());
    }
    std::vector<QRectF> selectionRects(int from, int to) const override
    {
        std::vector<QRectF> rects;
        if (m_body.prose) {
            const QPointF origin = bodyOrigin();
            rects = m_body.prose->rects(from, to);
            for (QRectF &rect : rects) rect.translate(origin);
            return rects;
        }
        if (!m_plain || to <= from) return rects;
        const SetLines set = setLines();
        const CodeLineGrid &grid = *set.grid;
        const double cell = std::max(1.0, QFontMetricsF(codeFont()).horizontalAdvance(QLatin1Char('M')));
        for (int line = 0; line < grid.count(); ++line) {
            const qsizetype start = grid.starts[size_t(line)], end = grid.lineEnd(line, m_body.code);
            if (start > to) break;
            const qsizetype a = std::max<qsizetype>(from, start), b = std::min<qsizetype>(to, end);
            // A selection running on past the line's end takes half a cell for its break.
            const double past = to > end && from <= end ? cell / 2 : 0;
            if (b < a || (b == a && past == 0)) continue;
            const double x1 = codeLineX(m_plain.get(), m_body.code, codeFont(), grid, line, int(a));
            const double x2 = codeLineX(m_plain.get(), m_body.code, codeFont(), grid, line, int(b));
            rects.emplace_back(set.origin.x() + x1, set.origin.y() + grid.top(line), x2 - x1 + past, grid.height(line));
        }
        return rects;
    }

    // The chips behind the body's find matches, line by line as it is set.
    void paintCodeFindChips(QPainter &painter, const QFont &font, const CodeLineGrid &grid, QPointF origin)
    {
        const std::vector<FindChipRange> matches = findChipRanges(m_context.find, "body", findUnits(m_body.code));
        if (matches.empty()) return;
        std::vector<FindChip> chips;
        for (int line = 0; line < grid.count(); ++line) {
            const qsizetype start = grid.starts[size_t(line)];
            const qsizetype end = grid.lineEnd(line, m_body.code);
            std::vector<FindChipRange> here;
            for (const FindChipRange &match : matches) {
                const qsizetype from = std::max<qsizetype>(start, qsizetype(match.range.location));
                const qsizetype to = std::min<qsizetype>(end, qsizetype(match.range.location + match.range.length));
                if (to > from) here.push_back({{size_t(from - start), size_t(to - from)}, match.isCurrent});
            }
            if (here.empty()) continue;
            for (const FindChip &chip : lineFindChips(font, m_body.code.mid(start, end - start), QPointF(origin.x(), origin.y() + grid.top(line)), here))
                chips.push_back(chip);
        }
        paintFindChips(painter, chips);
    }
    bool isDisclosureHeader() const override { return true; }
    std::optional<QRectF> disclosureTitleBox(double width) const override { return m_header->disclosureTitleBox(width); }
    bool animating() const override { return m_header->animating(); }
    QString plainText() const override
    {
        const QString body = m_body.prose ? m_body.prose->shownText() : m_body.words ? m_body.words->text() : m_body.code;
        return body.isEmpty() ? m_header->plainText() : m_header->plainText() + QLatin1Char('\n') + body;
    }
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments = m_header->findSegments();
        if (m_body.prose) {
            for (ProseSegment &segment : m_body.prose->findSegments()) segments.push_back(std::move(segment));
        } else if (m_body.words) {
            segments.push_back({"body", findUnits(m_body.words->text())});
        } else if (!m_body.code.isEmpty()) {
            segments.push_back({"body", findUnits(m_body.code)});
        }
        return segments;
    }
    std::optional<QRectF> segmentRect(const std::string &segment, double width) override
    {
        if (!m_body.prose) return std::nullopt;
        height(width);
        const auto rect = m_body.prose->segmentRect(segment);
        if (!rect) return std::nullopt;
        return rect->translated(bodyOrigin());
    }
    std::string describe() const override { return m_header->describe(); }
    // A report's fence under a secondary click answers with its own menu.
    void aimMenu(QPointF point) override
    {
        if (m_body.prose) m_body.prose->aim(point - bodyOrigin());
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        if (m_body.prose && m_body.prose->aimed()) {
            // A report's fence: its own entries, then the message's.
            std::vector<BlockMenuItem> items = m_body.prose->aimedMenuItems();
            addCopyMessage(items, m_context);
            return items;
        }
        std::vector<BlockMenuItem> items = m_header->menuItems();
        if (m_body.copy) {
            const QString text = qt(*m_body.copy);
            items.push_back(copyItem(text));
        }
        if (m_body.file && m_context.open) {
            const QUrl url(qt(*m_body.file));
            const std::string path = url.isLocalFile() ? url.toLocalFile().toStdString() : *m_body.file;
            auto open = m_context.open;
            items.push_back(BlockMenuItem::plain(QStringLiteral("Open File"), "doc.text", [open, path] { open->openFile(path); }));
        }
        if (m_plain) {
            // Code, a diff or a read wraps or scrolls sideways, as its block chooses.
            const bool on = wrapped();
            auto setWrapped = m_context.setWrapped;
            const std::string key = setWrapped ? m_context.wrapKey() : std::string();
            std::weak_ptr<bool> local = m_localWrapped;
            auto relayout = m_context.relayout;
            items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", on, [setWrapped, key, local, relayout, on] {
                if (!key.empty()) return setWrapped(key, !on);
                if (const auto flag = local.lock()) *flag = !on;
                if (relayout) relayout();
            }));
        }
        if (m_body.copy) addCopyMessage(items, m_context);
        return items;
    }

private:
    BlockViewContext m_context;
    std::shared_ptr<StepHeaderView> m_header;
    CardBody m_body;
    std::shared_ptr<const AttrString> m_plain;
    CodeLineGrid m_grid;
    double m_linesWidth = -1;
    bool m_linesWrapped = false;
    double m_widest = -1;
    std::shared_ptr<double> m_offset;
    // A body without a wrap key keeps its choice while the view lives.
    std::shared_ptr<bool> m_localWrapped = std::make_shared<bool>(false);
    double m_width = -1;
    double m_gutter = 0;
    SelectableText m_words;
};

} // namespace

namespace {
// The chip is a small label, a point under the system font's size, at
// whatever size the card's text is read.
constexpr double kindPillSize = systemFontSize - 1;
QFont kindPillFont() { return measuredLabelFont(kindPillSize); }
constexpr double kindPillGap = 4, kindPillPadding = 6;
} // namespace

double kindPillWidth(const QString &pill)
{
    if (pill.isEmpty()) return 0;
    return kindPillGap + measuredLabelSize(pill, kindPillSize).width();
}

void drawWithCountInks(QPainter &painter, const QTextLayout &layout, QPointF origin, const QString &text, int countsAt, const QRectF &exposed,
                       bool dark, const std::function<void(const QRectF &exposed)> &draw)
{
    const int counts = int(text.size());
    if (countsAt < 0 || countsAt >= counts) {
        draw(exposed);
        return;
    }
    const int minus = int(text.indexOf(QChar(0x2212), countsAt));
    const int addedEnd = minus < 0 ? counts : minus;
    struct Count {
        int start, end;
        QColor ink;
    };
    const Count pieces[] = {{countsAt, addedEnd, DiffInk::added().resolve(dark)}, {minus < 0 ? counts : minus, counts, DiffInk::removed().resolve(dark)}};
    // Each count's stretch of each line it fell on, cut out of the rest.
    QRegion around(exposed.toAlignedRect());
    std::vector<std::pair<QRectF, const Count *>> stretches;
    for (const Count &piece : pieces) {
        for (int at = piece.start; at < piece.end;) {
            const QTextLine line = layout.lineForTextPosition(at);
            if (!line.isValid()) break;
            const int end = std::min(piece.end, line.textStart() + line.textLength());
            if (end <= at) break;
            const double from = line.cursorToX(at), to = line.cursorToX(end);
            const QRectF stretch(origin.x() + std::min(from, to), origin.y() + line.y(), std::abs(to - from), line.height());
            around -= stretch.toAlignedRect();
            stretches.push_back({stretch, &piece});
            at = end;
        }
    }
    painter.save();
    painter.setClipRegion(around, Qt::IntersectClip);
    draw(exposed);
    painter.restore();
    for (const auto &[stretch, piece] : stretches) {
        painter.save();
        painter.setClipRect(stretch.toAlignedRect(), Qt::IntersectClip);
        painter.setPen(piece->ink);
        draw(stretch);
        painter.restore();
    }
}

namespace {
// A capsule round the chip's text, the text 6 points in and a point down
// from the capsule's top.
void drawKindPill(QPainter &painter, const QString &pill, const QRectF &capsule, const QColor &base, const QColor &label)
{
    QColor fill = base, stroke = base;
    fill.setAlphaF(base.alphaF() * 0.12f);
    stroke.setAlphaF(base.alphaF() * 0.25f);
    const QFont font = kindPillFont();
    const double radius = capsule.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(stroke, 0.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
    painter.setFont(font);
    painter.setPen(label);
    painter.drawText(QPointF(capsule.left() + kindPillPadding, capsule.top() + 1 + QFontMetricsF(font).ascent()), pill);
    painter.restore();
}
} // namespace

double paintKindPill(QPainter &painter, const QString &pill, QPointF leftOnBaseline, bool dark)
{
    if (pill.isEmpty()) return 0;
    const QColor secondary = transcriptSecondaryColor()->resolve(dark);
    const QSizeF size = measuredLabelSize(pill, kindPillSize);
    const double top = leftOnBaseline.y() - 0.5 - QFontMetricsF(kindPillFont()).ascent() - 1;
    drawKindPill(painter, pill, QRectF(QPointF(leftOnBaseline.x() + kindPillGap, top), size), secondary, secondary);
    return kindPillGap + size.width();
}

double paintCanvasKindPill(QPainter &painter, const QString &pill, QPointF leftOnMiddle, bool dark)
{
    if (pill.isEmpty()) return 0;
    // White or black under the dark or light appearance, the words a
    // little stronger than the capsule's stroke.
    const QColor base = dark ? QColor(Qt::white) : QColor(Qt::black);
    QColor label = base;
    label.setAlphaF(dark ? 0.55f : 0.6f);
    const QSizeF size = measuredLabelSize(pill, kindPillSize);
    drawKindPill(painter, pill, QRectF(QPointF(leftOnMiddle.x() + kindPillGap, leftOnMiddle.y() - size.height() / 2), size), base, label);
    return kindPillGap + size.width();
}

std::string CardHeaderText::line() const
{
    std::string text = title;
    if (subtitle) text += " " + *subtitle;
    if (counts) text += "  +" + std::to_string(counts->first) + " \u2212" + std::to_string(counts->second);
    return text;
}

CardHeaderText cardHeaderText(const DisplayItem &item, const std::string &root)
{
    CardHeaderText header;
    if (const auto *tool = item.as<DisplayItem::Tool>()) {
        header.title = tool->title;
        header.subtitle = tool->subtitle;
        header.error = tool->isError;
        // A file tool's call that came to no edit or read names its file in
        // the subtitle; outside the workspace, by where it really lies.
        if (tool->call && isFileTool(tool->name)) {
            std::optional<std::string> path = tool->call->input.string("file_path");
            if (!path) path = tool->call->input.string("notebook_path");
            if (path)
                if (std::optional<std::string> outside = outsideWorkspaceLabel(*path, root)) header.subtitle = std::move(outside);
        }
    } else if (const auto *edit = item.as<DisplayItem::Edit>()) {
        // Each file of a change of several by its name, or by where it
        // really lies when that is outside the workspace.
        std::string files = edit->file;
        if (edit->paths.size() == 1) {
            files = outsideWorkspaceLabel(edit->paths.front(), root).value_or(edit->file);
        } else if (!edit->paths.empty()) {
            std::vector<std::string> names;
            for (const std::string &path : edit->paths) names.push_back(outsideWorkspaceLabel(path, root).value_or(lastPathComponent(path)));
            files = joined(names, ", ");
        }
        header.title = edit->verb + " " + files;
        header.counts = std::pair(int(edit->diff->added), int(edit->diff->removed));
    } else if (const auto *read = item.as<DisplayItem::Read>()) {
        header.title = "Read " + outsideWorkspaceLabel(read->path, root).value_or(read->file);
    } else if (item.as<DisplayItem::Thinking>()) {
        header.title = "Thinking";
    } else if (const auto *findings = item.as<DisplayItem::Findings>()) {
        header.title = "Reported " + std::to_string(findings->findings.size()) + (findings->findings.size() == 1 ? " finding" : " findings");
        header.symbol = "exclamationmark.magnifyingglass";
    } else if (const auto *agent = item.as<DisplayItem::Agent>()) {
        // Only a missing description reads "Subagent"; an empty one stays empty.
        header.title = agent->description.value_or("Subagent");
        header.symbol = "sparkles";
        header.pill = SubagentLabel::chip(agent->kind);
    }
    // Names, commands and descriptions come from the agent: a bidirectional
    // control in them shows, rather than reorder the row ("notes.md\u202Etxt.exe").
    header.title = visibleBidiControls(header.title);
    if (header.subtitle) header.subtitle = visibleBidiControls(*header.subtitle);
    if (header.pill) header.pill = visibleBidiControls(*header.pill);
    return header;
}

std::optional<std::string> toolCommand(const JSONValue &input, const std::string &name)
{
    if (name != "Bash" && name != "PowerShell") return std::nullopt;
    const JSONValue *command = input.asObject() ? input.find("command") : nullptr;
    if (!command || !command->asString() || command->asString()->empty()) return std::nullopt;
    return *command->asString();
}

std::vector<BlockMenuItem> toolCallMenuItems(const ToolCall *call, const std::string &name, const QString &fallback,
                                             const AssistantOpenActions &actions)
{
    std::vector<BlockMenuItem> items;
    if (!call) {
        if (!fallback.isEmpty()) items.push_back(copyItem(fallback));
        return items;
    }
    const std::string id = call->toolUseID;
    const ToolCallActions tool = actions.toolCall;
    if (tool.isLive(id)) {
        items.push_back(BlockMenuItem::plain(QStringLiteral("Run in Background"), "tray.and.arrow.down", [tool, id] { tool.background(id); }));
        items.push_back(BlockMenuItem::plain(QStringLiteral("Stop"), "stop.circle", [tool, id] { tool.stop(id); }));
    }
    if (const auto result = call->output(); result && !result->empty()) {
        const std::string output(*result);
        const auto open = actions.openInEditor;
        items.push_back(BlockMenuItem::plain(QStringLiteral("Open Output in Editor"), "arrow.up.forward.square", [open, output] { open(output, "txt"); }));
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Output"), "text.alignleft", [output] { copyText(qt(output)); }));
    }
    if (const auto command = toolCommand(call->input, name)) {
        const QString text = qt(*command);
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Command"), "terminal", [text] { copyText(text); }));
    } else if (const auto *object = call->input.asObject(); object && !object->empty()) {
        const QString text = qt(call->input.serializePretty());
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Input"), "curlybraces", [text] { copyText(text); }));
    }
    return items;
}

std::shared_ptr<AssistantBlockView> makeCardView(const DisplayItem &item, const BlockViewContext &context, BlockMotionStore &motion)
{
    const CardHeaderText header = cardHeaderText(item, context.open ? context.open->resolveToken : std::string());
    std::shared_ptr<StepHeaderView> view;
    if (const auto *tool = item.as<DisplayItem::Tool>()) {
        BlockViewContext inside = context;
        if (inside.open) {
            // A tool's block never offers the whole message.
            auto stripped = std::make_shared<AssistantOpenActions>(*inside.open);
            stripped->copyMessage = nullptr;
            inside.open = stripped;
        }
        const AssistantOpenActions &open = inside.open ? *inside.open : *AssistantOpenActions::defaults();
        view = std::make_shared<StepHeaderView>(inside, qt(header.title), header.subtitle ? std::optional(qt(*header.subtitle)) : std::nullopt, tool->running, true,
                                                false, motion,
                                                toolCallMenuItems(tool->call.get(), tool->name, tool->call ? QString() : qt(tool->result.value_or(tool->title)), open));
    } else if (const auto *agent = item.as<DisplayItem::Agent>()) {
        view = std::make_shared<StepHeaderView>(context, qt(header.title), std::nullopt, agent->running, true, false, motion,
                                                std::vector<BlockMenuItem>{});
    } else if (item.as<DisplayItem::Edit>() || item.as<DisplayItem::Read>() || item.as<DisplayItem::Thinking>()
               || item.as<DisplayItem::Findings>()) {
        view = std::make_shared<StepHeaderView>(context, qt(header.title), std::nullopt, false, true, false, motion,
                                                std::vector<BlockMenuItem>{});
    } else {
        return nullptr;
    }
    view->setLeadSymbol(header.symbol);
    view->setError(header.error);
    view->setPill(qt(header.pill.value_or("")));
    view->setCounts(header.counts);
    // An open member of an open group shows its body in the group's box.
    if (context.groupBox && context.isExpanded()) {
        auto &offset = motion.sideways[context.rowIdentity];
        if (!offset) offset = std::make_shared<double>(0);
        return std::make_shared<OpenMemberView>(context, std::move(view), cardBody(item, context, &motion), offset);
    }
    if (const auto *tool = item.as<DisplayItem::Tool>()) {
        const auto body = item.drawnBody();
        view->setWrapsOutput(body && body->as<DisplayItem::DrawnBody::Code>() && !toolOutputIsProse(tool->name));
    }
    return view;
}

std::shared_ptr<AssistantBlockView> makeGroupHeaderView(const MessageBlock::Group &group, const BlockViewContext &context, BlockMotionStore &motion)
{
    std::string title;
    bool running = false;
    for (const DisplayItem &member : group.members)
        if (const auto *tool = member.as<DisplayItem::Tool>(); tool && tool->running) {
            title = tool->title;
            running = true;
            break;
        }
    if (!running) title = groupSummaryPhrase(group.members);
    return std::make_shared<StepHeaderView>(context, qt(title), std::nullopt, running, false, true, motion, std::vector<BlockMenuItem>{});
}

} // namespace tamb
