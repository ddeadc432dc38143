#include "editor/find/ProseMatching.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <algorithm>
#include <optional>

namespace tamb {

namespace {

// The text is only read while the view it came from lives: no copy.
QString qstring(std::u16string_view text) { return QString::fromRawData(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size())); }

// A text in its decomposed form. Most characters decompose to themselves;
// only those that do not (and surrogate pairs, whose second unit starts no
// character) are noted, in order, so that positions map back by a search
// among them rather than through a table as long as the text.
struct Decomposed {
    struct Expansion {
        qsizetype at = 0;       // where its units start in the decomposed text
        qsizetype width = 0;    // how many units it decomposed to
        qsizetype original = 0; // where the character starts in the original
        qsizetype originalWidth = 0;
    };
    QString text;
    std::vector<Expansion> expansions;

    // The expansion holding decomposed position `at`, or the last before it.
    const Expansion *near(qsizetype at) const
    {
        const auto after = std::upper_bound(expansions.begin(), expansions.end(), at,
                                            [](qsizetype value, const Expansion &each) { return value < each.at; });
        return after == expansions.begin() ? nullptr : &*std::prev(after);
    }
    // Whether decomposed position `at` is the first unit of an original character.
    bool startsOriginal(qsizetype at) const
    {
        const Expansion *expansion = near(at);
        return !expansion || at == expansion->at || at >= expansion->at + expansion->width;
    }
    // Where the original character of decomposed position `at` starts.
    qsizetype origin(qsizetype at) const
    {
        const Expansion *expansion = near(at);
        if (!expansion) return at;
        if (at < expansion->at + expansion->width) return expansion->original;
        return expansion->original + expansion->originalWidth + (at - expansion->at - expansion->width);
    }
};

Decomposed decompose(const QString &text)
{
    Decomposed out;
    qsizetype run = 0; // where the stretch copied as it is starts
    for (qsizetype at = 0; at < text.size();) {
        const QChar first = text.at(at);
        // Most prose is ASCII, which decomposes to itself.
        if (first.unicode() < 0x80) {
            ++at;
            continue;
        }
        const bool pair = first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(first, text.at(at + 1)) : first.unicode();
        const bool canonical = QChar::decompositionTag(code) == QChar::Canonical;
        if (!pair && !canonical) {
            ++at;
            continue;
        }
        const qsizetype width = pair ? 2 : 1;
        if (out.expansions.empty()) out.text.reserve(text.size() + 16);
        out.text.append(text.constData() + run, at - run);
        const QString parts = canonical ? text.mid(at, width).normalized(QString::NormalizationForm_D) : text.mid(at, width);
        out.expansions.push_back({out.text.size(), parts.size(), at, width});
        out.text.append(parts);
        at += width;
        run = at;
    }
    // A text that decomposes to itself is searched as it is, uncopied.
    if (out.expansions.empty()) out.text = text;
    else out.text.append(text.constData() + run, text.size() - run);
    return out;
}

bool isMarkAt(const QString &text, qsizetype at)
{
    if (at >= text.size()) return false;
    const char32_t c = text.at(at).isHighSurrogate() && at + 1 < text.size() ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1))
                                                                               : text.at(at).unicode();
    return QChar::isMark(c);
}

// The original range of a hit of `length` decomposed units at `at`, where
// it covers whole original characters (starts and ends on one, with no
// mark after it); none where it splits a character.
std::optional<ProseRange> wholeCharacterHit(const Decomposed &decomposed, qsizetype at, qsizetype length)
{
    const qsizetype end = at + length;
    if (!decomposed.startsOriginal(at) || !decomposed.startsOriginal(end) || isMarkAt(decomposed.text, end)) return std::nullopt;
    const qsizetype start = decomposed.origin(at);
    return ProseRange{std::size_t(start), std::size_t(decomposed.origin(end) - start)};
}

} // namespace

struct ProseMatcher::Private {
    ProseQuery query;
    QString needle; // decomposed, for literal search
    std::optional<QRegularExpression> pattern;
};

ProseMatcher::ProseMatcher(ProseQuery query) : d(std::make_unique<Private>())
{
    d->query = std::move(query);
    const QString text = QString::fromStdString(d->query.text);
    if (d->query.usesRegex) {
        if (!text.isEmpty()) {
            QRegularExpression pattern(text, d->query.caseSensitive ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption);
            if (pattern.isValid()) d->pattern = std::move(pattern);
        }
    } else {
        d->needle = text.normalized(QString::NormalizationForm_D);
    }
}

ProseMatcher::~ProseMatcher() = default;

bool ProseMatcher::isValid() const { return !d->query.usesRegex || d->query.text.empty() || d->pattern.has_value(); }

