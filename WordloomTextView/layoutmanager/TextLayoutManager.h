#pragma once

#include "WordloomTextView/base/HorizontalEdgeInsets.h"
#include "WordloomTextView/base/ObjectId.h"
#include "WordloomTextView/layout/DeferredLineText.h"
#include "WordloomTextView/layout/Glides.h"
#include "WordloomTextView/layout/MarkedTextManager.h"
#include "WordloomTextView/layout/TextLine.h"
#include "WordloomTextView/layoutmanager/TextAttachmentManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManagerDelegates.h"
#include "WordloomTextView/render/LineFragmentRenderer.h"
#include "WordloomTextView/render/InvisibleCharactersDelegate.h"
#include "WordloomTextView/render/LineFragmentView.h"
#include "WordloomTextView/render/ViewReuseQueue.h"
#include "WordloomTextView/storage/LineEnding.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/storage/TextStorageDelegate.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace wordloom {

class EngineTimer;

class InvisibleCharactersDelegate;
class TextStorage;

// A stored line together with the following lines that an attachment joins
// to it across line breaks: `position` has the first line's data, y, height
// and index, and a range up to the end of the last joined line.
struct VisiblePosition {
    TextLinePosition position;
    TextOffset lowerIndex = 0;
    TextOffset upperIndex = 0;
};

// One replacement of a batch: `range` in the text as the earlier pairs
// left it, replaced by `string`.
struct BatchedEdit {
    TextRange range;
    std::u16string string;
};

// The layout of one text storage for one text view: the lines in a
// balanced tree by offset, index and y; lazy typesetting of the lines that
// meet the visible band; fragment views placed in the content view and
// recycled; the queries the text view asks; and the glides of moved text.
//
// Main thread only. The layout pass is guarded against re-entry: a pass
// started from inside a pass (a delegate callback) does nothing. The
// delegate is told of height, width and scroll changes after the pass.

// Range-for over a line iterator: yields each position `next()` gives.
template<class Owner>
class LinePositionCursor {
public:
    struct Sentinel {};
    explicit LinePositionCursor(Owner *owner) : m_owner(owner), m_value(owner->next()) {}
    const TextLinePosition &operator*() const { return *m_value; }
    const TextLinePosition *operator->() const { return &*m_value; }
    LinePositionCursor &operator++()
    {
        m_value = m_owner->next();
        return *this;
    }
    bool operator==(Sentinel) const { return !m_value; }

private:
    Owner *m_owner;
    std::optional<TextLinePosition> m_value;
};

class TextLayoutManager final : public TextStorageDelegate {
public:
    TextLayoutManager(TextStorage *textStorage, double lineHeightMultiplier, bool wrapLines, TextLayoutView *textView,
                      TextLayoutManagerDelegate *delegate, TextLayoutManagerRenderDelegate *renderDelegate = nullptr,
                      InvisibleCharactersDelegate *invisibleCharacterDelegate = nullptr);
    ~TextLayoutManager() override;
    TextLayoutManager(const TextLayoutManager &) = delete;
    TextLayoutManager &operator=(const TextLayoutManager &) = delete;

    // While true, a pending full relayout no longer retypesets every
    // visible line (set while a pane divider is dragged).
    static bool suppressResizeForceLayout;
    static constexpr double kDefaultVerticalLayoutPadding = 150;

    // --- Properties ---
    TextLayoutManagerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(TextLayoutManagerDelegate *delegate) { m_delegate.reset(delegate); }
    double lineHeightMultiplier() const { return m_lineHeightMultiplier; }
    bool wrapLines() const { return m_wrapLines; }
    void setWrapLines(bool wrap);
    double wrapIndentUnit() const { return m_wrapIndentUnit; }
    void setWrapIndentUnit(double unit);
    LineEnding detectedLineEnding() const { return m_detectedLineEnding; }
    void setDetectedLineEnding(LineEnding ending) { m_detectedLineEnding = ending; }
    bool isBatchingEdits() const { return m_isBatchingEdits; }
    void setBatchingEdits(bool batching) { m_isBatchingEdits = batching; }
    HorizontalEdgeInsets edgeInsets() const { return m_edgeInsets; }
    void setEdgeInsets(HorizontalEdgeInsets insets);
    TextOffset lineCount() const { return m_lineStorage.count(); }
    LineBreakStrategy lineBreakStrategy() const { return m_lineBreakStrategy; }
    void setLineBreakStrategy(LineBreakStrategy strategy);
    double verticalLayoutPadding() const { return m_verticalLayoutPadding; }
    TextLayoutManagerRenderDelegate *renderDelegate() const { return m_renderDelegate.get(); }
    void setRenderDelegate(TextLayoutManagerRenderDelegate *renderDelegate);
    InvisibleCharactersDelegate *invisibleCharacterDelegate() const { return m_invisibleCharacterDelegate.get(); }
    TextStorage *textStorage() const { return m_textStorage.get(); }
    void setTextStorage(TextStorage *storage) { m_textStorage.reset(storage); }

