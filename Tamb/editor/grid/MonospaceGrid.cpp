/*
 * Computes the font and letter spacing that make fallback characters fit a monospaced cell grid.
 * fallbackRuns() walks the text by grapheme cluster, looks up non-ASCII clusters in a process-wide
 * cache and calls measureSnap() on a miss. That lays the cluster out to see which font Qt falls
 * back to, picks a span of one or two cells, shrinks the font if the drawing is too wide and
 * returns the remaining difference as kern. Neighbouring clusters with equal font and kern are
 * joined into one run. The cache is shared between threads, so its entries are touched under its
 * lock.
 */
#include "editor/grid/MonospaceGrid.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace tamb::editor::MonospaceGrid {

namespace {

// Read while the layout lives: a glyph run's font belongs to its layout.
struct Fallback {
    // Family, style and colour come from the first glyph run, while width and glyphCount cover the
    // whole text.
    QString family;
    QString style;
    bool colorGlyphs = false;
    double width = 0;
    qsizetype glyphCount = 0;
};

bool hasColorGlyphs(const QRawFont &font)
{
    // These are the OpenType tables that hold colour glyphs. The answer is about the font as a
    // whole, not about the glyph being drawn.
    for (const char *table : {"COLR", "CBDT", "sbix", "SVG "})
        if (!font.fontTable(table).isEmpty())
            return true;
    return false;
}

// What the platform's font fallback draws `text` with when it is set in
// `font`: the font of the first glyph run, the line's typographic width and
// the number of glyphs. None when nothing is drawn or a glyph is missing.
std::optional<Fallback> measureFallback(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return std::nullopt;
    }
    // Wide enough that the text stays on this one line, so its natural width is the full width.
    line.setLineWidth(1e6);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty())
        return std::nullopt;
    Fallback result;
    const QRawFont first = runs.front().rawFont();
    // Without any font for the text, Qt draws boxes from a font engine that
    // has no tables (and no family to ask for).
    if (!first.isValid() || first.fontTable("cmap").isEmpty())
        return std::nullopt;
    result.family = first.familyName();
    result.style = first.styleName();
    result.colorGlyphs = hasColorGlyphs(first);
    result.width = line.naturalTextWidth();
    for (const QGlyphRun &run : runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        // Glyph index 0 is the missing-glyph box by OpenType convention.
        if (std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end())
            return std::nullopt; // no font has it: nothing to keep in step
        result.glyphCount += glyphs.size();
    }
    if (result.family.isEmpty())
        return std::nullopt;
    return result;
}

QFont fontFor(const Fallback &fallback, const QFont &gridFont, double scale)
{
    // Copying the grid font keeps its other attributes; family, style, kerning and size are then
    // replaced. A font sized in pixels reports a point size of -1 and takes the pixel branch,
    // where the size is rounded and kept at 1 or more: 13 pixels at scale 0.8 gives 10.
    QFont font(gridFont);
    font.setFamilies({fallback.family});
    font.setStyleName(fallback.style);
    font.setKerning(false);
    if (gridFont.pointSizeF() > 0)
        font.setPointSizeF(gridFont.pointSizeF() * scale);
    else
        font.setPixelSize(std::max(1, int(std::lround(gridFont.pixelSize() * scale))));
    return font;
}

// Drops measuring noise: 0.004 becomes 0, while -0.3 stays. Characters that practically fit thus
// share kern 0 and can be joined into one run.
double cleanKern(double kern) { return std::abs(kern) <= 0.01 ? 0 : kern; }

using Key = std::tuple<QString, double, QString>;

struct Cache {
    std::mutex lock;
    // An empty Snap is stored as well. It records that the character needs no snap or cannot have
    // one, so it is not measured again.
    std::map<Key, std::optional<Snap>> entries;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

bool sameFont(const QFont &a, const QFont &b)
{
    return a == b;
}

} // namespace

bool isWide(char32_t c)
{
    // Both ends are inclusive. U+3042 lies in the third range and is wide; halfwidth U+FF71 falls
    // between U+FF60 and U+FFE0 and is not. U+1F600 is in none of them: emoji get two cells
    // through the colour test in measureSnap().
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x4DBF}, {0x4E00, 0xA4CF}, {0xA960, 0xA97F},
        {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6}, {0x1B000, 0x1B2FF}, {0x1F200, 0x1F2FF}, {0x20000, 0x3FFFD},
    };
    for (const auto &[from, to] : ranges)
        if (c >= from && c <= to)
            return true;
    return false;
}

