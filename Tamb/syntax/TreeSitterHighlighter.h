#pragma once

#include "syntax/BackgroundParser.h"
#include "syntax/CaptureColors.h"
#include "syntax/CombinedGroups.h"
#include "syntax/QueryCompiles.h"
#include "syntax/DocumentFacts.h"
#include "syntax/DocumentLocals.h"
#include "syntax/DocumentParsers.h"
#include "syntax/DocumentTree.h"
#include "syntax/EmbeddedBlocks.h"
#include "syntax/FirstScreenPlain.h"
#include "syntax/FoundInjectionList.h"
#include "syntax/ExtraColoringSpans.h"
#include "syntax/GlideColorTable.h"
#include "syntax/HighlightPasses.h"
#include "syntax/HighlighterWork.h"
#include "syntax/HighlightView.h"
#include "syntax/HighlighterLanguage.h"
#include "syntax/InjectedTreeCache.h"
#include "syntax/InjectionBlockList.h"
#include "syntax/InjectionPrewarm.h"
#include "syntax/Injections.h"
#include "syntax/Locals.h"
#include "syntax/ParseSchedule.h"
#include "syntax/ProvisionalParse.h"
#include "syntax/PatchColors.h"
#include "syntax/ReferenceDefinitionList.h"
#include "syntax/SpanCollection.h"
#include "syntax/SyntaxTree.h"
#include "syntax/TextBlocks.h"
#include "syntax/TreeRelease.h"
#include "syntax/TreeWindow.h"
#include "syntax/UnsettledEdit.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomLanguages/TreeSitterQuery.h"

#include <filesystem>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tamb {
struct SyntaxTheme;
class Clock;
class DispatchQueue;
class WorkItem;
}

namespace tamb::syntax {

class BackgroundParser;
class QueryPredicates;

// A tab's saved parse, reused when the tab is shown again with the same
// text. Its tree is a private copy: nothing edits it.
struct CachedParse {
    int64_t length = 0;
    // The grammar the tree and the starts come from: the same text coloured
    // as another language since (a file that follows a move to another
    // name, or shown before its language was known) cannot build on them,
    // whose states mean nothing in this grammar's tables.
    const TSLanguage *grammar = nullptr;
    // Which text the tree belongs to: the owner's version stamp of it when
    // the owner keeps one (equal stamps are the same text, and checking
    // them costs nothing on a tab switch), else a hash of the text.
    std::optional<uint64_t> textVersion;
    int64_t textHash = 0;
    std::shared_ptr<const SyntaxTree> tree;
    std::optional<LocationSet> localLocations;
    std::optional<LocalsCarry> localsCarry;
    // A long text parsed in windows: the part of it the tree covers (none:
    // all of it), the starts of its top-level constructs that later windows
    // are found from, and whether it was edited since they were found. A
    // parse whose tree was let go keeps the starts alone (no tree).
    std::optional<TSRange> window;
    std::shared_ptr<const std::vector<int64_t>> topLevelStarts;
    bool editedSinceWholeParse = false;
};

int64_t textHash(const TextSource &text);

// The matches of a query over a band of a tree (`range` of a text of
// `textLength` units): every match that meets the band and some past it, up
// to 32,768 units past its end (or the end of the top-level construct
// there), walked from the deepest node holding the band, its children that
// start past the band left out. Each is handed to `take`; the walk may take
// back what it handed on since `taken()` said a count, through `dropFrom`.
// `narrower`, when set, gives the query's patterns that matter to the sink
// alone, tried when one of the others would make the walk visit every child.
// No match starts more than `kBandMatchDepth` levels below the node the walk
// starts from: a query cursor keeps a match in progress for every enclosing
// node of a nest, so a nest thousands of levels deep costs it the square of
// its depth. What lies below that depth meeting the band is handed to
// `plain` (the extent of each node one level past it), matches that would
// start there being unknown: the sink shows it plain, never coloured by the
// matches above it alone. `visited`, when set, counts the nodes the
// cursors of the walk entered.
inline constexpr uint32_t kBandMatchDepth = 96;
struct BandMatchSink {
    std::function<void(const TSQueryMatch &)> take;
    std::function<size_t()> taken;
    std::function<void(size_t)> dropFrom;
    std::function<wordloom::QueryHandle()> narrower;
    std::function<void(TextRange)> plain;
    uint64_t *visited = nullptr;
};
void walkBandMatches(const wordloom::QueryHandle &query, const TSTree *tree, int64_t textLength, TextRange range,
                     const BandMatchSink &sink);

// The resolved spans of a window of a tree, in painting order: every span
// that meets the window, and some past it. The query runs from the deepest
// node holding the window (its children that start past the window are
// left out) and stops 32,768 units past its end (or at the end of the
// top-level construct there).
std::vector<ResolvedSpan> hostSpans(const wordloom::QueryHandle &query, const QueryPredicates &predicates,
                                    const CaptureColorTable &colors, const TSTree *tree, const TextSource &text,
                                    TextRange range, const LocationSet *localLocations);
// Compiles now the copy of `query` that keeps only the patterns `colors`
// colours, which a band's walk takes when one of the others would make it
// visit every child of a long node (a module's statements): the first
// band of such a file would otherwise compile it on the main thread. Only
// for a query whose matches stay within their root (the walk never wants
// the copy of another). Kept per query and colour table, as the walk keeps it.
void prepareColouringPatterns(const wordloom::QueryHandle &query, const TSLanguage *grammar, const CaptureColorTable &colors);

// The lines around an edit (at `location`, `newLength` units inserted)
// that hold everything the edit changed in the tree, for `carryAcrossWindow`;
// none when they exceed 4,096 units. `knownChanges`, when given, are
// `changedRanges` between the trees, asked for already.
std::optional<TextRange> localsPatchWindow(const TSTree *oldTree, const TSTree *newTree, const TextSource &text,
                                          int64_t location, int64_t newLength, const std::vector<TSRange> *knownChanges = nullptr);

// Colours one text view from tree-sitter parses: configures the language,
// parses off the main thread (synchronously for small edits), colours what
// is visible and keeps the tree in step with edits. Main thread only; its
// background work hands results back through the main queue, where a
// generation check accepts or drops them.
class TreeSitterHighlighter {
public:
    // The parse of a text that no view shows, kept across its edits.
    class IncrementalSpans;

