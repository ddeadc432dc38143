#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/base/Utf16Text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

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

QTextCharFormat formatFor(const BaseTextAttributes &base, const TextAttributes &attributes)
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

std::shared_ptr<detail::RunText> makeRunText(const AttributedText &run)
{
    auto result = std::make_shared<detail::RunText>();
    result->text = qStringOfUnits(run.text);
    result->font = resolvedFont(run.base, {});
    for (const AttributeSpan &span : run.spansCovering({0, run.length()})) {
        QTextLayout::FormatRange range;
        range.start = int(span.range.location);
        range.length = int(span.range.length);
        range.format = formatFor(run.base, span.attributes);
        result->formats.push_back(range);
    }
    result->option.setWrapMode(QTextOption::NoWrap);
    const double tab = run.base.tabStopDistance > 0 ? run.base.tabStopDistance
                                                    : 4 * QFontMetricsF(result->font).horizontalAdvance(QLatin1Char(' '));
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

struct ShapedLine::Private {
    std::shared_ptr<detail::RunText> run; // null for a standalone line
    TextRange range;
    QTextLayout layout;
    QTextLine line;
    std::u16string units;
};

ShapedLine::ShapedLine(std::unique_ptr<Private> d) : d(std::move(d)) {}
ShapedLine::~ShapedLine() = default;

TextRange ShapedLine::stringRange() const
{
    return d->range;
}

double ShapedLine::width() const
{
    return d->line.isValid() ? d->line.horizontalAdvance() : 0;
}

double ShapedLine::ascent() const
{
    return d->line.isValid() ? d->line.ascent() : QFontMetricsF(d->layout.font()).ascent();
}

double ShapedLine::descent() const
{
    return d->line.isValid() ? d->line.descent() : QFontMetricsF(d->layout.font()).descent();
}

double ShapedLine::leading() const
{
    return d->line.isValid() ? std::max(0.0, d->line.leading()) : std::max(0.0, QFontMetricsF(d->layout.font()).leading());
}

double ShapedLine::offsetForStringIndex(TextOffset index) const
{
    if (!d->line.isValid())
        return 0;
    const TextOffset local = std::clamp<TextOffset>(index - d->range.location, 0, d->range.length);
    return d->line.cursorToX(int(local));
}

TextOffset ShapedLine::stringIndexForPosition(double x) const
{
    if (!d->line.isValid())
        return d->range.location;
    return d->range.location + d->line.xToCursor(x, QTextLine::CursorBetweenCharacters);
}

std::u16string_view ShapedLine::text() const
{
    return d->units;
}

void ShapedLine::draw(QPainter &painter, const QPointF &baseline) const
{
    if (!d->line.isValid() || d->range.length == 0)
        return;
    d->layout.draw(&painter, QPointF(baseline.x(), baseline.y() - d->line.ascent()));
}

std::shared_ptr<ShapedLine> ShapedLine::makeStandalone(const std::u16string &text, const QFont &font, unsigned int rgba)
{
    auto p = std::make_unique<Private>();
    p->range = {0, TextOffset(text.size())};
    p->units = text;
    p->layout.setText(qStringOfUnits(text));
    p->layout.setFont(font);
    QTextLayout::FormatRange range;
    range.start = 0;
    range.length = int(text.size());
    range.format.setForeground(QColor::fromRgba(rgba));
    range.format.setFont(font);
    p->layout.setFormats({range});
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layOutSingleLine(p->layout, option);
    p->line = p->layout.lineAt(0);
    return std::shared_ptr<ShapedLine>(new ShapedLine(std::move(p)));
}

RunTypesetter::RunTypesetter(const AttributedText &run) : m_run(makeRunText(run))
{
    const QString &text = m_run->text;
    m_boundaries.push_back(0);
    if (!text.isEmpty()) {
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
RunTypesetter &RunTypesetter::operator=(RunTypesetter &&) noexcept = default;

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

std::shared_ptr<ShapedLine> RunTypesetter::makeLine(TextRange range) const
{
    auto p = std::make_unique<ShapedLine::Private>();
    p->run = m_run;
    p->range = range;
    const QString piece = m_run->text.mid(qsizetype(range.location), qsizetype(range.length));
    p->units.assign(reinterpret_cast<const char16_t *>(piece.utf16()), std::size_t(piece.size()));
    p->layout.setText(piece);
    p->layout.setFont(m_run->font);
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
    p->layout.setFormats(formats);
    layOutSingleLine(p->layout, m_run->option);
    p->line = p->layout.lineAt(0);
    return std::shared_ptr<ShapedLine>(new ShapedLine(std::move(p)));
}

} // namespace wordloom
