#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/base/Utf16Text.h"
#include "WordloomTextView/base/ThreadedSlices.h"
#include "WordloomTextView/layout/DeferredLineText.h"
#include "WordloomTextView/storage/TextBoundaries.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace wordloom {

namespace detail {
// A run's string and its resolved formats, shared by the run's shaper and
// the pieces made from it.
struct RunText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QFont font;
    QTextOption option;
};
} // namespace detail

namespace {

QColor colorOf(Rgba rgba)
{
    return QColor::fromRgba(rgba);
}

QTextCharFormat makeFormat(const BaseTextAttributes &base, const TextAttributes &attributes)
{
    QTextCharFormat format;
    format.setFont(resolvedFont(base, attributes));
    format.setForeground(colorOf(attributes.foreground.value_or(base.foreground)));
    if (attributes.background)
        format.setBackground(colorOf(*attributes.background));
    if (attributes.underline == UnderlineStyle::single)
        format.setFontUnderline(true);
    if (attributes.kern) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(*attributes.kern);
    }
    return format;
}

// The format of `attributes` over `base`, from the formats made last: a
// line's runs take a handful of colours and fonts, and making a format
// (its font's properties set one by one) cost more than the rest of
// typesetting a short line. Formats are shared copies; each thread keeps
// its own.
QTextCharFormat formatFor(const BaseTextAttributes &base, const TextAttributes &attributes)
{
    struct Made {
        std::string fontFamily;
        double pointSize;
        Rgba foreground;
        TextAttributes attributes;
        QTextCharFormat format;
    };
    constexpr std::size_t kKept = 64;
    static thread_local std::vector<Made> made;
    for (std::size_t i = 0; i < made.size(); ++i) {
        const Made &entry = made[i];
        if (entry.attributes == attributes && entry.pointSize == base.pointSize && entry.foreground == base.foreground &&
            entry.fontFamily == base.fontFamily) {
            QTextCharFormat format = entry.format;
            // The most recent first: the next run most likely takes it again.
            if (i > 0)
                std::rotate(made.begin(), made.begin() + std::ptrdiff_t(i), made.begin() + std::ptrdiff_t(i) + 1);
            return format;
        }
    }
    QTextCharFormat format = makeFormat(base, attributes);
    if (made.size() == kKept)
        made.pop_back();
    made.insert(made.begin(), Made{base.fontFamily, base.pointSize, base.foreground, attributes, format});
    return format;
}

// The distance between tab stops of runs on `base` in `font`: its tab
// columns (four unless set) widths of a space. The last font's space is
// kept, as every run of a view shares one font.
double tabStopDistance(const BaseTextAttributes &base, const QFont &font)
{
    static thread_local std::optional<std::pair<QFont, double>> last;
    if (!last || !(last->first == font))
        last.emplace(font, QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
    return (base.tabColumns > 0 ? base.tabColumns : 4) * last->second;
}

// The bidirectional embedding, override and isolate controls (U+202A to
// U+202E, U+2066 to U+2069) are shaped as a dotted square, the usual
// picture of an invisible format character: shaped as themselves they
// show nothing and reorder the rest of the line ("rlo\u202Etxt.exe" reads
// "rloexe.txt"). One unit stands for one, so every offset is still the
// storage's, and the text itself is left as it is.
constexpr char16_t kBidiControlPicture = 0x2B1A;

bool isBidiControl(char16_t unit) { return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069); }

QString shapedText(std::u16string_view text)
{
    QString shaped = qStringOfUnits(text);
    if (std::none_of(text.begin(), text.end(), isBidiControl)) return shaped;
    for (QChar &unit : shaped)
        if (isBidiControl(unit.unicode())) unit = QChar(kBidiControlPicture);
    return shaped;
}

std::shared_ptr<detail::RunText> makeRunText(const AttributedText &run)
{
    auto result = std::make_shared<detail::RunText>();
    result->text = shapedText(run.text);
    result->font = resolvedFont(run.base, {});
    for (const AttributeSpan &span : run.spansCovering({0, run.length()})) {
        QTextCharFormat format = formatFor(run.base, span.attributes);
        // Attributes that differ only in what a format does not show (a
        // colour given that is the base colour) make one span: the text
        // is shaped and drawn as one.
        if (!result->formats.isEmpty() && result->formats.back().format == format) {
            result->formats.back().length += int(span.range.length);
            continue;
        }
        QTextLayout::FormatRange range;
        range.start = int(span.range.location);
        range.length = int(span.range.length);
        range.format = std::move(format);
        result->formats.push_back(range);
    }
    result->option.setWrapMode(QTextOption::NoWrap);
    const double tab = tabStopDistance(run.base, result->font);
    result->option.setTabStopDistance(tab);
    return result;
}

// Lays out `text` with `formats` as a single unwrapped line.
void layOutSingleLine(QTextLayout &layout, const QTextOption &option)
{
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setNumColumns(std::max(1, int(layout.text().size())) + 1);
    layout.endLayout();
}

} // namespace

BaseTextAttributes baseAttributesForFont(const QFont &font, const QColor &color, const BaseTextAttributes &previous)
{
    BaseTextAttributes base = previous;
    base.fontFamily = font.family().toStdString();
    base.pointSize = font.pointSizeF() > 0 ? font.pointSizeF() : (font.pixelSize() > 0 ? font.pixelSize() * 0.75 : 12);
    base.foreground = color.rgba();
    return base;
}

QFont resolvedFont(const BaseTextAttributes &base, const TextAttributes &attributes)
{
    using Key = std::tuple<std::string, double, bool, bool, int>;
    static std::map<Key, QFont> cache;
    const TextFont font = attributes.font.value_or(TextFont{});
    const Key key{font.family.empty() ? base.fontFamily : font.family, font.pointSize > 0 ? font.pointSize : base.pointSize, font.bold,
                  font.italic, font.weight};
    auto found = cache.find(key);
    if (found == cache.end()) {
        QFont qfont(QString::fromStdString(std::get<0>(key)));
        qfont.setPointSizeF(std::get<1>(key) > 0 ? std::get<1>(key) : 12);
        if (std::get<4>(key) > 0) qfont.setWeight(QFont::Weight(std::clamp(std::get<4>(key), 100, 900)));
        else qfont.setBold(std::get<2>(key));
        qfont.setItalic(std::get<3>(key));
        qfont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
        found = cache.emplace(key, qfont).first;
    }
    return found->second;
}

