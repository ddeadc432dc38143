#pragma once

#include "WordloomTextView/layout/AttributedText.h"
#include "WordloomTextView/layout/LineFragment.h"
#include "WordloomTextView/layout/TextAttachment.h"
#include "WordloomTextView/tree/TextLineStorage.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace wordloom {

class DeferredLineText;
class TextStorage;

enum class LineBreakStrategy { word = 0, character = 1 };

// The input of typesetting one line, built by the layout pass.
struct DisplayData {
    double maxWidth = std::numeric_limits<double>::max(); // the wrap width; the largest finite double without wrapping
    double lineHeightMultiplier = 1;
    double estimatedLineHeight = 0; // already multiplied
    LineBreakStrategy breakStrategy = LineBreakStrategy::word;
    double wrapIndentUnit = 0; // 0 or less: no wrap indent
};

using FragmentStorage = TextLineStorage<std::shared_ptr<LineFragment>>;

// The pieces a line was drawn with, each by where it starts in the line, in
// order: typeset again after only its colours changed, the line keeps their
// glyphs (RunTypesetter::makeLine).
using ShapesBefore = std::vector<std::pair<TextOffset, std::shared_ptr<ShapedLine>>>;

// Cuts one line's attributed text into fragments, the visual rows of the
// line, kept in a line storage searchable by offset and y.
class Typesetter {
public:
    // Text runs are this long in lines of up to 262,144 units, and longer
    // beyond so that a line has at most about maxRunsPerLine runs.
    static constexpr TextOffset maxRunLength = 256;
    static constexpr TextOffset maxRunsPerLine = 1024;
    // Unwrapped lines longer than this are shaped run by run as the runs
    // are shown (see ShapedLine::makeDeferred); shorter ones at once.
    // Wrapped lines longer than this are wrapped in blocks of about
    // wrapBlockLength units, each only when it comes near the screen or a
    // position inside it is asked for; until then a block is one estimated
    // row whose height counts the rows its characters' advances would fill.
    static constexpr TextOffset deferredShapingLength = 32768;
    static constexpr TextOffset wrapBlockLength = 8192;
    // An edit inside a lazily wrapped line that puts in or takes out more
    // than this leaves its block estimated again, not wrapped at once.
    static constexpr TextOffset largestEditWrappedAtOnce = 4096;

    Typesetter() = default;
    Typesetter(Typesetter &&) noexcept = default;
    Typesetter &operator=(Typesetter &&) noexcept = default;

    FragmentStorage lineFragments;

    // Replaces the fragments by those of `text`, the line at
    // `documentRange`. `attachments` start inside the line, in order.
    void typeset(AttributedText text, TextRange documentRange, const DisplayData &displayData,
                 const std::optional<MarkedRanges> &markedRanges, const std::vector<AnyTextAttachment> &attachments,
                 const ShapesBefore &shapesBefore = {});
    // The pieces of the fragments now, for a typeset after a colour change
    // (none for a line typeset from the storage or wrapped block by block).
    ShapesBefore shapes() const;

    // The run length for a line of `length` units.
    static TextOffset runLength(TextOffset length) { return std::max(maxRunLength, (length + maxRunsPerLine - 1) / maxRunsPerLine); }

    // Whether the line at `documentRange` is typeset with deferred shaping
    // (long): it may then be typeset straight from the storage, with no
    // copy of its text (marked text laid over the storage's attributes).
    static bool defersShaping(TextRange documentRange, const DisplayData &displayData);
    // Typesets the storage's line at `documentRange`, which defersShaping.
    void typesetFromStorage(const TextStorage &storage, TextRange documentRange, const DisplayData &displayData,
                            const std::vector<AnyTextAttachment> &attachments, const std::optional<MarkedRanges> &markedRanges = std::nullopt);
    // The text the deferred pieces read, when the line was typeset so.
    const std::shared_ptr<DeferredLineText> &deferredText() const { return m_deferredText; }

