/*
 * Turns a query into a pattern, lists its matches in UTF-16 offsets, expands regular-expression
 * replacements, and does the index arithmetic for stepping through a match list. Compiling sorts
 * the query into a kind, and matching and replacing branch on that kind, so an empty or invalid
 * query simply matches nothing. The free functions hold no state and expect the list in text
 * order, as matchesIn produces it.
 */
#include "editor/find/FindMatching.h"

#include "foundation/CancelFlag.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace tamb {

// Filled once by compile and not written by any method afterwards; copies of a pattern share it,
// which makes handing one to another queue cheap.
struct FindPattern::Private {
    Kind kind = Kind::empty;
    std::u16string query;
    bool caseSensitive = false;
    QRegularExpression expression;
};

FindPattern::FindPattern() : d(std::make_shared<Private>()) {}
FindPattern::~FindPattern() = default;
FindPattern::FindPattern(const FindPattern &) = default;
FindPattern &FindPattern::operator=(const FindPattern &) = default;

FindPattern FindPattern::compile(std::u16string query, bool caseSensitive, bool regex)
{
    auto compiled = std::make_shared<Private>();
    compiled->caseSensitive = caseSensitive;
    if (query.empty()) {
        compiled->kind = Kind::empty;
    } else if (!regex) {
        compiled->kind = Kind::literal;
    } else {
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (!caseSensitive) options |= QRegularExpression::CaseInsensitiveOption;
        compiled->expression = QRegularExpression(QString::fromStdU16String(query), options);
        compiled->kind = compiled->expression.isValid() ? Kind::compiled : Kind::invalid;
    }
    compiled->query = std::move(query);
    FindPattern pattern;
    pattern.d = std::move(compiled);
    return pattern;
}

FindPattern::Kind FindPattern::kind() const { return d->kind; }

namespace {

QStringView viewOf(std::u16string_view text) { return QStringView(text.data(), qsizetype(text.size())); }

// How often a long scan looks at its cancel flag.
constexpr int cancelCheckInterval = 1024;

} // namespace

std::vector<TextRange> FindPattern::matchesIn(std::u16string_view text, const CancelFlag *cancel) const
{
    std::vector<TextRange> matches;
    const QStringView haystack = viewOf(text);
    int sinceCheck = 0;
    const auto cancelled = [&] {
        // Counts matches found, not characters read: the flag is looked at after every 1024th
        // match.
        if (!cancel || ++sinceCheck < cancelCheckInterval) return false;
        sinceCheck = 0;
        return cancel->isCancelled();
    };
    switch (d->kind) {
    case Kind::empty:
    case Kind::invalid:
        break;
    case Kind::literal: {
        const QStringView needle = viewOf(d->query);
        const Qt::CaseSensitivity sensitivity = d->caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        qsizetype start = 0;
        while (start <= haystack.size()) {
            const qsizetype hit = haystack.indexOf(needle, start, sensitivity);
            if (hit < 0) break;
            matches.push_back({std::ptrdiff_t(hit), std::ptrdiff_t(needle.size())});
            // Continues after the hit, so matches never overlap: "aa" in "aaaa" is found at 0 and
            // 2, not at 1.
            start = hit + std::max<qsizetype>(needle.size(), 1);
            if (cancelled()) break;
        }
        break;
    }
    case Kind::compiled: {
        // Matched over a string that shares no storage with the caller's
        // text: the snapshot is immutable but the view need not outlive us.
        const QString subject = haystack.toString();
        QRegularExpressionMatchIterator each = d->expression.globalMatch(subject);
        while (each.hasNext()) {
            const QRegularExpressionMatch match = each.next();
            // Empty matches, such as "x*" gives between other letters, are left out because there
            // is nothing to select or replace.
            if (match.capturedLength() > 0) matches.push_back({std::ptrdiff_t(match.capturedStart()), std::ptrdiff_t(match.capturedLength())});
            if (cancelled()) break;
        }
        break;
    }
    }
    return matches;
}

namespace {

// "$n" is group n (as many digits as still name a group), a backslash
// takes the next character as it is; everything else is copied.
std::u16string expandReplacementTemplate(const QRegularExpressionMatch &match, int groupCount, std::u16string_view replacement)
{
    std::u16string out;
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char16_t unit = replacement[i];
        if (unit == u'\\' && i + 1 < replacement.size()) {
            out += replacement[++i];
            continue;
        }
        if (unit == u'$' && i + 1 < replacement.size() && replacement[i + 1] >= u'0' && replacement[i + 1] <= u'9') {
            int group = replacement[++i] - u'0';
            // With one group "$12" means group 1 followed by a plain "2"; with twelve groups it
            // means group 12.
            while (i + 1 < replacement.size() && replacement[i + 1] >= u'0' && replacement[i + 1] <= u'9') {
                const int longer = group * 10 + (replacement[i + 1] - u'0');
                if (longer > groupCount) break;
                group = longer;
                ++i;
            }
            // A single digit that names no group adds nothing: "$5" vanishes when there are two
            // groups. "$0" is the whole match.
            if (group <= groupCount) out += match.captured(group).toStdU16String();
            continue;
        }
        out += unit;
    }
    return out;
}

} // namespace

