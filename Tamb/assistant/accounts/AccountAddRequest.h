#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Observable.h"

namespace tamb {

// A request to add an account, raised by the assistant page's "Add
// Provider…" menu and taken by the part of the page that carries it out,
// with the two accounts sections' busy flags that keep the menu disabled
// during a sign-in or naming step. One per page; main thread only.
class AccountAddRequest {
public:
    enum class Kind { ClaudeAccount, ClaudeCommand, CodexAccount };

    const std::optional<Kind> &pending() const { return m_pending; }
    bool claudeIsBusy() const { return m_claudeBusy; }
    bool codexIsBusy() const { return m_codexBusy; }
    bool isBusy() const { return m_claudeBusy || m_codexBusy; }

    // Each tells only of a change: the same value again notifies nobody.
    void setPending(std::optional<Kind> kind);
    void setClaudeIsBusy(bool busy);
    void setCodexIsBusy(bool busy);
    // The pending request when it is one of `kinds`, which is then no longer
    // pending; otherwise none, and the request stays for its own taker.
    std::optional<Kind> take(std::initializer_list<Kind> kinds);

    Signal<> pendingChanged;
    Signal<> busyChanged;

private:
    std::optional<Kind> m_pending;
    bool m_claudeBusy = false;
    bool m_codexBusy = false;
};

// A chat's request to sign one account in (its "/login"), taken by the
// accounts page once it shows, which starts that account's sign-in as its
// "Sign In…" does. One for the application; main thread only.
class AccountSignInRequest {
public:
    static AccountSignInRequest &shared();
    const std::optional<std::string> &pending() const { return m_pending; }
    // A newer request replaces one not yet taken.
    void request(std::string accountID);
    // The pending account, which is then no longer pending.
    std::optional<std::string> take();
    Signal<> pendingChanged;

private:
    std::optional<std::string> m_pending;
};

// The width the accounts rows give their status column, from the least room
// any row reported (+infinity without rows): clamped to 184…296 points
// when finite and above 0, else 0 (each row sizes its column itself).
double accountTrailingWidth(double combinedRoom);
inline constexpr double accountTrailingMinimum = 184;
inline constexpr double accountTrailingMaximum = 296;

} // namespace tamb
