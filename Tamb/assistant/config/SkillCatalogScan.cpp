// The skill catalog's lists: scan passes per root, the throttle on asking
// the agents, the merge and the reaction to an agent's skills changing.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <tuple>

#include "assistant/accounts/AssistantAccount.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/config/SkillCatalog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

namespace {

std::mutex codexWireLock;
std::function<std::optional<SkillCatalog::Wire>(const SkillCatalog::Key &)> &installedCodexWire()
{
    static auto *wire = new std::function<std::optional<SkillCatalog::Wire>(const SkillCatalog::Key &)>;
    return *wire;
}

// One scan pass: how many fetches are still out.
struct PassState {
    int outstanding = 0;
    bool published = false;
};

} // namespace

bool operator<(const SkillCatalog::WireKey &a, const SkillCatalog::WireKey &b)
{
    return std::tie(a.provider, a.root, a.accountID) < std::tie(b.provider, b.root, b.accountID);
}

std::string SkillCatalog::skillID(const Skill &skill)
{
    if (!skill.provider) return "workspace:" + skill.name;
    return std::string(rawValue(*skill.provider)) + ":" + skill.accountID.value_or("-") + ":" + skill.name;
}

std::optional<AssistantAccount> SkillCatalog::sourceAccount(ProviderKind provider, const AssistantAccountStore &store)
{
    if (store.accounts().empty()) return std::nullopt;
    const AssistantAccount &active = store.activeAccount();
    std::vector<AssistantAccount> candidates;
    if (active.providerKind() == provider) candidates.push_back(active);
    for (const AssistantAccount &account : store.accountsOfKinds({provider}))
        if (account.id != active.id || active.providerKind() != provider) candidates.push_back(account);
    for (const AssistantAccount &candidate : candidates)
        if (store.hasCredential(candidate) && !candidate.signedOut.value_or(false)) return candidate;
    return std::nullopt;
}

std::vector<Skill> SkillCatalog::merge(std::vector<Skill> workspace, const std::vector<Skill> &others)
{
    std::map<std::string, const Skill *> codexRepository;
    for (const Skill &skill : others)
        if (skill.scope == Skill::Scope::Project && skill.provider == ProviderKind::Codex) codexRepository.try_emplace(skill.name, &skill);
    std::set<std::string> names;
    for (Skill &skill : workspace) {
        auto lent = codexRepository.find(skill.name);
        skill.prompt = lent != codexRepository.end() && lent->second->prompt ? *lent->second->prompt : "$" + skill.name;
        names.insert(skill.name);
    }
    std::set<std::string> taken;
    std::vector<Skill> merged = std::move(workspace);
    for (const Skill &skill : others) {
        if (skill.scope == Skill::Scope::Project || names.contains(skill.name)) continue;
        if (!taken.insert(skillID(skill)).second) continue;
        merged.push_back(skill);
    }
    return merged;
}

SkillCatalog &SkillCatalog::shared()
{
    Sources sources;
    sources.codexWire = [](const Key &root) -> std::optional<Wire> {
        std::function<std::optional<Wire>(const Key &)> wire;
        {
            std::lock_guard lock(codexWireLock);
            wire = installedCodexWire();
        }
        return wire ? wire(root) : std::nullopt;
    };
    // Never destroyed: answers may land while the process ends.
    static SkillCatalog *catalog = new SkillCatalog(std::move(sources));
    return *catalog;
}

void SkillCatalog::installCodexWire(std::function<std::optional<Wire>(const Key &root)> codexWire)
{
    std::lock_guard lock(codexWireLock);
    installedCodexWire() = std::move(codexWire);
}

SkillCatalog::SkillCatalog(Sources sources, Clock *clock, DispatchQueue *queue)
    : m_sources(std::move(sources))
    , m_clock(clock ? *clock : Clock::system())
    , m_queue(queue ? queue : &mainQueue())
    , m_self(std::make_shared<SkillCatalog *>(this))
{
}

SkillCatalog::~SkillCatalog()
{
    *m_self = nullptr;
    if (m_changeWork) m_changeWork->cancel();
}

double SkillCatalog::now() const { return m_clock.secondsSinceReferenceDate(); }

