#include "editor/find/ProseMatching.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <optional>

namespace tamb {

namespace {

QString qstring(std::u16string_view text) { return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size())); }

// A text in its decomposed form, each decomposed unit remembering where the
// character it came from starts in the original.
struct Decomposed {
    QString text;
    std::vector<qsizetype> origin;   // per unit: the original character's start
    std::vector<bool> startsOriginal; // per unit: the first unit of its original character
};

Decomposed decompose(const QString &text)
{
    Decomposed out;
    out.text.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype width = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
        const QString piece = text.mid(at, width);
        // Plain ASCII decomposes to itself: most prose takes the short way.
        const QString parts = piece.at(0).unicode() < 0x80 ? piece : piece.normalized(QString::NormalizationForm_D);
        for (qsizetype unit = 0; unit < parts.size(); ++unit) {
            out.text.append(parts.at(unit));
            out.origin.push_back(at);
            out.startsOriginal.push_back(unit == 0);
        }
        at += width;
    }
    out.origin.push_back(text.size());
    out.startsOriginal.push_back(true);
    return out;
}

bool isMarkAt(const QString &text, qsizetype at)
{
    if (at >= text.size()) return false;
    const char32_t c = text.at(at).isHighSurrogate() && at + 1 < text.size() ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1))
                                                                               : text.at(at).unicode();
    return QChar::isMark(c);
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
ProseMatcher::ProseMatcher(ProseMatcher &&) noexcept = default;
ProseMatcher &ProseMatcher::operator=(ProseMatcher &&) noexcept = default;

const ProseQuery &ProseMatcher::query() const { return d->query; }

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
    // Composed and decomposed forms match alike: both sides are searched
    // decomposed, and a match counts only where it covers whole characters
    // of the original text (a base letter alone never matches the letter
    // with its accent).
    const Decomposed decomposed = decompose(haystack);
    const Qt::CaseSensitivity sensitivity = d->query.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype from = 0;
    while (from < decomposed.text.size() && (countAll || found.size() < cap)) {
        const qsizetype at = decomposed.text.indexOf(d->needle, from, sensitivity);
        if (at < 0) break;
        const qsizetype end = at + d->needle.size();
        if (!decomposed.startsOriginal[size_t(at)] || !decomposed.startsOriginal[size_t(end)] || isMarkAt(decomposed.text, end)) {
            from = at + 1;
            continue;
        }
        const qsizetype start = decomposed.origin[size_t(at)];
        const qsizetype stop = decomposed.origin[size_t(end)];
        found.push_back({std::size_t(start), std::size_t(stop - start)});
        from = end > at ? end : at + 1;
    }
    return found;
}

std::vector<ProseRange> findMatchRanges(std::u16string_view text, const ProseQuery &query, std::size_t cap, bool countAll)
{
    return ProseMatcher(query).ranges(text, cap, countAll);
}

} // namespace tamb