std::u16string FindPattern::replacementFor(std::u16string_view text, TextRange match, std::u16string_view replacement) const
{
    if (d->kind != Kind::compiled || match.location < 0 || match.end() > std::ptrdiff_t(text.size()))
        return std::u16string(replacement);
    const QString subject = viewOf(text).toString();
    // Matched in the whole text, so lookarounds and anchors see what they
    // saw when the match was found, but only inside the match's range.
    const QRegularExpressionMatch found = d->expression.match(subject, qsizetype(match.location));
    // If the text no longer matches inside the given range, the replacement goes in unexpanded,
    // "$1" and all.
    if (!found.hasMatch() || found.capturedStart() < match.location || found.capturedEnd() > match.end())
        return std::u16string(replacement);
    return expandReplacementTemplate(found, d->expression.captureCount(), replacement);
}

bool shiftFindMatches(std::vector<TextRange> &matches, int &currentIndex, std::ptrdiff_t location, std::ptrdiff_t oldLength,
                      std::ptrdiff_t newLength)
{
    // Inserting 2 units at 5 moves a match at 10 to 12 and leaves one at 0 to 3 alone. A match the
    // edit overlaps is dropped; text inserted exactly at a match's start shifts it, and at its end
    // leaves it.
    const std::ptrdiff_t delta = newLength - oldLength;
    std::vector<TextRange> kept;
    kept.reserve(matches.size());
    bool dropped = false;
    for (const TextRange &match : matches) {
        if (match.location >= location + oldLength) kept.push_back({match.location + delta, match.length});
        else if (location < match.end()) dropped = true;
        else kept.push_back(match);
    }
    // An edit that keeps the length and touches no match changes nothing, so the caller need not
    // redraw.
    if (delta == 0 && !dropped) return false;
    matches = std::move(kept);
    currentIndex = std::min(currentIndex, int(matches.size()) - 1);
    return true;
}

int steppedFindIndex(int current, int direction, int count)
{
    if (count <= 0) return -1;
    // The second remainder is needed because % keeps the sign in C++: from 0 back by one among 5
    // gives -1, then 4.
    return ((current + direction) % count + count) % count;
}

// Wraps to the first match when none starts at or after the location; nullopt means an empty list
// and nothing else, so callers with matches may dereference.
std::optional<int> firstFindMatchFrom(const std::vector<TextRange> &matches, std::ptrdiff_t location)
{
    if (matches.empty()) return std::nullopt;
    for (size_t i = 0; i < matches.size(); ++i)
        if (matches[i].location >= location) return int(i);
    return 0;
}

std::optional<int> findMatchBeside(const std::vector<TextRange> &matches, TextRange selection, int direction)
{
    if (matches.empty()) return std::nullopt;
    // A match must end before the selection starts, or forward start after it ends, so a selected
    // match is not found again. With matches at 0-3, 10-13 and 20-23 and the second selected, back
    // gives 0 and forward 2.
    if (direction < 1) {
        for (size_t i = matches.size(); i-- > 0;)
            if (matches[i].end() <= selection.location) return int(i);
        return int(matches.size()) - 1;
    }
    for (size_t i = 0; i < matches.size(); ++i)
        if (matches[i].location >= selection.end()) return int(i);
    return 0;
}

namespace {

bool isFindWordUnit(char16_t unit)
{
    // Both halves of a surrogate pair are refused, so a word ends at such a character and its span
    // never splits one.
    if (unit >= 0xD800 && unit <= 0xDFFF) return false;
    const QChar character(unit);
    return unit == u'_' || character.isLetterOrNumber() || character.isMark();
}

} // namespace

std::optional<TextRange> findWordSpanAt(std::u16string_view text, std::ptrdiff_t offset)
{
    if (offset < 0 || offset > std::ptrdiff_t(text.size())) return std::nullopt;
    // Grows both ways from the offset, so a caret at either edge of a word finds it: in "foo bar"
    // offset 3 gives "foo" and offset 4 gives "bar".
    std::ptrdiff_t start = offset;
    while (start > 0 && isFindWordUnit(text[size_t(start - 1)])) --start;
    std::ptrdiff_t end = offset;
    while (end < std::ptrdiff_t(text.size()) && isFindWordUnit(text[size_t(end)])) ++end;
    if (end == start) return std::nullopt;
    return TextRange{start, end - start};
}

} // namespace tamb
