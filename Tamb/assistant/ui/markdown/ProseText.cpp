/*
 * Turns parsed markdown chunks into one attributed text in two passes. The first renders each
 * chunk into segments, a list giving one per item; the second joins them and sets the spacing,
 * which depends on the neighbours on both sides. Inline text goes through a process-wide memo when
 * the caller gives a scope, and bullet sizes have a cache of their own. The remaining functions
 * adjust paragraph styles and are used by the second pass or by other text builders.
 */
#include "assistant/ui/markdown/ProseText.h"

#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/InlineRenderer.h"
#include "assistant/ui/markdown/MarkdownTables.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "foundation/LruCache.h"
#include "richtext/RichTextFonts.h"
#include "richtext/TextDump.h"
#include "foundation/SharedCache.h"

#include <QFontMetricsF>

#include <cmath>
#include <mutex>
#include <unordered_map>
#include <variant>

namespace tamb {

namespace {

constexpr std::size_t kMemoEntries = 4000;
constexpr std::size_t kMemoBytes = 32u << 20;
constexpr std::size_t kBulletSizes = 256;

// The colour is kept beside the text because the key holds only its identity string; a hit counts
// only if the colours compare equal too.
struct MemoEntry {
    RichColor color;
    AttrString content;
};

// The mutex guards both the cache and the hit count, so neither may be touched without it.
struct Memo {
    std::mutex mutex;
    LruCache<std::string, MemoEntry> cache{kMemoEntries, kMemoBytes};
    std::size_t hits = 0;
};

Memo &memo()
{
    static Memo instance;
    return instance;
}

bool hasAttachments(const AttrString &text)
{
    bool found = false;
    text.forEachRun([&](AttrString::Range, const TextAttributes &a) { found = found || a.attachment != nullptr; });
    return found;
}

// Renders one line of inline markdown, through the memo if there is a scope. The key names neither
// the path resolver nor the image base, so a caller must pass a different scope whenever either
// would give another result.
AttrString render(const std::string &text, const QFont &font, const RichColor &color, const PathPredicate &resolvePath,
                  const std::optional<std::string> &imageBase, const std::optional<std::string> &memoScope)
{
    if (!memoScope) return renderInlineMarkdown(text, font, color, resolvePath, imageBase);
    // Whatever changes the look of the result is part of the key: family, weight, italics, size
    // and colour. Leaving one out would hand a heading's text to a body line with the same words.
    const std::string key = *memoScope + "|" + font.family().toStdString() + "|" + std::to_string(font.weight()) + (font.italic() ? "i" : "")
        + "|" + shortestNumber(textSize(font)) + "|" + color.identity() + "|" + text;
    Memo &shared = memo();
    {
        std::lock_guard lock(shared.mutex);
        if (const MemoEntry *entry = shared.cache.find(key); entry && entry->color == color) {
            ++shared.hits;
            return entry->content;
        }
    }
    // The lock is not held while rendering, so a slow line does not block other threads. Two
    // threads that miss on the same key at once both render it.
    AttrString rendered = renderInlineMarkdown(text, font, color, resolvePath, imageBase);
    // Text with an attachment is not stored and is rendered anew on each call.
    if (!hasAttachments(rendered)) {
        std::lock_guard lock(shared.mutex);
        // The cost is an estimate against the byte limit: a key of 100 bytes and a text of 50
        // characters count as 100 + 200 + 64 = 364.
        shared.cache.insert(key, {color, rendered}, key.size() + std::size_t(rendered.length()) * 4 + 64);
    }
    return rendered;
}

void capForAttachments(ParagraphStyle &style, const AttrString &text, const QFont &font)
{
    tamb::capForAttachments(style, text, {0, text.length()}, font);
}

// One paragraph, held without its closing line feed; the joining pass adds that and completes the
// style. A heading size marks a heading, and a list group marks a list item.
struct Para {
    AttrString content;
    ParagraphStyle style;
    std::optional<int> listGroup;
    std::optional<double> headingSize;
};
// A table or rule that arrives with its own paragraph styles, of which the joining pass changes at
// most the spacing before the first paragraph.
struct Raw {
    AttrString text;
};
// Kept apart from other ready-made text because it takes spacing after it and loses its closing
// line feed at the very end.
struct CodeBlock {
    AttrString text;
};
using Segment = std::variant<Para, Raw, CodeBlock>;

// The indent is added to what the style already has, so a quote's own 11 inside a list column of
// 20 becomes 31.
void appendPara(Para para, std::vector<Segment> &segments, double indent)
{
    if (indent > 0) {
        para.style.firstLineHeadIndent += indent;
        para.style.headIndent += indent;
    }
    segments.emplace_back(std::move(para));
}

// Levels from 4 on have the body size and stand out by weight alone.
double headingSizeFor(int level, double size)
{
    switch (level) {
    case 1: return size * 1.6;
    case 2: return size * 1.35;
    case 3: return size * 1.15;
    default: return size;
    }
}

// Replaces the style over the whole range with one shared object; settings to be kept must already
// be in the style passed in.
void setParagraphStyle(AttrString &text, AttrString::Range range, const ParagraphStyle &style)
{
    const auto shared = std::make_shared<const ParagraphStyle>(style);
    text.modify(range, [&](TextAttributes &a) { a.paragraphStyle = shared; });
}

} // namespace

namespace InlineRenderMemo {
std::size_t size()
{
    std::lock_guard lock(memo().mutex);
    return memo().cache.size();
}
std::size_t hits()
{
    std::lock_guard lock(memo().mutex);
    return memo().hits;
}
void clear()
{
    std::lock_guard lock(memo().mutex);
    memo().cache.clear();
    memo().hits = 0;
}
} // namespace InlineRenderMemo

namespace {

SharedCache<double> &bulletSizes()
{
    static SharedCache<double> sizes(kBulletSizes);
    return sizes;
}

} // namespace

std::size_t bulletPointSizeEntries()
{
    return bulletSizes().size();
}

// Finds the size at which the marker's ink is three quarters of the font's x-height, by measuring
// and rescaling. With an x-height of 8 the target is 6, so ink of 3 at size 14 leads to size 28,
// and the next pass measures there to correct what did not scale evenly.
double bulletPointSize(const QString &marker, const QFont &font)
{
    const std::string key = marker.toStdString() + "|" + font.family().toStdString() + "|" + shortestNumber(textSize(font));
    if (std::optional<double> hit = bulletSizes().find(key)) return *hit;
    const double xHeight = QFontMetricsF(font).xHeight();
    double size = textSize(font);
    for (int pass = 0; pass < 3; ++pass) {
        const double ink = QFontMetricsF(systemFont(size)).tightBoundingRect(marker).height();
        // A marker without ink would mean dividing by zero, so it keeps the font's own size.
        if (ink <= 0) {
            size = textSize(font);
            break;
        }
        size = size * (xHeight * 0.75) / ink;
    }
    bulletSizes().store(key, size);
    return size;
}

// Kerning brings a single space to the wanted width: 6 wanted and a space of 4 give a kern of 2,
// and a wider space gives a negative one. The joiner after it carries no kern.
AttrString listMarkerGap(const QFont &font, double width)
{
    TextAttributes space;
    space.font = font;
    space.kern = width - QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
    AttrString gap(QStringLiteral(" "), space);
    TextAttributes joiner;
    joiner.font = font;
    gap.append(QString(QChar(listMarkerJoiner)), joiner);
    return gap;
}

AttrString codeBlockText(const std::string &text, const RichColor &color, double size, double indent)
{
    std::string body = text;
    // One closing line feed is removed and one added, so the text ends in a line feed either way,
    // while further blank lines at the end of the code stay.
    if (!body.empty() && body.back() == '\n') body.pop_back();
    body += '\n';
    auto style = std::make_shared<ParagraphStyle>();
    if (indent > 0) {
        style->firstLineHeadIndent = indent;
        style->headIndent = indent;
    }
    TextAttributes attributes;
    attributes.font = monospacedSystemFont(size - 1);
    attributes.foreground = color;
    attributes.paragraphStyle = style;
    return AttrString(QString::fromStdString(body), attributes);
}

void setFirstParagraphSpacingBefore(AttrString &text, double value)
{
    if (text.isEmpty()) return;
    const qsizetype lineFeed = text.text().indexOf(QLatin1Char('\n'));
    const AttrString::Range first{0, lineFeed < 0 ? text.length() : lineFeed + 1};
    // Starts from the existing style, so indents and line heights survive; only the spacing
    // changes.
    const auto &existing = text.attributesAt(0).paragraphStyle;
    ParagraphStyle style = existing ? *existing : ParagraphStyle{};
    style.paragraphSpacingBefore = value;
    setParagraphStyle(text, first, style);
}

void setLastParagraphSpacingAfter(AttrString &text, double value)
{
    if (text.isEmpty()) return;
    qsizetype end = text.length();
    // A closing line feed belongs to the last paragraph and must be skipped in the search. In
    // "a\nb\n" the search starts at index 2, finds the feed at 1, and the paragraph starts at 2.
    if (text.text().endsWith(QLatin1Char('\n'))) --end;
    const qsizetype lineFeed = end > 0 ? text.text().lastIndexOf(QLatin1Char('\n'), end - 1) : -1;
    const qsizetype start = lineFeed < 0 ? 0 : lineFeed + 1;
    const auto &existing = text.attributesAt(start).paragraphStyle;
    ParagraphStyle style = existing ? *existing : ParagraphStyle{};
    style.paragraphSpacing = value;
    setParagraphStyle(text, {start, text.length() - start}, style);
}

AttrString proseRunAttributedString(const std::vector<MarkdownChunk> &chunks, double size, double lineSpacing,
                                    const std::optional<RichColor> &color, bool dark, const PathPredicate &resolvePath,
                                    const std::optional<std::string> &imageBase, const std::optional<std::string> &memoScope,
                                    const std::optional<std::string> &answersScope)
{
    const RichColor text = color ? *color : proseTextColor();
    const RichColor secondary(transcriptSecondaryColor());
    const QFont body = systemFont(size);
    const double lineHeight = cachedDefaultLineHeight(body);
    const double multiple = lineHeight > 0 ? (lineSpacing + lineHeight) / lineHeight : 1;
    int listCounter = 0;
    std::vector<Segment> segments;
    const auto renderLine = [&](const std::string &line, const QFont &font, const RichColor &lineColor) {
        return render(line, font, lineColor, resolvePath, imageBase, memoScope);
    };

    for (const MarkdownChunk &chunk : chunks) {
        const std::vector<ListItemColumn> columns = chunk.columns();
        const MarkdownChunk &inner = chunk.innermost();
        const double indent = columns.empty() ? 0 : listItemIndent(columns, size);
        if (const auto *heading = inner.as<MarkdownChunk::Heading>()) {
            const double headingSize = headingSizeFor(heading->level, size);
            // Headings get no line-height multiple, which is why the spacing below treats a
            // following heading differently from a paragraph.
            Para para{renderLine(heading->text, systemFont(headingSize, QFont::DemiBold), text), {}, std::nullopt, headingSize};
            appendPara(std::move(para), segments, indent);
        } else if (const auto *paragraph = inner.as<MarkdownChunk::Paragraph>()) {
            Para para{renderLine(paragraph->text, body, text), {}, std::nullopt, std::nullopt};
            para.style.lineHeightMultiple = multiple;
            capForAttachments(para.style, para.content, body);
            appendPara(std::move(para), segments, indent);
        } else if (const auto *quote = inner.as<MarkdownChunk::Quote>()) {
            Para para{renderLine(quote->text, body, secondary), {}, std::nullopt, std::nullopt};
            para.content.modify({0, para.content.length()}, [](TextAttributes &a) { a.quoteBar = true; });
            para.style.lineHeightMultiple = multiple;
            capForAttachments(para.style, para.content, body);
            // Must be set before the paragraph is appended, since the indent of enclosing list
            // columns is added on top.
            para.style.firstLineHeadIndent = 11;
            para.style.headIndent = 11;
            appendPara(std::move(para), segments, indent);
        } else if (const auto *list = inner.as<MarkdownChunk::List>()) {
            ++listCounter;
            const QFont &markerFont = body;
            const QFontMetricsF metrics(markerFont);
            // Widest marker of each level over the whole list, so that "9." and "10." share one
            // column. Bullets count as 0 and fall back to the minimum column of 8/7 of the size.
            std::unordered_map<int, double> widths;
            for (const MarkdownListItem &item : list->items) {
                const double width = item.marker == "\u2022" ? 0 : std::ceil(metrics.horizontalAdvance(QString::fromStdString(item.marker)));
                widths[item.level] = std::max(widths.count(item.level) ? widths[item.level] : 0.0, width);
            }
            for (const MarkdownListItem &item : list->items) {
                const double column = std::max(widths.count(item.level) ? widths[item.level] : 0.0, std::max(size * 8 / 7, 0.0));
                const QString marker = QString::fromStdString(item.marker);
                TextAttributes markerAttributes;
                markerAttributes.font = markerFont;
                markerAttributes.foreground = secondary;
                if (item.marker == "\u2022") {
                    // Laid out but invisible: the drawer paints a bullet
                    // sized to the x-height in its place.
                    markerAttributes.foreground = RichColor::clear();
                    markerAttributes.listMarker = bulletPointSize(marker, markerFont);
                }
                Para para;
                para.content.append(marker, markerAttributes);
                para.content.append(listMarkerGap(markerFont, size * 3 / 7));
                para.content.append(renderLine(item.text, markerFont, text));
                para.style.lineHeightMultiple = multiple;
                capForAttachments(para.style, para.content, markerFont);
                const double markerWidth = metrics.horizontalAdvance(marker);
                const double levelIndent = item.level * size * 9 / 7;
                // Markers end at the right edge of their column, and wrapped lines start where the
                // item's text does. At size 14, level 1, a column of 16 and a marker of 10, the
                // first line starts at 18 + 16 - 10 = 24; marker and gap of 6 lead to 40, which is
                // also the head indent.
                para.style.firstLineHeadIndent = levelIndent + column - markerWidth;
                para.style.headIndent = size * 3 / 7 + levelIndent + column;
                para.listGroup = listCounter;
                appendPara(std::move(para), segments, indent);
            }
        } else if (const auto *code = inner.as<MarkdownChunk::Code>()) {
            segments.emplace_back(CodeBlock{codeBlockText(code->text, text, size, indent)});
        } else if (const auto *table = inner.as<MarkdownChunk::Table>()) {
            segments.emplace_back(Raw{tableAttributedText(table->header, table->rows, table->alignments, dark, resolvePath, imageBase, size, indent, answersScope)});
        } else if (inner.is<MarkdownChunk::Rule>()) {
            segments.emplace_back(Raw{ruleAttributedText(dark, indent)});
        }
    }

    AttrString result;
    const double tight = size * 4 / 7;
    const double headingGap = size * 12 / 7;
    bool afterBlock = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        const Para *next = last ? nullptr : std::get_if<Para>(&segments[i + 1]);
        // The spacing that the next paragraph's line-height multiple already puts above its first
        // line. It is taken off the gap after this segment, or the two would add up; headings,
        // tables, rules and code have no such room.
        const double c = next && !next->headingSize ? lineSpacing : 0;
        if (auto *raw = std::get_if<Raw>(&segments[i])) {
            // Each segment is read once: a table's text (a long one has
            // runs by the thousand) moves into the result, not copied.
            if (afterBlock) setFirstParagraphSpacingBefore(raw->text, size);
            if (result.isEmpty()) result = std::move(raw->text);
            else result.append(raw->text);
            // Tells the next segment that it follows a table or rule, so it must bring the gap
            // itself as spacing before. Code blocks and paragraphs set their own spacing after and
            // clear the flag.
            afterBlock = true;
        } else if (auto *block = std::get_if<CodeBlock>(&segments[i])) {
            AttrString copy = block->text;
            if (last) {
                if (copy.text().endsWith(QLatin1Char('\n'))) copy.truncate(copy.length() - 1);
            } else {
                // The copy still ends in a line feed here, which separates it from the next
                // segment; only a final block drops it.
                setLastParagraphSpacingAfter(copy, std::max(size - c, 0.0));
            }
            if (afterBlock) setFirstParagraphSpacingBefore(copy, size);
            result.append(copy);
            afterBlock = false;
        } else {
            Para &para = std::get<Para>(segments[i]);
            // The order matters: a heading directly before a list takes the tight list gap, not
            // its own. At size 14 with a line spacing of 5, the gap is 8 - 5 = 3 before a list
            // item, 14 - 5 = 9 before a paragraph, and (14 + 22.4) * 0.4 - 5 = 9.56 between a
            // first-level heading and a paragraph.
            if (last) para.style.paragraphSpacing = 0;
            else if (next && next->listGroup) para.style.paragraphSpacing = std::max(tight - c, 0.0);
            else if (para.headingSize) para.style.paragraphSpacing = std::max((size + *para.headingSize) * 0.5 * 4 / 5 - c, 0.0);
            else para.style.paragraphSpacing = std::max(size - c, 0.0);
            // A heading stands 24 below what precedes it at size 14. After a table or rule it
            // brings all of it; after a plain paragraph, which leaves 14, it adds the other 10; at
            // the very start it adds nothing.
            if (para.headingSize) para.style.paragraphSpacingBefore = afterBlock ? std::max(headingGap, 0.0) : (i > 0 ? headingGap - size : 0);
            else para.style.paragraphSpacingBefore = afterBlock ? std::max(size - lineSpacing, 0.0) : 0;
            AttrString copy = para.content;
            if (!last) copy.append(QStringLiteral("\n"), {});
            // Done after the line feed is appended, so that the feed carries the same style as its
            // paragraph.
            setParagraphStyle(copy, {0, copy.length()}, para.style);
            result.append(copy);
            afterBlock = false;
        }
    }
    return result;
}

// Keeps the line-height multiple from enlarging lines that an attachment already makes tall. The
// extent runs from the higher of attachment top and ascent to the lower of attachment bottom and
// descent.
void capForAttachments(ParagraphStyle &style, const AttrString &text, AttrString::Range paragraph, const QFont &font)
{
    double extent = 0;
    const QFontMetricsF metrics(font);
    text.forEachRun(paragraph, [&](AttrString::Range, const TextAttributes &a) {
        if (!a.attachment || a.attachment->bounds.height() <= 0) return;
        const QRectF &bounds = a.attachment->bounds;
        extent = std::max(extent, std::max(bounds.y() + bounds.height(), metrics.ascent()) - std::min(bounds.y(), -metrics.descent()));
    });
    const double line = cachedDefaultLineHeight(font);
    const double multiple = style.lineHeightMultiple;
    // With a line of 17 and a multiple of 1.3, text lines are 22.1 high: an extent of 20 fits and
    // sets no cap, while one of 40 caps the line at 40 instead of 52. An existing maximum stays if
    // no cap is needed.
    if ((multiple <= 1 && line < extent) || (multiple > 1 && line * multiple < extent)) style.maximumLineHeight = extent;
}

} // namespace tamb