std::vector<Skill> SkillCatalog::skills(const Key &root) const
{
    auto found = m_cache.find(root);
    return found == m_cache.end() ? std::vector<Skill>() : found->second;
}

void SkillCatalog::scan(const Key &root)
{
    if (m_scanning.contains(root)) {
        m_rerun.insert(root);
        return;
    }
    m_scanning.insert(root);
    m_rerun.erase(root);
    runPasses(root);
}

void SkillCatalog::runPasses(const Key &root)
{
    std::weak_ptr<SkillCatalog *> self = m_self;
    rescan(root, [self, root] {
        auto alive = self.lock();
        SkillCatalog *catalog = alive ? *alive : nullptr;
        if (!catalog) return;
        if (catalog->m_rerun.erase(root)) {
            catalog->runPasses(root);
            return;
        }
        catalog->m_scanning.erase(root);
    });
}

std::optional<SkillCatalog::Wire> SkillCatalog::throttled(std::optional<Wire> wire)
{
    if (!wire) return std::nullopt;
    auto asked = m_lastAsked.find(wire->key);
    if (asked != m_lastAsked.end() && now() - asked->second < askInterval && m_wireCache.contains(wire->key)) return std::nullopt;
    m_lastAsked[wire->key] = now();
    return wire;
}

void SkillCatalog::rescan(const Key &root, std::function<void()> finished)
{
    const std::optional<Wire> claude = m_sources.claudeWire ? m_sources.claudeWire(root) : std::nullopt;
    const std::optional<Wire> codex = m_sources.codexWire ? m_sources.codexWire(root) : std::nullopt;
    std::vector<Wire> asked;
    for (const std::optional<Wire> &wire : {claude, codex})
        if (auto let = throttled(wire); let && let->fetch) asked.push_back(std::move(*let));

    // The folder sources are not part of this catalog yet: the disk result
    // is known at once, with nothing in it.
    publish(root, claude, codex);
    if (asked.empty()) {
        finished();
        return;
    }
    auto pass = std::make_shared<PassState>();
    pass->outstanding = int(asked.size());
    std::weak_ptr<SkillCatalog *> self = m_self;
    for (Wire &wire : asked) {
        wire.fetch([self, root, claude, codex, key = wire.key, pass, finished](std::optional<std::vector<Skill>> answer) {
            auto alive = self.lock();
            SkillCatalog *catalog = alive ? *alive : nullptr;
            if (!catalog) return;
            // A failed ask keeps the answer it had.
            if (answer) {
                catalog->m_wireCache[key] = std::move(*answer);
                catalog->publish(root, claude, codex);
            }
            if (--pass->outstanding == 0) finished();
        });
    }
}

void SkillCatalog::publish(const Key &root, const std::optional<Wire> &claude, const std::optional<Wire> &codex)
{
    std::vector<Skill> others;
    for (const std::optional<Wire> &wire : {claude, codex}) {
        if (!wire) continue;
        if (auto answer = m_wireCache.find(wire->key); answer != m_wireCache.end())
            others.insert(others.end(), answer->second.begin(), answer->second.end());
    }
    std::vector<Skill> merged = merge({}, others);
    auto found = m_cache.find(root);
    if (found != m_cache.end() && found->second == merged) return;
    m_cache[root] = std::move(merged);
    changed.emit(root);
}

void SkillCatalog::skillsChanged(ProviderKind provider)
{
    if (m_changeWork) m_changeWork->cancel();
    std::weak_ptr<SkillCatalog *> self = m_self;
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(changeDebounceSeconds));
    m_changeWork = m_clock.schedule(delay, *m_queue, [self, provider] {
        auto alive = self.lock();
        SkillCatalog *catalog = alive ? *alive : nullptr;
        if (!catalog) return;
        if (provider == ProviderKind::Codex)
            std::erase_if(catalog->m_lastAsked, [](const auto &entry) { return entry.first.provider == ProviderKind::Codex; });
        std::vector<Key> roots;
        for (const auto &[root, skills] : catalog->m_cache) roots.push_back(root);
        for (const Key &root : roots) catalog->scan(root);
    });
}

} // namespace tamb
