/*
 * Joins prose lines that look wrapped at a fixed width back into one line, and leaves other
 * Markdown as it is. The text is walked line by line: prose collects in a group, and any line with
 * a structure of its own first flushes the group and then passes through unchanged. Each flushed
 * group is judged by its line lengths alone. The last input and its result are kept behind a mutex
 * for repeated calls.
 */
#include "assistant/ui/markdown/InlinePreparation.h"

#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownText.h"
#include "foundation/Graphemes.h"

#include <algorithm>
#include <mutex>

namespace tamb::AssistantMarkdown {

using namespace detail;

std::string joinWrappedLines(const std::vector<std::string_view> &lines)
{
    if (lines.size() < 2) return joined(lines, "\n");
    std::vector<int64_t> lengths;
    lengths.reserve(lines.size());
    for (std::string_view line : lines) lengths.push_back(graphemeCount(line));
    const int64_t longest = *std::max_element(lengths.begin(), lengths.end());
    // Lengths are counted in graphemes. A line beyond 110 suggests text that was not wrapped at a
    // column, so its breaks are kept.
    if (longest > 110) return joined(lines, "\n");
    // Every line but the last must reach three quarters of the longest. With a longest line of 80,
    // one of 59 keeps all breaks, while the last may be any length.
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
        if (double(lengths[k]) < 0.75 * double(longest)) return joined(lines, "\n");
    std::string out(lines.front());
    for (std::size_t k = 1; k < lines.size(); ++k) {
        out += ' ';
        out += trimHorizontal(lines[k]);
    }
    return out;
}

namespace {

std::size_t leadingSpacesAndTabs(std::string_view line) { return line.size() - dropLeadingSpacesAndTabs(line).size(); }

std::string reflow(const std::string &text)
{
    std::vector<std::string> output;
    std::vector<std::string_view> group;
    const auto flush = [&] {
        if (group.empty()) return;
        output.push_back(joinWrappedLines(group));
        group.clear();
    };
    std::optional<int> fence; // the run length of the open fence
    for (std::string_view line : lines(text)) {
        if (fence) {
            output.emplace_back(line);
            if (isClosingFence(line, *fence)) fence.reset();
            continue;
        }
        const FenceRun run = fenceRun(line);
        // A backtick after the opening run makes the line inline code, as in "```a```", and not a
        // fence.
        if (run.count >= 3 && !containsByte(trimHorizontal(line.substr(std::size_t(run.lead + run.count))), '`')) {
            flush();
            output.emplace_back(line);
            fence = run.count;
            continue;
        }
        const bool blank = trimHorizontal(line).empty();
        const bool indented = (!line.empty() && line[0] == '\t') || line.substr(0, 4) == "    ";
        if (blank || indented || headingLevel(line) || isRule(line) || isQuoteLine(line) || listItem(line)
            || containsByte(line, '|')) {
            flush();
            output.emplace_back(line);
            continue;
        }
        // A change of indentation starts a new group, so lines of different depth are not joined.
        if (!group.empty() && leadingSpacesAndTabs(line) != leadingSpacesAndTabs(group.back())) flush();
        group.push_back(line);
        // Two trailing spaces are a hard break. Closing the group after this line keeps the
        // newline that follows it.
        if (line.size() >= 2 && line.substr(line.size() - 2) == "  ") flush();
    }
    flush();
    return joined(output, "\n");
}

} // namespace

std::string unwrapHardWraps(const std::string &text)
{
    static std::mutex mutex;
    static std::optional<std::string> lastInput;
    static std::string lastResult;
    {
        std::lock_guard lock(mutex);
        if (lastInput && *lastInput == text) return lastResult;
    }
    // Computed outside the lock: two threads may both compute, and the
    // last to finish keeps the memo.
    std::string result = reflow(text);
    std::lock_guard lock(mutex);
    lastInput = text;
    lastResult = result;
    return result;
}

} // namespace tamb::AssistantMarkdown
