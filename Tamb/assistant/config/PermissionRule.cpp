/*
 * Reads an agent's permission settings reply into a flat snapshot of rules, extra directories and
 * errors, and supplies the texts that describe them. parseReply() unwraps the envelope and hands
 * the payload to fromPayload(), which walks the sources and sends each rule text through
 * PermissionRule::parse(). A broken envelope gives no snapshot at all, while a malformed part
 * inside the payload is skipped and the rest is kept.
 */
#include "assistant/config/PermissionRule.h"

#include "foundation/JSONValue.h"
#include "foundation/RawValues.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

std::string_view rawValue(PermissionRule::Source source)
{
    switch (source) {
    case PermissionRule::Source::UserSettings: return "userSettings";
    case PermissionRule::Source::ProjectSettings: return "projectSettings";
    case PermissionRule::Source::LocalSettings: return "localSettings";
    case PermissionRule::Source::FlagSettings: return "flagSettings";
    case PermissionRule::Source::PolicySettings: return "policySettings";
    }
    return "userSettings";
}

// These words are also the keys fromPayload() looks up under "permissions", so changing one
// changes which rules are found.
std::string_view rawValue(PermissionRule::Behavior behavior)
{
    switch (behavior) {
    case PermissionRule::Behavior::Deny: return "deny";
    case PermissionRule::Behavior::Ask: return "ask";
    case PermissionRule::Behavior::Allow: return "allow";
    }
    return "allow";
}

// A name that matches no source gives nothing, and fromPayload() then skips that whole entry.
std::optional<PermissionRule::Source> permissionSource(std::string_view raw)
{
    return memberForRaw(PermissionRule::allSources, raw);
}

std::string behaviorTitle(PermissionRule::Behavior behavior)
{
    std::string title(rawValue(behavior));
    // ASCII arithmetic that needs a lowercase first letter, as all the raw values have: "deny"
    // becomes "Deny".
    title[0] = char(title[0] - 'a' + 'A');
    return title;
}

// Rules from flags and from policy can be shown but not edited.
bool isEditable(PermissionRule::Source source)
{
    return source != PermissionRule::Source::FlagSettings && source != PermissionRule::Source::PolicySettings;
}

std::string_view scopeLabel(PermissionRule::Source source)
{
    switch (source) {
    case PermissionRule::Source::UserSettings: return "Global \u2014 every project";
    case PermissionRule::Source::ProjectSettings: return "Shared \u2014 everyone on this repo";
    case PermissionRule::Source::LocalSettings: return "Local \u2014 this checkout only";
    case PermissionRule::Source::FlagSettings: return "This chat";
    case PermissionRule::Source::PolicySettings: return "Managed";
    }
    return "";
}

std::string PermissionRule::display() const
{
    if (pattern && !pattern->empty()) return toolName + "(" + *pattern + ")";
    return toolName;
}

// Built from content, for example "userSettings|deny|Bash(ls)", so two rules with the same source,
// behavior and text share one id.
std::string PermissionRule::id() const
{
    return std::string(rawValue(source)) + "|" + std::string(rawValue(behavior)) + "|" + display();
}

// Accepts a bare tool name or a name followed by a pattern in parentheses. The pattern runs from
// the first opening parenthesis to the last character, so "Bash(echo (a))" yields "echo (a)".
// Empty text, a missing name and unbalanced ends such as "Bash(ls" or "Bash)" give nothing.
std::optional<PermissionRule> PermissionRule::parse(std::string_view text, Behavior behavior, Source source)
{
    text = trimmed(text, WhiteSpace::SpacesAndTabs);
    if (text.empty() || text.front() == '(') return std::nullopt;
    const size_t open = text.find('(');
    PermissionRule rule;
    rule.behavior = behavior;
    rule.source = source;
    if (open == std::string_view::npos) {
        if (text.find(')') != std::string_view::npos) return std::nullopt;
        rule.toolName = std::string(text);
        return rule;
    }
    // This check also keeps the length below from wrapping: with a closing parenthesis after the
    // opening one, the size is at least open + 2. For "Bash(git log)" it is 13 - 4 - 2 = 7.
    if (text.back() != ')') return std::nullopt;
    rule.toolName = std::string(text.substr(0, open));
    // Blanks just inside the parentheses belong to the pattern.
    std::string pattern(text.substr(open + 1, text.size() - open - 2));
    // "Bash()" leaves the pattern unset, so it equals plain "Bash" in display() and id().
    if (!pattern.empty()) rule.pattern = std::move(pattern);
    return rule;
}

