/*
 * Finds the stretches of text that need treatment of their own, such as emphasis, link labels,
 * example code and make expansions, and normalizes the text of some. The functions stand alone,
 * except that jsdocExampleRanges cuts its comment into lines with lineContentRanges. Ranges are in
 * UTF-16 units of the text or tree given, and neither is changed. What lasts between calls is
 * static: one kept query per link function, each with its own lock, and the compiled make pattern.
 */
#include "syntax/TextBlocks.h"

#include "syntax/Injections.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tamb::syntax {

namespace {

struct KeptQuery {
    std::mutex lock;
    wordloom::QueryHandle query;
};

// The lock is held while compiling, so two threads asking at once compile only one query. A kept
// query is returned without looking at the grammar again, so each slot must be used with one
// grammar.
wordloom::QueryHandle keptQuery(KeptQuery &kept, const TSLanguage *grammar, const char *source)
{
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.query) return kept.query;
    kept.query = wordloom::compileQuery(grammar, source);
    return kept.query;
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// The result is a view into the caller's string, which must outlive it. A line of blanks alone
// gives an empty view.
std::u16string_view trimmed(std::u16string_view line)
{
    size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    size_t end = line.size();
    while (end > start && isBlank(line[end - 1])) --end;
    return line.substr(start, end - start);
}

} // namespace

wordloom::QueryHandle linkLabelDefinitionQuery(const TSLanguage *grammar)
{
    static KeptQuery kept;
    return keptQuery(kept, grammar, "(link_label) @def");
}

wordloom::QueryHandle referenceLinkQuery(const TSLanguage *grammar)
{
    static KeptQuery kept;
    // All three forms capture their text, but only the full form has a @label; a reader of the
    // matches must allow for its absence.
    return keptQuery(kept, grammar,
                     "(shortcut_link (link_text) @text)\n(collapsed_reference_link (link_text) @text)\n"
                     "(full_reference_link (link_text) @text (link_label) @label)");
}

// Strips at most one bracket from each side, then joins the words with single spaces, so a label
// broken over two lines equals the same label on one. QString does the lowering, which covers
// letters beyond ASCII. A label of blanks alone gives an empty string.
std::string normalizedLinkLabel(std::u16string_view label)
{
    if (!label.empty() && label.front() == u'[') label.remove_prefix(1);
    if (!label.empty() && label.back() == u']') label.remove_suffix(1);
    std::u16string joined;
    size_t i = 0;
    while (i < label.size()) {
        while (i < label.size() && (label[i] == u' ' || label[i] == u'\t' || label[i] == u'\n' || label[i] == u'\r')) ++i;
        size_t start = i;
        while (i < label.size() && !(label[i] == u' ' || label[i] == u'\t' || label[i] == u'\n' || label[i] == u'\r')) ++i;
        if (i > start) {
            if (!joined.empty()) joined += u' ';
            joined.append(label.substr(start, i - start));
        }
    }
    return QString::fromStdU16String(joined).toLower().toStdString();
}

