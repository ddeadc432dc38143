/*
 * Finds a shortest set of deletions and insertions between two sequences and turns it into runs.
 * diffFlags strips the equal ends, may replace the remaining elements with small integers,
 * searches that middle and shifts the resulting flags back into place; the two vector functions
 * forward to it. The search charges its work to the caller's DiffBudget, and an empty result from
 * it is passed on unchanged. changeRunsFromFlags needs just the flags.
 */
#include "foundation/LineDiff.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tamb {

template<class Element>
std::optional<LineDiffFlags> myersFlags(std::span<const Element> a, std::span<const Element> b, DiffBudget &budget)
{
    const int64_t n = static_cast<int64_t>(a.size());
    const int64_t m = static_cast<int64_t>(b.size());
    LineDiffFlags flags{std::vector<bool>(a.size(), false), std::vector<bool>(b.size(), false)};
    // With one side empty the whole other side is changed, and nothing is charged to the budget.
    if (n == 0 || m == 0) {
        flags.oldChanged.assign(a.size(), true);
        flags.newChanged.assign(b.size(), true);
        return flags;
    }

    // The furthest-reaching table holds 32-bit positions.
    if (n > std::numeric_limits<int32_t>::max() || m > std::numeric_limits<int32_t>::max()) return std::nullopt;
    // Any script needs at least the difference in length, and reaching pass d costs more than d *
    // d / 2. Sizes 10 and 4 need 6 edits, so fewer than 18 units left means giving up before the
    // table is allocated.
    const int64_t least = n > m ? n - m : m - n;
    if (budget.maxDistance < least || budget.remaining < least * least / 2) return std::nullopt;
    // Bounds the table by what the budget could pay for: 50 units give a limit of 11, although
    // passes 0 to 9 already cost 55.
    int64_t limit = DiffBudget::kUnlimited;
    if (budget.remaining != DiffBudget::kUnlimited)
        limit = static_cast<int64_t>(std::floor(std::sqrt(2.0 * static_cast<double>(budget.remaining)))) + 1;
    // n + m edits suffice for any input: delete everything, then insert everything.
    const int64_t maxD = std::min({budget.maxDistance, n + m, limit});

    // v[k + offset] is the furthest x reached on diagonal k; the slots cover
    // k = -maxD-1 .. maxD+1.
    const int64_t offset = maxD + 1;
    // The zeros are needed: pass 0 reads slot 1 and so starts at x = 0, y = 0.
    std::vector<int32_t> v(static_cast<size_t>(2 * maxD + 3), 0);
    auto at = [&](int64_t k) -> int32_t & { return v[static_cast<size_t>(k + offset)]; };
    // trace[d] holds the slots -d .. d+1 as pass d found them (pass d-1's
    // values), which is what the walk back needs to repeat pass d's choices.
    std::vector<std::vector<int32_t>> trace;

    for (int64_t d = 0; d <= maxD; ++d) {
        if (!budget.noDeadline && std::chrono::steady_clock::now() > budget.deadline) return std::nullopt;
        // Pass d visits d + 1 diagonals; the matches followed are charged separately below.
        budget.remaining -= d + 1;
        if (budget.remaining < 0) return std::nullopt;
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 2));

        // After d edits k has the same parity as d. Stepping by 2 therefore reads neighbours the
        // previous pass wrote and never overwrites a slot this pass still needs.
        for (int64_t k = -d; k <= d; k += 2) {
            // Taking k + 1 keeps x and moves y on (an insertion); taking k - 1 moves x on (a
            // deletion), also on a tie. For {A} against {B}, pass 1 reaches (0, 1) and (1, 0), and
            // pass 2 reaches the end (1, 1) from (1, 0).
            int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            int64_t y = x - k;
            const int64_t startX = x;
            while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) {
                ++x;
                ++y;
            }
            budget.remaining -= x - startX;
            at(k) = static_cast<int32_t>(x);
            if (x < n || y < m) continue;
            if (budget.remaining < 0) return std::nullopt;

            // Walk back from the end, repeating each pass's choice.
            int64_t bx = n, by = m;
            for (int64_t step = d; step >= 1; --step) {
                const auto &previous = trace[static_cast<size_t>(step)];
                auto prevAt = [&](int64_t kk) { return static_cast<int64_t>(previous[static_cast<size_t>(kk + step)]); };
                const int64_t kk = bx - by;
                const bool down = kk == -step || (kk != step && prevAt(kk - 1) < prevAt(kk + 1));
                const int64_t prevK = down ? kk + 1 : kk - 1;
                const int64_t prevX = prevAt(prevK);
                const int64_t prevY = prevX - prevK;
                // Only the edit itself is flagged; equal elements passed after it stay false. In
                // the {A} and {B} example, step 2 flags new element 0 and step 1 flags old element
                // 0.
                if (down)
                    flags.newChanged[static_cast<size_t>(prevY)] = true;
                else
                    flags.oldChanged[static_cast<size_t>(prevX)] = true;
                bx = prevX;
                by = prevY;
            }
            return flags;
        }
        // An overspent budget stays negative, so a later search sharing it gives up at once unless
        // one of its sides is empty.
        if (budget.remaining < 0) return std::nullopt;
    }
    return std::nullopt;
}

template<class Element>
TrimmedLines differingMiddle(std::span<const Element> a, std::span<const Element> b)
{
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    size_t oldEnd = a.size(), newEnd = b.size();
    // Stopping at the prefix keeps an element from being counted twice: {A, A} against {A} has
    // prefix 1, oldEnd 2 and newEnd 1.
    while (oldEnd > prefix && newEnd > prefix && a[oldEnd - 1] == b[newEnd - 1]) {
        --oldEnd;
        --newEnd;
    }
    return {prefix, oldEnd, newEnd};
}