    // The colours of a whole text that no view shows, computed once: host
    // spans in painting order, then those of its injected languages (and of
    // make `define` bodies). Empty when nothing can be coloured. Safe on any
    // thread: it parses with a parser of its own and shares only the
    // locked query caches.
    static std::vector<ResolvedSpan> highlightSnippet(std::u16string_view text, const std::filesystem::path &url,
                                                      const SyntaxTheme &theme);

    TreeSitterHighlighter(std::weak_ptr<HighlightView> view, std::optional<std::filesystem::path> url, bool dark,
                          std::optional<wordloom::TreeSitterLanguage> languageOverride,
                          QueryCompiles compiles = QueryCompiles::Here);
    ~TreeSitterHighlighter();
    TreeSitterHighlighter(const TreeSitterHighlighter &) = delete;
    TreeSitterHighlighter &operator=(const TreeSitterHighlighter &) = delete;

    // Re-points the highlighter at a new text: reuses the cached parse when
    // its length and hash match, else parses in the background (with a
    // provisional prefix parse for very large texts). `completion` runs
    // once the tree is installed, unless a later prepare overtook it.
    void prepare(std::u16string text, std::optional<std::filesystem::path> url, bool dark,
                 std::optional<wordloom::TreeSitterLanguage> languageOverride, int64_t focusOffset,
                 const std::optional<CachedParse> &cachedParse, std::function<void()> completion);
    // The same for a text read through `text`, which the background parse
    // reads on its own thread (a storage's snapshot): the language is found
    // from its first and last lines, the provisional parse reads its
    // prefix, and nothing copies the whole text. A cached parse without a
    // stamp is checked against a hash of the text here.
    void prepare(std::shared_ptr<const TextSource> text, std::optional<std::filesystem::path> url, bool dark,
                 std::optional<wordloom::TreeSitterLanguage> languageOverride, int64_t focusOffset,
                 const std::optional<CachedParse> &cachedParse, std::function<void()> completion);
    // The longest text the highlighter colours; a longer one shows plain.
    static constexpr int64_t maxColouredLength = HighlighterLanguage::maxColouredLength;
    // The same for a text longer than maxColouredLength: it is not parsed,
    // so nothing of it but its being too long is needed.
    void prepareUncoloured(std::optional<std::filesystem::path> url, bool dark,
                           std::optional<wordloom::TreeSitterLanguage> languageOverride, std::function<void()> completion);
    // The current parse as a cached parse (a copy of the tree), or none.
    // A long text's window goes with its span and the text's top-level
    // starts, and a tree let go leaves the starts alone: given back, either
    // colours the part of the text around the focus at once.
    // `textVersion`, when given, is the owner's stamp of the text shown:
    // it stands in for a hash of the whole text, and `prepare` then trusts
    // its caller to hand the parse back only to a text of the same stamp.
    std::optional<CachedParse> cachedParse(std::optional<uint64_t> textVersion = std::nullopt) const;

    void beginInitialHighlight(std::optional<std::filesystem::path> url, bool dark);
    // The first colouring taken from a parse of the same text made elsewhere
    // (another pane's editor of the file) in place of a parse of its own:
    // a tree from a whole parse of a text with an error in it reparses far
    // more slowly on every key than the other editor's tree, which took the
    // error in an edit. False, changing nothing, when the first parse is no
    // longer pending or the parse is of another length.
    bool adoptInitialParse(const CachedParse &parse);
    void setDark(bool dark);
    void setLanguageOverride(std::optional<wordloom::TreeSitterLanguage> languageOverride,
                             std::optional<std::filesystem::path> url, bool dark);
    void fontDidChange();
    void resetPassState();
    // Starts the glide colouring afresh (the coordinator, when a live
    // scroll starts).
    void clearGlideColoredRange() { m_passes.clearGlideColoredRange(); }

