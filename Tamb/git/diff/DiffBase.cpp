/*
 * Turns a diff's baseline and staging side into their raw strings and back. Parsing and writing
 * have to change together, since the raw string also decides equality; a string that matches no
 * form yields nullopt.
 */
#include "git/diff/DiffBase.h"

#include "foundation/RawValues.h"

namespace tamb {

std::string_view rawValue(StagingSide side)
{
    return side == StagingSide::Unstaged ? "unstaged" : "staged";
}

std::optional<StagingSide> stagingSideFromRaw(std::string_view raw)
{
    return memberForRaw({StagingSide::Unstaged, StagingSide::Staged}, raw);
}

std::optional<DiffBase> DiffBase::fromRaw(std::string_view raw)
{
    if (raw == "head") return head();
    if (raw == "staging") return staging();
    if (raw == "branch") return branch();
    if (auto side = stagingSideFromRaw(raw)) return DiffBase::side(*side);
    constexpr std::string_view branchPrefix = "branch:", commitPrefix = "commit:";
    if (raw.starts_with(branchPrefix)) {
        // A prefix with nothing after it is refused, so "branch:" never becomes a branch with an
        // empty name. The bare word "branch" is the form without a name.
        if (raw.size() == branchPrefix.size()) return std::nullopt;
        return branch(std::string(raw.substr(branchPrefix.size())));
    }
    if (raw.starts_with(commitPrefix)) {
        if (raw.size() == commitPrefix.size()) return std::nullopt;
        return commit(std::string(raw.substr(commitPrefix.size())));
    }
    return std::nullopt;
}

std::string DiffBase::rawValue() const
{
    struct Visitor {
        // The qualification is needed: inside the class, plain rawValue finds the member function
        // and not the overload for sides.
        std::string operator()(const Side &c) const { return std::string(tamb::rawValue(c.side)); }
        std::string operator()(const Branch &c) const { return c.name ? "branch:" + *c.name : "branch"; }
        std::string operator()(const Commit &c) const { return "commit:" + c.name; }
        std::string operator()(const Head &) const { return "head"; }
        std::string operator()(const Staging &) const { return "staging"; }
    };
    return std::visit(Visitor{}, value_);
}

} // namespace tamb
