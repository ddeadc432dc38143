#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// A rebase, patch series, merge, cherry-pick, revert or bisect that stopped
// half-way, read from the state files git leaves in the git directory.
struct GitOperation {
    enum class Kind { Rebase, Am, Merge, CherryPick, Revert, Bisect };
    enum class Verb { Resume, Skip, Abort, Reset };

    // The pending commit message: first line, and the rest.
    struct Draft {
        std::string summary;
        std::string body;
        friend bool operator==(const Draft &, const Draft &) = default;
    };

    Kind kind = Kind::Merge;
    std::string progress;               // "step/total", or empty when unknown
    std::optional<std::string> branch;  // the branch being rebased
    std::optional<std::string> onto;    // a branch name or an abbreviated commit name
    std::optional<Draft> message;

    friend bool operator==(const GitOperation &, const GitOperation &) = default;

    // The operation in progress in the repository that holds `root`.
    // Blocking: file reads and, for a rebase, one ref lookup (cached).
    static std::optional<GitOperation> read(const std::string &root);
    // The same from a known git directory.
    static std::optional<GitOperation> readGitDir(const std::string &gitDirectory);

    // "REBASING 2/5" and the like.
    std::string headLabel() const;
    // "Rebasing 2/5 onto origin/main" and the like.
    std::string title() const;

    // The case name ("rebase", "am", "merge", "cherryPick", "revert",
    // "bisect").
    static std::string_view rawValue(Kind kind);
    // The git subcommand of a kind ("cherry-pick" for CherryPick).
    static std::string_view command(Kind kind);
    // The word after the subcommand: "--continue", "--skip", "--abort", "reset".
    static std::string_view argument(Verb verb);

    // The draft read from MERGE_MSG text: comment lines dropped, the first
    // line with text is the summary, the rest trimmed is the body.
    static std::optional<Draft> parseDraft(std::string_view text);
};

} // namespace tamb