double advanceWidth(const QString &text, const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || text.isEmpty())
        return 0;
    const QList<quint32> glyphs = raw.glyphIndexesForString(text);
    // A differing count alone is no failure, because a surrogate pair is two UTF-16 units but one
    // glyph.
    if (glyphs.size() != text.size() && glyphs.isEmpty())
        return 0;
    for (const quint32 glyph : glyphs)
        if (glyph == 0)
            return 0;
    double width = 0;
    for (const QPointF &advance : raw.advancesForGlyphIndexes(glyphs))
        width += advance.x();
    return width;
}

std::optional<Snap> measureSnap(const QString &character, const QFont &gridFont, double cell)
{
    const QRawFont grid = QRawFont::fromFont(gridFont);
    // One scalar the grid font lacks is enough to send the whole cluster to fallback.
    bool gridHasAll = grid.isValid();
    for (const char32_t scalar : character.toUcs4())
        gridHasAll = gridHasAll && grid.supportsCharacter(uint(scalar));
    if (gridHasAll)
        return std::nullopt;
    const std::optional<Fallback> fallback = measureFallback(character, gridFont);
    // Also leaves out characters with practically no width, which would otherwise be padded to a
    // full cell.
    if (!fallback || fallback->width <= 0.1)
        return std::nullopt;
    double span = cell;
    if (fallback->colorGlyphs) {
        // Several glyphs mean the font did not draw the sequence as a single picture, so two cells
        // would be the wrong span.
        if (fallback->glyphCount != 1)
            return std::nullopt;
        span = 2 * cell;
    } else {
        const QList<uint> scalars = character.toUcs4();
        if (scalars.size() != 1)
            return std::nullopt;
        span = isWide(scalars.front()) ? 2 * cell : cell;
    }
    const QFont drawn = fontFor(*fallback, gridFont, 1);
    // With a cell of 8, a wide character 20 across has span 16 and is scaled by 0.8; one 14 across
    // keeps its size and gets kern 2.
    if (fallback->width > span + 0.01) {
        const QFont shrunk = fontFor(*fallback, gridFont, span / fallback->width);
        // Measured anew because width need not scale exactly with size, notably after pixel
        // rounding. The kern takes up what is left, and may be negative.
        const std::optional<Fallback> again = measureFallback(character, shrunk);
        if (!again)
            return std::nullopt;
        return Snap{cleanKern(span - again->width), shrunk};
    }
    return Snap{cleanKern(span - fallback->width), drawn};
}

std::vector<Run> fallbackRuns(const QString &text, const QFont &gridFont)
{
    bool ascii = true;
    for (const QChar unit : text)
        ascii = ascii && unit.unicode() < 128;
    if (ascii)
        return {};
    // The digit zero sets the cell. If the grid font has no glyph for it there is no grid to keep,
    // and no runs result.
    const double cell = advanceWidth(QStringLiteral("0"), gridFont);
    if (cell <= 0)
        return {};
    std::vector<Run> runs;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        clusters.setPosition(start);
        qsizetype end = clusters.toNextBoundary();
        if (end < 0)
            end = text.size();
        const QString character = text.mid(start, end - start);
        bool onlyAscii = true;
        for (const QChar unit : character)
            onlyAscii = onlyAscii && unit.unicode() < 128;
        if (!onlyAscii) {
            const Key key{gridFont.family(), gridFont.pointSizeF(), character};
            // The outer optional tells whether the cache had an entry, the inner one whether that
            // entry holds a snap.
            std::optional<std::optional<Snap>> cached;
            {
                std::lock_guard guard(cache().lock);
                const auto found = cache().entries.find(key);
                if (found != cache().entries.end())
                    cached = found->second;
            }
            if (!cached) {
                // Measured without the lock, so other threads are not held up by a layout. Two
                // threads may measure the same character; emplace then keeps the entry stored
                // first.
                cached = measureSnap(character, gridFont, cell);
                std::lock_guard guard(cache().lock);
                if (cache().entries.size() >= kCacheLimit)
                    cache().entries.clear();
                cache().entries.emplace(key, *cached);
            }
            if (const std::optional<Snap> &snap = *cached) {
                // A run grows only when the new cluster starts where it ends. Two like characters
                // at 0 and 1 give one run of length 2; with an ASCII letter between them they give
                // runs at 0 and 2.
                if (!runs.empty() && runs.back().kern == snap->kern && sameFont(runs.back().font, snap->font)
                    && runs.back().location + runs.back().length == start)
                    runs.back().length += character.size();
                else
                    runs.push_back({start, character.size(), snap->kern, snap->font});
            }
        }
        start = end;
    }
    return runs;
}

std::size_t cacheSize()
{
    std::lock_guard guard(cache().lock);
    return cache().entries.size();
}

void clearCache()
{
    // Later calls simply measure again, since runs already returned hold their own fonts and
    // kerns.
    std::lock_guard guard(cache().lock);
    cache().entries.clear();
}

} // namespace tamb::editor::MonospaceGrid