// Marks each unit of the range with the flags of the nodes covering it, then gathers equal
// neighbours into runs. Nested emphasis needs no special case, since the flags are joined by OR:
// strong text inside emphasis gets 1 | 2 = 3. The runs come out in order and do not overlap.
std::vector<EmphasisRun> emphasisRuns(const TSTree *tree, TextRange range)
{
    std::vector<EmphasisRun> runs;
    if (range.length <= 0 || !tree) return runs;
    std::vector<uint8_t> bits(static_cast<size_t>(range.length), 0);
    const uint32_t from = byteOffset(range.location), to = byteOffset(range.end());
    // A walk of the nodes meeting the range, each word and mark of a long
    // paragraph stepped over once: a query cursor takes several times as
    // long over each, and a paragraph can hold tens of thousands.
    TSTreeCursor walk = ts_tree_cursor_new(ts_tree_root_node(tree));
    uint32_t depth = 0;
    // True while the cursor's node is still to be read; false once it is finished or lies before
    // the range, so that the walk moves on to a sibling or up. Depth counts the levels below the
    // root and ends the walk at 0.
    bool entering = true;
    for (;;) {
        bool moved = false;
        if (entering) {
            const TSNode node = ts_tree_cursor_current_node(&walk);
            const char *type = ts_node_type(node);
            const uint8_t flag = std::strcmp(type, "emphasis") == 0 ? 1 : std::strcmp(type, "strong_emphasis") == 0 ? 2 : 0;
            if (flag) {
                const TextRange capture = nodeRange(node);
                const int64_t lo = std::max<int64_t>(capture.location, range.location);
                const int64_t hi = std::min<int64_t>(capture.end(), range.end());
                for (int64_t u = lo; u < hi; ++u) bits[static_cast<size_t>(u - range.location)] |= flag;
            }
            moved = ts_tree_cursor_goto_first_child(&walk);
            if (moved) ++depth;
        }
        if (!moved) {
            if (depth == 0) break;
            if (!ts_tree_cursor_goto_next_sibling(&walk)) {
                ts_tree_cursor_goto_parent(&walk);
                --depth;
                entering = false;
                continue;
            }
        }
        // On a child or the next sibling: past the range, its parent is
        // done; before it, it is stepped over.
        const TSNode next = ts_tree_cursor_current_node(&walk);
        // Siblings come in text order, so once one starts past the range the rest do too and the
        // parent is finished.
        if (ts_node_start_byte(next) >= to) {
            ts_tree_cursor_goto_parent(&walk);
            --depth;
            entering = false;
            continue;
        }
        entering = ts_node_end_byte(next) > from;
    }
    ts_tree_cursor_delete(&walk);
    size_t i = 0;
    while (i < bits.size()) {
        size_t j = i + 1;
        while (j < bits.size() && bits[j] == bits[i]) ++j;
        // For a range at 100 with bits 0 0 1 1 3 3 0, this gives {102, 2} with 1 and {104, 2} with
        // 3; stretches of 0 give no run.
        if (bits[i]) runs.push_back({{static_cast<std::ptrdiff_t>(range.location + i), static_cast<std::ptrdiff_t>(j - i)}, bits[i]});
        i = j;
    }
    return runs;
}

// In "ab\r\ncd" the range {1, 5} gives {1, 1} for the "b" and {4, 2} for "cd". Lines come from
// lineRangeAt, which may start before the range, so both ends are clamped to it.
std::vector<TextRange> lineContentRanges(const TextSource &text, TextRange range)
{
    std::vector<TextRange> lines;
    int64_t position = std::max<int64_t>(range.location, 0);
    const int64_t end = std::min<int64_t>(range.end(), text.length());
    while (position < end) {
        TextRange line = lineRangeAt(position, text);
        int64_t contentEnd = line.end();
        // The last two units are enough to tell "\n", "\r\n" and a lone "\r" at the end of the
        // text.
        std::u16string tail = text.substring({static_cast<std::ptrdiff_t>(std::max<int64_t>(line.location, contentEnd - 2)),
                                              static_cast<std::ptrdiff_t>(contentEnd - std::max<int64_t>(line.location, contentEnd - 2))});
        if (!tail.empty() && tail.back() == u'\n') {
            --contentEnd;
            tail.pop_back();
            if (!tail.empty() && tail.back() == u'\r') --contentEnd;
        } else if (!tail.empty() && tail.back() == u'\r') {
            --contentEnd;
        }
        int64_t lo = std::max<int64_t>(line.location, range.location);
        int64_t hi = std::min<int64_t>(contentEnd, range.end());
        // A range that begins inside the terminator would give a negative length; it becomes an
        // empty line, which keeps one entry per line.
        lines.push_back({static_cast<std::ptrdiff_t>(lo), static_cast<std::ptrdiff_t>(std::max<int64_t>(0, hi - lo))});
        if (line.end() <= position) break;
        position = line.end();
    }
    return lines;
}

