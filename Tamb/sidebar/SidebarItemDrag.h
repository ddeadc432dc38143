#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "assistant/config/SkillDrag.h"

namespace tamb {

// A sidebar row dragged onto the panes: a chat, a run task or a skill, each
// one JSON object under its own drag type. Drop targets register
// `pasteboardTypes` and decode with `fromDragData`.
struct AssistantSessionDrag {
    std::string conversationID;
    std::string title;
    friend bool operator==(const AssistantSessionDrag &, const AssistantSessionDrag &) = default;
};
struct RunTaskDrag {
    std::string taskID;
    std::string title;
    friend bool operator==(const RunTaskDrag &, const RunTaskDrag &) = default;
};

struct SidebarItemDrag {
    std::variant<AssistantSessionDrag, RunTaskDrag, SkillDrag> payload;

    static constexpr std::array<std::string_view, 3> pasteboardTypes{"org.tamb.assistant-session", "org.tamb.run-task",
                                                                      "org.tamb.skill"};
    // Reads the drag's data by type, in the order above, and answers the
    // first that decodes and carries this process's drag token (a payload
    // of another process counts as none); none when none does. Nothing is
    // reported.
    static std::optional<SidebarItemDrag> fromDragData(const std::function<std::optional<std::string>(std::string_view type)> &data);
    // The JSON object a list writes under its type, with the token.
    static std::string encode(const SidebarItemDrag &drag);
    static std::string_view typeOf(const SidebarItemDrag &drag);

    // A sidebar row drag is under way (the chat and task lists set it), so
    // drop catchers take the pointer though no button is reported down.
    // Main thread only.
    static bool dragActive;
};

} // namespace tamb
