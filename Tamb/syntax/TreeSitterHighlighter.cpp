#include "syntax/TreeSitterHighlighter.h"

#include "syntax/BackgroundParser.h"
#include "syntax/ParseBudget.h"
#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeChanges.h"

#include "settings/SyntaxTheme.h"

#include "foundation/Dispatch.h"

#include "language/NginxConfig.h"

#include "WordloomLanguages/TreeSitterModel.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace tamb::syntax {

using wordloom::CodeLanguage;
using wordloom::QueryHandle;
using wordloom::TreeSitterLanguage;

namespace {

constexpr int64_t kMaxConfiguredLength = TreeSitterHighlighter::maxColouredLength;
constexpr int64_t kMaxSyncParseLength = 400000;
// What a whole parse on the main thread, of a text short enough to parse
// there, may spend of its processor time.
constexpr std::chrono::microseconds kSyncParseBudget{200000};
constexpr int64_t kInitialColorLength = 12000;
// How long a tab switch may parse the part of a long text it shows.
constexpr std::chrono::microseconds kSwitchWindowBudget{40000};
constexpr int64_t kRecolorWindowLimit = 100000;
constexpr int64_t kQuerySlack = 32768;
constexpr int64_t kLocalsPatchLimit = 4096;

// Several edits before one reparse (the edits of one change, or keys typed
// in one turn) are followed as one: the region of the current text that
// they rewrote, and the single replacement of the text before the first of
// them that gives the text after the last.

// The window (location, newLength) of earlier edits, carried across the
// replacement of (a, b) by n units and widened over it.
std::pair<int64_t, int64_t> widenedEditWindow(std::pair<int64_t, int64_t> window, int64_t a, int64_t b, int64_t n)
{
    auto moved = [&](int64_t x, int64_t inside) { return x <= a ? x : (x >= a + b ? x + n - b : inside); };
    const int64_t start = std::min(moved(window.first, a), a);
    const int64_t end = std::max(moved(window.first + window.second, a + n), a + n);
    return {start, end - start};
}

// The replacement (location, oldLength, newLength) that the earlier
// replacement followed by the one of (a, b) by n units make together.
std::tuple<int64_t, int64_t, int64_t> composedEdits(std::tuple<int64_t, int64_t, int64_t> earlier, int64_t a, int64_t b, int64_t n)
{
    const auto [location, oldLength, newLength] = earlier;
    // The span both touched, in the text between the two edits.
    const int64_t start = std::min(location, a);
    const int64_t end = std::max(location + newLength, a + b);
    return {start, end - (newLength - oldLength) - start, end + (n - b) - start};
}

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Lines split at line feeds (empty lines kept) and joined again.
std::u16string firstLines(const TextSource &text, int64_t units, int lines)
{
    std::u16string head = text.substring({0, static_cast<std::ptrdiff_t>(std::min<int64_t>(units, text.length()))});
    size_t position = 0;
    for (int i = 0; i < lines; ++i) {
        size_t next = head.find(u'\n', position);
        if (next == std::u16string::npos) return head;
        position = next + 1;
    }
    return head.substr(0, position > 0 ? position - 1 : 0);
}

std::u16string lastLines(const TextSource &text, int64_t units, int lines)
{
    int64_t length = text.length();
    int64_t start = std::max<int64_t>(0, length - units);
    std::u16string tail = text.substring({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(length - start)});
    size_t position = tail.size();
    for (int i = 0; i < lines; ++i) {
        if (position == 0) return tail;
        size_t previous = tail.rfind(u'\n', position - 1);
        if (previous == std::u16string::npos) return tail;
        position = previous;
    }
    return tail.substr(position + 1);
}

bool looksLikeNginx(const TextSource &text)
{
    const std::u16string head = text.substring({0, static_cast<std::ptrdiff_t>(std::min<int64_t>(16384, text.length()))});
    return NginxConfig::matchesContent(head);
}

} // namespace

const CodeLanguage &detectLanguageOfText(const std::filesystem::path &url, const TextSource &text)
{
    std::string extension = url.extension().string();
    extension = lowercase(extension.empty() ? extension : extension.substr(1));
    if (NginxConfig::isConfigFile(url)) return CodeLanguage::of(TreeSitterLanguage::nginx);
    if (extension == "conf" && text.length() > 0 && looksLikeNginx(text)) return CodeLanguage::of(TreeSitterLanguage::nginx);
    std::u16string head = firstLines(text, 4000, 16);
    std::u16string tail = lastLines(text, 4000, 16);
    return CodeLanguage::detect(url, std::u16string_view(head), std::u16string_view(tail));
}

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

// Whether every match of the query lies inside the node its pattern's
// root matched: no pattern of several sibling roots, none that can reach
// across the hidden nodes a long list is built of. Then a band's matches
// can be gathered from the root alone and from each of its children apart.
bool matchesStayWithinTheirRoot(const TSQuery *query)
{
    const uint32_t count = ts_query_pattern_count(query);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ts_query_is_pattern_rooted(query, i) || ts_query_is_pattern_non_local(query, i)) return false;
    }
    return true;
}

// A second compilation of `query` with every pattern that colours nothing
// turned off, so that such a pattern (a definition pattern merged in from
// the tags, say, that starts at the root) does not make the band's pass
// walk every statement. Compiled once per query and colour table; null
// when no compilation of the language's files gives the very same patterns.
wordloom::QueryHandle colouringPatternsOnly(const wordloom::QueryHandle &query, const TSLanguage *grammar,
                                            const CaptureColorTable &colors)
{
    struct Entry {
        std::weak_ptr<const TSQuery> original;
        std::vector<uint32_t> coloured;
        wordloom::QueryHandle trimmed;
    };
    static std::mutex lock;
    static std::vector<Entry> entries;
    std::vector<uint32_t> coloured;
    for (const auto &[capture, color] : colors) coloured.push_back(capture);
    std::sort(coloured.begin(), coloured.end());
    {
        std::lock_guard<std::mutex> guard(lock);
        std::erase_if(entries, [](const Entry &entry) { return entry.original.expired(); });
        for (const Entry &entry : entries) {
            if (entry.original.lock() == query && entry.coloured == coloured) return entry.trimmed;
        }
    }
    const TSQuery *source = query.get();
    const uint32_t patterns = ts_query_pattern_count(source);
    auto same = [&](const wordloom::QueryHandle &copy) {
        if (!copy || ts_query_pattern_count(copy.get()) != patterns || ts_query_capture_count(copy.get()) != ts_query_capture_count(source)) {
            return false;
        }
        for (uint32_t i = 0; i < patterns; ++i) {
            if (ts_query_start_byte_for_pattern(copy.get(), i) != ts_query_start_byte_for_pattern(source, i)
                || ts_query_end_byte_for_pattern(copy.get(), i) != ts_query_end_byte_for_pattern(source, i)) {
                return false;
            }
        }
        return true;
    };
    wordloom::QueryHandle trimmed;
    for (const wordloom::CodeLanguage &language : wordloom::CodeLanguage::knownLanguages()) {
        if (language.grammar() != grammar) continue;
        wordloom::QueryHandle copy = wordloom::TreeSitterModel::loadQuery(language);
        if (!same(copy)) {
            copy = nullptr;
            if (auto url = language.highlightsQueryURL()) {
                if (auto bytes = wordloom::readFileBytes(url->string())) copy = wordloom::compileQuery(grammar, *bytes);
            }
        }
        if (!same(copy)) continue;
        auto *editable = const_cast<TSQuery *>(copy.get());
        const uint32_t captures = ts_query_capture_count(source);
        for (uint32_t i = 0; i < patterns; ++i) {
            bool colours = false;
            for (uint32_t capture : coloured) {
                if (capture < captures && ts_query_capture_quantifier_for_id(source, i, capture) != TSQuantifierZero) colours = true;
            }
            if (!colours) ts_query_disable_pattern(editable, i);
        }
        trimmed = std::move(copy);
        break;
    }
    std::lock_guard<std::mutex> guard(lock);
    entries.push_back({query, std::move(coloured), trimmed});
    return trimmed;
}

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

