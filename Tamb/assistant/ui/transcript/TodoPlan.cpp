#include "assistant/ui/transcript/TodoPlan.h"

#include "foundation/JSONValue.h"

#include <algorithm>
#include <map>
#include <string>

namespace tamb {

namespace {

// A missing, empty or unknown status reads as Pending, so an item is never dropped for its status.
TodoItem::Status statusOfAgentText(std::string_view status)
{
    if (status == "completed") return TodoItem::Status::Completed;
    if (status == "in_progress") return TodoItem::Status::InProgress;
    return TodoItem::Status::Pending;
}

// The task id a TaskCreate result announces: the digits right after its
// first "#".
std::optional<std::string> createdTaskID(std::string_view result)
{
    // For "Task #12 created" the hash is at 5 and the digits end at 8, giving "12". A first "#"
    // without digits gives none, even if a later one has some.
    const size_t hash = result.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    size_t end = hash + 1;
    while (end < result.size() && result[end] >= '0' && result[end] <= '9') ++end;
    if (end == hash + 1) return std::nullopt;
    return std::string(result.substr(hash + 1, end - hash - 1));
}

} // namespace

std::optional<std::vector<TodoItem>> todosFromTodoWrite(const JSONValue &input)
{
    const JSONValue *todos = input.isObject() ? input.find("todos") : nullptr;
    if (!todos || !todos->isArray()) return std::nullopt;
    std::vector<TodoItem> items;
    // Each item's text is the input's own string, shared, not copied.
    for (const JSONValue &todo : *todos->asArray()) {
        const JSONValue *content = todo.isObject() ? todo.find("content") : nullptr;
        if (!content || !content->isString() || content->asStringView()->empty()) continue;
        const JSONValue *status = todo.find("status");
        items.push_back({TodoText::of(*content), statusOfAgentText(status ? status->asStringView().value_or("") : "")});
    }
    if (items.empty()) return std::nullopt;
    return items;
}

std::optional<std::vector<TodoItem>> planFromToolUses(const std::vector<ContentBlock> &blocks)
{
    // Only a task's creation reads a result: without one, the results are
    // not gathered (a turn of thousands of other calls pays nothing here).
    const bool creates = std::any_of(blocks.begin(), blocks.end(), [](const ContentBlock &block) {
        const auto *use = block.as<ContentBlock::ToolUse>();
        return use && use->name == "TaskCreate";
    });
    // The map points at strings inside `blocks`, which stay put for the whole call. A later result
    // for the same call id replaces the earlier one.
    std::map<std::string, const std::string *, std::less<>> results;
    if (creates)
        for (const ContentBlock &block : blocks)
            if (const auto *result = block.as<ContentBlock::ToolResult>()) results[result->toolUseID] = &result->content.str();

    std::optional<std::vector<TodoItem>> written;
    std::vector<std::string> order;
    std::map<std::string, std::string> subjects;
    std::map<std::string, TodoItem::Status> statuses;
    // Tasks keep the order in which their ids were first mentioned, and a repeated id is not
    // listed twice.
    const auto list = [&](const std::string &id) {
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    };
    for (const ContentBlock &block : blocks) {
        const auto *use = block.as<ContentBlock::ToolUse>();
        if (!use) continue;
        if (use->name == "TodoWrite") {
            if (auto plan = todosFromTodoWrite(use->input)) written = std::move(plan);
        } else if (use->name == "TaskCreate") {
            const auto result = results.find(use->id);
            if (result == results.end()) continue;
            const std::optional<std::string> id = createdTaskID(*result->second);
            if (!id) continue;
            list(*id);
            subjects[*id] = use->input.string("subject").value_or("Task " + *id);
            // emplace keeps a status that an earlier TaskUpdate already set for this id, where
            // assignment would reset it to Pending.
            statuses.emplace(*id, TodoItem::Status::Pending);
        } else if (use->name == "TaskUpdate") {
            const std::optional<std::string> id = use->input.string("taskId");
            if (!id) continue;
            // The id is listed even without a status or a known creation; such a task "7" shows as
            // "Task 7", Pending.
            list(*id);
            if (auto status = use->input.string("status")) statuses[*id] = statusOfAgentText(*status);
        }
    }
    // A written list wins over the tasks wherever in the turn it stood.
    if (written) return written;
    if (order.empty()) return std::nullopt;
    std::vector<TodoItem> items;
    for (const std::string &id : order) {
        const auto subject = subjects.find(id);
        const auto status = statuses.find(id);
        items.push_back({subject != subjects.end() ? subject->second : "Task " + id,
                         status != statuses.end() ? status->second : TodoItem::Status::Pending});
    }
    return items;
}

} // namespace tamb