    // Whether the line was typeset unwrapped with deferred pieces whose
    // widths count estimated characters (ShapedLine::hasEstimatedWidth):
    // it is to be typeset again once those are measured.
    bool usesEstimatedWidths() const;
    // Whether the line is wrapped block by block: some of its fragments may
    // be estimates (LineFragment::estimate) until layOutBlockAt is asked.
    bool wrapsLazily() const { return !m_blocks.empty(); }
    // Wraps the block holding the line-relative `offset` when it is still
    // an estimate, replacing its estimated row by its rows; the answer is
    // how much the line's height changed.
    double layOutBlockAt(TextOffset offset);
    // Carries a line typeset so (deferredText) over an edit inside it that
    // replaced `removed` units at the line-relative `at` by `inserted`, its
    // deferred text already carried: only the stretch or block holding the
    // edit is measured, shaped or wrapped again, the rest is moved. The
    // answer is how much the line's height changed; nothing when the edit
    // could not be carried (the line must be typeset again).
    std::optional<double> carryEditInside(TextOffset at, TextOffset removed, TextOffset inserted);
    // The blocks holding the line-relative `range` are in use (shown): the
    // last to be forgotten. At most maxWrappedBlocks stay wrapped.
    void noteShown(TextRange range);
    static constexpr std::size_t maxWrappedBlocks = 128;
    // How many blocks are wrapped now, and how many there are.
    std::size_t wrappedBlockCount() const;
    std::size_t blockCount() const { return m_blocks.size(); }
    // The line-relative text of the block at `index`.
    TextRange blockRange(std::size_t index) const { return {m_blocks.at(index).start, m_blocks.at(index).length}; }

private:
    struct WrapBlock {
        TextOffset start = 0; // relative to the line
        TextOffset length = 0;
        bool laidOut = false;
        std::uint64_t lastUse = 0; // when it was last wrapped or shown
    };
    // Turns the least recently used wrapped block but `keep` back into an
    // estimate of its rows' height (exactly, so nothing moves).
    void forgetLeastRecentBlock(std::size_t keep);
    // Puts one estimated row, as tall as the rows it replaces, in place of
    // the block's rows over its first `rowsLength` units; nothing changes
    // when those rows don't line up with that text (or, with
    // `exactRowsOnly`, one is an estimate already).
    std::optional<double> standInForRows(const WrapBlock &block, TextOffset rowsLength, bool exactRowsOnly);
    std::size_t blockIndexAt(TextOffset offset) const;
    // Where a block that starts at the line-relative `start` ends, the line
    // (or a stretch of it) ending at `length`: after a blank near
    // wrapBlockLength on, never inside a composed character or attachment.
    TextOffset blockStop(TextOffset start, TextOffset length) const;
    // One estimated row for each of `ranges` (line-relative).
    std::vector<FragmentStorage::BuildItem> estimatesFor(const std::vector<TextRange> &ranges) const;
    // Cuts the estimated block at `index` into blocks again, each one
    // estimate; false when its rows are not one estimate of it.
    bool estimateBlockAnew(std::size_t index);
    // Makes the block at `index` and those after it up to the one holding
    // the line-relative `end` one block; false when it cannot.
    bool mergeBlocks(std::size_t index, TextOffset end);
    // When the blocks on both sides of the seam at the start of the block at
    // `index` are wrapped: the last row before the seam is wrapped again on
    // into the block and the seam moves back to that row's start, so the
    // line wraps across seams as it would in one piece.
    void flowAcrossSeam(std::size_t index);
    std::vector<AnyTextAttachment> attachmentsIn(TextRange range) const;
    // Wraps the rows around an edit again until they come back into step;
    // `rewrapped` is then the text of the rows put in (line-relative).
    std::optional<double> rewrapAround(const WrapBlock &block, TextOffset oldLength, TextOffset at, TextOffset inserted, TextOffset delta,
                                       TextRange &rewrapped);
    void typesetWrappedDeferred(std::shared_ptr<DeferredLineText> line, TextRange documentRange, const DisplayData &displayData,
                                const std::vector<AnyTextAttachment> &attachments);

    void typesetUnwrappedDeferred(std::shared_ptr<DeferredLineText> line, TextRange documentRange, const DisplayData &displayData,
                                  const std::vector<AnyTextAttachment> &attachments);

    std::shared_ptr<DeferredLineText> m_deferredText;
    // A line wrapped block by block: its blocks in order, and what wrapping
    // one needs later.
    std::vector<WrapBlock> m_blocks;
    std::uint64_t m_blockClock = 0;
    DisplayData m_blockDisplay;
    double m_wrapIndent = 0;
    double m_estimateWaste = 1;       // how much less word-wrapped rows hold than their advances fill
    double m_estimateRowHeight = 0;
    TextOffset m_documentStart = 0;
    std::vector<AnyTextAttachment> m_blockAttachments;
};

} // namespace wordloom
