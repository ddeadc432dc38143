/*
 * Finds the texts of other languages embedded in a host document, prepares them for parsing and
 * turns them into coloured spans. Injection queries run over the host's tree yield blocks with a
 * content range, a language and the extent of the matches that decided them; a block's text is
 * then cut out, altered without changing its length, parsed with its own grammar and its spans
 * shifted back to document positions. Blocks marked combined are left out of that path, and
 * separate functions map ranges of a group's text back to the document. After an edit, old
 * findings are either carried along with a shift or given up and searched for again around the
 * changed regions.
 */
#include "syntax/Injections.h"

#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextBlocks.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeSitterHighlighter.h"

#include "look/palette/SyntaxTheme.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <map>
#include <tuple>

namespace tamb::syntax {

// The lazy middle ends each match at the first "}}", so "${{ a }} x ${{ b }}" gives two matches
// and leaves the x between them alone.
const char *const kWorkflowExpressionPattern = "\\$\\{\\{(.*?)\\}\\}";
const char *const kTemplatePattern = "<template>.*?</template>";
// Matches forms such as $(CC) and ${CC}, one-character variables such as $@ and $<, and the
// escaped dollar $$.
const char *const kMakeExpansionPattern = "\\$\\([^)]*\\)|\\$\\{[^}]*\\}|\\$[@<^*?+%&|]|\\$\\$";

namespace {

// The three known patterns are recognised by their address, not their text, so callers must pass
// the constants themselves. For these `dotAll` is not read, as their options are fixed above.
const QRegularExpression &compiled(const char *pattern, bool dotAll)
{
    // Three fixed patterns, each compiled once per process.
    static const QRegularExpression workflow(QString::fromLatin1(kWorkflowExpressionPattern),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression templates(QString::fromLatin1(kTemplatePattern), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression make(QString::fromLatin1(kMakeExpansionPattern));
    if (pattern == kWorkflowExpressionPattern) return workflow;
    if (pattern == kTemplatePattern) return templates;
    if (pattern == kMakeExpansionPattern) return make;
    // The returned reference points at this one object per thread, so it holds only until the next
    // call on the same thread with another pattern of this kind.
    thread_local QRegularExpression other;
    other = QRegularExpression(QString::fromUtf8(pattern), dotAll ? QRegularExpression::DotMatchesEverythingOption
                                                                  : QRegularExpression::NoPatternOption);
    return other;
}

QString toQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The capture indexes named "injection.content" and "injection.language".
std::pair<int, int> injectionCaptureIndexes(const TSQuery *query)
{
    // An index of -1 means the query has no such capture; no capture of a match can equal it, so
    // the callers need no separate test.
    int content = -1, language = -1;
    for (uint32_t i = 0; i < ts_query_capture_count(query); ++i) {
        std::string_view name = captureName(query, i);
        if (name == "injection.content" && content < 0) content = static_cast<int>(i);
        if (name == "injection.language" && language < 0) language = static_cast<int>(i);
    }
    return {content, language};
}

// The captures of an injection match: its content node, the range of its
// language capture and the extent of all its captures.
struct InjectionCaptures {
    // The first content capture and the first language capture of a match count; later ones only
    // widen the extent.
    std::optional<TSNode> content;
    std::optional<TextRange> languageRange;
    TextRange extent;
};
InjectionCaptures injectionCaptures(const TSQueryMatch &match, int contentIndex, int languageIndex)
{
    InjectionCaptures found;
    // The starting values give way to the first capture. Every capture counts, not just the two
    // named ones: a language at 3 to 5 and a content at 7 to 30 give an extent at 3 of length 27.
    int64_t extentStart = INT64_MAX;
    int64_t extentEnd = 0;
    for (uint16_t i = 0; i < match.capture_count; ++i) {
        const int index = static_cast<int>(match.captures[i].index);
        const TextRange captured = nodeRange(match.captures[i].node);
        extentStart = std::min<int64_t>(extentStart, captured.location);
        extentEnd = std::max<int64_t>(extentEnd, captured.end());
        if (index == contentIndex && !found.content) found.content = match.captures[i].node;
        if (index == languageIndex && !found.languageRange) found.languageRange = captured;
    }
    found.extent = {static_cast<std::ptrdiff_t>(extentStart), static_cast<std::ptrdiff_t>(extentEnd - extentStart)};
    return found;
}

} // namespace

// Gives nothing when the language, its grammar or its highlights query is missing. A missing
// locals query is no failure: it stays null, and those who use the injector test for it.
std::optional<Injector> makeInjector(std::string_view languageName, const SyntaxTheme &theme)
{
    const wordloom::CodeLanguage *language = wordloom::CodeLanguage::languageNamed(languageName);
    if (!language) return std::nullopt;
    const TSLanguage *grammar = language->grammar();
    if (!grammar) return std::nullopt;
    wordloom::QueryHandle query = loadHighlightsQuery(*language, grammar);
    if (!query) return std::nullopt;
    Injector injector;
    injector.id = language->id;
    // Copies of an injector share this one parser, which is deleted with the last of them. Two
    // threads must therefore not parse through copies of the same injector at once.
    injector.parser = std::shared_ptr<TSParser>(ts_parser_new(), ts_parser_delete);
    (void)ts_parser_set_language(injector.parser.get(), grammar);
    injector.language = grammar;
    injector.query = query;
    injector.colorForCapture = captureColorTable(query.get(), theme);
    injector.localsQuery = loadLocalsQuery(*language, grammar);
    return injector;
}

// Each match is overwritten with as many spaces, so the length and all positions outside it stay
// the same. In "a ${{ x }} b" the eight units of the expression become eight spaces, and b stays
// at index 11.
std::u16string blankMatches(std::u16string text, const char *pattern, bool dotMatchesLineBreaks)
{
    const QString subject = toQString(text);
    std::vector<std::pair<qsizetype, qsizetype>> matches;
    QRegularExpressionMatchIterator it = compiled(pattern, dotMatchesLineBreaks).globalMatch(subject);
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        matches.emplace_back(match.capturedStart(), match.capturedLength());
    }
    // The matches were gathered from a separate copy of the text, and filling changes no length,
    // so the stored offsets stay valid throughout.
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        std::fill(text.begin() + m->first, text.begin() + m->first + m->second, u' ');
    }
    return text;
}

// Cuts out a block's text and makes it fit for its own grammar. The host is looked at first and
// only one treatment applies, so a jsdoc block in a YAML host is blanked but not expanded. None of
// the treatments changes the length, which lets spans be moved back by adding the block's start.
std::u16string injectedText(const TextSource &document, TextRange blockRange,
                            std::optional<wordloom::TreeSitterLanguage> host, const InjectionBlock &block)
{
    std::u16string text = document.clippedSubstring(blockRange);
    if (host == wordloom::TreeSitterLanguage::yaml) return blankMatches(std::move(text), kWorkflowExpressionPattern, true);
    if (host == wordloom::TreeSitterLanguage::make) return blankMatches(std::move(text), kMakeExpansionPattern, false);
    if (block.language == "jsdoc") return expandSingleLineJSDoc(text);
    return text;
}

std::u16string expandSingleLineJSDoc(std::u16string_view text)
{
    std::u16string result(text);
    if (text.substr(0, 3) != u"/**" || text.find(u'\n') != std::u16string_view::npos) return result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u' ') continue;
        const bool afterOpener = i >= 3 && text.substr(i - 3, 3) == u"/**";
        // The tests read the given text, not the result being written, so a space already replaced
        // does not affect the ones after it.
        const bool beforeCloser = i + 2 < text.size() && text[i + 1] == u'*' && text[i + 2] == u'/';
        const bool beforeTag = i + 1 < text.size() && text[i + 1] == u'@';
        if (afterOpener || beforeCloser || beforeTag) result[i] = u'\n';
    }
    return result;
}

