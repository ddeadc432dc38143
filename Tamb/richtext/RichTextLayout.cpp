#include "richtext/RichTextLayout.h"

#include "foundation/VisibleEscapes.h"
#include "richtext/RichTextFonts.h"
#include "richtext/WordWrapBreaks.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>

namespace tamb {

namespace {

using Range = AttrString::Range;

// Outside a document Qt lays an object replacement character out with no
// width and no letter spacing, so another character stands in for an
// attachment in the layout: one of the ideographic line-breaking class, so
// lines may break on either side of the object as they may around an
// object replacement character; set at one pixel so it does not raise the
// line, in no colour, and letter-spaced to the attachment's width.
constexpr char16_t kAttachmentStandIn = u'\u2600';

bool isParagraphEnd(QChar c) { return c == u'\n' || c == QChar::ParagraphSeparator; }
bool isLineEnd(QChar c) { return isParagraphEnd(c) || c == QChar::LineSeparator; }

QFont standInFont(const QFont &font)
{
    QFont tiny(font);
    tiny.setPixelSize(1);
    return tiny;
}

double standInAdvance(const QFont &tiny)
{
    static std::unordered_map<QString, double> advances;
    const QString key = tiny.key();
    if (auto hit = advances.find(key); hit != advances.end()) return hit->second;
    QTextLayout layout(QString(QChar(kAttachmentStandIn)), tiny);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const double advance = std::max(0.0, line.naturalTextWidth());
    if (advances.size() > 256) advances.clear();
    advances.emplace(key, advance);
    return advance;
}

const std::shared_ptr<const ParagraphStyle> &defaultStyle()
{
    static const auto style = std::make_shared<const ParagraphStyle>();
    return style;
}

constexpr double kUnbounded = 1e7;

// A text of more paragraphs than this keeps the shaped text only of those
// it last drew (up to kShapedDrawnLimit of them): the others keep their
// lines' records (where each line stands, its characters) and are shaped
// again when drawn or asked about. A transcript's rows measured off screen
// then hold no shaped text, and a plan of thousands of items the few it
// shows, not several kilobytes for each of the others.
constexpr std::size_t kShedAboveParagraphs = 32;
constexpr std::size_t kShapedDrawnLimit = 512;

// Stamps for the way a paragraph's lines are set in it, unique across
// layouts: a reader that kept carets measured from a line's left edge
// knows by its stamp whether they still hold.
std::uint64_t newCaretStamp()
{
    static std::uint64_t last = 0;
    return ++last;
}

// What of a paragraph's style its lines are set by, besides its room.
struct LineSettings {
    double lineSpacing = 0;
    double paragraphSpacing = 0;
    double paragraphSpacingBefore = 0;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double lineHeightMultiple = 0;
    double maximumLineHeight = 0;
    double minimumLineHeight = 0;
    TextAlignment alignment = TextAlignment::Natural;

    static LineSettings of(const ParagraphStyle &style)
    {
        return {style.lineSpacing,      style.paragraphSpacing,  style.paragraphSpacingBefore, style.firstLineHeadIndent, style.headIndent,
                style.lineHeightMultiple, style.maximumLineHeight, style.minimumLineHeight,     style.alignment};
    }
    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// A list that grows at its end without moving what it holds: its items
// lie in blocks of 16, 32, 64… items, each allocated once and kept while
// the list lives. A layout's paragraphs are many and large; a vector of
// them would move every one each time it grew, one stall as long as the
// text at a delta that adds a single row.
template <typename T>
class GrowingList {
public:
    GrowingList() = default;
    GrowingList(const GrowingList &) = delete;
    GrowingList &operator=(const GrowingList &) = delete;
    ~GrowingList()
    {
        shrink(0);
        for (std::size_t b = 0; b < m_blocks.size(); ++b) ::operator delete(m_blocks[b], blockSize(b) * sizeof(T), std::align_val_t(alignof(T)));
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T &operator[](std::size_t index)
    {
        const auto [block, offset] = locate(index);
        return m_blocks[block][offset];
    }
    const T &operator[](std::size_t index) const
    {
        const auto [block, offset] = locate(index);
        return m_blocks[block][offset];
    }
    T &back() { return (*this)[m_size - 1]; }
    const T &back() const { return (*this)[m_size - 1]; }
    void push_back(T &&value)
    {
        const auto [block, offset] = locate(m_size);
        if (block == m_blocks.size())
            m_blocks.push_back(static_cast<T *>(::operator new(blockSize(block) * sizeof(T), std::align_val_t(alignof(T)))));
        new (m_blocks[block] + offset) T(std::move(value));
        ++m_size;
    }
    // Destroys the items from `count` on; their room stays for the next.
    void shrink(std::size_t count)
    {
        while (m_size > count) {
            --m_size;
            (*this)[m_size].~T();
        }
    }

private:
    static constexpr std::size_t kFirstBlock = 16;
    static std::size_t blockSize(std::size_t block) { return kFirstBlock << block; }
    // Block b holds the items from 16 × (2^b − 1) on.
    static std::pair<std::size_t, std::size_t> locate(std::size_t index)
    {
        const std::size_t block = std::size_t(std::bit_width(index / kFirstBlock + 1)) - 1;
        return {block, index - kFirstBlock * ((std::size_t(1) << block) - 1)};
    }
    std::vector<T *> m_blocks;
    std::size_t m_size = 0;
};

} // namespace

struct RichTextLayout::Private {
    struct Line {
        int index = 0;        // in the paragraph's QTextLayout
        double top = 0;       // the used top, from the paragraph's top
        double height = 0;    // used height
        double baseline = 0;  // from the paragraph's top
        double boxTop = 0;    // the line box, spacing included
        double boxBottom = 0;
        double x = 0;         // where the line starts, from the region's left
        double natural = 0;   // its glyphs' width
        int textStart = 0;    // its characters in the paragraph
        int textLength = 0;
    };
    // A paragraph's lines. Most paragraphs (a table's cells, short prose)
    // have one, kept in the paragraph's own record: a table whose columns
    // moved visits every cell, and a line kept apart is one more place in
    // memory to reach for each.
    class Lines {
    public:
        std::size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        Line *begin() { return data(); }
        Line *end() { return data() + m_count; }
        const Line *begin() const { return data(); }
        const Line *end() const { return data() + m_count; }
        Line &operator[](std::size_t k) { return data()[k]; }
        const Line &operator[](std::size_t k) const { return data()[k]; }
        Line &front() { return data()[0]; }
        const Line &front() const { return data()[0]; }
        const Line &back() const { return data()[m_count - 1]; }
        void clear()
        {
            m_count = 0;
            m_more.clear();
        }
        void push_back(const Line &line)
        {
            if (m_count == 0) {
                m_first = line;
            } else {
                if (m_count == 1) m_more.assign(1, m_first);
                m_more.push_back(line);
            }
            ++m_count;
        }

    private:
        Line *data() { return m_count <= 1 ? &m_first : m_more.data(); }
        const Line *data() const { return m_count <= 1 ? &m_first : m_more.data(); }
        Line m_first;
        std::vector<Line> m_more; // every line, when there are more than one
        std::size_t m_count = 0;
    };
    struct PlacedAttachment {
        qsizetype offset = 0; // in the paragraph
        std::shared_ptr<const TextAttachment> attachment;
        QFont font;
        // Where it was last found: its line and its caret's distance from
        // the line's start, while the paragraph's caret stamp is `stamp`.
        mutable std::size_t line = 0;
        mutable double dx = 0;
        mutable std::uint64_t stamp = 0;
    };
    struct Strike {
        Range range; // in the whole text
        QColor color;
        QFont font;
    };
    struct Paragraph {
        Range range; // its line break included
        qsizetype contentLength = 0;
        bool terminated = false;
        // Its characters end in a space (which hangs past the end of a
        // line set in a room that fits it).
        bool endsInSpace = false;
        // What of the style its lines are set by, held here: setting the
        // lines again reads them without going to the style.
        LineSettings settings;
        Lines lines;
        double height = 0;
        double regionWidth = 0;
        QPointF origin; // the paragraph's top left: its region's left edge
        std::vector<PlacedAttachment> attachments;
        // What its lines were last set for; while that holds they stand.
        // They were set by the paragraph's own line settings unless it
        // took them over from one of another style (`restyled`). It holds
        // no style: a text made again brings new styles for the same
        // paragraphs, and holding the old one would keep it (and its
        // blocks) alive only to be let go all at once when a table's
        // columns move.
        struct SetFor {
            double regionWidth = 0;
            bool spacingBefore = false;
            bool spacingAfter = false;
            bool terminated = false;
            bool restyled = false;
        };
        std::optional<SetFor> setFor;
        // A one-line paragraph moved to a room it still fits in has its
        // lines' records set for it, and its QTextLayout's line is set
        // there (its width, and its place `pendingDy` lower) only when the
        // layout is next read: a moved table cell's shaped text is then not
        // touched at all until it is drawn or asked about.
        mutable bool linePending = false;
        mutable double pendingDy = 0;
        // Changes whenever the carets on its lines may have moved within
        // it; it stands while the paragraph is only moved (a table cell
        // whose column moved, its line still where it was in the cell).
        mutable std::uint64_t caretStamp = 0;
        bool rightToLeft = false;

