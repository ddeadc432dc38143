#pragma once

#include <string>

namespace tamb {

// One line of the agent's to-do plan.
struct TodoItem {
    enum class Status { Pending, InProgress, Completed };
    std::string text;
    Status status = Status::Pending;
    friend bool operator==(const TodoItem &, const TodoItem &) = default;
};

} // namespace tamb