std::vector<InjectionBlock> nestedInjectionBlocks(std::unordered_map<std::string, std::vector<InjectionBlock>> &memo,
                                                  const std::string &groupKey, wordloom::TreeSitterLanguage groupLanguage,
                                                  const TSTree *groupTree, std::u16string_view groupText,
                                                  const TSLanguage *grammar)
{
    // A hit is returned without looking at the other arguments, so a key must stand for one tree
    // and one text; the caller has to drop the entry when either changes.
    if (auto it = memo.find(groupKey); it != memo.end()) return it->second;
    std::vector<InjectionBlock> blocks = nestedInjectionBlocksWithin(
        groupLanguage, groupTree, groupText, grammar, {0, static_cast<std::ptrdiff_t>(groupText.size())});
    memo[groupKey] = blocks;
    return blocks;
}

std::vector<InjectionBlock> nestedInjectionBlocksWithin(wordloom::TreeSitterLanguage groupLanguage, const TSTree *groupTree,
                                                        std::u16string_view groupText, const TSLanguage *grammar, TextRange within)
{
    std::vector<InjectionBlock> blocks;
    // Only the blocks are passed on; the keys and extents, which serve to follow findings through
    // an edit, are dropped here.
    for (FoundInjection &found : nestedInjectionsWithin(groupLanguage, groupTree, groupText, grammar, within)) {
        blocks.push_back(std::move(found.block));
    }
    return blocks;
}