// The window from the last top-level start at or above `margin` before
// `from` to the first at or below `margin` after `to`; none when that is
// the whole text.
std::optional<TextRange> snappedWindow(const std::vector<int64_t> &starts, int64_t from, int64_t to, int64_t margin, int64_t length)
{
    auto above = std::upper_bound(starts.begin(), starts.end(), from - margin);
    const int64_t start = above == starts.begin() ? 0 : *std::prev(above);
    auto below = std::lower_bound(starts.begin(), starts.end(), to + margin);
    const int64_t end = below == starts.end() ? length : std::min(*below, length);
    if (start <= 0 && end >= length) return std::nullopt;
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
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

std::vector<ResolvedSpan> hostSpans(const QueryHandle &query, const QueryPredicates &predicates, const CaptureColorTable &colors,
                                    const TSTree *tree, const TextSource &text, TextRange range, const LocationSet *localLocations)
{
    std::vector<ResolvedSpan> spans;
    if (!query || !tree) return spans;
    // About one coloured capture per four units in ordinary code.
    spans.reserve(static_cast<size_t>(std::clamp<int64_t>(range.length / 4, 16, 1 << 20)));
    const int64_t length = text.length();
    const TSNode root = ts_tree_root_node(tree);
    std::optional<TSNode> start = enclosingNode(tree, range, length, kQuerySlack);
    TSQueryCursor *cursor = ts_query_cursor_new();
    // The passes over a node and its children end at the band's end (the
    // cursor still returns whole the matches that meet it); a whole walk
    // runs on to the text's end and stops at the bound, since a cursor
    // that finds no match walks every sibling left.
    ts_query_cursor_set_byte_range(cursor, byteOffset(range.location), byteOffset(std::max<int64_t>(range.end(), range.location + 1)));
    const int64_t bound = std::min<int64_t>(range.end() + kQuerySlack, topLevelNodeEnd(tree, range.end(), length));
    // Gathers the matches of the cursor up to the bound; true once it is reached.
    auto drain = [&] {
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor, &match)) {
            int64_t first = std::numeric_limits<int64_t>::max();
            for (uint16_t i = 0; i < match.capture_count; ++i) {
                first = std::min(first, unitOffset(ts_node_start_byte(match.captures[i].node)));
            }
            if (first >= bound) return true;
            if (!predicates.evaluate(match, text, localLocations)) continue;
            for (uint16_t i = 0; i < match.capture_count; ++i) {
                auto color = colors.find(match.captures[i].index);
                if (color == colors.end()) continue;
                spans.push_back({nodeRange(match.captures[i].node), color->second, match.captures[i].index, match.pattern_index});
            }
        }
        return false;
    };
    auto collect = [&](const TSQuery *active, TSNode node) {
        ts_query_cursor_exec(cursor, active, node);
        return drain();
    };
    // The query's node (the deepest holding the band, or the root): its own
    // matches, then those of each child meeting the band; false when its
    // own pass would walk every child.
    const TSNode top = start ? *start : root;
    auto collectByChildren = [&](const TSQuery *active) {
        bool walkedChildren = false;
        TSQueryCursorOptions options{};
        options.payload = &walkedChildren;
        options.progress_callback = [](TSQueryCursorState *state) {
            *static_cast<bool *>(state->payload) = true;
            return true;
        };
        ts_query_cursor_set_max_start_depth(cursor, 0);
        ts_query_cursor_exec_with_options(cursor, active, top, &options);
        const size_t before = spans.size();
        const bool reached = drain();
        ts_query_cursor_set_max_start_depth(cursor, std::numeric_limits<uint32_t>::max());
        if (walkedChildren) {
            spans.resize(before);
            return false;
        }
        if (reached) return true;
        TSTreeCursor children = ts_tree_cursor_new(top);
        const uint32_t from = byteOffset(range.location);
        // A child that starts past the band holds only spans past it, which
        // meet nothing asked for.
        const int64_t lastStart = std::min<int64_t>(bound, std::max<int64_t>(range.end(), range.location + 1));
        bool found = ts_tree_cursor_goto_first_child_for_byte(&children, from > 0 ? from - 1 : 0) >= 0;
        if (found) {
            do {
                const TSNode child = ts_tree_cursor_current_node(&children);
                if (unitOffset(ts_node_start_byte(child)) >= lastStart) break;
                if (collect(active, child)) break;
            } while (ts_tree_cursor_goto_next_sibling(&children));
        }
        ts_tree_cursor_delete(&children);
        // No child reaches the band by the runtime's reckoning: the whole
        // walk settles it.
        if (!found) spans.resize(before);
        return found;
    };
    bool split = !ts_node_is_null(top) && matchesStayWithinTheirRoot(query.get());
    if (split) {
        // A query cursor walks a node's children one by one up to the
        // band, even the ones wholly before it: in a module of tens of
        // thousands of statements, or a class, element or object of
        // thousands of members, that walk is most of the cost. So the
        // node's own matches are gathered first, then those of each child
        // meeting the band, found through the hidden list nodes in a
        // logarithmic descent. A pattern that starts at the node and looks
        // into its children makes the cursor walk them all even for the
        // node's own matches; that shows as a pass of more than a few steps
        // (the runtime reports progress every hundred). Then the patterns
        // that colour nothing are left out and it is tried again, and
        // failing that the plain whole walk is taken.
        split = collectByChildren(query.get());
        if (!split) {
            if (wordloom::QueryHandle trimmed = colouringPatternsOnly(query, ts_tree_language(tree), colors)) {
                split = collectByChildren(trimmed.get());
            }
        }
    }
    if (!split) {
        ts_query_cursor_set_byte_range(cursor, byteOffset(range.location), byteOffset(length));
        collect(query.get(), start ? *start : root);
    }
    ts_query_cursor_delete(cursor);
    sortForPainting(spans);
    return spans;
}

TreeSitterHighlighter::TreeSitterHighlighter(std::weak_ptr<HighlightView> view, std::optional<std::filesystem::path> url,
                                             bool dark, std::optional<TreeSitterLanguage> languageOverride)
    : m_view(std::move(view))
    , m_dark(dark)
    , m_languageOverride(languageOverride)
    , m_parser(std::make_unique<BackgroundParser>())
    , m_lastViewportY(std::nan(""))
    , m_lastViewportHeight(std::nan(""))
    , m_alive(std::make_shared<TreeSitterHighlighter *>(this))
{
    beginInitialHighlight(std::move(url), dark);
}

TreeSitterHighlighter::~TreeSitterHighlighter()
{
    *m_alive = nullptr;
    if (m_prewarmStep) m_prewarmStep->cancel();
    if (m_idleReleaseStep) m_idleReleaseStep->cancel();
    if (m_windowStep) m_windowStep->cancel();
    // Waits for a prewarm parse in flight; its result then finds no one.
    m_prewarmQueue.reset();
    m_parser.reset();
    if (m_syncParser) ts_parser_delete(m_syncParser);
}

RGBColor TreeSitterHighlighter::plainColor() const
{
    return rgbFromHex(SyntaxTheme::current(m_dark).plain);
}

TSParser *TreeSitterHighlighter::syncParser(const TSRange *window)
{
    if (!m_syncParser) {
        m_syncParser = ts_parser_new();
        // A refused grammar is kept out: parses then give no tree.
        (void)ts_parser_set_language(m_syncParser, m_rootLanguage);
    }
    (void)ts_parser_set_included_ranges(m_syncParser, window, window ? 1 : 0);
    return m_syncParser;
}

void TreeSitterHighlighter::configureLanguage(const std::optional<std::filesystem::path> &url, const TextSource *text)
{
    m_injectors.clear();
    m_query.reset();
    m_predicates.reset();
    m_injectionQuery.reset();
    m_localsQuery.reset();
    m_languageID.reset();
    m_rootCodeLanguage.reset();
    m_rootLanguage = nullptr;
    if (m_syncParser) {
        ts_parser_delete(m_syncParser);
        m_syncParser = nullptr;
    }
    m_diffMode = false;

    if (text && text->length() > kMaxConfiguredLength) {
        buildColorForCapture();
        return;
    }
    const CodeLanguage *language = nullptr;
    if (m_languageOverride) {
        language = &CodeLanguage::of(*m_languageOverride);
    } else if (url) {
        std::string extension = url->extension().string();
        extension = lowercase(extension.empty() ? extension : extension.substr(1));
        if (extension == "diff" || extension == "patch") {
            m_diffMode = true;
            buildColorForCapture();
            return;
        }
        if (text) {
            language = &detectLanguageOfText(*url, *text);
        } else if (NginxConfig::isConfigFile(*url)) {
            language = &CodeLanguage::of(TreeSitterLanguage::nginx);
        } else {
            language = &CodeLanguage::detect(*url);
        }
    } else {
        return;
    }

    m_languageID = language->id;
    m_rootCodeLanguage = *language;
    if (const TSLanguage *grammar = language->grammar()) {
        m_rootLanguage = grammar;
        m_parser->setLanguage(grammar);
        m_query = loadHighlightsQuery(*language, grammar);
        m_injectionQuery = loadInjectionsQuery(language->id, grammar);
        m_localsQuery = loadLocalsQuery(*language, grammar);
        if (m_query) m_predicates = QueryPredicates::forQuery(m_query);
    }
    buildColorForCapture();
}

void TreeSitterHighlighter::buildColorForCapture()
{
    m_colorForCapture.clear();
    if (!m_query) return;
    m_colorForCapture = captureColorTable(m_query.get(), SyntaxTheme::current(m_dark));
}

void TreeSitterHighlighter::resetTreeCaches()
{
    keepCombinedTrees();
    m_injectionBlocks.reset();
    m_injectionBlockIndex.reset();
    m_foundInjections.reset();
    m_injectionsEdit.reset();
    m_unsettledEdit.reset();
    m_combinedGroups.reset();
    m_nestedInjectionBlocksByGroup.clear();
    m_nestedInjectionsInDocument.clear();
    m_commentInjections.reset();
    m_injectedTreeCache.clear();
    m_injectedTreesEdit.reset();
    m_prewarmFailed.clear();
    m_workflowExprSpans.reset();
    m_scssInterpSpans.reset();
    m_delimitedSpansEdit.reset();
    m_makeDefineExpansions.reset();
    m_referenceDefinitions.reset();
    m_referenceDefinitionsEdit.reset();
    m_definedRefLabels.reset();
    m_localLocations.reset();
    m_localsCarry.reset();
    m_localsEdit.reset();
    m_pointCache.reset();
    m_incrementalEditPending = false;
    m_provisionalTree.reset();
    m_provisionalLength = 0;
}

void TreeSitterHighlighter::installTree(SyntaxTree tree, std::optional<TSRange> window)
{
    m_editReparseHandedOff = false;
    m_tree = std::move(tree);
    m_window = m_tree ? window : std::nullopt;
    ++m_treeGeneration;
    resetTreeCaches();
    // A new tree, or none: whatever was released or on its way back is
    // overtaken by it.
    m_treeReleased = false;
    m_restoreParse.reset();
    if (m_tree) {
        noteTreeUse();
        if (m_idleReleaseStep) m_idleReleaseStep->cancel();
        scheduleIdleRelease(idleTreeRelease);
        // A whole tree of a long text is held only until it has coloured
        // what is shown.
        if (!m_window && !m_topLevelStarts.empty()) scheduleWindowCheck();
    }
}

void TreeSitterHighlighter::noteTreeUse() const { m_lastTreeUse = std::chrono::steady_clock::now(); }

void TreeSitterHighlighter::scheduleIdleRelease(std::chrono::nanoseconds delay)
{
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_idleReleaseStep = mainQueue().asyncAfter(delay, [alive] {
        auto strong = alive.lock();
        if (strong && *strong) (*strong)->idleReleaseDue();
    });
}

void TreeSitterHighlighter::idleReleaseDue()
{
    m_idleReleaseStep.reset();
    if (!m_tree) return; // the next tree installed starts the wait again
    const auto idle = std::chrono::steady_clock::now() - m_lastTreeUse;
    if (idle < idleTreeRelease) {
        scheduleIdleRelease(idleTreeRelease - idle);
        return;
    }
    if (releaseIdleTree()) return;
    // Short texts keep their tree; a long one busy with an edit or a parse
    // is asked again later.
    auto view = m_view.lock();
    if (view && view->text().length() > minReleasedLength) scheduleIdleRelease(idleTreeRelease);
}

bool TreeSitterHighlighter::treeBusy() const
{
    // (A background reparse that a key's own reparse overtook is dropped
    // when it lands: it is not waited for.)
    const bool reparsing = m_backgroundReparse && m_backgroundReparse->generation == m_parseGeneration;
    return m_pendingPrepareGen || reparsing || m_unsettledEdit || m_incrementalEditPending || m_initialHighlightPending ||
           m_editReparseHandedOff || m_prewarmScheduled || m_restoreParse;
}

