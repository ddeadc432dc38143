/*
 * Turns the input of an edit tool call into a flat list of context, removed and added lines with
 * their counts. A unified diff in the input decides the result whatever the tool's name; otherwise
 * the name chooses between comparing two strings and listing a whole content as added. Text is
 * split through DiffCompute's line ranges, and each line is stored as lossily decoded UTF-8, so
 * the result owns its text. Parts gathered from several edits or hunks are joined by an uncounted
 * empty context line.
 */
#include "git/diff/EditDiff.h"

#include "foundation/LineDiff.h"
#include "foundation/JSONValue.h"
#include "foundation/Utf8.h"
#include "git/diff/DiffCompute.h"
#include "git/diff/HunkHeader.h"

#include <algorithm>
#include <tuple>

namespace tamb {

namespace {

constexpr int64_t kWorkBudget = 500000;

// Returns views, not copies, so the caller's text has to outlive them. Line feeds are left out of
// the slices but a carriage return stays: "a\r\nb" gives "a\r" and "b".
std::vector<std::string_view> linesOf(std::string_view text)
{
    const DiffCompute::Lines lines = DiffCompute::lineRanges(text);
    return DiffCompute::lineSlices(lines.bytes, lines.ranges);
}

EditDiff::Line line(EditDiff::LineKind kind, std::string_view bytes) { return {kind, decodeUtf8Lossy(bytes)}; }

// Without a usable line diff: the lines between the equal ends changed.
std::pair<std::vector<bool>, std::vector<bool>> trimmedChangeFlags(const std::vector<std::string_view> &oldLines,
                                                                   const std::vector<std::string_view> &newLines)
{
    // Old a,b,c against new a,x,y,c has prefix 1, oldEnd 2 and newEnd 3, so b is flagged on one
    // side and x,y on the other.
    const TrimmedLines trimmed = differingMiddle<std::string_view>(oldLines, newLines);
    std::vector<bool> oldChanged(oldLines.size(), false), newChanged(newLines.size(), false);
    std::fill(oldChanged.begin() + std::ptrdiff_t(trimmed.prefix), oldChanged.begin() + std::ptrdiff_t(trimmed.oldEnd), true);
    std::fill(newChanged.begin() + std::ptrdiff_t(trimmed.prefix), newChanged.begin() + std::ptrdiff_t(trimmed.newEnd), true);
    return {std::move(oldChanged), std::move(newChanged)};
}

} // namespace

EditDiff EditDiff::between(std::string_view oldText, std::string_view newText)
{
    const std::vector<std::string_view> oldLines = linesOf(oldText), newLines = linesOf(newText);
    DiffBudget budget;
    // The budget belongs to one call, so every edit of a MultiEdit starts with a full one.
    budget.remaining = kWorkBudget;
    std::vector<bool> oldChanged, newChanged;
    if (auto flags = sliceLineDiffFlags(oldLines, newLines, true, budget)) {
        oldChanged = std::move(flags->oldChanged);
        newChanged = std::move(flags->newChanged);
    } else {
        std::tie(oldChanged, newChanged) = trimmedChangeFlags(oldLines, newLines);
    }
    EditDiff diff;
    // Within a changed run the removals come before the additions: a,b against a,c gives context
    // a, removal b, addition c, and both counts are 1.
    for (const ChangeRun &run : changeRunsFromFlags(oldChanged, newChanged)) {
        if (run.equal) {
            for (int i = run.oldStart; i < run.oldEnd; ++i) diff.lines.push_back(line(LineKind::Context, oldLines[size_t(i)]));
            continue;
        }
        for (int i = run.oldStart; i < run.oldEnd; ++i) diff.lines.push_back(line(LineKind::Remove, oldLines[size_t(i)]));
        for (int i = run.newStart; i < run.newEnd; ++i) diff.lines.push_back(line(LineKind::Add, newLines[size_t(i)]));
        diff.removed += run.oldEnd - run.oldStart;
        diff.added += run.newEnd - run.newStart;
    }
    return diff;
}

std::optional<EditDiff> EditDiff::fromToolInput(std::string_view name, const JSONValue &input)
{
    if (!input.isObject()) return std::nullopt;
    // There is no falling back from here: a unified diff that yields nothing ends the call with
    // nothing, even if old and new strings are present too.
    if (auto unified = input.string("unified_diff")) return fromUnifiedDiff(*unified);
    if (name == "Edit" || name == "NotebookEdit") {
        std::optional<std::string> replacement = input.string("new_string");
        if (!replacement) replacement = input.string("new_source");
        if (!replacement) return std::nullopt;
        std::optional<std::string> oldText = input.string("old_string");
        if (!oldText) oldText = input.string("old_source");
        // A missing old text counts as empty, so every replacement line becomes an addition. An
        // empty replacement is still present and turns the old lines into removals.
        return between(oldText.value_or(std::string()), *replacement);
    }
    if (name == "MultiEdit") {
        const JSONValue *edits = input.find("edits");
        const JSONValue::Array *list = edits ? edits->asArray() : nullptr;
        if (!list) return std::nullopt;
        EditDiff gathered;
        for (const JSONValue &edit : *list) {
            const auto oldText = edit.string("old_string"), replacement = edit.string("new_string");
            // An incomplete entry is passed over without giving up the other edits.
            if (!oldText || !replacement) continue;
            EditDiff part = between(*oldText, *replacement);
            if (!gathered.lines.empty()) gathered.lines.push_back({LineKind::Context, ""});
            gathered.lines.insert(gathered.lines.end(), part.lines.begin(), part.lines.end());
            gathered.added += part.added;
            gathered.removed += part.removed;
        }
        if (gathered.lines.empty()) return std::nullopt;
        return gathered;
    }
    if (name == "Write") {
        const auto content = input.string("content");
        if (!content) return std::nullopt;
        EditDiff diff;
        // The input doesn't tell what the file held before, so no removals can be shown. Empty
        // content gives an empty diff, not nothing.
        for (std::string_view text : linesOf(*content)) diff.lines.push_back(line(LineKind::Add, text));
        diff.added = int(diff.lines.size());
        return diff;
    }
    return std::nullopt;
}

std::optional<EditDiff> EditDiff::fromUnifiedDiff(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    // Until a hunk header turns up, the text may be plain content, so its lines gather in the
    // preamble; the first header makes that list irrelevant.
    EditDiff hunks, preamble;
    bool seenHunk = false;
    // Lines still expected in the current hunk, by its header's counts; a
    // header that cannot be read keeps the hunk open to the next header.
    bool counted = false;
    int oldLeft = 0, newLeft = 0;
    bool inHunk = false;
    for (std::string_view raw : linesOf(text)) {
        if (raw.starts_with("@@")) {
            if (seenHunk) hunks.lines.push_back({LineKind::Context, ""});
            seenHunk = inHunk = true;
            const auto header = HunkHeader::parse(raw);
            counted = header.has_value();
            if (header) {
                // With counts 2 and 2, a context line leaves 1 and 1, a removal 0 and 1, an
                // addition 0 and 0, and the hunk closes.
                oldLeft = header->oldCount;
                newLeft = header->newCount;
            }
            continue;
        }
        if (inHunk) {
            if (raw.starts_with("\\")) continue;
            if (raw.starts_with("-")) {
                hunks.lines.push_back(line(LineKind::Remove, raw.substr(1)));
                ++hunks.removed;
                --oldLeft;
            } else if (raw.starts_with("+")) {
                hunks.lines.push_back(line(LineKind::Add, raw.substr(1)));
                ++hunks.added;
                --newLeft;
            } else {
                // An empty line is taken as empty context whose leading space was lost; substr(1)
                // on it would throw.
                hunks.lines.push_back(line(LineKind::Context, raw.empty() ? raw : raw.substr(1)));
                --oldLeft;
                --newLeft;
            }
            // A hunk whose counted lines are all in ends here: what follows
            // up to the next header (another file's "---"/"+++", "diff",
            // "index") is no part of it.
            if (counted && oldLeft <= 0 && newLeft <= 0) inHunk = false;
            continue;
        }
        if (seenHunk) continue;
        if (raw.starts_with("+") || raw.starts_with("-")) continue;
        preamble.lines.push_back(line(LineKind::Add, raw));
    }
    if (seenHunk) {
        if (hunks.lines.empty()) return std::nullopt;
        return hunks;
    }
    if (preamble.lines.empty()) return std::nullopt;
    preamble.added = int(preamble.lines.size());
    return preamble;
}

// The flag tells the first line apart even when it is empty: "" and "a" give "\na", which a test
// for empty text would get wrong. No line feed follows the last line.
std::string EditDiff::newText() const
{
    std::string text;
    bool first = true;
    for (const Line &entry : lines) {
        if (entry.kind == LineKind::Remove) continue;
        if (!first) text += '\n';
        text += entry.text;
        first = false;
    }
    return text;
}

} // namespace tamb
