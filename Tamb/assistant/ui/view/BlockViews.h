#pragma once

#include "assistant/ui/view/BlockView.h"
#include "assistant/ui/view/StepMotion.h"
#include "richtext/AttrString.h"

#include <QColor>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamb {

class ChatMessage;

// What the transcript keeps of a row's motion between rebuilds of its
// view: the live step line of a group and the ink of a step header.
struct BlockMotionStore {
    std::unordered_map<std::string, std::shared_ptr<StepLabelState>> labels;
    std::unordered_map<std::string, std::shared_ptr<RunningHeaderState>> headers;
};

// The language's file extension for a fence tag: none for no tag; a known
// alias's extension ("python" gives "py"); else the tag lower-cased.
std::optional<std::string> fenceLanguageExtension(const std::optional<std::string> &language);

// A snippet in the syntax theme's plain colour, monospaced at `size`.
AttrString snippetPlainText(const QString &code, bool dark, double size);
// A diff snippet: added, removed and hunk lines in their inks (the plain
// text past 40,000 units).
AttrString snippetDiffText(const QString &code, bool dark, double size);

// A read's lines with their numbers: the tool's numbering taken off, a
// carriage return before each line break dropped.
struct ReadLines {
    std::vector<std::string> numbers;
    QString text;
};
ReadLines readLines(const std::string &content);

// The view of a block, or none where the canvas draws the block itself
// (prose, reasoning bodies, seams, images). `motion` keeps the steps'
// state between rebuilds.
std::shared_ptr<AssistantBlockView> makeAssistantBlockView(const MessageBlock &block, const ChatMessage &message, const BlockViewContext &context,
                                                           BlockMotionStore &motion);

// The failure row's parts, for its tests.
struct FailureLine {
    enum class Case { Error, UsageLimit, Interrupted };
    Case kind = Case::Error;
    QString heading;
    std::optional<QString> availableResets;
    bool resume = false;
    bool details = true;
};
FailureLine failureLine(const TurnFailure &failure, const std::string &messageID, const AssistantOpenActions &open);
QColor failureInk(FailureLine::Case kind, bool dark);

} // namespace tamb
