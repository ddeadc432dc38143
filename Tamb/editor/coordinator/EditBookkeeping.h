#pragma once

#include "git/DocumentGitDiff.h"
#include "git/GitHunk.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::editor {

// The arithmetic behind the editor's reaction to an edit, kept apart from
// the views: how an edit moves the git marks, what a batch of edits asks of
// the edit pass, and the provisional mark of a line typed in. Offsets and
// lengths are UTF-16 units; lines are 0-based and counted by U+000A only.

// How an edit moves the lines below it: `removedLines` line breaks removed
// from `line` on, `lineDelta` = added − removed.
struct GitShift {
    int line = 0;
    int removedLines = 0;
    int lineDelta = 0;
    friend bool operator==(const GitShift &, const GitShift &) = default;
};

// Texts longer than this are not shifted (the git refresh will come).
constexpr int64_t kGitShiftMaxLength = 5'000'000;

// The shift of replacing `replacedText` at `location` of a text of
// `textLength` units with `replacement`; none when the edit keeps the number
// of lines, the range lies outside the text or the text is too long.
// `lineOf` gives the 0-based line holding an offset.
std::optional<GitShift> gitShiftFor(int64_t textLength, int64_t location, std::u16string_view replacedText,
                                    std::u16string_view replacement, const std::function<int(int64_t)> &lineOf);

// The hunks after the shift: marks below the edit move, a mark the edit
// ends in grows or shrinks (never past its start), a deletion marker never
// goes above line 0.
std::vector<GitHunk> shiftedHunks(const std::vector<GitHunk> &hunks, const GitShift &shift);

// The hunks with a one-line "modified" mark on `line`, sorted by start;
// none when a changed (not deleted) hunk already covers the line.
std::optional<std::vector<GitHunk>> withCaretLineModified(const std::vector<GitHunk> &hunks, int line);

// Whether a replacement inserts a line break of any kind (LF, VT, FF, CR,
// NEL, LS, PS) at the start of one of its characters.
bool insertsLineBreak(std::u16string_view replacement);

// The character completion is told was typed: the replacement when the
// first edit of a batch inserts exactly one character (one grapheme
// cluster) without replacing anything; none otherwise.
std::optional<std::u16string> typedCharacter(int64_t replacedLength, int pendingEditRanges, std::u16string_view replacement);

// What the edits since the last edit pass add up to.
struct EditBatch {
    int ranges = 0;
    bool hadNewline = false;
    int64_t maxInsert = 0;

    void note(std::u16string_view replacement);
    // A batch of several edits, an insertion over 15 units or a pending
    // recolour asks the highlighter for a synchronous reparse.
    bool wantsSyncReparse(bool pendingRecolor) const { return ranges > 1 || maxInsert > 15 || pendingRecolor; }
    // Whether the edit pass must force a full layout.
    bool forcesLayout(int64_t lineCount, int64_t lastLineCount) const
    {
        return lineCount != lastLineCount || hadNewline || ranges > 1;
    }
};

} // namespace tamb::editor
