/*
 * Estimates how many wrapped lines a user bubble takes and cuts a long one down to a head.
 * bubbleWrapWidths turns the view's width and font size into characters per line, and the other
 * two functions take those widths. Both run the text line by line through a FenceWalk, because
 * code inside a fence wraps at another width than prose. These are estimates from average
 * character widths, not a text layout.
 */
#include "assistant/ui/transcript/BubbleFold.h"

#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "foundation/Graphemes.h"
#include "foundation/LineUtilities.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamb {

namespace {

// Rounds up: 80 characters at width 72 take 2 lines. No characters give 0, which the caller raises
// to 1.
int64_t ceilDivide(int64_t count, int width) { return (count + width - 1) / std::max(width, 1); }

// Walks lines with the fence state: a fence line opens or closes, and
// other lines wrap at the width that applies inside or outside a fence.
class FenceWalk {
public:
    // The wrapped lines a line takes, and whether it is a fence line.
    std::pair<int64_t, bool> step(std::string_view line, BubbleWrapWidths widths, int64_t characters)
    {
        if (m_fence == 0) {
            if (auto opening = AssistantMarkdown::openingFence(line)) {
                // The length of the opening fence is kept because a closing line is judged against
                // it, and a cut-off block is closed with the same number of backticks.
                m_fence = opening->count;
                return {1, true};
            }
        } else if (AssistantMarkdown::isClosingFence(line, m_fence)) {
            m_fence = 0;
            return {1, true};
        }
        return {std::max<int64_t>(1, ceilDivide(characters, inside() ? widths.code : widths.prose)), false};
    }
    bool inside() const { return m_fence > 0; }
    // The backticks of the open fence; 0 outside one.
    int fence() const { return m_fence; }

private:
    int m_fence = 0;
};

} // namespace

BubbleWrapWidths bubbleWrapWidths(std::optional<double> width, double fontSize)
{
    if (!width || *width <= 0) return {};
    const double character = 0.47 * fontSize;
    const double cap = std::round(120 * character) + 22;
    // For width 600 and font size 14 a character is 6.58 wide, the cap is 812 and 0.8 of the width
    // is 480. That leaves 458, or 69 characters, which become 64 for prose and 50 for code.
    const double usable = std::max(std::min(0.8 * *width, cap) - 22, 1.0);
    const int64_t count = fontSize > 0 ? static_cast<int64_t>(usable / character) : 0;
    // Going down to a multiple of 8 keeps the widths, and so the line counts, steady through small
    // resizes.
    const int prose = count < 8 ? 8 : int(count / 8 * 8);
    const int code = std::max(1, int(std::round(prose * 0.47 / 0.6)));
    return {prose, code};
}

int bubbleVisualLineCount(std::string_view text, BubbleWrapWidths widths)
{
    int64_t count = 0;
    FenceWalk walk;
    for (std::string_view line : allParts(text, "\n")) {
        count += walk.step(line, widths, graphemeCount(line)).first;
        // Callers learn at most that the limit is passed, so the rest of a very long text need not
        // be measured.
        if (count > MessageRow::collapsedBubbleLines) break;
    }
    return int(std::min<int64_t>(count, MessageRow::collapsedBubbleLines + 1));
}

CollapsedBubble collapsedBubbleText(std::string_view text, BubbleWrapWidths widths)
{
    const std::vector<std::string_view> lines = allParts(text, "\n");
    int64_t budget = MessageRow::collapsedBubbleLines;
    int64_t total = 0;
    std::vector<std::string> kept;
    FenceWalk walk;
    size_t stopped = lines.size();
    for (size_t index = 0; index < lines.size() && budget > 0; ++index) {
        const std::string_view line = lines[index];
        const int64_t characters = graphemeCount(line);
        // The step is tried on a copy. If the line does not fit, `walk` still describes the kept
        // lines, and both the wrap width of the cut piece and the closing fence below depend on
        // that.
        FenceWalk next = walk;
        auto [cost, isFence] = next.step(line, widths, characters);
        if (!isFence && line.empty()) cost = 1;
        if (cost > budget || total + characters > MessageRow::collapsedBubbleChars) {
            stopped = index;
            const int width = walk.inside() ? widths.code : widths.prose;
            // The piece must fit both limits: with 2 lines left at width 72 it gets at most 144
            // characters. The newline counted in `total` can bring the allowance to 0 or below,
            // and then no piece is added.
            const int64_t allowance = std::min<int64_t>(MessageRow::collapsedBubbleChars - total, budget * width);
            if (allowance >= 1) {
                std::string piece = leadingGraphemes(line, std::min(characters, allowance));
                // Cuts back to just after the last space so that no word is split; a piece without
                // a space stays as it is.
                if (const size_t space = piece.rfind(' '); space != std::string::npos) piece.resize(space + 1);
                if (!piece.empty()) kept.push_back(std::move(piece));
            }
            break;
        }
        walk = next;
        kept.emplace_back(line);
        total += characters + 1;
        budget -= cost;
        stopped = index + 1;
    }
    CollapsedBubble folded;
    for (size_t i = 0; i < kept.size(); ++i) folded.head += (i ? "\n" : "") + kept[i];
    // Closes a fence the cut left open, so that the head remains complete markdown.
    if (walk.inside()) folded.head += "\n" + std::string(size_t(walk.fence()), '`');
    // A line shown in part still counts as hidden, since `stopped` is its own index. With 25 short
    // lines and 20 kept, 5 are hidden; the result is at least 1.
    folded.hiddenLines = int(std::max<size_t>(1, lines.size() - std::min(stopped, lines.size())));
    return folded;
}

} // namespace tamb
