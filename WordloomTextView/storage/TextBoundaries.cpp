#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/base/Utf16Text.h"
#include "WordloomTextView/base/ThreadedSlices.h"

#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/storage/TextSnapshot.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wordloom {

namespace {
constexpr TextOffset kClusterWindow = 64;

// Whether every scalar of a cluster's units passes `predicate`.
bool everyScalar(std::u16string_view units, bool (*predicate)(char32_t))
{
    for (std::size_t i = 0; i < units.size();)
        if (!predicate(scalarAt(units, i)))
            return false;
    return true;
}

bool isWordStop(char32_t scalar)
{
    if (isWordCharacter(scalar))
        return false;
    return isPunctuation(scalar) || isWhitespaceOrNewline(scalar) || isNewlineCharacter(scalar);
}

// `clusterAt(i)` gives the cluster holding unit i, `unitsOf(range)` its units.
template <typename ClusterAt, typename UnitsOf>
TextRange scanWordPiece(TextOffset length, TextOffset offset, bool forward, ClusterAt clusterAt, UnitsOf unitsOf)
{
    TextRange piece(offset, 0);
    bool sawWordCharacter = false;
    TextOffset position = offset;
    for (;;) {
        if (forward ? position >= length : position <= 0)
            break;
        const TextRange cluster = clusterAt(forward ? position : position - 1);
        if (cluster.length <= 0)
            break;
        const auto units = unitsOf(cluster);
        if (sawWordCharacter && everyScalar(units, isWordStop))
            break;
        if (everyScalar(units, isWordCharacter))
            sawWordCharacter = true;
        piece.length += cluster.length;
        if (forward) {
            position = cluster.end();
        } else {
            piece.location -= cluster.length;
            position = cluster.location;
        }
    }
    return piece;
}

template <typename UnitAt>
LineBounds boundsFrom(TextOffset length, TextOffset index, UnitAt unitAt)
{
    if (index < 0 || index > length)
        return {};
    for (TextOffset i = index; i < length; ++i) {
        const char16_t unit = unitAt(i);
        if (unit == u'\n')
            return {i + 1, i};
        if (unit == u'\r') {
            if (i + 1 < length && unitAt(i + 1) == u'\n')
                return {i + 2, i};
            return {i + 1, i};
        }
    }
    return {length, length};
}

// The scan of a chunk of bytes for the two below: LF and CR are found by
// the byte, and `unitAt(byte)` is the unit offset of the byte at `byte`
// (asked in increasing order).
template <typename UnitAt, typename LineEnd>
void scanByteLineEnds(std::string_view chunk, bool &pendingCarriageReturn, UnitAt &&unitAt, LineEnd &&lineEnd)
{
    const std::size_t size = chunk.size();
    const auto find = [&](char unit, std::size_t from) {
        const void *found = std::memchr(chunk.data() + from, unit, size - from);
        return found ? std::size_t(static_cast<const char *>(found) - chunk.data()) : size;
    };
    // The next CR is looked for again only once it is passed.
    std::size_t carriageReturn = find('\r', 0);
    std::size_t i = 0;
    while (i < size) {
        if (pendingCarriageReturn) {
            pendingCarriageReturn = false;
            if (chunk[i] == '\n') {
                lineEnd(unitAt(i) + 1);
                ++i;
                continue;
            }
            lineEnd(unitAt(i));
        }
        if (carriageReturn < i)
            carriageReturn = find('\r', i);
        const std::size_t lineFeed = find('\n', i);
        if (lineFeed < carriageReturn) {
            lineEnd(unitAt(lineFeed) + 1);
            i = lineFeed + 1;
        } else if (carriageReturn < size) {
            pendingCarriageReturn = true;
            i = carriageReturn + 1;
        } else {
            return;
        }
    }
}

// Calls `lineEnd(end)` with the end (past the terminator) of every line of
// `chunk` that ends in it; a CR at a chunk's end waits for the next chunk.
template <typename LineEnd>
void scanLineEnds(std::string_view chunk, TextOffset chunkStart, bool &pendingCarriageReturn, LineEnd &&lineEnd)
{
    // ASCII read in place: a byte is a unit.
    scanByteLineEnds(chunk, pendingCarriageReturn, [&](std::size_t byte) { return chunkStart + TextOffset(byte); }, lineEnd);
}

// The same for accented Latin text read in place (see UnitRun): a line's
// end counts the characters before it, not the bytes (the second byte of
// a character is no unit of its own).
template <typename LineEnd>
void scanUtf8LineEnds(std::string_view chunk, TextOffset chunkStart, bool &pendingCarriageReturn, LineEnd &&lineEnd)
{
    // Bytes are counted into units once, as the scan moves on.
    TextOffset units = chunkStart;
    std::size_t counted = 0;
    const auto unitAt = [&](std::size_t byte) {
        for (; counted < byte; ++counted)
            units += (static_cast<unsigned char>(chunk[counted]) & 0xC0) != 0x80 ? 1 : 0;
        return units;
    };
    scanByteLineEnds(chunk, pendingCarriageReturn, unitAt, lineEnd);
}

template <typename LineEnd>
void scanLineEnds(std::u16string_view chunk, TextOffset chunkStart, bool &pendingCarriageReturn, LineEnd &&lineEnd)
{
    const char16_t *data = chunk.data();
    const std::size_t size = chunk.size();
    for (std::size_t i = 0; i < size; ++i) {
#if defined(__SSE2__)
        // Most units of a file are neither LF nor CR: step over thirty-two
        // at a time while none of them is one, then eight.
        if (!pendingCarriageReturn) {
            const __m128i lineFeed = _mm_set1_epi16(u'\n');
            const __m128i carriageReturn = _mm_set1_epi16(u'\r');
            const auto breaksIn = [&](std::size_t at) {
                const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
                return _mm_or_si128(_mm_cmpeq_epi16(units, lineFeed), _mm_cmpeq_epi16(units, carriageReturn));
            };
            while (i + 32 <= size) {
                const __m128i any = _mm_or_si128(_mm_or_si128(breaksIn(i), breaksIn(i + 8)), _mm_or_si128(breaksIn(i + 16), breaksIn(i + 24)));
                if (_mm_movemask_epi8(any) != 0)
                    break;
                i += 32;
            }
            while (i + 8 <= size) {
                const int mask = _mm_movemask_epi8(breaksIn(i));
                if (mask != 0) {
                    i += std::size_t(__builtin_ctz(unsigned(mask))) / 2;
                    break;
                }
                i += 8;
            }
            if (i >= size)
                break;
        }
#endif
        const char16_t unit = data[i];
        if (pendingCarriageReturn) {
            pendingCarriageReturn = false;
            const TextOffset position = chunkStart + TextOffset(i);
            if (unit == u'\n') {
                lineEnd(position + 1);
                continue;
            }
            lineEnd(position);
        }
        if (unit > u'\r')
            continue;
        if (unit == u'\n')
            lineEnd(chunkStart + TextOffset(i) + 1);
        else if (unit == u'\r')
            pendingCarriageReturn = true;
    }
}

// Any run: UTF-16, ASCII or accented text read in place.
template <typename LineEnd>
void scanRunLineEnds(const UnitRun &run, TextOffset runStart, bool &pendingCarriageReturn, LineEnd &&lineEnd)
{
    if (run.narrow.empty())
        scanLineEnds(run.wide, runStart, pendingCarriageReturn, lineEnd);
    else if (run.utf8)
        scanUtf8LineEnds(run.narrow, runStart, pendingCarriageReturn, lineEnd);
    else
        scanLineEnds(run.narrow, runStart, pendingCarriageReturn, lineEnd);
}

// Calls `lineEnd` for the end of every line of the text, the empty last line
// (when the text is empty or ends in LF or CR) included.
template <typename ForEachChunk, typename LineEnd>
void forEachLineEnd(TextOffset length, char16_t lastUnit, ForEachChunk forEachChunk, LineEnd &&lineEnd)
{
    TextOffset lastEnd = 0;
    const auto end = [&](TextOffset at) {
        lineEnd(at);
        lastEnd = at;
    };
    bool pendingCarriageReturn = false;
    forEachChunk([&](const UnitRun &chunk, TextOffset chunkStart) { scanRunLineEnds(chunk, chunkStart, pendingCarriageReturn, end); });
    if (pendingCarriageReturn)
        end(length);
    if (length - lastEnd >= 1)
        end(length);
    if (length == 0 || isLineBreakUnit(lastUnit))
        end(length);
}

template <typename ForEachChunk>
std::vector<TextOffset> lengthsOf(TextOffset length, char16_t lastUnit, ForEachChunk forEachChunk)
{
    std::vector<TextOffset> lengths;
    TextOffset lineStart = 0;
    forEachLineEnd(length, lastUnit, forEachChunk, [&](TextOffset end) {
        lengths.push_back(end - lineStart);
        lineStart = end;
    });
    return lengths;
}

template <typename Visit>
void forEachStorageChunk(const TextStorage &storage, Visit &&visit)
{
    const TextOffset length = storage.length();
    for (TextOffset offset = 0; offset < length;) {
        const UnitRun chunk = storage.contiguousChunk(offset);
        visit(chunk, offset);
        offset += TextOffset(chunk.size());
    }
}

// Whether the unit at `local` of `units` is a cluster of its own by the
// ASCII rules alone: it and both neighbours are ASCII (no combining mark,
// joiner or prepended mark lies beside it, as all of those are beyond
// ASCII) and it is neither half of a CR LF. A caret placed on code asks
// this at every key; the answer needs no boundary finder.
bool isLoneAsciiUnit(const char16_t *units, qsizetype size, qsizetype local)
{
    const char16_t unit = units[local];
    if (unit >= 0x80)
        return false;
    if (local > 0 && (units[local - 1] >= 0x80 || (units[local - 1] == u'\r' && unit == u'\n')))
        return false;
    if (local + 1 < size && (units[local + 1] >= 0x80 || (unit == u'\r' && units[local + 1] == u'\n')))
        return false;
    return true;
}

TextRange clusterIn(const QString &window, TextOffset windowStart, TextOffset index)
{
    const auto local = qsizetype(index - windowStart);
    if (isLoneAsciiUnit(reinterpret_cast<const char16_t *>(window.constData()), window.size(), local))
        return {index, 1};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(local);
    qsizetype start = local;
    if (!finder.isAtBoundary()) {
        start = finder.toPreviousBoundary();
        if (start < 0)
            start = 0;
    }
    finder.setPosition(start);
    qsizetype end = finder.toNextBoundary();
    if (end < 0 || end <= local)
        end = std::min<qsizetype>(local + 1, window.size());
    return TextRange::fromBounds(windowStart + start, windowStart + end);
}


// From this many units on, a text's line ends are looked for on several
// threads at once.
constexpr TextOffset kParallelLineScanUnits = 8 << 20;

// lineStarts for a large text: its runs (a snapshot's, plain memory any
// thread reads) are scanned in stretches on several threads, each from no
// pending CR; a stretch that ends on a CR gets its line end from the next
// stretch's first unit when the stretches are joined.
LargeVector<std::uint32_t> parallelLineStarts(const TextStorage &storage, TextOffset length)
{
    const TextSnapshot snapshot = storage.snapshot();
    const std::vector<UnitRun> &runs = snapshot.runs();
    const std::size_t stretches = pieceThreadCount();
    std::vector<std::size_t> firstRun;
    for (std::size_t k = 0; k <= stretches; ++k)
        firstRun.push_back(runs.size() * k / stretches);
    std::vector<TextOffset> runStart(runs.size() + 1, 0);
    for (std::size_t i = 0; i < runs.size(); ++i)
        runStart[i + 1] = runStart[i] + TextOffset(runs[i].size());
    std::vector<std::vector<std::uint32_t>> ends(stretches);
    std::vector<char> endsOnCarriageReturn(stretches, 0);
    const auto scan = [&](std::size_t k) {
        std::vector<std::uint32_t> &found = ends[k];
        found.reserve(std::size_t(runStart[firstRun[k + 1]] - runStart[firstRun[k]]) / 32 + 1);
        bool pending = false;
        const auto end = [&](TextOffset at) { found.push_back(std::uint32_t(at)); };
        for (std::size_t i = firstRun[k]; i < firstRun[k + 1]; ++i)
            scanRunLineEnds(runs[i], runStart[i], pending, end);
        endsOnCarriageReturn[k] = pending;
    };
    runInPieces(stretches, scan);
    std::size_t count = 2;
    for (const std::vector<std::uint32_t> &found : ends)
        count += found.size() + 1;
    LargeVector<std::uint32_t> starts;
    starts.reserve(count);
    starts.push_back(0);
    bool pending = false;
    for (std::size_t k = 0; k < stretches; ++k) {
        if (firstRun[k + 1] == firstRun[k])
            continue;
        // A CR the last stretch ended on ends its line here, unless this
        // stretch starts with its LF (whose end this stretch found).
        if (pending && runs[firstRun[k]][0] != u'\n')
            starts.push_back(std::uint32_t(runStart[firstRun[k]]));
        starts.insert(starts.end(), ends[k].begin(), ends[k].end());
        pending = endsOnCarriageReturn[k];
    }
    // As forEachLineEnd closes the text.
    const TextOffset lastEnd = starts.size() > 1 ? TextOffset(starts.back()) : 0;
    if (pending)
        starts.push_back(std::uint32_t(length));
    if (length - lastEnd >= 1 && !pending)
        starts.push_back(std::uint32_t(length));
    if (length == 0 || isLineBreakUnit(storage.characterAt(length - 1)))
        starts.push_back(std::uint32_t(length));
    return starts;
}
} // namespace

