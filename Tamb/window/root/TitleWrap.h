#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// A measuring function: a font's advance of a UTF-8 text.
using TitleMeasure = std::function<double(const std::string &)>;

// The tokens a title breaks at: a camel-case hump starts a token (a run of
// capitals does not split, a digit before a capital does), and each of
// . - _ / space : @ ends one, kept at its end. Characters are grapheme
// clusters.
std::vector<std::string> titleWordTokens(const std::string &title);

// A token too wide for `width` cut into chunks that each end in "-" and fit,
// each the longest such head, plus the rest that fits; nothing when not even
// one character fits beside its hyphen.
struct HyphenatedToken {
    std::vector<std::string> chunks;
    std::string rest;
};
std::optional<HyphenatedToken> hyphenateToWidth(const std::string &token, double width, const TitleMeasure &measure);

// At most `maxLines` lines: when there are more, the last kept line drops a
// trailing hyphen and then characters from its end until it fits with "…".
std::vector<std::string> capLinesWithEllipsis(std::vector<std::string> lines, int maxLines, double width,
                                              const TitleMeasure &measure);

// A title filled greedily by its tokens into at most `maxLines` lines no
// wider than `width`. Nothing when the width or the line budget is not
// positive, the title is empty, its first six characters do not fit, or a
// token cannot be cut.
std::optional<std::vector<std::string>> wrapTitleLines(const std::string &title, int maxLines, double width,
                                                       const TitleMeasure &measure);

} // namespace tamb
