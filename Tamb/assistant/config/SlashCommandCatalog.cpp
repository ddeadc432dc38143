/*
 * Serves a command list per context from an in-memory map and replaces it with what asynchronous
 * probes and sessions report. A refresh that passes its checks marks the context as probing and
 * hands the probe a callback; the answer returns through finishProbe, which stores it, asks again
 * or drops it. Lists reported by a session enter through record and end in the same store step,
 * which stamps the time, trims, saves and signals. A generation counter links invalidation to
 * running probes, so an answer begun before an invalidation is not stored. The map, the probing
 * set and the counter have no lock, so probe answers must arrive on the main thread.
 */
#include "assistant/config/SlashCommandCatalog.h"

#include <algorithm>
#include <mutex>
#include <tuple>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "agents/AgentRunner.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AgentLineProbe.h"
#include "assistant/accounts/AssistantAccount.h"
#include "foundation/Dispatch.h"
#include "assistant/config/FileURL.h"
#include "assistant/config/SkillCatalog.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {

// Between 2001-01-01 and 1970-01-01.
constexpr double kSlashReferenceOffset = 978307200;

// Guards the process-wide Codex probe, which may be installed from one thread while refresh copies
// it on another.
std::mutex codexProbeLock;
SlashCommandCatalog::Probe &installedCodexProbe()
{
    // Allocated once and not deleted, so the probe stays usable while other statics are destroyed
    // at exit.
    static auto *probe = new SlashCommandCatalog::Probe;
    return *probe;
}

// An unset root or configDir is left out rather than written as null, because the reader treats a
// present key it cannot read as a failure.
JSONValue contextJSON(const SlashCommandCatalog::Context &context)
{
    JSONValue out = JSONValue::object(
        {{"provider", std::string(rawValue(context.provider))}, {"accountID", context.accountID}, {"runnerKey", context.runnerKey}});
    if (context.root) out["root"] = fileURLText(*context.root);
    if (context.configDir) out["configDir"] = *context.configDir;
    return out;
}

// Inverse of contextJSON. A missing root or configDir stays unset, but one that is present and
// unreadable rejects the whole context, so a list is not filed under a broader context than the
// one it was learned for.
std::optional<SlashCommandCatalog::Context> contextFromJSON(const JSONValue &json)
{
    if (!json.isObject()) return std::nullopt;
    const auto provider = json.string("provider");
    const auto accountID = json.string("accountID");
    const auto runnerKey = json.string("runnerKey");
    if (!provider || !accountID || !runnerKey) return std::nullopt;
    const auto kind = providerKindFromRaw(*provider);
    if (!kind) return std::nullopt;
    SlashCommandCatalog::Context context;
    context.provider = *kind;
    context.accountID = *accountID;
    context.runnerKey = *runnerKey;
    if (const JSONValue *root = json.find("root")) {
        const auto text = root->asString();
        if (!text) return std::nullopt;
        context.root = pathFromFileURL(*text);
        if (!context.root) return std::nullopt;
    }
    if (const JSONValue *configDir = json.find("configDir")) {
        context.configDir = configDir->asString();
        if (!context.configDir) return std::nullopt;
    }
    return context;
}

} // namespace

// Orders the map and set keys. It has to compare all the fields that make contexts differ: with
// one left out, two contexts differing there would share a cached list and a probing mark. An
// unset optional sorts before a set one.
bool operator<(const SlashCommandCatalog::Context &a, const SlashCommandCatalog::Context &b)
{
    return std::tie(a.root, a.provider, a.accountID, a.configDir, a.runnerKey) < std::tie(b.root, b.provider, b.accountID, b.configDir, b.runnerKey);
}

