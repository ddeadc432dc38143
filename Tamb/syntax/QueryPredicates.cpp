/*
 * Turns the predicate steps that a compiled query carries for each pattern into ready-to-test
 * records, then answers matches from them. The constructor does the parsing once, so evaluate()
 * only compares text and property() only looks up stored settings. forQuery() is the shared way
 * in: it keeps one parsed object per live query behind a mutex. Parsed objects are not changed
 * after construction, and what a match needs besides them (text, local-name locations) is passed
 * in on each call.
 */
#include "syntax/QueryPredicates.h"

#include "syntax/TextPositions.h"

#include <QRegularExpression>
#include <QString>

#include <map>
#include <mutex>

namespace tamb::syntax {

namespace {

// `ignored` is the starting kind and the one an unrecognised or malformed predicate keeps; the
// constructor drops those, so they never restrict a match.
enum class Kind { eq, match, anyOf, is, set, ignored };

struct Predicate {
    Kind kind = Kind::ignored;
    bool negated = false;
    bool any = false;
    // The query's capture id, compared with the `index` of a match's captures; it is not a
    // position in the match's capture array.
    uint32_t capture = 0;
    // Set when #eq? compares two captures; `value` then stays empty and is not consulted.
    std::optional<uint32_t> otherCapture;
    std::u16string value;
    std::vector<std::u16string> values;
    std::shared_ptr<QRegularExpression> regex;
    std::string key;       // #set! key / #is? property
    std::string setValue;  // #set! value
};

// Query strings are UTF-8 and document text is compared as UTF-16, so literals are converted once
// here instead of at every match.
std::u16string toU16(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

} // namespace

struct QueryPredicates::Private {
    std::vector<std::vector<Predicate>> patterns;
};

// A null query leaves the pattern list empty, and evaluate() then lets every match through.
// Otherwise there is one slot per pattern, in pattern order, so a match's pattern_index selects
// its predicates directly.
QueryPredicates::QueryPredicates(const TSQuery *query) : d(std::make_unique<Private>())
{
    if (!query) return;
    const uint32_t patternCount = ts_query_pattern_count(query);
    d->patterns.resize(patternCount);
    for (uint32_t pattern = 0; pattern < patternCount; ++pattern) {
        uint32_t stepCount = 0;
        const TSQueryPredicateStep *steps = ts_query_predicates_for_pattern(query, pattern, &stepCount);
        std::vector<TSQueryPredicateStep> current;
        // Turns the steps gathered since the last terminator into one predicate. For (#eq? @a "x")
        // `current` holds three steps: the string "eq?", the capture a and the string "x". Every
        // path empties `current`, so the next predicate starts afresh.
        auto flush = [&]() {
            if (current.empty() || current[0].type != TSQueryPredicateStepTypeString) {
                current.clear();
                return;
            }
            auto stringAt = [&](size_t i) {
                uint32_t n = 0;
                const char *value = ts_query_string_value_for_id(query, current[i].value_id, &n);
                return std::string(value, n);
            };
            const std::string name = stringAt(0);
            Predicate predicate;
            std::string base = name;
            // "not-" is looked for on both sides of "any-", so "any-not-eq?" and "not-eq?" both
            // end as base "eq?" with `negated` set. "any-of?" is a name of its own and keeps its
            // prefix: "not-any-of?" becomes a negated "any-of?".
            if (base.rfind("not-", 0) == 0) {
                predicate.negated = true;
                base = base.substr(4);
            }
            if (base.rfind("any-", 0) == 0 && base != "any-of?") {
                predicate.any = true;
                base = base.substr(4);
            }
            if (base.rfind("not-", 0) == 0) {
                predicate.negated = true;
                base = base.substr(4);
            }
            const bool firstIsCapture = current.size() > 1 && current[1].type == TSQueryPredicateStepTypeCapture;
            if ((base == "eq?") && current.size() == 3 && firstIsCapture) {
                predicate.kind = Kind::eq;
                predicate.capture = current[1].value_id;
                if (current[2].type == TSQueryPredicateStepTypeCapture) predicate.otherCapture = current[2].value_id;
                else predicate.value = toU16(stringAt(2));
            } else if (base == "match?" && current.size() == 3 && firstIsCapture &&
                       current[2].type == TSQueryPredicateStepTypeString) {
                predicate.kind = Kind::match;
                predicate.capture = current[1].value_id;
                predicate.regex = std::make_shared<QRegularExpression>(QString::fromStdString(stringAt(2)));
                predicate.regex->optimize();
                // A pattern that QRegularExpression cannot compile turns the predicate into an
                // ignored one, so the match is not held back by it.
                if (!predicate.regex->isValid()) predicate.kind = Kind::ignored;
            } else if (base == "any-of?" && current.size() >= 2 && firstIsCapture) {
                predicate.kind = Kind::anyOf;
                predicate.capture = current[1].value_id;
                for (size_t i = 2; i < current.size(); ++i) predicate.values.push_back(toU16(stringAt(i)));
            } else if ((name == "is?" || name == "is-not?") && current.size() >= 2 &&
                       current[1].type == TSQueryPredicateStepTypeString) {
                predicate.kind = Kind::is;
                predicate.negated = name == "is-not?";
                predicate.key = stringAt(1);
            } else if (name == "set!" && current.size() >= 2 && current[1].type == TSQueryPredicateStepTypeString) {
                predicate.kind = Kind::set;
                predicate.key = stringAt(1);
                if (current.size() >= 3 && current[2].type == TSQueryPredicateStepTypeString) predicate.setValue = stringAt(2);
            }
            if (predicate.kind != Kind::ignored) d->patterns[pattern].push_back(std::move(predicate));
            current.clear();
        };
        // The runtime hands over all predicates of a pattern as one flat run of steps, each
        // predicate closed by a Done step.
        for (uint32_t i = 0; i < stepCount; ++i) {
            if (steps[i].type == TSQueryPredicateStepTypeDone) flush();
            else current.push_back(steps[i]);
        }
    }
}

QueryPredicates::~QueryPredicates() = default;

// All predicates must hold, and the first that fails ends the test. #set! entries are data for
// property() and do not affect the result.
bool QueryPredicates::evaluate(const TSQueryMatch &match, const TextSource &text,
                               const LocationSet *localLocations) const
{
    if (match.pattern_index >= d->patterns.size()) return true;
    const auto &predicates = d->patterns[match.pattern_index];
    if (predicates.empty()) return true;

    auto textOf = [&](TSNode node) { return text.clippedSubstring(nodeRange(node)); };
    // Runs once per match while colouring: the captures are scanned in
    // place rather than gathered into a list.
    auto firstOf = [&](uint32_t capture) -> const TSQueryCapture * {
        for (uint16_t i = 0; i < match.capture_count; ++i) {
            if (match.captures[i].index == capture) return &match.captures[i];
        }
        return nullptr;
    };

    for (const Predicate &predicate : predicates) {
        switch (predicate.kind) {
        case Kind::eq:
        case Kind::match:
        case Kind::anyOf: {
            if (!firstOf(predicate.capture)) break; // an absent optional capture passes
            std::optional<std::u16string> other;
            if (predicate.otherCapture) {
                // Only the first node of the second capture is used, even when that capture is
                // repeated; each node of the first capture is compared with it.
                const TSQueryCapture *otherNode = firstOf(*predicate.otherCapture);
                if (!otherNode) break;
                other = textOf(otherNode->node);
            }
            auto test = [&](TSNode node) {
                std::u16string value = textOf(node);
                bool result = false;
                if (predicate.kind == Kind::eq) {
                    result = value == (other ? *other : predicate.value);
                } else if (predicate.kind == Kind::match) {
                    QString subject = QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size()));
                    result = predicate.regex->match(subject).hasMatch();
                } else {
                    result = std::find(predicate.values.begin(), predicate.values.end(), value) != predicate.values.end();
                }
                // Negation applies to each node before the nodes are combined. With nodes "x" and
                // "y", #not-eq? "x" fails on the first node, while #any-not-eq? "x" passes on the
                // second.
                return predicate.negated ? !result : result;
            };
            // Without `any` every node must pass, so one failure decides; with `any` one success
            // decides. At least one node exists here, as the absent capture has already left the
            // switch.
            bool passed = predicate.any ? false : true;
            for (uint16_t i = 0; i < match.capture_count; ++i) {
                if (match.captures[i].index != predicate.capture) continue;
                bool ok = test(match.captures[i].node);
                if (predicate.any && ok) {
                    passed = true;
                    break;
                }
                if (!predicate.any && !ok) {
                    passed = false;
                    break;
                }
            }
            if (!passed) return false;
            break;
        }
        case Kind::is: {
            // #is? names no capture, so the location asked about is the earliest start among all
            // the match's captures, in text units rather than bytes.
            int64_t start = 0;
            if (match.capture_count > 0) {
                start = unitOffset(ts_node_start_byte(match.captures[0].node));
                for (uint16_t i = 1; i < match.capture_count; ++i) {
                    start = std::min(start, unitOffset(ts_node_start_byte(match.captures[i].node)));
                }
            }
            bool result = isLocalPredicate(predicate.key, start, localLocations);
            // Without a location set the property is false: #is? local refuses the match and
            // #is-not? local lets it through.
            if (predicate.negated ? result : !result) return false;
            break;
        }
        case Kind::set:
        case Kind::ignored:
            break;
        }
    }
    return true;
}

