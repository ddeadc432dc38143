/*
 * Computes how an edit moves git marks and sums up a batch of edits, with plain functions over
 * text and hunk lists. A shift from gitShiftFor is what shiftedHunks applies; the input hunks stay
 * untouched and a new list is returned. Shifts count line feeds only, while insertsLineBreak
 * accepts further separators.
 */
#include "editor/coordinator/EditBookkeeping.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tamb::editor {

namespace {

int countLineFeeds(std::u16string_view text)
{
    return int(std::count(text.begin(), text.end(), u'\n'));
}

} // namespace

std::optional<GitShift> gitShiftFor(int64_t textLength, int64_t location, std::u16string_view replacedText,
                                    std::u16string_view replacement, const std::function<int(int64_t)> &lineOf)
{
    // The bounds are those of the text before the edit, since the replaced range must still fit in
    // it.
    const auto length = int64_t(replacedText.size());
    if (location < 0 || textLength < location + length || textLength > kGitShiftMaxLength)
        return std::nullopt;
    const int removed = countLineFeeds(replacedText);
    const int added = countLineFeeds(replacement);
    if (removed == added)
        return std::nullopt;
    return GitShift{lineOf(location), removed, added - removed};
}

std::vector<GitHunk> shiftedHunks(const std::vector<GitHunk> &hunks, const GitShift &shift)
{
    const int L = shift.line;
    const int R = shift.removedLines;
    const int D = shift.lineDelta;
    std::vector<GitHunk> out = hunks;
    for (GitHunk &hunk : out) {
        if (hunk.kind == GitHunk::Kind::Deleted) {
            if (L + R < hunk.startLine) {
                hunk.startLine = std::max(hunk.startLine + D, 0);
                hunk.endLine = hunk.startLine;
            }
        } else if (L < hunk.startLine) {
            hunk.startLine = std::max(hunk.startLine + D, 0);
            hunk.endLine = std::max(hunk.endLine + D, 0);
        } else if (hunk.endLine >= L) {
            // The edit starts inside the hunk, so only its end moves: 3 to 8 becomes 3 to 6 with
            // delta -2. A hunk ending above the edit is left alone.
            hunk.endLine = std::max(hunk.endLine + D, hunk.startLine);
        }
    }
    return out;
}

std::optional<std::vector<GitHunk>> withCaretLineModified(const std::vector<GitHunk> &hunks, int line)
{
    for (const GitHunk &hunk : hunks) {
        if (hunk.kind != GitHunk::Kind::Deleted && hunk.startLine <= line && line <= hunk.endLine)
            return std::nullopt;
    }
    std::vector<GitHunk> out = hunks;
    out.push_back({GitHunk::Kind::Modified, line, line});
    // Stability keeps a deletion marker on the same line ahead of the new mark, which was appended
    // last.
    std::stable_sort(out.begin(), out.end(), [](const GitHunk &a, const GitHunk &b) { return a.startLine < b.startLine; });
    return out;
}

bool insertsLineBreak(std::u16string_view replacement)
{
    // Wraps the caller's units without copying, so the view must stay alive while the text is in
    // use.
    const QString text = QString::fromRawData(reinterpret_cast<const QChar *>(replacement.data()), qsizetype(replacement.size()));
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        // Only the first code point of each cluster is tested; a CR LF pair is one cluster and is
        // caught by its CR.
        const char32_t first = text.at(start).isHighSurrogate() && start + 1 < text.size()
                                   ? QChar::surrogateToUcs4(text.at(start), text.at(start + 1))
                                   : text.at(start).unicode();
        switch (first) {
        case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
            return true;
        default:
            break;
        }
        clusters.setPosition(start);
        const qsizetype next = clusters.toNextBoundary();
        // No further boundary ends the loop.
        start = next < 0 ? text.size() : next;
    }
    return false;
}

std::optional<std::u16string> typedCharacter(int64_t replacedLength, int pendingEditRanges, std::u16string_view replacement)
{
    // The count must be taken before EditBatch::note records this edit, or even the first edit
    // gives none.
    if (replacedLength != 0 || pendingEditRanges != 0 || replacement.empty())
        return std::nullopt;
    const QString text = QString::fromRawData(reinterpret_cast<const QChar *>(replacement.data()), qsizetype(replacement.size()));
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    // The first boundary must be the end: "e" with a combining accent passes with two units, "ab"
    // fails.
    if (clusters.toNextBoundary() != text.size())
        return std::nullopt;
    return std::u16string(replacement);
}

void EditBatch::note(std::u16string_view replacement)
{
    ++ranges;
    if (!hadNewline && insertsLineBreak(replacement))
        hadNewline = true;
    // Keeps the largest single insertion, not the sum: inserts of 10 and 12 units leave 12.
    maxInsert = std::max(maxInsert, int64_t(replacement.size()));
}

} // namespace tamb::editor