SlashCommandCatalog &SlashCommandCatalog::shared()
{
    static SlashCommandCatalog *catalog = [] {
        auto *made = new SlashCommandCatalog(&appDefaults(), nullptr, &AgentCLIAvailability::shared());
        made->setClaudeProbe(claudeProbe());
        // The callback keeps a raw pointer to the catalog, which holds because the shared catalog
        // is not deleted.
        AgentCLIVersions::shared().addCacheReset([made](const AgentCLI &cli) { made->agentUpdated(cli); });
        return made;
    }();
    return *catalog;
}

void SlashCommandCatalog::installCodexProbe(Probe probe)
{
    std::lock_guard lock(codexProbeLock);
    installedCodexProbe() = std::move(probe);
}

// A given clock is held by reference and the store and availability by pointer, so all three must
// outlive the catalog. m_self is a shared cell holding this object's address; probe callbacks
// watch it to learn whether the catalog still exists.
SlashCommandCatalog::SlashCommandCatalog(DefaultsStore *defaults, Clock *clock, const AgentCLIAvailability *availability)
    : m_defaults(defaults)
    , m_clock(clock ? *clock : Clock::system())
    , m_availability(availability)
    , m_self(std::make_shared<SlashCommandCatalog *>(this))
{
    if (!m_defaults) return;
    const auto stored = m_defaults->value(cacheKey);
    const JSONValue::Array *lists = stored ? stored->asArray() : nullptr;
    if (!lists) return;
    // The stored lists are one piece: one that does not read loses them all.
    std::map<Context, CachedList> loaded;
    for (const JSONValue &entry : *lists) {
        const JSONValue *context = entry.find("context");
        const JSONValue *commands = entry.find("commands");
        const auto probedAt = entry.number("probedAt");
        auto readContext = context ? contextFromJSON(*context) : std::nullopt;
        // Returning here leaves m_cache empty, since entries gather in a local map that is moved
        // in after the last one reads.
        if (!readContext || !commands || !commands->asArray() || !probedAt) return;
        CachedList list{*readContext, {}, *probedAt};
        for (const JSONValue &command : *commands->asArray()) {
            Result<SlashCommand> read = SlashCommand::fromJSON(command);
            if (!read) return;
            list.commands.push_back(std::move(*read));
        }
        // The move happens inside the assignment, after the key has been looked up, so
        // list.context is still intact. When two entries have equal contexts, the later one wins.
        loaded[list.context] = std::move(list);
    }
    m_cache = std::move(loaded);
}

// A probe may answer after the catalog is gone. Its callback then fails to lock the cell or reads
// null from it, and the answer is dropped.
SlashCommandCatalog::~SlashCommandCatalog() { *m_self = nullptr; }

// Shifts the clock from its 2001 reference to 1970, the base of the stored probedAt values: a
// clock reading of 0 gives 978307200.
double SlashCommandCatalog::now() const { return m_clock.secondsSinceReferenceDate() + kSlashReferenceOffset; }

std::vector<SlashCommand> SlashCommandCatalog::builtIns(ProviderKind provider)
{
    switch (provider) {
    case ProviderKind::Claude: return SlashCommand::localCommands();
    case ProviderKind::ClaudeCodeStreaming: return SlashCommand::builtIn();
    case ProviderKind::Codex: {
        std::vector<SlashCommand> commands = SlashCommand::localCommands();
        // Of the agent's own default commands, Codex is offered just "compact", after the local
        // ones.
        for (const SlashCommand &command : SlashCommand::cliDefaults())
            if (command.name == "compact") commands.push_back(command);
        return commands;
    }
    }
    return SlashCommand::builtIn();
}

std::vector<SlashCommand> SlashCommandCatalog::commands(const Context &context) const
{
    // A stored list counts even when it is empty; the built-ins stand in only when the context has
    // no entry at all.
    if (auto found = m_cache.find(context); found != m_cache.end()) return found->second.commands;
    return builtIns(context.provider);
}