        // What its building, measuring and drawing read, after what a table
        // whose columns moved reads of each of its cells.
        std::shared_ptr<const ParagraphStyle> style;
        std::shared_ptr<const TextBlock> block;
        std::unique_ptr<QTextLayout> layout;
        std::unique_ptr<WordWrapBreaks> wraps;
        // Its shaped text (`layout`, `wraps`) was let go after its lines
        // were set; `shape` makes it again, its lines where they stood.
        bool shed = false;
        bool built() const { return layout || shed; }
        std::vector<Strike> strikes;
        // Stretches inked in a colour other than their stretch's, in the
        // paragraph's order: drawn over the shaped stretch, which a change
        // of colour alone does not cut in two for Qt to shape apart.
        QList<QTextLayout::FormatRange> inks;
        // Its narrowest and widest settings, once a table has asked.
        std::optional<double> narrowest, widest;
    };

    AttrString text;
    double width = 0;
    bool dark = false;
    QFont defaultFont = systemFont(13);
    bool coloursInkedOver = false;

    bool laidOut = false;
    std::uint64_t layouts = 0;
    std::size_t standingFragments = 0;
    std::size_t paragraphsSetAnew = 0;
    qsizetype unchangedStart = 0;
    // The text, font and appearance of the last layout: a paragraph whose
    // characters and runs are unchanged keeps its shaped text (and its
    // lines, when its room and style are the same), so a text that grows
    // at its end sets only what is new.
    // The last layout's text is `text` itself until a new text comes,
    // which then takes it over rather than a copy kept at each layout.
    AttrString laidText;
    bool laidIsText = false;
    const AttrString &laid() const { return laidIsText ? text : laidText; }
    QFont laidFont;
    bool laidDark = false;
    bool hasLaid = false;
    GrowingList<Paragraph> paragraphs;
    std::vector<LineFragment> fragments;
    std::vector<Cell> cells;
    std::vector<Attachment> attachments;
    double height = 0;
    double usedWidth = 0;

    // The character formats made so far in this layout pass: a text of
    // many short runs (code spans, links) uses a few formats over and over,
    // and setting a format's font is dear.
    struct MadeFormat {
        QFont font;
        std::optional<QColor> foreground;
        double kern = 0;
        QTextCharFormat format;
    };
    std::vector<MadeFormat> madeFormats;
    QTextCharFormat characterFormat(const QFont &font, const std::optional<QColor> &foreground, double kern);

