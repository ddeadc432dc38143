#pragma once

#include <QFont>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace tamb::editor {

// Keeps text set in a monospaced font on its cell grid. Characters the
// grid font lacks are drawn by font fallback in other fonts with other
// widths; for each such character the grid finds the fallback font, shrinks
// it when the character is wider than its cells, and adds letter spacing so
// that it advances exactly one cell, or two for wide East Asian characters
// and colour emoji. Stateless but for one process-wide cache; any thread.
namespace MonospaceGrid {

struct Snap {
    double kern = 0; // points added after the character; 0 when none is needed
    QFont font;      // the font to draw the character with
};

// One stretch of characters drawn alike: UTF-16 location and length.
struct Run {
    qsizetype location = 0;
    qsizetype length = 0;
    double kern = 0;
    QFont font;
};

// The runs that keep `text` on the grid of `gridFont`; none for ASCII text.
std::vector<Run> fallbackRuns(const QString &text, const QFont &gridFont);

// The sum of the advances of the glyphs of `text` in `font`; 0 when the
// font lacks a glyph for any of it.
double advanceWidth(const QString &text, const QFont &font);

// Whether a scalar is wide (two cells): Hangul, CJK, kana, fullwidth forms
// and the supplementary ideographic planes.
bool isWide(char32_t scalar);

// The snap of one character (one grapheme cluster) against a grid whose
// cell is `cell` points wide; none when the grid font has the character or
// its fallback cannot be measured.
std::optional<Snap> measureSnap(const QString &character, const QFont &gridFont, double cell);

// The cache's bound: a store into a full cache empties it first.
constexpr std::size_t kCacheLimit = 4096;
// For tests: the number of cached characters, and emptying the cache.
std::size_t cacheSize();
void clearCache();

} // namespace MonospaceGrid
} // namespace tamb::editor
