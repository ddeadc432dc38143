#include "assistant/ui/transcript/MessageBlock.h"

namespace tamb {

std::string MessageBlock::rowKey() const
{
    switch (kind()) {
    case Kind::Seam: return std::string(as<Seam>()->seam.name());
    case Kind::BackgroundTask: return "backgroundTask";
    case Kind::PeerMessage: return "peerMessage";
    case Kind::Wakeup: return "wakeup";
    case Kind::Failure: return "failure";
    case Kind::ProseRun: return "proseRun";
    case Kind::Code: return "code";
    case Kind::StreamingTail: return "streamingTail";
    case Kind::StreamingCode: return "streamingCode";
    case Kind::Item: return "item:" + as<Item>()->item.rowKey();
    case Kind::ReasoningBody: return "reasoningBody";
    case Kind::DiffBody: return "diffBody";
    case Kind::ReadBody: return "readBody";
    case Kind::Group: {
        const Group &group = *as<Group>();
        bool live = false;
        for (const DisplayItem &member : group.members)
            if (const auto *tool = member.as<DisplayItem::Tool>(); tool && tool->running) live = true;
        return "group:" + std::to_string(group.ordinal) + ":" + std::to_string(group.members.size()) + ":" + (live ? "live" : "settled") + ":"
            + (group.members.empty() ? std::string() : group.members.front().rowKey());
    }
    case Kind::UserBubble: return "userBubble";
    case Kind::SummaryLine: return "summaryLine";
    case Kind::FindingsBody: return "findingsBody";
    }
    return "userBubble";
}

std::string_view rawValue(GroupBoxPosition position)
{
    switch (position) {
    case GroupBoxPosition::Only: return "only";
    case GroupBoxPosition::First: return "first";
    case GroupBoxPosition::Middle: return "middle";
    case GroupBoxPosition::Last: return "last";
    }
    return "only";
}

} // namespace tamb