char32_t scalarAt(std::u16string_view text, std::size_t &i)
{
    const char16_t unit = text[i++];
    if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text[i]))
        return QChar::surrogateToUcs4(unit, text[i++]);
    return unit;
}

LineBounds lineBoundsFrom(std::u16string_view text, TextOffset index)
{
    return boundsFrom(TextOffset(text.size()), index, [&](TextOffset i) { return text[std::size_t(i)]; });
}

std::vector<TextOffset> lineLengths(const TextStorage &storage)
{
    const TextOffset length = storage.length();
    return lengthsOf(length, storage.characterAt(length - 1), [&](auto &&visit) { forEachStorageChunk(storage, visit); });
}

std::optional<LargeVector<std::uint32_t>> lineStarts(const TextStorage &storage)
{
    const TextOffset length = storage.length();
    if (length >= TextOffset(UINT32_MAX))
        return std::nullopt;
    LargeVector<std::uint32_t> starts;
    if (length >= kParallelLineScanUnits)
        return parallelLineStarts(storage, length);
    // Source files average a few dozen units a line; a guess close to the
    // count spares most of the copies of a growing array.
    starts.reserve(std::size_t(length / 32) + 2);
    starts.push_back(0);
    forEachLineEnd(length, storage.characterAt(length - 1), [&](auto &&visit) { forEachStorageChunk(storage, visit); },
                   [&](TextOffset end) { starts.push_back(std::uint32_t(end)); });
    // The last line's end is the total, which closes the array.
    return starts;
}

