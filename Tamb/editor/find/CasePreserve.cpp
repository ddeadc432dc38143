#include "editor/find/CasePreserve.h"

#include <QString>
#include <QTextBoundaryFinder>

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

enum class LetterCase { lower, upper, none };

// A cluster is one letter when its first scalar is a letter; the marks that
// follow it are part of it.
LetterCase caseOf(const QString &cluster)
{
    const char32_t first = cluster.at(0).isHighSurrogate() && cluster.size() > 1
                               ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                               : char32_t(cluster.at(0).unicode());
    const bool single = cluster.size() == (QChar::requiresSurrogates(first) ? 2 : 1);
    if (single && QChar::isLower(first))
        return LetterCase::lower;
    if (single && QChar::isUpper(first))
        return LetterCase::upper;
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
    if (all(LetterCase::upper, 0))
        return letters.size() == 1 ? Shape::capitalized : Shape::upper;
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
        return u16(whole.left(firstEnd).toUpper() + whole.mid(firstEnd));
    }
    case Shape::mixed:
        break;
    }
    return std::u16string(text);
}

} // namespace tamb::CasePreserve