    void highlight(bool force, bool initial, bool syncParse);
    void highlightIfNeeded();
    // Before an edit is applied: edits the tree in place.
    void noteTextEdit(TextRange range, std::u16string_view replacement, const TextSource &oldText);
    // After it: incremental reparse and recolour. True when it reparsed.
    bool applyPendingIncrementalEdit();
    // The same for typing, with the visible lines first: the incremental
    // reparse, then the visible lines coloured from the locals and the
    // injection blocks moved across the edit. What the edit may have
    // changed beyond those (found from the trees' changed ranges) waits for
    // `settleEdit`, which the caller runs on a later turn and which the
    // next edit, and any pass or question that reads the locals or the
    // injection blocks, runs first. True when it reparsed.
    bool applyPendingEditVisibleFirst();
    // Brings the locals and injection blocks of an edit applied visible
    // first up to date with the new tree, and colours the visible lines
    // again with them. Does nothing when no edit waits.
    void settleEdit();
    bool editUnsettled() const { return m_unsettled.waiting(); }
    void reparseInline();
    void recolorLinesAround(int64_t offset, int offsetLinesBefore, int offsetLinesAfter);
    void handleViewportChange();
    // Colours the strip a scroll has just exposed into the glide table.
    void collectGlideColors();
    const GlideColorTable &glideColors() const { return m_passes.glideColors(); }
    // Compiles the queries of the languages of files about to be opened,
    // off the main thread. Returns at once. `shown`: the files are about to
    // be on screen; the copy of the highlights query that the first band's
    // walk may want (`prepareColouringPatterns`) is compiled too.
    static void prewarm(const std::vector<std::filesystem::path> &paths, bool shown = false);
    // Blocking, for a worker: what a highlighter of the file would compile
    // on the main thread as it is made (its language's queries) and as its
    // first band is walked (the copies `prepareColouringPatterns` makes).
    static void compileQueriesForFile(const std::filesystem::path &path);
    void colorRange(TextRange range, bool invalidateLayout);
    std::optional<TextRange> colorableRange(bool wholeStart) const;
    // While one lives, the passes parse on the main thread no embedded text
    // of a plain block longer than `kGlideInjectedLength` units that the
    // background can parse (at most `kMaxOnDemandInjectedLength`): such a
    // block shows plain (its host's colours), its parse goes to the
    // background at once, and the pass is made again once its tree is
    // kept. For the first colouring of a text just shown, which its first
    // frame waits for: a paragraph of Markdown 20,000 units long took that
    // frame tens of milliseconds to parse.
    class FirstScreenColouring {
    public:
        explicit FirstScreenColouring(TreeSitterHighlighter &highlighter) : m_highlighter(highlighter)
        {
            m_highlighter.m_firstScreen.enter();
        }
        ~FirstScreenColouring() { m_highlighter.m_firstScreen.leave(); }
        FirstScreenColouring(const FirstScreenColouring &) = delete;
        FirstScreenColouring &operator=(const FirstScreenColouring &) = delete;

    private:
        TreeSitterHighlighter &m_highlighter;
    };
    // The range a pass left long blocks plain in, until it is made again.
    const std::optional<TextRange> &passLeftPlain() const { return m_firstScreen.leftPlain(); }

    // Questions about the syntax at a point, answered from a tree that
    // matches the current text only (false or none otherwise); the root
    // text is never parsed for them. Main thread.
    // Inside a comment, of the document or of an injected block (parsed on
    // demand when it is at most 100,000 units, else only from the cache).
    bool isInComment(int64_t offset);
    // The capture name of the colour a pass paints last at the offset.
    std::optional<std::string> captureNameAt(int64_t offset);
    bool isDefinitionNameAt(int64_t offset) const;
    // The module path under the offset in an import, export, require or
    // dynamic import, without its quotes.
    std::optional<TextRange> importTargetAt(int64_t offset) const;
    bool hasLanguage() const { return m_language.codeLanguage().has_value(); }

    // A range's text with its colours, for rich copy: colours relative to
    // the range's start, painted in list order (a later one wins), and the
    // markdown emphasis faces (1 italic, 2 bold, 3 both). The caller sets
    // the view's font. Nothing when the range is empty after clipping,
    // without a view, or (outside diff mode) without a tree that matches
    // the text. Embedded texts are parsed on demand up to
    // `kMaxOnDemandInjectedLength` units, longer ones only from a kept tree. Main
    // thread.
    struct AttributedText {
        std::u16string text;
        std::vector<SpanCollector::Span> colors;
        std::vector<EmphasisRun> emphasis;
    };
    std::optional<AttributedText> attributedStringFor(TextRange range);
    // In diff mode: each added or removed line the range touches, with
    // its line break, and the diff's added or removed colour at alpha 0.05
    // to draw behind it. Empty outside diff mode, without a view or
    // without the diff line services.
    std::vector<ColorSpan> diffColorSpans(TextRange range) const;
    // Whether diffColorSpans can give any: a painter asks before it works
    // out the range to ask for.
    bool tintsDiffLines() const { return m_language.diffMode() && diffLineServices && diffLineServices->classifier; }

    // An embedded text as parsed, with the offsets of its local names.
    using InjectedTree = syntax::InjectedTree;
    // Adds the colours of the embedded languages that meet `range`: plain
    // blocks, then each language's combined group and the blocks nested in
    // it. Embedded texts longer than `maxSyncLength` are coloured only when
    // a tree for them is already kept.
    void colorInjections(TextRange range, ColorTarget &target, int64_t maxSyncLength);
    void colorCombinedGroup(const std::string &language, const CombinedGroup &group, TextRange range, ColorTarget &target,
                            int64_t maxSyncLength);
    const std::vector<InjectionBlock> &ensureInjectionBlocks();
    // The blocks as held: from the block list's pending move's `from` on,
    // when there is one, they and their index's running ends are its
    // `shift` units further on than they say.
    const std::vector<InjectionBlock> &heldInjectionBlocks();
    void makeBlocksShift();
    // The blocks of `ensureInjectionBlocks` that meet `range` (share a
    // unit with it), in list order: found by a binary search over the
    // blocks by start, so a pass over a document of many blocks costs
    // only what meets it.
    std::vector<InjectionBlock> injectionBlocksMeeting(TextRange range);
    const std::map<std::string, CombinedGroup> &ensureCombinedGroups();