template<class Element>
std::pair<std::vector<int32_t>, std::vector<int32_t>> internLines(std::span<const Element> oldMiddle,
                                                                  std::span<const Element> newMiddle)
{
    std::unordered_map<Element, int32_t> numbers;
    numbers.reserve(oldMiddle.size() + newMiddle.size());
    auto number = [&](std::span<const Element> lines) {
        std::vector<int32_t> out;
        out.reserve(lines.size());
        // The table's size before insertion is the next free number, and a known line keeps its
        // old one: {x, y, x} then {y, z} become {0, 1, 0} and {1, 2}.
        for (const auto &line : lines)
            out.push_back(numbers.try_emplace(line, static_cast<int32_t>(numbers.size())).first->second);
        return out;
    };
    auto first = number(oldMiddle);
    auto second = number(newMiddle);
    return {std::move(first), std::move(second)};
}

template<class Element>
std::optional<LineDiffFlags> diffFlags(std::span<const Element> a, std::span<const Element> b, bool numbering,
                                       DiffBudget &budget)
{
    const auto trimmed = differingMiddle(a, b);
    const auto oldMiddle = a.subspan(trimmed.prefix, trimmed.oldEnd - trimmed.prefix);
    const auto newMiddle = b.subspan(trimmed.prefix, trimmed.newEnd - trimmed.prefix);
    std::optional<LineDiffFlags> middle;
    // Numbering hashes each middle line once, after which the search compares integers instead of
    // elements.
    if (numbering) {
        const auto [oldNumbers, newNumbers] = internLines(oldMiddle, newMiddle);
        middle = myersFlags<int32_t>(oldNumbers, newNumbers, budget);
    } else {
        middle = myersFlags(oldMiddle, newMiddle, budget);
    }
    if (!middle) return std::nullopt;
    LineDiffFlags flags{std::vector<bool>(a.size(), false), std::vector<bool>(b.size(), false)};
    std::copy(middle->oldChanged.begin(), middle->oldChanged.end(),
              flags.oldChanged.begin() + static_cast<ptrdiff_t>(trimmed.prefix));
    std::copy(middle->newChanged.begin(), middle->newChanged.end(),
              flags.newChanged.begin() + static_cast<ptrdiff_t>(trimmed.prefix));
    return flags;
}

// The template bodies live in this source file, so an element type used elsewhere needs an
// instantiation here to link.
#define TAMB_DIFF_ELEMENT(Element)                                                                                      \
    template std::optional<LineDiffFlags> myersFlags<Element>(std::span<const Element>, std::span<const Element>,      \
                                                              DiffBudget &);                                            \
    template TrimmedLines differingMiddle<Element>(std::span<const Element>, std::span<const Element>);                \
    template std::optional<LineDiffFlags> diffFlags<Element>(std::span<const Element>, std::span<const Element>, bool, \
                                                             DiffBudget &);
TAMB_DIFF_ELEMENT(int32_t)
TAMB_DIFF_ELEMENT(uint32_t)
TAMB_DIFF_ELEMENT(char16_t)
TAMB_DIFF_ELEMENT(int64_t)
TAMB_DIFF_ELEMENT(std::string_view)
#undef TAMB_DIFF_ELEMENT
template std::pair<std::vector<int32_t>, std::vector<int32_t>> internLines<uint32_t>(std::span<const uint32_t>,
                                                                                     std::span<const uint32_t>);
template std::pair<std::vector<int32_t>, std::vector<int32_t>>
    internLines<std::string_view>(std::span<const std::string_view>, std::span<const std::string_view>);

std::optional<LineDiffFlags> lineDiffFlags(const std::vector<uint32_t> &oldKeys, const std::vector<uint32_t> &newKeys,
                                           bool numbering, DiffBudget &budget)
{
    // The element type is spelled out because a span's type cannot be deduced from a vector.
    return diffFlags<uint32_t>(oldKeys, newKeys, numbering, budget);
}

std::optional<LineDiffFlags> sliceLineDiffFlags(const std::vector<std::string_view> &oldLines,
                                                const std::vector<std::string_view> &newLines, bool numbering,
                                                DiffBudget &budget)
{
    return diffFlags<std::string_view>(oldLines, newLines, numbering, budget);
}

std::vector<ChangeRun> changeRunsFromFlags(const std::vector<bool> &oldChanged,
                                           const std::vector<bool> &newChanged)
{
    std::vector<ChangeRun> runs;
    const size_t oldCount = oldChanged.size(), newCount = newChanged.size();
    size_t i = 0, j = 0;
    while (i < oldCount || j < newCount) {
        ChangeRun run;
        run.oldStart = static_cast<int>(i);
        run.newStart = static_cast<int>(j);
        if (i < oldCount && j < newCount && !oldChanged[i] && !newChanged[j]) {
            while (i < oldCount && j < newCount && !oldChanged[i] && !newChanged[j]) {
                ++i;
                ++j;
            }
            run.equal = true;
        } else {
            while (i < oldCount && oldChanged[i]) ++i;
            while (j < newCount && newChanged[j]) ++j;
        }
        run.oldEnd = static_cast<int>(i);
        run.newEnd = static_cast<int>(j);
        // Neither side moves when one is used up and the other still has unflagged lines; without
        // this the loop would never end. Flags from diffFlags pair their unflagged lines one to
        // one and do not get here.
        if (run.oldEnd == run.oldStart && run.newEnd == run.newStart) break;
        runs.push_back(run);
    }
    return runs;
}

} // namespace tamb