    LineStorage &lineStorage() { return m_lineStorage; }
    const LineStorage &lineStorage() const { return m_lineStorage; }
    TextAttachmentManager &attachments() { return m_attachments; }
    MarkedTextManager &markedTextManager() { return m_markedTextManager; }
    ViewReuseQueue<LineFragmentView, ObjectId> &viewReuseQueue() { return m_viewReuseQueue; }
    LineFragmentRenderer &lineFragmentRenderer() { return m_renderer; }
    const std::unordered_set<ObjectId> &visibleLineIds() const { return m_visibleLineIds; }
    bool needsLayout() const { return m_needsLayout; }
    const std::unordered_map<ObjectId, FragmentGlide> &fragmentGlides() const { return m_fragmentGlides; }
    const std::optional<VerticalGlide> &verticalGlide() const { return m_verticalGlide; }
    std::function<void()> onVerticalGlide;
    // Asked on a frame of the vertical glide to move what is drawn from
    // `fromY` down (document coordinates) by `dy` (whole points) and to
    // redraw what that move drags along; the rows the glide moves are then
    // not drawn again. Returns false when it cannot, and they are.
    // `thresholdY` is the glide's.
    std::function<bool(double thresholdY, double fromY, double dy)> moveGlidingPixels;
    int transactionCounter = 0;
    bool isInTransaction() const { return transactionCounter > 0; }
    TextLayoutView *layoutView() const { return m_layoutView.get(); }
    void setLayoutView(TextLayoutView *view) { m_layoutView.reset(view); }
    FragmentViewHost *fragmentView() const { return m_fragmentView.get(); }
    void setFragmentView(FragmentViewHost *view) { m_fragmentView.reset(view); }
    double maxLineWidth() const { return m_maxLineWidth; }
    void setMaxLineWidth(double width) { m_maxLineWidth = width; }

    // The width lines are typeset to: the viewport width less the insets
    // when wrapping, else the largest finite double.
    double maxLineLayoutWidth() const;
    // The viewport width less the insets, whatever wrapLines says.
    double wrapLinesWidth() const;

    // --- Lines ---
    // Builds the lines from the text storage when there are none yet.
    void prepareTextLines();
    // Drops every line, view, marked range and the widest line, then
    // rebuilds the lines from the text storage.
    void reset();
    // The estimated height of one line (cached).
    double estimateLineHeight();
    double estimatedHeight();

    // --- Edits and invalidation ---
    void textStorageDidProcessEditing(TextStorage &storage, const TextStorageEditing &editing) override;
    void applyBatchedEdits(const std::vector<BatchedEdit> &edits);
    void setNeedsLayout();
    // Marks the lines touching `range` for typesetting. `keepingShapes`:
    // only attributes changed there, the lines' text is as it was.
    void invalidateLayoutForRange(TextRange range, std::optional<TextOffset> documentLength = std::nullopt, bool keepingShapes = false);
    void repairLayoutIfBroken();