std::string PermissionDirectory::id() const
{
    return std::string(rawValue(source)) + "|" + path;
}

namespace {

// An array of strings; anything else (or an array holding another kind)
// counts as empty.
std::vector<std::string> stringList(const JSONValue *value)
{
    std::vector<std::string> strings;
    const JSONValue::Array *items = value ? value->asArray() : nullptr;
    if (!items) return strings;
    for (const JSONValue &item : *items) {
        std::optional<std::string> text = item.asString();
        // One item of another kind discards the strings already gathered, so a list is taken whole
        // or not at all.
        if (!text) return {};
        strings.push_back(std::move(*text));
    }
    return strings;
}

std::string shortenedHome(const std::string &file, std::string_view home)
{
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    // An empty or root home would match nearly every absolute path, so nothing is shortened then.
    if (home.empty() || home == "/" || !file.starts_with(home)) return file;
    // The match must end at a path boundary: with home "/home/me", "/home/me/a" becomes "~/a" but
    // "/home/me2/a" stays as it is.
    if (file.size() != home.size() && file[home.size()] != '/') return file;
    return "~" + file.substr(home.size());
}

} // namespace

// The payload sits two levels down, in the "response" object inside the outer "response" object. A
// missing type fails the comparison just as a wrong one does.
std::optional<PermissionsSnapshot> PermissionsSnapshot::parseReply(std::string_view line, std::string_view home)
{
    Result<JSONValue> parsed = JSONValue::parseStrict(line);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue &top = *parsed;
    if (top.string("type") != std::optional<std::string>("control_response")) return std::nullopt;
    const JSONValue *outer = top.find("response");
    if (!outer || !outer->isObject()) return std::nullopt;
    const JSONValue *payload = outer->find("response");
    if (!payload || !payload->isObject()) return std::nullopt;
    return fromPayload(*payload, home);
}

// Rules come out grouped by source entry in reply order, then by behavior in the order of
// allBehaviors, then in list order. Duplicates are kept.
PermissionsSnapshot PermissionsSnapshot::fromPayload(const JSONValue &reply, std::string_view home)
{
    const JSONValue *payload = &reply;
    PermissionsSnapshot snapshot;
    if (const JSONValue::Array *sources = payload->find("sources") ? payload->find("sources")->asArray() : nullptr) {
        for (const JSONValue &entry : *sources) {
            if (!entry.isObject()) continue;
            const std::optional<std::string> name = entry.string("source");
            const std::optional<PermissionRule::Source> source = name ? permissionSource(*name) : std::nullopt;
            if (!source) continue;
            const JSONValue *settings = entry.find("settings");
            if (!settings || !settings->isObject()) continue;
            const JSONValue *permissions = settings->find("permissions");
            if (!permissions || !permissions->isObject()) continue;
            for (PermissionRule::Behavior behavior : PermissionRule::allBehaviors)
                for (const std::string &text : stringList(permissions->find(rawValue(behavior))))
                    if (std::optional<PermissionRule> rule = PermissionRule::parse(text, behavior, *source))
                        snapshot.rules.push_back(std::move(*rule));
            // The list is a temporary that lives until the loop ends, so its strings can be moved
            // out.
            for (std::string &path : stringList(permissions->find("additionalDirectories")))
                snapshot.additionalDirectories.push_back({std::move(path), *source});
        }
    }
    if (const JSONValue::Array *errors = payload->find("errors") ? payload->find("errors")->asArray() : nullptr) {
        for (const JSONValue &entry : *errors) {
            if (!entry.isObject()) continue;
            const std::optional<std::string> message = entry.string("message");
            if (!message) continue;
            const std::optional<std::string> file = entry.string("file");
            // A message is required and a file is optional; with both, the text reads like
            // "~/a.json: message".
            snapshot.errors.push_back(file ? shortenedHome(*file, home) + ": " + *message : *message);
        }
    }
    return snapshot;
}

} // namespace tamb
