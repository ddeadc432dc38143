#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/accounts/AssistantAccount.h"

namespace tamb {

// The default account moves by dragging its "Default" pill onto another
// account's row. The drag carries this prefix and the account's id as plain
// text; the text is only a marker: a drop makes the row it lands on the
// default, whatever id it names.
inline constexpr std::string_view defaultAccountDragPrefix = "tamb-default-account:";

// What an account row's drop target needs of the row, and what it does.
struct AccountDefaultDropDelegate {
    // Whether this row may become the default by a drop.
    bool canTake = false;
    // True while a drag is over the row, false once it leaves or drops.
    std::function<void(bool)> targeted;
    // Makes the row's own account the default.
    std::function<void()> setDefault;

    // The pill's payload for an account.
    static std::string payload(const std::string &accountID);
    // The text after the prefix in the first string that has it.
    static std::optional<std::string> payloadID(const std::vector<std::string> &strings);

    // A drag that carries text is taken only by a row that may take it.
    bool validateDrop(bool carriesText) const { return canTake && carriesText; }
    void dropEntered() const;
    void dropExited() const;
    // Accepted whenever there is text at all; only a marked text changes
    // the default.
    bool performDrop(const std::optional<std::string> &text) const;
};

// Whether an account's row may take the default: never the default itself;
// a command runner always; a signed-out account never; the primary login,
// or else an account signed in.
bool accountRowCanTakeDefault(const AssistantAccount &account, bool isDefault, bool isSignedIn);

} // namespace tamb
