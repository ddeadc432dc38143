#include "foundation/Graphemes.h"

#include "foundation/Utf8.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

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
    // No more bytes than characters wanted: nothing to cut.
    if (utf8.size() <= uint64_t(count)) return std::string(utf8);
    // Segment only a window at the front, so that cutting a long text costs
    // what the cut keeps, not what the text holds.
    size_t window = size_t(count) * 8 + 64;
    for (;;) {
        // Whole sequences only, so the window never splits a character.
        size_t end = 0;
        while (end < window && end < utf8.size()) end += utf8SequenceAt(utf8, end).length;
        const bool whole = end == utf8.size();
        const QString string = fromUtf8(utf8.substr(0, end));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
        int64_t seen = 0;
        qsizetype cut = -1;
        while (finder.toNextBoundary() != -1) {
            if (++seen == count) {
                cut = finder.position();
                break;
            }
        }
        // A boundary at the window's end may be the window's, not the text's.
        if (cut >= 0 && (cut < string.size() || whole))
            return cut == string.size() && whole ? std::string(utf8) : string.left(cut).toStdString();
        if (whole) return std::string(utf8);
        window *= 2;
    }
}

std::string trailingGraphemes(std::string_view utf8, int64_t count)
{
    if (count <= 0) return {};
    const QString string = fromUtf8(utf8);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    finder.toEnd();
    int64_t seen = 0;
    qsizetype start = -1;
    while ((start = finder.toPreviousBoundary()) != -1) {
        if (++seen == count) return start == 0 ? std::string(utf8) : string.mid(start).toStdString();
    }
    return std::string(utf8);
}

std::vector<TextRange> matchRanges(const std::vector<int> &positions, std::u16string_view text)
{
    std::vector<TextRange> ranges;
    if (positions.empty() || text.empty()) return ranges;
    std::vector<int> wanted = positions;
    std::sort(wanted.begin(), wanted.end());
    const QString string = QString::fromUtf16(text.data(), qsizetype(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    auto next = wanted.begin();
    int character = 0;
    qsizetype start = 0;
    qsizetype open = -1; // where the run being walked began
    // Walks the characters up to the last matched one: a matched character
    // opens a run, an unmatched one closes it.
    for (qsizetype end; next != wanted.end() && (end = finder.toNextBoundary()) != -1; start = end, ++character) {
        while (next != wanted.end() && *next < character) ++next;
        const bool matched = next != wanted.end() && *next == character;
        if (matched && open < 0) open = start;
        if (!matched && open >= 0) {
            ranges.push_back({open, start - open});
            open = -1;
        }
        if (matched) ++next;
    }
    if (open >= 0) ranges.push_back({open, start - open});
    return ranges;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b) return true;
    return QString::fromUtf8(a.data(), qsizetype(a.size())).normalized(QString::NormalizationForm_C) ==
           QString::fromUtf8(b.data(), qsizetype(b.size())).normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(std::u16string_view a, std::u16string_view b)
{
    if (a == b) return true;
    return QString::fromUtf16(a.data(), qsizetype(a.size())).normalized(QString::NormalizationForm_C) ==
           QString::fromUtf16(b.data(), qsizetype(b.size())).normalized(QString::NormalizationForm_C);
}

} // namespace tamb