    // The highlighter's own colourings, for what the grammars' injections
    // miss. Each adds colours clipped to `range`; a pass calls them after
    // `colorInjections`, in the order of `colorExtras`, so they win where
    // they overlap. Embedded texts are parsed up to
    // `kMaxOnDemandInjectedLength` units, longer ones only from a kept tree. Each
    // does nothing for another document language, without a view, tree,
    // grammar, injector, query or theme colour. Main thread.
    // YAML: "${{ … }}" delimiters in the interpolation colour, the
    // expression between them as JavaScript.
    void colorWorkflowExpressions(TextRange range, ColorTarget &target);
    // SCSS: the "#{" and "}" of interpolations; the inside keeps the host's.
    void colorScssInterpolations(TextRange range, ColorTarget &target);
    // Make: variable references inside `define` bodies, as make.
    void colorMakeDefineExpansions(TextRange range, ColorTarget &target);
    // Markdown: reference links whose label the document defines.
    void colorReferenceLinks(TextRange range, ColorTarget &target);
    // JavaScript family: "@example" code in documentation comments, in
    // colours dimmed towards the comment colour.
    void colorJsdocExamples(TextRange range, ColorTarget &target);
    // All five, in pass order.
    void colorExtras(TextRange range, ColorTarget &target);
    // Markdown: the emphasis of inline blocks meeting `range`, clipped to
    // it, with bits 1 (italic) and 2 (bold). A block longer than
    // `maxSyncLength` counts only when its tree is already kept.
    std::vector<EmphasisRun> markdownEmphasisRuns(TextRange range, int64_t maxSyncLength);

    // Markdown: the emphasis of inline blocks meeting `range` as the faces
    // of the view's font that show it (exact flags, else bold, else
    // italic); empty when the font has no such faces.
    struct EmphasisFontRun {
        TextRange range;
        preview::TextFont font;
        friend bool operator==(const EmphasisFontRun &, const EmphasisFontRun &) = default;
    };
    std::vector<EmphasisFontRun> markdownEmphasisFontRuns(TextRange range, int64_t maxSyncLength);
    // Markdown: writes the view's font over `range` with the emphasis
    // faces over their runs, only where the target differs; this also
    // restores the plain font where emphasis went away.
    void applyMarkdownEmphasisFonts(TextRange range, TextAttributes &target, int64_t maxSyncLength);
    // The italic, bold and bold-italic faces of the view's font, made
    // again when the font changes; none without a view or a font.
    const preview::EmphasisFaces *emphasisFaces();

    // The injector of an embedded language name, built once per name for
    // the current theme; none for a name without grammar or query. The
    // "markdown_inline" injector leaves emphasis and strong text uncoloured
    // where the view's font has the face that shows them.
    const Injector *injectorFor(const std::string &name);
    // The same language dimmed towards the theme's comment colour, for code
    // examples inside documentation comments; cached beside the plain one.
    const Injector *mutedInjectorFor(const std::string &name);

    // Background parses of the embedded texts nearest the middle of the
    // view, one at a time, so that later passes find their trees kept.
    // Started by each full pass; each step waits 0.04 s on the clock and
    // defers while a scroll runs; a result for an older parse is dropped.
    // Only texts of at most `kMaxOnDemandInjectedLength` units, and a text
    // whose parse failed is not tried again for the same parse.
    void scheduleInjectionPrewarm(bool now = false);
    bool needsInjectionPrewarm();
    bool prewarmScheduled() const { return m_prewarm.scheduled(); }
    // The clock that times the steps and the queue that runs the parses
    // (by default the system clock and a serial queue of the highlighter's
    // own). For tests.
    void setPrewarmEnvironment(Clock &clock, std::shared_ptr<DispatchQueue> queue);
    // Whether a tree is kept for a plain block.
    bool hasInjectedTree(const InjectionBlock &block) const;
    // Copies of the combined groups' trees kept (with their texts and
    // locals), and their hand-over to a second highlighter over the same
    // text, which then colours the groups from them as they stand: an
    // incremental reparse of a group of broken code may recover otherwise
    // than a fresh parse, and the colours are those of the trees held.
    std::vector<DocumentFacts::CombinedGroupTree> combinedGroupTrees() const;
    void takeCombinedGroupTrees(std::vector<DocumentFacts::CombinedGroupTree> groups);

    // Every embedded block in document ranges (plain, combined and those
    // nested in combined groups), sorted by start, with the running
    // maximum of their ends for a binary search; built on first use after
    // each new tree.
    using EmbeddedBlock = syntax::EmbeddedBlock;
    using CommentInjectionIndex = syntax::CommentInjectionIndex;
    const CommentInjectionIndex &commentInjectionIndex();
    // The blocks that hold the offset (a block's end is outside it), in
    // index order.
    std::vector<EmbeddedBlock> commentInjectionsAt(int64_t offset);
    // The blocks nested in a language's combined group, in document
    // ranges: one piece per segment a block crosses. The group is parsed
    // now when it is at most `kMaxOnDemandInjectedLength` units.
    const std::vector<EmbeddedBlock> &documentNestedInjections(const std::string &language);

    // Unified-diff documents. Colours the visible lines (or, on an
    // initial pass, the first 12,000 units) in the view's storage.
    void highlightDiffText(bool initial);
    // Colours the whole lines of `range` by their diff line kinds onto the
    // target, then the changed words of their change block, when it holds
    // a removal, in the emphasis colours and a medium-weight font. Writes
    // only where the target differs. A storage target is bracketed in its
    // editing batch by the caller.
    void colorDiffLines(TextRange range, TextAttributes &target);
    // The runs of `range` whose present value is missing or differs from
    // `value`; a run starting where the previous one ended joins it.
    template <typename Value>
    static std::vector<TextRange> collectDifferingRuns(const std::vector<std::optional<Value>> &present, TextRange range,
                                                       const Value &value)
    {
        std::vector<TextRange> runs;
        for (std::ptrdiff_t i = 0; i < range.length; ++i) {
            const size_t index = static_cast<size_t>(i);
            if (index < present.size() && present[index] && *present[index] == value) continue;
            if (!runs.empty() && runs.back().end() == range.location + i) ++runs.back().length;
            else runs.push_back({range.location + i, 1});
        }
        return runs;
    }
    // The family chosen for the editor font ("editorFontName"), when one
    // is: the diff's changed words then use its bold face.
    std::optional<std::string> editorFontFamily;

