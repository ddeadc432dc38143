#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tamb {

// Which half of a file's changes a diff shows: index → working file, or
// HEAD → index.
enum class StagingSide { Unstaged, Staged };

// "unstaged" or "staged".
std::string_view rawValue(StagingSide side);
std::optional<StagingSide> stagingSideFromRaw(std::string_view raw);

// The baseline a file is compared with. Its raw value is the stored and
// transferred form (a persisted diff tab's base, the diff cache's keys), and
// two bases are equal exactly when their raw values are.
class DiffBase {
public:
    struct Side { StagingSide side; };
    struct Branch { std::optional<std::string> name; };
    struct Commit { std::string name; };
    struct Head {};
    struct Staging {}; // the unstaged side when it has changes, else the staged one

    using Value = std::variant<Side, Branch, Commit, Head, Staging>;

    explicit DiffBase(Value value) : value_(std::move(value)) {}
    static DiffBase side(StagingSide side) { return DiffBase(Side{side}); }
    static DiffBase branch(std::optional<std::string> name = std::nullopt) { return DiffBase(Branch{std::move(name)}); }
    static DiffBase commit(std::string name) { return DiffBase(Commit{std::move(name)}); }
    static DiffBase head() { return DiffBase(Head{}); }
    static DiffBase staging() { return DiffBase(Staging{}); }

    // "unstaged", "staged", "branch", "branch:<name>", "commit:<name>",
    // "head", "staging". Matching is exact; payloads are not trimmed.
    static std::optional<DiffBase> fromRaw(std::string_view raw);
    std::string rawValue() const;

    const Value &value() const { return value_; }
    template<class Case> const Case *as() const { return std::get_if<Case>(&value_); }

    friend bool operator==(const DiffBase &a, const DiffBase &b) { return a.rawValue() == b.rawValue(); }

private:
    Value value_;
};

} // namespace tamb