// Orders by place first, then by length, extent and language, so that findings over the same
// content still come in an order that does not depend on how the walk met them.
bool nestedInjectionPrecedes(const FoundInjection &a, const FoundInjection &b)
{
    return std::tie(a.block.range.location, a.block.range.length, a.extent.location, a.extent.length, a.block.language) <
           std::tie(b.block.range.location, b.block.range.length, b.extent.location, b.extent.length, b.block.language);
}

bool sameNestedInjection(const FoundInjection &a, const FoundInjection &b)
{
    // The key is not compared, as nestedInjectionsWithin sets it to the start of the content,
    // which the block's range already holds.
    return a.block == b.block && a.extent == b.extent;
}

// Finds the blocks inside a combined group's text, in positions of that text. Unlike
// findInjectionsWithin, it lets no matches compete: two matches over one node both stay, and no
// priority, combined flag or block header is read.
std::vector<FoundInjection> nestedInjectionsWithin(wordloom::TreeSitterLanguage groupLanguage, const TSTree *groupTree,
                                                   std::u16string_view groupText, const TSLanguage *grammar, TextRange within)
{
    std::vector<FoundInjection> found;
    wordloom::QueryHandle query = loadInjectionsQuery(groupLanguage, grammar);
    if (!query || !groupTree) return found;
    auto predicates = QueryPredicates::forQuery(query);
    U16TextSource text(groupText);
    const auto [contentIndex, languageIndex] = injectionCaptureIndexes(query.get());
    // Walked as the colour query walks a band: a group's statements are
    // the children of one node, tens of thousands in a long template, and a
    // cursor from the root steps through each one before the band and on
    // past it.
    BandMatchSink sink;
    sink.take = [&](const TSQueryMatch &match) {
        if (!predicates->evaluate(match, text, nullptr)) return;
        const InjectionCaptures captures = injectionCaptures(match, contentIndex, languageIndex);
        if (!captures.content) return;
        std::string language;
        // A language set by the pattern goes before one captured from the text. The captured name
        // is lowered, so "JavaScript" and "javascript" lead to the same language; a match with
        // neither is left out.
        if (auto property = predicates->property(match.pattern_index, "injection.language")) {
            language = *property;
        } else if (captures.languageRange) {
            std::u16string name = text.clippedSubstring(*captures.languageRange);
            language = QString::fromStdU16String(name).toLower().toStdString();
        } else {
            return;
        }
        const TextRange content = nodeRange(*captures.content);
        found.push_back({content.location, captures.extent, {content, language}});
    };
    // The count and the cut below let the walk go back to an earlier state of the list. This works
    // because findings are only appended while it runs.
    sink.taken = [&] { return found.size(); };
    sink.dropFrom = [&](size_t count) { found.resize(count); };
    walkBandMatches(query, groupTree, static_cast<int64_t>(groupText.size()), within, sink);
    // Sorted only after the walk, since sorting earlier would break the counts by which it drops
    // findings.
    std::stable_sort(found.begin(), found.end(), nestedInjectionPrecedes);
    return found;
}

bool combinedPiecesEndLines(std::string_view language)
{
    const wordloom::CodeLanguage *code = wordloom::CodeLanguage::languageNamed(language);
    // An unknown name is answered like a language not listed below.
    if (!code) return false;
    using wordloom::TreeSitterLanguage;
    switch (code->id) {
    case TreeSitterLanguage::ruby:
    case TreeSitterLanguage::javascript:
    case TreeSitterLanguage::jsx:
    case TreeSitterLanguage::glimmerJavascript:
        return true;
    default:
        return false;
    }
}

