#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/codex/CodexConversations.h"
#include "foundation/Date.h"
#include "foundation/Uuid.h"

namespace tamb {

enum class AssistantStateTint;

// One row of the chat list: a section heading or a chat. The pane builds
// the whole list afresh on every change; the list compares it with the one
// it shows to decide between nothing, an in-place refresh and a reload.
struct AssistantSessionRow {
    struct Header {
        std::string title;
        friend bool operator==(const Header &, const Header &) = default;
    };
    // An open chat, by its tab's id (two tab objects with one id are equal).
    struct OpenTab {
        Uuid tabID;
        friend bool operator==(const OpenTab &, const OpenTab &) = default;
    };
    // A stored chat of the Recent list (shown under Bookmarked or Recent).
    struct Recent {
        std::string conversationID;
        friend bool operator==(const Recent &, const Recent &) = default;
    };
    using Codex = CodexConversationReference;
    using Kind = std::variant<Header, OpenTab, Recent, Codex>;

    Kind kind;
    std::string title;
    std::optional<std::string> detail;
    bool active = false;
    std::optional<AssistantStateTint> tint;
    bool shimmering = false;
    bool bookmarked = false;
    bool showsBookmark = false;
    bool forkable = true;
    bool titleIsTyped = false;
    bool showsAdd = false;
    bool collapsible = false;
    bool collapsed = false;

    AssistantSessionRow() = default;
    explicit AssistantSessionRow(Kind rowKind) : kind(std::move(rowKind)) {}

    bool isHeader() const { return std::holds_alternative<Header>(kind); }
    const Header *header() const { return std::get_if<Header>(&kind); }
    const OpenTab *openTab() const { return std::get_if<OpenTab>(&kind); }
    const Recent *recent() const { return std::get_if<Recent>(&kind); }
    const Codex *codex() const { return std::get_if<Codex>(&kind); }

    // "h:", "o:", "r:" or "c:" and the payload: the row's identity (folds,
    // the row under rename, outline items).
    std::string id() const;
    // Same as `id` except "t:" for open tabs: what the list remembers of a
    // chat's look across changes.
    std::string rowKey() const;

    friend bool operator==(const AssistantSessionRow &, const AssistantSessionRow &) = default;

    // The list with every heading's `collapsed` false.
    static std::vector<AssistantSessionRow> foldNeutral(std::vector<AssistantSessionRow> rows);
    // foldNeutral(a) == foldNeutral(b), without the copies.
    static bool foldNeutralEqual(const std::vector<AssistantSessionRow> &a, const std::vector<AssistantSessionRow> &b);
    // Equal apart from `active` and `collapsed`.
    static bool structurallyEqual(const std::vector<AssistantSessionRow> &a, const std::vector<AssistantSessionRow> &b);
    // rowKey -> previous title, for open chats whose typed title changed
    // from one non-empty text to another.
    static std::map<std::string, std::string> titleFades(const std::vector<AssistantSessionRow> &current,
                                                         const std::vector<AssistantSessionRow> &next);
    enum class Ink { Plain, Attention, Live };
    Ink ink() const;
    // rowKey -> previous ink, for rows whose ink changed.
    static std::map<std::string, Ink> inkChanges(const std::vector<AssistantSessionRow> &current,
                                                 const std::vector<AssistantSessionRow> &next);
};


std::ostream &operator<<(std::ostream &out, const AssistantSessionRow &row);

} // namespace tamb
