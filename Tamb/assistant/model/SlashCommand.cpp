#include "assistant/model/SlashCommand.h"

#include <QtCore/QString>

namespace tamb {
namespace {

SlashCommand local(std::string name, std::string description, std::optional<std::string> hint = std::nullopt)
{
    SlashCommand command;
    command.name = std::move(name);
    command.description = std::move(description);
    command.argumentHint = std::move(hint);
    command.isLocal = true;
    return command;
}

SlashCommand agent(std::string name, std::string description, std::optional<std::string> hint = std::nullopt)
{
    SlashCommand command = local(std::move(name), std::move(description), std::move(hint));
    command.isLocal = false;
    return command;
}

bool isWhiteSpace(QChar c)
{
    return c.isSpace();
}

bool equalIgnoringCase(const std::string &a, const QString &b)
{
    return QString::fromStdString(a).compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

const std::vector<SlashCommand> &SlashCommand::localCommands()
{
    static const std::vector<SlashCommand> commands{
        local("clear", "Start a new chat"),
        local("new", "Start a new chat"),
        local("context", "Show context window usage"),
        local("model", "Set the model for this chat", "[name]"),
        local("effort", "Set the reasoning effort", "[level]"),
        local("mode", "Set the permission mode", "[mode]"),
        local("plan", "Switch to Plan mode"),
        local("rename", "Rename this chat", "[name]"),
        local("fork", "Branch this chat into a new one", "[name]"),
        local("memory", "Edit CLAUDE.md memory", "[project|user]"),
        local("fast", "Toggle fast mode", "[on|off]"),
        local("usage", "Show context and plan usage"),
        local("status", "Show the assistant's settings"),
        local("permissions", "Manage tool permission rules"),
        local("btw", "Ask a quick side question without interrupting the chat", "[question]"),
    };
    return commands;
}

const std::vector<SlashCommand> &SlashCommand::cliDefaults()
{
    static const std::vector<SlashCommand> commands{
        agent("compact", "Summarize the conversation to reclaim context"),
        agent("init", "Generate a CLAUDE.md for this codebase"),
        agent("review", "Review a GitHub pull request", "[pr number]"),
        agent("security-review", "Security-review the pending changes"),
    };
    return commands;
}

const std::vector<SlashCommand> &SlashCommand::builtIn()
{
    static const std::vector<SlashCommand> commands = [] {
        std::vector<SlashCommand> all = localCommands();
        all.insert(all.end(), cliDefaults().begin(), cliDefaults().end());
        return all;
    }();
    return commands;
}

const std::set<std::string, std::less<>> &SlashCommand::localNames()
{
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> set;
        for (const auto &command : localCommands()) set.insert(command.name);
        return set;
    }();
    return names;
}

const std::set<std::string, std::less<>> &SlashCommand::hiddenCLINames()
{
    static const std::set<std::string, std::less<>> names{
        "config", "doctor", "mcp", "ide", "vim", "theme", "terminal-setup", "statusline", "hooks", "login",
        "logout", "install", "update", "upgrade", "color", "debug", "heapdump", "help", "resume", "export",
        "privacy-settings", "bug", "feedback", "release-notes", "reload-skills", "reload-plugins",
        "run-skill-generator", "batch", "loop", "schedule", "daemon", "workflow-launch-exec", "teleport",
        "remote", "remote-control", "background", "subtask", "branch", "usage-credits", "extra-usage",
        "insights", "recap", "goal", "team-onboarding", "update-config", "fewer-permission-prompts", "cost",
        "stats", "design", "design-sync", "design-consent", "design-revoke", "design-login", "agents",
        "pr-comments",
    };
    return names;
}

std::vector<SlashCommand> SlashCommand::mergeReported(const std::vector<SlashCommand> &reported)
{
    std::set<std::string, std::less<>> seen(localNames().begin(), localNames().end());
    std::vector<SlashCommand> result = localCommands();
    for (const SlashCommand &command : reported) {
        if (command.name.starts_with("__")) continue;
        if (hiddenCLINames().count(command.name)) continue;
        if (!seen.insert(command.name).second) continue;
        result.push_back(command);
    }
    return result;
}

std::vector<SlashCommand> SlashCommand::fromNames(const std::vector<std::string> &names)
{
    std::vector<SlashCommand> commands;
    for (const std::string &name : names) {
        SlashCommand command;
        command.name = name;
        commands.push_back(std::move(command));
    }
    return mergeReported(commands);
}

std::optional<SlashCommand> SlashCommand::matching(std::string_view typed, const std::vector<SlashCommand> &offered)
{
    const QString text = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
    if (text.isEmpty()) return std::nullopt;
    const QChar sigil = text.at(0);
    if (sigil != QLatin1Char('/') && sigil != QLatin1Char('$')) return std::nullopt;
    qsizetype end = 1;
    while (end < text.size() && !isWhiteSpace(text.at(end))) ++end;
    const QString word = text.mid(1, end - 1);
    if (word.isEmpty()) return std::nullopt;
    for (const SlashCommand &command : offered) {
        if (sigil == QLatin1Char('$') && !command.isSkill) continue;
        if (equalIgnoringCase(command.name, word)) return command;
    }
    return std::nullopt;
}

std::string SlashCommand::expandSkill(std::string_view typed, const std::vector<SlashCommand> &offered)
{
    auto command = matching(typed, offered);
    if (!command || !command->isSkill) return std::string(typed);
    const QString text = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
    qsizetype firstSpace = 0;
    while (firstSpace < text.size() && !isWhiteSpace(text.at(firstSpace))) ++firstSpace;
    const QString rest = text.mid(firstSpace);
    const std::string base = command->invocation ? *command->invocation : "/" + command->name;
    if (command->argumentLabel) {
        const QString trimmed = rest.trimmed();
        if (trimmed.isEmpty()) return base;
        return base + "\n\n" + *command->argumentLabel + " " + trimmed.toStdString();
    }
    return base + rest.toStdString();
}

JSONValue SlashCommand::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["name"] = name;
    if (description) json["description"] = *description;
    if (argumentHint) json["argumentHint"] = *argumentHint;
    json["isLocal"] = isLocal;
    json["isSkill"] = isSkill;
    if (invocation) json["invocation"] = *invocation;
    if (argumentLabel) json["argumentLabel"] = *argumentLabel;
    return json;
}

Result<SlashCommand> SlashCommand::fromJSON(const JSONValue &json)
{
    auto name = json.string("name");
    auto isLocal = json.boolean("isLocal");
    auto isSkill = json.boolean("isSkill");
    if (!name || !isLocal || !isSkill) return Error("A stored slash command lacks \"name\", \"isLocal\" or \"isSkill\".");
    SlashCommand command;
    command.name = *name;
    command.description = json.string("description");
    command.argumentHint = json.string("argumentHint");
    command.isLocal = *isLocal;
    command.isSkill = *isSkill;
    command.invocation = json.string("invocation");
    command.argumentLabel = json.string("argumentLabel");
    return command;
}

std::vector<SlashCommand> parseSlashCommands(const std::vector<JSONValue> &objects)
{
    std::vector<SlashCommand> commands;
    for (const JSONValue &object : objects) {
        auto name = object.string("name");
        if (!name) continue;
        SlashCommand command;
        command.name = *name;
        if (auto description = object.string("description"); description && !description->empty()) command.description = description;
        if (auto hint = object.string("argumentHint"); hint && !hint->empty()) command.argumentHint = hint;
        commands.push_back(std::move(command));
    }
    return SlashCommand::mergeReported(commands);
}

} // namespace tamb