std::vector<TextOffset> lineLengths(std::u16string_view text)
{
    const auto length = TextOffset(text.size());
    return lengthsOf(length, text.empty() ? u'\0' : text.back(), [&](auto &&visit) { visit(UnitRun{text, {}}, 0); });
}

TextRange composedCharacterRange(std::u16string_view text, TextOffset index)
{
    const auto length = TextOffset(text.size());
    if (index < 0 || index >= length)
        return {index, 0};
    const TextOffset start = std::max<TextOffset>(0, index - kClusterWindow);
    const TextOffset end = std::min(length, index + kClusterWindow);
    const QString window = qStringOfUnits(text.substr(std::size_t(start), std::size_t(end - start)));
    return clusterIn(window, start, index);
}

TextRange composedCharacterRange(const TextStorage &storage, TextOffset index)
{
    const TextOffset length = storage.length();
    if (index < 0 || index >= length)
        return {index, 0};
    // The unit and its neighbours first: most carets sit in ASCII.
    {
        const TextOffset nearStart = std::max<TextOffset>(0, index - 1);
        const TextOffset nearEnd = std::min(length, index + 2);
        char16_t near[3];
        storage.copyCharacters(TextRange::fromBounds(nearStart, nearEnd), near);
        if (isLoneAsciiUnit(near, qsizetype(nearEnd - nearStart), qsizetype(index - nearStart)))
            return {index, 1};
    }
    const TextOffset start = std::max<TextOffset>(0, index - kClusterWindow);
    const TextOffset end = std::min(length, index + kClusterWindow);
    QString window(qsizetype(end - start), Qt::Uninitialized);
    storage.copyCharacters(TextRange::fromBounds(start, end), reinterpret_cast<char16_t *>(window.data()));
    return clusterIn(window, start, index);
}

