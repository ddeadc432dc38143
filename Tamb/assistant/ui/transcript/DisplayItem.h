#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/ui/transcript/AnsweredQuestion.h"
#include "assistant/ui/transcript/Finding.h"
#include "assistant/ui/transcript/TodoItem.h"
#include "foundation/JSONValue.h"
#include "foundation/SharedString.h"
#include "git/diff/EditDiff.h"

namespace tamb {

// A text the copies of an item share: a tool's output of megabytes is held
// once however often its item is copied (the rows, the memo of settled
// items, a group's members). Reads as an optional string; immutable.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::nullopt_t) {}
    SharedText(std::string text) : m_text(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char *text) : SharedText(std::string(text)) {}
    SharedText(std::optional<std::string> text)
    {
        if (text) m_text = std::make_shared<const std::string>(std::move(*text));
    }
    // The same bytes as `text`, shared with it (a message's tool result).
    explicit SharedText(const SharedString &text)
        : m_text(text.shared() ? text.shared() : std::make_shared<const std::string>()) {}
    explicit operator bool() const { return bool(m_text); }
    bool has_value() const { return bool(m_text); }
    const std::string &operator*() const { return *m_text; }
    const std::string *operator->() const { return m_text.get(); }
    std::string value_or(const std::string &fallback) const { return m_text ? *m_text : fallback; }
    // The text, or an empty one when there is none.
    const std::string &text() const
    {
        static const std::string none;
        return m_text ? *m_text : none;
    }
    friend bool operator==(const SharedText &a, const SharedText &b)
    {
        return a.m_text == b.m_text || (a.m_text && b.m_text && *a.m_text == *b.m_text);
    }

private:
    std::shared_ptr<const std::string> m_text;
};

// A plan's items, shared by the copies of its item: a plan of thousands of
// to-dos is set as many rows, and the rows are copied at every refresh
// (the memo of built blocks, the view's rows), their items never. Reads as
// a vector; immutable.
class SharedTodos {
public:
    SharedTodos() = default;
    SharedTodos(std::vector<TodoItem> items) : m_items(std::make_shared<const std::vector<TodoItem>>(std::move(items))) {}
    SharedTodos(std::initializer_list<TodoItem> items) : SharedTodos(std::vector<TodoItem>(items)) {}
    const std::vector<TodoItem> &get() const
    {
        static const std::vector<TodoItem> none;
        return m_items ? *m_items : none;
    }
    operator const std::vector<TodoItem> &() const { return get(); }
    size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    std::vector<TodoItem>::const_iterator begin() const { return get().begin(); }
    std::vector<TodoItem>::const_iterator end() const { return get().end(); }
    const TodoItem &operator[](size_t index) const { return get()[index]; }
    friend bool operator==(const SharedTodos &a, const SharedTodos &b) { return a.m_items == b.m_items || a.get() == b.get(); }

private:
    std::shared_ptr<const std::vector<TodoItem>> m_items;
};

// An edit's diff, shared by the copies of its item: the item, its drawn
// body and the body's row hold one diff, whose lines (every unchanged line
// of an edit of thousands) are never copied. Reads as the diff; immutable.
class SharedEditDiff {
public:
    SharedEditDiff() = default;
    SharedEditDiff(EditDiff diff) : m_diff(std::make_shared<const EditDiff>(std::move(diff))) {}
    const EditDiff &get() const
    {
        static const EditDiff none;
        return m_diff ? *m_diff : none;
    }
    operator const EditDiff &() const { return get(); }
    const EditDiff *operator->() const { return &get(); }
    friend bool operator==(const SharedEditDiff &a, const SharedEditDiff &b) { return a.m_diff == b.m_diff || a.get() == b.get(); }

private:
    std::shared_ptr<const EditDiff> m_diff;
};

// What a tool item shows: its output, or a text of its input over its
// output with a blank line between (a command over what it printed, a
// message over its reply). The input's text is the call's own JSON string,
// held by a copy of that value (a long string's bytes are the block its
// copies share), and the output a shared text: showing the two together
// copies neither. Readers walk the pieces, or join them when they need one
// string (a copy, a fallback) and let the join go.
class ToolText {
public:
    // The pieces in order: the input's text, the blank line, the output;
    // a missing one left out. Valid while the text they came from lives.
    struct Pieces {
        std::array<std::string_view, 3> views{};
        size_t count = 0;
        const std::string_view *begin() const { return views.data(); }
        const std::string_view *end() const { return views.data() + count; }
        std::span<const std::string_view> span() const { return {views.data(), count}; }
    };