    // The root of a tree that matches the current text, or none.
    // A long text's tree that covers only a window of it answers here
    // only for a range inside that window.
    std::optional<TSNode> syncedRootNode() const;
    std::optional<TSNode> syncedRootNodeFor(TextRange range) const;

    // State the host reads or sets.
    // What diff mode needs of the diff documents, which this library does
    // not link: the kinds of unified-diff lines and the diff palette.
    struct DiffLineServices {
        std::shared_ptr<const DiffLineClassifier> classifier;
        PatchPalette palette;
    };
    std::optional<DiffLineServices> diffLineServices;
    std::function<void()> onInitialHighlight;
    // Runs once a released tree is back and has coloured what is shown:
    // what asked the tree a question in the meantime got no answer.
    std::function<void()> onReleasedTreeRestored;
    bool preparedTextSwapped = false;
    bool didReparseInline = false;
    bool pendingSyncRecolor = false;
    bool isSmoothScrolling = false;
    bool isLiveColoring = false;

    // Read-only views of the state, for the host and tests.
    std::optional<wordloom::TreeSitterLanguage> languageID() const { return m_language.id(); }
    const wordloom::QueryHandle &query() const { return m_language.query(); }
    const wordloom::QueryHandle &localsQuery() const { return m_language.localsQuery(); }
    const wordloom::QueryHandle &injectionQuery() const { return m_language.injectionQuery(); }
    const CaptureColorTable &colorForCapture() const { return m_language.colorForCapture(); }
    const TSTree *tree() const { return m_tree.get(); }
    const TSTree *provisionalTree() const { return m_provisional.tree(); }
    int64_t provisionalLength() const { return m_provisional.length(); }
    int64_t parsedLength() const { return m_tree.parsedLength(); }
    int64_t parseGeneration() const { return m_schedule.generation(); }
    // Edits whose reparse ran past the key's budget and went to the
    // background, and whether one is on its way now.
    // Raised at every tree installed.
    uint64_t treeGeneration() const { return m_tree.generation(); }
    // How many replaced trees were freed off the main thread.
    int64_t treesReleasedInBackground() const;
    uint64_t editReparsesHandedOff() const { return m_schedule.editReparsesHandedOff(); }
    // What an edit's reparse may spend of the main thread's processor time
    // before it goes to the background (a key's costs a tenth of a
    // millisecond where the edit leaves the code whole; one that error
    // recovery has to go over again runs longer, and the key does not wait
    // on it). Tests that check the reparses' own trees lift it.
    static constexpr std::chrono::microseconds defaultEditReparseBudget{1000};
    std::chrono::microseconds editReparseBudget = defaultEditReparseBudget;
    bool editReparseHandedOff() const { return m_schedule.editReparseHandedOff(); }
    // What the provisional prefix parse of a large text may spend of the
    // main thread's processor time, so that the first frame is coloured,
    // before it goes on in the background (a slow grammar's prefix took a
    // quarter of a second there). Tests lift it or set it to nothing.
    static constexpr std::chrono::microseconds defaultProvisionalParseBudget{30000};
    std::chrono::microseconds provisionalParseBudget = defaultProvisionalParseBudget;
    // A long text's tree (one of more than `minReleasedLength` units) is
    // let go once nothing has edited it or asked it anything for
    // `idleTreeRelease`: its colours stay in the view's storage, and the
    // next edit, scroll or question parses the text afresh in the
    // background, keys not waiting on it. Edits made while that parse runs
    // are told to its tree when it lands, and an incremental reparse
    // brings it up to the text. Tests that wait on a release shorten it.
    static constexpr int64_t minReleasedLength = 400000;
    static constexpr std::chrono::milliseconds defaultIdleTreeRelease{4000};
    std::chrono::milliseconds idleTreeRelease = defaultIdleTreeRelease;
    bool treeReleased() const { return m_release.released(); }
    // While it is in use, a long text's tree covers a window of it: the
    // top-level constructs around what is shown, `windowMargin` units
    // either side, found from the last parse of the whole text. Edits in
    // it are reparsed as usual; a view that scrolls out of its inner part
    // (half a margin in from its ends) has a new window parsed in the
    // background, the colours on screen staying meanwhile. Once the edits
    // have settled (the idle release comes due), the whole text is parsed
    // once more in the background, to colour what is shown as the whole
    // text parses and to find the constructs' starts again; that tree is
    // let go as soon as it has. Only a whole tree answers for the whole
    // text; a question about a place outside the window gets none.
    static constexpr int64_t windowMargin = TreeWindow::margin;
    // The length above which a text is parsed in windows (tests that want
    // a long text's whole tree lift it).
    int64_t minWindowedLength = minReleasedLength;
    // The part of the text the tree held covers, when it covers a part.
    std::optional<TextRange> treeSpan() const;
    // Whether the parse that follows a release is on its way.
    bool restoringReleasedTree() const { return m_release.restoring(); }
    uint64_t idleTreeReleases() const { return m_release.idleReleases(); }
    // How many parses of the whole text were started in the background.
    uint64_t wholeParses() const { return m_schedule.wholeParses(); }
    std::optional<int64_t> pendingPrepareGen() const { return m_schedule.pendingPrepare(); }
    // Whether the language's queries are compiling on the compute queue: a
    // prepare on the main thread does not wait for them; the text stays
    // uncoloured until they land, and is then parsed and coloured.
    bool queriesPending() const { return m_language.queriesPending(); }
    // How many such compiles have landed here, installed or not.
    uint64_t queryLandings() const { return m_language.queryLandings(); }
    bool diffMode() const { return m_language.diffMode(); }
    bool dark() const { return m_dark; }
    const std::optional<LocationSet> &localLocations() const { return m_locals.locations(); }
    const std::optional<LocalsCarry> &localsCarry() const { return m_locals.carry(); }
    // How many edits kept their locals through the window check rather than
    // a run over the whole text.
    uint64_t localsKeptAcrossEdits() const { return m_work.localsKeptAcrossEdits(); }
    // How many times a pass searched the whole document on the main thread
    // for its injections, workflow expressions, SCSS interpolations, link
    // reference definitions or make `define` expansions (a background parse
    // finds them with its tree).
    uint64_t wholeDocumentSearches() const { return m_work.wholeDocumentSearches(); }
    // How many embedded texts were parsed on the main thread.
    uint64_t injectedParses() const { return m_work.injectedParses(); }
    uint64_t injectedUnitsParsedAfresh() const { return m_work.injectedUnitsParsedAfresh(); }
    // How many times a pass ran a combined group's colour query.
    uint64_t combinedGroupQueries() const { return m_work.combinedGroupQueries(); }
    // How many of those searched only the stretches a reparse of the
    // group's text left stale, keeping the rest of the spans shown.
    uint64_t combinedGroupPatches() const { return m_work.combinedGroupPatches(); }
    // How many units of combined groups' texts the searches for the blocks
    // nested in them covered.
    uint64_t nestedInjectionUnitsSearched() const { return m_work.nestedInjectionUnitsSearched(); }
    // How many found injections the carries across edits read; a key's
    // carry in place reads those keyed near what it changed alone.
    uint64_t injectionsReadByCarry() const { return m_work.injectionsReadByCarry(); }
    // How many found injections and blocks the carries in place moved one
    // by one (the move of those after a key is made where the next key's
    // carry reads).
    uint64_t injectionsMovedByCarry() const { return m_work.injectionsMovedByCarry(); }
    // How many times the index of the injection blocks was built over
    // every block (a key's carry moves it with the blocks).
    uint64_t injectionBlockIndexBuilds() const { return m_work.injectionBlockIndexBuilds(); }
    // How many blocks the checks for a prewarm to start read.
    uint64_t blocksReadForPrewarm() const { return m_prewarm.blocksRead(); }
    // How many times the locals query ran over a whole combined group on
    // this thread.
    uint64_t combinedGroupLocalsRuns() const { return m_work.combinedGroupLocalsRuns(); }
    // How many units of the document the combined groups were made of by
    // copying them from the document.
    uint64_t combinedGroupUnitsFromText() const { return m_combinedGroups.unitsFromText(); }
    // Segments of the combined groups a key's move made exact one by one
    // (those after the key move by a pending shift).
    uint64_t combinedSegmentsMoved() const { return m_combinedGroups.segmentsMoved(); }
    // How many units of the combined groups' texts were copied or compared
    // to take up a group's tree from before an edit.
    uint64_t combinedGroupUnitsRead() const { return m_work.combinedGroupUnitsRead(); }
    // How many settled edits carried the injections across again, beyond
    // the move made for the visible lines.
    uint64_t injectionsCarriedAtSettling() const { return m_work.injectionsCarriedAtSettling(); }
    std::optional<TextRange> lastFullPassRange() const { return m_passes.lastFullPassRange(); }
    // Blocks until the background parser is idle; then run the main queue.
    void waitForBackgroundParsesBlocking();

private:
    // `mayWait`: on the main thread, queries not compiled yet are compiled
    // on the compute queue and installed when they land.
    void configureLanguage(const std::optional<std::filesystem::path> &url, const TextSource *text, bool mayWait = false);
    void requestQueries(const wordloom::CodeLanguage &language);
    // The first steps of every prepare: the old tree goes, a new generation
    // begins, the language follows the text. Whether the text is coloured.
    bool beginPrepare(const TextSource &text, const std::optional<std::filesystem::path> &url, bool dark,
                      std::optional<wordloom::TreeSitterLanguage> languageOverride);
    void colorAllPlain();
    void resetTreeCaches();
    // `window`: the part of the text the tree covers, when not all of it.
    void installTree(SyntaxTree tree, std::optional<TSRange> window = std::nullopt);
    // Drops the tree and the passes and glide colours worked out from it,
    // for a parse from nothing in the `dark` appearance.
    void startOver(bool dark);
    // A tree reparsed from the text the highlighter already follows.
    void installTreeForSameText(SyntaxTree tree);
    void highlightVisible(bool initial);
    void reparseSync(bool initial);
    // `edited`: a copy of the tree with every edit since its parse told to
    // it, which the parse reuses; none parses the text from scratch.
    // `window`: only that part of the text is parsed.
    void reparseInBackground(bool initial, SyntaxTree edited = SyntaxTree(), std::optional<TextRange> window = std::nullopt);
    // A background parse landed after `missed` edits its text did not have.
    // Made to a tree held, they stay with it and the landed tree goes; made
    // while none was (a first parse, or a released tree coming back), they
    // are told to the landed tree, its window, locals and top-level starts,
    // and the tree is then reparsed as a key's edit would be (not all
    // kept: the text is parsed again).
    void landTreeBehindEdits(SyntaxTree tree, uint64_t missed, bool initial, std::optional<BackgroundParser::LocalsOutcome> locals);
    void startProvisionalParse(const std::shared_ptr<const TextSource> &text, int64_t focusOffset, int64_t generation);
    void colorFromProvisionalTree();
    void finishInitialHighlight();
    void collectHostColors(TextRange range, const TSTree *tree, ColorTarget &target);
    const LocationSet *localLocationsOnDemand(const TSTree *tree, const TextSource &text);
    std::optional<LocalsCarry> updateLocalsAfterEdit(const TSTree *oldTree, const TSTree *newTree, const TextSource &text,
                                                     const std::vector<TSRange> *knownChanges);
    std::vector<FoundInjection> carryFoundInjections(const std::vector<FoundInjection> &found, const std::tuple<int64_t, int64_t, int64_t> &edit,
                                                     const TSTree *newTree, const TextSource &text, const std::vector<TSRange> &changes,
                                                     CarriedListDelta *delta = nullptr);
    // A move of found injections not yet made is made whole by every
    // reader but the next key's carry (`makeFoundShift`).
    static void makeFoundShift(std::vector<FoundInjection> &found, std::optional<PendingShift> &shift);
    // The same moved in place across a replacement with no changes beyond
    // it (false, nothing changed, when the carry turns out otherwise): the
    // injections the stretch between the delta's prefix and suffix held
    // before go to `window`. `pending` is the move not yet made of `found`,
    // before and after; the injections after the stretch are moved by
    // adding to it.
    bool carryFoundInjectionsInPlace(std::vector<FoundInjection> &found, std::optional<PendingShift> &pending,
                                     const std::tuple<int64_t, int64_t, int64_t> &edit, const TSTree *newTree, const TextSource &text,
                                     CarriedListDelta &delta, std::vector<FoundInjection> &window);
    // Makes the injections before such a move again from those it made.
    static void uncarryFoundInjections(std::vector<FoundInjection> &carried, const CarriedListDelta &delta,
                                       std::vector<FoundInjection> window);
    void installFoundInjections(std::vector<FoundInjection> found);
    // Installs carried injections, making their blocks from `blocks`, the
    // blocks of the injections they were carried from, as `delta` tells,
    // and their index from `index`, those blocks' (when there is one).
    // `uncombined`, when known, is how many of `blocks` are not combined.
    void installCarriedInjections(std::vector<FoundInjection> carried, std::optional<PendingShift> carriedShift,
                                  std::vector<InjectionBlock> blocks, std::optional<PendingShift> blocksShift, const CarriedListDelta &delta,
                                  std::optional<InjectionBlockIndex> index, std::optional<size_t> uncombined);
    // What a background parse searches its tree and text for, and what it
    // found, taken with its tree (the passes then need not search the
    // whole document on the main thread).
    DocumentFactsQuery documentFactsQuery() const;
    void installDocumentFacts(DocumentFacts facts);
    SyntaxTree reparseEditedTree(const TextSource &text);
    // The view whose pending edit is to be reparsed, a visible-first edit
    // settled first; none (and no edit pending) when the view is gone.
    std::shared_ptr<HighlightView> viewForPendingEdit();
    // Windows: the one to parse for what is shown now (none: the whole
    // text), whether a range lies in the tree's window (and in its inner
    // part), and the window and the starts moved across an edit.
    std::optional<TextRange> windowForView() const;
    // A window's tree, from a saved parse that holds `focusOffset` or else
    // parsed here from its starts around it within a tab switch's budget.
    // False when neither serves.
    bool installSavedWindow(const CachedParse &parse, const TextSource &text, int64_t focusOffset);
    bool windowHolds(TextRange range, bool inner) const;
    // Something is on its way that builds on the tree or colours from it.
    bool treeBusy() const;
    // A whole tree of a long text, or a window that no longer holds what
    // is shown: the tree goes and a window around what is shown is parsed
    // in the background. While the tree is busy a later turn tries again.
    void scheduleWindowCheck();
    void windowCheckDue();
    // Idle release: every use of the tree puts the release off; when it
    // comes due with nothing in flight, the tree goes.
    void noteTreeUse() const;
    void scheduleIdleRelease(std::chrono::nanoseconds delay);
    void idleReleaseDue();
    bool releaseIdleTree();
    // Parses the text of a released tree in the background; does nothing
    // unless the tree was released.
    void restoreReleasedTree();
    // The locals carried across an edit of (a, b) by n units, before the
    // tree is told of it.
    void shiftLocalsForEdit(int64_t a, int64_t b, int64_t n);
    RGBColor plainColor() const;
    void applyAttributeRuns(HighlightView &view, const std::vector<RGBColor> &colors, int64_t start);
    // The stretch of `range` from the first to the last unit whose glide
    // colour (or emphasis) differs from what the view's storage holds.
    static std::optional<TextRange> glideColorsDiffering(const std::vector<GlideColorTable::Span> &spans, TextRange range,
                                                         const HighlightView &view);