namespace {

// The document's ranges of `range` of a group's text, the segments read by `at`.
template <typename At> std::vector<TextRange> documentRangesOf(TextRange range, size_t count, At at)
{
    // Cuts the range against each segment and moves the overlap to the document. For a range from
    // 5 to 15, a segment at 0 of length 8 from document position 40 gives 45 of length 3, and one
    // at 10 of length 20 from position 100 gives 100 of length 5. Units 8 and 9, which belong to
    // no segment, give nothing.
    std::vector<TextRange> result;
    for (size_t i = 0; i < count; ++i) {
        const CombinedSegment segment = at(i);
        int64_t lo = std::max<int64_t>(range.location, segment.concatStart);
        int64_t hi = std::min<int64_t>(range.end(), segment.concatStart + segment.length);
        if (lo < hi) {
            result.push_back({static_cast<std::ptrdiff_t>(segment.docStart + lo - segment.concatStart), static_cast<std::ptrdiff_t>(hi - lo)});
        }
    }
    return result;
}

} // namespace

std::vector<TextRange> documentRanges(TextRange range, const std::vector<CombinedSegment> &segments)
{
    return documentRangesOf(range, segments.size(), [&](size_t i) { return segments[i]; });
}

std::vector<TextRange> documentRanges(TextRange range, const CombinedGroup &group)
{
    // The segments are read through the group's own accessor rather than from its list; the
    // arithmetic is the same as above.
    return documentRangesOf(range, group.segments.size(), [&](size_t i) { return group.segment(i); });
}

// Each range covers the whole element, both tags included, and ends at the first closing tag after
// the opener. The ranges come in text order and do not overlap.
std::vector<TextRange> templateRanges(std::u16string_view text)
{
    std::vector<TextRange> ranges;
    QRegularExpressionMatchIterator it = compiled(kTemplatePattern, true).globalMatch(toQString(text));
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < 0 || match.capturedLength() == 0) continue;
        ranges.push_back({static_cast<std::ptrdiff_t>(match.capturedStart()), static_cast<std::ptrdiff_t>(match.capturedLength())});
    }
    return ranges;
}

bool isCodeFenceContent(std::optional<wordloom::TreeSitterLanguage> host, std::optional<TSNode> node)
{
    // Both an absent node and a null one are turned away before the type is read.
    if (host != wordloom::TreeSitterLanguage::markdown || !node || ts_node_is_null(*node)) return false;
    return std::string_view(ts_node_type(*node)) == "code_fence_content";
}

namespace {

// Accepts a line holding only "|" or ">" followed by signs and digits, with blanks around it: "|",
// ">-" and "|2+" pass, while "| text" and a blank line do not.
bool isBlockScalarHeader(std::u16string_view line)
{
    size_t from = line.find_first_not_of(u" \t");
    size_t to = line.find_last_not_of(u" \t");
    if (from == std::u16string_view::npos) return false;
    line = line.substr(from, to - from + 1);
    if (line[0] != u'|' && line[0] != u'>') return false;
    return std::all_of(line.begin() + 1, line.end(), [](char16_t c) { return c == u'-' || c == u'+' || (c >= u'0' && c <= u'9'); });
}

int64_t decimalOrZero(const std::optional<std::string> &value)
{
    if (!value) return 0;
    int64_t number = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    // The whole string has to be a number that fits: "12" gives 12, but "12x", an empty value and
    // one too large all give 0, the same as no value.
    return error == std::errc() && end == value->data() + value->size() ? number : 0;
}

} // namespace

namespace {
constexpr uint32_t kInjectionSearchDepth = 512;
}