bool TreeSitterHighlighter::releaseIdleTree()
{
    auto view = m_view.lock();
    if (!view || !m_tree || !m_parser || !m_query || m_diffMode) return false;
    const int64_t length = view->text().length();
    // Nothing may be on its way that builds on the tree or colours from it.
    if (length <= minReleasedLength || length != m_parsedLength || treeBusy()) return false;
    if (m_window && m_editedSinceWholeParse) {
        // Edits made in windows may have changed the parse beyond them (a
        // string opened): the whole text is parsed once, in the
        // background, and colours what is shown when it lands. Its tree
        // goes again once it has; the window's goes at the next release.
        reparseInBackground(false);
        return true;
    }
    // Freed off this thread, and the heap trimmed there after it.
    m_parser->release(std::move(m_tree), true);
    m_tree = SyntaxTree();
    m_window.reset();
    resetTreeCaches();
    m_treeReleased = true;
    ++m_idleTreeReleases;
    return true;
}

void TreeSitterHighlighter::restoreReleasedTree()
{
    if (!m_treeReleased) return;
    m_treeReleased = false;
    const int64_t before = m_parseGeneration;
    reparseInBackground(false, SyntaxTree(), windowForView());
    if (m_parseGeneration != before) m_restoreParse = RestoreParse{m_parseGeneration};
    else m_treeReleased = true; // no view to read from: still released
}

std::optional<TextRange> TreeSitterHighlighter::windowForView() const
{
    auto view = m_view.lock();
    if (!view || m_topLevelStarts.empty()) return std::nullopt;
    const int64_t length = view->text().length();
    if (length <= std::max(minReleasedLength, minWindowedLength)) return std::nullopt;
    std::optional<TextRange> shown = view->visibleTextRange();
    if (!shown || shown->length <= 0) shown = TextRange{0, static_cast<std::ptrdiff_t>(std::min<int64_t>(length, kInitialColorLength))};
    int64_t from = shown->location;
    int64_t to = shown->end();
    if (std::optional<TextRange> colored = colorableRange(false)) {
        from = std::min<int64_t>(from, colored->location);
        to = std::max<int64_t>(to, colored->end());
    }
    return snappedWindow(m_topLevelStarts, from, to, windowMargin, length);
}

bool TreeSitterHighlighter::installSavedWindow(const CachedParse &parse, const TextSource &text, int64_t focusOffset)
{
    if (!parse.topLevelStarts || parse.topLevelStarts->empty() || !m_rootLanguage) return false;
    // A whole tree goes back as it is.
    if (parse.tree && *parse.tree && !parse.window) return false;
    const int64_t length = text.length();
    const int64_t focus = std::clamp<int64_t>(focusOffset, 0, length);
    SyntaxTree tree;
    std::optional<TSRange> window = parse.window;
    const bool saved = parse.tree && *parse.tree && window && unitOffset(window->start_byte) <= focus &&
                       focus <= unitOffset(window->end_byte);
    if (saved) {
        tree = parse.tree->copy();
    } else {
        // The constructs around the focus, a few screens either side: the
        // view comes back coloured, and a window of the usual reach
        // follows in the background.
        const std::optional<TextRange> around =
            snappedWindow(*parse.topLevelStarts, focus - kInitialColorLength, focus + kInitialColorLength, kInitialColorLength, length);
        if (!around) return false;
        const TSRange range{treePoint(around->location, text), treePoint(around->end(), text), byteOffset(around->location),
                            byteOffset(around->end())};
        ChunkReader reader{&text, length, 16384, {}};
        tree = SyntaxTree(parseWithinBudget(syncParser(&range), nullptr, reader.input(), kSwitchWindowBudget));
        if (!tree) return false;
        window = range;
    }
    installTree(std::move(tree), window);
    m_topLevelStarts = *parse.topLevelStarts;
    m_editedSinceWholeParse = parse.editedSinceWholeParse;
    m_parsedLength = length;
    if (saved) {
        m_localLocations = parse.localLocations;
        m_localsCarry = parse.localsCarry;
    }
    // A window around another place than the view shows is followed by
    // one around what it shows.
    scheduleWindowCheck();
    return true;
}

std::optional<TextRange> TreeSitterHighlighter::treeSpan() const
{
    if (!m_window) return std::nullopt;
    const int64_t start = unitOffset(m_window->start_byte);
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(unitOffset(m_window->end_byte) - start)};
}

bool TreeSitterHighlighter::windowHolds(TextRange range, bool inner) const
{
    if (!m_window) return true;
    auto view = m_view.lock();
    const int64_t length = view ? view->text().length() : 0;
    int64_t start = unitOffset(m_window->start_byte);
    int64_t end = unitOffset(m_window->end_byte);
    if (inner) {
        if (start > 0) start += windowMargin / 2;
        if (end < length) end -= windowMargin / 2;
    }
    return range.location >= start && range.end() <= end;
}

void TreeSitterHighlighter::shiftWindowForEdit(const TSInputEdit &edit)
{
    if (!m_window) return;
    TSRange &window = *m_window;
    // A point after the edit's old end, moved as the text after it moves.
    const auto moved = [&](TSPoint point) {
        if (point.row == edit.old_end_point.row) {
            return TSPoint{edit.new_end_point.row, edit.new_end_point.column + point.column - edit.old_end_point.column};
        }
        return TSPoint{edit.new_end_point.row + point.row - edit.old_end_point.row, point.column};
    };
    // The end first, while the start is still as it was. An edit at or
    // inside the window grows or shrinks it; one reaching over an end takes
    // the window to the edge of what it inserted.
    if (window.end_byte >= edit.old_end_byte) {
        window.end_point = moved(window.end_point);
        window.end_byte = edit.new_end_byte + (window.end_byte - edit.old_end_byte);
    } else if (window.end_byte > edit.start_byte) {
        window.end_byte = edit.new_end_byte;
        window.end_point = edit.new_end_point;
    }
    const bool insertsAtStart = edit.start_byte == window.start_byte && edit.old_end_byte == edit.start_byte;
    if (window.start_byte >= edit.old_end_byte && !insertsAtStart) {
        window.start_point = moved(window.start_point);
        window.start_byte = edit.new_end_byte + (window.start_byte - edit.old_end_byte);
    } else if (window.start_byte > edit.start_byte) {
        window.start_byte = edit.start_byte;
        window.start_point = edit.start_point;
    }
}

void TreeSitterHighlighter::shiftTopLevelStartsForEdit(int64_t a, int64_t b, int64_t n)
{
    if (m_topLevelStarts.empty()) return;
    m_editedSinceWholeParse = true;
    // Starts in what the edit replaced go; those after it move with the
    // text; an insertion at a start leaves it where it is.
    auto first = std::upper_bound(m_topLevelStarts.begin(), m_topLevelStarts.end(), a);
    auto last = std::lower_bound(first, m_topLevelStarts.end(), a + b);
    first = m_topLevelStarts.erase(first, last);
    for (auto at = first; at != m_topLevelStarts.end(); ++at) *at += n - b;
}

void TreeSitterHighlighter::scheduleWindowCheck()
{
    if (m_windowStep) return;
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_windowStep = mainQueue().asyncAfter(std::chrono::milliseconds(20), [alive] {
        auto strong = alive.lock();
        if (strong && *strong) (*strong)->windowCheckDue();
    });
}

void TreeSitterHighlighter::windowCheckDue()
{
    m_windowStep.reset();
    auto view = m_view.lock();
    if (!view || !m_tree || !m_parser || !m_query || m_diffMode) return;
    std::optional<TextRange> shown = view->visibleTextRange();
    const std::optional<TextRange> colored = colorableRange(false);
    const bool strayed = m_window && ((shown && !windowHolds(*shown, true)) || (colored && !windowHolds(*colored, false)));
    if (!strayed && (m_window || !windowForView())) return;
    if (treeBusy() || view->text().length() != m_parsedLength) {
        scheduleWindowCheck();
        return;
    }
    // The tree goes (freed off this thread, the heap trimmed there) and a
    // window around what is shown comes back as a released tree does:
    // keys typed meanwhile are told to it when it lands.
    m_parser->release(std::move(m_tree), true);
    m_tree = SyntaxTree();
    m_window.reset();
    resetTreeCaches();
    m_treeReleased = true;
    restoreReleasedTree();
}

int64_t TreeSitterHighlighter::treesReleasedInBackground() const { return m_parser ? m_parser->releasedTrees() : 0; }

void TreeSitterHighlighter::installTreeForSameText(SyntaxTree tree)
{
    // Rows belong to the text, not to the tree: the known row of the last
    // edit stays, so the next key counts lines from there rather than from
    // the top of the file.
    const std::optional<std::pair<int64_t, int64_t>> point = m_pointCache;
    // The tree of the text before the edit is freed off this thread: a
    // key's reparse leaves it the spine down to the edit and the children
    // lists along it, thousands of entries at a long file's top.
    if (m_parser && m_tree) m_parser->release(std::move(m_tree));
    const std::optional<TSRange> window = m_window;
    // What depends on the text alone stays, with the edits it is yet to be
    // carried across.
    std::optional<std::vector<DelimitedSpan>> workflowExpressions = std::move(m_workflowExprSpans);
    std::optional<std::vector<DelimitedSpan>> scssInterpolations = std::move(m_scssInterpSpans);
    const std::optional<std::tuple<int64_t, int64_t, int64_t>> spansEdit = m_delimitedSpansEdit;
    std::map<InjectedTreeKey, InjectedTree> injectedTrees = carriedInjectedTrees();
    installTree(std::move(tree), window);
    m_injectedTreeCache = std::move(injectedTrees);
    m_workflowExprSpans = std::move(workflowExpressions);
    m_scssInterpSpans = std::move(scssInterpolations);
    m_delimitedSpansEdit = spansEdit;
    m_pointCache = point;
}

std::map<TreeSitterHighlighter::InjectedTreeKey, TreeSitterHighlighter::InjectedTree> TreeSitterHighlighter::carriedInjectedTrees()
{
    std::map<InjectedTreeKey, InjectedTree> kept;
    if (!m_injectedTreesEdit) return kept;
    const auto [location, oldLength, newLength] = *m_injectedTreesEdit;
    m_injectedTreesEdit.reset();
    for (auto &[key, entry] : m_injectedTreeCache) {
        // Combined groups and what is nested in them span the document;
        // the highlighter's own pieces are few.
        const auto &[kind, start, language, nested] = key;
        if (!kind.empty()) continue;
        const int64_t end = start + static_cast<int64_t>(entry.text.size());
        int64_t moved = start;
        if (start > location + oldLength) moved += newLength - oldLength;
        else if (end >= location) continue;
        entry.unchecked = true;
        kept.emplace(InjectedTreeKey{kind, moved, language, nested}, std::move(entry));
    }
    return kept;
}