    // --- Queries ---
    class YPositionIterator;
    class RangeIterator;
    YPositionIterator visibleLines();
    YPositionIterator linesStartingAt(double minY, double maxY);
    RangeIterator linesInRange(TextRange range);
    std::optional<TextLinePosition> textLineForOffset(TextOffset offset);
    std::optional<TextLinePosition> textLineForIndex(TextOffset index);
    std::optional<TextLinePosition> textLineForPosition(double y);
    std::optional<TextOffset> textOffsetAtPoint(QPointF point);
    std::optional<QRectF> rectForOffset(TextOffset offset);
    std::vector<QRectF> rectsFor(TextRange range);
    std::optional<QPainterPath> roundedPathForRange(TextRange range, double cornerRadius);
    double characterXPosition(const LineFragment &fragment, TextOffset offset);
    std::optional<std::pair<FragmentContent, ContentPosition>> fragmentContentForOffset(TextOffset offset);
    std::optional<VisiblePosition> determineVisiblePosition(const std::optional<TextLinePosition> &position);

    // --- Fragment glides ---
    double startFragmentGlide(TextOffset lineOffset, TextOffset splitOffset, double delta);
    bool advanceFragmentGlides(double k);
    std::optional<double> fragmentGlideOffset(TextOffset offset);
    double movementGlideBase() const;

    // --- Vertical glide ---
    void armVerticalGlide(double thresholdY, double offsetY);
    // The drawn offset the glide would have after armVerticalGlide(_, offsetY).
    double drawnOffsetAfterArming(double offsetY) const;
    bool advanceVerticalGlide(double k);
    double verticalGlideOffset(double restY) const;
    double verticalGlideOffset() const { return m_verticalGlide ? m_verticalGlide->offsetY : 0; }
    bool anyVerticalGlideActive() const { return m_verticalGlide.has_value(); }
    double verticalGlideBase() const { return m_verticalGlide ? m_verticalGlide->base : 0; }

    // --- Layout pass ---
    // Typesets and places the lines that meet `rect` (default: the
    // delegate's visible rect) widened by the vertical layout padding.
    void layoutLines(std::optional<QRectF> rect = std::nullopt);
    // A forced layout of the visible lines, now, after an edit moved them:
    // every fragment view is placed afresh, but a line whose text,
    // attributes and width did not change keeps its typesetting (shaping
    // the screen again would cost a key many milliseconds).
    void forceLayoutKeepingTypesetting();

    // Counters for tests and benchmarks: lines typeset by layout passes,
    // and shown lines the passes walked over.
    std::size_t typesetCount() const { return m_typesetCount; }
    std::size_t walkedLineCount() const { return m_walkedLineCount; }

private:
    // The last rounded paths made, by the outline they round: a bracket
    // pair's emphases ask for the same paths again on every key typed on
    // another line, and rounding is most of their cost.
    struct RoundedPath {
        std::vector<QPointF> points;
        double cornerRadius = 0;
        QPainterPath path;
    };
    std::vector<RoundedPath> m_roundedPaths;
    std::size_t m_nextRoundedPath = 0;

    friend class TextAttachmentManager;
    friend class YPositionIterator;
    friend class RangeIterator;

    // Edits
    void applyEdit(TextOffset location, TextOffset removedLength, const std::u16string &inserted, TextOffset documentLength);
    void removeLayoutLines(TextRange range);
    void insertNewLines(std::u16string_view text, TextOffset offset);
    void insertNewLine(std::u16string_view piece, TextOffset offset);
    void normalizeLineBreak(TextOffset position);
    void rebuildIfOutOfStep();

    // Queries
    std::optional<VisiblePosition> determineVisiblePositionRecursively(VisiblePosition position, int depth);
    std::optional<QRectF> endOfTextRect();

    // Glides
    void applyFragmentGlide(TextLine &line, const FragmentGlide &glide);
    void clearFragmentGlide(TextLine &line);
    // `line`'s first fragment as a glide moves it: the view showing it, its
    // frame before this step and the x it rests at. None when the line has
    // no fragment or it is not shown.
    struct GlidingFragment {
        LineFragmentView &view;
        LineFragment &fragment;
        QRectF oldFrame;
        double restX;
    };
    std::optional<GlidingFragment> glidingFragment(TextLine &line);
    // An iterator's next visible line: the line `first` finds in the line
    // storage when none was found yet, else the one after `current` while
    // `within` holds for it. Kept in `current`.
    template <class First, class Within>
    std::optional<VisiblePosition> nextVisibleLine(std::optional<VisiblePosition> &current, First first, Within within);
    // `pixelsMoved`: what is drawn was moved along, so the fragment views
    // take their places without marking anything.
    void repositionForVerticalGlide(bool pixelsMoved = false);