    void invalidate() { laidOut = false; }
    void layOut();
    // Takes what `old` (a paragraph of the last layout) holds when it was
    // built from the same characters and runs as `paragraph`.
    bool reuse(Paragraph &paragraph, Paragraph &old) const;
    void buildParagraph(Paragraph &paragraph);
    // Makes a shed paragraph's shaped text again, its lines set where
    // their records say; a shaped paragraph is left as it is.
    void shape(const Paragraph &paragraph) const;
    // Lets go of the shaped text of the paragraphs outside [keepFrom,
    // keepTo) in a text of many paragraphs. Table cells keep theirs (a
    // table measures them at several widths).
    void shedShaped(std::size_t keepFrom = 0, std::size_t keepTo = 0);
    std::size_t shapedCount() const;
    double layOutLines(Paragraph &paragraph, double regionWidth, bool spacingBefore, bool spacingAfter);
    double widestLine(Paragraph &paragraph, double lineWidth);
    // Lays out the table of paragraphs [first, last) from `top` and
    // answers where the text goes on below it. With `resume`, only the rows
    // from the first one that changed since the last layout, which ended
    // with this table, in the same width and place: the cells before stand,
    // and `resumedAt` tells the first paragraph laid again. Nothing when
    // the table cannot be resumed so (its column count changed, say):
    // nothing has changed then, and the whole text is laid out. A resumed
    // table whose columns moved places all its rows again: `columnsMoved`.
    std::optional<double> layOutTable(std::size_t first, std::size_t last, double top, std::size_t keptParagraphs, bool resume,
                                      std::size_t &resumedAt);
    bool columnsMoved = false;
    // One cell's paragraphs, and what they need and take.
    struct CellRun {
        const TextBlock *block = nullptr;
        std::size_t first = 0;
        std::size_t last = 0;
        double minimum = 0;
        double maximum = 0;
        double height = 0;
        // Its block's place and the room its padding and borders take,
        // read once: a table whose columns moved places every cell again
        // without going back to each block.
        int row = 0;
        int column = 0;
        int columnSpan = 1;
        double across = 0; // padding and borders, left and right
        double down = 0;   // top and bottom
        double borderLeft = 0, paddingLeft = 0, borderTop = 0, paddingTop = 0;
    };
    // The table that ended the last layout: its cells, what its columns
    // needed up to each cell (columns × cells), its columns, rows and where
    // they stand. A table that streams in grows by rows at the text's end;
    // a layout of it then sets only its new rows.
    struct TableMemo {
        bool valid = false;
        std::size_t first = 0;
        const TextTable *table = nullptr;
        double top = 0;
        double width = 0;
        int columns = 0;
        std::vector<CellRun> runs;
        std::vector<double> prefixMinimum, prefixMaximum;
        std::vector<double> columnX;
        std::vector<int> rows;
        std::vector<double> rowY, rowHeights;
        std::size_t cellBase = 0; // the cells before the table's
    };
    TableMemo tableMemo;
    // Kept from table to table: a long table's are too big to be made
    // afresh at each layout.
    std::vector<CellRun> tableRuns;
    std::vector<double> tablePrefixMinimum, tablePrefixMaximum;
    // The line fragments and attachments of the paragraphs from `from`
    // on; those before stand.
    void collectFragments(std::size_t from = 0);
    std::vector<std::size_t> firstAttachment;
    // Per fragment, its line in its paragraph's layout; per paragraph, its
    // first fragment.
    std::vector<int> fragmentLines;
    std::vector<std::size_t> firstFragment;
    // Sets a paragraph's QTextLayout line where its records say, if moved since.
    void settle(const Paragraph &paragraph) const;
    QTextLine textLine(std::size_t fragment) const
    {
        const Paragraph &paragraph = paragraphs[fragments[fragment].paragraph];
        shape(paragraph);
        settle(paragraph);
        return paragraph.layout->lineAt(fragmentLines[fragment]);
    }
    // The caret x of a position on a fragment's line, from the line's
    // left edge (its paragraph's, the fragment's rect's left).
    double caretX(std::size_t fragment, qsizetype position) const;
    std::optional<std::size_t> nearestFragment(QPointF point) const;
};

QTextCharFormat RichTextLayout::Private::characterFormat(const QFont &font, const std::optional<QColor> &foreground, double kern)
{
    for (const MadeFormat &made : madeFormats)
        if (made.kern == kern && made.foreground == foreground && made.font == font) return made.format;
    QTextCharFormat format;
    format.setFont(font);
    if (foreground) format.setForeground(*foreground);
    if (kern != 0) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(kern);
    }
    // The most recent first; a text with more kinds than this keeps the newest.
    if (madeFormats.size() >= 16) madeFormats.pop_back();
    madeFormats.insert(madeFormats.begin(), {font, foreground, kern, format});
    return format;
}

void RichTextLayout::Private::buildParagraph(Paragraph &paragraph)
{
    const qsizetype start = paragraph.range.location;
    QString content = withBidiControlPictures(text.text().mid(start, paragraph.contentLength));
    QList<QTextLayout::FormatRange> formats;
    bool attachmentBefore = false;
    QFont lastFont;
    std::optional<QColor> stretchForeground;
    double lastKern = 0;
    const QColor plainInk = dark ? QColor(Qt::white) : QColor(Qt::black);
    const auto ink = [&](int from, int length, const std::optional<QColor> &foreground) {
        const QColor color = foreground.value_or(plainInk);
        QList<QTextLayout::FormatRange> &inks = paragraph.inks;
        if (!inks.isEmpty() && inks.back().start + inks.back().length == from && inks.back().format.foreground().color() == color) {
            inks.back().length += length;
            return;
        }
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = length;
        range.format.setForeground(color);
        inks.push_back(range);
    };
    text.forEachRun({start, paragraph.contentLength}, [&](Range run, const TextAttributes &a) {
        QTextLayout::FormatRange range;
        range.start = int(run.location - start);
        range.length = int(run.length);
        const QFont font = a.font.value_or(defaultFont);
        if (a.attachment) {
            const QFont tiny = standInFont(font);
            range.format.setFont(tiny);
            range.format.setForeground(QColor(Qt::transparent));
            range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            range.format.setFontLetterSpacing(a.attachment->bounds.width() - standInAdvance(tiny));
            for (qsizetype k = 0; k < run.length; ++k) {
                content[range.start + k] = QChar(kAttachmentStandIn);
                paragraph.attachments.push_back({run.location - start + k, a.attachment, font});
            }
            formats.push_back(range);
            attachmentBefore = true;
        } else {
            const std::optional<QColor> foreground = a.foreground.isSet() ? std::optional<QColor>(a.foreground.resolve(dark)) : std::nullopt;
            const double kern = a.kern.value_or(0);
            // Runs that differ only in what the layout does not show (a
            // commit mark, a link's target) are one stretch to Qt, which
            // shapes each stretch apart; so are runs that differ only in
            // colour when their colours are inked over the stretch as it
            // is drawn.
            if (!formats.isEmpty() && !attachmentBefore && formats.back().start + formats.back().length == range.start && kern == lastKern
                && font == lastFont && (coloursInkedOver || foreground == stretchForeground)) {
                formats.back().length += range.length;
                if (foreground != stretchForeground) ink(range.start, range.length, foreground);
            } else {
                range.format = characterFormat(font, foreground, kern);
                formats.push_back(range);
                stretchForeground = foreground;
            }
            attachmentBefore = false;
            lastFont = font;
            lastKern = kern;
            if (a.strikethrough) {
                const RichColor &color = a.strikethroughColor.isSet() ? a.strikethroughColor : a.foreground;
                paragraph.strikes.push_back({run, color.isSet() ? color.resolve(dark) : (dark ? QColor(Qt::white) : QColor(Qt::black)), font});
            }
        }
    });
    // An empty paragraph takes its height from the font its line break
    // carries.
    const QFont font = text.attributesAt(start).font.value_or(defaultFont);
    paragraph.layout = std::make_unique<QTextLayout>(content, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The paragraph's direction comes from its first strong character.
    // Left to Qt, it reads the whole paragraph for it at every caret and
    // hit question (each point the pointer rests on asks many): found once.
    paragraph.rightToLeft = !content.isEmpty() && content.isRightToLeft();
    if (!content.isEmpty()) option.setTextDirection(paragraph.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    if (!paragraph.style->tabStops.empty()) {
        // Qt measures tab stops from the start of the line; the style gives
        // them from the text's left edge, where the first line is indented
        // by its own amount.
        QList<QTextOption::Tab> tabs;
        for (const double stop : paragraph.style->tabStops)
            tabs.push_back(QTextOption::Tab(std::max(0.0, stop - paragraph.style->firstLineHeadIndent), QTextOption::LeftTab));
        option.setTabs(tabs);
    }
    paragraph.layout->setTextOption(option);
    paragraph.layout->setFormats(formats);
    paragraph.layout->setCacheEnabled(true);
    paragraph.wraps = std::make_unique<WordWrapBreaks>(content);
    paragraph.caretStamp = newCaretStamp();
}

double RichTextLayout::Private::widestLine(Paragraph &paragraph, double lineWidth)
{
    // A table asks at one width and at no limit; the answers stand while
    // the paragraph's text does.
    std::optional<double> *known = lineWidth == 1 ? &paragraph.narrowest : lineWidth == kUnbounded ? &paragraph.widest : nullptr;
    if (known && *known) return **known;
    // Setting lines to measure them undoes the lines set before.
    shape(paragraph);
    paragraph.setFor.reset();
    paragraph.linePending = false;
    paragraph.pendingDy = 0;
    paragraph.caretStamp = newCaretStamp();
    const LineSettings &style = paragraph.settings;
    QTextLayout &layout = *paragraph.layout;
    double widest = 0;
    layout.beginLayout();
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        paragraph.wraps->setLineWidth(layout, line, lineWidth);
        widest = std::max(widest, (n == 0 ? style.firstLineHeadIndent : style.headIndent) + line.naturalTextWidth());
    }
    layout.endLayout();
    if (known) *known = widest;
    return widest;
}

double RichTextLayout::Private::layOutLines(Paragraph &paragraph, double regionWidth, bool spacingBefore, bool spacingAfter)
{
    const LineSettings &style = paragraph.settings;
    const auto &set = paragraph.setFor;
    const bool sameLines = set && !set->restyled;
    const bool sameSettings = sameLines && set->spacingBefore == spacingBefore && set->spacingAfter == spacingAfter
        && set->terminated == paragraph.terminated;
    if (sameSettings && set->regionWidth == regionWidth) return paragraph.height;
    // One line that fits its new room as it stands: it keeps its
    // characters there (its natural width is the least room that keeps
    // its break, and it ends the paragraph), so only its records move and
    // its QTextLayout waits for the next reader.
    if (sameLines && paragraph.lines.size() == 1) {
        Line &line = paragraph.lines.front();
        const double available = std::max(regionWidth - style.firstLineHeadIndent, 1.0);
        if (line.natural <= available - 1.0 / 64) {
            Paragraph::SetFor &setFor = *paragraph.setFor;
            setFor.regionWidth = regionWidth;
            setFor.spacingBefore = spacingBefore;
            setFor.spacingAfter = spacingAfter;
            setFor.terminated = paragraph.terminated;
            paragraph.regionWidth = regionWidth;
            const double top = spacingBefore ? style.paragraphSpacingBefore : 0;
            const double dy = top - line.top;
            line.top = top;
            line.baseline += dy;
            line.boxTop = 0;
            const double oldX = line.x;
            line.x = style.firstLineHeadIndent;
            switch (style.alignment) {
            case TextAlignment::Center: line.x += std::max(0.0, (available - line.natural) / 2); break;
            case TextAlignment::Right: line.x += std::max(0.0, available - line.natural); break;
            case TextAlignment::Natural:
            case TextAlignment::Left: break;
            }
            // Its carets stand where the line starts as before, reads from
            // its start (Qt aligns a right-to-left line in its width), and
            // ends in no hanging space (whose caret Qt keeps in the width).
            if (line.x != oldX || paragraph.rightToLeft || paragraph.endsInSpace) paragraph.caretStamp = newCaretStamp();
            double y = top + line.height + style.lineSpacing;
            if (spacingAfter && paragraph.terminated) y += style.paragraphSpacing;
            line.boxBottom = y;
            paragraph.height = y;
            paragraph.linePending = true;
            paragraph.pendingDy += dy;
            return y;
        }
    }
    shape(paragraph);
    settle(paragraph);
    paragraph.caretStamp = newCaretStamp();
    QTextLayout &layout = *paragraph.layout;
    const auto setLine = [&](QTextLine &line, int n) {
        const double indent = n == 0 ? style.firstLineHeadIndent : style.headIndent;
        const double available = std::max(regionWidth - indent, 1.0);
        paragraph.wraps->setLineWidth(layout, line, available);
        return available;
    };
    // Lines set before (not undone by a measure) whose room changed (a
    // table's column moved) or whose spacing did: each is set again where
    // it stands, from the shaped text the layout keeps, which is what a
    // new layout would do from the same start; while every line keeps its
    // characters, none need be made again, only placed. Laying out anew
    // shapes the whole paragraph again, most of the cost of a table cell.
    bool kept = set && !paragraph.lines.empty() && layout.lineCount() == int(paragraph.lines.size());
    for (int n = 0; kept && n < layout.lineCount(); ++n) {
        QTextLine line = layout.lineAt(n);
        const int length = line.textLength();
        line.setPosition(QPointF()); // where a new line is set
        const double available = setLine(line, n);
        kept = line.textLength() == length && std::abs(line.width() - available) < 1.0 / 32;
    }
    paragraph.setFor = Paragraph::SetFor{regionWidth, spacingBefore, spacingAfter, paragraph.terminated, false};
    if (!kept) ++paragraphsSetAnew;
    paragraph.lines.clear();
    paragraph.regionWidth = regionWidth;
    double y = spacingBefore ? style.paragraphSpacingBefore : 0;
    std::size_t nextAttachment = 0;
    const auto place = [&](QTextLine &line, int n) {
        const double indent = n == 0 ? style.firstLineHeadIndent : style.headIndent;
        const double available = std::max(regionWidth - indent, 1.0);
        double ascent = line.ascent();
        double descent = line.descent();
        double natural = line.ascent() + line.descent() + line.leading();
        const qsizetype end = line.textStart() + line.textLength();
        while (nextAttachment < paragraph.attachments.size() && paragraph.attachments[nextAttachment].offset < end) {
            const PlacedAttachment &placed = paragraph.attachments[nextAttachment++];
            const QRectF &bounds = placed.attachment->bounds;
            if (bounds.height() <= 0) continue;
            const QFontMetricsF metrics(placed.font);
            ascent = std::max({ascent, bounds.y() + bounds.height(), metrics.ascent()});
            descent = std::max({descent, -bounds.y(), metrics.descent()});
        }
        natural = std::max(natural, ascent + descent);
        double height = style.lineHeightMultiple > 0 ? natural * style.lineHeightMultiple : natural;
        if (style.minimumLineHeight > 0) height = std::max(height, style.minimumLineHeight);
        if (style.maximumLineHeight > 0) height = std::min(height, style.maximumLineHeight);
        // What a taller line gains goes above its text.
        const double baseline = y + height - natural + ascent;

        const double width = line.naturalTextWidth();
        double x = indent;
        switch (style.alignment) {
        case TextAlignment::Center: x += std::max(0.0, (available - width) / 2); break;
        case TextAlignment::Right: x += std::max(0.0, available - width); break;
        case TextAlignment::Natural:
        case TextAlignment::Left: break;
        }
        line.setPosition(QPointF(x, baseline - line.ascent()));
        paragraph.lines.push_back({n, y, height, baseline, y, 0, x, width, line.textStart(), line.textLength()});
        y += height + style.lineSpacing;
    };
    if (kept) {
        for (int n = 0; n < layout.lineCount(); ++n) {
            QTextLine line = layout.lineAt(n);
            place(line, n);
        }
    } else {
        layout.beginLayout();
        for (int n = 0;; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            setLine(line, n);
            place(line, n);
        }
        layout.endLayout();
    }
    if (spacingAfter && paragraph.terminated) y += style.paragraphSpacing;
    for (std::size_t k = 0; k < paragraph.lines.size(); ++k) {
        Line &line = paragraph.lines[k];
        if (k == 0) line.boxTop = 0;
        line.boxBottom = k + 1 < paragraph.lines.size() ? paragraph.lines[k + 1].top : y;
    }
    paragraph.height = y;
    return y;
}

std::optional<double> RichTextLayout::Private::layOutTable(std::size_t first, std::size_t last, double top, std::size_t keptParagraphs,
                                                          bool resume, std::size_t &resumedAt)
{
    TableMemo &memo = tableMemo;
    const TextBlock &firstBlock = *paragraphs[first].block;
    const std::shared_ptr<const TextTable> &table = firstBlock.table();
    const double margin = table ? table->marginMinX : 0;

    // Resuming: the table the last layout ended with, in the same place and
    // width, whose cells wholly in the kept paragraphs stand as they were.
    std::size_t keptRuns = 0;
    if (resume) {
        if (!memo.valid || !table || memo.table != table.get() || memo.first != first || memo.top != top || memo.width != width
            || keptParagraphs <= first)
            return std::nullopt;
        keptRuns = std::size_t(std::partition_point(memo.runs.begin(), memo.runs.end(), [&](const CellRun &run) {
                                   return run.last <= keptParagraphs;
                               }) - memo.runs.begin());
        if (keptRuns == 0) return std::nullopt;
    }
    const std::size_t from = keptRuns ? memo.runs[keptRuns - 1].last : first;
    std::vector<CellRun> &runs = tableRuns; // the cells from `from` on
    runs.clear();
    int columns = keptRuns ? memo.columns : table ? std::max(table->columns, 1) : 1;
    const auto horizontal = [](const TextBlock &block) {
        return block.padding(RectEdge::MinX) + block.padding(RectEdge::MaxX) + block.border(RectEdge::MinX) + block.border(RectEdge::MaxX);
    };
    const auto vertical = [](const TextBlock &block) {
        return block.padding(RectEdge::MinY) + block.padding(RectEdge::MaxY) + block.border(RectEdge::MinY) + block.border(RectEdge::MaxY);
    };
    for (std::size_t i = from; i < last; ++i) {
        const TextBlock &block = *paragraphs[i].block;
        if (runs.empty() || runs.back().block != &block) {
            CellRun run{&block, i, i + 1};
            run.row = block.row();
            run.column = block.column();
            run.columnSpan = block.columnSpan();
            run.across = horizontal(block);
            run.down = vertical(block);
            run.borderLeft = block.border(RectEdge::MinX);
            run.paddingLeft = block.padding(RectEdge::MinX);
            run.borderTop = block.border(RectEdge::MinY);
            run.paddingTop = block.padding(RectEdge::MinY);
            runs.push_back(run);
        } else {
            runs.back().last = i + 1;
        }
        columns = std::max(columns, block.column() + std::max(block.columnSpan(), 1));
    }
    if (keptRuns && columns != memo.columns) return std::nullopt;

    // A table fills the width of its text, its columns sharing it after
    // their content: each gets what its widest cell needs on one line and
    // a share of the room left in proportion; when the table cannot set
    // every cell on one line, columns shrink in proportion, down to their
    // longest unbreakable stretch. What the columns need grows cell by
    // cell: a resumed table starts from what its kept cells needed.
    const std::size_t columnCount = std::size_t(columns);
    std::vector<double> minimum(columnCount, 0), maximum(columnCount, 0);
    if (keptRuns) {
        std::copy_n(memo.prefixMinimum.begin() + std::ptrdiff_t((keptRuns - 1) * columnCount), columnCount, minimum.begin());
        std::copy_n(memo.prefixMaximum.begin() + std::ptrdiff_t((keptRuns - 1) * columnCount), columnCount, maximum.begin());
    }
    std::vector<double> &newMinimum = tablePrefixMinimum, &newMaximum = tablePrefixMaximum;
    newMinimum.clear();
    newMaximum.clear();
    for (CellRun &run : runs) {
        for (std::size_t i = run.first; i < run.last; ++i) {
            run.minimum = std::max(run.minimum, widestLine(paragraphs[i], 1));
            run.maximum = std::max(run.maximum, widestLine(paragraphs[i], kUnbounded));
        }
        if (run.columnSpan <= 1 && run.column >= 0) {
            const std::size_t column = std::size_t(run.column);
            minimum[column] = std::max(minimum[column], std::ceil(run.minimum) + run.across);
            maximum[column] = std::max(maximum[column], std::ceil(run.maximum) + run.across);
        }
        newMinimum.insert(newMinimum.end(), minimum.begin(), minimum.end());
        newMaximum.insert(newMaximum.end(), maximum.begin(), maximum.end());
    }
    const double available = std::max(this->width - margin, 0.0);
    double sumMinimum = 0, sumMaximum = 0;
    for (std::size_t c = 0; c < columnCount; ++c) {
        sumMinimum += minimum[c];
        sumMaximum += maximum[c];
    }
    std::vector<double> widths(columnCount, 0);
    for (std::size_t c = 0; c < widths.size(); ++c) {
        if (sumMaximum <= available) {
            const double extra = available - sumMaximum;
            widths[c] = maximum[c] + (sumMaximum > 0 ? extra * maximum[c] / sumMaximum : extra / double(columns));
        } else if (sumMinimum >= available || sumMaximum <= sumMinimum) {
            widths[c] = minimum[c];
        } else {
            widths[c] = minimum[c] + (maximum[c] - minimum[c]) * (available - sumMinimum) / (sumMaximum - sumMinimum);
        }
    }
    std::vector<double> columnX(columnCount + 1, margin);
    for (std::size_t c = 0; c < widths.size(); ++c) columnX[c + 1] = columnX[c] + widths[c];
    // Columns that moved move every cell: every row is placed again, in one
    // pass, from what the cells needed as kept; a cell whose lines keep
    // their characters in its new room is only moved.
    columnsMoved = keptRuns && columnX != memo.columnX;

    // From here the memo is the table's record: its cells, what the
    // columns needed up to each, its rows and where they stand.
    if (!keptRuns) {
        memo.runs.clear();
        memo.prefixMinimum.clear();
        memo.prefixMaximum.clear();
        memo.rows.clear();
        memo.rowY.clear();
        memo.rowHeights.clear();
        memo.cellBase = cells.size();
    }
    // The first row that changed: the first new cell's, or the row of the
    // kept layout's cell that the new ones replace. Rows before it stand.
    std::optional<int> changedRow;
    if (!runs.empty()) changedRow = runs.front().row;
    if (keptRuns < memo.runs.size()) changedRow = changedRow ? std::min(*changedRow, memo.runs[keptRuns].row) : memo.runs[keptRuns].row;
    std::size_t firstPlaced = keptRuns;
    if (changedRow)
        while (firstPlaced > 0 && memo.runs[firstPlaced - 1].row >= *changedRow) --firstPlaced;
    memo.runs.resize(keptRuns);
    memo.prefixMinimum.resize(keptRuns * columnCount);
    memo.prefixMaximum.resize(keptRuns * columnCount);
    memo.runs.insert(memo.runs.end(), runs.begin(), runs.end());
    memo.prefixMinimum.insert(memo.prefixMinimum.end(), newMinimum.begin(), newMinimum.end());
    memo.prefixMaximum.insert(memo.prefixMaximum.end(), newMaximum.begin(), newMaximum.end());
    std::size_t keptRows = memo.rows.size();
    if (changedRow) keptRows = std::size_t(std::lower_bound(memo.rows.begin(), memo.rows.end(), *changedRow) - memo.rows.begin());
    if (!keptRuns) keptRows = 0;
    if (columnsMoved) firstPlaced = keptRows = 0;
    memo.rows.resize(keptRows);
    memo.rowY.resize(keptRows);
    memo.rowHeights.resize(keptRows);
    // The cells from the first placed on are placed again; those whose
    // block is still the cell's in that place keep it, only their frame
    // set (a table whose columns moved rewrites every frame).
    std::size_t nextCell = memo.cellBase + firstPlaced;
    cells.resize(std::min(cells.size(), memo.cellBase + memo.runs.size()));
    resumedAt = firstPlaced < memo.runs.size() ? memo.runs[firstPlaced].first : last;

    // The table's rows in order, each the tallest of its cells.
    std::vector<int> &rows = memo.rows;
    for (std::size_t k = firstPlaced; k < memo.runs.size(); ++k)
        if (rows.empty() || rows.back() != memo.runs[k].row) rows.push_back(memo.runs[k].row);
    // Cells come row by row: the rows are mostly in order already.
    if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Cells come row by row: a cell's row is mostly its neighbour's, or the next.
    std::size_t lastRow = 0;
    const auto rowOf = [&](const CellRun &run) {
        const int row = run.row;
        if (lastRow < rows.size() && rows[lastRow] == row) return lastRow;
        if (lastRow + 1 < rows.size() && rows[lastRow + 1] == row) return ++lastRow;
        lastRow = std::size_t(std::lower_bound(rows.begin(), rows.end(), row) - rows.begin());
        return lastRow;
    };
    std::vector<double> &rowHeights = memo.rowHeights;
    rowHeights.resize(rows.size(), 0);
    for (std::size_t k = firstPlaced; k < memo.runs.size(); ++k) {
        CellRun &run = memo.runs[k];
        const int column = std::clamp(run.column, 0, columns - 1);
        const int end = std::clamp(column + std::max(run.columnSpan, 1), column + 1, columns);
        const double content = std::max(columnX[std::size_t(end)] - columnX[std::size_t(column)] - run.across, 1.0);
        run.height = 0;
        for (std::size_t i = run.first; i < run.last; ++i) run.height += layOutLines(paragraphs[i], content, i != first, i + 1 != last);
        double &row = rowHeights[rowOf(run)];
        row = std::max(row, run.height + run.down);
    }
    const double tableTop = top + paragraphs[first].style->paragraphSpacingBefore;
    std::vector<double> &rowY = memo.rowY;
    rowY.resize(rows.size(), 0);
    double y = keptRows ? rowY[keptRows - 1] + rowHeights[keptRows - 1] : tableTop;
    for (std::size_t row = keptRows; row < rows.size(); ++row) {
        rowY[row] = y;
        y += rowHeights[row];
    }
    if (!rows.empty()) y = rowY.back() + rowHeights.back();
    else y = tableTop;
    for (std::size_t k = firstPlaced; k < memo.runs.size(); ++k) {
        const CellRun &run = memo.runs[k];
        const int column = std::clamp(run.column, 0, columns - 1);
        const int end = std::clamp(column + std::max(run.columnSpan, 1), column + 1, columns);
        const std::size_t row = rowOf(run);
        const QRectF frame(columnX[std::size_t(column)], rowY[row], columnX[std::size_t(end)] - columnX[std::size_t(column)], rowHeights[row]);
        if (nextCell < cells.size() && cells[nextCell].block.get() == run.block) cells[nextCell].frame = frame;
        else if (nextCell < cells.size()) cells[nextCell] = {frame, paragraphs[run.first].block};
        else cells.push_back({frame, paragraphs[run.first].block});
        ++nextCell;
        double contentY = frame.top() + run.borderTop + run.paddingTop;
        const double contentX = frame.left() + run.borderLeft + run.paddingLeft;
        for (std::size_t i = run.first; i < run.last; ++i) {
            paragraphs[i].origin = QPointF(contentX, contentY);
            contentY += paragraphs[i].height;
        }
        usedWidth = std::max(usedWidth, frame.right());
    }
    cells.resize(nextCell);
    const Paragraph &lastParagraph = paragraphs[last - 1];
    const double bottom = y + (lastParagraph.terminated ? lastParagraph.style->paragraphSpacing : 0);
    // Only a table that ends the text can be resumed: it is the one that grows.
    memo.valid = last == paragraphs.size() && table;
    memo.first = first;
    memo.table = table.get();
    memo.top = top;
    memo.width = this->width;
    memo.columns = columns;
    memo.columnX = std::move(columnX);
    return bottom;
}

bool RichTextLayout::Private::reuse(Paragraph &paragraph, Paragraph &old) const
{
    if (!old.built() || old.contentLength != paragraph.contentLength) return false;
    // What building a paragraph reads of its runs.
    const auto sameShaping = [](const TextAttributes &a, const TextAttributes &b) {
        // The tab stops, which the layout is given from the first line's
        // indent; without any, the indents only place the lines (a list
        // whose markers widened at item 100 keeps its items' shaping).
        const auto tabs = [](const TextAttributes &x) {
            return x.paragraphStyle && !x.paragraphStyle->tabStops.empty()
                ? std::make_pair(x.paragraphStyle->tabStops, x.paragraphStyle->firstLineHeadIndent)
                : std::make_pair(std::vector<double>(), 0.0);
        };
        return a.font == b.font && a.foreground == b.foreground && a.kern == b.kern && a.strikethrough == b.strikethrough
            && a.strikethroughColor == b.strikethroughColor && a.attachment == b.attachment && tabs(a) == tabs(b);
    };
    const Range content{paragraph.range.location, paragraph.contentLength};
    const Range oldContent{old.range.location, old.contentLength};
    if (!text.sameRunsAs(content, laid(), oldContent, sameShaping)) return false;
    // An empty paragraph is as tall as the font of its line break.
    if (content.length == 0
        && text.attributesAt(content.location).font.value_or(defaultFont) != laid().attributesAt(oldContent.location).font.value_or(defaultFont))
        return false;
    const qsizetype shift = content.location - oldContent.location;
    paragraph.layout = std::move(old.layout);
    paragraph.wraps = std::move(old.wraps);
    paragraph.shed = old.shed;
    paragraph.attachments = std::move(old.attachments);
    paragraph.strikes = std::move(old.strikes);
    for (Strike &strike : paragraph.strikes) strike.range.location += shift;
    paragraph.inks = std::move(old.inks); // from the paragraph's start
    paragraph.lines = std::move(old.lines);
    paragraph.height = old.height;
    paragraph.regionWidth = old.regionWidth;
    paragraph.narrowest = old.narrowest;
    paragraph.widest = old.widest;
    paragraph.setFor = old.setFor;
    if (paragraph.setFor && old.settings != paragraph.settings) paragraph.setFor->restyled = true;
    paragraph.linePending = old.linePending;
    paragraph.pendingDy = old.pendingDy;
    paragraph.caretStamp = old.caretStamp;
    paragraph.rightToLeft = old.rightToLeft;
    return true;
}

void RichTextLayout::Private::layOut()
{
    // Paragraphs wholly in the start the text shares with the last one
    // (runs and all) stand as they were, where they are, without reading
    // their runs; the others are given back to be reused or made anew.
    const bool comparable = hasLaid && laidFont == defaultFont && laidDark == dark;
    const qsizetype shared = comparable ? text.sharedStartWith(laid()) : 0;
    unchangedStart = shared;
    // Paragraphs lie in order: those that end in the shared start come
    // first (only the text's last paragraph may be unterminated).
    std::size_t kept = 0;
    for (std::size_t past = paragraphs.size(); kept < past;) {
        const std::size_t middle = kept + (past - kept) / 2;
        if (paragraphs[middle].range.end() <= shared) kept = middle + 1;
        else past = middle;
    }
    while (kept > 0 && (!paragraphs[kept - 1].built() || !paragraphs[kept - 1].terminated)) --kept;
    std::vector<Paragraph> previous;
    if (comparable) {
        previous.reserve(paragraphs.size() - kept);
        for (std::size_t i = kept; i < paragraphs.size(); ++i) previous.push_back(std::move(paragraphs[i]));
    } else {
        kept = 0;
    }
    paragraphs.shrink(kept);
    laidOut = true;
    ++layouts;
    paragraphsSetAnew = 0;
    madeFormats.clear();
    const QString &characters = text.text();
    qsizetype start = kept ? paragraphs.back().range.end() : 0;
    while (start < characters.size()) {
        qsizetype end = start;
        while (end < characters.size() && !isParagraphEnd(characters.at(end))) ++end;
        Paragraph paragraph;
        paragraph.contentLength = end - start;
        paragraph.terminated = end < characters.size();
        paragraph.range = {start, paragraph.contentLength + (paragraph.terminated ? 1 : 0)};
        paragraph.endsInSpace = end > start && characters.at(end - 1).isSpace();
        // The paragraph the last layout had in this place.
        Paragraph *old = paragraphs.size() - kept < previous.size() ? &previous[paragraphs.size() - kept] : nullptr;
        if (old && paragraph.range.end() <= shared && old->built() && old->range == paragraph.range && old->terminated == paragraph.terminated) {
            paragraphs.push_back(std::move(*old));
            start = paragraphs.back().range.end();
            continue;
        }
        const auto &style = text.attributesAt(start).paragraphStyle;
        paragraph.style = style ? style : defaultStyle();
        paragraph.settings = LineSettings::of(*paragraph.style);
        if (!paragraph.style->textBlocks.empty()) paragraph.block = paragraph.style->textBlocks.front();
        if (!old || !reuse(paragraph, *old)) buildParagraph(paragraph);
        paragraphs.push_back(std::move(paragraph));
        start = paragraphs.back().range.end();
    }
    previous.clear();
    laidText = AttrString();
    laidIsText = true;
    laidFont = defaultFont;
    laidDark = dark;
    hasLaid = true;

    // A table's cells come row by row: a row before the last one seen
    // starts another table, even one that shares its table.
    // `from`: the paragraphs before it are known to belong to the table.
    const auto tableEnd = [&](std::size_t i, std::size_t from = 0) {
        const std::shared_ptr<const TextBlock> &block = paragraphs[i].block;
        std::size_t j = std::max(i + 1, from);
        while (j < paragraphs.size() && paragraphs[j].block && paragraphs[j].block->table() == block->table()
               && (block->table() || paragraphs[j].block == block) && paragraphs[j].block->row() >= paragraphs[j - 1].block->row())
            ++j;
        return j;
    };
    // A text that grew by rows of the table it ended with: everything
    // above the rows that changed stands, and only those are laid out.
    std::size_t resumedAt = 0;
    if (comparable && kept > 0 && tableMemo.valid && tableMemo.first < kept && tableMemo.first < paragraphs.size()
        && paragraphs[tableMemo.first].block && tableEnd(tableMemo.first, kept) == paragraphs.size()) {
        if (const auto bottom = layOutTable(tableMemo.first, paragraphs.size(), tableMemo.top, kept, true, resumedAt)) {
            height = *bottom;
            // The paragraphs before the first laid again keep their lines.
            const std::size_t standing = std::min({resumedAt, kept, firstFragment.size()});
            collectFragments(standing);
            // Cells and lines may have moved in as well as out: the widest
            // is found again.
            if (columnsMoved) {
                usedWidth = 0;
                for (const LineFragment &fragment : fragments) usedWidth = std::max(usedWidth, fragment.usedRect.right());
                for (const Cell &cell : cells) usedWidth = std::max(usedWidth, cell.frame.right());
            }
            standingFragments = standing < firstFragment.size() ? firstFragment[standing] : fragments.size();
            shedShaped();
            return;
        }
    }
    standingFragments = 0;
    fragments.clear();
    cells.clear();
    attachments.clear();
    firstFragment.clear();
    firstAttachment.clear();
    fragmentLines.clear();
    height = 0;
    usedWidth = 0;
    tableMemo.valid = false;
    double y = 0;
    for (std::size_t i = 0; i < paragraphs.size();) {
        if (paragraphs[i].block) {
            const std::size_t j = tableEnd(i);
            y = *layOutTable(i, j, y, 0, false, resumedAt);
            i = j;
            continue;
        }
        Paragraph &paragraph = paragraphs[i];
        layOutLines(paragraph, width, true, true);
        paragraph.origin = QPointF(0, y);
        y += paragraph.height;
        ++i;
    }
    height = y;
    collectFragments();
    shedShaped();
}

void RichTextLayout::Private::collectFragments(std::size_t from)
{
    from = std::min(from, firstFragment.size());
    const std::size_t fragmentCount = from < firstFragment.size() ? firstFragment[from] : fragments.size();
    const std::size_t attachmentCount = from < firstAttachment.size() ? firstAttachment[from] : attachments.size();
    firstFragment.resize(from);
    firstAttachment.resize(from);
    fragments.resize(fragmentCount);
    fragmentLines.resize(fragmentCount);
    attachments.resize(attachmentCount);
    for (std::size_t p = from; p < paragraphs.size(); ++p) {
        const Paragraph &paragraph = paragraphs[p];
        firstFragment.push_back(fragments.size());
        firstAttachment.push_back(attachments.size());
        for (const Line &line : paragraph.lines) {
            LineFragment fragment;
            fragment.paragraph = p;
            fragment.baseline = paragraph.origin.y() + line.baseline;
            fragment.rect = QRectF(paragraph.origin.x(), paragraph.origin.y() + line.boxTop, paragraph.regionWidth, line.boxBottom - line.boxTop);
            fragment.usedRect = QRectF(paragraph.origin.x() + line.x, paragraph.origin.y() + line.top, line.natural, line.height);
            const qsizetype lineStart = paragraph.range.location + line.textStart;
            qsizetype lineEnd = lineStart + line.textLength;
            if (&line == &paragraph.lines.back()) lineEnd = paragraph.range.end();
            fragment.range = {lineStart, lineEnd - lineStart};
            usedWidth = std::max(usedWidth, fragment.usedRect.right());
            fragments.push_back(fragment);
            fragmentLines.push_back(line.index);
        }
        // Where each attachment stands in its line is kept while the
        // line's carets stand: a paragraph whose shaped text was let go is
        // not shaped again only to place them.
        for (const PlacedAttachment &placed : paragraph.attachments) {
            if (placed.stamp != paragraph.caretStamp || placed.line >= paragraph.lines.size()) {
                placed.stamp = 0;
                shape(paragraph);
                settle(paragraph);
                for (std::size_t k = 0; k < paragraph.lines.size(); ++k) {
                    const QTextLine textLine = paragraph.layout->lineAt(paragraph.lines[k].index);
                    if (placed.offset < textLine.textStart() || placed.offset >= textLine.textStart() + textLine.textLength()) continue;
                    placed.line = k;
                    placed.dx = textLine.cursorToX(int(placed.offset)) - paragraph.lines[k].x;
                    placed.stamp = paragraph.caretStamp;
                    break;
                }
                if (placed.stamp == 0) continue;
            }
            const Line &line = paragraph.lines[placed.line];
            const QRectF &bounds = placed.attachment->bounds;
            const double x = paragraph.origin.x() + line.x + placed.dx;
            const double baseline = paragraph.origin.y() + line.baseline;
            attachments.push_back({paragraph.range.location + placed.offset,
                                   QRectF(x, baseline - (bounds.y() + bounds.height()), bounds.width(), bounds.height()), placed.attachment});
        }
    }
}

void RichTextLayout::Private::settle(const Paragraph &paragraph) const
{
    if (!paragraph.linePending) return;
    paragraph.linePending = false;
    QTextLayout &layout = *paragraph.layout;
    QTextLine line = layout.lineAt(0);
    const double y = line.y() + paragraph.pendingDy;
    paragraph.pendingDy = 0;
    const int length = line.textLength();
    const double available = std::max(paragraph.regionWidth - paragraph.settings.firstLineHeadIndent, 1.0);
    line.setPosition(QPointF()); // where a new line is set
    paragraph.wraps->setLineWidth(layout, line, available);
    line.setPosition(QPointF(paragraph.lines.front().x, y));
    // Its natural width is the least that keeps its break: it cannot have
    // moved. Were it to, the text is laid out again at the next look.
    if (line.textLength() != length) {
        qWarning("RichTextLayout: a line set again in more room broke elsewhere");
        paragraph.caretStamp = newCaretStamp();
        const_cast<Paragraph &>(paragraph).setFor.reset();
        const_cast<Private *>(this)->laidOut = false;
    }
}

void RichTextLayout::Private::shape(const Paragraph &shown) const
{
    if (!shown.shed) return;
    auto &self = const_cast<Private &>(*this);
    auto &paragraph = const_cast<Paragraph &>(shown);
    // Building gives the paragraph its attachments, strikes and inks
    // again, the same as before: the text is the one its lines were set
    // for. Its carets stand where they stood.
    const std::uint64_t stamp = paragraph.caretStamp;
    std::vector<PlacedAttachment> placed = std::move(paragraph.attachments);
    paragraph.attachments.clear();
    paragraph.strikes.clear();
    paragraph.inks.clear();
    self.buildParagraph(paragraph);
    for (std::size_t k = 0; k < placed.size() && k < paragraph.attachments.size(); ++k) {
        paragraph.attachments[k].line = placed[k].line;
        paragraph.attachments[k].dx = placed[k].dx;
        paragraph.attachments[k].stamp = placed[k].stamp;
    }
    paragraph.caretStamp = stamp;
    paragraph.shed = false;
    paragraph.linePending = false;
    paragraph.pendingDy = 0;
    const LineSettings &style = paragraph.settings;
    QTextLayout &layout = *paragraph.layout;
    bool same = true;
    layout.beginLayout();
    for (std::size_t n = 0; n < paragraph.lines.size(); ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            same = false;
            break;
        }
        const double indent = n == 0 ? style.firstLineHeadIndent : style.headIndent;
        paragraph.wraps->setLineWidth(layout, line, std::max(paragraph.regionWidth - indent, 1.0));
        const Line &record = paragraph.lines[n];
        same = same && line.textStart() == record.textStart && line.textLength() == record.textLength;
        line.setPosition(QPointF(record.x, record.baseline - line.ascent()));
    }
    if (layout.createLine().isValid()) same = false;
    layout.endLayout();
    // The same text in the same room breaks where it broke; were it not
    // to, the text is laid out again at the next look.
    if (!same) {
        qWarning("RichTextLayout: a paragraph shaped again broke elsewhere");
        paragraph.caretStamp = newCaretStamp();
        paragraph.setFor.reset();
        self.laidOut = false;
    }
}

std::size_t RichTextLayout::Private::shapedCount() const
{
    std::size_t count = 0;
    for (std::size_t p = 0; p < paragraphs.size(); ++p)
        if (paragraphs[p].layout) ++count;
    return count;
}

void RichTextLayout::Private::shedShaped(std::size_t keepFrom, std::size_t keepTo)
{
    if (paragraphs.size() <= kShedAboveParagraphs || shapedCount() <= keepTo - std::min(keepFrom, keepTo)) return;
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        Paragraph &paragraph = paragraphs[p];
        if (!paragraph.layout || paragraph.block || (p >= keepFrom && p < keepTo)) continue;
        settle(paragraph);
        paragraph.layout.reset();
        paragraph.wraps.reset();
        paragraph.shed = true;
    }
}

double RichTextLayout::Private::caretX(std::size_t fragment, qsizetype position) const
{
    const Paragraph &paragraph = paragraphs[fragments[fragment].paragraph];
    const QTextLine line = textLine(fragment);
    const qsizetype local = std::clamp<qsizetype>(position - paragraph.range.location, line.textStart(), line.textStart() + line.textLength());
    return line.cursorToX(int(local));
}

std::optional<std::size_t> RichTextLayout::Private::nearestFragment(QPointF point) const
{
    std::optional<std::size_t> best;
    double bestDx = 0, bestDy = 0, bestDu = 0;
    const auto horizontalDistance = [&](const QRectF &rect) {
        return point.x() < rect.left() ? rect.left() - point.x() : std::max(point.x() - rect.right(), 0.0);
    };
    for (std::size_t k = 0; k < fragments.size(); ++k) {
        const LineFragment &fragment = fragments[k];
        const double dx = horizontalDistance(fragment.rect);
        double dy = 0;
        if (point.y() < fragment.rect.top()) dy = fragment.rect.top() - point.y();
        else if (point.y() >= fragment.rect.bottom()) dy = point.y() - fragment.rect.bottom() + std::numeric_limits<double>::epsilon();
        const double du = horizontalDistance(fragment.usedRect);
        if (!best || dx < bestDx || (dx == bestDx && (dy < bestDy || (dy == bestDy && du < bestDu)))) {
            best = k;
            bestDx = dx;
            bestDy = dy;
            bestDu = du;
        }
    }
    return best;
}

RichTextLayout::RichTextLayout() : d(std::make_unique<Private>()) {}

RichTextLayout::RichTextLayout(AttrString text, double width, bool dark) : d(std::make_unique<Private>())
{
    d->text = std::move(text);
    d->width = width;
    d->dark = dark;
}

RichTextLayout::~RichTextLayout() = default;
RichTextLayout::RichTextLayout(RichTextLayout &&) noexcept = default;
RichTextLayout &RichTextLayout::operator=(RichTextLayout &&) noexcept = default;

void RichTextLayout::setText(AttrString text)
{
    if (d->laidIsText) {
        d->laidText = std::move(d->text);
        d->laidIsText = false;
    }
    d->text = std::move(text);
    d->invalidate();
}

void RichTextLayout::setWidth(double width)
{
    if (width == d->width) return;
    d->width = width;
    d->invalidate();
}

void RichTextLayout::setDark(bool dark)
{
    if (dark == d->dark) return;
    d->dark = dark;
    d->invalidate();
}

void RichTextLayout::setDefaultFont(const QFont &font)
{
    d->defaultFont = font;
    d->invalidate();
}

void RichTextLayout::setColoursInkedOver(bool inked)
{
    if (inked == d->coloursInkedOver) return;
    d->coloursInkedOver = inked;
    d->hasLaid = false; // no paragraph set the other way is kept
    d->invalidate();
}

const AttrString &RichTextLayout::text() const { return d->text; }
double RichTextLayout::width() const { return d->width; }
bool RichTextLayout::dark() const { return d->dark; }

void RichTextLayout::ensureLayout() const
{
    if (!d->laidOut) d->layOut();
}

double RichTextLayout::height() const
{
    ensureLayout();
    return d->height;
}

QSizeF RichTextLayout::size() const
{
    ensureLayout();
    return {d->usedWidth, d->height};
}

const std::vector<RichTextLayout::LineFragment> &RichTextLayout::lineFragments() const
{
    ensureLayout();
    return d->fragments;
}

std::uint64_t RichTextLayout::layoutCount() const
{
    ensureLayout();
    return d->layouts;
}

std::size_t RichTextLayout::standingLineFragments() const
{
    ensureLayout();
    return d->standingFragments;
}

qsizetype RichTextLayout::unchangedStart() const
{
    ensureLayout();
    return d->unchangedStart;
}

std::size_t RichTextLayout::shapedParagraphs() const
{
    ensureLayout();
    return d->shapedCount();
}

std::size_t RichTextLayout::paragraphsSetAnew() const
{
    ensureLayout();
    return d->paragraphsSetAnew;
}

const std::vector<RichTextLayout::Cell> &RichTextLayout::cells() const
{
    ensureLayout();
    return d->cells;
}

const std::vector<RichTextLayout::Attachment> &RichTextLayout::attachments() const
{
    ensureLayout();
    return d->attachments;
}

std::optional<std::size_t> RichTextLayout::lineForCharacter(qsizetype index) const
{
    ensureLayout();
    if (index < 0 || index >= d->text.length()) return std::nullopt;
    const auto found = std::upper_bound(d->fragments.begin(), d->fragments.end(), index,
                                        [](qsizetype value, const LineFragment &fragment) { return value < fragment.range.location; });
    if (found == d->fragments.begin()) return std::nullopt;
    return std::size_t(found - d->fragments.begin()) - 1;
}

std::vector<QRectF> RichTextLayout::rangeRects(AttrString::Range range) const
{
    ensureLayout();
    std::vector<QRectF> rects;
    // A range over thousands of paragraphs shapes each only while its
    // lines are measured.
    const bool sheds = d->paragraphs.size() > kShedAboveParagraphs;
    std::optional<std::size_t> shapedHere;
    const auto done = [&] {
        if (!shapedHere) return;
        Private::Paragraph &paragraph = d->paragraphs[*shapedHere];
        paragraph.layout.reset();
        paragraph.wraps.reset();
        paragraph.shed = true;
        shapedHere.reset();
    };
    for (std::size_t k = 0; k < d->fragments.size(); ++k) {
        const LineFragment &fragment = d->fragments[k];
        if (fragment.range.location >= range.end() || range.location >= fragment.range.end()) continue;
        if (sheds && (!shapedHere || *shapedHere != fragment.paragraph)) {
            done();
            if (d->paragraphs[fragment.paragraph].shed && !d->paragraphs[fragment.paragraph].block) shapedHere = fragment.paragraph;
        }
        const double x1 = fragment.rect.left() + d->caretX(k, std::max(range.location, fragment.range.location));
        const double x2 = fragment.rect.left() + d->caretX(k, std::min(range.end(), fragment.range.end()));
        rects.emplace_back(std::min(x1, x2), fragment.usedRect.top(), std::abs(x2 - x1), fragment.usedRect.height());
    }
    done();
    return rects;
}

double RichTextLayout::caretX(std::size_t line, qsizetype index) const
{
    ensureLayout();
    if (line >= d->fragments.size()) return 0;
    return d->fragments[line].rect.left() + d->caretX(line, index);
}

double RichTextLayout::caretOffset(std::size_t line, qsizetype index) const
{
    ensureLayout();
    if (line >= d->fragments.size()) return 0;
    return d->caretX(line, index);
}

std::uint64_t RichTextLayout::caretStamp(std::size_t line) const
{
    ensureLayout();
    if (line >= d->fragments.size()) return 0;
    return d->paragraphs[d->fragments[line].paragraph].caretStamp;
}

qsizetype RichTextLayout::indexAtPoint(QPointF point) const
{
    ensureLayout();
    const std::optional<std::size_t> nearest = d->nearestFragment(point);
    if (!nearest) return 0;
    const LineFragment &fragment = d->fragments[*nearest];
    const Private::Paragraph &paragraph = d->paragraphs[fragment.paragraph];
    const QTextLine line = d->textLine(*nearest);
    const int local = line.xToCursor(point.x() - paragraph.origin.x());
    return paragraph.range.location + local;
}

std::optional<RichTextLayout::GlyphHit> RichTextLayout::glyphHitAtPoint(QPointF point) const
{
    ensureLayout();
    const std::optional<std::size_t> nearest = d->nearestFragment(point);
    if (!nearest) return std::nullopt;
    const LineFragment &fragment = d->fragments[*nearest];
    const QString &characters = d->text.text();
    qsizetype end = fragment.range.end();
    while (end > fragment.range.location && isLineEnd(characters.at(end - 1))) --end;
    if (end == fragment.range.location) return GlyphHit{fragment.range.location, 0};
    // The line's characters as the user sees them: clusters, not code units.
    const QString lineText = characters.mid(fragment.range.location, end - fragment.range.location);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, lineText);
    qsizetype start = 0;
    while (true) {
        clusters.setPosition(int(start));
        qsizetype next = clusters.toNextBoundary();
        if (next <= start) next = lineText.size();
        const double left = fragment.rect.left() + d->caretX(*nearest, fragment.range.location + start);
        const bool last = next >= lineText.size();
        const double right = last ? fragment.usedRect.right() : fragment.rect.left() + d->caretX(*nearest, fragment.range.location + next);
        if (right > point.x() || last) {
            const double fraction = right > left ? std::clamp((point.x() - left) / (right - left), 0.0, 1.0) : 0.0;
            return GlyphHit{fragment.range.location + start, fraction};
        }
        start = next;
    }
}

