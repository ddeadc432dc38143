/*
 * Scans unified-diff text held in memory, one line at a time, without building a document from it.
 * lineKind judges a line by its first characters, and the other scans rest on that: runs of
 * changes are found going down, while the file and line number of a position are found by walking
 * up to the nearest headers. Line ranges include the terminator, so stepping by a line's end or
 * start visits neighbouring lines without gaps, and contentOf strips the terminator where text is
 * compared or parsed.
 */
#include "git/diff/DiffLink.h"

#include "foundation/LineUtilities.h"
#include "git/diff/HunkHeader.h"

#include <climits>

namespace tamb::DiffLink {

namespace {

// A line's range, terminator included.
TextRange lineAt(std::u16string_view text, std::ptrdiff_t position)
{
    // An empty range at the position is widened to the whole line around it.
    return lineRangeOf(text, TextRange{position, 0});
}

std::ptrdiff_t lengthWithoutTerminator(std::u16string_view text, TextRange line)
{
    std::ptrdiff_t length = line.length;
    // Strips the carriage return as well as the newline: "+a\r\n" has length 4 and yields 2.
    while (length > 0 && (text[size_t(line.location + length - 1)] == u'\n' || text[size_t(line.location + length - 1)] == u'\r'))
        --length;
    return length;
}

std::u16string_view contentOf(std::u16string_view text, TextRange line)
{
    return text.substr(size_t(line.location), size_t(lengthWithoutTerminator(text, line)));
}

LineKind kindOf(std::u16string_view text, TextRange line) { return lineKind(text, line.location, line.length); }

bool isChange(LineKind kind) { return kind == LineKind::Addition || kind == LineKind::Removal; }

// Lines in order; stops when `visit` answers false.
template<class Visit>
void forEachLine(std::u16string_view text, Visit visit)
{
    for (std::ptrdiff_t start = 0; start < std::ptrdiff_t(text.size());) {
        const TextRange line = lineAt(text, start);
        if (!visit(line)) return;
        // A line of no length would leave start where it is and loop forever.
        if (line.length <= 0) return;
        start = line.end();
    }
}

void pairEmphases(std::u16string_view text, std::vector<TextRange> &removals, std::vector<TextRange> &additions,
                  std::vector<Emphasis> &out)
{
    // Pairs the first removal with the first addition, the second with the second, and so on;
    // lines left over on the longer side get no emphasis.
    for (size_t i = 0; i < removals.size() && i < additions.size(); ++i) {
        const TextRange removedLine = removals[i], addedLine = additions[i];
        // Drops the leading "-" or "+", which always differs and would end the common prefix at
        // once. The ranges below add 1 to make up for it.
        const std::u16string_view removed = contentOf(text, removedLine).substr(std::min<size_t>(1, size_t(removedLine.length)));
        const std::u16string_view added = contentOf(text, addedLine).substr(std::min<size_t>(1, size_t(addedLine.length)));
        if (removed.empty() || added.empty()) continue;
        const size_t shorter = std::min(removed.size(), added.size());
        size_t prefix = 0;
        while (prefix < shorter && removed[prefix] == added[prefix]) ++prefix;
        // The suffix may use only what the prefix left of the shorter line, or the two would
        // overlap and give a negative length. For "-foo(1)" and "+foo(22)" the prefix is 4 and the
        // suffix 1, leaving 1 unit removed and 2 added.
        size_t suffix = 0;
        while (suffix < shorter - prefix && removed[removed.size() - 1 - suffix] == added[added.size() - 1 - suffix]) ++suffix;
        // Lines with nothing in common at either end count as replaced whole, so no words are
        // marked.
        if (prefix == 0 && suffix == 0) continue;
        const TextRange removedRange{removedLine.location + 1 + std::ptrdiff_t(prefix),
                                     std::ptrdiff_t(removed.size() - prefix - suffix)};
        const TextRange addedRange{addedLine.location + 1 + std::ptrdiff_t(prefix),
                                   std::ptrdiff_t(added.size() - prefix - suffix)};
        // One side can be empty when text was only inserted or only deleted; then just the other
        // side is marked.
        if (removedRange.length > 0) out.push_back({removedRange, LineKind::Removal});
        if (addedRange.length > 0) out.push_back({addedRange, LineKind::Addition});
    }
    // Emptied for the next block, since classifyLines goes on filling the same vectors.
    removals.clear();
    additions.clear();
}

} // namespace

LineKind lineKind(std::u16string_view text, std::ptrdiff_t start, std::ptrdiff_t length)
{
    if (length < 1 || start < 0 || size_t(start) >= text.size()) return LineKind::Other;
    const std::u16string_view line = text.substr(size_t(start), size_t(length));
    // substr stops at the end of the line, so a line shorter than the prefix simply compares
    // unequal.
    const auto startsWith = [&](std::u16string_view prefix) { return line.substr(0, prefix.size()) == prefix; };
    switch (line[0]) {
    case u'+': return length >= 3 && line[1] == u'+' && line[2] == u'+' ? LineKind::FileHeader : LineKind::Addition;
    case u'-': return length >= 3 && line[1] == u'-' && line[2] == u'-' ? LineKind::FileHeader : LineKind::Removal;
    case u'@': return length >= 2 && line[1] == u'@' ? LineKind::HunkHeader : LineKind::Other;
    case u'B':
    case u'G': return startsWith(u"Binary files ") || startsWith(u"GIT binary patch") ? LineKind::Meta : LineKind::Other;
    // Git writes its note about a missing final newline on a line starting with a backslash; it
    // belongs to neither version of the file.
    case u'\\': return LineKind::Meta;
    case u'd':
    case u'i': return startsWith(u"diff ") || startsWith(u"index ") ? LineKind::FileHeader : LineKind::Other;
    default: return LineKind::Other;
    }
}

std::optional<int> adjacentChangeLine(std::u16string_view text, int currentLine, bool forward)
{
    std::vector<int> runStarts;
    int number = 0;
    bool inRun = false;
    forEachLine(text, [&](TextRange line) {
        ++number;
        const bool change = isChange(kindOf(text, line));
        // Only the first line of a run is recorded, and adjacent removals and additions form one
        // run. Numbers are 1-based.
        if (change && !inRun) runStarts.push_back(number);
        inRun = change;
        return true;
    });
    if (forward) {
        for (int start : runStarts)
            if (start > currentLine) return start;
        return std::nullopt;
    }
    for (auto it = runStarts.rbegin(); it != runStarts.rend(); ++it)
        if (*it < currentLine) return *it;
    return std::nullopt;
}

std::vector<Emphasis> classifyLines(std::u16string_view text, std::ptrdiff_t location, std::ptrdiff_t length)
{
    std::vector<Emphasis> out;
    std::vector<TextRange> removals, additions;
    if (length > 0) {
        const std::ptrdiff_t end = location + length;
        // Starts at the beginning of the line that holds location, so a range opening in mid-line
        // still has that line read whole.
        for (std::ptrdiff_t start = lineAt(text, location).location; start < end && start < std::ptrdiff_t(text.size());) {
            const TextRange line = lineAt(text, start);
            switch (kindOf(text, line)) {
            case LineKind::Addition: additions.push_back(line); break;
            case LineKind::Removal:
                // A removal after additions opens a new block. The finished one is paired first,
                // so "-a +b -c +d" pairs a with b and c with d.
                if (!additions.empty()) pairEmphases(text, removals, additions, out);
                removals.push_back(line);
                break;
            // The missing-newline note may stand between a removal and its addition, so it must
            // not end the block.
            case LineKind::Meta: break;
            default: pairEmphases(text, removals, additions, out); break;
            }
            if (line.length <= 0) break;
            start = line.end();
        }
    }
    // A block that reaches the end of the range has no following line to close it.
    pairEmphases(text, removals, additions, out);
    return out;
}

std::optional<std::u16string> headerPath(std::u16string_view value)
{
    while (!value.empty() && (value.front() == u' ' || value.front() == u'\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == u' ' || value.back() == u'\t')) value.remove_suffix(1);
    // Whatever follows a tab, such as a timestamp, is not part of the path.
    if (const size_t tab = value.find(u'\t'); tab != std::u16string_view::npos) value = value.substr(0, tab);
    // "/dev/null" stands for the absent side of an added or deleted file, so it names no path.
    if (value.empty() || value == u"/dev/null") return std::nullopt;
    if (value.substr(0, 2) == u"a/" || value.substr(0, 2) == u"b/") value.remove_prefix(2);
    if (value.empty()) return std::nullopt;
    return std::u16string(value);
}

std::optional<std::u16string> filePath(std::u16string_view text, std::ptrdiff_t position)
{
    std::optional<std::u16string> candidate;
    bool haveCandidate = false;
    for (std::ptrdiff_t at = position; at > 0;) {
        // Looking up at - 1 takes the line that ends at the position, so a position at a line's
        // start leaves that line out. Callers that want it included pass its end.
        const TextRange line = lineAt(text, at - 1);
        const std::u16string_view content = contentOf(text, line);
        if (content.substr(0, 4) == u"+++ ") {
            // The new side's name wins at once. For a deleted file it is "/dev/null", and the walk
            // goes on to the old name or the "diff --git" line.
            if (auto path = headerPath(content.substr(4))) return path;
        } else if (content.substr(0, 4) == u"--- ") {
            if (!haveCandidate) {
                candidate = headerPath(content.substr(4));
                haveCandidate = true;
            }
        } else if (content.substr(0, 11) == u"diff --git ") {
            // Taking the last " b/" gives "x.c" from "diff --git a/x.c b/x.c". This line opens a
            // file's section, so the walk must not go past it into the file above.
            const size_t bSide = content.rfind(u" b/");
            if (bSide != std::u16string_view::npos) return std::u16string(content.substr(bSide + 3));
            return candidate;
        }
        at = line.location;
    }
    return candidate;
}

std::pair<std::optional<Target>, TextRange> target(std::u16string_view text, std::ptrdiff_t position)
{
    const std::pair<std::optional<Target>, TextRange> none{std::nullopt, TextRange{0, 0}};
    if (text.empty() || position < 0 || position > std::ptrdiff_t(text.size())) return none;
    // A position at the very end of the text belongs to the last line; there is no character there
    // to look up.
    const TextRange line = lineAt(text, position == std::ptrdiff_t(text.size()) ? position - 1 : position);
    const TextRange shown{line.location, lengthWithoutTerminator(text, line)};
    const LineKind kind = kindOf(text, line);
    const auto found = [&](std::u16string path, int lineNumber) {
        return std::pair<std::optional<Target>, TextRange>{Target{std::move(path), lineNumber}, shown};
    };
    if (kind == LineKind::HunkHeader) {
        const auto header = HunkHeader::parse(contentOf(text, line));
        if (!header) return none;
        const auto path = filePath(text, line.location);
        if (!path) return none;
        // A deleted file's hunk has new start 0, but targets are 1-based.
        return found(*path, std::max(header->newStart, 1));
    }
    if (kind == LineKind::FileHeader) {
        // Passing the line's end lets the header line itself supply the path.
        const auto path = filePath(text, line.end());
        if (!path) return none;
        return found(*path, 1);
    }
    // Counts the new-side lines between the hunk header and this line. With new start 10 and one
    // context and one removed line above, the result is 11.
    int counted = 0;
    for (std::ptrdiff_t at = line.location; at > 0;) {
        const TextRange above = lineAt(text, at - 1);
        const LineKind aboveKind = kindOf(text, above);
        if (aboveKind == LineKind::HunkHeader) {
            const auto header = HunkHeader::parse(contentOf(text, above));
            if (!header) return none;
            const auto path = filePath(text, above.location);
            if (!path) return none;
            return found(*path, std::max(header->newStart + counted, 1));
        }
        // A file header met before a hunk header means the line lies outside a hunk and has no
        // line number.
        if (aboveKind == LineKind::FileHeader) return none;
        // Removed lines and notes take up no line in the new version. A removed line therefore
        // stands for the new-side line that comes next.
        if (aboveKind == LineKind::Addition || aboveKind == LineKind::Other) ++counted;
        at = above.location;
    }
    return none;
}

} // namespace tamb::DiffLink