    std::weak_ptr<HighlightView> m_view;
    bool m_dark = false;
    QueryCompiles m_compiles = QueryCompiles::Here;
    // The file of the text (empty: none), named in the colouring record
    // while a parse or a pass of it runs.
    std::string m_document;
    HighlighterLanguage m_language;

    DocumentParsers m_parsers;
    DocumentTree m_tree;
    ParseSchedule m_schedule;
    ProvisionalParse m_provisional;

    DocumentLocals m_locals;
    HighlighterWork m_work;

    HighlightPasses m_passes;

    // Embedded languages: the document's blocks (found on first use), the
    // injectors by name and the parsed embedded texts. Trees are keyed by
    // the block's start and language, never by a hash, so two blocks never
    // share a tree; all of it is dropped whenever the host tree changes.
    // `group`, for a combined group's key, is the group the text is of.
    InjectedTree *injectedTree(const InjectedTreeKey &key, const std::function<std::u16string()> &text,
                                     int64_t textLength, const Injector &injector, int64_t maxSyncLength,
                                     const CombinedGroup *group = nullptr);
    InjectedTree *injectedTree(const InjectionBlock &block, const Injector &injector, int64_t maxSyncLength);
    // The document's injection blocks, their stamp, pending move and index,
    // and how the last carried in place line up with those before.
    InjectionBlockList m_blockList;
    // The injections the blocks were made from, carried across edits.
    FoundInjectionList m_foundInjections;

