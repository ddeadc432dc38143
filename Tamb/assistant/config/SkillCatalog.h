#pragma once

#include <chrono>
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
#include "foundation/Observable.h"

namespace tamb {

class AssistantAccountStore;
class JSONValue;
struct AgentCLI;
struct SlashCommand;
class Clock;
class DefaultsStore;
class DispatchQueue;
class WorkItem;
struct AssistantAccount;

// The skills that can be run for a workspace root: the agents' skills,
// merged into one list per root that views observe. An agent is asked at
// most once every 30 seconds per root and account while an answer is
// cached, and again soon after it says its skills changed.
//
// Main thread only. The agents are asked through their sources, which
// answer on the main thread.
class SkillCatalog {
public:
    using Key = std::optional<std::string>; // the root folder; none without one
    struct WireKey {
        ProviderKind provider = ProviderKind::Codex;
        std::optional<std::string> root;
        std::string accountID;
        friend bool operator==(const WireKey &, const WireKey &) = default;
        friend bool operator<(const WireKey &a, const WireKey &b);
    };
    // One agent's skill source for a root: its key and how to ask it. The
    // fetch answers once, on the main thread, with the skills or nothing
    // when asking failed.
    struct Wire {
        WireKey key;
        std::function<void(std::function<void(std::optional<std::vector<Skill>>)> done)> fetch;
    };
    // Where skills come from; a source answers none when its provider has
    // no account to use.
    struct Sources {
        // The Claude Code account's skill files (its personal and plugin
        // skills): answers once, on the main thread. Null: none.
        std::function<void(const Key &root, std::function<void(std::vector<Skill>)> done)> claudeFiles;
        std::function<std::optional<Wire>(const Key &root)> claudeWire;
        std::function<std::optional<Wire>(const Key &root)> codexWire;
    };

    // An agent's last answer, and a root's last merged list, with when
    // they came (seconds since 1970); both persist.
    struct Answer {
        std::vector<Skill> skills;
        double answeredAt = 0;
    };
    struct Listed {
        std::vector<Skill> skills;
        double listedAt = 0;
    };

    static constexpr double askInterval = 30;
    static constexpr size_t persistedCap = 32;
    static constexpr const char *wireCacheKey = "skillCatalog.wireAnswers.v1";
    static constexpr const char *listsKey = "skillCatalog.lists.v1";
    static constexpr double changeDebounceSeconds = 0.75;

    // The key-value pairs between a skill file's opening "---" line and the
    // next "---" line, read from at most its first 8192 bytes ("name: simplify").
    // Empty when the file cannot be read or does not begin with a "---" line.
    // Any thread.
    static std::map<std::string, std::string> frontMatter(const std::string &path);
    // The agent account a skill source of the provider uses: the active
    // account when it is of that kind, then the others of that kind, the
    // first that has a credential and is not signed out.
    static std::optional<AssistantAccount> sourceAccount(ProviderKind provider, const AssistantAccountStore &store);
    // The workspace's own skills first, lending their prompts to the Codex
    // repository skills of the same name, then the agents' other skills
    // that no workspace skill hides, without repeats.
    static std::vector<Skill> merge(std::vector<Skill> workspace, const std::vector<Skill> &others);

    // --- Skills on disk: every skill is a folder holding a SKILL.md. All of
    // these touch only the file system (any thread) and report nothing: what
    // cannot be read contributes no skill.

    // <root>/.agents/skills, .claude/skills and .codex/skills, resolved
    // through links; none without a root.
    static std::vector<std::string> workspaceFolders(const Key &root);
    // The workspace's skills, the first folder's skill winning a name.
    static std::vector<Skill> workspaceSkills(const Key &root);
    // The skills in a skills folder, hidden entries skipped, by name.
    static std::vector<Skill> folderSkills(const std::string &folder, Skill::Scope scope);
    static std::vector<Skill> accountFolderSkills(const std::string &folder, Skill::Scope scope, const std::string &accountID);
    static std::optional<Skill> skillAt(const std::string &entry, Skill::Scope scope);
    // The account's claude configuration folder: its own (a leading "~"
    // expanded), else ~/.claude resolved through links.
    static std::string claudeConfigDirectory(const AssistantAccount &account);
    // The personal skills, then the enabled plugins' skills.
    static std::vector<Skill> accountFileSkills(const std::string &config, const Key &root, const std::string &accountID);
    static std::vector<Skill> pluginSkills(const std::string &config, const Key &root, const std::string &accountID);
    // Plugin id -> enabled, from the user's settings, then the project's
    // and its local settings (a later file wins).
    static std::map<std::string, bool> enabledPlugins(const std::string &config, const Key &root);
    // A file browser's name order: letters without case, numbers by value.
    static bool nameBefore(const std::string &a, const std::string &b);
    // --- The claude agent's bundled skills, from the command list its
    // "initialize" control request answers.

