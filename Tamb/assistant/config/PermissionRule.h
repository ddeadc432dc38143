#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class JSONValue;

// One permission rule of the `claude` agent: a tool it may use without
// asking (allow), must ask about (ask) or may not use (deny), optionally
// narrowed by a pattern, as `Bash(git *)`; and where the rule comes from.
// Plain value, any thread.
struct PermissionRule {
    // Where a rule comes from, in the agent's own order. Only the first
    // three have a settings file that Tamb writes.
    enum class Source { UserSettings, ProjectSettings, LocalSettings, FlagSettings, PolicySettings };
    // In display order; the raw value names the rule list in a settings file.
    enum class Behavior { Deny, Ask, Allow };

    static constexpr Source allSources[] = {Source::UserSettings, Source::ProjectSettings, Source::LocalSettings,
                                            Source::FlagSettings, Source::PolicySettings};
    static constexpr Behavior allBehaviors[] = {Behavior::Deny, Behavior::Ask, Behavior::Allow};

    std::string toolName;
    std::optional<std::string> pattern; // never empty
    Behavior behavior = Behavior::Allow;
    Source source = Source::UserSettings;

    // "Tool" or "Tool(pattern)": the exact text a settings file holds.
    std::string display() const;
    // "<source>|<behavior>|<display>".
    std::string id() const;

    // The rule a text names, blanks (spaces, tabs) trimmed at both ends:
    // "Tool" or "Tool(pattern)"; none for an empty text, a text starting
    // with "(", a ")" without "(", or a "(" without a closing ")" at the end.
    static std::optional<PermissionRule> parse(std::string_view text, Behavior behavior, Source source);

    friend bool operator==(const PermissionRule &, const PermissionRule &) = default;
};

std::string_view rawValue(PermissionRule::Source source);
std::string_view rawValue(PermissionRule::Behavior behavior);
std::optional<PermissionRule::Source> permissionSource(std::string_view raw);
// "Deny", "Ask", "Allow".
std::string behaviorTitle(PermissionRule::Behavior behavior);
// "flagSettings" and "policySettings" have no file: shown, never edited.
bool isEditable(PermissionRule::Source source);
// The editor's scope labels: "Global — every project", ….
std::string_view scopeLabel(PermissionRule::Source source);

// A folder outside the project that the agent may reach, as written.
struct PermissionDirectory {
    std::string path;
    PermissionRule::Source source = PermissionRule::Source::UserSettings;
    // "<source>|<path>".
    std::string id() const;
    friend bool operator==(const PermissionDirectory &, const PermissionDirectory &) = default;
};

// The agent's merged permission settings, as it reports them.
struct PermissionsSnapshot {
    std::vector<PermissionRule> rules;
    std::vector<PermissionDirectory> additionalDirectories;
    std::vector<std::string> errors; // one per problem with a settings file

    // The `get_settings` reply of one output line; none for any other line.
    // Malformed parts are skipped one by one. `home` shortens the files of
    // reported errors to "~/…".
    static std::optional<PermissionsSnapshot> parseReply(std::string_view line, std::string_view home);
    // The same from the reply's payload (its `sources` and `errors`).
    static PermissionsSnapshot fromPayload(const JSONValue &payload, std::string_view home);

    friend bool operator==(const PermissionsSnapshot &, const PermissionsSnapshot &) = default;
};

} // namespace tamb
