// The default account's drag: which rows may take it, the marked text it
// carries, and what a drop does with that text.

#include "assistant/accounts/AccountDefaultDrag.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// An empty signedOut means the state is unknown, which the rule treats differently from both true
// and false.
AssistantAccount account(std::string id, std::optional<bool> signedOut, std::optional<std::string> command = std::nullopt)
{
    AssistantAccount made;
    made.id = std::move(id);
    made.signedOut = signedOut;
    made.command = std::move(command);
    return made;
}

TEST(AccountDefaultDrag, WhichRowsMayTakeTheDefault)
{
    struct Row {
        const char *name;
        AssistantAccount account;
        bool isDefault;
        bool isSignedIn;
        bool takes;
    };
    // Each row isolates one part of the rule. The current default never takes itself; a runner
    // with a real command qualifies even when signed out, but a command of blanks does not make
    // one. For the rest, signedOut true refuses even if isSignedIn is true. With the state
    // unknown, the primary login qualifies while another account needs isSignedIn.
    const Row rows[] = {
        {"the default itself, even a runner", account("work", false, std::string("run {cwd}")), true, true, false},
        {"a signed-out runner", account("run", true, std::string("run {cwd}")), false, false, true},
        {"a blank command is no runner", account("blank", true, std::string("  \n")), false, true, false},
        {"a signed-out account", account("org", true), false, true, false},
        {"the primary login, state unknown", account("primary", std::nullopt), false, false, true},
        {"a signed-out primary login", account("primary", true), false, true, false},
        {"an account signed in", account("org", false), false, true, true},
        {"an account not signed in", account("org", std::nullopt), false, false, false},
    };
    for (const Row &row : rows) EXPECT_EQ(accountRowCanTakeDefault(row.account, row.isDefault, row.isSignedIn), row.takes) << row.name;
}

TEST(AccountDefaultDrag, ADropTakesAnyMarkedTextForItsOwnRow)
{
    EXPECT_EQ(AccountDefaultDropDelegate::payload("abc"), "tamb-default-account:abc");
    EXPECT_EQ(defaultAccountDragPrefix.size(), 21u);
    // Texts without the prefix are passed over, and the first marked one wins.
    EXPECT_EQ(AccountDefaultDropDelegate::payloadID({"plain", "tamb-default-account:x", "tamb-default-account:y"}), "x");
    // The bare prefix is still marked text: its id is empty, which differs from finding no id.
    EXPECT_EQ(AccountDefaultDropDelegate::payloadID({"tamb-default-account:"}), "");
    // The prefix must match exactly from the first character; a leading space or other letter case
    // makes it plain text.
    EXPECT_FALSE(AccountDefaultDropDelegate::payloadID({" tamb-default-account:x", "TAMB-DEFAULT-ACCOUNT:x"}));
    EXPECT_FALSE(AccountDefaultDropDelegate::payloadID({}));

    int made = 0;
    std::vector<bool> targets;
    // Both callbacks only record, so the order and number of highlight changes and defaults made
    // can be compared afterwards.
    AccountDefaultDropDelegate delegate{true, [&](bool on) { targets.push_back(on); }, [&] { ++made; }};
    EXPECT_TRUE(delegate.validateDrop(true));
    EXPECT_FALSE(delegate.validateDrop(false)) << "only text";
    delegate.dropEntered();
    // An id that exists nowhere still makes this row the default.
    EXPECT_TRUE(delegate.performDrop(std::string("tamb-default-account:nobody")));
    EXPECT_EQ(made, 1);
    // Plain text is accepted and changes nothing; no text is refused.
    EXPECT_TRUE(delegate.performDrop(std::string("hello")));
    EXPECT_FALSE(delegate.performDrop(std::nullopt));
    EXPECT_EQ(made, 1);
    // The one true comes from dropEntered() and the three false values from the three drops, the
    // refused one included. validateDrop() adds nothing.
    EXPECT_EQ(targets, (std::vector<bool>{true, false, false, false})) << "every drop clears the faded pill first";

    const AccountDefaultDropDelegate refusing{false, nullptr, nullptr};
    EXPECT_FALSE(refusing.validateDrop(true)) << "a row that cannot take the default refuses the drag";
}

} // namespace
} // namespace tamb
