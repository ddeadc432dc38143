/*
 * Checks how MonospaceGrid finds characters the grid font lacks and fits their substitutes onto
 * whole cells. Cell widths mostly come from the advance of "0" in gridFont; measureSnap turns one
 * character into a font and kerning, and drawnAdvance lays it out with them to see the width that
 * results. Outcomes hang on the installed fonts, so tests that need a fallback or emoji font skip
 * themselves when none is found. The cache is shared by the tests, so the cache test clears it
 * first.
 */
#include "editor/grid/MonospaceGrid.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace tamb::editor {
namespace {

QFont gridFont(double size = 12)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(size);
    return font;
}

// How far a character set with a snap advances, as a text layout draws it.
double drawnAdvance(const QString &character, const MonospaceGrid::Snap &snap)
{
    QFont font = snap.font;
    if (snap.kern != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, snap.kern);
    QTextLayout layout(character, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // So wide that the line does not wrap: naturalTextWidth then covers the whole text.
    line.setLineWidth(1e6);
    layout.endLayout();
    return line.naturalTextWidth();
}

// A character the grid font lacks but a fallback font draws, narrower or
// wider than one cell; none when the machine has no such font.
std::optional<QString> fallbackCharacter(bool wantWide, double cell)
{
    const QRawFont grid = QRawFont::fromFont(gridFont());
    const char32_t candidates[] = {0x0710, 0x0712, 0x0F40, 0x10D0, 0x1E00, 0x2C00, 0xA640, 0xA66E, 0x0D05, 0x0E01,
                                   0x2E3A, 0x2E3B, 0xFDFD, 0x1D11E, 0x2A00, 0x2A0C, 0x27E6, 0x4DC0, 0x2B00, 0xA726};
    for (const char32_t c : candidates) {
        // The raw font answers for its own glyphs only, without Qt's font merging, so what gets
        // past here is what the grid font itself can't draw.
        if (grid.supportsCharacter(uint(c)))
            continue;
        const QString text = QString::fromUcs4(&c, 1);
        const auto snap = MonospaceGrid::measureSnap(text, gridFont(), cell);
        if (!snap)
            continue;
        QTextLayout layout(text, gridFont());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        // The width is taken before any snapping. With a cell of 7.2, a glyph of 7.6 counts as
        // narrow and one of 7.8 as wide.
        if ((line.naturalTextWidth() > cell + 0.5) == wantWide)
            return text;
    }
    return std::nullopt;
}

TEST(MonospaceGrid, AsciiAndCharactersTheGridHasNeedNoRuns)
{
    EXPECT_TRUE(MonospaceGrid::fallbackRuns(QStringLiteral("plain ascii 0123"), gridFont()).empty());
    EXPECT_TRUE(MonospaceGrid::fallbackRuns(QStringLiteral("caf\u00E9 na\u00EFve \u03B1\u03B2"), gridFont()).empty());
    EXPECT_EQ(MonospaceGrid::measureSnap(QStringLiteral("\u00E9"), gridFont(), 7), std::nullopt);
    EXPECT_GT(MonospaceGrid::advanceWidth(QStringLiteral("0"), gridFont()), 0);
    EXPECT_EQ(MonospaceGrid::advanceWidth(QStringLiteral("0\U0001F600"), gridFont()), 0) << "a missing glyph gives 0";
}

TEST(MonospaceGrid, WideScalarsFollowTheTable)
{
    // Several false rows lie just past a wide block, such as 0xD7A4 after the Hangul syllables
    // that start at 0xAC00, so a range that ends one too late fails here.
    struct Row {
        char32_t scalar;
        bool wide;
    } rows[] = {{0x1100, true}, {0x1160, false}, {0x3042, true}, {0x4E00, true}, {0xAC00, true}, {0xD7A4, false},
                {0xFF01, true}, {0xFF61, false}, {0x1F200, true}, {0x20000, true}, {0x3FFFE, false}, {U'A', false}};
    for (const Row &row : rows)
        EXPECT_EQ(MonospaceGrid::isWide(row.scalar), row.wide) << std::hex << uint32_t(row.scalar);
}

TEST(MonospaceGrid, ColourEmojiTakeTwoCellsAndSequencesOfSeveralGlyphsAreLeftAlone)
{
    const double cell = MonospaceGrid::advanceWidth(QStringLiteral("0"), gridFont());
    // An emoji newer than the plain fallback fonts: only a colour font has it.
    const QString emoji = QStringLiteral("\U0001F970");
    const auto snap = MonospaceGrid::measureSnap(emoji, gridFont(), cell);
    if (!snap || !snap->font.families().join(QString()).contains(QStringLiteral("Emoji")))
        GTEST_SKIP() << "no colour emoji font";
    EXPECT_NEAR(drawnAdvance(emoji, *snap), 2 * cell, 0.3);

    const QString text = QStringLiteral("ab\U0001F970\U0001F970c");
    const auto runs = MonospaceGrid::fallbackRuns(text, gridFont());
    ASSERT_EQ(runs.size(), 1u) << "two like characters share one run";
    // Positions count UTF-16 units: a and b take 0 and 1, and each emoji is a surrogate pair, so
    // the run covers 2 to 5.
    EXPECT_EQ(runs.front().location, 2);
    EXPECT_EQ(runs.front().length, 4);
    EXPECT_DOUBLE_EQ(runs.front().kern, snap->kern);

    // Two faces joined where the font has no joined glyph: several glyphs.
    EXPECT_EQ(MonospaceGrid::measureSnap(QStringLiteral("\U0001F970\u200D\U0001F970"), gridFont(), cell), std::nullopt);
}

TEST(MonospaceGrid, FallbackCharactersAreKernedOrShrunkOntoOneCell)
{
    const double cell = MonospaceGrid::advanceWidth(QStringLiteral("0"), gridFont());
    int checked = 0;
    for (const bool wide : {false, true}) {
        const std::optional<QString> character = fallbackCharacter(wide, cell);
        if (!character)
            continue;
        const auto snap = MonospaceGrid::measureSnap(*character, gridFont(), cell);
        // fallbackCharacter returned this text only after the same call gave a snap, so none here
        // would mean that measuring is not repeatable.
        ASSERT_TRUE(snap);
        if (wide)
            EXPECT_LT(snap->font.pointSizeF(), gridFont().pointSizeF()) << "a wider character is drawn smaller";
        else
            EXPECT_GT(snap->kern, 0) << "a narrower character gets positive kerning";
        EXPECT_NEAR(drawnAdvance(*character, *snap), cell, 0.3);
        // With a combining mark the grid font lacks, it is no longer one
        // scalar and is left alone.
        EXPECT_EQ(MonospaceGrid::measureSnap(*character + QChar(0x0301), gridFont(), cell), std::nullopt);
        ++checked;
    }
    // One of the two widths is enough for the test to count; it skips only when neither was found.
    if (checked == 0)
        GTEST_SKIP() << "no fallback font covers the probe characters";
}

TEST(MonospaceGrid, TheCacheIsEmptiedBeforeItOverflows)
{
    MonospaceGrid::clearCache();
    const QString text = QStringLiteral("\u00E9");
    // Each size makes a key of its own: with 4,096 entries they run from 6.00 to 46.95, so size 6
    // below is a hit and 99 is new.
    for (std::size_t i = 0; i < MonospaceGrid::kCacheLimit; ++i)
        MonospaceGrid::fallbackRuns(text, gridFont(6 + double(i) * 0.01));
    EXPECT_EQ(MonospaceGrid::cacheSize(), MonospaceGrid::kCacheLimit) << "absent results are cached too";
    MonospaceGrid::fallbackRuns(text, gridFont(6));
    EXPECT_EQ(MonospaceGrid::cacheSize(), MonospaceGrid::kCacheLimit) << "a known key stores nothing";
    MonospaceGrid::fallbackRuns(text, gridFont(99));
    EXPECT_EQ(MonospaceGrid::cacheSize(), 1u) << "the 4,097th key empties the cache first";
}

} // namespace
} // namespace tamb::editor