// Finds the blocks whose matches meet `within`, one for each content start. Matches over the same
// start compete by priority, and the extents of all of them are joined, so that later an edit to
// any of them can be seen to matter.
std::vector<FoundInjection> findInjectionsWithin(const wordloom::QueryHandle &injectionQuery, const TSTree *tree,
                                                 const TextSource &text, std::optional<wordloom::TreeSitterLanguage> host,
                                                 TextRange within, uint64_t *walked)
{
    std::vector<FoundInjection> result;
    if (!injectionQuery || !tree) return result;
    auto predicates = QueryPredicates::forQuery(injectionQuery);
    const auto [contentIndex, languageIndex] = injectionCaptureIndexes(injectionQuery.get());
    struct Entry {
        // Stays empty until a match passes its predicates and names a language; the extents grow
        // without that.
        std::optional<InjectionBlock> block;
        int64_t extentStart = 0;
        int64_t extentEnd = 0;
    };
    // Keyed by the content node's own start, before any header is
    // dropped, so that competing matches over one node meet here.
    std::map<int64_t, Entry> blocks;
    const auto take = [&](const TSQueryMatch &match) {
        const auto [content, languageRange, extent] = injectionCaptures(match, contentIndex, languageIndex);
        const int64_t extentStart = extent.location;
        const int64_t extentEnd = extent.end();
        if (!content) return;
        const TextRange nodeSpan = nodeRange(*content);
        // Every match over the node counts toward its extent, failed or
        // not: an edit there can make it win or lose.
        Entry &entry = blocks.try_emplace(nodeSpan.location, Entry{std::nullopt, extentStart, extentEnd}).first->second;
        entry.extentStart = std::min(entry.extentStart, extentStart);
        entry.extentEnd = std::max(entry.extentEnd, extentEnd);
        if (!predicates->evaluate(match, text, nullptr)) return;
        InjectionBlock block;
        if (auto property = predicates->property(match.pattern_index, "injection.language")) {
            block.language = *property;
        } else if (languageRange) {
            std::u16string name = text.clippedSubstring(*languageRange);
            block.language = QString::fromStdU16String(name).toLower().toStdString();
        } else {
            return;
        }
        // A pattern that sets no priority counts as 0.
        block.priority = decimalOrZero(predicates->property(match.pattern_index, "injection.priority"));
        // Queries write the flag bare, "(#set! injection.combined)", or
        // with the value "true".
        std::optional<std::string> combined = predicates->property(match.pattern_index, "injection.combined");
        // Any other value, such as "false", leaves the block uncombined.
        block.combined = combined && (combined->empty() || *combined == "true");
        block.range = nodeSpan;
        std::u16string body = text.clippedSubstring(nodeSpan);
        // A header line such as "|" is no part of the embedded text. For a node at 50 holding "|",
        // a line feed and six more units, the block starts at 52 with length 6, while its key
        // stays 50.
        if (size_t feed = body.find(u'\n'); feed != std::u16string::npos && isBlockScalarHeader(std::u16string_view(body).substr(0, feed))) {
            block.range = {static_cast<std::ptrdiff_t>(nodeSpan.location + static_cast<int64_t>(feed) + 1),
                           static_cast<std::ptrdiff_t>(nodeSpan.length - static_cast<int64_t>(feed) - 1)};
        }
        block.exclusive = isCodeFenceContent(host, content);
        // At equal priority the later match wins, so 0 after 0 replaces the block, while 0 after 5
        // leaves it.
        if (!entry.block || block.priority >= entry.block->priority) entry.block = std::move(block);
    };
    // A Markdown paragraph's inline text holds no block: its words and
    // marks are not walked.
    if (host == wordloom::TreeSitterLanguage::markdown) {
        // The trees are parsed from UTF-16 and count in bytes, so the bounds in text units are
        // converted first, here and for the cursor below.
        forEachMatchOutside(injectionQuery.get(), tree, byteOffset(within.location), byteOffset(within.end()), kInjectionSearchDepth, "inline",
                            take, walked);
    } else {
        TSQueryCursor *cursor = ts_query_cursor_new();
        ts_query_cursor_set_byte_range(cursor, byteOffset(within.location), byteOffset(within.end()));
        // A cursor keeps a match in progress for each enclosing node of a
        // nest: no embedded block is looked for deeper than a page's
        // elements go, so that a nest thousands of levels deep costs no
        // square of its depth.
        ts_query_cursor_set_max_start_depth(cursor, kInjectionSearchDepth);
        // The cursor reports its progress every hundred steps.
        TSQueryCursorOptions counting{};
        // May be null, when the caller wants no count; the callback then adds nothing. Its false
        // answer lets the query run on.
        counting.payload = walked;
        counting.progress_callback = [](TSQueryCursorState *state) {
            if (state->payload) *static_cast<uint64_t *>(state->payload) += 100;
            return false;
        };
        ts_query_cursor_exec_with_options(cursor, injectionQuery.get(), ts_tree_root_node(tree), &counting);
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor, &match)) take(match);
        ts_query_cursor_delete(cursor);
    }
    result.reserve(blocks.size());
    // The map hands out its entries by content start, so the result is in that order. Entries
    // whose matches all failed are left out here, along with their extents.
    for (auto &[key, entry] : blocks) {
        if (!entry.block) continue;
        result.push_back({key, {static_cast<std::ptrdiff_t>(entry.extentStart), static_cast<std::ptrdiff_t>(entry.extentEnd - entry.extentStart)},
                          std::move(*entry.block)});
    }
    return result;
}