std::vector<SlashCommand> SlashCommandCatalog::merged(const std::vector<SlashCommand> &reported, const Context &context) const
{
    // Points into the cached list instead of copying it, which is valid as long as m_cache is not
    // changed within this method.
    std::map<std::string, const SlashCommand *> stored;
    if (auto found = m_cache.find(context); found != m_cache.end())
        for (const SlashCommand &command : found->second.commands) stored.emplace(command.name, &command); // the first wins
    std::vector<SlashCommand> result;
    result.reserve(reported.size());
    for (const SlashCommand &command : reported) {
        auto known = stored.find(command.name);
        if (known == stored.end()) {
            result.push_back(command);
            continue;
        }
        SlashCommand completed = command;
        if (!completed.description) completed.description = known->second->description;
        if (!completed.argumentHint) completed.argumentHint = known->second->argumentHint;
        if (!completed.invocation) completed.invocation = known->second->invocation;
        // Being a skill on either side is enough, so a report of bare names does not lose a mark
        // learned earlier.
        completed.isSkill = command.isSkill || known->second->isSkill;
        result.push_back(std::move(completed));
    }
    return markSkills(std::move(result), {});
}

void SlashCommandCatalog::record(const std::vector<SlashCommand> &reported, const Context &context)
{
    // Session reports from the other providers are ignored.
    if (context.provider != ProviderKind::ClaudeCodeStreaming) return;
    // A list of bare names says nothing the stored list does not.
    if (std::none_of(reported.begin(), reported.end(), [](const SlashCommand &command) { return !command.isLocal && command.description; }))
        return;
    // Merging comes before storing because the report replaces the cached list: stored details are
    // carried over by name, and stored commands the report lacks are dropped. Storing also stamps
    // the time, so a recorded list holds off the next probe just as a probed one does.
    store(markSkills(merged(reported, context), {}), context);
}

std::vector<SlashCommand> SlashCommandCatalog::markSkills(std::vector<SlashCommand> commands, const std::set<std::string> &extraNames)
{
    const std::set<std::string> &bundled = SkillCatalog::claudeBundledSkillNames();
    for (SlashCommand &command : commands) {
        // Local commands are left alone even if a skill has the same name.
        if (command.isLocal || (!bundled.contains(command.name) && !extraNames.contains(command.name))) continue;
        command.isSkill = true;
        command.invocation = "/" + command.name;
    }
    return commands;
}

std::vector<SlashCommand> SlashCommandCatalog::skillCommands(const std::vector<Skill> &skills)
{
    std::vector<SlashCommand> commands;
    for (const Skill &skill : skills) {
        SlashCommand command;
        command.name = skill.name;
        command.description = skill.description;
        command.argumentHint = std::string(skillArgumentHint);
        command.isLocal = false;
        command.isSkill = true;
        // A skill with inline instructions sends that text; one named "lint" without them sends
        // "$lint".
        command.invocation = skill.inlineInstructions ? *skill.inlineInstructions : "$" + skill.name;
        command.argumentLabel = skill.inlineArgumentLabel;
        commands.push_back(std::move(command));
    }
    return commands;
}

void SlashCommandCatalog::refresh(const Context &context, const std::optional<std::string> &token, const std::string &runnerCommand)
{
    if (context.provider != ProviderKind::ClaudeCodeStreaming && context.provider != ProviderKind::Codex) return;
    if (m_availability && m_availability->isMissing(context.provider, runnerCommand)) return;
    // One probe at a time per context; a second request made meanwhile is dropped, not queued.
    if (m_probing.contains(context)) return;
    // With checkInterval at 300, a list stored at 1000 still blocks a probe at 1299 and no longer
    // does at 1300. If the clock has moved backwards the difference is negative, which also counts
    // as recent.
    if (auto found = m_cache.find(context); found != m_cache.end() && now() - found->second.probedAt < checkInterval) return;

    Probe probe;
    if (context.provider == ProviderKind::Codex) {
        // The catalog's own probe takes precedence over the installed one.
        probe = m_codexProbe;
        if (!probe) {
            // The lock covers just the copy, so the probe itself runs without it.
            std::lock_guard lock(codexProbeLock);
            probe = installedCodexProbe();
        }
    } else {
        probe = m_claudeProbe;
    }
    // Leaves before the context is marked; otherwise it would stay marked as probing with nothing
    // to clear it.
    if (!probe) return;
    // Marked before the call, so that even a probe answering at once finds the mark to remove.
    m_probing.insert(context);
    // Remembered so that finishProbe can tell whether an invalidation happened while the probe
    // ran.
    const int generation = m_generation;
    std::weak_ptr<SlashCommandCatalog *> self = m_self;
    probe(context, token, runnerCommand,
          [self, context, token, runnerCommand, generation](std::optional<std::vector<SlashCommand>> commands) {
              auto alive = self.lock();
              if (alive && *alive) (*alive)->finishProbe(context, token, runnerCommand, generation, std::move(commands));
          });
}