std::vector<TextRange> jsdocExampleRanges(const TextSource &text, TextRange commentRange, bool skipDecoration)
{
    std::vector<TextRange> examples;
    if (commentRange.length <= 0 || commentRange.location < 0 || commentRange.end() > text.length()) return examples;
    std::vector<TextRange> lines = lineContentRanges(text, commentRange);
    if (skipDecoration) {
        for (TextRange &line : lines) {
            const std::u16string content = text.substring(line);
            size_t start = 0;
            while (start < content.size() && isBlank(content[start])) ++start;
            if (content.compare(start, 2, u"* ") == 0) start += 2;
            line.location += static_cast<std::ptrdiff_t>(start);
            line.length -= static_cast<std::ptrdiff_t>(start);
        }
    }
    auto lineText = [&](const TextRange &line) { return text.substring(line); };
    auto startsExample = [&](std::u16string_view trimmedLine) {
        if (trimmedLine.substr(0, 8) != u"@example") return false;
        if (trimmedLine.size() == 8) return true;
        // Refuses longer tags: in "@examples" the ninth unit is a letter.
        return !QChar(trimmedLine[8]).isLetterOrNumber();
    };
    size_t i = 0;
    while (i < lines.size()) {
        std::u16string current = lineText(lines[i]);
        if (!startsExample(trimmed(current))) {
            ++i;
            continue;
        }
        std::vector<TextRange> collected;
        size_t j = i + 1;
        std::optional<int64_t> end;
        bool resumeAtJ = false;
        for (; j < lines.size(); ++j) {
            std::u16string line = lineText(lines[j]);
            std::u16string_view t = trimmed(line);
            if (!t.empty() && t.front() == u'@') {
                if (!collected.empty()) end = collected.back().end();
                resumeAtJ = true;
                break;
            }
            size_t closer = line.find(u"*/");
            if (closer != std::u16string::npos) {
                if (!collected.empty()) {
                    int64_t at = lines[j].location + static_cast<int64_t>(closer);
                    // Text before the closer on its line belongs to the example. If the closer
                    // opens the line, as it does once skipDecoration has removed the blanks, the
                    // example ends with the line before.
                    end = at > lines[j].location ? at : collected.back().end();
                }
                resumeAtJ = true;
                break;
            }
            collected.push_back(lines[j]);
            if (j == lines.size() - 1) end = lines[j].end();
        }
        if (end && !collected.empty() && *end > collected.front().location) {
            examples.push_back({collected.front().location, static_cast<std::ptrdiff_t>(*end - collected.front().location)});
        }
        // The line that stopped the search is looked at again, since it may be the next
        // "@example". As j is at least i + 1, the loop still moves on.
        i = resumeAtJ ? j : j + 1;
    }
    return examples;
}

// Replaces units one for one, so the length and every offset stay as they were.
std::u16string blankCommentAsterisks(std::u16string_view text)
{
    std::u16string result(text);
    bool lineStart = true;
    for (size_t i = 0; i < result.size(); ++i) {
        if (lineStart) {
            if (isBlank(result[i])) continue;
            if (result[i] == u'*') result[i] = u' ';
            lineStart = false;
        }
        // Tested after lineStart is cleared, so an empty line sets it again for the next.
        if (result[i] == u'\n') lineStart = true;
    }
    return result;
}

namespace {
constexpr uint32_t kMakeDefineDepth = 32;
}

// The query finds the define bodies and the pattern then finds the expansions within each. A
// failed compile or a missing tree gives an empty result.
std::vector<TextRange> findMakeDefineExpansions(const TSTree *tree, const TextSource &text, const TSLanguage *makeGrammar)
{
    std::vector<TextRange> result;
    wordloom::QueryHandle query = wordloom::compileQuery(makeGrammar, "(define_directive value: (raw_text) @body)");
    if (!query || !tree) return result;
    static const QRegularExpression pattern(QString::fromLatin1(kMakeExpansionPattern));
    TSQueryCursor *cursor = ts_query_cursor_new();
    // A define stands at the top level or in a few conditionals: the walk
    // need not go down every function call nested in a value.
    ts_query_cursor_set_max_start_depth(cursor, kMakeDefineDepth);
    ts_query_cursor_exec(cursor, query.get(), ts_tree_root_node(tree));
    TSQueryMatch match;
    const int64_t length = text.length();
    while (ts_query_cursor_next_match(cursor, &match)) {
        for (uint16_t i = 0; i < match.capture_count; ++i) {
            TextRange body = nodeRange(match.captures[i].node);
            if (body.location < 0 || body.end() > length) continue;
            std::u16string bodyText = text.substring(body);
            QRegularExpressionMatchIterator it = pattern.globalMatch(QString::fromStdU16String(bodyText));
            while (it.hasNext()) {
                QRegularExpressionMatch found = it.next();
                // QString counts UTF-16 units like the text, so adding suffices: a match at 6 in a
                // body at 40 starts at 46.
                result.push_back({static_cast<std::ptrdiff_t>(body.location + found.capturedStart()),
                                  static_cast<std::ptrdiff_t>(found.capturedLength())});
            }
        }
    }
    ts_query_cursor_delete(cursor);
    return result;
}

} // namespace tamb::syntax
