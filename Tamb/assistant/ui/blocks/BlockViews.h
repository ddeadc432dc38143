#pragma once

#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/StepMotion.h"
#include "richtext/AttrString.h"

#include <QColor>
#include <QPointF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class QTextLayout;

namespace tamb {

class ChatMessage;

// What the transcript keeps of a row's motion between rebuilds of its
// view: the live step line of a group and the ink of a step header.
struct BlockMotionStore {
    std::unordered_map<std::string, std::shared_ptr<StepLabelState>> labels;
    std::unordered_map<std::string, std::shared_ptr<RunningHeaderState>> headers;
    // How far a row's code body is scrolled sideways: a view built again
    // for the row (the appearance, a disclosure) keeps its place.
    std::unordered_map<std::string, std::shared_ptr<double>> sideways;
    // How far each code block of a notice row is scrolled, by the row and
    // the block's place among the notice's groups. A view built again keeps
    // only the blocks it still has.
    std::unordered_map<std::string, std::map<int, std::shared_ptr<double>>> fenceSideways;
    // Forgets the motion of every row that no longer stands.
    void sweep(const std::function<bool(const std::string &row)> &stands);
};

// The language's file extension for a fence tag: none for no tag; a known
// alias's extension ("python" gives "py", "cxx" "cpp"); else the tag
// lower-cased.
std::optional<std::string> fenceLanguageExtension(const std::optional<std::string> &language);

// A snippet in the syntax theme's plain colour, monospaced at `size`.
AttrString snippetPlainText(const QString &code, bool dark, double size);
// A diff snippet coloured as the diff documents read it: each line in its
// kind's colour, the changed words of paired lines in their own, added and
// removed lines on their washes (the plain text past 40,000 units).
AttrString snippetDiffText(const QString &code, bool dark, double size);

// A tool's output as an open card's body shows it. A message one agent
// sent another ("SendMessage") is words, not program output: the system
// font at the body size, in the label colour; every other tool's output
// is set monospaced.
bool toolOutputIsProse(const std::string &toolName);
std::shared_ptr<const AttrString> toolOutputProseText(const QString &text, bool dark, double bodySize);

// The words that stand for a sub-agent's missing report in its open card:
// the system font at the body size, in the secondary ink.
std::shared_ptr<const AttrString> agentPlaceholderText(const QString &text, bool dark, double bodySize);
// The body shown inside a sub-agent's card: its report (when there is one
// and it is not empty) as markdown prose at the prose size, its fences code
// blocks whose find segments are `findPrefix` "code<i>"; otherwise
// "Running…" while it runs, else "(no output)", found under `findPrefix`
// "body".
std::shared_ptr<AssistantBlockView> agentContentView(const std::optional<std::string> &result, bool running, const std::string &findPrefix,
                                                     const BlockViewContext &context, BlockMotionStore &motion);

// A read's lines with their numbers: the tool's numbering taken off, a
// carriage return before each line break dropped.
struct ReadLines {
    std::vector<std::string> numbers;
    QString text;
};
ReadLines readLines(const std::string &content);

// How wide the user's bubble is. Its cap is a reading measure of 120
// characters of prose at the body size plus its padding (812 points at 12);
// it takes four fifths of the row's width when that is narrower.
namespace UserBubbleWidth {
inline constexpr double hPadding = 11;
inline constexpr double rowShare = 0.8;
double cap(double bodySize);
double width(std::optional<double> maxContentWidth, double bodySize);
} // namespace UserBubbleWidth

// The view of a block, or none where the canvas draws the block itself
// (prose, code, reads and diffs, reasoning bodies, seams, images). `motion` keeps the steps'
// state between rebuilds.
std::shared_ptr<AssistantBlockView> makeAssistantBlockView(const MessageBlock &block, const ChatMessage &message, const BlockViewContext &context,
                                                           BlockMotionStore &motion);

// Reasoning as the transcript shows it: its paragraphs (split at blank
// lines, empty ones dropped) as markdown prose, a paragraph's size apart,
// in black or white at 0.72 of the label's alpha; at `bodySize` in a card,
// one point larger and with wider lines when hoisted (shown alone).
// Parsed and rendered once per paragraph through the shared markdown
// cache, under the render token and the appearance. None for no paragraph.
std::shared_ptr<const AttrString> reasoningBodyText(const std::string &text, double bodySize, bool hoisted, bool dark,
                                                    const std::string &renderToken);

// What a card's header says and how, read from its item, for its view and
// for the canvas that draws a settled card's header: the title and the
// subtitle after it; a symbol before the title ("sparkles" for a sub-agent,
// the findings' lens); the sub-agent kind's pill; whether a failed call's
// header turns red once settled; an edit's added and removed line counts.
struct CardHeaderText {
    std::string title;
    std::optional<std::string> subtitle;
    std::string symbol;
    std::optional<std::string> pill;
    bool error = false;
    std::optional<std::pair<int, int>> counts;
    // The header on one line: the title, the subtitle after a space, the
    // counts ("+3 −1") after two.
    std::string line() const;
};
// The header of a tool, edit, read, thinking, findings or sub-agent item.
// A file outside `root` (the workspace, where the agent runs) is named by
// its whole path, links followed, and marked as outside; within it, by its
// name as before.
CardHeaderText cardHeaderText(const DisplayItem &item, const std::string &root = {});

// The kind's pill after a sub-agent card's title: its text in the system
// font a point under the system size (the transcript's reading size does
// not change it), medium, in the secondary ink, padded 6 by 1 on a capsule
// of the secondary ink at 12 % stroked at 25 %, half a point up. Drawn from
// `left` on the title's baseline; the width it takes with its 4-point gap.
double kindPillWidth(const QString &pill);
double paintKindPill(QPainter &painter, const QString &pill, QPointF leftOnBaseline, bool dark);
// The chip a header the canvas draws carries, centred on the title's middle.
double paintCanvasKindPill(QPainter &painter, const QString &pill, QPointF leftOnMiddle, bool dark);

// A wrapped header whose text ends in an edit's counts, "+N" from
// `countsAt` up to the "\u2212", then "\u2212N" to the end, laid out in
// `layout` at `origin`. `draw(exposed)` paints the whole text in the
// painter's pen: it runs once clipped around the counts, then once for each
// line's stretch of a count in that count's ink, so the counts keep their
// inks on whichever line they wrap to.
void drawWithCountInks(QPainter &painter, const QTextLayout &layout, QPointF origin, const QString &text, int countsAt, const QRectF &exposed,
                       bool dark, const std::function<void(const QRectF &exposed)> &draw);

// The shell command of a Bash or PowerShell call: its non-empty "command".
std::optional<std::string> toolCommand(const JSONValue &input, const std::string &name);
// A tool call's block menu: run in background and stop while live, its
// output, its command or else its input; "Copy" of `fallback` without a call.
std::vector<BlockMenuItem> toolCallMenuItems(const ToolCall *call, const std::string &name, const QString &fallback,
                                             const AssistantOpenActions &actions);
// The row of a background task that finished, failed or stopped, read
// from its notice: "Background shell finished", its symbol, what it did
// (the summary, or the detail where the summary only says the report went
// to the agent), a line of its facts ("ran ls · 12k tokens · 3 tools ·
// 2m 5s"), and the output file a shell task offers with "Show Output": an
// absolute path that names a regular file when asked.
struct BackgroundTaskRow {
    static std::string title(const BackgroundTaskNotice &notice);
    static std::string symbolName(const BackgroundTaskNotice &notice);
    static std::optional<std::string> subtitle(const BackgroundTaskNotice &notice);
    static std::optional<std::string> statsLine(const BackgroundTaskNotice &notice);
    static std::optional<std::string> outputURL(const BackgroundTaskNotice &notice);
};

// A finding's location as its row shows it ("file" or "file:line"), the
// link its click opens ("file" or "file#L<line>"), and its tags in order:
// category, verdict, outcome.
QString findingLocation(const Finding &finding);
std::string findingLink(const Finding &finding);
struct FindingTag {
    QString text;
    QColor colour;
};
std::vector<FindingTag> findingTags(const Finding &finding, bool dark);

// The failure row's parts, for its tests.
struct FailureLine {
    enum class Case { Error, UsageLimit, Interrupted };
    Case kind = Case::Error;
    QString heading;
    // "Resets Tue 3:45 PM": while the reset lies ahead and the text names none.
    std::optional<QString> resets;
    std::optional<QString> availableResets;
    bool resume = false;
    bool details = true;
};
FailureLine failureLine(const TurnFailure &failure, const std::string &messageID, const AssistantOpenActions &open, Date now);
QColor failureInk(FailureLine::Case kind, bool dark);

} // namespace tamb