void SlashCommandCatalog::finishProbe(const Context &context, const std::optional<std::string> &token, const std::string &runnerCommand,
                                      int generation, std::optional<std::vector<SlashCommand>> commands)
{
    // Must come before the retry below, because refresh returns at once for a context still marked
    // as probing.
    m_probing.erase(context);
    // The counter is shared by all providers, so invalidating Codex also makes a running Claude
    // probe ask again.
    if (generation != m_generation) {
        // The lists were forgotten while this probe ran: its answer may be
        // the old one, so ask again.
        refresh(context, token, runnerCommand);
        return;
    }
    // A failed probe keeps the earlier list and its old time, so the next refresh may try again
    // without waiting.
    if (!commands) return;
    if (context.provider != ProviderKind::Codex) {
        store(std::move(*commands), context);
        return;
    }
    std::vector<SlashCommand> kept;
    std::set<std::string> names;
    // Codex answers hold skills, so the local commands and "compact" are carried over from the
    // current list while earlier skills are left behind. The list is a copy, so moving from it
    // does not touch the cache.
    for (SlashCommand &command : this->commands(context))
        if (command.isLocal || command.name == "compact") {
            names.insert(command.name);
            kept.push_back(std::move(command));
        }
    for (SlashCommand &command : *commands)
        if (!names.contains(command.name)) kept.push_back(std::move(command));
    store(std::move(kept), context);
}

void SlashCommandCatalog::store(std::vector<SlashCommand> commands, const Context &context)
{
    m_cache[context] = CachedList{context, std::move(commands), now()};
    // At 33 lists the one with the oldest time goes; equal times keep the map's order. Being over
    // the limit also guarantees that the loop below has enough entries to index.
    if (m_cache.size() > keptLists) {
        std::vector<const CachedList *> newest;
        for (const auto &[key, list] : m_cache) newest.push_back(&list);
        std::stable_sort(newest.begin(), newest.end(), [](const CachedList *a, const CachedList *b) { return a->probedAt > b->probedAt; });
        std::map<Context, CachedList> kept;
        // Copies rather than moves, since the pointers lead into m_cache, which is replaced only
        // after the loop.
        for (size_t i = 0; i < keptLists; ++i) kept.emplace(newest[i]->context, *newest[i]);
        m_cache = std::move(kept);
    }
    save();
    // Emitted last, so listeners see the trimmed and saved cache.
    changed.emit();
}

void SlashCommandCatalog::invalidate(ProviderKind provider)
{
    std::erase_if(m_cache, [&](const auto &entry) { return entry.first.provider == provider; });
    // Raised even when nothing was erased, because a first probe may be running for a context that
    // has no list yet.
    ++m_generation;
    save();
    changed.emit();
}

std::optional<std::vector<SlashCommand>> SlashCommandCatalog::parseInitializeReply(std::string_view line)
{
    std::optional<std::vector<JSONValue>> objects = SkillCatalog::initializeReplyCommands(line);
    if (!objects) return std::nullopt;
    return parseSlashCommands(*objects);
}

