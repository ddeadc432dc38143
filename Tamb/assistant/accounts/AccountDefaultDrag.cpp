/*
 * Writes and recognises the marked drag text, runs the row's callbacks as a drag enters, leaves or
 * drops, and decides which rows may take the default.
 */
#include "assistant/accounts/AccountDefaultDrag.h"

namespace tamb {

std::string AccountDefaultDropDelegate::payload(const std::string &accountID) { return std::string(defaultAccountDragPrefix) + accountID; }

std::optional<std::string> AccountDefaultDropDelegate::payloadID(const std::vector<std::string> &strings)
{
    for (const std::string &text : strings)
        if (std::string_view(text).starts_with(defaultAccountDragPrefix)) return text.substr(defaultAccountDragPrefix.size());
    return std::nullopt;
}

void AccountDefaultDropDelegate::dropEntered() const
{
    if (targeted) targeted(true);
}

void AccountDefaultDropDelegate::dropExited() const
{
    if (targeted) targeted(false);
}

bool AccountDefaultDropDelegate::performDrop(const std::optional<std::string> &text) const
{
    // The highlight goes off before the text is looked at, so a refused drop clears it too.
    if (targeted) targeted(false);
    if (!text) return false;
    if (payloadID({*text}) && setDefault) setDefault();
    return true;
}

bool accountRowCanTakeDefault(const AssistantAccount &account, bool isDefault, bool isSignedIn)
{
    if (isDefault) return false;
    // Tested before the signed-out flag, so a command runner passes even with signedOut set. An
    // unset flag counts as not signed out.
    if (account.hasRunnerCommand()) return true;
    if (account.signedOut.value_or(false)) return false;
    if (account.isPrimary()) return true;
    return isSignedIn;
}

} // namespace tamb