// Prepares for one edit that replaced `oldLength` units at `location` by `newLength`; replacing 3
// units by 5 gives a shift of +2. The regions are compared with findings already shifted, so they
// are in positions of the text after the edit.
InjectionCarry::InjectionCarry(const std::vector<TextRange> &regions, int64_t textLength, int64_t location, int64_t oldLength,
                               int64_t newLength)
    : m_location(location)
    , m_oldLength(oldLength)
    , m_shift(newLength - oldLength)
{
    m_widened.reserve(regions.size());
    for (const TextRange &region : regions) {
        // Each region grows by one unit at both ends, within the text: 10 to 20 becomes 9 to 21.
        // What merely touches a region thus meets it too. The length is kept from going below 0
        // for a region past the end.
        const int64_t start = std::max<int64_t>(region.location - 1, 0);
        const int64_t end = std::min<int64_t>(region.end() + 1, textLength);
        m_widened.push_back({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(std::max<int64_t>(end - start, 0))});
    }
}

// An extent with length has to share at least one unit with a region, while an empty one meets it
// at either end as well. For a region from 9 to 21, an extent from 21 to 25 does not meet it, but
// an empty one at 21 does.
bool InjectionCarry::meetsRegion(TextRange extent) const
{
    for (const TextRange &region : m_widened) {
        const bool meets = extent.length == 0
                               ? region.location <= extent.location && extent.location <= region.end()
                               : std::max(extent.location, region.location) < std::min(extent.end(), region.end());
        if (meets) return true;
    }
    return false;
}

// Moves an old finding to its place after the edit, or returns false when it has to be searched
// for again. The finding may already have been shifted when the answer is false, so the caller
// must not use it then.
bool InjectionCarry::carry(FoundInjection &found) const
{
    // Touching the edit is enough to be given up. With 5 units replaced at 100, an extent from 90
    // to 100 and one starting at 105 are refused, while one from 90 to 99 stays in place and one
    // starting at 106 is shifted.
    if (found.extent.location <= m_location + m_oldLength && found.extent.end() >= m_location) return false;
    if (found.extent.location >= m_location + m_oldLength) {
        found.key += m_shift;
        found.extent.location += m_shift;
        found.block.range.location += m_shift;
    }
    return !meetsRegion(found.extent);
}

// Follows the same rules for a bare range, which is likewise not to be used after a false answer.
bool InjectionCarry::carry(TextRange &range) const
{
    if (range.location <= m_location + m_oldLength && range.end() >= m_location) return false;
    if (range.location >= m_location + m_oldLength) range.location += m_shift;
    return !meetsRegion(range);
}

// Takes the start of the first region and the end of the last, so the regions must come in
// ascending order. No regions give no span.
std::optional<TextRange> InjectionCarry::regionSpan() const
{
    if (m_widened.empty()) return std::nullopt;
    const int64_t start = m_widened.front().location;
    const int64_t end = m_widened.back().end();
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
}