    // An edit applied visible first, until it settles.
    UnsettledEdit m_unsettled;
    // The index of blocks carried across an edit as `delta` tells, made
    // from the index of the blocks they were carried from; none when it
    // must be built again.
    // `before` is the move not yet made of the index (and of the blocks
    // before the carry), `after` that of the index made and the blocks.
    static std::optional<InjectionBlockIndex> carriedBlockIndex(InjectionBlockIndex index, const std::vector<InjectionBlock> &blocks,
                                                                const CarriedListDelta &delta, int64_t before,
                                                                const std::optional<PendingShift> &after);
    CombinedGroups m_combinedGroups;
    std::map<std::string, std::unique_ptr<Injector>> m_injectors;
    // The parsed embedded texts, the edit since and the combined groups'
    // trees of an earlier text.
    InjectedTreeCache m_injectedTrees;
    // The combined groups' trees go to the earlier trees, those they
    // replace freed off this thread.
    void keepCombinedTrees();
    // A group's tree for `text` made from its earlier tree, or none when
    // there is none or the texts differ in more than a key's stretch. The
    // earlier text is made `text` where the two differ; `group`, when
    // given, is the group the text is of.
    std::optional<InjectedTree> combinedTreeFromEarlier(const std::string &language, const std::u16string &text,
                                                        const Injector &injector, const CombinedGroup *group);
    // The tree for `text` made from `earlier`, a tree of an earlier text of
    // the same embedded language, parsed again over the one stretch where
    // the two texts differ; none when they differ in more than a key's
    // stretch. `combined`: the text is a combined group's.
    std::optional<InjectedTree> treeFromEarlier(InjectedTree earlier, const std::u16string &text, const Injector &injector,
                                                const CombinedGroup *group, bool combined);
    // The group's earlier tree when the edits since left its text as it
    // was, or none.
    std::optional<InjectedTree> combinedTreeOfSameText(const std::string &language, const CombinedGroup &group);
    // The spans of a group's tree over `window` (in the group's text) made
    // from the shown spans an edit moved (`entry.shown`, with its stale
    // stretches): the moved ones kept, the stale stretches and what the
    // window gained searched. None when that is as much as the window.
    // `searched` is given the stretches searched again.
    std::optional<std::vector<ResolvedSpan>> shownSpansAfterEdit(const Injector &injector, const InjectedTree &entry, TextRange window,
                                                                 std::vector<TextRange> &searched);
    // Parses an embedded piece under (kind, start, language) with no
    // length limit; `prepare` may rewrite the piece's text.
    const InjectedTree *extraTree(const char *kind, TextRange piece, const Injector &injector,
                                  const std::function<std::u16string(std::u16string)> &prepare = {});
    void colorExtraTree(const InjectedTree &entry, const Injector &injector, int64_t shift, TextRange range,
                        ColorTarget &target);

