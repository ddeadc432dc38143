#pragma once

#include "syntax/LocationSet.h"
#include "syntax/TextSource.h"

#include "WordloomLanguages/TreeSitterQuery.h"

#include <tree_sitter/api.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tamb::syntax {

// The text predicates and properties of a compiled query, which the C
// runtime leaves to its client: #eq?, #not-eq?, #any-eq?, #any-not-eq?,
// #match?, #not-match?, #any-match?, #any-not-match?, #any-of?,
// #not-any-of?, #is? / #is-not? (the "local" property) and #set!.
// Predicates this code does not know (#offset!, #strip!, ...) pass.
class QueryPredicates {
public:
    explicit QueryPredicates(const TSQuery *query);
    ~QueryPredicates();
    QueryPredicates(const QueryPredicates &) = delete;
    QueryPredicates &operator=(const QueryPredicates &) = delete;

    // Whether the match's predicates hold over `text`. `localLocations` is
    // the set that answers #is? local / #is-not? local (false without it).
    bool evaluate(const TSQueryMatch &match, const TextSource &text,
                  const LocationSet *localLocations) const;

    // The value of a #set! property of the match's pattern, or none.
    std::optional<std::string> property(uint32_t patternIndex, std::string_view key) const;

    // Shared per query object, built on first use (thread-safe).
    static std::shared_ptr<const QueryPredicates> forQuery(const wordloom::QueryHandle &query);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// true when the property is "local" and the capture's start is one of the
// local-name locations; false without a set.
bool isLocalPredicate(std::string_view property, int64_t location, const LocationSet *locations);

// The capture name of an index ("keyword.function").
std::string_view captureName(const TSQuery *query, uint32_t index);

} // namespace tamb::syntax
