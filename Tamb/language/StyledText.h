#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tamb {

// Text in runs of one style each: what the hover card and the completion
// documentation draw. `code` is the monospaced face; a run without any
// style takes the font of the view that draws it. Plain data; the views
// turn it into their own rich text.
struct StyledRun {
    std::string text; // UTF-8
    bool code = false;
    bool emphasis = false;
    bool strong = false;
    bool strikethrough = false;
    std::optional<std::string> link;
    friend bool operator==(const StyledRun &, const StyledRun &) = default;
};

using StyledText = std::vector<StyledRun>;

// The runs' texts joined.
std::string plainText(const StyledText &text);
// Appends a run, merging it into the last one when their styles agree.
void appendRun(StyledText &text, StyledRun run);

void PrintTo(const StyledRun &run, std::ostream *out);

} // namespace tamb