    ToolText() = default;
    ToolText(std::nullopt_t) {}
    ToolText(SharedText output) : m_output(std::move(output)) {}
    ToolText(std::string output) : m_output(std::move(output)) {}
    ToolText(const char *output) : m_output(output) {}
    ToolText(std::optional<std::string> output) : m_output(std::move(output)) {}
    // `head`, a JSON string, over `output`; the head alone without one.
    static ToolText over(JSONValue head, SharedText output)
    {
        ToolText text(std::move(output));
        if (head.isString()) text.m_head = std::move(head);
        return text;
    }

    explicit operator bool() const { return m_head.isString() || bool(m_output); }
    bool has_value() const { return bool(*this); }
    Pieces pieces() const
    {
        Pieces pieces;
        if (const auto head = m_head.asStringView()) {
            pieces.views[pieces.count++] = *head;
            if (m_output) pieces.views[pieces.count++] = "\n\n";
        }
        if (m_output) pieces.views[pieces.count++] = *m_output;
        return pieces;
    }
    // Bytes in all.
    size_t size() const
    {
        size_t size = 0;
        for (std::string_view piece : pieces()) size += piece.size();
        return size;
    }
    bool empty() const { return size() == 0; }
    // The pieces joined: made for the caller, kept by no item.
    std::string joined() const { return joinedPrefix(std::string::npos); }
    std::string value_or(const std::string &fallback) const { return *this ? joined() : fallback; }
    // The first `bytes` bytes (all of a shorter text), joined.
    std::string joinedPrefix(size_t bytes) const
    {
        std::string joined;
        joined.reserve(std::min(bytes, size()));
        for (std::string_view piece : pieces()) {
            if (joined.size() >= bytes) break;
            joined.append(piece.substr(0, bytes - joined.size()));
        }
        return joined;
    }
    // The output alone: the whole text when no input's text is over it.
    const SharedText &output() const { return m_output; }

    // Equal when both have a text and their joins are equal, or neither has one.
    friend bool operator==(const ToolText &a, const ToolText &b)
    {
        if (bool(a) != bool(b)) return false;
        const Pieces left = a.pieces(), right = b.pieces();
        size_t i = 0, j = 0, from = 0, to = 0; // the piece and the byte within it, each side
        for (;;) {
            while (i < left.count && from == left.views[i].size()) ++i, from = 0;
            while (j < right.count && to == right.views[j].size()) ++j, to = 0;
            if (i == left.count || j == right.count) return i == left.count && j == right.count;
            const size_t length = std::min(left.views[i].size() - from, right.views[j].size() - to);
            const std::string_view one = left.views[i].substr(from, length), other = right.views[j].substr(to, length);
            if (one.data() != other.data() && one != other) return false;
            from += length;
            to += length;
        }
    }

private:
    JSONValue m_head;
    SharedText m_output;
};

// The raw invocation a tool item keeps for its menus: the call's id, its
// input as the agent sent it, and its result with the error tags removed
// (nothing while the result is awaited). The result is the output its item
// shows when that is the same text: the two share it, so an output of
// megabytes is held once.
struct ToolCall {
    ToolCall() = default;
    ToolCall(std::string id, JSONValue callInput, SharedText result)
        : toolUseID(std::move(id)), input(std::move(callInput)), m_output(std::move(result)) {}

    std::string toolUseID;
    JSONValue input;
    std::optional<std::string_view> output() const
    {
        if (!m_output) return std::nullopt;
        return std::string_view(*m_output);
    }
    friend bool operator==(const ToolCall &a, const ToolCall &b)
    {
        return a.toolUseID == b.toolUseID && a.input == b.input && a.output() == b.output();
    }

private:
    SharedText m_output;
};

// One displayable unit of an assistant turn: a paragraph of prose, a
// thinking passage, one tool call with its outcome, an edit with its diff,
// a file read with its content, the plan, review findings, images, a
// sub-agent run or answered questions. Immutable value; main thread.
// File URLs are the text of a file: URL of an absolute path.
struct DisplayItem {
    // The order of the cases matters: keys and hashes switch on it.
    enum class Kind { Text, Thinking, Tool, Edit, Read, Todos, Findings, Image, Agent, AnsweredQuestion };

