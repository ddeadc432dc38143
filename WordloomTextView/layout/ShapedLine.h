#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/layout/AttributedText.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QColor;
class QFont;
class QPainter;
class QPointF;

namespace wordloom {

class DeferredLineText;

namespace detail {
struct RunText;
struct DeferredTile;
}

// One shaped piece of a content run, the engine's stand-in for a Core Text
// line: units [stringRange) of its run's string laid out on one line with
// Qt's shaping engine. Indices are run-string indices, so an offset k units
// into the piece is index stringRange().location + k. Immutable to its
// users; shared by the fragments and renderer that show it. A deferred
// piece (a whole run of a very long unwrapped line) answers its width from
// the characters' own advances and is shaped in stretches, each only when a
// position inside it is asked for or it is drawn; a stretch's shaping is
// dropped again when many others were shaped since, so a line of millions
// of units holds the shapes of what is on screen only. Main thread only.
class ShapedLine {
public:
    ~ShapedLine();
    ShapedLine(const ShapedLine &) = delete;
    ShapedLine &operator=(const ShapedLine &) = delete;

    TextRange stringRange() const;
    // Typographic bounds.
    double width() const;
    double ascent() const;
    double descent() const;
    double leading() const;

    // The x of a run-string index inside the piece (clamped to the piece).
    double offsetForStringIndex(TextOffset index) const;
    // The run-string index nearest to `x` (between characters).
    TextOffset stringIndexForPosition(double x) const;

    // Draws the piece with its baseline origin at `baseline`.
    void draw(QPainter &painter, const QPointF &baseline) const;
    // How far from its left edge this piece, drawn at the same place as
    // `before`, puts exactly the pixels `before` put there: the same units,
    // formats and glyphs up to where they part, less the farthest any of
    // their fonts' glyphs reaches left of its origin. An edit inside a line
    // then repaints from where it changed the line, not the whole line. 0
    // when nothing is known to match (a deferred or right-to-left piece,
    // other fonts or tab stops), the whole width when the two are alike.
    double sameDrawingWidth(const ShapedLine &before) const;

    // A one-line piece of plain text (replacement glyphs of invisibles, the
    // line-height probe).
    static std::shared_ptr<ShapedLine> makeStandalone(const std::u16string &text, const QFont &font, unsigned int rgba);
    // The deferred pieces of the runs `runRanges` of `line`, in order: the
    // pieces of a very long line are measured on several threads at once
    // (the line's text must not change meanwhile; it is read, never
    // written).
    static std::vector<std::shared_ptr<ShapedLine>> makeDeferredPieces(const std::shared_ptr<const DeferredLineText> &line,
                                                                       const std::vector<TextRange> &runRanges);
    // The width each line-relative range of `ranges` of `line` would take
    // laid out from x = 0 in the line's base font, summed from the
    // characters' advances without shaping (an estimate for a character
    // never measured yet, which these leave unmeasured); and the height of a
    // row in that font.
    static std::vector<double> advanceWidths(const DeferredLineText &line, const std::vector<TextRange> &ranges);
    static double rowHeight(const BaseTextAttributes &base);
    // A deferred piece carried over an edit of its line that replaced
    // `removed` units at the piece-relative `at` by `inserted` units, its
    // line's text already edited: the stretch holding the edit is measured
    // again and shaped when next asked, the others keep their shaping. The
    // answer is how much wider the piece became; nothing (and the piece as
    // it was) when the edit does not lie inside one stretch.
    std::optional<double> carryEditInside(TextOffset at, TextOffset removed, TextOffset inserted);
    // A deferred piece after such an edit: its text moved by `delta` in
    // its line.
    void shiftSource(TextOffset delta);
    // Whether a deferred piece's width counts an estimate for a character
    // met before it was measured (the main thread measures only so many
    // new characters at a time): its stretches stand at estimated places
    // until the piece is made again, once measurePendingAdvances has run.
    bool hasEstimatedWidth() const;
    // Whether characters given an estimate wait to be measured.
    static bool hasPendingAdvances();
    // Measures the characters that wait, for about `seconds` (at least
    // one); true when none wait any more.
    static bool measurePendingAdvances(double seconds);
    // How long the main thread may measure new characters at once before
    // it estimates them (0: every new character is estimated until
    // measurePendingAdvances). Answers the allowance it replaces.
    static double setMeasuringAllowance(double seconds);
    // Whether the piece holds (some of) its shaping now: always, unless
    // deferred.
    bool isShaped() const;
    // How many pieces have been shaped whole (not deferred) so far, on any
    // thread.
    static std::uint64_t shapedPieceCount();
    // How many stretches of deferred pieces hold their shaping now, and how
    // many units they hold together.
    static std::size_t shapedDeferredCount();
    static TextOffset shapedDeferredUnits();

    struct Private;

private:
    friend class RunTypesetter;
    static std::vector<double> measureWidths(const DeferredLineText &line, const std::vector<TextRange> &ranges, bool &estimated);
    explicit ShapedLine(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// The shaper of one content run, the stand-in for a Core Text typesetter
// made from the run's attributed substring.
class RunTypesetter {
public:
    explicit RunTypesetter(const AttributedText &run);
    ~RunTypesetter();
    RunTypesetter(RunTypesetter &&) noexcept;

    TextOffset length() const;
    // How many units from `start` fit into `width`: breaks only between
    // grapheme clusters and always takes at least one cluster.
    TextOffset suggestClusterBreak(TextOffset start, double width);
    // The piece of the run's units `range`. `before`, a piece the line was
    // drawn with before (its colours may have changed since), is the answer
    // itself when it is alike, and lends its glyphs when only colours differ.
    std::shared_ptr<ShapedLine> makeLine(TextRange range, const std::shared_ptr<ShapedLine> &before = nullptr) const;

private:
    double boundaryX(std::size_t boundaryIndex);
    std::shared_ptr<detail::RunText> m_run;
    std::vector<TextOffset> m_boundaries; // grapheme boundaries, 0 and length included
    std::vector<double> m_boundaryX;      // lazily measured x of each boundary
};

// The QFont of a run's attributes over the base attributes (cached).
QFont resolvedFont(const BaseTextAttributes &base, const TextAttributes &attributes);
// The base attributes a view of `font` and `color` lays its text out in,
// the rest (tab stops) kept from `previous`.
BaseTextAttributes baseAttributesForFont(const QFont &font, const QColor &color, const BaseTextAttributes &previous = {});

} // namespace wordloom