    // The workflow expressions, SCSS interpolations and make `define`
    // expansions of the text.
    ExtraColoringSpans m_extraSpans;
    // Markdown's link reference definitions, carried across edits as the
    // injections are.
    ReferenceDefinitionList m_referenceDefinitions;
    // The definitions moved across `edit`, whose trees' changed ranges are
    // `changes`; none without definitions or edit.
    std::optional<std::vector<ReferenceDefinition>> carriedReferenceDefinitions(std::optional<std::vector<ReferenceDefinition>> definitions,
                                                                                const std::optional<std::tuple<int64_t, int64_t, int64_t>> &edit,
                                                                                const TSTree *newTree, const TextSource &text,
                                                                                const std::vector<TSRange> &changes) const;

    std::optional<preview::EmphasisFaces> m_emphasisFacesCache;

    // The injection prewarm: a chain of steps, at most one parse in flight.
    void injectionPrewarmFired(int64_t generation, uint64_t treeGeneration);
    void prewarmNextInjection(int64_t generation, uint64_t treeGeneration);
    void storePrewarmedInjection(SyntaxTree tree, int64_t generation, uint64_t treeGeneration, const InjectedTreeKey &key,
                                 std::u16string text, LocationSet locals);
    InjectionPrewarm m_prewarm;
    // Of the first colouring of a text (FirstScreenColouring).
    FirstScreenPlain m_firstScreen;

    EmbeddedBlocks m_embeddedBlocks;

    // The idle release and the window checks; its use is noted by const
    // questions too.
    TreeRelease m_release;
    // The tree's window and the whole text's top-level starts, moved with
    // every edit.
    TreeWindow m_treeWindow;

    // Cleared when the highlighter goes; queued main-queue work checks it.
    std::shared_ptr<TreeSitterHighlighter *> m_alive;
};

} // namespace tamb::syntax
