#include "foundation/Graphemes.h"

#include "foundation/Utf8.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>

namespace tamb {

namespace {

QString fromUtf8(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

int64_t segmentedCount(std::string_view utf8)
{
    const QString string = fromUtf8(utf8);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int64_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

bool isAscii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// The first byte from `at` on that is not ASCII, or the text's size;
// eight bytes at a time.
size_t nextNonAscii(std::string_view utf8, size_t at)
{
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    while (at + 8 <= utf8.size()) {
        uint64_t word;
        std::memcpy(&word, utf8.data() + at, sizeof word);
        if (word & kHighBits) break;
        at += 8;
    }
    while (at < utf8.size() && isAscii(utf8[at])) ++at;
    return at;
}

// The characters of a stretch of ASCII text: a byte each, but CR LF is one.
int64_t asciiCount(std::string_view utf8, size_t from, size_t to)
{
    int64_t count = int64_t(to - from);
    const char *const end = utf8.data() + to;
    for (const char *cr = utf8.data() + from; cr < end; ++cr) {
        cr = static_cast<const char *>(std::memchr(cr, '\r', size_t(end - cr)));
        if (!cr) break;
        if (cr + 1 < end && cr[1] == '\n') --count;
    }
    return count;
}

} // namespace

int64_t graphemeCount(std::string_view utf8)
{
    // Two ASCII characters side by side are two characters, but for CR LF:
    // only a character outside ASCII joins its neighbours (a combining mark
    // the letter before it, a prefix the letter after it). So the text is
    // cut between ASCII characters, the ASCII stretches are counted a byte
    // a character, and only the pieces around other characters, with the
    // ASCII character either side, are segmented. A source file of a few
    // megabytes, nearly all ASCII, is counted in a few milliseconds.
    // A piece ends only once this many ASCII bytes follow its last other
    // character, so that accents a few letters apart share one piece.
    constexpr size_t kJoinedGap = 32;
    const size_t size = utf8.size();
    int64_t count = 0;
    size_t at = 0;
    while (at < size) {
        const size_t wide = nextNonAscii(utf8, at);
        if (wide == size) return count + asciiCount(utf8, at, size);
        // The ASCII character before the piece goes with it, and so does
        // the CR of a CR LF that character ends.
        size_t start = wide > at ? wide - 1 : wide;
        if (start > at && utf8[start] == '\n' && utf8[start - 1] == '\r') --start;
        count += asciiCount(utf8, at, start);
        // The piece runs to the first cut between ASCII characters (not
        // inside CR LF) at least `kJoinedGap` bytes past its last other one.
        size_t end = wide;
        size_t lastWide = wide;
        for (;;) {
            if (end == size) break;
            if (!isAscii(utf8[end])) {
                lastWide = end++;
                continue;
            }
            if (end >= lastWide + 1 + kJoinedGap && isAscii(utf8[end - 1]) && !(utf8[end - 1] == '\r' && utf8[end] == '\n')) break;
            ++end;
        }
        count += segmentedCount(utf8.substr(start, end - start));
        at = end;
    }
    return count;
}

std::vector<std::string> graphemeClusters(std::string_view utf8)
{
    const QString string = fromUtf8(utf8);
    std::vector<std::string> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start) clusters.push_back(string.mid(start, end - start).toStdString());
        start = end;
    }
    return clusters;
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