    // Layout pass
    std::pair<double, double> layoutLine(const VisiblePosition &line, TextStorage &storage, double minY, double maxY, double width,
                                         std::unordered_set<ObjectId> &usedFragmentIds, bool typeset = true);
    void layoutFragmentView(const VisiblePosition &line, const FragmentStorage::TextLinePosition &fragment, double yPos);
    bool repositionFragmentViews(const VisiblePosition &line, double minY, double maxY, bool pixelsMoved = false);
    QPointF fragmentViewOrigin(const LineFragment &fragment, double restY) const;
    FragmentViewHost *fragmentHost() const;
    void markFramesInFragmentView(const QRectF &oldFrame, const QRectF &newFrame);
    // Long lines typeset straight from the storage: carried over each edit
    // of a transaction, then told the storage's revision after it. A line
    // an edit cannot be carried over is marked for layout.
    void rememberDeferredLine(const std::shared_ptr<TextLine> &line);
    // Long wrapped lines, wrapped block by block (Typesetter::wrapsLazily).
    // The pass wraps the blocks that meet [minY, maxY) and keeps in place
    // what the view shows as estimates turn into rows: the first exact row
    // in [top, bottom), else the text estimated at the top. The answer is
    // how far the view must scroll to keep it so.
    struct LazyAnchor {
        TextOffset offset = 0; // line-relative
        double y = 0;          // where its row's top must stay
        bool aboveView = false; // the whole line lies above the view
    };
    std::optional<LazyAnchor> lazyAnchor(const TextLinePosition &line, double top, double bottom) const;
    double layOutLazyRows(const TextLinePosition &line, const std::optional<LazyAnchor> &anchor, double heightBefore, double minY, double maxY);
    double placeLazyRows(const VisiblePosition &line, double minY, double maxY, std::unordered_set<ObjectId> &usedFragmentIds);
    // Wraps the estimated block of a lazily wrapped line holding `offset`
    // (a query's), telling the delegate of the height it changed.
    void wrapLazyBlockAt(TextOffset offset);
    void typesetLine(const TextLinePosition &line, TextStorage &storage, double width);
    // `final`: the storage holds the text after this very edit (not one of
    // a batch), so a line may be carried over an edit inside it.
    void carryDeferredLines(TextRange removed, TextOffset insertedLength, bool final = false);
    void acceptDeferredRevision(std::uint64_t revision);
    // Long lines laid out with estimated character widths
    // (Typesetter::usesEstimatedWidths): the characters are measured in
    // short slices on the engine's clock, then those lines are typeset
    // again.
    void settleEstimatedWidthsLater();
    void settleEstimatedWidths();

    WeakRef<TextLayoutManagerDelegate> m_delegate;
    double m_lineHeightMultiplier;
    bool m_wrapLines;
    double m_wrapIndentUnit = 0;
    LineEnding m_detectedLineEnding = LineEnding::lineFeed;
    bool m_isBatchingEdits = false;
    HorizontalEdgeInsets m_edgeInsets;
    LineBreakStrategy m_lineBreakStrategy = LineBreakStrategy::word;
    double m_verticalLayoutPadding = kDefaultVerticalLayoutPadding;
    WeakRef<TextLayoutManagerRenderDelegate> m_renderDelegate;
    TextAttachmentManager m_attachments;
    WeakRef<InvisibleCharactersDelegate> m_invisibleCharacterDelegate;
    WeakRef<TextStorage> m_textStorage;
    LineStorage m_lineStorage;
    MarkedTextManager m_markedTextManager;
    ViewReuseQueue<LineFragmentView, ObjectId> m_viewReuseQueue;
    LineFragmentRenderer m_renderer;
    std::unordered_set<ObjectId> m_visibleLineIds;
    bool m_needsLayout = false;
    std::unordered_map<ObjectId, FragmentGlide> m_fragmentGlides;
    std::optional<VerticalGlide> m_verticalGlide;
    bool m_inLayoutPass = false;
    WeakRef<TextLayoutView> m_layoutView;
    WeakRef<FragmentViewHost> m_fragmentView;
    double m_maxLineWidth = 0;
    std::optional<double> m_estimatedLineHeight;
    std::size_t m_typesetCount = 0;
    std::size_t m_walkedLineCount = 0;
    bool m_placeEveryLine = false;
    std::vector<std::pair<std::weak_ptr<TextLine>, std::weak_ptr<DeferredLineText>>> m_deferredLines;
    // Lines carried over an edit inside them: the edit's invalidation
    // leaves their layout be.
    std::unordered_set<const TextLine *> m_carriedLines;
    std::shared_ptr<EngineTimer> m_settleTimer;