namespace detail {
// A stretch of a deferred piece, shaped on its own when a position inside
// it is asked for or it is drawn, and dropped again when it has been the
// least recently used for long enough.
struct DeferredTile {
    ~DeferredTile() { dropShaping(); }
    void dropShaping();

    TextOffset start = 0; // relative to the piece
    TextOffset length = 0;
    double x = 0; // where it starts in the piece, from the advances before it
    std::shared_ptr<RunText> run;
    std::unique_ptr<QTextLayout> layout; // null while not shaped
    QTextLine line;
    bool listed = false;
    std::list<DeferredTile *>::iterator recent;
};
} // namespace detail

struct ShapedLine::Private {
    std::shared_ptr<detail::RunText> run; // null for a standalone line
    TextRange range;
    // Shared with the pieces recoloured from this one (their glyphs are
    // this layout's; only the colours they draw in differ).
    std::shared_ptr<QTextLayout> layout;
    QTextLine line;
    // The piece's formats, relative to the piece: what it draws in. The
    // layout's own are these unless the piece was recoloured.
    QList<QTextLayout::FormatRange> formats;

    // The line's glyphs in runs of one colour each, with the span each
    // draws in: a paint of a few points of the line draws the runs there,
    // not every glyph of the line (the layout's own draw looks every glyph
    // up in the cache only for the clip to drop it). A format's runs are
    // made the first time a paint reaches its span.
    struct DrawnRun {
        QGlyphRun glyphs;
        double left = 0;
        double right = 0;
    };
    struct FormatSpan {
        int start = 0;
        int length = 0;
        QColor color;
        double left = 0;
        double right = 0;
        bool made = false;
        std::vector<DrawnRun> runs;
    };
    mutable std::vector<FormatSpan> formatSpans;
    // 0: not looked at yet; 1: drawn by runs; -1: by the layout (a
    // background, a line under the text, a pattern, formats that leave
    // units out, right-to-left text).
    mutable int drawsByRuns = 0;
    // Whether the line is drawn by runs (its format spans then made).
    bool drawsByGlyphRuns() const;
    // The runs of `span`, made on first use.
    const std::vector<DrawnRun> &runsOf(FormatSpan &span) const;

    // A deferred piece: the whole line it is a run of, the run's range in
    // it, what it answers without shaping, and its stretches.
    bool deferred = false;
    std::shared_ptr<const DeferredLineText> source;
    TextRange sourceRange;
    double estimatedWidth = 0;
    double fontAscent = 0;
    double fontDescent = 0;
    double fontLeading = 0;
    // Some character's advance was estimated, not measured: the piece's
    // stretches may stand a little apart until it is made again.
    bool estimated = false;
    std::vector<std::unique_ptr<detail::DeferredTile>> tiles;

    // The stretch holding the piece-relative `offset` (the last at the end).
    detail::DeferredTile &tileAt(TextOffset offset) const;
    // The stretch holding `x` (the first left of the piece, the last right).
    std::size_t tileIndexAtX(double x) const;
    // The stretch, shaped.
    detail::DeferredTile &shaped(detail::DeferredTile &tile) const;
};

namespace {

// A deferred piece is shaped in stretches of about this many units: a
// jump into a long line shapes a screen's worth, not a whole run.
constexpr TextOffset kDeferredTileLength = 4096;

// How far into a long line new characters are measured as the line is
// typeset (a few screens' worth); beyond it they are estimated at first.
constexpr TextOffset kMeasuredLineStart = 16 * kDeferredTileLength;

// Stretches that hold their shaping, the most recently used first, and the
// units they hold together. Past the budget the least recently used lose
// theirs: a stretch left behind by scrolling is shaped again if it returns.
constexpr TextOffset kShapedDeferredBudget = TextOffset(1) << 20;

struct RecentlyShaped {
    std::list<detail::DeferredTile *> tiles;
    TextOffset units = 0;
};

RecentlyShaped &recentlyShaped()
{
    // Never destroyed: pieces held by objects that outlive the thread's own
    // (a static document) still leave the list when they go.
    static thread_local RecentlyShaped *recent = new RecentlyShaped;
    return *recent;
}

// How long the main thread may spend measuring characters met for the first
// time before it gives them an estimate instead: a line of thousands of
// different characters (each first measured through the font's fallbacks,
// loading fonts and glyphs) would otherwise hold a layout pass for most of
// a second. The allowance refills as time passes, so a pass now and then
// measures all it meets; the characters set aside are measured later in
// short slices (ShapedLine::measurePendingAdvances) and the pieces that
// estimated them are typeset again.
struct MeasuringAllowance {
    using Clock = std::chrono::steady_clock;
    double capacity = 0.015;        // seconds
    double refillPerSecond = 0.1;   // seconds of measuring a second
    double left = capacity;
    Clock::time_point last = Clock::now();