bool isWhitespaceOrNewline(char32_t scalar)
{
    return QChar::isSpace(scalar);
}

bool isPunctuation(char32_t scalar)
{
    return QChar::isPunct(scalar);
}

bool isWordCharacter(char32_t scalar)
{
    return scalar == U'_' || QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar);
}

bool isWordBoundaryCluster(std::u16string_view text, TextOffset index)
{
    const TextRange cluster = composedCharacterRange(text, index);
    if (cluster.length <= 0)
        return true;
    const std::u16string_view units = text.substr(std::size_t(cluster.location), std::size_t(cluster.length));
    bool allSpace = true;
    bool allPunctuation = true;
    for (std::size_t i = 0; i < units.size();) {
        const char32_t scalar = scalarAt(units, i);
        allSpace = allSpace && isWhitespaceOrNewline(scalar);
        allPunctuation = allPunctuation && isPunctuation(scalar);
    }
    return allSpace || allPunctuation;
}

TextRange wordPiece(std::u16string_view text, TextOffset offset, bool forward)
{
    return scanWordPiece(
        TextOffset(text.size()), offset, forward, [&](TextOffset index) { return composedCharacterRange(text, index); },
        [&](TextRange cluster) { return text.substr(std::size_t(cluster.location), std::size_t(cluster.length)); });
}

TextRange wordPiece(const TextStorage &storage, TextOffset offset, bool forward)
{
    return scanWordPiece(
        storage.length(), offset, forward, [&](TextOffset index) { return composedCharacterRange(storage, index); },
        [&](TextRange cluster) { return storage.substring(cluster); });
}

} // namespace wordloom
