/*
 * Classifies the letter case of a word and applies such a pattern to another text. Both directions
 * work on grapheme clusters, so a letter with its combining marks counts as one. Classification
 * collects a case for each cluster that starts with a letter and then looks at the list as a
 * whole; digits and punctuation never enter it.
 */
#include "editor/find/CasePreserve.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <utility>
#include <vector>

namespace tamb::CasePreserve {

namespace {

QString qstring(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

std::u16string u16(const QString &text)
{
    return text.toStdU16String();
}

// Here none covers letters without case as well as clusters that are neither fully lower nor fully
// upper.
enum class LetterCase { lower, upper, none };

// Letters with the Unicode lowercase property outside the lowercase
// letters' category (ordinal indicators, modifier letters): Qt reports
// only the category.
bool isOtherLowercaseLetter(char32_t c)
{
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x00AA, 0x00AA}, {0x00BA, 0x00BA}, {0x02B0, 0x02B8},   {0x02C0, 0x02C1},   {0x02E0, 0x02E4},   {0x037A, 0x037A},
        {0x1D2C, 0x1D6A}, {0x1D78, 0x1D78}, {0x1D9B, 0x1DBF},   {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},
        {0x2C7C, 0x2C7D}, {0xA69C, 0xA69D}, {0xA770, 0xA770},   {0xA7F8, 0xA7F9},   {0xAB5C, 0xAB5F},   {0x10780, 0x10780},
        {0x10783, 0x10785}, {0x10787, 0x107B0}, {0x107B2, 0x107BA},
    };
    for (const auto &[from, to] : ranges)
        if (c >= from && c <= to) return true;
    return false;
}

// A cluster is one letter when its first scalar is a letter; the marks that
// follow it are part of it.
LetterCase caseOf(const QString &cluster)
{
    const char32_t first = cluster.at(0).isHighSurrogate() && cluster.size() > 1
                               ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                               : char32_t(cluster.at(0).unicode());
    // The category tests judge one scalar, so they apply only when the cluster holds nothing else.
    const bool single = cluster.size() == (QChar::requiresSurrogates(first) ? 2 : 1);
    if (single && (QChar::isLower(first) || isOtherLowercaseLetter(first)))
        return LetterCase::lower;
    if (single && QChar::isUpper(first))
        return LetterCase::upper;
    // Other clusters are judged by how they map. An e followed by a combining accent is unchanged
    // by lowering but changed by raising, so it is lower. A titlecase digraph is changed by both
    // and ends as none.
    const QString lowered = cluster.toLower();
    const QString raised = cluster.toUpper();
    const bool hasCase = lowered != raised;
    if (hasCase && lowered == cluster)
        return LetterCase::lower;
    if (hasCase && raised == cluster)
        return LetterCase::upper;
    return LetterCase::none;
}

bool isLetterCluster(const QString &cluster)
{
    const char32_t first = cluster.at(0).isHighSurrogate() && cluster.size() > 1
                               ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                               : char32_t(cluster.at(0).unicode());
    return QChar::isLetter(first);
}

} // namespace

Shape shape(std::u16string_view word)
{
    const QString text = qstring(word);
    std::vector<LetterCase> letters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype next = finder.toNextBoundary();
        // When the finder reports no further boundary, the rest becomes one cluster. This keeps
        // every cluster non-empty, which the helpers rely on when they read its first unit, and
        // makes the loop end.
        if (next <= start)
            next = text.size();
        const QString cluster = text.mid(start, next - start);
        if (isLetterCluster(cluster))
            letters.push_back(caseOf(cluster));
        start = next;
    }
    if (letters.empty())
        return Shape::mixed;
    const auto all = [&](LetterCase wanted, std::size_t from) {
        for (std::size_t i = from; i < letters.size(); ++i) {
            if (letters[i] != wanted)
                return false;
        }
        return true;
    };
    if (all(LetterCase::lower, 0))
        return Shape::lower;
    // A lone capital fits both patterns and is taken as capitalized, so "A" applied to "word"
    // gives "Word" and not "WORD".
    if (all(LetterCase::upper, 0))
        return letters.size() == 1 ? Shape::capitalized : Shape::upper;
    // "Don't" passes, since the apostrophe is not in the list; "McDonald" fails at its second
    // capital and is mixed.
    if (letters.front() == LetterCase::upper && all(LetterCase::lower, 1))
        return Shape::capitalized;
    return Shape::mixed;
}

std::u16string apply(Shape shape, std::u16string_view text)
{
    switch (shape) {
    case Shape::lower:
        return u16(qstring(text).toLower());
    case Shape::upper:
        return u16(qstring(text).toUpper());
    case Shape::capitalized: {
        if (text.empty())
            return {};
        const QString whole = qstring(text);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
        qsizetype firstEnd = finder.toNextBoundary();
        if (firstEnd <= 0)
            firstEnd = whole.size();
        // Everything after the first cluster is kept as it is, so "hELLO" becomes "HELLO". A text
        // starting with a bracket comes back unchanged, because the bracket is the cluster being
        // raised.
        return u16(whole.left(firstEnd).toUpper() + whole.mid(firstEnd));
    }
    case Shape::mixed:
        break;
    }
    return std::u16string(text);
}

} // namespace tamb::CasePreserve
