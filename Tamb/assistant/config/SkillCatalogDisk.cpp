// The skills that live in folders: the workspace's own, and the personal and
// plugin skills of the Claude Code account the catalog uses.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "assistant/accounts/AssistantAccount.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/config/SkillCatalog.h"
#include "agents/AgentCLI.h"
#include "agents/AgentRunner.h"
#include "assistant/accounts/AgentLineProbe.h"
#include "assistant/model/SlashCommand.h"
#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/XdgFolders.h"

namespace tamb {

namespace fs = std::filesystem;

namespace {

// A path through its links, as far as it exists; the path itself when even
// that fails.
std::string diskResolvedPath(const fs::path &path)
{
    // weakly_canonical resolves the part that exists and appends the rest, so a skills folder not
    // yet created still gets a usable path.
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return path.lexically_normal().string();
    return resolved.string();
}

bool diskEntryExists(const std::string &path)
{
    std::error_code error;
    // status follows links, so a link whose target is gone counts as missing.
    return fs::exists(fs::status(path, error)) && !error;
}

// A file that cannot be read and one that does not hold a JSON object give the same answer, none,
// so callers treat a broken settings file like an absent one.
std::optional<JSONValue> readSettingsObject(const std::string &path)
{
    Result<std::string> text = readFile(path);
    if (!text) return std::nullopt;
    JSONValue parsed = JSONValue::parse(*text);
    if (!parsed.isObject()) return std::nullopt;
    return parsed;
}

// True for an empty text as well. claudeConfigDirectory relies on this before it trims: a text
// that passes has a first and a last character to cut at.
bool isBlankSetting(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

} // namespace

// Walks both names together, comparing a run of digits as one number and other bytes without case.
// "step2" comes before "step10" because 2 has fewer digits than 10, where a plain text order would
// put "step10" first.
bool SkillCatalog::nameBefore(const std::string &a, const std::string &b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if (std::isdigit(x) && std::isdigit(y)) {
            size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            // Numbers by value: without their leading zeros, the shorter is smaller.
            std::string_view numberA = std::string_view(a).substr(i, endA - i), numberB = std::string_view(b).substr(j, endB - j);
            while (numberA.size() > 1 && numberA.front() == '0') numberA.remove_prefix(1);
            while (numberB.size() > 1 && numberB.front() == '0') numberB.remove_prefix(1);
            // Comparing lengths, then digits, avoids converting to an integer, so a run of digits
            // of any length cannot overflow.
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            if (numberA != numberB) return numberA < numberB;
            // Equal numbers may differ in length, as "01" and "1" do, so each side moves past its
            // own run and the two positions can drift apart.
            i = endA;
            j = endB;
            continue;
        }
        const int lowerX = std::tolower(x), lowerY = std::tolower(y);
        if (lowerX != lowerY) return lowerX < lowerY;
        ++i;
        ++j;
    }
    // At least one name is used up here, so the one with nothing left sorts first: "run" before
    // "run-all". What remains is compared, not the whole length, because leading zeros may have
    // made the positions differ.
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b; // the same without case: a fixed order all the same
}

// The filter probeClaude applies to the agent's command list: a command whose name is not here is
// dropped from the catalog.
const std::set<std::string> &SkillCatalog::claudeBundledSkillNames()
{
    static const std::set<std::string> names = {"claude-api", "code-review", "dataviz", "deep-research", "doctor",
                                                "run", "run-skill-generator", "security-review", "simplify", "workflow-authoring"};
    return names;
}

// The order is a precedence: workspaceSkills lets the earlier folder win when two folders hold a
// skill of the same name.
std::vector<std::string> SkillCatalog::workspaceFolders(const Key &root)
{
    if (!root) return {};
    std::vector<std::string> folders;
    for (const char *folder : {".agents/skills", ".claude/skills", ".codex/skills"})
        folders.push_back(diskResolvedPath(fs::path(*root) / folder));
    return folders;
}

// The result is sorted by name inside each folder but not across folders. Dropping repeated names
// also covers folders that are links to one another, whose skills would otherwise be listed twice.
std::vector<Skill> SkillCatalog::workspaceSkills(const Key &root)
{
    std::vector<Skill> skills;
    std::set<std::string> seen;
    for (const std::string &folder : workspaceFolders(root))
        for (Skill &skill : folderSkills(folder, Skill::Scope::Project))
            if (seen.insert(skill.name).second) skills.push_back(std::move(skill));
    return skills;
}

// A missing or unreadable folder gives an empty list. The order a directory is read in is
// unspecified, hence the sort, which uses the skill's name from its header and not the folder's
// name.
std::vector<Skill> SkillCatalog::folderSkills(const std::string &folder, Skill::Scope scope)
{
    std::vector<Skill> skills;
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return skills;
    for (const fs::directory_entry &entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (auto skill = skillAt(entry.path().string(), scope)) skills.push_back(std::move(*skill));
    }
    std::stable_sort(skills.begin(), skills.end(), [](const Skill &a, const Skill &b) { return nameBefore(a.name, b.name); });
    return skills;
}

// Setting the provider and the account changes what Skill::id returns, from "workspace:<name>" to
// a key that belongs to this account.
std::vector<Skill> SkillCatalog::accountFolderSkills(const std::string &folder, Skill::Scope scope, const std::string &accountID)
{
    std::vector<Skill> skills = folderSkills(folder, scope);
    for (Skill &skill : skills) {
        skill.provider = ProviderKind::ClaudeCodeStreaming;
        skill.accountID = accountID;
    }
    return skills;
}

// A folder counts as a skill once it has a SKILL.md, even one without a readable header: the
// folder's name then serves as the skill's name. With "name: simplify" in the header, a folder
// called "tools" is listed as "simplify".
std::optional<Skill> SkillCatalog::skillAt(const std::string &entry, Skill::Scope scope)
{
    const std::string file = (fs::path(entry) / "SKILL.md").string();
    if (!diskEntryExists(file)) return std::nullopt;
    const std::map<std::string, std::string> pairs = frontMatter(file);
    Skill skill;
    auto name = pairs.find("name");
    skill.name = name != pairs.end() ? name->second : fs::path(entry).filename().string();
    if (skill.name.empty()) return std::nullopt;
    if (auto description = pairs.find("description"); description != pairs.end()) skill.description = description->second;
    skill.url = file;
    skill.scope = scope;
    return skill;
}

// A configured folder is trimmed and has its "~" replaced, but is not resolved through links; the
// default folder is.
std::string SkillCatalog::claudeConfigDirectory(const AssistantAccount &account)
{
    if (account.configDir && !isBlankSetting(*account.configDir)) {
        std::string folder = *account.configDir;
        const size_t first = folder.find_first_not_of(" \t\r\n");
        const size_t last = folder.find_last_not_of(" \t\r\n");
        folder = folder.substr(first, last - first + 1);
        // Dropping one character keeps the slash: "~/work" becomes the home folder followed by
        // "/work", and "~" alone the home folder. A form such as "~name" is left as written.
        if (folder == "~" || folder.starts_with("~/")) folder = xdg::homeFolder() + folder.substr(1);
        return folder;
    }
    return diskResolvedPath(fs::path(xdg::homeFolder()) / ".claude");
}

// Personal skills keep their bare names, while pluginSkills puts a prefix on its own. The two
// lists are joined without a new sort, so personal skills stay in front.
std::vector<Skill> SkillCatalog::accountFileSkills(const std::string &config, const Key &root, const std::string &accountID)
{
    std::vector<Skill> skills = accountFolderSkills(diskResolvedPath(fs::path(config) / "skills"), Skill::Scope::Personal, accountID);
    std::vector<Skill> plugins = pluginSkills(config, root, accountID);
    skills.insert(skills.end(), std::make_move_iterator(plugins.begin()), std::make_move_iterator(plugins.end()));
    return skills;
}

std::map<std::string, bool> SkillCatalog::enabledPlugins(const std::string &config, const Key &root)
{
    std::vector<std::string> files = {(fs::path(config) / "settings.json").string()};
    if (root) {
        files.push_back((fs::path(*root) / ".claude/settings.json").string());
        files.push_back((fs::path(*root) / ".claude/settings.local.json").string());
    }
    std::map<std::string, bool> enabled;
    // Files are read from the most general to the most specific, and each overwrites the ids it
    // names. If the user's file has an id as true and the project's local file has it as false,
    // the plugin ends up off; ids a later file does not mention keep their value.
    for (const std::string &file : files) {
        const std::optional<JSONValue> settings = readSettingsObject(file);
        const JSONValue *plugins = settings ? settings->find("enabledPlugins") : nullptr;
        if (!plugins || !plugins->isObject()) continue;
        // A value that is not a boolean is skipped, so it neither enables the plugin nor undoes
        // what an earlier file said.
        for (const auto &[id, value] : *plugins->asObject())
            if (value.isBool()) enabled[id] = *value.asBool();
    }
    return enabled;
}

// A plugin contributes skills when it is enabled in the settings, is listed in
// installed_plugins.json and has an installation that fits the root. Its skills are named
// "<plugin>:<skill>", the prefix that Skill::shortName takes off again.
std::vector<Skill> SkillCatalog::pluginSkills(const std::string &config, const Key &root, const std::string &accountID)
{
    std::vector<std::string> candidates;
    for (const auto &[id, on] : enabledPlugins(config, root))
        if (on) candidates.push_back(id); // a map's order: by code point
    if (candidates.empty()) return {};
    const std::optional<JSONValue> installed = readSettingsObject((fs::path(config) / "plugins/installed_plugins.json").string());
    const JSONValue *plugins = installed ? installed->find("plugins") : nullptr;
    if (!plugins || !plugins->isObject()) return {};
    // Both this root and an installation's projectPath are resolved through links before they are
    // compared, so two spellings of one folder match.
    const std::optional<std::string> rootResolved = root ? std::optional(diskResolvedPath(*root)) : std::nullopt;

    std::vector<Skill> skills;
    std::set<std::string> seen;
    for (const std::string &id : candidates) {
        const JSONValue *entry = plugins->find(id);
        if (!entry) continue;
        // An entry may be one installation object or an array of them; both become one list of
        // pointers into `installed`, which must stay alive while they are used.
        std::vector<const JSONValue *> installations;
        if (entry->isObject()) installations.push_back(entry);
        else if (entry->isArray())
            for (const JSONValue &item : *entry->asArray())
                if (item.isObject()) installations.push_back(&item);
        // The newest installation that fits this workspace and still exists.
        std::optional<std::string> installPath;
        // Goes from the back, as later array items are taken as newer. An installation with a
        // projectPath needs that same root, so none of those fit when there is no root; one
        // without a projectPath fits everywhere.
        for (auto it = installations.rbegin(); it != installations.rend(); ++it) {
            const std::optional<std::string> project = (*it)->string("projectPath");
            if (project && !project->empty() && (!rootResolved || diskResolvedPath(*project) != *rootResolved)) continue;
            const std::optional<std::string> path = (*it)->string("installPath");
            if (!path || !diskEntryExists(*path)) continue;
            installPath = path;
            break;
        }
        if (!installPath) continue;
        // The prefix is the id up to its first "@": "fmt@tools" gives "fmt". An id that starts
        // with "@" uses what follows it instead, and "@" alone stays as it is, so the prefix is
        // not empty for a non-empty id.
        const size_t at = id.find('@');
        std::string space = at == std::string::npos ? id : id.substr(0, at);
        if (space.empty()) space = at + 1 < id.size() ? id.substr(at + 1) : id;
        for (Skill &skill : accountFolderSkills(diskResolvedPath(fs::path(*installPath) / "skills"), Skill::Scope::Plugin, accountID)) {
            skill.name = space + ":" + skill.name;
            // Ids such as "fmt@a" and "fmt@b" share the prefix "fmt", so their skills can collide.
            // The first id in map order wins, which is settled here, before the sort by name.
            if (seen.insert(skill.name).second) skills.push_back(std::move(skill));
        }
    }
    std::stable_sort(skills.begin(), skills.end(), [](const Skill &a, const Skill &b) { return nameBefore(a.name, b.name); });
    return skills;
}

// Picks the account on the calling thread and hands copies to the work, which then touches just
// the file system. With no usable account `done` runs before this returns; otherwise it runs later
// through offMain.
void SkillCatalog::defaultClaudeFiles(const Key &root, std::function<void(std::vector<Skill>)> done)
{
    const std::optional<AssistantAccount> account = sourceAccount(ProviderKind::ClaudeCodeStreaming, AssistantSettings::shared().accounts());
    // An account that runs its agent through a command keeps its files elsewhere.
    if (!account || account->hasRunner()) {
        done({});
        return;
    }
    const std::string config = claudeConfigDirectory(*account);
    // The work fills this vector and the follow-up empties it. Both closures own it, so it lives
    // until the second has run, and offMain running them one after the other is what makes it need
    // no lock.
    auto result = std::make_shared<std::vector<Skill>>();
    SkillCatalog::shared().offMain([result, config, root, id = account->id] { *result = accountFileSkills(config, root, id); },
                                   [result, done = std::move(done)] { done(std::move(*result)); });
}

// Expects the commands two levels down, as in
// {"type":"control_response","response":{"response":{"commands":[...]}}}. Each level is checked
// before the next is looked up, so a line of another shape gives nothing.
std::optional<std::vector<JSONValue>> SkillCatalog::initializeReplyCommands(std::string_view line)
{
    const JSONValue parsed = JSONValue::parse(line);
    if (!parsed.isObject() || parsed.string("type") != "control_response") return std::nullopt;
    const JSONValue *outer = parsed.find("response");
    const JSONValue *inner = outer && outer->isObject() ? outer->find("response") : nullptr;
    const JSONValue *commands = inner && inner->isObject() ? inner->find("commands") : nullptr;
    if (!commands || !commands->isArray()) return std::nullopt;
    // One item that is not an object rejects the whole reply, unlike an object without a name,
    // which parseInitializeReply merely skips.
    for (const JSONValue &command : *commands->asArray())
        if (!command.isObject()) return std::nullopt;
    // Returns a copy, since the array belongs to the local `parsed`.
    return *commands->asArray();
}

std::optional<SlashCommand> SkillCatalog::probedCommand(const JSONValue &object)
{
    const std::optional<std::string> name = object.string("name");
    if (!name) return std::nullopt;
    SlashCommand command;
    command.name = *name;
    // An empty text counts as absent, so that a list does not show a blank description or hint.
    const auto nonEmpty = [&](std::string_view key) -> std::optional<std::string> {
        std::optional<std::string> text = object.string(key);
        if (text && text->empty()) return std::nullopt;
        return text;
    };
    command.description = nonEmpty("description");
    command.argumentHint = nonEmpty("argumentHint");
    return command;
}

// An empty list and no list differ: a reply with no usable command is still an answer, while
// nothing means that the line was not the reply.
std::optional<std::vector<SlashCommand>> SkillCatalog::parseInitializeReply(std::string_view line)
{
    const std::optional<std::vector<JSONValue>> objects = initializeReplyCommands(line);
    if (!objects) return std::nullopt;
    std::vector<SlashCommand> commands;
    for (const JSONValue &object : *objects)
        if (auto command = probedCommand(object)) commands.push_back(std::move(*command));
    return commands;
}

std::optional<SkillCatalog::Wire> SkillCatalog::defaultClaudeWire(const Key &root)
{
    const AssistantAccountStore &store = AssistantSettings::shared().accounts();
    const std::optional<AssistantAccount> account = sourceAccount(ProviderKind::ClaudeCodeStreaming, store);
    if (!account) return std::nullopt;
    std::optional<std::string> configDir, token;
    // Looks the account up in the store again by its id, because the launch folder and the token
    // are asked for with the store's own entry. If it is not found, both stay unset and the probe
    // uses the default login.
    if (const AssistantAccount *current = store.account(account->id)) {
        configDir = store.launchConfigDir(*current);
        if (!current->hasRunner()) token = store.token(*current); // a launch through a runner carries none
    }
    Wire wire;
    // The account is part of the key, so answers and the time of the last question are kept apart
    // for each account of a root.
    wire.key = WireKey{ProviderKind::ClaudeCodeStreaming, root, account->id};
    // Everything is captured by value, because the fetch can run after this function and its
    // locals are gone.
    wire.fetch = [account = *account, token, configDir, root](std::function<void(std::optional<std::vector<Skill>>)> done) {
        probeClaude(account, token, configDir, root, std::move(done));
    };
    return wire;
}

// Starts the agent, sends one "initialize" request and turns the reply into skills without sending
// a prompt. The first callback parses lines until one is the reply; the second builds the result
// and passes it to the main thread.
void SkillCatalog::probeClaude(const AssistantAccount &account, const std::optional<std::string> &token,
                               const std::optional<std::string> &configDir, const Key &root,
                               std::function<void(std::optional<std::vector<Skill>>)> done, const AgentCLI *cli)
{
    AgentCLI::Launch launch;
    launch.arguments = {"-p", "--verbose", "--input-format", "stream-json", "--output-format", "stream-json", "--strict-mcp-config"};
    launch.credential = token ? AssistantCredential::token(*token) : AssistantCredential::defaultLogin();
    launch.configDir = configDir;
    launch.cwd = root;
    launch.runner = AgentRunner{account.command.value_or(std::string())};
    launch.purpose = "bundled skills";
    // The newline ends the message: stream-json input is one JSON object per line.
    const std::string input = R"({"type":"control_request","request_id":"tamb-skills","request":{"subtype":"initialize"}})" "\n";
    // Shared by the two callbacks, so that the accepted line is parsed once and its commands are
    // still there when the probe finishes.
    auto answered = std::make_shared<std::optional<std::vector<SlashCommand>>>();
    firstParsedLine(
        cli ? *cli : AgentCLI::claude(), launch, input, claudeProbeTimeout,
        [answered](std::string_view line) {
            *answered = parseInitializeReply(line);
            return answered->has_value();
        },
        [answered, accountID = account.id, done = std::move(done)](std::optional<std::string> line) mutable {
            std::optional<std::vector<Skill>> skills;
            // Without an accepted reply `skills` stays unset, which tells the caller that asking
            // failed. A reply that names no bundled skill gives an empty list instead, which is a
            // valid answer.
            if (line && *answered) {
                skills.emplace();
                std::set<std::string> seen;
                for (const SlashCommand &command : **answered) {
                    // The name filter comes first, so `seen` holds bundled names alone; a name
                    // sent twice keeps its first description.
                    if (!claudeBundledSkillNames().contains(command.name) || !seen.insert(command.name).second) continue;
                    Skill skill;
                    skill.name = command.name;
                    skill.description = command.description;
                    skill.scope = Skill::Scope::System;
                    skill.provider = ProviderKind::ClaudeCodeStreaming;
                    skill.accountID = accountID;
                    skills->push_back(std::move(skill));
                }
                std::stable_sort(skills->begin(), skills->end(), [](const Skill &a, const Skill &b) { return nameBefore(a.name, b.name); });
            }
            runOnMain([done = std::move(done), skills = std::move(skills)]() mutable { done(std::move(skills)); });
        });
}

} // namespace tamb
