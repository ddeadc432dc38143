#pragma once

// What the transcript view's sources share: the budgets and spacings of
// its rows and the small texts it reads from blocks. Private to them.

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/GroupSummary.h"
#include "assistant/ui/transcript/MessageBlock.h"
#include "assistant/ui/transcript/TodoItem.h"
#include "assistant/ui/transcript/view/OwedTurns.h"
#include "foundation/view/QtString.h"

#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tamb {

namespace transcript_view_detail {

// Rows of a message with more text than this are built in a backfill step
// of their own, and a read's output this long is put together off the main
// thread before the backfill realises its row.
constexpr size_t heavyRowBytes = 256 * 1024;
// The most a reload or a live refresh spends measuring rows in one turn of
// the main loop; past it, a window of rows is measured and the backfill
// measures the others in steps of their own.
constexpr double measureBudgetMilliseconds = 20;
// The fewest rows left unmeasured for which a live refresh past its budget
// hands them over to a reload's window.
constexpr size_t liveWindowRows = 32;

// The text a message carries: its texts, thoughts and tool results.
inline size_t messageContentBytes(const ChatMessage &message)
{
    size_t bytes = 0;
    for (const ContentBlock &block : message.content()) {
        if (const auto *text = block.as<ContentBlock::Text>()) bytes += text->text.size();
        else if (const auto *thinking = block.as<ContentBlock::Thinking>()) bytes += thinking->text.size();
        else if (const auto *result = block.as<ContentBlock::ToolResult>()) bytes += result->content.size();
    }
    return bytes;
}
constexpr double cardBodyGap = 4;
// Above a queued message that is not the next in line, and above the
// status row under queued messages.
constexpr double queuedRowGap = 8;
constexpr double followTolerance = 16;
constexpr double glideSpan = 1.25;
constexpr double glideFloor = 12;


inline double monotonicSeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

inline std::string todoText(const std::vector<TodoItem> &items)
{
    std::string text;
    for (const TodoItem &item : items) {
        if (!text.empty()) text += '\n';
        switch (item.status) {
        case TodoItem::Status::Pending: text += "\xE2\x98\x90 "; break;
        case TodoItem::Status::InProgress: text += "\xE2\x97\x90 "; break;
        case TodoItem::Status::Completed: text += "\xE2\x98\x91 "; break;
        }
        text += item.text;
    }
    return text;
}

// `root`: the workspace's, where the files the calls name are placed.
inline std::string headerText(const MessageBlock &block, const std::string &root)
{
    if (const auto *group = block.as<MessageBlock::Group>()) return groupSummaryPhrase(group->members);
    const auto *single = block.as<MessageBlock::Item>();
    if (!single) return {};
    const DisplayItem &item = single->item;
    if (item.as<DisplayItem::Tool>() || item.as<DisplayItem::Edit>() || item.as<DisplayItem::Read>() || item.as<DisplayItem::Thinking>()
        || item.as<DisplayItem::Findings>() || item.as<DisplayItem::Agent>()) {
        CardHeaderText header = cardHeaderText(item, root);
        // An empty subtitle leaves the title alone, without a blank after it.
        if (header.subtitle && header.subtitle->empty()) header.subtitle.reset();
        return header.line();
    }
    if (const auto *questions = item.as<DisplayItem::Questions>()) {
        std::string text;
        for (const AnsweredQuestion &question : questions->questions) {
            if (!text.empty()) text += '\n';
            text += question.question + "  " + (question.chosen.empty() ? std::string("Skipped") : question.chosen.front());
        }
        return text;
    }
    return item.rowKey();
}

inline bool holdsRunningTool(const MessageBlock &block)
{
    const auto running = [](const DisplayItem &item) {
        const auto *tool = item.as<DisplayItem::Tool>();
        return tool && tool->running;
    };
    if (const auto *single = block.as<MessageBlock::Item>()) return running(single->item);
    if (const auto *group = block.as<MessageBlock::Group>())
        return std::any_of(group->members.begin(), group->members.end(), running);
    return false;
}

inline bool isCardBlock(const MessageBlock &block)
{
    if (block.as<MessageBlock::Group>()) return true;
    const auto *single = block.as<MessageBlock::Item>();
    if (!single) return false;
    switch (single->item.kind()) {
    case DisplayItem::Kind::Thinking:
    case DisplayItem::Kind::Tool:
    case DisplayItem::Kind::Edit:
    case DisplayItem::Kind::Read:
    case DisplayItem::Kind::Findings:
    case DisplayItem::Kind::Agent: return true;
    default: return false;
    }
}

} // namespace transcript_view_detail
using namespace transcript_view_detail;

// Runs `work` with the view a turn of the main loop later, unless the view
// is gone by then: `self` is the view's own handle, held only weakly.
template <typename View, typename Work>
void aTurnLater(View &view, const std::shared_ptr<View *> &self, Work work)
{
    QTimer::singleShot(0, &view, [weak = std::weak_ptr<View *>(self), work = std::move(work)]() mutable {
        if (const auto alive = weak.lock(); alive && *alive) work(**alive);
    });
}

// The same, once however often it is asked for before that turn: the turn
// stands owed in `owed` until the work starts.
template <typename View, typename Work>
void onceATurnLater(View &view, OwedTurns &owed, OwedTurns::Turn turn, const std::shared_ptr<View *> &self, Work work)
{
    if (!owed.ask(turn)) return;
    aTurnLater(view, self, [owed = &owed, turn, work = std::move(work)](View &later) mutable {
        owed->runs(turn);
        work(later);
    });
}

} // namespace tamb
