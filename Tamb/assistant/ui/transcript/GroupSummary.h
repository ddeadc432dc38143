#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/ui/transcript/DisplayItem.h"

namespace tamb {

// One kind of action in a group's title: "ran" + "command", counted;
// "searched" + "the web", not.
struct ToolPhrase {
    std::string verb; // past tense, lower case
    std::string unit; // singular
    bool counts = true;

    // "ran 3 commands", "read a file", "searched the web".
    std::string phrase(int64_t count) const;
    friend bool operator==(const ToolPhrase &, const ToolPhrase &) = default;
};

ToolPhrase toolPhrase(const DisplayItem &item);
// The phrase texts of (phrase, count) pairs in order; neighbours counted
// alike on the same unit share one text: "read and edited 2 files".
std::vector<std::string> joinedToolPhrases(const std::vector<std::pair<ToolPhrase, int64_t>> &phrases);
// "committed " and the rest of a Bash title that names its commit ("Commit
// the parser fix." -> "committed the parser fix"), else "committed the change".
std::string commitPhrase(const DisplayItem &item);
// The first line of the text's first `limit` UTF-8 bytes, leading line
// breaks skipped.
std::string_view firstOutputLine(std::string_view text, size_t limit = 4096);

// What a group's title is made from (each item's kind; a tool's name,
// title, flags and, for Bash, its first output line; an edit's verb), as
// text, and that text hashed: the key of the titles' memo. Valid within
// one run of the application.
std::string toolGroupMaterial(const std::vector<DisplayItem> &items);
size_t toolGroupHash(const std::string &material);

// The header sentence of a group: "Read 3 files, edited a file, committed
// the change". groupSummaryPhrase memoises composeGroupSummary by the
// group's hash and checks on a hit that the entry was made from the same
// items, so a collision never shows another group's title. Main thread.
// A group that grew from one titled a moment ago (its first members the
// same) counts only the members that joined it.
std::string composeGroupSummary(const std::vector<DisplayItem> &items);
std::string groupSummaryPhrase(const std::vector<DisplayItem> &items);
// How many members the titles counted since start-up: what the tests count
// a title's work by.
size_t &phrasedGroupMembers();

} // namespace tamb
