/*
 * Finds the language of a text and holds the grammar, queries and capture colours that go with it.
 * configure clears the previous state, chooses a language and either loads its queries at once or
 * returns the language so that the caller can have them compiled. In the second case the results
 * come back through landQueries with the configuration count read after configure, and a count
 * that no longer matches discards them. The capture colours are derived from the highlights query,
 * so they are rebuilt whenever that query is installed.
 */
#include "syntax/HighlighterLanguage.h"

#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"

#include "look/palette/SyntaxTheme.h"

#include "foundation/AsciiCase.h"
#include "foundation/Dispatch.h"
#include "foundation/NginxConfig.h"

#include <algorithm>

namespace tamb::syntax {

using wordloom::CodeLanguage;
using wordloom::QueryHandle;
using wordloom::TreeSitterLanguage;

namespace {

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
    // The line feed ending the last wanted line is left out: two lines of "a\nb\nc" give "a\nb". A
    // text with fewer line feeds than asked for has already been returned whole.
    return head.substr(0, position > 0 ? position - 1 : 0);
}

std::u16string lastLines(const TextSource &text, int64_t units, int lines)
{
    int64_t length = text.length();
    int64_t start = std::max<int64_t>(0, length - units);
    std::u16string tail = text.substring({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(length - start)});
    size_t position = tail.size();
    for (int i = 0; i < lines; ++i) {
        // Without this check position - 1 would wrap around and the search would start again from
        // the end. It is reached when the tail is empty or when its first unit is a line feed
        // already counted.
        if (position == 0) return tail;
        size_t previous = tail.rfind(u'\n', position - 1);
        if (previous == std::u16string::npos) return tail;
        position = previous;
    }
    // Two lines of "a\nb\nc" give "b\nc". A line feed at the very end counts as opening an empty
    // last line, which uses up one of the lines asked for.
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
    // The path's extension includes its dot, so ".CONF" becomes "conf"; the empty case is kept
    // apart because substr(1) on an empty string throws.
    extension = asciiLowercased(extension.empty() ? extension : extension.substr(1));
    if (NginxConfig::isConfigFile(url)) return CodeLanguage::of(TreeSitterLanguage::nginx);
    // The content is examined only for this extension, after the check by path has failed, so
    // other files are not searched for nginx blocks.
    if (extension == "conf" && text.length() > 0 && looksLikeNginx(text)) return CodeLanguage::of(TreeSitterLanguage::nginx);
    // The unit limit bounds the copy when lines are very long, so fewer than 16 lines may be
    // looked at.
    std::u16string head = firstLines(text, 4000, 16);
    std::u16string tail = lastLines(text, 4000, 16);
    return CodeLanguage::detect(url, std::u16string_view(head), std::u16string_view(tail));
}

std::optional<CodeLanguage> HighlighterLanguage::configure(const std::optional<std::filesystem::path> &url, const TextSource *text,
                                                           bool dark, bool mayWait)
{
    // Counting before any early return makes every call, even one that finds no language, outdate
    // compiles begun earlier.
    ++m_configurations;
    m_queriesPending = false;
    m_query.reset();
    m_predicates.reset();
    m_injectionQuery.reset();
    m_localsQuery.reset();
    m_id.reset();
    m_codeLanguage.reset();
    m_grammar = nullptr;
    m_diffMode = false;

    // A text of exactly 5,000,000 units is still coloured. Beyond that even a chosen language is
    // ignored, and since the query was reset above, the call below just empties the colour table.
    if (text && text->length() > maxColouredLength) {
        buildColorForCapture(dark);
        return std::nullopt;
    }
    const CodeLanguage *language = nullptr;
    // The user's choice comes before the file name, so a ".diff" file with a chosen language is
    // coloured in that language and not by line kind.
    if (m_override) {
        language = &CodeLanguage::of(*m_override);
    } else if (url) {
        std::string extension = url->extension().string();
        extension = asciiLowercased(extension.empty() ? extension : extension.substr(1));
        if (extension == "diff" || extension == "patch") {
            m_diffMode = true;
            buildColorForCapture(dark);
            return std::nullopt;
        }
        if (text) {
            language = &detectLanguageOfText(*url, *text);
        } else if (NginxConfig::isConfigFile(*url)) {
            language = &CodeLanguage::of(TreeSitterLanguage::nginx);
        } else {
            language = &CodeLanguage::detect(*url);
        }
    } else {
        return std::nullopt;
    }

    m_id = language->id;
    m_codeLanguage = *language;
    std::optional<CodeLanguage> wanted;
    if (const TSLanguage *grammar = language->grammar()) {
        m_grammar = grammar;
        // Only the main thread defers, and only when the caller can take the language back.
        // Otherwise the queries are loaded here before returning, and the result is none even
        // though a language was found.
        if (mayWait && isMainThread() && !languageQueriesSettled(*language)) {
            m_queriesPending = true;
            wanted = *language;
        } else {
            QueryHandle highlights = loadHighlightsQuery(*language, grammar);
            QueryHandle injections = loadInjectionsQuery(language->id, grammar);
            QueryHandle locals = loadLocalsQuery(*language, grammar);
            m_query = std::move(highlights);
            m_injectionQuery = std::move(injections);
            m_localsQuery = std::move(locals);
            if (m_query) m_predicates = QueryPredicates::forQuery(m_query);
        }
    }
    buildColorForCapture(dark);
    return wanted;
}

bool HighlighterLanguage::landQueries(uint64_t configuration, QueryHandle highlights, QueryHandle injections, QueryHandle locals,
                                      bool dark)
{
    // Stale landings count too, so the counter moves even when the queries are thrown away.
    ++m_queryLandings;
    // Configured for another language (or text) since.
    if (m_configurations != configuration) return false;
    installQueries(std::move(highlights), std::move(injections), std::move(locals), dark);
    return static_cast<bool>(m_query);
}

void HighlighterLanguage::installQueries(QueryHandle highlights, QueryHandle injections, QueryHandle locals, bool dark)
{
    m_queriesPending = false;
    m_query = std::move(highlights);
    m_injectionQuery = std::move(injections);
    m_localsQuery = std::move(locals);
    // Predicates belong to one particular query, so they are made again with it.
    if (m_query) m_predicates = QueryPredicates::forQuery(m_query);
    buildColorForCapture(dark);
}

void HighlighterLanguage::buildColorForCapture(bool dark)
{
    m_colorForCapture.clear();
    // While queries are pending or the language has none, the table stays empty rather than
    // holding colours for another query's captures.
    if (!m_query) return;
    m_colorForCapture = captureColorTable(m_query.get(), SyntaxTheme::current(dark));
}

} // namespace tamb::syntax
