#pragma once

#include "richtext/AttrString.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// Whether a path, as written in assistant text, names a file of the
// workspace that can be opened. Empty: no file links.
using PathPredicate = std::function<bool(const std::string &path)>;

// Turns URLs, e-mail addresses, file paths (with their line numbers) and
// line phrases in assistant text into links, and marks hex runs that may
// be commits. Links that are already there win, except that a file link
// whose text names no line may take the line of a phrase beside it. Work
// is bounded: at most 8 widened path guesses per text, and a word too long
// to be a path is not tried.
void detectLinks(AttrString &text, const PathPredicate &resolvePath);

namespace LinkDetection {

// A web link found in plain text: its range (UTF-16) and the URL it opens
// ("http://" in front of a bare host, "mailto:" in front of an address).
struct WebLink {
    qsizetype location = 0;
    qsizetype length = 0;
    std::string url;
    friend bool operator==(const WebLink &, const WebLink &) = default;
};
std::vector<WebLink> findWebLinks(std::u16string_view text);

// Up to two ranges that reach back over the words before a path match
// (for paths with spaces), the one reaching furthest first.
std::vector<AttrString::Range> pathCandidateRanges(AttrString::Range match, std::u16string_view text);
std::optional<qsizetype> sentenceStart(qsizetype index, std::u16string_view text);
bool isPlausibleBareLink(AttrString::Range range, std::u16string_view text);
void markCommitCandidates(AttrString &text);
bool followsCommitWord(qsizetype index, std::u16string_view text);
bool isWordCharacter(char16_t unit);
std::string stripQueryAndFragment(std::string_view link);

} // namespace LinkDetection

} // namespace tamb
