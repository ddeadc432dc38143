/*
 * Holds one pending request to add an account and one to sign an account in, until the part that
 * carries it out calls take. setPending, request and the busy setters emit their signals after the
 * value is stored, so a listener reads the new state.
 */
#include "assistant/accounts/AccountAddRequest.h"

#include "foundation/ChangedField.h"

#include <algorithm>
#include <cmath>

namespace tamb {

void AccountAddRequest::setPending(std::optional<Kind> kind)
{
    if (storeIfChanged(m_pending, kind)) pendingChanged.emit();
}

void AccountAddRequest::setClaudeIsBusy(bool busy)
{
    if (storeIfChanged(m_claudeBusy, busy)) busyChanged.emit();
}

void AccountAddRequest::setCodexIsBusy(bool busy)
{
    if (storeIfChanged(m_codexBusy, busy)) busyChanged.emit();
}

std::optional<AccountAddRequest::Kind> AccountAddRequest::take(std::initializer_list<Kind> kinds)
{
    if (!m_pending || std::find(kinds.begin(), kinds.end(), *m_pending) == kinds.end()) return std::nullopt;
    const Kind taken = *m_pending;
    // Clears through setPending, so pendingChanged fires here too; the kind was copied first
    // because m_pending is empty afterwards.
    setPending(std::nullopt);
    return taken;
}

AccountSignInRequest &AccountSignInRequest::shared()
{
    static AccountSignInRequest request;
    return request;
}

void AccountSignInRequest::request(std::string accountID)
{
    m_pending = std::move(accountID);
    pendingChanged.emit();
}

std::optional<std::string> AccountSignInRequest::take()
{
    std::optional<std::string> taken = std::move(m_pending);
    // A moved-from optional still counts as holding a value, so it must be reset.
    m_pending.reset();
    return taken;
}

double accountTrailingWidth(double combinedRoom)
{
    if (!std::isfinite(combinedRoom) || combinedRoom <= 0) return 0;
    return std::clamp(combinedRoom, accountTrailingMinimum, accountTrailingMaximum);
}

} // namespace tamb
