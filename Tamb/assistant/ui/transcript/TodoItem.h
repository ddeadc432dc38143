#pragma once

#include "foundation/JSONValue.h"

#include <ostream>
#include <string>
#include <string_view>

namespace tamb {

// A to-do's text, held as a JSON string value: an item read out of a
// tool's input takes the input's own string (a long string is one block
// that the value's copies share), so a plan of thousands of items holds
// its texts once, in the input, not again in its items. Reads as a
// string_view; immutable but for assignment.
class TodoText {
public:
    TodoText() = default;
    TodoText(std::string text) : m_value(std::move(text)) {}
    TodoText(std::string_view text) : m_value(text) {}
    TodoText(const char *text) : m_value(text) {}
    // A string value's text, its bytes shared with it; any other value
    // reads as empty.
    static TodoText of(const JSONValue &value)
    {
        TodoText text;
        if (value.isString()) text.m_value = value;
        return text;
    }

    std::string_view view() const { return m_value.asStringView().value_or(std::string_view()); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    bool empty() const { return view().empty(); }
    std::size_t size() const { return view().size(); }
    // The text as the JSON string value it is held in.
    const JSONValue &json() const { return m_value; }

    friend bool operator==(const TodoText &a, const TodoText &b) { return a.view() == b.view(); }
    friend bool operator==(const TodoText &a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const TodoText &a, const std::string &b) { return a.view() == b; }
    friend bool operator==(const TodoText &a, const char *b) { return a.view() == b; }
    friend std::ostream &operator<<(std::ostream &out, const TodoText &text) { return out << text.view(); }

private:
    JSONValue m_value{std::string_view()};
};

// One line of the agent's to-do plan.
struct TodoItem {
    enum class Status { Pending, InProgress, Completed };
    TodoText text;
    Status status = Status::Pending;
    friend bool operator==(const TodoItem &, const TodoItem &) = default;
};

} // namespace tamb
