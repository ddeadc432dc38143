#pragma once

#include "syntax/CaptureColors.h"
#include "syntax/TextSource.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomLanguages/TreeSitterQuery.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace tamb::syntax {

class QueryPredicates;

// The language of a text seen alone: nginx for a file that is an nginx
// configuration by its place, or a ".conf" file that opens an nginx block
// within its first 16,384 units; otherwise by name, then by a
// shebang, magic comment or modeline in its first or last 16 lines.
const wordloom::CodeLanguage &detectLanguageOfText(const std::filesystem::path &url, const TextSource &text);

// The language a highlighter colours its text in: the one the user chose
// or the one found from the file and its text, its grammar, its highlights,
// injections and locals queries, and the theme colour of each capture.
// A unified diff has no language but is coloured by line kind; a text too
// long to colour has none at all. Queries compiled off the main thread for
// an earlier configuration are dropped when they land.
class HighlighterLanguage {
public:
    // The longest text coloured; a longer one has no language.
    static constexpr int64_t maxColouredLength = 5000000;

    // The language the user chose for the document (none: found anew from
    // the file and the text at each configuration).
    void setOverride(std::optional<wordloom::TreeSitterLanguage> language) { m_override = language; }

    // Forgets the language and finds it again for the file and the text
    // (`text` none: from the file alone), colouring captures for the `dark`
    // theme. When `mayWait` and the language's queries are not compiled
    // yet, none are loaded here: the language is given back, for its
    // queries to be compiled elsewhere and handed to `landQueries` with
    // `configuration()`.
    std::optional<wordloom::CodeLanguage> configure(const std::optional<std::filesystem::path> &url, const TextSource *text, bool dark,
                                                    bool mayWait);
    // Counts the configurations: a compile begun for one is known stale.
    uint64_t configuration() const { return m_configurations; }
    // Queries compiled for `configuration` land. False, leaving all as it
    // was, when the language was configured again since; else they are
    // installed, and true when there is a highlights query to colour with.
    bool landQueries(uint64_t configuration, wordloom::QueryHandle highlights, wordloom::QueryHandle injections,
                     wordloom::QueryHandle locals, bool dark);
    // The capture colours made again from the `dark` theme.
    void buildColorForCapture(bool dark);

    std::optional<wordloom::TreeSitterLanguage> languageOverride() const { return m_override; }
    std::optional<wordloom::TreeSitterLanguage> id() const { return m_id; }
    const std::optional<wordloom::CodeLanguage> &codeLanguage() const { return m_codeLanguage; }
    // Null when the language has no grammar.
    const TSLanguage *grammar() const { return m_grammar; }
    // None while nothing is coloured from captures.
    const wordloom::QueryHandle &query() const { return m_query; }
    const std::shared_ptr<const QueryPredicates> &predicates() const { return m_predicates; }
    const wordloom::QueryHandle &injectionQuery() const { return m_injectionQuery; }
    const wordloom::QueryHandle &localsQuery() const { return m_localsQuery; }
    const CaptureColorTable &colorForCapture() const { return m_colorForCapture; }
    bool diffMode() const { return m_diffMode; }
    bool queriesPending() const { return m_queriesPending; }
    // How many compiles have landed, installed or not.
    uint64_t queryLandings() const { return m_queryLandings; }

private:
    void installQueries(wordloom::QueryHandle highlights, wordloom::QueryHandle injections, wordloom::QueryHandle locals, bool dark);

    std::optional<wordloom::TreeSitterLanguage> m_override;
    std::optional<wordloom::TreeSitterLanguage> m_id;
    std::optional<wordloom::CodeLanguage> m_codeLanguage;
    const TSLanguage *m_grammar = nullptr;
    wordloom::QueryHandle m_query;
    std::shared_ptr<const QueryPredicates> m_predicates;
    wordloom::QueryHandle m_injectionQuery;
    wordloom::QueryHandle m_localsQuery;
    CaptureColorTable m_colorForCapture;
    uint64_t m_configurations = 0;
    bool m_queriesPending = false;
    uint64_t m_queryLandings = 0;
    bool m_diffMode = false;
};

} // namespace tamb::syntax
