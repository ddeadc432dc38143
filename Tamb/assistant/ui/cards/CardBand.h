#pragma once

#include "assistant/ui/chatview/ChatChromeMetrics.h"

#include <compare>
#include <map>
#include <optional>
#include <string>

namespace tamb {

// The key of one card in a chat's band of cards above the composer; the
// band also keeps each card's measured height under it. The kinds are in
// the band's order, top to bottom (only a plan approval goes below the
// suggestion), so keys sort as the cards stack.
struct BandCard {
    enum class Kind { Permission, Question, SignIn, OutdatedCLI, StaleCLI, Error, Suggestion };
    Kind kind = Kind::Error;
    std::string id; // the request's, question's or suggestion's id; empty otherwise

    static BandCard permission(std::string id) { return {Kind::Permission, std::move(id)}; }
    static BandCard question(std::string id) { return {Kind::Question, std::move(id)}; }
    static BandCard suggestion(std::string id) { return {Kind::Suggestion, std::move(id)}; }
    static BandCard signIn() { return {Kind::SignIn, {}}; }
    static BandCard outdatedCLI() { return {Kind::OutdatedCLI, {}}; }
    static BandCard staleCLI() { return {Kind::StaleCLI, {}}; }
    static BandCard error() { return {Kind::Error, {}}; }

    bool isPrompt() const { return kind == Kind::Permission || kind == Kind::Question; }
    bool isFixed() const
    {
        return kind == Kind::SignIn || kind == Kind::OutdatedCLI || kind == Kind::StaleCLI || kind == Kind::Suggestion;
    }
    friend auto operator<=>(const BandCard &, const BandCard &) = default;
};

using BandCardHeights = std::map<BandCard, double>;

// How the band's height is shared: the fixed cards (sign-in, outdated and
// stale agent, suggestion) always get their measured height; the prompt
// cards (permission, question) and the error card split what is left.
namespace CardBandBudget {
inline constexpr double errorChrome = 26;
inline constexpr double errorTextCeiling = 120;

double fixedHeight(const BandCardHeights &heights);
// The most a permission or question card may take: the room left by the
// fixed cards and the error card, less what each other prompt card holds
// (its height, but at most half the room).
double promptCeiling(const BandCard &card, const BandCardHeights &heights, double budget);
} // namespace CardBandBudget

// The band's height budget: what the screen leaves under its top inset once
// the composer and the pill row have their reserve; before the screen is
// measured (availableHeight ≤ 0) a fixed budget. A plan approval first in
// line takes the composer's place and gets its reserve too, less the 8
// points of bottom padding the chrome then gains.
double cardBandMaximum(double availableHeight, double topInset, bool planApprovalFirst);

// The error card's text cap: an equal share of what the fixed cards leave,
// between the error card and each pending prompt card, less the error
// card's own chrome, at most errorTextCeiling.
double errorTextMaximum(double bandMaximum, const BandCardHeights &heights, bool permissionPending, bool questionPending);

} // namespace tamb
