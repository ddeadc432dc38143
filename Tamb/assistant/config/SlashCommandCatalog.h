#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/config/Skill.h"
#include "agents/ProviderKind.h"
#include "assistant/model/SlashCommand.h"
#include "foundation/Observable.h"

namespace tamb {

class AgentCLIAvailability;
struct AgentCLI;
class Clock;
class DefaultsStore;

// The slash commands a chat offers, per context: the workspace, the
// back-end, the account and where its agent keeps its configuration. It
// learns an agent's own commands (a Codex account's skills) in the
// background, keeps the 32 lists stored last in the defaults store, and
// offers fixed built-in lists while it knows nothing. Main thread only.
class SlashCommandCatalog {
public:
    struct Context {
        std::optional<std::string> root;
        ProviderKind provider = ProviderKind::ClaudeCodeStreaming;
        std::string accountID;
        std::optional<std::string> configDir;
        std::string runnerKey;
        friend bool operator==(const Context &, const Context &) = default;
        friend bool operator<(const Context &a, const Context &b);
    };
    struct CachedList {
        Context context;
        std::vector<SlashCommand> commands;
        double probedAt = 0; // seconds since 1970
        friend bool operator==(const CachedList &, const CachedList &) = default;
    };
    // Asks a context's agent for its commands, away from the main thread,
    // and answers once on the main thread: the commands, or nothing when
    // asking failed.
    using Probe = std::function<void(const Context &context, const std::optional<std::string> &token, const std::string &runnerCommand,
                                     std::function<void(std::optional<std::vector<SlashCommand>>)> done)>;

    static constexpr double checkInterval = 300;
    static constexpr size_t keptLists = 32;
    static constexpr const char *cacheKey = "assistant.slashCommandCatalog.scoped.v2";
    static constexpr const char *skillArgumentHint = "[arguments]";

    // Over the application's defaults store.
    static SlashCommandCatalog &shared();
    // `defaults` may be null (nothing persists); `clock` null: the system
    // clock; `availability` null: every agent counts as installed.
    explicit SlashCommandCatalog(DefaultsStore *defaults = nullptr, Clock *clock = nullptr,
                                 const AgentCLIAvailability *availability = nullptr);
    ~SlashCommandCatalog();
    SlashCommandCatalog(const SlashCommandCatalog &) = delete;
    SlashCommandCatalog &operator=(const SlashCommandCatalog &) = delete;

    // The Codex back-end sits above this library: the application installs
    // its "skills/list" probe at start-up (any thread). Without one, Codex
    // contexts keep their built-ins.
    static void installCodexProbe(Probe probe);
    // A probe of this catalog's own in place of the installed one (tests).
    void setCodexProbe(Probe probe) { m_codexProbe = std::move(probe); }
    // How Claude Code contexts are probed; the shared catalog runs the
    // `claude` agent (claudeProbe), others probe no Claude context.
    void setClaudeProbe(Probe probe) { m_claudeProbe = std::move(probe); }
    // Runs `cli` (the claude agent unless a test gives another) with the
    // "initialize" control request and takes the command list it answers;
    // skills on disk mark the commands that are skills.
    static Probe claudeProbe(const AgentCLI *cli = nullptr);
    // The commands of an "initialize" reply line: the local ones first.
    static std::optional<std::vector<SlashCommand>> parseInitializeReply(std::string_view line);

    // The context's learned list, else the built-ins of its provider.
    std::vector<SlashCommand> commands(const Context &context) const;
    // A list a session reported, completed from the context's stored list:
    // same length and order, a stored command lending the description,
    // argument hint and invocation the reported one lacks.
    std::vector<SlashCommand> merged(const std::vector<SlashCommand> &reported, const Context &context) const;
    // Keeps a list a Claude Code session reported, when it says more than
    // names (some agent command has a description).
    void record(const std::vector<SlashCommand> &reported, const Context &context);
    // Agent commands named like a skill the claude agent bundles, or like one
    // of `extraNames`, become skills run as "/" and their name.
    static std::vector<SlashCommand> markSkills(std::vector<SlashCommand> commands, const std::set<std::string> &extraNames);
    static std::vector<SlashCommand> builtIns(ProviderKind provider);

    // Starts a background probe of the context when one is due: an agent
    // back-end whose agent is not known to be missing, no probe running for
    // it, and no list stored in the last five minutes. Returns at once.
    void refresh(const Context &context, const std::optional<std::string> &token, const std::string &runnerCommand);
    // Forgets every list of the provider (its agent said its skills
    // changed, or it was updated); a probe running meanwhile asks again.
    void invalidate(ProviderKind provider);
    // The agent was updated: the lists of every provider kind that runs it
    // are forgotten (the shared catalog is told by the agent versions).
    void agentUpdated(const AgentCLI &cli);

    const std::map<Context, CachedList> &cache() const { return m_cache; }
    int generation() const { return m_generation; }
    bool isProbing(const Context &context) const { return m_probing.contains(context); }

    // A Codex "skills/list" answer's skills, as commands.
    static std::vector<SlashCommand> skillCommands(const std::vector<Skill> &skills);

    Signal<> changed; // the cache or the generation

private:
    void finishProbe(const Context &context, const std::optional<std::string> &token, const std::string &runnerCommand, int generation,
                     std::optional<std::vector<SlashCommand>> commands);
    void store(std::vector<SlashCommand> commands, const Context &context);
    void save() const;
    double now() const;

    DefaultsStore *m_defaults;
    Clock &m_clock;
    const AgentCLIAvailability *m_availability;
    Probe m_codexProbe;
    Probe m_claudeProbe;
    std::map<Context, CachedList> m_cache;
    int m_generation = 0;
    std::set<Context> m_probing;
    std::shared_ptr<SlashCommandCatalog *> m_self;
};

} // namespace tamb