void RichTextLayout::draw(QPainter &painter, QPointF origin, const QRectF &clip) const
{
    ensureLayout();
    painter.save();
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    for (const Cell &cell : d->cells) {
        const QRectF frame = cell.frame.translated(origin);
        if (clip.isValid() && !clip.intersects(frame.adjusted(0, -1, 0, 1))) continue;
        TextBlock::DrawContext context;
        context.container = TextBlock::DrawContext::Container{origin.x(), d->width, 0};
        context.devicePixelRatio = scale;
        context.dark = d->dark;
        cell.block->drawBackground(painter, frame, context);
    }
    painter.setPen(d->dark ? QColor(Qt::white) : QColor(Qt::black));
    // A long paragraph draws only its lines near the clip: the lines a
    // glyph could reach into it from (a line's ink may stand out of its
    // box by a little), not the thousands of a long reply's paragraph
    // above and below the window.
    const double reach = 2 * cachedDefaultLineHeight(d->defaultFont);
    const QRectF lineClip = clip.isValid() ? clip.adjusted(0, -reach, 0, reach) : QRectF();
    std::size_t drawnFrom = d->paragraphs.size(), drawnTo = 0;
    for (std::size_t p = 0; p < d->paragraphs.size(); ++p) {
        const Private::Paragraph &paragraph = d->paragraphs[p];
        const QRectF bounds(origin + paragraph.origin, QSizeF(std::max(paragraph.regionWidth, d->usedWidth), paragraph.height));
        if (clip.isValid() && !clip.intersects(bounds.adjusted(-d->usedWidth, -1, d->usedWidth, 1))) continue;
        drawnFrom = std::min(drawnFrom, p);
        drawnTo = p + 1;
        d->shape(paragraph);
        d->settle(paragraph);
        // The paragraph's lines near the clip.
        const std::size_t end = p + 1 < d->paragraphs.size() ? d->firstFragment[p + 1] : d->fragments.size();
        std::size_t first = d->firstFragment[p], last = end;
        if (lineClip.isValid()) {
            const auto lines = d->fragments.begin();
            first = std::size_t(std::partition_point(lines + std::ptrdiff_t(first), lines + std::ptrdiff_t(end),
                                                     [&](const LineFragment &line) { return line.rect.bottom() + origin.y() < lineClip.top(); })
                                - lines);
            last = std::size_t(std::partition_point(lines + std::ptrdiff_t(first), lines + std::ptrdiff_t(end),
                                                    [&](const LineFragment &line) { return line.rect.top() + origin.y() <= lineClip.bottom(); })
                               - lines);
        }
        // Qt weighs every ink given against every line it draws: only the
        // inks of those lines go.
        QList<QTextLayout::FormatRange> inks;
        if (!lineClip.isValid()) {
            inks = paragraph.inks;
        } else if (first < last && !paragraph.inks.isEmpty()) {
            const qsizetype from = d->fragments[first].range.location - paragraph.range.location;
            const qsizetype to = d->fragments[last - 1].range.end() - paragraph.range.location;
            auto ink = std::partition_point(paragraph.inks.begin(), paragraph.inks.end(),
                                            [&](const QTextLayout::FormatRange &range) { return range.start + range.length <= from; });
            for (; ink != paragraph.inks.end() && ink->start < to; ++ink) inks.push_back(*ink);
        }
        if (lineClip.isValid())
            paragraph.layout->draw(&painter, origin + paragraph.origin, inks, QRectF(-1e7, lineClip.top(), 2e7, lineClip.height()));
        else
            paragraph.layout->draw(&painter, origin + paragraph.origin, inks);
        // The strikes run in the text's order, so each line finds its own
        // from where they start on it.
        if (paragraph.strikes.empty()) continue;
        for (std::size_t k = first; k < last; ++k) {
            const LineFragment &fragment = d->fragments[k];
            auto strike = std::partition_point(paragraph.strikes.begin(), paragraph.strikes.end(),
                                               [&](const Private::Strike &s) { return s.range.end() <= fragment.range.location; });
            for (; strike != paragraph.strikes.end() && strike->range.location < fragment.range.end(); ++strike) {
                const QFontMetricsF metrics(strike->font);
                const double thickness = std::max(metrics.lineWidth(), 1.0);
                const double x1 = fragment.rect.left() + d->caretX(k, std::max(strike->range.location, fragment.range.location));
                const double x2 = fragment.rect.left() + d->caretX(k, std::min(strike->range.end(), fragment.range.end()));
                const double y = fragment.baseline - metrics.strikeOutPos();
                painter.fillRect(QRectF(origin.x() + std::min(x1, x2), origin.y() + y - thickness / 2, std::abs(x2 - x1), thickness), strike->color);
            }
        }
    }
    for (const Attachment &attachment : d->attachments) {
        const QRectF rect = attachment.rect.translated(origin);
        if (clip.isValid() && !clip.intersects(rect)) continue;
        if (attachment.attachment->draw) attachment.attachment->draw(painter, rect, d->dark);
    }
    painter.restore();
    // What was drawn stays shaped for the next frame, the rest goes; a
    // drawing of more than the limit keeps none.
    if (drawnTo > drawnFrom + kShapedDrawnLimit) drawnTo = drawnFrom;
    d->shedShaped(drawnFrom, drawnTo);
}

QString withBidiControlPictures(QString text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isBidiControl(c.unicode()); })) return text;
    pictureBidiControls(reinterpret_cast<char16_t *>(text.data()), std::size_t(text.size()));
    return text;
}

} // namespace tamb