    // The command objects of an "initialize" reply line; nothing for any
    // other line.
    static std::optional<std::vector<JSONValue>> initializeReplyCommands(std::string_view line);
    static std::optional<std::vector<SlashCommand>> parseInitializeReply(std::string_view line);
    static std::optional<SlashCommand> probedCommand(const JSONValue &object);
    // The shared catalog's claude source: the Claude Code source account's
    // agent, asked once per fetch. None without such an account.
    static std::optional<Wire> defaultClaudeWire(const Key &root);
    // Runs `cli` (the claude agent unless a test gives another) for its
    // bundled skills; answers once, on the main thread, nothing when the
    // agent could not be asked.
    static void probeClaude(const AssistantAccount &account, const std::optional<std::string> &token,
                            const std::optional<std::string> &configDir, const Key &root,
                            std::function<void(std::optional<std::vector<Skill>>)> done, const AgentCLI *cli = nullptr);
    static constexpr std::chrono::seconds claudeProbeTimeout{30};

    // The commands the claude agent bundles as skills.
    static const std::set<std::string> &claudeBundledSkillNames();
    // The shared catalog's claudeFiles: the Claude Code source account's
    // files, none for an account that runs through a command.
    static void defaultClaudeFiles(const Key &root, std::function<void(std::vector<Skill>)> done);

    // Over the installed sources, the system clock and the main queue.
    static SkillCatalog &shared();
    // The Codex back-end sits above this library: the application installs
    // the Codex source at start-up (any thread, before the first scan).
    static void installCodexWire(std::function<std::optional<Wire>(const Key &root)> codexWire);
    // `defaults` (may be null: nothing persists) holds the last answers
    // and lists, loaded now; `clock` null: the system clock; `queue` null:
    // the main queue (where the change reaction runs).
    explicit SkillCatalog(Sources sources, DefaultsStore *defaults = nullptr, Clock *clock = nullptr, DispatchQueue *queue = nullptr);
    ~SkillCatalog();
    SkillCatalog(const SkillCatalog &) = delete;
    SkillCatalog &operator=(const SkillCatalog &) = delete;

    // Starts a scan of the root, or one more pass when one runs.
    void scan(const Key &root);
    // The root's merged list as known now: since its last scan, else as
    // the last run left it, else empty.
    std::vector<Skill> skills(const Key &root) const;
    // An agent said its skills changed: shortly after (a burst counts
    // once) every scanned root is scanned again, asking that agent anew.
    void skillsChanged(ProviderKind provider);

    bool isScanning(const Key &root) const { return m_scanning.contains(root); }

    // Runs the folder listing away from the main thread, then `then` on the
    // main thread; by default a thread of its own. Tests may run both in place.
    std::function<void(std::function<void()> work, std::function<void()> then)> offMain;
    const std::map<WireKey, Answer> &answers() const { return m_wireCache; }
    const std::map<Key, Listed> &listings() const { return m_listed; }

    Signal<Key> changed; // a root's merged list

private:
    void runPasses(const Key &root);
    void rescan(const Key &root, std::function<void()> finished);
    std::optional<Wire> throttled(std::optional<Wire> wire);
    void publish(const Key &root, const std::optional<Wire> &claude, const std::optional<Wire> &codex, const std::vector<Skill> &workspace,
                 const std::vector<Skill> &files);
    void storeAnswer(std::vector<Skill> skills, const WireKey &key);
    void storeListing(std::vector<Skill> skills, const Key &root);
    void load();
    double now() const;

    Sources m_sources;
    Clock &m_clock;
    DispatchQueue *m_queue;
    std::map<Key, std::vector<Skill>> m_cache;
    DefaultsStore *m_defaults;
    std::map<WireKey, Answer> m_wireCache;
    std::map<Key, Listed> m_listed;
    std::set<Key> m_scanning;
    std::set<Key> m_rerun;
    std::map<WireKey, double> m_lastAsked;
    std::shared_ptr<WorkItem> m_changeWork;
    std::shared_ptr<SkillCatalog *> m_self;
};

} // namespace tamb
