#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Result.h"

namespace tamb {

// One slash command offered in a chat's composer: a local one the
// application runs itself, or one of the agent's own.
struct SlashCommand {
    std::string name; // without the leading "/"
    std::optional<std::string> description;
    std::optional<std::string> argumentHint;
    bool isLocal = false;
    bool isSkill = false;
    std::optional<std::string> invocation;    // skill: sent in place of the typed word
    std::optional<std::string> argumentLabel; // skill: put before the typed arguments

    static const std::vector<SlashCommand> &localCommands();
    static const std::vector<SlashCommand> &cliDefaults();
    static const std::vector<SlashCommand> &builtIn();
    static const std::set<std::string, std::less<>> &localNames();
    static const std::set<std::string, std::less<>> &hiddenCLINames();

    // The local commands, then the agent's commands minus hidden ones,
    // internal ones ("__..."), local names and repeats.
    static std::vector<SlashCommand> mergeReported(const std::vector<SlashCommand> &reported);
    static std::vector<SlashCommand> fromNames(const std::vector<std::string> &names);
    // The command a typed line names ("/word" any command, "$word" skills),
    // compared without regard to case.
    static std::optional<SlashCommand> matching(std::string_view text, const std::vector<SlashCommand> &offered);
    // The text to send for a typed skill command; other text unchanged.
    static std::string expandSkill(std::string_view text, const std::vector<SlashCommand> &offered);

    JSONValue toJSON() const;
    static Result<SlashCommand> fromJSON(const JSONValue &json);
    friend bool operator==(const SlashCommand &, const SlashCommand &) = default;
};

// The command objects of a commands_changed message, merged.
std::vector<SlashCommand> parseSlashCommands(const std::vector<JSONValue> &objects);

} // namespace tamb
