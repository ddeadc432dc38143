#include "foundation/Graphemes.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace tamb {

namespace {

QString fromUtf8(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace

int64_t graphemeCount(std::string_view utf8)
{
    const QString string = fromUtf8(utf8);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int64_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

std::string leadingGraphemes(std::string_view utf8, int64_t count)
{
    if (count <= 0) return {};
    const QString string = fromUtf8(utf8);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int64_t seen = 0;
    qsizetype end = -1;
    while ((end = finder.toNextBoundary()) != -1) {
        if (++seen == count) return end == string.size() ? std::string(utf8) : string.left(end).toStdString();
    }
    return std::string(utf8);
}

} // namespace tamb
