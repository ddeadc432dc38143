#pragma once

#include <optional>
#include <vector>

#include "assistant/model/ContentBlock.h"
#include "assistant/ui/transcript/TodoItem.h"

namespace tamb {

class JSONValue;

// The plan one "TodoWrite" input sets: its "todos" with non-empty content,
// in order; nothing when none is usable.
std::optional<std::vector<TodoItem>> todosFromTodoWrite(const JSONValue &input);

// The plan at the end of a turn: its last usable TodoWrite list, else the
// tasks its TaskCreate and TaskUpdate calls made (ids read from the
// creates' results), else nothing.
std::optional<std::vector<TodoItem>> planFromToolUses(const std::vector<ContentBlock> &blocks);

} // namespace tamb