// The counterpart of carry: it returns just the findings that meet a region, which carry refuses,
// so a finding is not both carried and found again.
std::vector<FoundInjection> InjectionCarry::refound(const wordloom::QueryHandle &injectionQuery, const TSTree *tree,
                                                    const TextSource &text, std::optional<wordloom::TreeSitterLanguage> host) const
{
    std::vector<FoundInjection> result;
    // Without this the front and back of an empty list would be read below.
    if (m_widened.empty()) return result;
    const int64_t start = m_widened.front().location;
    const int64_t end = m_widened.back().end();
    // The query cursor leaves out a node of no length at either end of its
    // range (the empty pattern of a regex cut short by error recovery),
    // though such a node meets a region there: the search reaches one unit
    // past both ends, and what it adds beyond the regions is left out below.
    auto search = [&](int64_t from, int64_t to) {
        from = std::max<int64_t>(from - 1, 0);
        to = std::min<int64_t>(to + 1, text.length());
        return findInjectionsWithin(injectionQuery, tree, text, host,
                                    {static_cast<std::ptrdiff_t>(from), static_cast<std::ptrdiff_t>(to - from)});
    };
    std::vector<FoundInjection> found = search(start, end);
    // A match over a block's content that reaches no region still takes
    // part in choosing the block's language: one more search over the
    // whole of those matches sees all of them.
    int64_t wholeStart = start;
    int64_t wholeEnd = end;
    for (const FoundInjection &injection : found) {
        wholeStart = std::min<int64_t>(wholeStart, injection.extent.location);
        wholeEnd = std::max<int64_t>(wholeEnd, injection.extent.end());
    }
    // If the regions span 100 to 200 and a finding's extent runs from 80 to 150, the second search
    // covers 80 to 200. Its result replaces the first one, so no finding appears twice.
    if (wholeStart < start || wholeEnd > end) found = search(wholeStart, wholeEnd);
    // The search covers the gaps between regions too, so what lies only there is dropped: those
    // findings are carried, not found again.
    for (FoundInjection &injection : found) {
        if (meetsRegion(injection.extent)) result.push_back(std::move(injection));
    }
    return result;
}

std::vector<InjectionBlock> findInjectionBlocks(const wordloom::QueryHandle &injectionQuery, const TSTree *tree,
                                                const TextSource &text, std::optional<wordloom::TreeSitterLanguage> host)
{
    std::vector<InjectionBlock> result;
    const TextRange whole{0, static_cast<std::ptrdiff_t>(text.length())};
    for (FoundInjection &found : findInjectionsWithin(injectionQuery, tree, text, host, whole)) result.push_back(std::move(found.block));
    // These ranges come from the text, not from the query, and are added after the query's blocks,
    // so for this host the result as a whole need not be in order of position.
    if (host == wordloom::TreeSitterLanguage::glimmerTypescript) {
        for (const TextRange &range : templateRanges(text.string())) {
            result.push_back({range, "glimmer"});
        }
    }
    return result;
}

// Gives spans relative to the block's start. No value means that there is no injector or no tree;
// an empty list means that the text was parsed and nothing in it was coloured.
std::optional<std::vector<ResolvedSpan>> injectedBlockSpans(std::u16string_view blockText, const std::string &language,
                                                            InjectorSet &injectors, const SyntaxTheme &theme)
{
    auto found = injectors.find(language);
    // A failed attempt is stored as well, so a language without an injector is looked up once per
    // set and not for every block.
    if (found == injectors.end()) found = injectors.emplace(language, makeInjector(language, theme)).first;
    if (!found->second) return std::nullopt;
    Injector &injector = *found->second;
    TSTree *blockTree = ts_parser_parse_string_encoding(injector.parser.get(), nullptr, reinterpret_cast<const char *>(blockText.data()),
                                                        static_cast<uint32_t>(blockText.size() * 2), TSInputEncodingUTF16LE);
    if (!blockTree) return std::nullopt;
    U16TextSource blockSource(blockText);
    // Declared out here because hostSpans is given a pointer to it, which has to stay valid during
    // that call.
    std::optional<LocationSet> locals;
    if (injector.localsQuery) locals = computeLocals(injector.localsQuery, blockTree, blockSource).locations;
    auto predicates = QueryPredicates::forQuery(injector.query);
    std::vector<ResolvedSpan> spans = hostSpans(injector.query, *predicates, injector.colorForCapture, blockTree, blockSource,
                                                {0, static_cast<std::ptrdiff_t>(blockText.size())}, locals ? &*locals : nullptr);
    // The tree is owned here and is needed until the spans have been computed.
    ts_tree_delete(blockTree);
    return spans;
}