    bool allows()
    {
        const Clock::time_point now = Clock::now();
        left = std::min(capacity, left + std::chrono::duration<double>(now - last).count() * refillPerSecond);
        last = now;
        return left > 0;
    }
    void spend(double seconds) { left -= seconds; }
};

MeasuringAllowance &measuringAllowance()
{
    static thread_local MeasuringAllowance allowance;
    return allowance;
}

// Each character's own advance in a font, in 1/64 of a point (the
// shaper's own unit, so sums stay exact).
struct AdvanceTable {
    explicit AdvanceTable(const QFont &font) : metrics(font)
    {
        for (char16_t unit = 0; unit < 128; ++unit)
            ascii[unit] = std::llround(metrics.horizontalAdvance(QChar(unit)) * 64);
        uniformPrintable = ascii[0x20];
        for (char16_t unit = 0x21; unit < 0x7f; ++unit) {
            if (ascii[unit] != uniformPrintable)
                uniformPrintable = -1;
        }
        estimate = ascii[u'0'];
    }
    // The advance of `scalar`; when it was never measured and may not be
    // now (`mayMeasure` false, or the allowance spent), an estimate,
    // `estimated` set and the scalar kept to be measured later.
    long long advance(char32_t scalar, bool &estimated, bool mayMeasure = true)
    {
        if (scalar < 128)
            return ascii[scalar];
        auto found = other.find(scalar);
        if (found != other.end())
            return found->second;
        MeasuringAllowance &allowance = measuringAllowance();
        if (!mayMeasure || !allowance.allows()) {
            pending.insert(scalar);
            estimated = true;
            return estimate;
        }
        const auto began = MeasuringAllowance::Clock::now();
        const long long width = measure(scalar);
        allowance.spend(std::chrono::duration<double>(MeasuringAllowance::Clock::now() - began).count());
        return width;
    }
    // The advance of `scalar` as far as the table knows it, without
    // measuring or writing anything (safe on several threads while no one
    // writes): else an estimate, `estimated` set and the scalar added to
    // `unknown`.
    long long known(char32_t scalar, bool &estimated, std::vector<char32_t> &unknown) const
    {
        if (scalar < 128)
            return ascii[scalar];
        const auto found = other.find(scalar);
        if (found != other.end())
            return found->second;
        unknown.push_back(scalar);
        estimated = true;
        return estimate;
    }
    long long measure(char32_t scalar)
    {
        // A character of the basic plane is measured as one glyph of the
        // font (or its fallback), not shaped as a string: a long line of
        // many different characters is measured in one walk over it.
        const char32_t one[] = {scalar};
        const double width = scalar < 0x10000 && !QChar::isSurrogate(scalar) ? metrics.horizontalAdvance(QChar(char16_t(scalar)))
                                                                               : metrics.horizontalAdvance(QString::fromUcs4(one, 1));
        const long long advance = std::llround(width * 64);
        other.emplace(scalar, advance);
        pending.erase(scalar);
        return advance;
    }
    QFontMetricsF metrics;
    std::array<long long, 128> ascii{};
    // The advance every printable ASCII character shares (a monospaced
    // font), or -1.
    long long uniformPrintable = -1;
    long long estimate = 0; // of a character not measured yet
    std::unordered_map<char32_t, long long> other;
    std::unordered_set<char32_t> pending; // estimated, to be measured
};

std::map<QString, std::unique_ptr<AdvanceTable>> &advanceTables()
{
    static thread_local std::map<QString, std::unique_ptr<AdvanceTable>> tables;
    return tables;
}

AdvanceTable &advanceTable(const QFont &font)
{
    std::unique_ptr<AdvanceTable> &table = advanceTables()[font.key()];
    if (!table)
        table = std::make_unique<AdvanceTable>(font);
    return *table;
}

// Whether all of `count` units are printable ASCII (a loop the compiler
// vectorizes).
template <typename Unit>
bool allPrintableAscii(const Unit *units, std::size_t count)
{
    unsigned outside = 0;
    for (std::size_t i = 0; i < count; ++i)
        outside |= unsigned(char16_t(char16_t(units[i]) - 0x20) > 0x5e);
    return outside == 0;
}

// The width of a text laid out from x = 0 without shaping, given in pieces:
// the sum of the characters' advances, a tab reaching the next stop. In a
// monospaced font stretches of printable ASCII are counted, not summed.
class UnshapedWidth {
public:
    UnshapedWidth(const QFont &font, double tabStop) : m_table(advanceTable(font)), m_stop(std::max<long long>(1, std::llround(tabStop * 64)))
    {
    }
    // Reading `table` only, on any thread: characters it lacks are
    // estimated and listed in `unknown`.
    UnshapedWidth(const AdvanceTable &table, double tabStop, std::vector<char32_t> &unknown)
        : m_table(const_cast<AdvanceTable &>(table)), m_unknown(&unknown), m_stop(std::max<long long>(1, std::llround(tabStop * 64)))
    {
    }
    // UTF-16 units, or ASCII bytes a unit each.
    void add(std::u16string_view wide, std::string_view narrow)
    {
        if (!narrow.empty())
            addUnits(reinterpret_cast<const unsigned char *>(narrow.data()), narrow.size());
        else
            addUnits(wide.data(), wide.size());
    }
    double width() const { return double(m_x) / 64; }
    // Whether a character's advance was estimated (never measured yet).
    bool estimated() const { return m_estimated; }
    // Whether characters never met before may be measured now (within the
    // allowance), or are all estimated.
    void setMayMeasure(bool may) { m_mayMeasure = may; }
    // Starts again at x = 0 (the next stretch), the font kept.
    void restart()
    {
        m_x = 0;
        m_highSurrogate = 0;
    }

private:
    template <typename Unit>
    void addUnits(const Unit *units, std::size_t count)
    {
        constexpr std::size_t kBlock = 64;
        std::size_t i = 0;
        while (i < count) {
            if (m_table.uniformPrintable >= 0 && i + kBlock <= count && allPrintableAscii(units + i, kBlock)) {
                m_x += m_table.uniformPrintable * static_cast<long long>(kBlock);
                i += kBlock;
                continue;
            }
            const std::size_t blockEnd = std::min(count, i + kBlock);
            while (i < blockEnd) {
                const char16_t unit = char16_t(units[i]);
                ++i;
                if (unit < 128) {
                    if (unit == u'\t')
                        m_x = (m_x / m_stop + 1) * m_stop;
                    else
                        m_x += m_table.ascii[unit];
                    continue;
                }
                if (unit >= 0xD800 && unit < 0xDC00) {
                    m_highSurrogate = unit;
                    continue;
                }
                char32_t scalar = unit;
                if (unit >= 0xDC00 && unit < 0xE000 && m_highSurrogate)
                    scalar = 0x10000 + ((char32_t(m_highSurrogate) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
                m_highSurrogate = 0;
                m_x += m_unknown ? m_table.known(scalar, m_estimated, *m_unknown) : m_table.advance(scalar, m_estimated, m_mayMeasure);
            }
        }
    }

    AdvanceTable &m_table;
    std::vector<char32_t> *m_unknown = nullptr;
    long long m_stop;
    long long m_x = 0;
    bool m_estimated = false;
    bool m_mayMeasure = true;
    char16_t m_highSurrogate = 0; // a pair may span two pieces
};

struct FontMetricsOfLine {
    double ascent = 0;
    double descent = 0;
    double leading = 0;
};

// A shaped line's vertical metrics in `font`, as a piece of plain text in
// it reports them.
FontMetricsOfLine lineMetrics(const QFont &font)
{
    static thread_local std::map<QString, FontMetricsOfLine> cache;
    auto found = cache.find(font.key());
    if (found == cache.end()) {
        const auto probe = ShapedLine::makeStandalone(u"0", font, 0xff000000);
        found = cache.emplace(font.key(), FontMetricsOfLine{probe->ascent(), probe->descent(), probe->leading()}).first;
    }
    return found->second;
}

} // namespace

void detail::DeferredTile::dropShaping()
{
    if (listed) {
        RecentlyShaped &recent = recentlyShaped();
        recent.tiles.erase(this->recent);
        recent.units -= length;
        listed = false;
    }
    line = QTextLine();
    layout.reset();
    run.reset();
}

detail::DeferredTile &ShapedLine::Private::tileAt(TextOffset offset) const
{
    auto after = std::upper_bound(tiles.begin(), tiles.end(), offset,
                                  [](TextOffset value, const std::unique_ptr<detail::DeferredTile> &tile) { return value < tile->start; });
    return after == tiles.begin() ? *tiles.front() : **(after - 1);
}

std::size_t ShapedLine::Private::tileIndexAtX(double x) const
{
    auto after = std::upper_bound(tiles.begin(), tiles.end(), x,
                                  [](double value, const std::unique_ptr<detail::DeferredTile> &tile) { return value < tile->x; });
    return after == tiles.begin() ? 0 : std::size_t(after - tiles.begin()) - 1;
}

detail::DeferredTile &ShapedLine::Private::shaped(detail::DeferredTile &tile) const
{
    RecentlyShaped &recent = recentlyShaped();
    if (tile.layout) {
        recent.tiles.splice(recent.tiles.begin(), recent.tiles, tile.recent);
        return tile;
    }
    // A line whose storage changed under it shapes nothing until it is
    // typeset again.
    std::optional<AttributedText> text = source->substring({sourceRange.location + tile.start, tile.length});
    if (!text)
        return tile;
    tile.run = makeRunText(*text);
    tile.layout = std::make_unique<QTextLayout>(tile.run->text, tile.run->font);
    tile.layout->setFormats(tile.run->formats);
    layOutSingleLine(*tile.layout, tile.run->option);
    tile.line = tile.layout->lineAt(0);
    recent.tiles.push_front(&tile);
    tile.recent = recent.tiles.begin();
    tile.listed = true;
    recent.units += tile.length;
    while (recent.units > kShapedDeferredBudget && recent.tiles.size() > 1)
        recent.tiles.back()->dropShaping();
    return tile;
}

ShapedLine::ShapedLine(std::unique_ptr<Private> d) : d(std::move(d)) {}
ShapedLine::~ShapedLine() = default;

bool ShapedLine::isShaped() const
{
    if (!d->deferred)
        return true;
    return std::any_of(d->tiles.begin(), d->tiles.end(), [](const auto &tile) { return tile->layout != nullptr; });
}

namespace {
std::atomic<std::uint64_t> g_shapedPieces{0};
} // namespace

std::uint64_t ShapedLine::shapedPieceCount()
{
    return g_shapedPieces.load(std::memory_order_relaxed);
}

std::size_t ShapedLine::shapedDeferredCount()
{
    return recentlyShaped().tiles.size();
}

TextOffset ShapedLine::shapedDeferredUnits()
{
    return recentlyShaped().units;
}

TextRange ShapedLine::stringRange() const
{
    return d->range;
}

double ShapedLine::width() const
{
    if (d->deferred)
        return d->estimatedWidth;
    return d->line.isValid() ? d->line.horizontalAdvance() : 0;
}

double ShapedLine::ascent() const
{
    if (d->deferred)
        return d->fontAscent;
    return d->line.isValid() ? d->line.ascent() : QFontMetricsF(d->layout->font()).ascent();
}

double ShapedLine::descent() const
{
    if (d->deferred)
        return d->fontDescent;
    return d->line.isValid() ? d->line.descent() : QFontMetricsF(d->layout->font()).descent();
}

double ShapedLine::leading() const
{
    if (d->deferred)
        return d->fontLeading;
    return d->line.isValid() ? std::max(0.0, d->line.leading()) : std::max(0.0, QFontMetricsF(d->layout->font()).leading());
}

double ShapedLine::offsetForStringIndex(TextOffset index) const
{
    if (d->deferred) {
        const TextOffset local = std::clamp<TextOffset>(index - d->range.location, 0, d->range.length);
        detail::DeferredTile &tile = d->shaped(d->tileAt(local));
        return tile.x + (tile.line.isValid() ? tile.line.cursorToX(int(local - tile.start)) : 0);
    }
    if (!d->line.isValid())
        return 0;
    const TextOffset local = std::clamp<TextOffset>(index - d->range.location, 0, d->range.length);
    return d->line.cursorToX(int(local));
}

TextOffset ShapedLine::stringIndexForPosition(double x) const
{
    if (d->deferred) {
        detail::DeferredTile &tile = d->shaped(*d->tiles[d->tileIndexAtX(x)]);
        const TextOffset inside = tile.line.isValid() ? tile.line.xToCursor(x - tile.x, QTextLine::CursorBetweenCharacters) : 0;
        return d->range.location + tile.start + inside;
    }
    if (!d->line.isValid())
        return d->range.location;
    return d->range.location + d->line.xToCursor(x, QTextLine::CursorBetweenCharacters);
}

namespace {
constexpr qsizetype kGlyphsADrawnRun = 8;
constexpr double kSmoothing = 4;
bool isRightToLeft(QStringView text);
} // namespace

void ShapedLine::draw(QPainter &painter, const QPointF &baseline) const
{
    if (d->range.length == 0)
        return;
    // Drawn at the painter's origin: the shaper keeps glyph positions in
    // 26.6 fixed point, which cannot hold the x of a piece far along a
    // long line (past about 33 million points), while the painter's own
    // translation can.
    if (d->deferred) {
        // Only the stretches inside the clip (with room for glyphs that
        // reach past their advance) are shaped and drawn.
        const double margin = 2 * (d->fontAscent + d->fontDescent);
        double left = -std::numeric_limits<double>::max();
        double right = std::numeric_limits<double>::max();
        if (painter.hasClipping()) {
            const QRectF clip = painter.clipBoundingRect();
            left = clip.left() - baseline.x() - margin;
            right = clip.right() - baseline.x() + margin;
        }
        for (std::size_t i = d->tileIndexAtX(left); i < d->tiles.size() && d->tiles[i]->x <= right; ++i) {
            detail::DeferredTile &tile = d->shaped(*d->tiles[i]);
            if (!tile.line.isValid())
                continue;
            painter.save();
            painter.translate(baseline.x() + tile.x, baseline.y());
            tile.layout->draw(&painter, QPointF(0, -tile.line.ascent()));
            painter.restore();
        }
        return;
    }
    if (!d->line.isValid())
        return;
    painter.save();
    painter.translate(baseline.x(), baseline.y());
    const QPointF origin(0, -d->line.ascent());
    if (d->drawsByGlyphRuns()) {
        double left = -std::numeric_limits<double>::max();
        double right = std::numeric_limits<double>::max();
        if (painter.hasClipping()) {
            const QRectF clip = painter.clipBoundingRect();
            left = clip.left();
            right = clip.right();
        }
        for (Private::FormatSpan &span : d->formatSpans) {
            if (span.right < left || span.left > right)
                continue;
            painter.setPen(span.color);
            for (const Private::DrawnRun &run : d->runsOf(span))
                if (run.right >= left && run.left <= right)
                    painter.drawGlyphRun(origin, run.glyphs);
        }
    } else {
        d->layout->draw(&painter, origin);
    }
    painter.restore();
}


bool ShapedLine::Private::drawsByGlyphRuns() const
{
    if (drawsByRuns != 0)
        return drawsByRuns > 0;
    drawsByRuns = -1;
    const QTextOption &option = layout->textOption();
    if (option.flags() != QTextOption::Flags() || formats.isEmpty() || isRightToLeft(layout->text()))
        return false;
    int covered = 0;
    for (const QTextLayout::FormatRange &format : formats) {
        const QTextCharFormat &f = format.format;
        if (format.start != covered || f.foreground().style() != Qt::SolidPattern || f.background().style() != Qt::NoBrush ||
            f.fontUnderline() || f.fontOverline() || f.fontStrikeOut() || f.underlineStyle() != QTextCharFormat::NoUnderline ||
            f.hasProperty(QTextFormat::TextOutline))
            return false;
        covered += format.length;
    }
    if (covered < layout->text().size())
        return false;
    // A format's span runs between the carets at its ends, widened by a
    // line's height each side for glyphs that draw past their advance.
    const double reach = line.ascent() + line.descent();
    std::vector<FormatSpan> spans;
    spans.reserve(std::size_t(formats.size()));
    for (const QTextLayout::FormatRange &format : formats) {
        const double a = line.cursorToX(format.start);
        const double b = line.cursorToX(format.start + format.length);
        spans.push_back({format.start, format.length, format.format.foreground().color(), std::min(a, b) - reach,
                         std::max(a, b) + reach, false, {}});
    }
    formatSpans = std::move(spans);
    drawsByRuns = 1;
    return true;
}

const std::vector<ShapedLine::Private::DrawnRun> &ShapedLine::Private::runsOf(FormatSpan &span) const
{
    if (span.made)
        return span.runs;
    span.made = true;
    for (const QGlyphRun &glyphs : line.glyphRuns(span.start, span.length)) {
        const QList<quint32> indexes = glyphs.glyphIndexes();
        const QList<QPointF> positions = glyphs.positions();
        const QRawFont font = glyphs.rawFont();
        // A long run (a word typed on and on, a string) is cut into
        // stretches of a few glyphs, so a paint of a few points draws a few
        // glyphs; drawn in order, they blend as the whole run did.
        for (qsizetype first = 0; first < indexes.size(); first += kGlyphsADrawnRun) {
            const qsizetype end = std::min<qsizetype>(first + kGlyphsADrawnRun, indexes.size());
            QGlyphRun stretch = glyphs;
            if (first > 0 || end < indexes.size()) {
                stretch.setGlyphIndexes(indexes.mid(first, end - first));
                stretch.setPositions(positions.mid(first, end - first));
            }
            // The glyphs' outlines, widened by a few points each side for
            // the smoothing of their edges (the clip keeps the rest).
            double left = std::numeric_limits<double>::max();
            double right = -std::numeric_limits<double>::max();
            for (qsizetype i = first; i < end; ++i) {
                const QRectF outline = font.boundingRect(indexes[i]).translated(positions[i]);
                left = std::min({left, outline.left(), positions[i].x()});
                right = std::max({right, outline.right(), positions[i].x()});
            }
            span.runs.push_back({stretch, left - kSmoothing, right + kSmoothing});
        }
    }
    return span.runs;
}

namespace {

bool isRightToLeft(QStringView text)
{
    for (const QChar unit : text) {
        if (unit.unicode() < 0x0590)
            continue;
        switch (unit.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool sameOptions(const QTextOption &a, const QTextOption &b)
{
    return a.tabStopDistance() == b.tabStopDistance() && a.tabs() == b.tabs() && a.flags() == b.flags() &&
           a.textDirection() == b.textDirection() && a.alignment() == b.alignment() && a.wrapMode() == b.wrapMode();
}

// How many leading units of two pieces' texts carry the same formats.
qsizetype sameFormatsLength(const QList<QTextLayout::FormatRange> &a, const QList<QTextLayout::FormatRange> &b, qsizetype length)
{
    qsizetype i = 0;
    for (; i < a.size() && i < b.size(); ++i) {
        const QTextLayout::FormatRange &x = a[i];
        const QTextLayout::FormatRange &y = b[i];
        if (x.start != y.start || x.format != y.format)
            return std::min<qsizetype>({length, x.start, y.start});
        if (x.length != y.length)
            return std::min<qsizetype>(length, x.start + std::min(x.length, y.length));
    }
    if (i < a.size())
        return std::min<qsizetype>(length, a[i].start);
    if (i < b.size())
        return std::min<qsizetype>(length, b[i].start);
    return length;
}

// The farthest left of its origin a glyph of `font` draws.
double leftReach(const QFont &font)
{
    return std::max(0.0, -QFontMetricsF(font).minLeftBearing());
}

} // namespace

double ShapedLine::sameDrawingWidth(const ShapedLine &before) const
{
    const Private &now = *d;
    const Private &was = *before.d;
    if (now.deferred || was.deferred || !now.run || !was.run || !now.line.isValid() || !was.line.isValid())
        return 0;
    if (!(now.run->font == was.run->font) || !sameOptions(now.run->option, was.run->option))
        return 0;
    const QString &nowText = now.layout->text();
    const QString &wasText = was.layout->text();
    if (isRightToLeft(nowText) || isRightToLeft(wasText))
        return 0;
    qsizetype same = 0;
    const qsizetype shorter = std::min(nowText.size(), wasText.size());
    while (same < shorter && nowText[same] == wasText[same])
        ++same;
    const QList<QTextLayout::FormatRange> &nowFormats = now.formats;
    same = sameFormatsLength(nowFormats, was.formats, same);
    if (same == nowText.size() && same == wasText.size() && now.line.naturalTextWidth() == was.line.naturalTextWidth())
        return width();
    if (same == 0 || now.line.glyphRuns(0, int(same)) != was.line.glyphRuns(0, int(same)))
        return 0;
    // Any glyph from here on may reach back over the matching ones.
    double reach = leftReach(now.run->font);
    QFont measured = now.run->font;
    for (const QList<QTextLayout::FormatRange> *formats : {&nowFormats, &was.formats}) {
        for (const QTextLayout::FormatRange &format : *formats) {
            const QFont font = format.format.font();
            if (!(font == measured)) {
                reach = std::max(reach, leftReach(font));
                measured = font;
            }
        }
    }
    const double x = std::min(now.line.cursorToX(int(same)), was.line.cursorToX(int(same)));
    return std::max(0.0, x - reach - 1);
}

namespace {

// What every deferred piece of a line shares: its font's tab stop and
// vertical metrics, found once on the main thread.
struct DeferredSetup {
    QFont font;
    double tab = 0;
    FontMetricsOfLine metrics;
};

DeferredSetup deferredSetup(const DeferredLineText &line)
{
    DeferredSetup setup;
    setup.font = resolvedFont(line.base(), {});
    setup.tab = tabStopDistance(line.base(), setup.font);
    setup.metrics = lineMetrics(setup.font);
    return setup;
}

// The stretches of the deferred piece of the run `runRange` of `line`,
// each measured with `width`.
void measureDeferred(ShapedLine::Private &p, const DeferredLineText &line, TextRange runRange, UnshapedWidth &width)
{
    // Stretches end between composed character sequences, as runs do; each
    // starts at the advances of those before it, and its tabs reach stops
    // counted from its own start, as its shaping counts them.
    double x = 0;
    for (TextOffset start = 0; start < runRange.length;) {
        TextOffset stop = std::min(start + kDeferredTileLength, runRange.length);
        if (stop < runRange.length) {
            const TextRange cluster = line.composedCharacterRange(runRange.location + stop).shifted(-runRange.location);
            stop = cluster.location > start ? cluster.location : std::min(cluster.end(), runRange.length);
        }
        auto tile = std::make_unique<detail::DeferredTile>();
        tile->start = start;
        tile->length = stop - start;
        tile->x = x;
        width.restart();
        // New characters are measured where the line is first shown, its
        // start; those further along are estimated until measured later.
        width.setMayMeasure(runRange.location + start < kMeasuredLineStart);
        line.forEachPiece({runRange.location + start, stop - start}, [&](std::u16string_view wide, std::string_view narrow) { width.add(wide, narrow); });
        x += width.width();
        p.tiles.push_back(std::move(tile));
        start = stop;
    }
    if (p.tiles.empty())
        p.tiles.push_back(std::make_unique<detail::DeferredTile>());
    p.estimated = width.estimated();
    p.estimatedWidth = x;
}

// Below this many units in all a line's pieces are measured on the main
// thread alone.
constexpr TextOffset kParallelMeasureUnits = TextOffset(4) << 20;

} // namespace

std::vector<std::shared_ptr<ShapedLine>> ShapedLine::makeDeferredPieces(const std::shared_ptr<const DeferredLineText> &line,
                                                                         const std::vector<TextRange> &runRanges)
{
    const DeferredSetup setup = deferredSetup(*line);
    std::vector<std::unique_ptr<Private>> made(runRanges.size());
    for (std::size_t i = 0; i < runRanges.size(); ++i) {
        made[i] = std::make_unique<Private>();
        Private &p = *made[i];
        p.deferred = true;
        p.source = line;
        p.sourceRange = runRanges[i];
        p.range = {0, runRanges[i].length};
        p.fontAscent = setup.metrics.ascent;
        p.fontDescent = setup.metrics.descent;
        p.fontLeading = setup.metrics.leading;
    }
    // The pieces where the line is first shown are measured here, with new
    // characters measured as the allowance lets; the rest, when there are
    // many, on several threads at once, which only read what the main
    // thread's table knows and leave what it lacks for it to measure later.
    TextOffset total = 0;
    std::size_t nearStart = 0;
    for (const TextRange range : runRanges) {
        total += range.length;
        if (range.location < kMeasuredLineStart)
            ++nearStart;
    }
    const std::size_t threads = total < kParallelMeasureUnits ? 1 : pieceThreadCount();
    const std::size_t here = threads == 1 ? runRanges.size() : nearStart;
    for (std::size_t i = 0; i < here; ++i) {
        UnshapedWidth width(setup.font, setup.tab);
        measureDeferred(*made[i], *line, runRanges[i], width);
    }
    if (here < runRanges.size()) {
        const AdvanceTable &table = advanceTable(setup.font);
        const std::size_t rest = runRanges.size() - here;
        const std::size_t parts = std::min(threads, rest);
        std::vector<std::vector<char32_t>> unknown(parts);
        const auto measurePart = [&](std::size_t part) {
            const std::size_t from = here + rest * part / parts;
            const std::size_t to = here + rest * (part + 1) / parts;
            for (std::size_t i = from; i < to; ++i) {
                UnshapedWidth width(table, setup.tab, unknown[part]);
                measureDeferred(*made[i], *line, runRanges[i], width);
            }
        };
        runInPieces(parts, measurePart);
        AdvanceTable &pending = advanceTable(setup.font);
        for (const std::vector<char32_t> &scalars : unknown)
            pending.pending.insert(scalars.begin(), scalars.end());
    }
    std::vector<std::shared_ptr<ShapedLine>> pieces;
    pieces.reserve(made.size());
    for (std::unique_ptr<Private> &p : made)
        pieces.push_back(std::shared_ptr<ShapedLine>(new ShapedLine(std::move(p))));
    return pieces;
}

std::optional<double> ShapedLine::carryEditInside(TextOffset at, TextOffset removed, TextOffset inserted)
{
    if (!d->deferred || at < 0 || at + removed > d->range.length)
        return std::nullopt;
    auto after = std::upper_bound(d->tiles.begin(), d->tiles.end(), at,
                                  [](TextOffset value, const std::unique_ptr<detail::DeferredTile> &tile) { return value < tile->start; });
    const std::size_t index = after == d->tiles.begin() ? 0 : std::size_t(after - d->tiles.begin()) - 1;
    detail::DeferredTile &tile = *d->tiles[index];
    const TextOffset delta = inserted - removed;
    if (at + removed > tile.start + tile.length || tile.length + delta <= 0)
        return std::nullopt;
    tile.dropShaping();
    tile.length += delta;
    d->range.length += delta;
    d->sourceRange.length += delta;
    const double oldWidth = (index + 1 < d->tiles.size() ? d->tiles[index + 1]->x : d->estimatedWidth) - tile.x;
    bool estimated = false;
    const double newWidth = measureWidths(*d->source, {{d->sourceRange.location + tile.start, tile.length}}, estimated).front();
    d->estimated = d->estimated || estimated;
    const double widthDelta = newWidth - oldWidth;
    for (std::size_t i = index + 1; i < d->tiles.size(); ++i) {
        d->tiles[i]->start += delta;
        d->tiles[i]->x += widthDelta;
    }
    d->estimatedWidth += widthDelta;
    return widthDelta;
}

void ShapedLine::shiftSource(TextOffset delta)
{
    if (d->deferred)
        d->sourceRange.location += delta;
}

std::vector<double> ShapedLine::advanceWidths(const DeferredLineText &line, const std::vector<TextRange> &ranges)
{
    // Estimates (of wrapped rows' heights) need no new character measured:
    // the ranges are summed from what the table knows, on several threads
    // when there are many units.
    const DeferredSetup setup = deferredSetup(line);
    const AdvanceTable &table = advanceTable(setup.font);
    TextOffset total = 0;
    for (const TextRange range : ranges)
        total += range.length;
    const std::size_t parts =
        std::min(ranges.size(), total < kParallelMeasureUnits ? std::size_t(1) : pieceThreadCount());
    std::vector<double> widths(ranges.size(), 0);
    const auto measurePart = [&](std::size_t part) {
        std::vector<char32_t> unknown;
        UnshapedWidth width(table, setup.tab, unknown);
        for (std::size_t i = ranges.size() * part / parts; i < ranges.size() * (part + 1) / parts; ++i) {
            width.restart();
            line.forEachPiece(ranges[i], [&](std::u16string_view wide, std::string_view narrow) { width.add(wide, narrow); });
            widths[i] = width.width();
        }
    };
    runInPieces(parts, measurePart);
    return widths;
}

std::vector<double> ShapedLine::measureWidths(const DeferredLineText &line, const std::vector<TextRange> &ranges, bool &estimated)
{
    const QFont font = resolvedFont(line.base(), {});
    const double tab = tabStopDistance(line.base(), font);
    UnshapedWidth width(font, tab);
    std::vector<double> widths;
    widths.reserve(ranges.size());
    for (const TextRange range : ranges) {
        width.restart();
        line.forEachPiece(range, [&](std::u16string_view wide, std::string_view narrow) { width.add(wide, narrow); });
        widths.push_back(width.width());
    }
    estimated = estimated || width.estimated();
    return widths;
}

bool ShapedLine::hasEstimatedWidth() const
{
    return d->deferred && d->estimated;
}

bool ShapedLine::hasPendingAdvances()
{
    for (const auto &entry : advanceTables()) {
        if (!entry.second->pending.empty())
            return true;
    }
    return false;
}

bool ShapedLine::measurePendingAdvances(double seconds)
{
    const auto began = std::chrono::steady_clock::now();
    bool measuredOne = false;
    for (const auto &entry : advanceTables()) {
        AdvanceTable &table = *entry.second;
        while (!table.pending.empty()) {
            // At least one a call, so that the work always moves on.
            if (measuredOne && std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() >= seconds)
                return false;
            table.measure(*table.pending.begin());
            measuredOne = true;
        }
    }
    return true;
}

double ShapedLine::setMeasuringAllowance(double seconds)
{
    MeasuringAllowance &allowance = measuringAllowance();
    const double previous = allowance.capacity;
    allowance.capacity = seconds;
    allowance.left = seconds;
    allowance.refillPerSecond = seconds > 0 ? 0.1 : 0;
    return previous;
}

double ShapedLine::rowHeight(const BaseTextAttributes &base)
{
    const FontMetricsOfLine metrics = lineMetrics(resolvedFont(base, {}));
    return metrics.ascent + metrics.descent + metrics.leading;
}

std::shared_ptr<ShapedLine> ShapedLine::makeStandalone(const std::u16string &text, const QFont &font, unsigned int rgba)
{
    auto p = std::make_unique<Private>();
    p->range = {0, TextOffset(text.size())};
    p->layout = std::make_shared<QTextLayout>(qStringOfUnits(text), font);
    QTextLayout::FormatRange range;
    range.start = 0;
    range.length = int(text.size());
    range.format.setForeground(QColor::fromRgba(rgba));
    range.format.setFont(font);
    p->formats = {range};
    p->layout->setFormats(p->formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layOutSingleLine(*p->layout, option);
    p->line = p->layout->lineAt(0);
    return std::shared_ptr<ShapedLine>(new ShapedLine(std::move(p)));
}

RunTypesetter::RunTypesetter(const AttributedText &run) : m_run(makeRunText(run))
{
    const QString &text = m_run->text;
    m_boundaries.push_back(0);
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    const bool ascii = std::all_of(units, units + text.size(), [](char16_t unit) { return unit < 0x80; });
    if (ascii) {
        // Every ASCII unit is a cluster of its own but the LF of a CR LF:
        // a run of code needs no boundary finder.
        for (qsizetype next = 1; next <= text.size(); ++next) {
            if (next < text.size() && units[next - 1] == u'\r' && units[next] == u'\n')
                continue;
            m_boundaries.push_back(next);
        }
    } else if (!text.isEmpty()) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.toStart();
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
            m_boundaries.push_back(next);
        if (m_boundaries.back() != text.size())
            m_boundaries.push_back(text.size());
    }
    m_boundaryX.assign(m_boundaries.size(), std::nan(""));
}

RunTypesetter::~RunTypesetter() = default;
RunTypesetter::RunTypesetter(RunTypesetter &&) noexcept = default;

TextOffset RunTypesetter::length() const
{
    return m_run->text.size();
}

double RunTypesetter::boundaryX(std::size_t boundaryIndex)
{
    double &x = m_boundaryX[boundaryIndex];
    if (std::isnan(x)) {
        // Measured on demand: a run laid out without wrapping is answered
        // with a couple of lookups, a wrapped one with a binary search.
        static thread_local std::shared_ptr<detail::RunText> measuredRun;
        static thread_local std::unique_ptr<QTextLayout> measure;
        if (measuredRun != m_run || !measure) {
            measure = std::make_unique<QTextLayout>(m_run->text, m_run->font);
            measure->setFormats(m_run->formats);
            layOutSingleLine(*measure, m_run->option);
            measuredRun = m_run;
        }
        const QTextLine line = measure->lineAt(0);
        x = line.isValid() ? line.cursorToX(int(m_boundaries[boundaryIndex])) : 0;
    }
    return x;
}

TextOffset RunTypesetter::suggestClusterBreak(TextOffset start, double width)
{
    // An unwrapped line's width has no bound: the rest of the run fits,
    // and measuring it would shape the run a second time.
    if (width >= std::numeric_limits<double>::max() / 2)
        return std::max<TextOffset>(0, length() - start);
    const auto first = std::size_t(std::lower_bound(m_boundaries.begin(), m_boundaries.end(), start) - m_boundaries.begin());
    if (first + 1 >= m_boundaries.size())
        return std::max<TextOffset>(0, length() - start);
    const double origin = boundaryX(first);
    auto fits = [&](std::size_t index) { return std::abs(boundaryX(index) - origin) <= width; };
    const std::size_t last = m_boundaries.size() - 1;
    if (fits(last))
        return m_boundaries[last] - start;
    // The largest boundary that still fits; at least one cluster.
    std::size_t low = first + 1;
    std::size_t high = last;
    if (!fits(low))
        return m_boundaries[low] - start;
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid;
    }
    return m_boundaries[low] - start;
}

namespace {

// Whether a piece drawn in `formats` is drawn from the same glyphs as one
// drawn in `before`: the same spans, each in the same format but for its
// foreground, which is a plain colour (the pieces draw glyph runs per span
// in its colour). The shaper cuts its items where formats change, so the
// spans must match exactly, not only the fonts under them.
bool differsOnlyInColour(const QList<QTextLayout::FormatRange> &formats, const QList<QTextLayout::FormatRange> &before)
{
    if (formats.size() != before.size())
        return false;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const QTextLayout::FormatRange &now = formats[i];
        const QTextLayout::FormatRange &was = before[i];
        if (now.start != was.start || now.length != was.length)
            return false;
        if (now.format == was.format)
            continue;
        if (now.format.foreground().style() != Qt::SolidPattern)
            return false;
        QTextCharFormat recoloured = was.format;
        recoloured.setForeground(now.format.foreground());
        if (!(recoloured == now.format))
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<ShapedLine> RunTypesetter::makeLine(TextRange range, const std::shared_ptr<ShapedLine> &before) const
{
    QList<QTextLayout::FormatRange> formats;
    for (const auto &format : m_run->formats) {
        const TextRange part = TextRange(format.start, format.length).intersection(range);
        if (part.length <= 0)
            continue;
        QTextLayout::FormatRange sliced = format;
        sliced.start = int(part.location - range.location);
        sliced.length = int(part.length);
        formats.push_back(sliced);
    }
    // The same units in the same fonts as a piece made before, its colours
    // changed at most: that piece's glyphs, not shaped again.
    if (before && !before->d->deferred && before->d->run && before->d->range == range && before->d->line.isValid() &&
        before->d->run->text == m_run->text && before->d->run->font == m_run->font &&
        sameOptions(before->d->run->option, m_run->option) && differsOnlyInColour(formats, before->d->formats)) {
        if (formats == before->d->formats)
            return before;
        if (before->d->drawsByGlyphRuns()) {
            auto p = std::make_unique<ShapedLine::Private>();
            p->run = m_run;
            p->range = range;
            p->layout = before->d->layout;
            p->line = before->d->line;
            p->formats = std::move(formats);
            return std::shared_ptr<ShapedLine>(new ShapedLine(std::move(p)));
        }
    }
    auto p = std::make_unique<ShapedLine::Private>();
    p->run = m_run;
    p->range = range;
    const QString piece = m_run->text.mid(qsizetype(range.location), qsizetype(range.length));
    g_shapedPieces.fetch_add(1, std::memory_order_relaxed);
    p->layout = std::make_shared<QTextLayout>(piece, m_run->font);
    p->formats = std::move(formats);
    p->layout->setFormats(p->formats);
    layOutSingleLine(*p->layout, m_run->option);
    p->line = p->layout->lineAt(0);
    return std::shared_ptr<ShapedLine>(new ShapedLine(std::move(p)));
}

} // namespace wordloom
