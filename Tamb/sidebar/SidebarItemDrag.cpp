#include "sidebar/SidebarItemDrag.h"

#include "foundation/DragToken.h"
#include "foundation/JSONValue.h"

namespace tamb {

bool SidebarItemDrag::dragActive = false;

namespace {

// A row's object, only when this process wrote it: another program's
// payload names chats, tasks and skills of ours it has no business with.
std::optional<JSONValue> object(const std::optional<std::string> &data)
{
    if (!data) return std::nullopt;
    Result<JSONValue> parsed = JSONValue::parseStrict(*data);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    if (parsed->string("processToken") != dragProcessToken()) return std::nullopt;
    return *parsed;
}

} // namespace

std::optional<SidebarItemDrag> SidebarItemDrag::fromDragData(const std::function<std::optional<std::string>(std::string_view type)> &data)
{
    if (auto value = object(data(pasteboardTypes[0]))) {
        auto id = value->string("conversationID");
        auto title = value->string("title");
        if (id && title) return SidebarItemDrag{AssistantSessionDrag{*id, *title}};
    }
    if (auto value = object(data(pasteboardTypes[1]))) {
        auto id = value->string("taskID");
        auto title = value->string("title");
        if (id && title) return SidebarItemDrag{RunTaskDrag{*id, *title}};
    }
    if (auto value = object(data(pasteboardTypes[2]))) {
        if (auto skill = SkillDrag::decoded(value->serialize())) return SidebarItemDrag{*skill};
    }
    return std::nullopt;
}

std::string_view SidebarItemDrag::typeOf(const SidebarItemDrag &drag) { return pasteboardTypes[drag.payload.index()]; }

std::string SidebarItemDrag::encode(const SidebarItemDrag &drag)
{
    JSONValue value = JSONValue::object();
    if (const auto *session = std::get_if<AssistantSessionDrag>(&drag.payload)) {
        value["conversationID"] = JSONValue(session->conversationID);
        value["title"] = JSONValue(session->title);
    } else if (const auto *task = std::get_if<RunTaskDrag>(&drag.payload)) {
        value["taskID"] = JSONValue(task->taskID);
        value["title"] = JSONValue(task->title);
    } else if (const auto *skill = std::get_if<SkillDrag>(&drag.payload)) {
        // The skill's own encoding, stamped with this process's token like
        // every other row so a drop here accepts it.
        value = JSONValue::parse(skill->encoded());
    }
    value["processToken"] = JSONValue(dragProcessToken());
    return value.serialize();
}

} // namespace tamb
