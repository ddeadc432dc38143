#pragma once

#include "foundation/TextRange.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class CancelFlag;

// A find query made ready to run: what the find bar's query and options
// compile to. Copies share the compiled expression, which may be used from
// any thread.
class FindPattern {
public:
    enum class Kind {
        empty,    // nothing asked
        literal,  // plain text
        invalid,  // a regular expression that does not compile: no matches, no message
        compiled, // a regular expression
    };

    FindPattern();
    ~FindPattern();
    FindPattern(const FindPattern &);
    FindPattern &operator=(const FindPattern &);

    static FindPattern compile(std::u16string query, bool caseSensitive, bool regex);

    Kind kind() const;

    // Every match in document order. Plain text resumes one unit past a hit
    // of no length so the scan always moves on; an expression keeps only
    // matches of positive length. Stops early, with what it had, once
    // `cancel` is raised.
    std::vector<TextRange> matchesIn(std::u16string_view text, const CancelFlag *cancel = nullptr) const;

    // The text that replaces `match` in `text`: for an expression, its
    // first match inside `match` with "$n" standing for group n and a
    // backslash taking the next character literally; otherwise (or when
    // the expression no longer matches there) `replacement` as it is.
    std::u16string replacementFor(std::u16string_view text, TextRange match, std::u16string_view replacement) const;

private:
    struct Private;
    std::shared_ptr<const Private> d;
};

// Keeps matches valid across an edit of [location, location + oldLength)
// that put `newLength` units in its place: later matches move, matches
// meeting the edited range are dropped, earlier ones stay. `currentIndex`
// is clamped to the new list (−1 when empty). False when nothing changed.
bool shiftFindMatches(std::vector<TextRange> &matches, int &currentIndex, std::ptrdiff_t location,
                      std::ptrdiff_t oldLength, std::ptrdiff_t newLength);

// The index a step of `direction` reaches from `current` among `count`
// matches, wrapping round at both ends.
int steppedFindIndex(int current, int direction, int count);

// The first match at or after `location`, else the first one; none when
// there are no matches.
std::optional<int> firstFindMatchFrom(const std::vector<TextRange> &matches, std::ptrdiff_t location);

// The match a step from a selection lands on: backwards the last that ends
// at or before its start, forwards the first that starts at or after its
// end, wrapping round to the other end of the list.
std::optional<int> findMatchBeside(const std::vector<TextRange> &matches, TextRange selection, int direction);

// The span of "_" and letter-or-digit units around `offset` (surrogates
// end it); none when it is empty.
std::optional<TextRange> findWordSpanAt(std::u16string_view text, std::ptrdiff_t offset);

} // namespace tamb
