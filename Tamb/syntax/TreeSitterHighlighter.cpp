#include "syntax/TreeSitterHighlighter.h"

#include "syntax/BackgroundParser.h"
#include "syntax/ColouringRecord.h"
#include "syntax/HighlighterLimits.h"
#include "syntax/ParseBudget.h"
#include "syntax/PrefixParses.h"
#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"

#include "look/palette/SyntaxTheme.h"

#include "foundation/AsciiCase.h"
#include "foundation/Dispatch.h"


#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <limits>
#include <unordered_set>

namespace tamb::syntax {

using wordloom::CodeLanguage;
using wordloom::QueryHandle;
using wordloom::TreeSitterLanguage;

namespace {

// What a whole parse on the main thread, of a text short enough to parse
// there, may spend of its processor time.
constexpr std::chrono::microseconds kSyncParseBudget{200000};
constexpr int64_t kRecolorWindowLimit = 100000;

} // namespace

int64_t textHash(const TextSource &text)
{
    // FNV-1a over the UTF-16 units; stable within a run, which is all a
    // cached parse needs.
    uint64_t hash = 1469598103934665603ULL;
    char16_t buffer[4096];
    const int64_t length = text.length();
    for (int64_t position = 0; position < length; position += 4096) {
        int64_t take = std::min<int64_t>(4096, length - position);
        text.copyCharacters({static_cast<std::ptrdiff_t>(position), static_cast<std::ptrdiff_t>(take)}, buffer);
        for (int64_t i = 0; i < take; ++i) {
            hash ^= buffer[i];
            hash *= 1099511628211ULL;
        }
    }
    return static_cast<int64_t>(hash ^ static_cast<uint64_t>(length));
}

namespace {

// Where each top-level construct that starts a line starts (the first of
// a line's, when a line holds several): the places a window of the text
// may begin or end.
std::vector<int64_t> topLevelLineStarts(const TSTree *tree, const TextSource &text)
{
    std::vector<int64_t> starts;
    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do {
            const int64_t start = unitOffset(ts_node_start_byte(ts_tree_cursor_current_node(&cursor)));
            if (!starts.empty() && start <= starts.back()) continue;
            char16_t before = u'\n';
            if (start > 0) text.copyCharacters({static_cast<std::ptrdiff_t>(start - 1), 1}, &before);
            if (before == u'\n') starts.push_back(start);
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
    return starts;
}

// The locals of a background parse's tree, the document's facts (its
// injections and the like, which a whole pass over the tree or the text
// finds) and, for a whole parse of a long text, the starts of its
// top-level constructs.
BackgroundParser::Compute parseOutcome(wordloom::QueryHandle locals, bool findStarts, DocumentFactsQuery facts)
{
    return [locals, findStarts, facts = std::move(facts)](const TSTree *tree, const TextSource &parsed) {
        BackgroundParser::LocalsOutcome outcome;
        if (findStarts) outcome.topLevelStarts = topLevelLineStarts(tree, parsed);
        outcome.facts = findDocumentFacts(facts, tree, parsed);
        if (!locals) return outcome;
        LocalsResult result = computeLocals(locals, tree, parsed);
        outcome.locations = std::move(result.locations);
        outcome.carry = std::move(result.carry);
        return outcome;
    };
}

} // namespace

TreeSitterHighlighter::TreeSitterHighlighter(std::weak_ptr<HighlightView> view, std::optional<std::filesystem::path> url,
                                             bool dark, std::optional<TreeSitterLanguage> languageOverride, QueryCompiles compiles)
    : m_view(std::move(view))
    , m_dark(dark)
    , m_compiles(compiles)
    , m_alive(std::make_shared<TreeSitterHighlighter *>(this))
{
    m_language.setOverride(languageOverride);
    beginInitialHighlight(std::move(url), dark);
}

TreeSitterHighlighter::~TreeSitterHighlighter()
{
    *m_alive = nullptr;
    m_release.cancelChecks();
    // Waits for a prewarm parse in flight; its result then finds no one.
    m_prewarm.stop();
    m_parsers.stop();
}

RGBColor TreeSitterHighlighter::plainColor() const
{
    return rgbFromHex(SyntaxTheme::current(m_dark).plain);
}

namespace {

const CodeLanguage &languageOfPath(const std::filesystem::path &path)
{
    std::string extension = asciiLowercased(path.extension().string());
    return extension == ".nginx" ? CodeLanguage::of(TreeSitterLanguage::nginx) : CodeLanguage::detect(path);
}

// Blocking: the queries of `language`, and with `bandCopies` the copies of
// its highlights query that a first band's walk may take (either
// appearance's colours: the copy is made once when both colour the same
// captures).
void compileLanguageQueries(const CodeLanguage &language, bool bandCopies)
{
    const TSLanguage *grammar = language.grammar();
    if (!grammar) return;
    const QueryHandle highlights = loadHighlightsQuery(language, grammar);
    if (bandCopies && highlights)
        for (const bool dark : {false, true})
            prepareColouringPatterns(highlights, grammar, captureColorTable(highlights.get(), SyntaxTheme::current(dark)));
    (void)loadInjectionsQuery(language.id, grammar);
    (void)loadLocalsQuery(language, grammar);
}

} // namespace

void TreeSitterHighlighter::configureLanguage(const std::optional<std::filesystem::path> &url, const TextSource *text, bool mayWait)
{
    m_injectors.clear();
    m_document = url ? url->string() : std::string();
    std::optional<CodeLanguage> wanted = m_language.configure(url, text, m_dark, mayWait);
    m_parsers.setLanguage(m_document, m_language.grammar());
    if (wanted) requestQueries(*wanted);
}

void TreeSitterHighlighter::requestQueries(const CodeLanguage &language)
{
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    computeQueue().async([alive, configuration = m_language.configuration(), language] {
        // With the copies a first band's walk takes, which it would
        // otherwise compile on the main thread.
        compileLanguageQueries(language, true);
        const TSLanguage *grammar = language.grammar();
        QueryHandle highlights = loadHighlightsQuery(language, grammar);
        QueryHandle injections = loadInjectionsQuery(language.id, grammar);
        QueryHandle locals = loadLocalsQuery(language, grammar);
        mainQueue().async([alive, configuration, highlights, injections, locals] {
            auto strong = alive.lock();
            if (!strong || !*strong) return;
            TreeSitterHighlighter &self = **strong;
            if (!self.m_language.landQueries(configuration, highlights, injections, locals, self.m_dark)) return;
            // As after a prepare whose parse lands: the text as it is now is
            // parsed, and what is shown coloured (the first colouring of a
            // new view's text, which its view may wait for).
            self.highlight(true, self.m_schedule.initialColouringPending(), false);
        });
    });
}

void TreeSitterHighlighter::resetTreeCaches()
{
    keepCombinedTrees();
    m_blockList.clear();
    m_foundInjections.reset();
    m_unsettled.reset();
    m_combinedGroups.reset();
    m_embeddedBlocks.clear();
    m_injectedTrees.clear();
    m_injectedTrees.forgetEdit();
    m_prewarm.forgetFailures();
    m_extraSpans.reset();
    m_referenceDefinitions.reset();
    m_locals.reset();
    m_tree.forgetKnownPoint();
    m_schedule.dropTreeEdit();
    m_provisional.reset();
}

void TreeSitterHighlighter::installTree(SyntaxTree tree, std::optional<TSRange> window)
{
    m_schedule.treeLanded();
    m_tree.install(std::move(tree));
    m_treeWindow.setWindow(m_tree ? window : std::nullopt);
    resetTreeCaches();
    // A new tree, or none: whatever was released or on its way back is
    // overtaken by it.
    m_release.noteHeld();
    m_release.forgetRestore();
    if (m_tree) {
        noteTreeUse();
        m_release.cancelIdleCheck();
        scheduleIdleRelease(idleTreeRelease);
        // A whole tree of a long text is held only until it has coloured
        // what is shown.
        if (!m_treeWindow.window() && !m_treeWindow.topLevelStarts().empty()) scheduleWindowCheck();
    }
}

void TreeSitterHighlighter::colorAllPlain()
{
    m_passes.forget();
    auto view = m_view.lock();
    if (!view || !view->hasTextStorage() || view->text().length() == 0) return;
    view->beginEditing();
    view->setForegroundColor({0, static_cast<std::ptrdiff_t>(view->text().length())}, plainColor());
    view->endEditing();
    view->setNeedsDisplay();
}

void TreeSitterHighlighter::finishInitialHighlight()
{
    if (m_schedule.finishInitialColouring()) {
        if (onInitialHighlight) onInitialHighlight();
    }
}

void TreeSitterHighlighter::startOver(bool dark)
{
    m_dark = dark;
    m_passes.forget();
    installTree(SyntaxTree());
    m_tree.forgetParsedLength();
    m_schedule.raiseGeneration();
}

void TreeSitterHighlighter::beginInitialHighlight(std::optional<std::filesystem::path> url, bool dark)
{
    startOver(dark);
    m_schedule.beginInitialColouring();
    auto view = m_view.lock();
    configureLanguage(url, view ? &view->text() : nullptr, m_compiles == QueryCompiles::OnAWorker);
    // The first colouring comes when the queries land.
    if (m_language.queriesPending()) return;
    if (!m_language.query() && !m_language.diffMode()) {
        finishInitialHighlight();
        return;
    }
    highlight(true, true, false);
}

namespace {

std::string formatted(const char *format, double value, const std::string &text)
{
    char line[256];
    std::snprintf(line, sizeof line, format, value, text.c_str());
    return line;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void TreeSitterHighlighter::prepare(std::u16string text, std::optional<std::filesystem::path> url, bool dark,
                                    std::optional<TreeSitterLanguage> languageOverride, int64_t focusOffset,
                                    const std::optional<CachedParse> &cachedParse, std::function<void()> completion)
{
    prepare(std::make_shared<const OwnedU16TextSource>(std::move(text)), std::move(url), dark, languageOverride, focusOffset,
            cachedParse, std::move(completion));
}

void TreeSitterHighlighter::prepare(std::shared_ptr<const TextSource> text, std::optional<std::filesystem::path> url, bool dark,
                                    std::optional<TreeSitterLanguage> languageOverride, int64_t focusOffset,
                                    const std::optional<CachedParse> &cachedParse, std::function<void()> completion)
{
    const auto started = std::chrono::steady_clock::now();
    const int64_t length = text->length();
    const TextSource &source = *text;
    if (!beginPrepare(source, url, dark, languageOverride)) {
        if (completion) completion();
        return;
    }
    const int64_t generation = m_schedule.generation();
    const bool cacheMatches = cachedParse && cachedParse->grammar == m_language.grammar() && cachedParse->length == length &&
                              (cachedParse->textVersion || cachedParse->textHash == textHash(source));
    if (cacheMatches && cachedParse->topLevelStarts && installSavedWindow(*cachedParse, source, focusOffset)) {
        m_schedule.dropPendingPrepare();
        syntaxPerfLog([&] { return "[tabswitch]     window around the focus (len=" + std::to_string(length) + ")"; });
        if (completion) completion();
        return;
    }
    if (cacheMatches && cachedParse->tree && *cachedParse->tree && !cachedParse->window) {
        m_schedule.dropPendingPrepare();
        installTree(cachedParse->tree->copy());
        m_tree.setParsedLength(length);
        m_locals.install(cachedParse->localLocations, cachedParse->localsCarry);
        if (cachedParse->topLevelStarts) {
            // A long text's whole tree is held only until it has coloured
            // what is shown.
            m_treeWindow.setTopLevelStarts(*cachedParse->topLevelStarts, cachedParse->editedSinceWholeParse);
            scheduleWindowCheck();
        }
        syntaxPerfLog([&] { return "[tabswitch]     cache hit \u2014 skipped reparse (len=" + std::to_string(length) + ")"; });
        if (completion) completion();
        return;
    }
    startProvisionalParse(text, focusOffset, generation);
    m_schedule.beginParseOfCurrentText();
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_schedule.countWholeParse();
    m_parsers.background()->parse(
        std::move(text), parseOutcome(m_language.localsQuery(), length > minReleasedLength, documentFactsQuery()),
        [alive, generation, length, started, editsAtStart = m_schedule.textEdits(), completion = std::move(completion)](
            SyntaxTree tree, std::optional<BackgroundParser::LocalsOutcome> locals) {
            syntaxPerfLog([&] {
                char line[128];
                std::snprintf(line, sizeof line, "[tabswitch]     parse+locals %.2f ms (len=%lld)", millisecondsSince(started),
                              static_cast<long long>(length));
                return std::string(line);
            });
            auto strong = alive.lock();
            if (!strong || !*strong) return;
            TreeSitterHighlighter &self = **strong;
            self.m_schedule.prepareLanded(generation);
            if (generation != self.m_schedule.generation()) return;
            if (const uint64_t missed = self.m_schedule.textEdits() - editsAtStart) {
                self.landTreeBehindEdits(std::move(tree), missed, false, std::move(locals));
                if (completion) completion();
                return;
            }
            if (locals && locals->topLevelStarts) {
                self.m_treeWindow.setTopLevelStarts(std::move(*locals->topLevelStarts), false);
            }
            self.installTree(std::move(tree));
            self.m_tree.setParsedLength(length);
            if (locals && locals->locations) {
                self.m_locals.install(locals->locations, locals->carry);
            }
            if (locals && locals->facts) self.installDocumentFacts(std::move(*locals->facts));
            if (completion) completion();
        });
}

namespace {
// A text known only to be longer than the highlighter colours.
class TooLongSource final : public TextSource {
public:
    int64_t length() const override { return TreeSitterHighlighter::maxColouredLength + 1; }
    void copyCharacters(TextRange, char16_t *) const override {}
};
} // namespace

void TreeSitterHighlighter::prepareUncoloured(std::optional<std::filesystem::path> url, bool dark,
                                              std::optional<TreeSitterLanguage> languageOverride, std::function<void()> completion)
{
    // No copy of a text this long is made only to find it is not coloured.
    beginPrepare(TooLongSource(), url, dark, languageOverride);
    if (completion) completion();
}

bool TreeSitterHighlighter::beginPrepare(const TextSource &text, const std::optional<std::filesystem::path> &url, bool dark,
                                         std::optional<TreeSitterLanguage> languageOverride)
{
    m_dark = dark;
    m_language.setOverride(languageOverride);
    installTree(SyntaxTree());
    m_treeWindow.setTopLevelStarts({}, false);
    m_schedule.forgetOverrun();
    m_tree.forgetParsedLength();
    m_schedule.beginPrepare(text.length());
    preparedTextSwapped = false;
    const auto configureStarted = std::chrono::steady_clock::now();
    configureLanguage(url, &text, true);
    syntaxPerfLog([&] {
        std::string extension = url && url->has_extension() ? url->extension().string().substr(1) : std::string("?");
        return formatted("[tabswitch]     configureLanguage %.2f ms (%s)", millisecondsSince(configureStarted), extension);
    });
    if (m_language.query()) return true;
    m_schedule.dropPendingPrepare();
    return false;
}

bool TreeSitterHighlighter::adoptInitialParse(const CachedParse &parse)
{
    auto view = m_view.lock();
    if (!view || !m_schedule.initialColouringPending() || m_tree || !m_language.query() || !parse.tree || !*parse.tree ||
        parse.grammar != m_language.grammar() || parse.length != view->text().length())
        return false;
    // The parse already under way is overtaken: its tree is dropped.
    m_schedule.raiseGeneration();
    m_schedule.dropPendingPrepare();
    installTree(parse.tree->copy(), parse.window);
    if (parse.topLevelStarts) {
        m_treeWindow.setTopLevelStarts(*parse.topLevelStarts, parse.editedSinceWholeParse);
        scheduleWindowCheck();
    }
    m_tree.setParsedLength(parse.length);
    m_locals.install(parse.localLocations, parse.localsCarry);
    highlightVisible(true);
    finishInitialHighlight();
    return true;
}

std::optional<CachedParse> TreeSitterHighlighter::cachedParse(std::optional<uint64_t> textVersion) const
{
    auto view = m_view.lock();
    // A long text's tree let go (or on its way back) leaves the starts its
    // next window is found from; they follow every edit.
    const bool startsAlone = !m_tree && !m_treeWindow.topLevelStarts().empty() && view && (m_release.released() || m_release.restoring());
    if ((!m_tree && !startsAlone) || m_tree.parsedLength() < 0) return std::nullopt;
    CachedParse parse;
    parse.grammar = m_language.grammar();
    parse.length = startsAlone ? view->text().length() : m_tree.parsedLength();
    parse.textVersion = textVersion;
    if (!textVersion) parse.textHash = view ? textHash(view->text()) : 0;
    if (!m_treeWindow.topLevelStarts().empty()) {
        parse.topLevelStarts = std::make_shared<const std::vector<int64_t>>(m_treeWindow.topLevelStarts());
        parse.editedSinceWholeParse = m_treeWindow.editedSinceWholeParse();
    }
    if (startsAlone) return parse;
    parse.tree = std::make_shared<const SyntaxTree>(m_tree.copy());
    parse.window = m_treeWindow.window();
    parse.localLocations = m_locals.locations();
    if (m_locals.carry() && !m_locals.carry()->stale) parse.localsCarry = m_locals.carry();
    return parse;
}

void TreeSitterHighlighter::setDark(bool dark)
{
    m_dark = dark;
    m_injectors.clear();
    m_passes.forget();
    m_language.buildColorForCapture(m_dark);
    if (auto view = m_view.lock()) view->setTextColor(plainColor());
    if (!m_language.query() && !m_language.diffMode()) colorAllPlain();
    else highlight(false, false, false);
}

void TreeSitterHighlighter::setLanguageOverride(std::optional<TreeSitterLanguage> languageOverride,
                                                std::optional<std::filesystem::path> url, bool dark)
{
    m_language.setOverride(languageOverride);
    startOver(dark);
    m_passes.clearGlideColoredRange();
    auto view = m_view.lock();
    // The old language's colours go at once; the new one's queries, when
    // still to be compiled, colour the text when they land.
    configureLanguage(url, view ? &view->text() : nullptr, m_compiles == QueryCompiles::OnAWorker);
    if (!m_language.query() && !m_language.diffMode()) colorAllPlain();
    else highlight(true, false, false);
}

void TreeSitterHighlighter::fontDidChange()
{
    m_injectors.clear();
    m_emphasisFacesCache.reset();
    m_passes.forget();
    highlight(false, false, false);
}

void TreeSitterHighlighter::resetPassState()
{
    m_passes.forget();
    didReparseInline = false;
    m_provisional.reset();
}

void TreeSitterHighlighter::highlight(bool force, bool initial, bool syncParse)
{
    if (m_language.diffMode()) {
        highlightDiffText(initial);
        return;
    }
    if (!m_language.query()) return;
    if (m_release.released()) {
        restoreReleasedTree();
        return;
    }
    // The parse that follows a release colours what is shown when it
    // lands, and takes every edit made meanwhile with it.
    if (m_release.restoring()) return;
    auto view = m_view.lock();
    const int64_t length = view ? view->text().length() : 0;
    if (!force) {
        if (m_tree && length == m_tree.parsedLength()) {
            highlightVisible(initial);
            return;
        }
        if (m_schedule.pendingPrepare()) {
            colorFromProvisionalTree();
            return;
        }
        // The text as it is now is being parsed in the background; it
        // colours what is shown when it lands.
        if (m_schedule.editReparseHandedOff() && !m_schedule.treeEditPending()) return;
    }
    if (syncParse && m_language.grammar() && length <= kMaxSyncParseLength) {
        reparseSync(initial);
        return;
    }
    reparseInBackground(initial);
}

std::optional<TextRange> TreeSitterHighlighter::colorableRange(bool wholeStart) const
{
    auto view = m_view.lock();
    if (!view) return std::nullopt;
    const int64_t length = view->text().length();
    std::optional<TextRange> visible = view->visibleTextRange();
    TextRange range;
    if (!visible || wholeStart || visible->length <= 0) {
        range = {0, static_cast<std::ptrdiff_t>(std::min<int64_t>(length, kInitialColorLength))};
    } else {
        range = coloringWindow(*visible, view->offsetAtVisibleMiddle());
    }
    int64_t start = std::clamp<int64_t>(range.location, 0, length);
    int64_t end = std::clamp<int64_t>(range.end(), start, length);
    if (end <= start) return std::nullopt;
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
}

void TreeSitterHighlighter::highlightIfNeeded()
{
    if (m_passes.lastFullPassRange()) {
        if (std::optional<TextRange> range = colorableRange(false); range && m_passes.coveredByLastPass(*range, m_tree.generation())) return;
    }
    highlight(false, false, false);
}

void TreeSitterHighlighter::highlightVisible(bool initial)
{
    // What is shown has left the window's inner part: a new window is
    // parsed once nothing builds on this one, which colours what it holds
    // meanwhile.
    if (m_treeWindow.window()) {
        auto view = m_view.lock();
        if (std::optional<TextRange> shown = view ? view->visibleTextRange() : std::nullopt; shown && !windowHolds(*shown, true)) {
            scheduleWindowCheck();
        }
    }
    std::optional<TextRange> range = colorableRange(initial);
    if (range && range->length >= 1) colorRange(*range, initial);
}

void TreeSitterHighlighter::reparseSync(bool initial)
{
    auto view = m_view.lock();
    if (!view || !m_language.grammar()) {
        reparseInBackground(initial);
        return;
    }
    const TextSource &text = view->text();
    const int64_t length = text.length();
    m_schedule.dropPendingPrepare();
    m_schedule.raiseGeneration();
    m_schedule.beginParseOfCurrentText();
    ChunkReader reader{&text, length, 2048, {}};
    TSTree *tree = nullptr;
    {
        const ColouringScope recorded(m_document);
        tree = parseWithinBudget(m_parsers.sync(), nullptr, reader.input(), kSyncParseBudget);
    }
    if (!tree) {
        // A text whose parse is slow (error recovery over much of it) is
        // parsed in the background; no edit builds on the tree before.
        m_tree.reset();
        m_tree.forgetParsedLength();
        reparseInBackground(initial);
        return;
    }
    installTree(SyntaxTree(tree));
    m_tree.setParsedLength(length);
    {
        // A text's first colouring waits for no long embedded parse.
        std::optional<FirstScreenColouring> first;
        if (initial) first.emplace(*this);
        highlightVisible(initial);
    }
    if (initial) finishInitialHighlight();
}

void TreeSitterHighlighter::reparseInBackground(bool initial, SyntaxTree edited, std::optional<TextRange> window)
{
    auto view = m_view.lock();
    if (!view) return;
    // A parse of this very text is on its way (a key handed its reparse
    // here, and the edit pass after it asks again): it colours what is
    // shown when it lands, and a second would only overtake it, after a
    // second walk over the whole text.
    const std::optional<HighlightView::TextStamp> stamp = view->textStamp();
    if (stamp && m_schedule.reparseUnderWay(*stamp, m_language.grammar(), initial)) return;
    // A snapshot, not a copy: a key that hands its reparse over here must
    // not pay for the whole text on the main thread.
    std::shared_ptr<const TextSource> text = view->textSnapshot();
    const int64_t length = text->length();
    m_schedule.dropPendingPrepare();
    const int64_t generation = m_schedule.raiseGeneration();
    m_schedule.beginParseOfCurrentText();
    m_schedule.startReparse(generation, stamp, m_language.grammar(), initial);
    // A parse of a later snapshot overtakes one that follows a release.
    m_release.forgetRestore();
    if (!window) m_schedule.countWholeParse();
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_parsers.background()->parse(
        std::move(text), std::move(edited), parseOutcome(m_language.localsQuery(), !window && length > minReleasedLength, documentFactsQuery()),
        [alive, generation, length, initial, editsAtStart = m_schedule.textEdits()](SyntaxTree tree,
                                                                          std::optional<BackgroundParser::LocalsOutcome> locals) {
            auto strong = alive.lock();
            if (!strong || !*strong) return;
            TreeSitterHighlighter &self = **strong;
            if (generation != self.m_schedule.generation()) {
                // A later key's parse overtook this one: its tree is freed
                // off this thread as well, not on the key's path, with what
                // it found.
                self.m_parsers.release(std::move(tree));
                if (locals) self.m_parsers.release(std::move(*locals));
                return;
            }
            self.m_schedule.reparseLanded();
            if (const uint64_t missed = self.m_schedule.textEdits() - editsAtStart) {
                self.landTreeBehindEdits(std::move(tree), missed, initial, std::move(locals));
                return;
            }
            const bool restore = self.m_release.restoreLanded(generation);
            // The text's first tree gives it its first colours.
            const bool firstTree = !self.m_tree;
            // The tree it replaces, most of it shared with the new one, is
            // freed off this thread.
            if (self.m_tree) self.m_parsers.release(self.m_tree.take(), true);
            const bool whole = locals && locals->topLevelStarts;
            if (whole) {
                self.m_treeWindow.setTopLevelStarts(std::move(*locals->topLevelStarts), false);
            }
            self.installTree(std::move(tree), locals ? locals->window : std::nullopt);
            self.m_tree.setParsedLength(length);
            // The view may have moved on while the window was parsed.
            if (self.m_treeWindow.window()) self.scheduleWindowCheck();
            if (locals && locals->locations) {
                self.m_locals.install(locals->locations, locals->carry);
            }
            if (locals && locals->facts) self.installDocumentFacts(std::move(*locals->facts));
            {
                // A text's first colouring waits for no long embedded parse.
                std::optional<FirstScreenColouring> first;
                if (initial || firstTree) first.emplace(self);
                self.highlightVisible(initial);
            }
            if (restore && self.onReleasedTreeRestored) self.onReleasedTreeRestored();
            if (initial) self.finishInitialHighlight();
        },
        window);
}

void TreeSitterHighlighter::startProvisionalParse(const std::shared_ptr<const TextSource> &text, int64_t focusOffset,
                                                  int64_t generation)
{
    m_provisional.reset();
    if (text->length() <= kMaxSyncParseLength || !m_language.grammar()) return;
    // The prefix only colours a view while the whole parse runs: a
    // highlighter parsing for no view (a background tab's) skips it.
    if (m_view.expired()) return;
    const std::optional<int64_t> found = provisionalPrefixLength(*text, focusOffset);
    if (!found) return;
    const int64_t prefixLength = *found;
    // Short enough to parse at once, so that the first frame is coloured,
    // unless it runs past its budget. A worker may have parsed it already,
    // as the text was read from disk.
    if (prefixLength <= 256000) {
        PrefixParses::Taken ahead = PrefixParses::take(*text, prefixLength, m_language.grammar());
        if (ahead.outcome == PrefixParses::Outcome::Parsed) {
            m_provisional.install(std::move(ahead.tree), prefixLength);
            return;
        }
        if (ahead.outcome == PrefixParses::Outcome::None) {
            PrefixParses::countParsedInPlace();
            ChunkReader reader{text.get(), prefixLength, 16384, {}};
            const ColouringScope recorded(m_document);
            if (TSTree *tree = parseWithinBudget(m_parsers.sync(), nullptr, reader.input(), provisionalParseBudget)) {
                m_provisional.install(SyntaxTree(tree), prefixLength);
                return;
            }
        }
    }
    // Longer, or slow to parse: the prefix is parsed, and read, in the
    // background.
    std::shared_ptr<const TextSource> prefix = text;
    const TSLanguage *grammar = m_language.grammar();
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    computeQueue().async([prefix, grammar, generation, prefixLength, alive, document = m_document]() mutable {
        TSParser *parser = ts_parser_new();
        TSTree *tree = nullptr;
        if (ts_parser_set_language(parser, grammar)) {
            const ColouringScope recorded(document);
            ChunkReader reader{prefix.get(), prefixLength, 16384, {}};
            tree = ts_parser_parse(parser, nullptr, reader.input());
        }
        prefix.reset();
        ts_parser_delete(parser);
        if (!tree) return;
        auto delivered = std::make_shared<SyntaxTree>(tree);
        mainQueue().async([delivered, generation, prefixLength, alive] {
            auto strong = alive.lock();
            if (!strong || !*strong) return;
            TreeSitterHighlighter &self = **strong;
            if (generation != self.m_schedule.generation() || self.m_tree) return;
            self.m_provisional.install(std::move(*delivered), prefixLength);
            if (self.preparedTextSwapped) self.colorFromProvisionalTree();
        });
    });
}

void TreeSitterHighlighter::colorFromProvisionalTree()
{
    auto view = m_view.lock();
    if (!preparedTextSwapped || !m_provisional.held() || !view || !view->hasTextStorage() || !m_language.query()) return;
    const TextSource &text = view->text();
    const int64_t length = text.length();
    if (length != m_schedule.pendingPrepareLength()) return;
    std::optional<TextRange> visible = view->visibleTextRange();
    TextRange range = (!visible || visible->length <= 0)
                          ? TextRange{0, static_cast<std::ptrdiff_t>(std::min<int64_t>(length, kInitialColorLength))}
                          : *visible;
    const std::optional<TextRange> covered = m_provisional.covered(range);
    if (!covered) return;
    range = *covered;
    std::vector<RGBColor> colors(static_cast<size_t>(range.length), plainColor());
    const LocationSet *locals = localLocationsOnDemand(m_provisional.tree(), text);
    for (const ResolvedSpan &span : hostSpans(m_language.query(), *m_language.predicates(), m_language.colorForCapture(), m_provisional.tree(), text, range, locals)) {
        int64_t lo = std::max<int64_t>(span.range.location, range.location);
        int64_t hi = std::min<int64_t>(span.range.end(), range.end());
        for (int64_t i = lo; i < hi; ++i) colors[static_cast<size_t>(i - range.location)] = span.color;
    }
    view->beginEditing();
    applyAttributeRuns(*view, colors, range.location);
    view->endEditing();
    view->invalidateLayout(range);
    view->setNeedsDisplay();
}

void TreeSitterHighlighter::collectHostColors(TextRange range, const TSTree *tree, ColorTarget &target)
{
    auto view = m_view.lock();
    if (!view || range.length <= 0) return;
    const TextSource &text = view->text();
    std::vector<RGBColor> colors = m_passes.hostColorTable(static_cast<size_t>(range.length), plainColor());
    const LocationSet *locals = localLocationsOnDemand(tree, text);
    for (const ResolvedSpan &span : hostSpans(m_language.query(), *m_language.predicates(), m_language.colorForCapture(), tree, text, range, locals)) {
        int64_t lo = std::max<int64_t>(span.range.location, range.location);
        int64_t hi = std::min<int64_t>(span.range.end(), range.end());
        for (int64_t i = lo; i < hi; ++i) colors[static_cast<size_t>(i - range.location)] = span.color;
    }
    // Under an exclusive block (a fenced code block) the embedded language
    // alone colours: what it leaves uncoloured shows plain, not the host's.
    if (tree == m_tree.get()) {
        for (const InjectionBlock &block : injectionBlocksMeeting(range)) {
            if (!block.exclusive) continue;
            const int64_t lo = std::max<int64_t>(block.range.location, range.location);
            const int64_t hi = std::min<int64_t>(block.range.end(), range.end());
            for (int64_t i = lo; i < hi; ++i) colors[static_cast<size_t>(i - range.location)] = plainColor();
        }
    }
    applyColorRuns(colors, range.location, target);
    m_passes.keepHostColorTable(std::move(colors));
}

void TreeSitterHighlighter::applyAttributeRuns(HighlightView &view, const std::vector<RGBColor> &colors, int64_t start)
{
    // Only the characters whose colour differs from what the storage holds
    // are written, so an unchanged region costs one read and no layout, and
    // a new line's colour does not lay out again the lines of the run it
    // joins.
    const TextRange window{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(colors.size())};
    std::vector<std::optional<RGBColor>> existing = view.foregroundColors(window);
    const auto differs = [&](size_t k) { return k >= existing.size() || existing[k] != colors[k]; };
    size_t i = 0;
    while (i < colors.size()) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < colors.size() && colors[j] == colors[i] && differs(j)) ++j;
        view.setForegroundColor({static_cast<std::ptrdiff_t>(start + i), static_cast<std::ptrdiff_t>(j - i)}, colors[i]);
        i = j;
    }
}

void TreeSitterHighlighter::colorRange(TextRange range, bool invalidateLayout)
{
    auto view = m_view.lock();
    if (!view || !view->hasTextStorage() || !m_language.query() || !m_tree) return;
    const ColouringScope recorded(m_document);
    noteTreeUse();
    if (std::optional<TextRange> span = treeSpan()) {
        // A window's tree colours only what it covers; the rest keeps the
        // colours it has.
        const int64_t start = std::max<int64_t>(range.location, span->location);
        const int64_t end = std::min<int64_t>(range.end(), span->end());
        if (end <= start) return;
        range = {static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
    }
    SpanCollector collector(range);
    m_firstScreen.beginPass();
    collectHostColors(range, m_tree.get(), collector);
    colorInjections(range, collector, std::numeric_limits<int64_t>::max());
    colorExtras(range, collector);
    std::vector<RGBColor> colors = m_passes.passColorTable(static_cast<size_t>(range.length), plainColor());
    for (const SpanCollector::Span &span : collector.spans()) {
        for (std::ptrdiff_t i = span.range.location; i < span.range.end(); ++i) colors[static_cast<size_t>(i)] = span.color;
    }
    // Each run written is an edit of its own: the storage's edits lay out
    // and redraw the lines whose colours changed, and two changes far apart
    // do not lay out every line between them. The rest of the screen is
    // drawn as it was.
    applyAttributeRuns(*view, colors, range.location);
    m_passes.keepPassColorTable(std::move(colors));
    view->beginEditing();
    applyMarkdownEmphasisFonts(range, *view, std::numeric_limits<int64_t>::max());
    view->endEditing();
    m_passes.clearGlideColors();
    if (invalidateLayout) view->invalidateLayout(range);
    m_passes.noteFullPass(range, m_tree.generation());
    // What it left plain is made again once the background has parsed it.
    scheduleInjectionPrewarm(m_firstScreen.endPass(range));
}

const LocationSet *TreeSitterHighlighter::localLocationsOnDemand(const TSTree *tree, const TextSource &text)
{
    if (!m_language.localsQuery()) return nullptr;
    if (m_unsettled.waiting() && tree == m_tree.get()) {
        if (const LocationSet *moved = m_unsettled.coloringLocals(); moved && !m_locals.locations()) return moved;
        settleEdit();
    }
    if (m_locals.locations()) return &*m_locals.locations();
    LocalsResult result = computeLocals(m_language.localsQuery(), tree, text);
    m_locals.install(std::move(result.locations), std::move(result.carry));
    return &*m_locals.locations();
}

void TreeSitterHighlighter::reparseInline()
{
    if (m_language.diffMode()) {
        highlightDiffText(false);
        didReparseInline = true;
        return;
    }
    auto view = m_view.lock();
    if (m_language.query() && m_language.grammar() && view && view->text().length() <= kMaxSyncParseLength) {
        reparseSync(false);
        didReparseInline = true;
    }
}

void TreeSitterHighlighter::recolorLinesAround(int64_t offset, int before, int after)
{
    auto view = m_view.lock();
    if (m_language.diffMode() || !m_language.query() || !m_tree || m_schedule.pendingPrepare() || !view) return;
    const TextSource &text = view->text();
    const int64_t length = text.length();
    if (m_tree.parsedLength() != length || length == 0) return;
    int64_t s = lineStart(std::clamp<int64_t>(offset, 0, length), text);
    for (int i = 0; i < before; ++i) {
        if (s > 0) s = lineStart(s - 1, text);
    }
    int64_t e = s;
    for (int i = 0; i < before + after; ++i) {
        if (e < length) e = lineRangeAt(e, text).end();
    }
    if (s < e && e - s <= kRecolorWindowLimit) colorRange({static_cast<std::ptrdiff_t>(s), static_cast<std::ptrdiff_t>(e - s)}, false);
}

void TreeSitterHighlighter::handleViewportChange()
{
    if (isSmoothScrolling) return;
    if (isLiveColoring) {
        collectGlideColors();
        return;
    }
    auto view = m_view.lock();
    std::optional<HighlightView::Viewport> viewport = view ? view->viewport() : std::nullopt;
    if (!m_passes.queueViewportPass(viewport, viewport && view->wrapsLines())) return;
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    mainQueue().async([alive] {
        auto strong = alive.lock();
        if (!strong || !*strong) return;
        TreeSitterHighlighter &self = **strong;
        auto view = self.m_view.lock();
        self.m_passes.viewportPassRuns(view ? view->viewport() : std::nullopt);
        self.highlight(false, false, false);
    });
}

void TreeSitterHighlighter::collectGlideColors()
{
    auto view = m_view.lock();
    if (!view || !view->hasTextStorage()) return;
    if (!m_language.diffMode() && m_language.query() && m_release.released()) restoreReleasedTree();
    if (!m_language.diffMode() && !(m_language.query() && m_tree)) return;
    noteTreeUse();
    std::optional<TextRange> visible = view->visibleTextRange();
    if (!visible || visible->length <= 0) return;
    const TextRange v = *visible;
    const std::optional<std::pair<int64_t, int64_t>> exposure = m_passes.glideExposure(v);
    if (!exposure) return;
    auto [start, end] = *exposure;
    if (std::optional<TextRange> span = m_language.diffMode() ? std::nullopt : treeSpan()) {
        // A window colours what it covers; a glide out of its inner part
        // has the next window parsed.
        if (!windowHolds(v, true)) scheduleWindowCheck();
        start = std::max<int64_t>(start, span->location);
        end = std::min<int64_t>(end, span->end());
    }
    if (end <= start) return;
    const TextRange exposed{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
    if (m_language.diffMode()) {
        // Diff lines are cheap to colour: straight into the storage, whose
        // edits lay out and draw again the lines whose colours changed; the
        // rest of the screen is drawn as it was.
        view->beginEditing();
        colorDiffLines(exposed, *view);
        view->endEditing();
        return;
    }
    GlideSpanCollector collector(exposed);
    collectHostColors(exposed, m_tree.get(), collector);
    colorInjections(exposed, collector, kGlideInjectedLength);
    colorExtras(exposed, collector);
    // The glide table carries the flags; the lines are set in the face of
    // those flags, which the font has for every run kept here.
    if (const preview::EmphasisFaces *faces = emphasisFaces(); faces && !faces->faces.empty()) {
        const preview::EmphasisFaces current = *faces;
        for (const EmphasisRun &run : markdownEmphasisRuns(exposed, kGlideInjectedLength)) {
            if (preview::faceForRun(current, run.bits)) collector.addEmphasis(run.range, run.bits);
        }
    }
    m_passes.recordGlideColors(collector.spans(), exposed, view->text(), v);
    // The lines the glide brings into view, not the lines already drawn;
    // and of those only the ones the table colours otherwise than the
    // storage: the lines came into view since the last glide colouring,
    // and those a Return scrolled in were coloured and drawn as they came.
    const std::optional<TextRange> differing = glideColorsDiffering(collector.spans(), exposed, *view);
    if (!differing) return;
    view->invalidateLayout(*differing);
    view->setNeedsDisplay(*differing);
}

std::optional<TextRange> TreeSitterHighlighter::glideColorsDiffering(const std::vector<GlideColorTable::Span> &spans, TextRange range,
                                                                     const HighlightView &view)
{
    // What the glide draws at each unit: the spans are laid over the
    // storage's attributes in order, so a later span wins where spans
    // overlap (a marker's colour over its line's); elsewhere the line shows
    // what the storage holds.
    const size_t length = static_cast<size_t>(std::max<std::ptrdiff_t>(range.length, 0));
    std::vector<std::optional<RGBColor>> colors(length);
    std::vector<std::optional<uint8_t>> emphases(length);
    bool emphasised = false;
    for (const GlideColorTable::Span &span : spans) {
        const int64_t lo = std::max<int64_t>(span.range.location, range.location);
        const int64_t hi = std::min<int64_t>(span.range.end(), range.end());
        for (int64_t at = lo; at < hi; ++at) {
            const size_t k = static_cast<size_t>(at - range.location);
            if (span.color) colors[k] = span.color;
            if (span.emphasis) emphases[k] = span.emphasis;
        }
        emphasised = emphasised || span.emphasis;
    }
    const std::vector<std::optional<RGBColor>> held = view.foregroundColors(range);
    // An emphasis sets the slant and weight of the face the storage holds
    // there, keeping its family and size, and bold or regular, never a
    // weight between.
    const std::vector<std::optional<preview::TextFont>> heldFonts =
        emphasised ? view.fonts(range) : std::vector<std::optional<preview::TextFont>>();
    const auto emphasisDiffers = [&](size_t k, uint8_t bits) {
        if (k >= heldFonts.size() || !heldFonts[k]) return true;
        const bool bold = (bits & preview::kEmphasisBold) != 0;
        const bool italic = (bits & preview::kEmphasisItalic) != 0;
        return heldFonts[k]->italic != italic || heldFonts[k]->weight != (bold ? 700 : 400);
    };
    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    for (size_t k = 0; k < length; ++k) {
        const bool differs = (colors[k] && (k >= held.size() || held[k] != colors[k])) || (emphases[k] && emphasisDiffers(k, *emphases[k]));
        if (!differs) continue;
        const int64_t at = range.location + static_cast<int64_t>(k);
        first = std::min(first, at);
        last = std::max(last, at);
    }
    if (first > last) return std::nullopt;
    return TextRange{static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(last + 1 - first)};
}

void TreeSitterHighlighter::prewarm(const std::vector<std::filesystem::path> &paths, bool shown)
{
    if (paths.empty()) return;
    // Files not about to be shown (the tabs behind a restored window's)
    // wait for the work someone waits on.
    std::function<void()> work = [paths, shown] {
        std::unordered_set<TreeSitterLanguage> handled;
        for (const std::filesystem::path &path : paths) {
            const CodeLanguage &language = languageOfPath(path);
            if (handled.insert(language.id).second) compileLanguageQueries(language, shown);
        }
    };
    if (shown) computeQueue().async(std::move(work));
    else computeQueue().asyncAtLowPriority(std::move(work));
}

void TreeSitterHighlighter::compileQueriesForFile(const std::filesystem::path &path)
{
    compileLanguageQueries(languageOfPath(path), true);
}

std::optional<TSNode> TreeSitterHighlighter::syncedRootNode() const
{
    // A question wants the tree back: it is answered once it has landed.
    // (The highlighter itself is never const; only the question is.)
    if (m_release.released()) const_cast<TreeSitterHighlighter *>(this)->restoreReleasedTree();
    if (!m_tree) return std::nullopt;
    noteTreeUse();
    TSNode root = m_tree.root();
    if (ts_node_is_null(root)) return std::nullopt;
    auto view = m_view.lock();
    if (!view || m_tree.parsedLength() != view->text().length() || m_schedule.treeEditPending()) return std::nullopt;
    // A window's root does not answer for the whole text.
    if (m_treeWindow.window()) return std::nullopt;
    return root;
}

std::optional<TSNode> TreeSitterHighlighter::syncedRootNodeFor(TextRange range) const
{
    if (!m_treeWindow.window()) return syncedRootNode();
    if (!windowHolds(range, false)) return std::nullopt;
    noteTreeUse();
    TSNode root = m_tree.root();
    if (ts_node_is_null(root)) return std::nullopt;
    auto view = m_view.lock();
    if (!view || m_tree.parsedLength() != view->text().length() || m_schedule.treeEditPending()) return std::nullopt;
    return root;
}

void TreeSitterHighlighter::waitForBackgroundParsesBlocking()
{
    m_parsers.background()->waitUntilIdleBlocking();
}

} // namespace tamb::syntax