std::vector<ProseRange> ProseMatcher::ranges(std::u16string_view text, std::size_t cap, bool countAll) const
{
    std::vector<ProseRange> found;
    if (d->query.text.empty() || text.empty()) return found;
    const QString haystack = qstring(text);
    if (d->query.usesRegex) {
        if (!d->pattern) return found;
        auto iterator = d->pattern->globalMatch(haystack);
        while (iterator.hasNext()) {
            const QRegularExpressionMatch match = iterator.next();
            if (!match.hasMatch()) break;
            // Empty matches are never reported.
            if (match.capturedLength() >= 1) found.push_back({std::size_t(match.capturedStart()), std::size_t(match.capturedLength())});
            if (!countAll && found.size() >= cap) break;
        }
        return found;
    }
    if (d->needle.isEmpty()) return found;
    const Qt::CaseSensitivity sensitivity = d->query.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Composed and decomposed forms match alike: both sides are searched
    // decomposed, and a match counts only where it covers whole characters
    // of the original text (a base letter alone never matches the letter
    // with its accent).
    const Decomposed decomposed = decompose(haystack);
    qsizetype from = 0;
    while (from < decomposed.text.size() && (countAll || found.size() < cap)) {
        const qsizetype at = decomposed.text.indexOf(d->needle, from, sensitivity);
        if (at < 0) break;
        const auto hit = wholeCharacterHit(decomposed, at, d->needle.size());
        if (!hit) {
            from = at + 1;
            continue;
        }
        found.push_back(*hit);
        const qsizetype end = at + d->needle.size();
        from = end > at ? end : at + 1;
    }
    return found;
}

namespace {

// The first hit of a decomposed needle in a decomposed text at or after
// `from`, covering whole original characters, as an original range.
std::optional<ProseRange> firstLiteral(const Decomposed &decomposed, const QString &needle, Qt::CaseSensitivity sensitivity,
                                       qsizetype from)
{
    while (from < decomposed.text.size()) {
        const qsizetype at = decomposed.text.indexOf(needle, from, sensitivity);
        if (at < 0) return std::nullopt;
        if (const auto hit = wholeCharacterHit(decomposed, at, needle.size())) return hit;
        from = at + 1;
    }
    return std::nullopt;
}

// The last such hit that ends by the end of the decomposed text.
std::optional<ProseRange> lastLiteral(const Decomposed &decomposed, const QString &needle, Qt::CaseSensitivity sensitivity)
{
    qsizetype from = decomposed.text.size() - needle.size();
    while (from >= 0) {
        const qsizetype at = decomposed.text.lastIndexOf(needle, from, sensitivity);
        if (at < 0) return std::nullopt;
        if (const auto hit = wholeCharacterHit(decomposed, at, needle.size())) return hit;
        from = at - 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<ProseRange> ProseMatcher::next(std::u16string_view text, std::size_t from, bool forward) const
{
    if (d->query.text.empty() || text.empty()) return std::nullopt;
    from = std::min(from, text.size());
    if (d->query.usesRegex) {
        if (!d->pattern) return std::nullopt;
        std::optional<ProseRange> first;
        std::optional<ProseRange> last;
        auto iterator = d->pattern->globalMatch(qstring(text));
        while (iterator.hasNext()) {
            const QRegularExpressionMatch match = iterator.next();
            if (!match.hasMatch()) break;
            if (match.capturedLength() < 1) continue;
            const ProseRange range{std::size_t(match.capturedStart()), std::size_t(match.capturedLength())};
            if (!first) first = range;
            if (forward && range.location >= from) return range;
            // Backward: the last before `from` is final once a match lies
            // at or past it, unless there is none before it.
            if (!forward && range.location >= from && last && last->location < from) return last;
            last = range;
        }
        return forward ? first : last;
    }
    if (d->needle.isEmpty()) return std::nullopt;
    const Qt::CaseSensitivity sensitivity = d->query.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (forward) {
        const Decomposed tail = decompose(qstring(text.substr(from)));
        if (auto hit = firstLiteral(tail, d->needle, sensitivity, 0)) {
            hit->location += from;
            return hit;
        }
        return firstLiteral(decompose(qstring(text)), d->needle, sensitivity, 0);
    }
    if (auto hit = lastLiteral(decompose(qstring(text.substr(0, from))), d->needle, sensitivity)) return hit;
    return lastLiteral(decompose(qstring(text)), d->needle, sensitivity);
}

std::vector<ProseRange> findMatchRanges(std::u16string_view text, const ProseQuery &query, std::size_t cap, bool countAll)
{
    return ProseMatcher(query).ranges(text, cap, countAll);
}

} // namespace tamb
