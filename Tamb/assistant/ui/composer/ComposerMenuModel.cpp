/*
 * Decides which popup the draft opens and what its keys and clicks write back. The query is
 * derived afresh from draft and caret, activeMenu builds the rows from it, and handleKey or select
 * acts on the menu the caller passes back in. Both end in accept, which returns an Action for the
 * caller to apply. A closed popup is remembered by its query, so it stays closed for that text
 * alone; draftChanged must follow each change of the draft to reset the selection and drop that
 * memory.
 */
#include "assistant/ui/composer/ComposerMenuModel.h"

#include <algorithm>

#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "workspace-tools/FileMention.h"

namespace tamb {

namespace {

// The draft is one word after a "/" or "$".
bool isSlashDraft(const std::u16string &draft)
{
    if (draft.empty() || (draft[0] != u'/' && draft[0] != u'$')) return false;
    // A lone "/" or "$" passes too, since nothing follows it to fail the test.
    return std::none_of(draft.begin() + 1, draft.end(), [](char16_t c) { return isWhiteSpace(c, WhiteSpace::Unicode); });
}

} // namespace

std::optional<std::string> ComposerMenuModel::menuQuery(const std::u16string &draft, size_t caret)
{
    if (isSlashDraft(draft)) return utf8FromUtf16(draft);
    if (const std::optional<MentionQuery> mention = mentionQueryBeforeCaret(draft, caret)) return "@" + utf8FromUtf16(mention->query);
    return std::nullopt;
}

std::optional<ComposerMenu> ComposerMenuModel::activeMenu(const std::u16string &draft, size_t caret,
                                                          const std::vector<SlashCommand> &commands,
                                                          const std::vector<std::string> &recent) const
{
    // When both sides are empty they compare equal and this returns early, which loses nothing:
    // without a query there is no menu.
    if (m_dismissedForQuery == menuQuery(draft, caret)) return std::nullopt;
    if (isSlashDraft(draft)) {
        const std::string prefix = draft[0] == u'$' ? "$" : "/";
        ComposerMenu menu;
        menu.kind = ComposerMenu::Kind::Slash;
        menu.slash = SlashCommandRanking::rank(commands, utf8FromUtf16(draft.substr(1)), recent, prefix);
        if (menu.slash.empty()) return std::nullopt;
        return menu;
    }
    if (mentionQueryBeforeCaret(draft, caret) && !m_mentionRows.empty()) {
        ComposerMenu menu;
        menu.kind = ComposerMenu::Kind::Mention;
        menu.mentions = m_mentionRows;
        return menu;
    }
    return std::nullopt;
}

int ComposerMenuModel::selectedIndex(size_t rowCount) const
{
    // Zero rows must leave before the clamp, whose upper bound would fall below its lower one.
    if (rowCount == 0) return 0;
    return std::clamp(m_menuIndex, 0, int(rowCount) - 1);
}

std::optional<ComposerMenuModel::Action> ComposerMenuModel::handleKey(ComposerMenuKey key, const std::optional<ComposerMenu> &menu,
                                                                      const std::u16string &draft, size_t caret)
{
    // No value leaves the key to the text input, while an empty Action means the key was used up.
    if (!menu || menu->count() == 0) return std::nullopt;
    const int count = int(menu->count());
    const int index = selectedIndex(menu->count());
    switch (key) {
    // Steps start from the clamped index and wrap around: with 3 rows, Up from row 0 gives (0 + 3
    // - 1) % 3 = 2.
    case ComposerMenuKey::Up: m_menuIndex = (index + count - 1) % count; return Action{};
    case ComposerMenuKey::Down: m_menuIndex = (index + 1) % count; return Action{};
    case ComposerMenuKey::Accept: return accept(index, *menu, draft, caret);
    case ComposerMenuKey::Escape: m_dismissedForQuery = menuQuery(draft, caret); return Action{};
    }
    return Action{};
}

ComposerMenuModel::Action ComposerMenuModel::select(int index, const std::optional<ComposerMenu> &menu, const std::u16string &draft,
                                                    size_t caret)
{
    if (!menu || index < 0 || size_t(index) >= menu->count()) return {};
    return accept(index, *menu, draft, caret);
}

void ComposerMenuModel::dismiss(const std::u16string &draft, size_t caret) { m_dismissedForQuery = menuQuery(draft, caret); }

void ComposerMenuModel::draftChanged(const std::u16string &draft, size_t caret)
{
    m_menuIndex = 0;
    // The closed query survives while some query remains: after Escape on "/a", typing "/ab" opens
    // the menu, and going back to "/a" hides it again.
    if (!menuQuery(draft, caret)) m_dismissedForQuery.reset();
}

ComposerMenuModel::Action ComposerMenuModel::accept(int index, const ComposerMenu &menu, const std::u16string &draft, size_t caret)
{
    Action action;
    if (index < 0 || size_t(index) >= menu.count()) return action;
    if (menu.kind == ComposerMenu::Kind::Slash) {
        const SlashCommand &command = menu.slash[size_t(index)].command;
        std::u16string next = (!draft.empty() && draft[0] == u'$') ? u"$" : u"/";
        next += utf16FromUtf8(command.name);
        if (command.argumentHint) next += u' ';
        m_menuIndex = 0;
        // The accepted name is itself a slash query, so it is marked closed to keep the popup from
        // reopening on it.
        m_dismissedForQuery = menuQuery(next, next.size());
        action.draft = std::move(next);
        return action;
    }
    // The range to replace is looked up again from draft and caret; if the mention is gone,
    // nothing is written and the nonce doesn't advance.
    const std::optional<MentionQuery> mention = mentionQueryBeforeCaret(draft, caret);
    if (!mention) return action;
    // A new nonce makes two otherwise identical edits compare unequal, so the second can be told
    // from a repeat of the first.
    ++m_editNonce;
    action.edit = ComposerEdit{m_editNonce, mention->location, mention->length,
                               utf16FromUtf8(mentionToken(menu.mentions[size_t(index)]) + " ")};
    m_menuIndex = 0;
    return action;
}

} // namespace tamb
