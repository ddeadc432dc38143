#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "assistant/config/SlashCommandRanking.h"

namespace tamb {

// The popup a composer shows while a slash command or an "@" mention is
// being typed: which list is open and its rows.
struct ComposerMenu {
    enum class Kind { Slash, Mention };
    Kind kind = Kind::Slash;
    std::vector<SlashCommandRanking::Ranked> slash;
    std::vector<std::string> mentions; // relative paths, best first
    size_t count() const { return kind == Kind::Slash ? slash.size() : mentions.size(); }
};

// A replacement for the composer's text input to apply once: `text` in
// place of `range` (UTF-16 units of the draft).
struct ComposerEdit {
    int nonce = 0;
    size_t location = 0;
    size_t length = 0;
    std::u16string text;
    friend bool operator==(const ComposerEdit &, const ComposerEdit &) = default;
};

enum class ComposerMenuKey { Up, Down, Accept, Escape };

// The composer's side of that popup: the query in the draft, the menu it
// opens, the selection, a close the user asked for, and what an accepted
// row writes. Derived from the draft and the caret on each call; holds
// only the selection, the closed query and the last mention rows. Plain
// values, main thread.
class ComposerMenuModel {
public:
    // "/" or "$" and the rest when the draft is one word after that
    // prefix; else "@" and the mention typed before the caret; else none.
    static std::optional<std::string> menuQuery(const std::u16string &draft, size_t caret);

    // The menu to show for the draft, with the chat's commands and the
    // recent command names; none while the user closed it for this query.
    std::optional<ComposerMenu> activeMenu(const std::u16string &draft, size_t caret, const std::vector<SlashCommand> &commands,
                                           const std::vector<std::string> &recent) const;
    // The highlighted row: the requested one clamped into the rows.
    int selectedIndex(size_t rowCount) const;

    // What a key or a click asks of the composer.
    struct Action {
        // The draft to set (a slash command accepted).
        std::optional<std::u16string> draft;
        // The edit to apply (a mention accepted).
        std::optional<ComposerEdit> edit;
    };
    // Acts on a key while `menu` shows; none when there is no menu (the key
    // is the input's then). An accept of a row outside the rows writes
    // nothing.
    std::optional<Action> handleKey(ComposerMenuKey key, const std::optional<ComposerMenu> &menu, const std::u16string &draft,
                                    size_t caret);
    // A click on row `index`: an accept of that row; nothing for a row
    // that is no longer there.
    Action select(int index, const std::optional<ComposerMenu> &menu, const std::u16string &draft, size_t caret);
    // The popup closed from outside (a click elsewhere).
    void dismiss(const std::u16string &draft, size_t caret);
    // After every change of the draft.
    void draftChanged(const std::u16string &draft, size_t caret);

    void setMentionRows(std::vector<std::string> rows) { m_mentionRows = std::move(rows); }
    const std::vector<std::string> &mentionRows() const { return m_mentionRows; }
    int menuIndex() const { return m_menuIndex; }
    void setMenuIndex(int index) { m_menuIndex = index; }
    const std::optional<std::string> &dismissedQuery() const { return m_dismissedForQuery; }

private:
    Action accept(int index, const ComposerMenu &menu, const std::u16string &draft, size_t caret);

    int m_menuIndex = 0;
    std::optional<std::string> m_dismissedForQuery;
    std::vector<std::string> m_mentionRows;
    int m_editNonce = 0;
};

} // namespace tamb
