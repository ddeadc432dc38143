#pragma once

#include "language/GitHubActions.h"
#include "language/GitHubActionsHit.h"
#include "language/GitHubActionsLocalAction.h"
#include "language/GitHubActionsTree.h"
#include "language/LSPCompletionItem.h"

#include <tree_sitter/api.h>

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamb {
struct GitHubActionsDocs;
}

namespace tamb::GitHubActions {

// Where completion applies at the caret of a workflow or action file, and
// what is being typed there. Strings are UTF-8.
struct KeySite {
    KeyPath parent;                   // the mapping that receives the key
    std::set<std::string> existing;   // the keys that mapping already has, the typed one not among them
    bool colon = false;               // a ":" already follows the typed word
    std::optional<std::string> uses;  // the step's or job's `uses`, when the mapping is its `with`
    friend bool operator==(const KeySite &, const KeySite &) = default;
};
struct ValueSite {
    KeyPath path;
    friend bool operator==(const ValueSite &, const ValueSite &) = default;
};
struct ExpressionSite {
    std::vector<std::string> segments; // the complete segments before the partial one
    std::vector<std::string> ids;      // after exactly `needs` or `steps`: the job or step ids
    friend bool operator==(const ExpressionSite &, const ExpressionSite &) = default;
};

struct CompletionSite {
    using Kind = std::variant<KeySite, ValueSite, ExpressionSite>;
    Kind kind;
    std::ptrdiff_t anchor = 0; // UTF-16 offset where the completed word begins
    friend bool operator==(const CompletionSite &, const CompletionSite &) = default;
};

void PrintTo(const CompletionSite &site, std::ostream *out);

// The placeholder word that stands in for the typed word while the text
// is parsed as if the line were complete.
inline constexpr std::u16string_view completionPlaceholder = u"__tamb__";

// The completion sites at the caret, in the order to try them: none, one,
// or a key site then a value site after a list dash. `root`, when given,
// is a tree of exactly `text`; the key and value sites parse a changed copy
// of the text themselves, through `cache` when one is given (a caller that
// asks at every keystroke keeps one).
std::vector<CompletionSite> completionSite(std::ptrdiff_t caret, std::u16string_view text,
                                           std::optional<TSNode> root = std::nullopt, ParseCache *cache = nullptr);

// The expression site at the caret, inside an open "${{" or an `if:` value.
std::optional<CompletionSite> expressionSite(std::ptrdiff_t caret, std::ptrdiff_t lineStart,
                                             std::u16string_view linePrefix, std::u16string_view text,
                                             std::optional<TSNode> root, ParseCache *cache = nullptr);

// The keys of the mapping that holds the innermost pair at the position,
// keys written with nothing after their colon included.
std::set<std::string> existingKeys(std::ptrdiff_t position, TSNode root, std::u16string_view text);

// --- Items ---

// The completion items of one site: a local action's inputs, the catalog's
// keys or values, or the expression contexts, functions, ids and
// properties.
std::vector<LSPCompletionItem> completions(const CompletionSite &site, const GitHubActionsDocs &docs, Kind kind,
                                           const LocalActionLookup &lookup);
std::vector<LSPCompletionItem> expressionCompletions(const std::vector<std::string> &segments,
                                                     const std::vector<std::string> &ids, const GitHubActionsDocs &docs);
LSPCompletionItem functionItem(const std::string &name, const std::string &description);

// The first paragraph of a description that is no code fence; none when
// there is none (or no description).
std::optional<std::string> descriptionSummary(const std::optional<std::string> &description);

} // namespace tamb::GitHubActions