// The first #set! with the key wins. A key set without a value gives an empty string, which
// differs from the none returned for an absent key.
std::optional<std::string> QueryPredicates::property(uint32_t patternIndex, std::string_view key) const
{
    if (patternIndex >= d->patterns.size()) return std::nullopt;
    for (const Predicate &predicate : d->patterns[patternIndex]) {
        if (predicate.kind == Kind::set && predicate.key == key) return predicate.setValue;
    }
    return std::nullopt;
}

std::shared_ptr<const QueryPredicates> QueryPredicates::forQuery(const wordloom::QueryHandle &query)
{
    struct Entry {
        std::weak_ptr<const TSQuery> query;
        std::shared_ptr<const QueryPredicates> predicates;
    };
    // Never destroyed: a worker colouring a diff or a document may still ask
    // while the process exits and its statics go.
    static auto *mutex = new std::mutex;
    // Keyed by address, with a weak pointer beside it: the cache does not keep a query alive, and
    // an address reused by a later query is recognised because the old weak pointer no longer
    // locks to it. The entry is then rebuilt and overwritten.
    static auto *cache = new std::map<const TSQuery *, Entry>;
    if (!query) return std::make_shared<QueryPredicates>(nullptr);
    // Held while the predicates are built too, so two threads asking for the same query do not
    // both parse it.
    std::lock_guard<std::mutex> lock(*mutex);
    auto it = cache->find(query.get());
    if (it != cache->end() && it->second.query.lock() == query) return it->second.predicates;
    auto predicates = std::make_shared<const QueryPredicates>(query.get());
    (*cache)[query.get()] = Entry{query, predicates};
    return predicates;
}

bool isLocalPredicate(std::string_view property, int64_t location, const LocationSet *locations)
{
    return property == "local" && locations && locations->count(location) > 0;
}

// The view points into the query's own storage, so it must not outlive the query. An index without
// a name gives an empty view.
std::string_view captureName(const TSQuery *query, uint32_t index)
{
    uint32_t length = 0;
    const char *name = ts_query_capture_name_for_id(query, index, &length);
    return name ? std::string_view(name, length) : std::string_view();
}

} // namespace tamb::syntax
