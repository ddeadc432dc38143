#pragma once

#include "WordloomLanguages/TreeSitterLanguage.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

struct TSLanguage;

namespace wordloom {

// The markers of documentation comments: a line marker ("///") or an
// opening and closing pair ("/**", "*/").
struct DocumentationComments {
    enum class Kind { single, pair };
    Kind kind = Kind::single;
    std::string first;
    std::string second; // empty for `single`

    static DocumentationComments single(std::string marker) { return {Kind::single, std::move(marker), {}}; }
    static DocumentationComments pair(std::string open, std::string close) { return {Kind::pair, std::move(open), std::move(close)}; }

    friend bool operator==(const DocumentationComments &, const DocumentationComments &) = default;
};

struct DocumentationCommentsHash {
    size_t operator()(const DocumentationComments &value) const noexcept;
};

using StringSet = std::unordered_set<std::string>;

// The record of one language. A value: every copy is independent. Two
// records are equal exactly when their ids are equal.
//
// The registry's records (`of`, `plainText`, `knownLanguages`) are
// process-wide constants built once at first read under a once-only guard;
// any thread may read them.
class CodeLanguage {
public:
    TreeSitterLanguage id = TreeSitterLanguage::plainText;
    // The query folder "Resources/tree-sitter-<tsName>"; also a name by
    // which a file's text can name the language.
    std::string tsName;
    // Lowercase extensions without the dot ("py"), or whole file names in
    // their exact letter case ("Dockerfile").
    StringSet extensions;
    std::string lineCommentString;
    std::pair<std::string, std::string> rangeCommentStrings;
    std::unordered_set<DocumentationComments, DocumentationCommentsHash> documentationCommentStrings;
    // The highlights query of the language this one's highlights extend.
    std::optional<std::filesystem::path> parentQueryURL;
    // Stems of further query files merged into the highlights query. An
    // absent set and an empty set differ.
    std::optional<StringSet> additionalHighlights;
    // The registry bundle's resource folder; absent when there is none.
    std::optional<std::filesystem::path> resourceURL;
    // Further names (interpreters such as "python3", "node").
    StringSet additionalIdentifiers;

    friend bool operator==(const CodeLanguage &a, const CodeLanguage &b) { return a.id == b.id; }

    // The grammar this id uses, or null for the ids without one. Every
    // record with the same id gives the same object.
    const TSLanguage *grammar() const { return grammarFor(id); }
    static const TSLanguage *grammarFor(TreeSitterLanguage id);

    // resourceURL + "Resources/tree-sitter-" + tsName + "/highlights.scm";
    // absent without a resource folder. The file is not checked.
    std::optional<std::filesystem::path> highlightsQueryURL() const { return queryFileURL("highlights"); }
    std::optional<std::filesystem::path> queryFileURL(std::string_view stem) const;

    // The registry's constant record of an id (plainText included).
    static const CodeLanguage &of(TreeSitterLanguage id);
    static const CodeLanguage &plainText() { return of(TreeSitterLanguage::plainText); }
    // The 50 listed languages in search order; plain text is not listed.
    static const std::vector<CodeLanguage> &knownLanguages();

    // The language of a file from its name, then (when a leading text is
    // given) a shebang, a magic comment or a modeline in the leading or
    // trailing text; plain text when nothing matches. Pure; never touches
    // the file system.
    static const CodeLanguage &detect(const std::filesystem::path &url,
                                      std::optional<std::u16string_view> leadingText = std::nullopt,
                                      std::optional<std::u16string_view> trailingText = std::nullopt);
    static const CodeLanguage *languageForURL(const std::filesystem::path &url);
    static const CodeLanguage *languageForShebang(std::u16string_view text);
    static const CodeLanguage *languageForMagicComment(std::u16string_view text);
    static const CodeLanguage *languageForModeline(std::u16string_view text);
    // First listed record whose tsName, extensions or additional
    // identifiers hold the name (exact comparison).
    static const CodeLanguage *languageNamed(std::string_view name);
};

// The registry bundle "WordloomLanguages_WordloomLanguages.bundle": its
// resource folder, or absent when no candidate place holds it.
const std::optional<std::filesystem::path> &registryResourceURL();

} // namespace wordloom

template<>
struct std::hash<wordloom::CodeLanguage> {
    size_t operator()(const wordloom::CodeLanguage &language) const noexcept
    {
        return std::hash<wordloom::TreeSitterLanguage>{}(language.id);
    }
};