// Colours the plain blocks of a whole text. With a cache, a block whose language and prepared text
// were seen before takes its spans from there and is not parsed.
std::vector<ResolvedSpan> injectionSpansForText(const TextSource &text, const TSTree *tree,
                                                wordloom::TreeSitterLanguage host, const TSLanguage *grammar,
                                                const SyntaxTheme &theme, InjectionSpanCache *cache)
{
    std::vector<ResolvedSpan> result;
    InjectionSpanCache seen;
    wordloom::QueryHandle injectionQuery = loadInjectionsQuery(host, grammar);
    if (!injectionQuery || !tree) return result;
    const int64_t length = text.length();
    // Built once per name for this call.
    InjectorSet injectors;
    const RGBColor plain = rgbFromHex(theme.plain);
    for (const InjectionBlock &block : findInjectionBlocks(injectionQuery, tree, text, host)) {
        if (block.combined || block.range.end() > length || block.range.location < 0) continue;
        std::u16string blockText = injectedText(text, block.range, host, block);
        std::string key;
        if (cache) {
            // The zero unit keeps the language apart from the text's bytes. As the text is taken
            // after blanking, two blocks that differ only inside blanked expressions of equal
            // length share an entry.
            key = block.language;
            key.push_back('\0');
            key.append(reinterpret_cast<const char *>(blockText.data()), blockText.size() * sizeof(char16_t));
            const std::vector<ResolvedSpan> *known = nullptr;
            bool fromPrevious = false;
            // Spans found during this call are tried first, so a text that repeats in the document
            // is parsed once; then come those of the previous call.
            if (auto hit = seen.find(key); hit != seen.end()) {
                known = &hit->second;
            } else if (auto previous = cache->find(key); previous != cache->end()) {
                known = &previous->second;
                fromPrevious = true;
            }
            if (known) {
                // The plain span covers the whole block and goes in ahead of the block's own
                // spans, here and for a fresh parse below.
                if (block.exclusive) result.push_back({block.range, plain, -1, -1});
                // Each span is copied before it is shifted, so the cached ones stay relative to
                // the block: one from 4 to 9 in a block at 200 is added as 204 to 209. A span that
                // would pass the end of the text is left out.
                for (ResolvedSpan span : *known) {
                    span.range.location += block.range.location;
                    if (span.range.end() <= length) result.push_back(span);
                }
                // What was reused is taken over into the new cache; otherwise it would be lost
                // when that replaces the old one below.
                if (fromPrevious) seen.emplace(key, *known);
                continue;
            }
        }
        std::optional<std::vector<ResolvedSpan>> spans = injectedBlockSpans(blockText, block.language, injectors, theme);
        // A block that could not be coloured gets no plain span either and is not cached, so the
        // next call tries it again.
        if (!spans) continue;
        if (block.exclusive) result.push_back({block.range, plain, -1, -1});
        for (ResolvedSpan span : *spans) {
            span.range.location += block.range.location;
            if (span.range.end() <= length) result.push_back(span);
        }
        // Moved only after the loop above has read the spans.
        if (cache) seen.try_emplace(std::move(key), std::move(*spans));
    }
    // The new set replaces the old one, so texts no longer in the document drop out and the cache
    // does not grow from call to call.
    if (cache) *cache = std::move(seen);
    return result;
}

// Parses each expansion found inside a define as a make text of its own and shifts the resulting
// spans by its start, so a span at 2 in an expansion at 300 lands at 302.
std::vector<ResolvedSpan> makeDefineExpansionSpans(const TSTree *tree, const TextSource &text, const TSLanguage *grammar,
                                                   const SyntaxTheme &theme)
{
    std::vector<ResolvedSpan> result;
    std::vector<TextRange> expansions = findMakeDefineExpansions(tree, text, grammar);
    // Most of the cost is in building the injector, so a text without such expansions returns
    // before that.
    if (expansions.empty()) return result;
    std::optional<Injector> injector = makeInjector("make", theme);
    if (!injector) return result;
    auto predicates = QueryPredicates::forQuery(injector->query);
    for (const TextRange &expansion : expansions) {
        std::u16string piece = text.substring(expansion);
        TSTree *pieceTree = ts_parser_parse_string_encoding(injector->parser.get(), nullptr, reinterpret_cast<const char *>(piece.data()),
                                                            static_cast<uint32_t>(piece.size() * 2), TSInputEncodingUTF16LE);
        // An expansion that gives no tree is skipped, and the others are still coloured.
        if (!pieceTree) continue;
        U16TextSource pieceSource(piece);
        for (ResolvedSpan span : hostSpans(injector->query, *predicates, injector->colorForCapture, pieceTree, pieceSource,
                                           {0, static_cast<std::ptrdiff_t>(piece.size())}, nullptr)) {
            span.range.location += expansion.location;
            result.push_back(span);
        }
        ts_tree_delete(pieceTree);
    }
    return result;
}

} // namespace tamb::syntax