void TreeSitterHighlighter::colorAllPlain()
{
    m_lastFullPassRange.reset();
    m_lastFullPassTreeGeneration = 0;
    m_glideColors.clear();
    auto view = m_view.lock();
    if (!view || !view->hasTextStorage() || view->text().length() == 0) return;
    view->beginEditing();
    view->setForegroundColor({0, static_cast<std::ptrdiff_t>(view->text().length())}, plainColor());
    view->endEditing();
    view->setNeedsDisplay();
}

void TreeSitterHighlighter::finishInitialHighlight()
{
    if (m_initialHighlightPending) {
        m_initialHighlightPending = false;
        if (onInitialHighlight) onInitialHighlight();
    }
}

void TreeSitterHighlighter::beginInitialHighlight(std::optional<std::filesystem::path> url, bool dark)
{
    m_dark = dark;
    m_lastFullPassRange.reset();
    m_lastFullPassTreeGeneration = 0;
    m_glideColors.clear();
    installTree(SyntaxTree());
    m_parsedLength = -1;
    ++m_parseGeneration;
    m_initialHighlightPending = true;
    auto view = m_view.lock();
    configureLanguage(url, view ? &view->text() : nullptr);
    if (!m_query && !m_diffMode) {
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
    const int64_t generation = m_parseGeneration;
    const bool cacheMatches = cachedParse && cachedParse->length == length &&
                              (cachedParse->textVersion || cachedParse->textHash == textHash(source));
    if (cacheMatches && cachedParse->topLevelStarts && installSavedWindow(*cachedParse, source, focusOffset)) {
        m_pendingPrepareGen.reset();
        syntaxPerfLog([&] { return "[tabswitch]     window around the focus (len=" + std::to_string(length) + ")"; });
        if (completion) completion();
        return;
    }
    if (cacheMatches && cachedParse->tree && *cachedParse->tree && !cachedParse->window) {
        m_pendingPrepareGen.reset();
        installTree(cachedParse->tree->copy());
        m_parsedLength = length;
        m_localLocations = cachedParse->localLocations;
        m_localsCarry = cachedParse->localsCarry;
        if (cachedParse->topLevelStarts) {
            // A long text's whole tree is held only until it has coloured
            // what is shown.
            m_topLevelStarts = *cachedParse->topLevelStarts;
            m_editedSinceWholeParse = cachedParse->editedSinceWholeParse;
            scheduleWindowCheck();
        }
        syntaxPerfLog([&] { return "[tabswitch]     cache hit \u2014 skipped reparse (len=" + std::to_string(length) + ")"; });
        if (completion) completion();
        return;
    }
    startProvisionalParse(text, focusOffset, generation);
    beginParseOfCurrentText();
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    ++m_wholeParses;
    m_parser->parse(
        std::move(text), parseOutcome(m_localsQuery, length > minReleasedLength, documentFactsQuery()),
        [alive, generation, length, started, editsAtStart = m_textEdits, completion = std::move(completion)](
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
            if (self.m_pendingPrepareGen == generation) self.m_pendingPrepareGen.reset();
            if (generation != self.m_parseGeneration) return;
            if (const uint64_t missed = self.m_textEdits - editsAtStart) {
                self.landTreeBehindEdits(std::move(tree), missed, false, std::move(locals));
                if (completion) completion();
                return;
            }
            if (locals && locals->topLevelStarts) {
                self.m_topLevelStarts = std::move(*locals->topLevelStarts);
                self.m_editedSinceWholeParse = false;
            }
            self.installTree(std::move(tree));
            self.m_parsedLength = length;
            if (locals && locals->locations) {
                self.m_localLocations = locals->locations;
                self.m_localsCarry = locals->carry;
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
    m_languageOverride = languageOverride;
    installTree(SyntaxTree());
    m_topLevelStarts.clear();
    m_editedSinceWholeParse = false;
    m_overrunRow.reset();
    m_parsedLength = -1;
    m_pendingPrepareGen = ++m_parseGeneration;
    beginParseOfCurrentText();
    preparedTextSwapped = false;
    m_pendingPrepareLength = text.length();
    const auto configureStarted = std::chrono::steady_clock::now();
    configureLanguage(url, &text);
    syntaxPerfLog([&] {
        std::string extension = url && url->has_extension() ? url->extension().string().substr(1) : std::string("?");
        return formatted("[tabswitch]     configureLanguage %.2f ms (%s)", millisecondsSince(configureStarted), extension);
    });
    if (m_query) return true;
    m_pendingPrepareGen.reset();
    return false;
}

bool TreeSitterHighlighter::adoptInitialParse(const CachedParse &parse)
{
    auto view = m_view.lock();
    if (!view || !m_initialHighlightPending || m_tree || !m_query || !parse.tree || !*parse.tree ||
        parse.length != view->text().length())
        return false;
    // The parse already under way is overtaken: its tree is dropped.
    ++m_parseGeneration;
    m_pendingPrepareGen.reset();
    installTree(parse.tree->copy(), parse.window);
    if (parse.topLevelStarts) {
        m_topLevelStarts = *parse.topLevelStarts;
        m_editedSinceWholeParse = parse.editedSinceWholeParse;
        scheduleWindowCheck();
    }
    m_parsedLength = parse.length;
    m_localLocations = parse.localLocations;
    m_localsCarry = parse.localsCarry;
    highlightVisible(true);
    finishInitialHighlight();
    return true;
}

std::optional<CachedParse> TreeSitterHighlighter::cachedParse(std::optional<uint64_t> textVersion) const
{
    auto view = m_view.lock();
    // A long text's tree let go (or on its way back) leaves the starts its
    // next window is found from; they follow every edit.
    const bool startsAlone = !m_tree && !m_topLevelStarts.empty() && view && (m_treeReleased || m_restoreParse);
    if ((!m_tree && !startsAlone) || m_parsedLength < 0) return std::nullopt;
    CachedParse parse;
    parse.length = startsAlone ? view->text().length() : m_parsedLength;
    parse.textVersion = textVersion;
    if (!textVersion) parse.textHash = view ? textHash(view->text()) : 0;
    if (!m_topLevelStarts.empty()) {
        parse.topLevelStarts = std::make_shared<const std::vector<int64_t>>(m_topLevelStarts);
        parse.editedSinceWholeParse = m_editedSinceWholeParse;
    }
    if (startsAlone) return parse;
    parse.tree = std::make_shared<const SyntaxTree>(m_tree.copy());
    parse.window = m_window;
    parse.localLocations = m_localLocations;
    if (m_localsCarry && !m_localsCarry->stale) parse.localsCarry = m_localsCarry;
    return parse;
}

void TreeSitterHighlighter::setDark(bool dark)
{
    m_dark = dark;
    m_injectors.clear();
    m_lastFullPassRange.reset();
    m_lastFullPassTreeGeneration = 0;
    m_glideColors.clear();
    buildColorForCapture();
    if (auto view = m_view.lock()) view->setTextColor(plainColor());
    if (!m_query && !m_diffMode) colorAllPlain();
    else highlight(false, false, false);
}

void TreeSitterHighlighter::setLanguageOverride(std::optional<TreeSitterLanguage> languageOverride,
                                                std::optional<std::filesystem::path> url, bool dark)
{
    m_dark = dark;
    m_languageOverride = languageOverride;
    m_lastFullPassRange.reset();
    m_lastFullPassTreeGeneration = 0;
    m_glideColors.clear();
    installTree(SyntaxTree());
    m_parsedLength = -1;
    ++m_parseGeneration;
    m_glideColoredRange.reset();
    auto view = m_view.lock();
    configureLanguage(url, view ? &view->text() : nullptr);
    if (!m_query && !m_diffMode) colorAllPlain();
    else highlight(true, false, false);
}

void TreeSitterHighlighter::fontDidChange()
{
    m_injectors.clear();
    m_emphasisFacesCache.reset();
    m_lastFullPassRange.reset();
    m_lastFullPassTreeGeneration = 0;
    m_glideColors.clear();
    highlight(false, false, false);
}

void TreeSitterHighlighter::resetPassState()
{
    m_lastFullPassRange.reset();
    m_lastFullPassTreeGeneration = 0;
    m_glideColors.clear();
    didReparseInline = false;
    m_provisionalTree.reset();
    m_provisionalLength = 0;
}

void TreeSitterHighlighter::highlight(bool force, bool initial, bool syncParse)
{
    if (m_diffMode) {
        highlightDiffText(initial);
        return;
    }
    if (!m_query) return;
    if (m_treeReleased) {
        restoreReleasedTree();
        return;
    }
    // The parse that follows a release colours what is shown when it
    // lands, and takes every edit made meanwhile with it.
    if (m_restoreParse) return;
    auto view = m_view.lock();
    const int64_t length = view ? view->text().length() : 0;
    if (!force) {
        if (m_tree && length == m_parsedLength) {
            highlightVisible(initial);
            return;
        }
        if (m_pendingPrepareGen) {
            colorFromProvisionalTree();
            return;
        }
        // The text as it is now is being parsed in the background; it
        // colours what is shown when it lands.
        if (m_editReparseHandedOff && !m_incrementalEditPending) return;
    }
    if (syncParse && m_rootLanguage && length <= kMaxSyncParseLength) {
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
    if (m_lastFullPassRange && m_lastFullPassTreeGeneration == m_treeGeneration) {
        if (std::optional<TextRange> range = colorableRange(false)) {
            int64_t lo = std::max(range->location, m_lastFullPassRange->location);
            int64_t hi = std::min(range->end(), m_lastFullPassRange->end());
            if (lo == range->location && hi - lo == range->length) return;
        }
    }
    highlight(false, false, false);
}

void TreeSitterHighlighter::highlightVisible(bool initial)
{
    // What is shown has left the window's inner part: a new window is
    // parsed once nothing builds on this one, which colours what it holds
    // meanwhile.
    if (m_window) {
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
    if (!view || !m_rootLanguage) {
        reparseInBackground(initial);
        return;
    }
    const TextSource &text = view->text();
    const int64_t length = text.length();
    m_pendingPrepareGen.reset();
    ++m_parseGeneration;
    beginParseOfCurrentText();
    ChunkReader reader{&text, length, 2048, {}};
    TSTree *tree = parseWithinBudget(syncParser(), nullptr, reader.input(), kSyncParseBudget);
    if (!tree) {
        // A text whose parse is slow (error recovery over much of it) is
        // parsed in the background; no edit builds on the tree before.
        m_tree.reset();
        m_parsedLength = -1;
        reparseInBackground(initial);
        return;
    }
    installTree(SyntaxTree(tree));
    m_parsedLength = length;
    highlightVisible(initial);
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
    if (stamp && m_backgroundReparse && m_backgroundReparse->generation == m_parseGeneration &&
        m_backgroundReparse->stamp == *stamp && m_backgroundReparse->grammar == m_rootLanguage &&
        (m_backgroundReparse->initial || !initial))
        return;
    // A snapshot, not a copy: a key that hands its reparse over here must
    // not pay for the whole text on the main thread.
    std::shared_ptr<const TextSource> text = view->textSnapshot();
    const int64_t length = text->length();
    m_pendingPrepareGen.reset();
    const int64_t generation = ++m_parseGeneration;
    beginParseOfCurrentText();
    m_backgroundReparse.reset();
    // A parse of a later snapshot overtakes one that follows a release.
    m_restoreParse.reset();
    if (stamp) m_backgroundReparse = BackgroundReparse{generation, *stamp, m_rootLanguage, initial};
    if (!window) ++m_wholeParses;
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_parser->parse(
        std::move(text), std::move(edited), parseOutcome(m_localsQuery, !window && length > minReleasedLength, documentFactsQuery()),
        [alive, generation, length, initial, editsAtStart = m_textEdits](SyntaxTree tree,
                                                                          std::optional<BackgroundParser::LocalsOutcome> locals) {
            auto strong = alive.lock();
            if (!strong || !*strong) return;
            TreeSitterHighlighter &self = **strong;
            if (generation != self.m_parseGeneration) {
                // A later key's parse overtook this one: its tree is freed
                // off this thread as well, not on the key's path.
                if (self.m_parser) self.m_parser->release(std::move(tree));
                return;
            }
            self.m_backgroundReparse.reset();
            if (const uint64_t missed = self.m_textEdits - editsAtStart) {
                self.landTreeBehindEdits(std::move(tree), missed, initial, std::move(locals));
                return;
            }
            std::optional<RestoreParse> restore;
            if (self.m_restoreParse && self.m_restoreParse->generation == generation) restore = std::move(self.m_restoreParse);
            // The tree it replaces, most of it shared with the new one, is
            // freed off this thread.
            if (self.m_parser && self.m_tree) self.m_parser->release(std::move(self.m_tree), true);
            const bool whole = locals && locals->topLevelStarts;
            if (whole) {
                self.m_topLevelStarts = std::move(*locals->topLevelStarts);
                self.m_editedSinceWholeParse = false;
            }
            self.installTree(std::move(tree), locals ? locals->window : std::nullopt);
            self.m_parsedLength = length;
            // The view may have moved on while the window was parsed.
            if (self.m_window) self.scheduleWindowCheck();
            if (locals && locals->locations) {
                self.m_localLocations = locals->locations;
                self.m_localsCarry = locals->carry;
            }
            if (locals && locals->facts) self.installDocumentFacts(std::move(*locals->facts));
            self.highlightVisible(initial);
            if (restore && self.onReleasedTreeRestored) self.onReleasedTreeRestored();
            if (initial) self.finishInitialHighlight();
        },
        window);
}

void TreeSitterHighlighter::startProvisionalParse(const std::shared_ptr<const TextSource> &text, int64_t focusOffset,
                                                  int64_t generation)
{
    m_provisionalTree.reset();
    m_provisionalLength = 0;
    const int64_t length = text->length();
    if (length <= kMaxSyncParseLength || !m_rootLanguage) return;
    // The prefix only colours a view while the whole parse runs: a
    // highlighter parsing for no view (a background tab's) skips it.
    if (m_view.expired()) return;
    int64_t aim = std::min(length, focusOffset) + 48000;
    if (aim <= 95999) {
        aim = 96000;
    } else {
        aim = std::min(aim, length - 1);
        if (aim > 2000000) return;
    }
    // The first line break from `aim` on, read a piece at a time.
    std::optional<int64_t> lineEnd;
    {
        std::u16string piece;
        for (int64_t at = aim; at < length && !lineEnd; at += int64_t(piece.size())) {
            piece = text->substring({static_cast<std::ptrdiff_t>(at), static_cast<std::ptrdiff_t>(std::min<int64_t>(4096, length - at))});
            if (const size_t found = piece.find(u'\n'); found != std::u16string::npos) lineEnd = at + int64_t(found);
        }
    }
    if (!lineEnd) return;
    const int64_t prefixLength = *lineEnd + 1;
    if (prefixLength >= length) return;
    // Short enough to parse at once, so that the first frame is coloured,
    // unless it runs past its budget.
    if (prefixLength <= 256000) {
        ChunkReader reader{text.get(), prefixLength, 16384, {}};
        if (TSTree *tree = parseWithinBudget(syncParser(), nullptr, reader.input(), provisionalParseBudget)) {
            m_provisionalTree = SyntaxTree(tree);
            m_provisionalLength = prefixLength;
            return;
        }
    }
    // Longer, or slow to parse: the prefix is parsed, and read, in the
    // background.
    std::shared_ptr<const TextSource> prefix = text;
    const TSLanguage *grammar = m_rootLanguage;
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    computeQueue().async([prefix, grammar, generation, prefixLength, alive]() mutable {
        TSParser *parser = ts_parser_new();
        TSTree *tree = nullptr;
        if (ts_parser_set_language(parser, grammar)) {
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
            if (generation != self.m_parseGeneration || self.m_tree) return;
            self.m_provisionalTree = std::move(*delivered);
            self.m_provisionalLength = prefixLength;
            if (self.preparedTextSwapped) self.colorFromProvisionalTree();
        });
    });
}

void TreeSitterHighlighter::colorFromProvisionalTree()
{
    auto view = m_view.lock();
    if (!preparedTextSwapped || !m_provisionalTree || !view || !view->hasTextStorage() || !m_query) return;
    const TextSource &text = view->text();
    const int64_t length = text.length();
    if (length != m_pendingPrepareLength) return;
    std::optional<TextRange> visible = view->visibleTextRange();
    TextRange range = (!visible || visible->length <= 0)
                          ? TextRange{0, static_cast<std::ptrdiff_t>(std::min<int64_t>(length, kInitialColorLength))}
                          : *visible;
    int64_t end = std::min<int64_t>(range.end(), m_provisionalLength);
    if (end <= range.location) return;
    range.length = end - range.location;
    std::vector<RGBColor> colors(static_cast<size_t>(range.length), plainColor());
    const LocationSet *locals = localLocationsOnDemand(m_provisionalTree.get(), text);
    for (const ResolvedSpan &span : hostSpans(m_query, *m_predicates, m_colorForCapture, m_provisionalTree.get(), text, range, locals)) {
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

std::vector<RGBColor> TreeSitterHighlighter::colorTable(std::vector<RGBColor> &room, std::size_t units, RGBColor color)
{
    // Taken out of the room, so a pass started while one runs gets a table
    // of its own.
    std::vector<RGBColor> table = std::move(room);
    room.clear();
    table.assign(units, color);
    return table;
}

void TreeSitterHighlighter::keepColorRoom(std::vector<RGBColor> &room, std::vector<RGBColor> &&table)
{
    // A screen of text holds a few thousand units; a larger table (a
    // whole small file coloured at once) is given back.
    constexpr std::size_t kKeptUnits = 16384;
    if (table.capacity() <= kKeptUnits && table.capacity() > room.capacity()) room = std::move(table);
}

void TreeSitterHighlighter::collectHostColors(TextRange range, const TSTree *tree, ColorTarget &target)
{
    auto view = m_view.lock();
    if (!view || range.length <= 0) return;
    const TextSource &text = view->text();
    std::vector<RGBColor> colors = colorTable(m_hostColorRoom, static_cast<size_t>(range.length), plainColor());
    const LocationSet *locals = localLocationsOnDemand(tree, text);
    for (const ResolvedSpan &span : hostSpans(m_query, *m_predicates, m_colorForCapture, tree, text, range, locals)) {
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
    keepColorRoom(m_hostColorRoom, std::move(colors));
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
    if (!view || !view->hasTextStorage() || !m_query || !m_tree) return;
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
    collectHostColors(range, m_tree.get(), collector);
    colorInjections(range, collector, std::numeric_limits<int64_t>::max());
    colorExtras(range, collector);
    std::vector<RGBColor> colors = colorTable(m_passColorRoom, static_cast<size_t>(range.length), plainColor());
    for (const SpanCollector::Span &span : collector.spans()) {
        for (std::ptrdiff_t i = span.range.location; i < span.range.end(); ++i) colors[static_cast<size_t>(i)] = span.color;
    }
    // Each run written is an edit of its own: the storage's edits lay out
    // and redraw the lines whose colours changed, and two changes far apart
    // do not lay out every line between them. The rest of the screen is
    // drawn as it was.
    applyAttributeRuns(*view, colors, range.location);
    keepColorRoom(m_passColorRoom, std::move(colors));
    view->beginEditing();
    applyMarkdownEmphasisFonts(range, *view, std::numeric_limits<int64_t>::max());
    view->endEditing();
    m_glideColors.clear();
    if (invalidateLayout) view->invalidateLayout(range);
    m_lastFullPassRange = range;
    m_lastFullPassTreeGeneration = m_treeGeneration;
    scheduleInjectionPrewarm();
}

const LocationSet *TreeSitterHighlighter::localLocationsOnDemand(const TSTree *tree, const TextSource &text)
{
    if (!m_localsQuery) return nullptr;
    if (m_unsettledEdit && tree == m_tree.get()) {
        if (m_coloringUnsettled && m_unsettledEdit->localsCarry && !m_localLocations) return &m_unsettledEdit->localsCarry->locals;
        settleEdit();
    }
    if (m_localLocations) return &*m_localLocations;
    LocalsResult result = computeLocals(m_localsQuery, tree, text);
    m_localLocations = std::move(result.locations);
    m_localsCarry = std::move(result.carry);
    return &*m_localLocations;
}

TSPoint TreeSitterHighlighter::pointForOffset(int64_t offset, const TextSource &text)
{
    const int64_t length = text.length();
    const int64_t p = std::min(offset, length);
    std::pair<int64_t, int64_t> cached{0, 0};
    if (m_pointCache && m_pointCache->first <= length) cached = *m_pointCache;
    int64_t row = cached.second;
    if (p > cached.first) row += countNewlines(text, {static_cast<std::ptrdiff_t>(cached.first), static_cast<std::ptrdiff_t>(p - cached.first)});
    else if (p < cached.first) row -= countNewlines(text, {static_cast<std::ptrdiff_t>(p), static_cast<std::ptrdiff_t>(cached.first - p)});
    m_pointCache = std::make_pair(p, row);
    const int64_t start = lineStart(p, text);
    return {static_cast<uint32_t>(row), static_cast<uint32_t>(2 * (offset - start))};
}

void TreeSitterHighlighter::noteTextEdit(TextRange range, std::u16string_view replacement, const TextSource &oldText)
{
    settleEdit();
    ++m_textEdits;
    const int64_t a = range.location;
    const int64_t b = range.length;
    const int64_t n = static_cast<int64_t>(replacement.size());
    m_glideColors.clear();
    noteTreeUse();
    shiftLocalsForEdit(a, b, n);
    shiftTopLevelStartsForEdit(a, b, n);
    if (!m_injectedTreeCache.empty() || m_injectedTreesEdit) {
        m_injectedTreesEdit = m_injectedTreesEdit ? composedEdits(*m_injectedTreesEdit, a, b, n) : std::make_tuple(a, b, n);
    }
    if (m_workflowExprSpans || m_scssInterpSpans) {
        m_delimitedSpansEdit = m_delimitedSpansEdit ? composedEdits(*m_delimitedSpansEdit, a, b, n) : std::make_tuple(a, b, n);
    }
    if (m_referenceDefinitions && (m_referenceDefinitionsEdit || !m_incrementalEditPending)) {
        m_referenceDefinitionsEdit =
            m_referenceDefinitionsEdit ? composedEdits(*m_referenceDefinitionsEdit, a, b, n) : std::make_tuple(a, b, n);
    } else {
        m_referenceDefinitions.reset();
        m_referenceDefinitionsEdit.reset();
        m_definedRefLabels.reset();
    }
    if (m_foundInjections && (m_injectionsEdit || !m_incrementalEditPending)) {
        m_injectionsEdit = m_injectionsEdit ? composedEdits(*m_injectionsEdit, a, b, n) : std::make_tuple(a, b, n);
    } else {
        m_foundInjections.reset();
        m_injectionsEdit.reset();
    }
    // With no tree held, a parse of the text before this edit may be under
    // way (the first, or a released tree's coming back): the edit is kept
    // for the tree it brings.
    const bool behindParse = !m_tree && m_query && !m_editsBehindParseLost;
    if (!m_tree && !behindParse) {
        // No tree follows the text: the row known for an offset may not
        // hold after this edit.
        m_pointCache.reset();
        return;
    }
    TSPoint start = pointForOffset(a, oldText);
    TSPoint oldEnd = b > 0 ? pointForOffset(a + b, oldText) : start;
    TSPoint newEnd = pointAfterInsert(start, replacement);
    TSInputEdit edit{byteOffset(a), byteOffset(a + b), byteOffset(a + n), start, oldEnd, newEnd};
    m_pointCache = std::make_pair(a, static_cast<int64_t>(start.row));
    if (!m_tree) {
        constexpr size_t kMostEditsBehindParse = 4096;
        if (m_editsBehindParse.size() < kMostEditsBehindParse) {
            m_editsBehindParse.push_back({a, b, n, edit});
        } else {
            m_editsBehindParse.clear();
            m_editsBehindParseLost = true;
        }
        return;
    }
    shiftWindowForEdit(edit);
    ts_tree_edit(m_tree.get(), &edit);
    m_incrementalEditPending = true;
}

void TreeSitterHighlighter::shiftLocalsForEdit(int64_t a, int64_t b, int64_t n)
{
    if (m_localsCarry) {
        // Typing inside a name touches it; rather than solving the whole
        // text again, the name is dropped and found again in the edit's
        // window, which grows over every edit made before the reparse.
        if (!shiftLocalsCarry(*m_localsCarry, a, b, n)) shiftLocalsCarryDroppingTouched(*m_localsCarry, a, b, n);
        m_localsEdit = m_localsEdit ? widenedEditWindow(*m_localsEdit, a, b, n) : std::make_pair(a, n);
    } else {
        m_localsEdit.reset();
    }
}

void TreeSitterHighlighter::beginParseOfCurrentText()
{
    m_editsBehindParse.clear();
    m_editsBehindParseLost = false;
}

void TreeSitterHighlighter::landTreeBehindEdits(SyntaxTree tree, uint64_t missed, bool initial,
                                                std::optional<BackgroundParser::LocalsOutcome> locals)
{
    // A released tree coming back lands here too when keys came meanwhile.
    const bool restoring = m_restoreParse.has_value();
    m_restoreParse.reset();
    if (m_tree) {
        // They went to the tree held, which their reparse brings up to the
        // text; the tree that landed lacks them.
        if (m_parser) m_parser->release(std::move(tree));
        return;
    }
    if (m_editsBehindParseLost || m_editsBehindParse.size() != missed) {
        // Not all of them kept: the text is parsed again (a long text's
        // window around what is shown, when it has one).
        if (m_parser) m_parser->release(std::move(tree));
        m_parsedLength = -1;
        const int64_t before = m_parseGeneration;
        reparseInBackground(initial, SyntaxTree(), windowForView());
        if (restoring && m_parseGeneration != before) m_restoreParse = RestoreParse{m_parseGeneration};
        return;
    }
    const bool whole = locals && locals->topLevelStarts;
    if (whole) {
        m_topLevelStarts = std::move(*locals->topLevelStarts);
        m_editedSinceWholeParse = false;
    }
    installTree(std::move(tree), locals ? locals->window : std::nullopt);
    if (locals && locals->locations) {
        m_localLocations = std::move(locals->locations);
        m_localsCarry = std::move(locals->carry);
    }
    // Each edit is told to the tree, its window, locals and (from a whole
    // parse) top-level starts, as it would have been had the tree been held.
    for (const RecordedEdit &recorded : m_editsBehindParse) {
        shiftLocalsForEdit(recorded.location, recorded.oldLength, recorded.newLength);
        if (whole) shiftTopLevelStartsForEdit(recorded.location, recorded.oldLength, recorded.newLength);
        shiftWindowForEdit(recorded.edit);
        ts_tree_edit(m_tree.get(), &recorded.edit);
        m_pointCache = std::make_pair(recorded.location, static_cast<int64_t>(recorded.edit.start_point.row));
    }
    m_editsBehindParse.clear();
    // Not yet the tree of the text: the reparse of its edits makes it so,
    // here if it is quick, else in the background. Locals and injections
    // follow from that tree.
    m_parsedLength = -1;
    m_incrementalEditPending = true;
    applyPendingIncrementalEdit();
    // The view may have moved on while the window was parsed.
    if (m_window) scheduleWindowCheck();
    if (restoring && onReleasedTreeRestored) onReleasedTreeRestored();
    if (initial) finishInitialHighlight();
}

std::optional<TextRange> localsPatchWindow(const TSTree *oldTree, const TSTree *newTree, const TextSource &text,
                                          int64_t location, int64_t newLength, const std::vector<TSRange> *knownChanges)
{
    if (newLength > kLocalsPatchLimit) return std::nullopt;
    int64_t start = location;
    int64_t end = location + newLength;
    const int64_t length = text.length();
    for (const TSTree *tree : {oldTree, newTree}) {
        TSNode root = ts_tree_root_node(tree);
        if (ts_node_is_null(root)) continue;
        for (int64_t probe : {std::max<int64_t>(location - 1, 0), location, location + newLength}) {
            if (probe > length) continue;
            TSNode node = ts_node_descendant_for_byte_range(root, byteOffset(probe), byteOffset(probe));
            TextRange r = nodeRange(node);
            // A probe in the space between statements finds their parent,
            // often the whole text. Such an enclosing node has no business
            // in the window: what changed inside it is in the changed ranges
            // below, and its captures touch the window and are checked.
            if (r.length > kLocalsPatchLimit) continue;
            start = std::min<int64_t>(start, r.location);
            end = std::max<int64_t>(end, r.end());
        }
    }
    // The changed ranges hold the tokens lexed again even when the edit stays
    // inside one comment or string, so they do not rule the patch
    // out: they widen the window instead. Outside them the tree, and with it
    // every capture of the locals query, is what it was.
    const std::vector<TSRange> changed = knownChanges ? std::vector<TSRange>() : changedRanges(oldTree, newTree);
    for (const TSRange &range : knownChanges ? *knownChanges : changed) {
        start = std::min<int64_t>(start, range.start_byte / 2);
        end = std::max<int64_t>(end, (range.end_byte + 1) / 2);
    }
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; };
    auto unitAt = [&text](int64_t offset) {
        char16_t unit = 0;
        text.copyCharacters({static_cast<std::ptrdiff_t>(offset), 1}, &unit);
        return unit;
    };
    // Inside an error node, error recovery may nest the same visible nodes
    // differently (a name under a pattern or not), which changed ranges do
    // not see: an error node around the window's edges joins the window.
    for (const TSTree *tree : {oldTree, newTree}) {
        TSNode root = ts_tree_root_node(tree);
        if (ts_node_is_null(root) || !ts_node_has_error(root)) continue;
        // Walked down from the root: asking each node for its parent would
        // search the root's children again at every step.
        const int64_t from = start;
        const int64_t to = end;
        for (int64_t edge : {std::max<int64_t>(from - 1, 0), from, to}) {
            if (edge > length) continue;
            TSTreeCursor cursor = ts_tree_cursor_new(root);
            do {
                TSNode node = ts_tree_cursor_current_node(&cursor);
                if (!ts_node_is_error(node)) continue;
                TextRange r = nodeRange(node);
                start = std::min<int64_t>(start, r.location);
                end = std::max<int64_t>(end, r.end());
            } while (ts_tree_cursor_goto_first_child_for_byte(&cursor, byteOffset(edge)) >= 0);
            ts_tree_cursor_delete(&cursor);
        }
    }
    if (end - start > kLocalsPatchLimit) return std::nullopt;
    // Error recovery puts a missing token, an empty node, at the end of the
    // token before the place it gave up on, and changed ranges never hold
    // an empty range. Reaching over the white space on either side of the
    // lines takes such nodes into the window.
    TextRange lines = spanningLineRange({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)}, text);
    start = lines.location;
    end = lines.end();
    while (start > 0 && end - start <= kLocalsPatchLimit && isSpace(unitAt(start - 1))) --start;
    while (end < length && end - start <= kLocalsPatchLimit && isSpace(unitAt(end))) ++end;
    if (end - start > kLocalsPatchLimit) return std::nullopt;
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
}

std::optional<LocalsCarry> TreeSitterHighlighter::updateLocalsAfterEdit(const TSTree *oldTree, const TSTree *newTree,
                                                                        const TextSource &text, const std::vector<TSRange> *knownChanges)
{
    std::optional<std::pair<int64_t, int64_t>> edit = m_localsEdit;
    m_localsEdit.reset();
    if (!m_localsQuery || !m_localsCarry || m_localsCarry->length != text.length() || !edit) return std::nullopt;
    const auto [location, newLength] = *edit;
    std::optional<TextRange> patch = localsPatchWindow(oldTree, newTree, text, location, newLength, knownChanges);
    if (!patch) return std::nullopt;
    // The carry still holds when the names and scopes of the patched lines
    // are what it already knew; then only the shift was needed.
    // The tree is replaced next, which drops the carry anyway: hand it over
    // rather than copy every name of a large text on each keystroke.
    return carryAcrossWindow(m_localsQuery, newTree, text, std::move(*m_localsCarry), *patch);
}

namespace {

// The carry across one replacement (`edit`) of what a pass found in the
// tree: the changed places are the trees' changed ranges and the edit
// itself, each widened to whole lines.
InjectionCarry editCarry(const std::tuple<int64_t, int64_t, int64_t> &edit, const TextSource &text, const std::vector<TSRange> &changes)
{
    const auto [location, oldLength, newLength] = edit;
    const int64_t length = text.length();
    std::vector<TextRange> regions;
    for (const TSRange &range : changes) {
        const int64_t start = range.start_byte / 2;
        const int64_t end = (range.end_byte + 1) / 2;
        regions.push_back({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)});
    }
    // The inserted text and one unit either side: a node that ends where
    // the edit starts, or starts where it ends, may have grown over it
    // without a change reported there.
    const int64_t dirtyStart = std::max<int64_t>(location - 1, 0);
    const int64_t dirtyEnd = std::min<int64_t>(location + newLength + 1, length);
    regions.push_back({static_cast<std::ptrdiff_t>(dirtyStart), static_cast<std::ptrdiff_t>(std::max<int64_t>(dirtyEnd - dirtyStart, 0))});
    for (TextRange &region : regions) region = spanningLineRange(region, text);
    regions = mergedRangesBefore(std::move(regions), length);

    return InjectionCarry(regions, length, location, oldLength, newLength);
}

std::set<std::string> definedLabels(const std::vector<ReferenceDefinition> &definitions)
{
    std::set<std::string> labels;
    for (const ReferenceDefinition &definition : definitions) labels.insert(definition.normalized);
    return labels;
}

} // namespace

std::vector<FoundInjection> TreeSitterHighlighter::carryFoundInjections(std::vector<FoundInjection> found,
                                                                      const std::tuple<int64_t, int64_t, int64_t> &edit,
                                                                      const TSTree *newTree, const TextSource &text,
                                                                      const std::vector<TSRange> &changes)
{
    const InjectionCarry carry = editCarry(edit, text, changes);
    // Kept in place: a page or a template holds thousands of injections,
    // and every key carries them.
    size_t keptCount = 0;
    for (FoundInjection &injection : found) {
        if (!carry.carry(injection)) continue;
        if (&found[keptCount] != &injection) found[keptCount] = std::move(injection);
        ++keptCount;
    }
    found.resize(keptCount);
    std::vector<FoundInjection> fresh = carry.refound(m_injectionQuery, newTree, text, m_languageID);
    if (fresh.empty()) return found;
    return InjectionCarry::merged(std::move(found), std::move(fresh), [](const FoundInjection &injection) { return injection.key; });
}

std::optional<std::vector<ReferenceDefinition>> TreeSitterHighlighter::carriedReferenceDefinitions(
    std::optional<std::vector<ReferenceDefinition>> definitions, const std::optional<std::tuple<int64_t, int64_t, int64_t>> &edit,
    const TSTree *newTree, const TextSource &text, const std::vector<TSRange> &changes) const
{
    if (!definitions || !edit) return std::nullopt;
    return carryReferenceDefinitions(std::move(*definitions), editCarry(*edit, text, changes), newTree, text, m_rootLanguage);
}

void TreeSitterHighlighter::installFoundInjections(std::vector<FoundInjection> found)
{
    std::vector<InjectionBlock> blocks;
    blocks.reserve(found.size());
    for (const FoundInjection &injection : found) blocks.push_back(injection.block);
    m_injectionBlocks = std::move(blocks);
    m_injectionBlockIndex.reset();
    m_foundInjections = std::move(found);
}

DocumentFactsQuery TreeSitterHighlighter::documentFactsQuery() const
{
    return {m_injectionQuery, m_languageID, m_rootLanguage};
}

void TreeSitterHighlighter::installDocumentFacts(DocumentFacts facts)
{
    if (facts.injections) installFoundInjections(std::move(*facts.injections));
    else if (facts.injectionBlocks) m_injectionBlocks = std::move(*facts.injectionBlocks);
    if (facts.workflowExpressions) m_workflowExprSpans = std::move(facts.workflowExpressions);
    if (facts.scssInterpolations) m_scssInterpSpans = std::move(facts.scssInterpolations);
    if (facts.makeDefineExpansions) m_makeDefineExpansions = std::move(facts.makeDefineExpansions);
    if (facts.referenceDefinitions) {
        m_referenceDefinitions = std::move(facts.referenceDefinitions);
        m_definedRefLabels.reset();
    }
    // Taken up by the first pass that colours a group whose text is this
    // one (as a group's tree from before an edit is).
    for (DocumentFacts::CombinedGroupTree &group : facts.combinedGroupTrees) {
        if (!group.tree || !*group.tree) continue;
        InjectedTree &kept = m_combinedTreesBefore[group.language];
        if (kept.tree && m_parser) m_parser->release(std::move(kept.tree));
        kept.tree = std::move(*group.tree);
        kept.text = std::move(group.text);
        kept.locals = std::move(group.locals);
        kept.unchecked = false;
    }
}

SyntaxTree TreeSitterHighlighter::reparseEditedTree(const TextSource &text)
{
    if (!m_incrementalEditPending) return SyntaxTree();
    m_incrementalEditPending = false;
    if (!m_rootLanguage || !m_tree) return SyntaxTree();
    ++m_parseGeneration;
    // A reparse that ran past its budget on a line runs past it again for
    // the next key on that line (the same broken statement is recovered
    // again): the key does not try, until a reparse elsewhere finishes.
    const std::optional<int64_t> editRow = m_pointCache ? std::optional<int64_t>(m_pointCache->second) : std::nullopt;
    const bool overranHere = editRow && m_overrunRow == editRow;
    if (!m_editReparseHandedOff && !overranHere) {
        ChunkReader reader{&text, text.length(), 2048, {}};
        if (TSTree *tree = parseWithinBudget(syncParser(m_window ? &*m_window : nullptr), m_tree.get(), reader.input(), editReparseBudget)) {
            m_overrunRow.reset();
            return SyntaxTree(tree);
        }
        m_overrunRow = editRow;
    }
    // Too slow for a key to wait on (an unclosed bracket near the top of a
    // long file makes every reparse recover the rest of it, a word typed
    // into a broken line is recovered again at every letter): the text is
    // parsed in the background, each later edit's parse overtaking the
    // last, and the text keeps the colours it has until a tree lands. That
    // parse starts from the edited tree, as this one did, so it costs what
    // this reparse would have, not a whole parse.
    m_editReparseHandedOff = true;
    ++m_editReparsesHandedOff;
    reparseInBackground(false, m_tree.copy(), treeSpan());
    return SyntaxTree();
}

bool TreeSitterHighlighter::applyPendingIncrementalEdit()
{
    settleEdit();
    auto view = m_view.lock();
    if (!view) {
        m_incrementalEditPending = false;
        return false;
    }
    const TextSource &text = view->text();
    SyntaxTree newTree = reparseEditedTree(text);
    if (!newTree) return false;
    std::optional<std::vector<FoundInjection>> found = std::move(m_foundInjections);
    const std::optional<std::tuple<int64_t, int64_t, int64_t>> injectionsEdit = m_injectionsEdit;
    std::optional<std::vector<ReferenceDefinition>> definitions = std::move(m_referenceDefinitions);
    const std::optional<std::tuple<int64_t, int64_t, int64_t>> definitionsEdit = m_referenceDefinitionsEdit;
    // Asked once, for the locals, the injections and the definitions.
    const bool needsChanges =
        (found && injectionsEdit) || (definitions && definitionsEdit) || (m_localsQuery && m_localsCarry && m_localsEdit);
    const std::vector<TSRange> changes = needsChanges ? changedRanges(m_tree.get(), newTree.get()) : std::vector<TSRange>();
    std::optional<LocalsCarry> locals = updateLocalsAfterEdit(m_tree.get(), newTree.get(), text, needsChanges ? &changes : nullptr);
    if (found && injectionsEdit) found = carryFoundInjections(std::move(*found), *injectionsEdit, newTree.get(), text, changes);
    else found.reset();
    definitions = carriedReferenceDefinitions(std::move(definitions), definitionsEdit, newTree.get(), text, changes);
    installTreeForSameText(std::move(newTree));
    m_referenceDefinitions = std::move(definitions);
    if (locals) {
        m_localLocations = locals->locals;
        m_localsCarry = std::move(locals);
        ++m_localsKeptAcrossEdits;
    }
    if (found) installFoundInjections(std::move(*found));
    m_parsedLength = text.length();
    highlightVisible(false);
    didReparseInline = true;
    return true;
}

bool TreeSitterHighlighter::applyPendingEditVisibleFirst()
{
    settleEdit();
    auto view = m_view.lock();
    if (!view) {
        m_incrementalEditPending = false;
        return false;
    }
    const TextSource &text = view->text();
    SyntaxTree newTree = reparseEditedTree(text);
    if (!newTree) return false;
    UnsettledEdit unsettled;
    unsettled.oldTree = std::move(m_tree);
    unsettled.foundInjections = std::move(m_foundInjections);
    unsettled.injectionsEdit = m_injectionsEdit;
    unsettled.referenceDefinitions = std::move(m_referenceDefinitions);
    unsettled.referenceDefinitionsEdit = m_referenceDefinitionsEdit;
    unsettled.localsCarry = std::move(m_localsCarry);
    unsettled.localsEdit = m_localsEdit;
    // The old blocks moved across the edit and searched again around it
    // alone, for the visible lines until the edit settles.
    std::optional<std::vector<FoundInjection>> moved;
    if (unsettled.foundInjections && unsettled.injectionsEdit) {
        moved = carryFoundInjections(*unsettled.foundInjections, *unsettled.injectionsEdit, newTree.get(), text, {});
    }
    // The same of the definitions, which settling carries again.
    std::optional<std::vector<ReferenceDefinition>> movedDefinitions =
        carriedReferenceDefinitions(unsettled.referenceDefinitions, unsettled.referenceDefinitionsEdit, newTree.get(), text, {});
    installTreeForSameText(std::move(newTree));
    m_referenceDefinitions = std::move(movedDefinitions);
    m_parsedLength = text.length();
    if (moved) {
        installFoundInjections(std::move(*moved));
        // Only settling may carry them on.
        m_foundInjections.reset();
    }
    m_unsettledEdit = std::move(unsettled);
    m_coloringUnsettled = true;
    highlightVisible(false);
    m_coloringUnsettled = false;
    didReparseInline = true;
    return true;
}

void TreeSitterHighlighter::settleEdit()
{
    if (!m_unsettledEdit || m_coloringUnsettled) return;
    UnsettledEdit unsettled = std::move(*m_unsettledEdit);
    m_unsettledEdit.reset();
    // The tree from before the edit, once read here, is freed off this thread.
    struct Release {
        BackgroundParser *parser;
        SyntaxTree &tree;
        ~Release()
        {
            if (parser && tree) parser->release(std::move(tree));
        }
    } release{m_parser.get(), unsettled.oldTree};
    // The definitions moved for the visible lines alone go: they are
    // carried again here, or searched for again.
    std::optional<std::set<std::string>> shownLabels;
    if (unsettled.referenceDefinitions) {
        if (m_referenceDefinitions) shownLabels = definedLabels(*m_referenceDefinitions);
        m_referenceDefinitions.reset();
        m_referenceDefinitionsEdit.reset();
        m_definedRefLabels.reset();
    }
    auto view = m_view.lock();
    if (!view || !m_tree) return;
    const TextSource &text = view->text();
    // Nothing else can have changed the text: every edit settles first.
    if (text.length() != m_parsedLength) return;
    const bool carriesInjections = unsettled.foundInjections && unsettled.injectionsEdit;
    const bool carriesDefinitions = unsettled.referenceDefinitions && unsettled.referenceDefinitionsEdit;
    // Locals solved for the new tree already (there was no carry to move)
    // are its own.
    const bool carriesLocals = m_localsQuery && unsettled.localsCarry && unsettled.localsEdit && !m_localLocations;
    if (!carriesInjections && !carriesLocals && !carriesDefinitions) return;
    const std::vector<TSRange> changes = changedRanges(unsettled.oldTree.get(), m_tree.get());
    bool recolor = false;
    if (carriesDefinitions) {
        m_referenceDefinitions = carriedReferenceDefinitions(std::move(unsettled.referenceDefinitions), unsettled.referenceDefinitionsEdit,
                                                             m_tree.get(), text, changes);
        // The visible lines were coloured from the moved ones.
        if (!shownLabels || definedLabels(*m_referenceDefinitions) != *shownLabels) recolor = true;
    }
    if (carriesLocals) {
        // The visible lines took their colours from the carry moved across
        // the edit; they are coloured again only when the locals among
        // them turn out otherwise.
        std::optional<LocationSet> shown;
        if (m_lastFullPassRange) shown = locationsInRange(unsettled.localsCarry->locals, *m_lastFullPassRange);
        m_localsCarry = std::move(unsettled.localsCarry);
        m_localsEdit = unsettled.localsEdit;
        std::optional<LocalsCarry> locals = updateLocalsAfterEdit(unsettled.oldTree.get(), m_tree.get(), text, &changes);
        m_localsEdit.reset();
        if (locals) {
            m_localLocations = locals->locals;
            m_localsCarry = std::move(locals);
            ++m_localsKeptAcrossEdits;
        } else {
            // Solved again over the whole text when a pass needs them.
            m_localsCarry.reset();
        }
        recolor = !shown || !m_localLocations || locationsInRange(*m_localLocations, *m_lastFullPassRange) != *shown;
    }
    if (carriesInjections) {
        std::vector<FoundInjection> found =
            carryFoundInjections(std::move(*unsettled.foundInjections), *unsettled.injectionsEdit, m_tree.get(), text, changes);
        std::vector<InjectionBlock> blocks;
        blocks.reserve(found.size());
        for (const FoundInjection &injection : found) blocks.push_back(injection.block);
        if (!m_injectionBlocks || blocks != *m_injectionBlocks) {
            // What was made from the moved blocks goes with them.
            m_combinedGroups.reset();
            m_nestedInjectionBlocksByGroup.clear();
            m_nestedInjectionsInDocument.clear();
            m_commentInjections.reset();
            keepCombinedTrees();
            m_injectedTreeCache.clear();
            m_prewarmFailed.clear();
            recolor = true;
        }
        installFoundInjections(std::move(found));
    }
    if (recolor) highlightVisible(false);
}

void TreeSitterHighlighter::reparseInline()
{
    if (m_diffMode) {
        highlightDiffText(false);
        didReparseInline = true;
        return;
    }
    auto view = m_view.lock();
    if (m_query && m_rootLanguage && view && view->text().length() <= kMaxSyncParseLength) {
        reparseSync(false);
        didReparseInline = true;
    }
}

void TreeSitterHighlighter::recolorLinesAround(int64_t offset, int before, int after)
{
    auto view = m_view.lock();
    if (m_diffMode || !m_query || !m_tree || m_pendingPrepareGen || !view) return;
    const TextSource &text = view->text();
    const int64_t length = text.length();
    if (m_parsedLength != length || length == 0) return;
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
    if (viewport && viewport->y == m_lastViewportY && viewport->height == m_lastViewportHeight && !view->wrapsLines()) return;
    if (m_viewportPending) return;
    m_viewportPending = true;
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    mainQueue().async([alive] {
        auto strong = alive.lock();
        if (!strong || !*strong) return;
        TreeSitterHighlighter &self = **strong;
        self.m_viewportPending = false;
        auto view = self.m_view.lock();
        std::optional<HighlightView::Viewport> viewport = view ? view->viewport() : std::nullopt;
        self.m_lastViewportY = viewport ? viewport->y : std::nan("");
        self.m_lastViewportHeight = viewport ? viewport->height : std::nan("");
        self.highlight(false, false, false);
    });
}

void TreeSitterHighlighter::collectGlideColors()
{
    auto view = m_view.lock();
    if (!view || !view->hasTextStorage()) return;
    if (!m_diffMode && m_query && m_treeReleased) restoreReleasedTree();
    if (!m_diffMode && !(m_query && m_tree)) return;
    noteTreeUse();
    std::optional<TextRange> visible = view->visibleTextRange();
    if (!visible || visible->length <= 0) return;
    if (!m_glideColoredRange) {
        m_glideColoredRange = visible;
        return;
    }
    const TextRange old = *m_glideColoredRange;
    const TextRange v = *visible;
    int64_t start, end;
    if (v.location < old.location) {
        start = v.location;
        end = std::min<int64_t>(std::max<int64_t>(old.location, v.location), v.end());
    } else {
        start = std::min<int64_t>(std::max<int64_t>(old.end(), v.location), v.end());
        end = v.end();
    }
    m_glideColoredRange = visible;
    if (std::optional<TextRange> span = m_diffMode ? std::nullopt : treeSpan()) {
        // A window colours what it covers; a glide out of its inner part
        // has the next window parsed.
        if (!windowHolds(v, true)) scheduleWindowCheck();
        start = std::max<int64_t>(start, span->location);
        end = std::min<int64_t>(end, span->end());
    }
    if (end <= start) return;
    const TextRange exposed{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
    if (m_diffMode) {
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
    m_glideColors.record(collector.spans(), exposed, view->text());
    if (!m_glideColors.empty()) m_glideColors.keepLinesStartingIn(v);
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

void TreeSitterHighlighter::prewarm(const std::vector<std::filesystem::path> &paths)
{
    if (paths.empty()) return;
    computeQueue().async([paths] {
        std::unordered_set<TreeSitterLanguage> handled;
        for (const std::filesystem::path &path : paths) {
            std::string extension = lowercase(path.extension().string());
            const CodeLanguage &language = extension == ".nginx" ? CodeLanguage::of(TreeSitterLanguage::nginx)
                                                                 : CodeLanguage::detect(path);
            if (!handled.insert(language.id).second) continue;
            const TSLanguage *grammar = language.grammar();
            if (!grammar) continue;
            (void)loadHighlightsQuery(language, grammar);
            (void)loadInjectionsQuery(language.id, grammar);
            (void)loadLocalsQuery(language, grammar);
        }
    });
}

std::optional<TSNode> TreeSitterHighlighter::syncedRootNode() const
{
    // A question wants the tree back: it is answered once it has landed.
    // (The highlighter itself is never const; only the question is.)
    if (m_treeReleased) const_cast<TreeSitterHighlighter *>(this)->restoreReleasedTree();
    if (!m_tree) return std::nullopt;
    noteTreeUse();
    TSNode root = m_tree.root();
    if (ts_node_is_null(root)) return std::nullopt;
    auto view = m_view.lock();
    if (!view || m_parsedLength != view->text().length() || m_incrementalEditPending) return std::nullopt;
    // A window's root does not answer for the whole text.
    if (m_window) return std::nullopt;
    return root;
}

std::optional<TSNode> TreeSitterHighlighter::syncedRootNodeFor(TextRange range) const
{
    if (!m_window) return syncedRootNode();
    if (!windowHolds(range, false)) return std::nullopt;
    noteTreeUse();
    TSNode root = m_tree.root();
    if (ts_node_is_null(root)) return std::nullopt;
    auto view = m_view.lock();
    if (!view || m_parsedLength != view->text().length() || m_incrementalEditPending) return std::nullopt;
    return root;
}

void TreeSitterHighlighter::waitForBackgroundParsesBlocking()
{
    m_parser->waitUntilIdleBlocking();
}

} // namespace tamb::syntax
