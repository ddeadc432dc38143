#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace tamb {

// Secrets the user gives the application, kept in the desktop's Secret
// Service (the login keyring) as items with the attributes
// service = "org.tamb.assistant" and account = the caller's key. Never in
// the defaults store or any plain file. Blocking calls over D-Bus; any thread.
inline constexpr std::string_view kKeychainService = "org.tamb.assistant";

// The stored text; nothing when there is no item, the keyring is locked or
// unreachable, or the stored bytes are not valid UTF-8.
std::optional<std::string> keychainRead(const std::string &account);

// As keychainRead, but a keyring that could not be asked (unreachable,
// locked, refused) is an error rather than "no item", so a caller that
// remembers the answer does not remember a passing fault as "nothing stored".
Result<std::optional<std::string>> keychainLookup(const std::string &account);

// Stores `value` for `account`, replacing the item's secret when one exists
// (one item per account). An empty value deletes the item. Every failure,
// deletes included, comes back as an error: the caller must not assume the
// secret was saved.
Result<void> keychainWrite(const std::string &value, const std::string &account);

} // namespace tamb