SlashCommandCatalog::Probe SlashCommandCatalog::claudeProbe(const AgentCLI *cli)
{
    // Captures the pointer, not the agent, so a given `cli` must outlive the returned probe.
    return [cli](const Context &context, const std::optional<std::string> &token, const std::string &runnerCommand,
                 std::function<void(std::optional<std::vector<SlashCommand>>)> done) {
        AgentCLI::Launch launch;
        launch.arguments = {"-p", "--verbose", "--input-format", "stream-json", "--output-format", "stream-json", "--strict-mcp-config"};
        launch.credential = token ? AssistantCredential::token(*token) : AssistantCredential::defaultLogin();
        launch.configDir = context.configDir;
        launch.cwd = context.root;
        launch.runner = AgentRunner{runnerCommand};
        launch.purpose = "slash commands";
        // The trailing newline ends the message, as the input is a stream of JSON lines.
        const std::string input = R"({"type":"control_request","request_id":"tamb-init","request":{"subtype":"initialize"}})" "\n";
        // A runner command made only of whitespace counts as none, so the agent is taken to run on
        // this machine.
        const bool throughRunner = runnerCommand.find_first_not_of(" \t\r\n") != std::string::npos;
        // Shared by the two callbacks below: the line check leaves the parsed commands here and
        // the completion takes them out, which saves parsing the line twice.
        auto answered = std::make_shared<std::optional<std::vector<SlashCommand>>>();
        firstParsedLine(
            cli ? *cli : AgentCLI::claude(), launch, input, SkillCatalog::claudeProbeTimeout,
            [answered](std::string_view line) {
                *answered = parseInitializeReply(line);
                // A line that is not an initialize reply parses to nothing and is refused.
                return answered->has_value();
            },
            [answered, context, throughRunner, done = std::move(done)](std::optional<std::string> line) mutable {
                std::optional<std::vector<SlashCommand>> commands;
                // Without an accepted line, `commands` stays empty and `done` is told that the
                // probe failed.
                if (line && *answered) {
                    // The skills on this machine name more skills than the
                    // agent bundles; an agent run elsewhere has its own.
                    std::set<std::string> names;
                    if (!throughRunner) {
                        AssistantAccount account;
                        account.configDir = context.configDir;
                        const std::string config = SkillCatalog::claudeConfigDirectory(account);
                        for (const Skill &skill : SkillCatalog::workspaceSkills(context.root)) names.insert(skill.name);
                        for (const Skill &skill : SkillCatalog::accountFileSkills(config, context.root, context.accountID))
                            names.insert(skill.name);
                    }
                    commands = markSkills(std::move(**answered), names);
                }
                // Hops to the main thread because `done` leads into finishProbe, which changes the
                // catalog without a lock.
                runOnMain([done = std::move(done), commands = std::move(commands)]() mutable { done(std::move(commands)); });
            });
    };
}

// Agents are compared by value, so two provider kinds run by the same agent are both invalidated,
// each raising the generation and emitting `changed`.
void SlashCommandCatalog::agentUpdated(const AgentCLI &cli)
{
    for (ProviderKind kind : {ProviderKind::Claude, ProviderKind::ClaudeCodeStreaming, ProviderKind::Codex}) {
        const AgentCLI *runs = agentCLI(kind);
        if (runs && *runs == cli) invalidate(kind);
    }
}

// Rewrites the whole array each time, in the shape the constructor reads back; an empty cache is
// written as an empty array, so forgotten lists do not return at the next start.
void SlashCommandCatalog::save() const
{
    if (!m_defaults) return;
    JSONValue::Array lists;
    for (const auto &[context, list] : m_cache) {
        JSONValue::Array commands;
        for (const SlashCommand &command : list.commands) commands.push_back(command.toJSON());
        lists.push_back(JSONValue::object({{"context", contextJSON(context)}, {"commands", std::move(commands)}, {"probedAt", list.probedAt}}));
    }
    m_defaults->setValue(cacheKey, JSONValue(std::move(lists)));
}

} // namespace tamb