    // What the last pass left, so that a pass after an invalidation of a
    // few lines alone (colours that changed, a key inside a line) lays out
    // those lines and does not walk every shown line: it may when nothing
    // else changed since (the band, the width, the lines' places and
    // heights, a length other than by an edit inside a line, any other
    // line's mark), no glide or attachment moves what the walk would place,
    // and the lines keep their heights.
    struct MarkedSincePass {
        bool valid = false; // the last pass could be followed so
        bool overflow = false; // more marked than kept
        double minY = 0;
        double maxY = 0;
        double width = 0;
        std::uint64_t lineChanges = 0; // the lines' changes() then, and those of edits inside a line
        std::uint64_t layoutMarks = 0; // TextLine::layoutMarkCount() then
        std::uint64_t marksMade = 0; // by invalidateLayoutForRange since
        // The lines marked (compared, never followed) by their offsets,
        // and the fragments they dropped, whose views go once they are
        // typeset again.
        std::vector<std::pair<TextOffset, const TextLine *>> lines;
        std::vector<ObjectId> droppedFragments;
        // The lone row each marked line of one row dropped: the line's new
        // row is compared with it, to draw only where they differ.
        std::vector<std::pair<const TextLine *, std::shared_ptr<LineFragment>>> droppedRows;
        // Edits inside a line since: the lines starting after this offset
        // moved along the text (not on the screen).
        std::optional<TextOffset> shiftedAfter;
    };
    MarkedSincePass m_markedSincePass;
    void markLineForLayout(const TextLinePosition &line, bool keepingShapes = false);
    // An edit at `location` inside the line starting at `lineStart` moved
    // the text after it by `delta` and made `lineChanges` changes to the
    // lines, none of a line's place or height.
    void noteEditInsideLine(TextOffset lineStart, TextOffset location, TextOffset delta, std::uint64_t lineChanges);
    // The marked lines the pass over [minY, maxY) may lay out alone, in
    // order, when it may.
    std::optional<std::vector<VisiblePosition>> linesToLayOutAlone(double minY, double maxY, double width, bool forceLayout);
    void rememberPass(double minY, double maxY, double width, bool placedLazyRows);
    // Tells the rows of the lines below `above`, down to `maxY`, the
    // offsets their lines start at now.
    void noteShownRowOffsetsBelow(const TextLinePosition &above, double maxY);

public:
    // Iterators over visible lines, yielding line positions in order.
    class YPositionIterator {
    public:
        YPositionIterator(TextLayoutManager *manager, double minY, double maxY) : m_manager(manager), m_minY(minY), m_maxY(maxY) {}
        std::optional<TextLinePosition> next();
        std::optional<VisiblePosition> nextVisible();
        std::optional<VisiblePosition> currentPosition;

        using Cursor = LinePositionCursor<YPositionIterator>;
        Cursor begin() { return Cursor(this); }
        Cursor::Sentinel end() const { return {}; }

    private:
        WeakRef<TextLayoutManager> m_manager;
        double m_minY;
        double m_maxY;
    };

    class RangeIterator {
    public:
        RangeIterator(TextLayoutManager *manager, TextRange range) : m_manager(manager), m_range(range) {}
        std::optional<TextLinePosition> next();
        std::optional<VisiblePosition> nextVisible();
        std::optional<VisiblePosition> currentPosition;

        using Cursor = LinePositionCursor<RangeIterator>;
        Cursor begin() { return Cursor(this); }
        Cursor::Sentinel end() const { return {}; }

    private:
        WeakRef<TextLayoutManager> m_manager;
        TextRange m_range;
    };
};

} // namespace wordloom
