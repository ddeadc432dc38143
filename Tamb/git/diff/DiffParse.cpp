/*
 * Turns the text of a unified diff into typed, numbered rows in one pass. Before the first
 * readable hunk header, lines yield no rows and are checked just for the binary notice. After it,
 * the first character decides the kind of row and which line counters move. A run of removals and
 * the additions after it go to emphasizePairs once the run is complete.
 */
#include "git/diff/DiffCompute.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/HunkHeader.h"

#include "foundation/Utf8.h"


namespace tamb {

DiffDocument DiffDocument::parse(std::string_view text)
{
    DiffDocument document;
    document.source = Source::Parsed;
    const auto lines = DiffCompute::lineRanges(text);
    auto &rows = document.rows;

    bool inHunk = false;
    int nextOld = 0, nextNew = 0;
    size_t removalStart = 0, additionStart = 0;
    bool additionsSeen = false;
    // Must run before the row that ends a run is pushed, because rows.size() is taken as the end
    // of the additions. For hunk, context, removal, addition, addition the call gets 2, 3, 3, 5.
    // Additions with no removals before them give an empty removal range.
    auto pairPending = [&] {
        if (!additionsSeen) return;
        emphasizePairs(rows, removalStart, additionStart, additionStart, rows.size());
        additionsSeen = false;
    };

    for (const auto &range : lines.ranges) {
        const auto line = text.substr(range.start, range.end - range.start);
        // Tested before the line is read, so a diff that ends exactly at the limit is not marked
        // truncated.
        if (rows.size() >= kRowLimit) {
            document.truncated = true;
            break;
        }
        if (line.starts_with("@@")) {
            if (const auto header = HunkHeader::parse(line)) {
                pairPending();
                rows.push_back({Row::Kind::Hunk, std::nullopt, std::nullopt, decodeUtf8Lossy(line), {}});
                nextOld = header->oldStart;
                nextNew = header->newStart;
                inHunk = true;
                removalStart = rows.size();
                continue;
            }
            continue;
        }
        if (!inHunk) {
            if (line.starts_with("Binary files ")) document.isBinary = true;
            continue;
        }
        const char marker = line.empty() ? '\0' : line.front();
        const std::string body = line.empty() ? std::string() : decodeUtf8Lossy(line.substr(1));
        // A note about the line before, not content: no counter moves, and a removal and addition
        // on either side of it still pair.
        if (marker == '\\') continue;
        if (marker == '-') {
            if (additionsSeen) {
                pairPending();
                removalStart = rows.size();
            }
            rows.push_back({Row::Kind::Removal, nextOld++, std::nullopt, body, {}});
            ++document.deletions;
        } else if (marker == '+') {
            if (!additionsSeen) additionStart = rows.size();
            rows.push_back({Row::Kind::Addition, std::nullopt, nextNew++, body, {}});
            ++document.additions;
            additionsSeen = true;
        } else {
            // A wholly empty line lands here too, as an empty context row that advances both
            // counters.
            pairPending();
            rows.push_back({Row::Kind::Context, nextOld++, nextNew++, body, {}});
            removalStart = rows.size();
        }
    }
    pairPending();
    return document;
}

} // namespace tamb