    struct Text {
        std::string text;
        friend bool operator==(const Text &, const Text &) = default;
    };
    struct Thinking {
        std::string text;
        friend bool operator==(const Thinking &, const Thinking &) = default;
    };
    struct Tool {
        std::string name;
        std::string title;
        std::optional<std::string> subtitle;
        ToolText result;
        bool isError = false;
        bool running = false;
        // Shared between the copies of the item: a reply's thousands of
        // tool items are copied at every refresh, their inputs never.
        std::shared_ptr<const ToolCall> call;
        friend bool operator==(const Tool &a, const Tool &b)
        {
            return a.name == b.name && a.title == b.title && a.subtitle == b.subtitle && a.result == b.result && a.isError == b.isError
                && a.running == b.running && (a.call == b.call || (a.call && b.call && *a.call == *b.call));
        }
    };
    struct Edit {
        std::string verb;
        std::string file;
        std::optional<std::string> url;
        SharedEditDiff diff;
        // The paths as the call gave them (one, or each file of a change of
        // several), for a header that says where they lie.
        std::vector<std::string> paths;
        friend bool operator==(const Edit &, const Edit &) = default;
    };
    struct Read {
        std::string file;
        std::string url;
        SharedText content; // a file of megabytes is held once, as a tool's output is
        // The path as the call gave it.
        std::string path;
        friend bool operator==(const Read &, const Read &) = default;
    };
    struct Todos {
        SharedTodos items;
        friend bool operator==(const Todos &, const Todos &) = default;
    };
    struct Findings {
        std::vector<Finding> findings;
        friend bool operator==(const Findings &, const Findings &) = default;
    };
    // The base64 data of consecutive images.
    struct Image {
        std::vector<std::string> images;
        friend bool operator==(const Image &, const Image &) = default;
    };
    struct Agent {
        std::optional<std::string> description;
        std::optional<std::string> kind;
        std::optional<std::string> result;
        bool running = false;
        friend bool operator==(const Agent &, const Agent &) = default;
    };
    struct Questions {
        std::vector<tamb::AnsweredQuestion> questions;
        friend bool operator==(const Questions &, const Questions &) = default;
    };

    std::variant<Text, Thinking, Tool, Edit, Read, Todos, Findings, Image, Agent, Questions> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template<class T> const T *as() const { return std::get_if<T>(&value); }
    template<class T> T *as() { return std::get_if<T>(&value); }
    bool isTool() const { return kind() == Kind::Tool; }
    // A tool, edit or read: what a group box gathers.
    bool isToolLike() const { return kind() == Kind::Tool || kind() == Kind::Edit || kind() == Kind::Read; }

    // The body drawn below an item's header when it is open.
    struct DrawnBody {
        struct Code {
            ToolText text; // a tool's output: its item's own
            friend bool operator==(const Code &, const Code &) = default;
        };
        struct Prose {
            std::string text;
            friend bool operator==(const Prose &, const Prose &) = default;
        };
        struct Diff {
            SharedEditDiff diff; // the item's own
            std::optional<std::string> url;
            friend bool operator==(const Diff &, const Diff &) = default;
        };
        struct Read {
            std::string url;
            SharedText content; // the item's own
            friend bool operator==(const Read &, const Read &) = default;
        };
        struct Findings {
            std::vector<Finding> findings;
            friend bool operator==(const Findings &, const Findings &) = default;
        };
        // What a sub-agent reported, as markdown; or, with `placeholder`,
        // the words that stand for a report not there.
        struct Report {
            std::string text;
            bool placeholder = false;
            friend bool operator==(const Report &, const Report &) = default;
        };
        std::variant<Code, Prose, Diff, Read, Findings, Report> value;
        template<class T> const T *as() const { return std::get_if<T>(&value); }
        friend bool operator==(const DrawnBody &, const DrawnBody &) = default;
    };

    // The item's stable key: equal items have equal keys, and a row keeps
    // its identity (open state, measurements) across rebuilds through it.
    std::string rowKey() const;
    std::optional<DrawnBody> drawnBody() const;

    friend bool operator==(const DisplayItem &, const DisplayItem &) = default;
};

// What the grouping step makes of display items: an item of its own, or a
// run of tool items shown in one collapsible box.
struct TranscriptEntry {
    struct Group {
        std::vector<DisplayItem> members;
        friend bool operator==(const Group &, const Group &) = default;
    };
    std::variant<DisplayItem, Group> value;
    const DisplayItem *item() const { return std::get_if<DisplayItem>(&value); }
    const Group *group() const { return std::get_if<Group>(&value); }
    friend bool operator==(const TranscriptEntry &, const TranscriptEntry &) = default;
};

// Moves the pending run into the entries and empties it: two or more tool,
// edit or read items become one group (followed by one image item holding
// the run's images, if any); a shorter run becomes one entry per item.
void flushPendingItems(std::vector<DisplayItem> &pending, std::vector<TranscriptEntry> &entries);

// A text as items: one text item, or, when it carries a findings report,
// the trimmed prose before it, a findings item and the trimmed prose after
// (empty prose dropped).
std::vector<DisplayItem> splitFindings(const std::string &text);

// Re-joins a sentence a tool call cut in two: a text, a run of tool, edit
// or read items, and a text that continues mid-sentence become the joined
// text followed by the run.
std::vector<DisplayItem> mendSplitSentences(std::vector<DisplayItem> items);
bool continuesSentence(std::string_view first, std::string_view second);

} // namespace tamb
