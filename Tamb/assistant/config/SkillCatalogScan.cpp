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
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "assistant/config/FileURL.h"

namespace tamb {

namespace {

// Guards the slot behind installedCodexWire(): installCodexWire() writes it and the source built
// in shared() copies it, both holding this lock.
std::mutex codexWireLock;
std::function<std::optional<SkillCatalog::Wire>(const SkillCatalog::Key &)> &installedCodexWire()
{
    // Allocated once and never deleted, so a scan that runs while the process ends still finds a
    // live slot.
    static auto *wire = new std::function<std::optional<SkillCatalog::Wire>(const SkillCatalog::Key &)>;
    return *wire;
}

// Between 2001-01-01 and 1970-01-01.
constexpr double kSkillReferenceOffset = 978307200;

JSONValue skillsJSON(const std::vector<Skill> &skills)
{
    JSONValue::Array out;
    for (const Skill &skill : skills) out.push_back(skill.toJSON());
    return JSONValue(std::move(out));
}

// All or nothing: an empty array gives an empty list, while a missing value, a non-array or a
// single unreadable skill gives nullopt. load() relies on that difference to reject a record.
std::optional<std::vector<Skill>> skillsFromJSON(const JSONValue *json)
{
    const JSONValue::Array *items = json ? json->asArray() : nullptr;
    if (!items) return std::nullopt;
    std::vector<Skill> skills;
    for (const JSONValue &item : *items) {
        auto skill = Skill::fromJSON(item);
        if (!skill) return std::nullopt;
        skills.push_back(std::move(*skill));
    }
    return skills;
}

// An optional root as stored: a file URL's text, or absent.
bool readRoot(const JSONValue &object, std::optional<std::string> &root)
{
    const JSONValue *value = object.find("root");
    // An absent root is valid and leaves `root` unset; a root that is present but isn't a string
    // holding a file URL fails the record.
    if (!value) return true;
    auto text = value->asString();
    root = text ? pathFromFileURL(*text) : std::nullopt;
    return root.has_value();
}

// Keeps the `cap` newest entries by the time `when` gives.
template<class Map, class When>
bool pruneNewest(Map &map, size_t cap, When when)
{
    if (map.size() <= cap) return false;
    std::vector<typename Map::const_iterator> entries;
    for (auto it = map.begin(); it != map.end(); ++it) entries.push_back(it);
    // Sorts iterators, not entries, newest first. With a cap of 2 and times 5, 9 and 7, the
    // entries timed 9 and 7 stay. Equal times keep map order, so the smaller key survives a tie.
    std::stable_sort(entries.begin(), entries.end(), [&](auto a, auto b) { return when(a->second) > when(b->second); });
    Map kept;
    for (size_t i = 0; i < cap; ++i) kept.insert(*entries[i]);
    map = std::move(kept);
    return true;
}

// Puts `entry` under `key` and keeps the `cap` newest by `when`: whether
// the map now differs from what it held, by its skills or its entries.
template<class Map, class When>
bool storeNewest(Map &map, const typename Map::key_type &key, typename Map::mapped_type entry, size_t cap, When when)
{
    auto found = map.find(key);
    // Compared before the assignment below replaces the old entry. A newer time with the same
    // skills counts as unchanged, so callers skip the write to the defaults and the time there
    // stays as it was.
    const bool unchanged = found != map.end() && found->second.skills == entry.skills;
    map[key] = std::move(entry);
    const bool pruned = pruneNewest(map, cap, when);
    return !unchanged || pruned;
}

// One scan pass: how many fetches are still out.
struct PassState {
    int outstanding = 0;
    // While this is false, an agent's answer goes into the wire cache but publishes nothing.
    bool diskKnown = false;
    std::vector<Skill> workspace, files;
};

// The two halves of a pass's disk result, the first on a worker thread.
struct DiskState {
    int outstanding = 0;
    std::vector<Skill> workspace, files;
};

} // namespace

// Orders the wire map by all three parts, so two accounts on the same root keep separate answers.
// An unset root sorts before any path.
bool operator<(const SkillCatalog::WireKey &a, const SkillCatalog::WireKey &b)
{
    return std::tie(a.provider, a.root, a.accountID) < std::tie(b.provider, b.root, b.accountID);
}

// Prefers the active account when it is of the asked provider, then takes the others in store
// order. The first with a credential that isn't marked signed out wins; an unset signedOut counts
// as signed in.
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

// Workspace skills come first and hide others of the same name. Project skills in `others` are
// never listed, but a Codex one lends its prompt to the workspace skill of that name. Say the
// workspace has "lint", and the others hold a Codex project "lint" with a prompt plus non-project
// "lint" and "deploy": the result is "lint" with the lent prompt, then "deploy".
std::vector<Skill> SkillCatalog::merge(std::vector<Skill> workspace, const std::vector<Skill> &others)
{
    std::map<std::string, const Skill *> codexRepository;
    for (const Skill &skill : others)
        if (skill.scope == Skill::Scope::Project && skill.provider == ProviderKind::Codex) codexRepository.try_emplace(skill.name, &skill);
    std::set<std::string> names;
    for (Skill &skill : workspace) {
        auto lent = codexRepository.find(skill.name);
        // Without a lent prompt the skill gets "$" and its name, so "lint" becomes "$lint".
        skill.prompt = lent != codexRepository.end() && lent->second->prompt ? *lent->second->prompt : "$" + skill.name;
        names.insert(skill.name);
    }
    std::set<std::string> taken;
    std::vector<Skill> merged = std::move(workspace);
    for (const Skill &skill : others) {
        if (skill.scope == Skill::Scope::Project || names.contains(skill.name)) continue;
        // The first skill with a given id wins, so the order in which publish() joins its sources
        // decides between duplicates.
        if (!taken.insert(skill.id()).second) continue;
        merged.push_back(skill);
    }
    return merged;
}

SkillCatalog &SkillCatalog::shared()
{
    Sources sources;
    sources.claudeFiles = &SkillCatalog::defaultClaudeFiles;
    sources.claudeWire = &SkillCatalog::defaultClaudeWire;
    sources.codexWire = [](const Key &root) -> std::optional<Wire> {
        std::function<std::optional<Wire>(const Key &)> wire;
        {
            std::lock_guard lock(codexWireLock);
            // Copied under the lock and called after it is released, so a slow wire doesn't hold
            // up installCodexWire(). The slot is read again on each call, which lets a wire
            // installed after the catalog was built take effect at the next pass.
            wire = installedCodexWire();
        }
        return wire ? wire(root) : std::nullopt;
    };
    // Never destroyed: answers may land while the process ends.
    static SkillCatalog *catalog = new SkillCatalog(std::move(sources), &appDefaults());
    return *catalog;
}

void SkillCatalog::installCodexWire(std::function<std::optional<Wire>(const Key &root)> codexWire)
{
    std::lock_guard lock(codexWireLock);
    installedCodexWire() = std::move(codexWire);
}

SkillCatalog::SkillCatalog(Sources sources, DefaultsStore *defaults, Clock *clock, DispatchQueue *queue)
    : m_sources(std::move(sources))
    , m_clock(clock ? *clock : Clock::system())
    , m_queue(queue ? queue : &mainQueue())
    , m_defaults(defaults)
    , m_self(std::make_shared<SkillCatalog *>(this))
{
    // The work runs on its own thread and the follow-up on the main thread. The pass counters are
    // plain ints without a lock, so the other sources' callbacks must arrive on that same thread
    // too.
    offMain = [](std::function<void()> work, std::function<void()> then) {
        detachLargeStackThread([work = std::move(work), then = std::move(then)]() mutable {
            work();
            runOnMain(std::move(then));
        });
    };
    load();
}

// Callbacks hold a weak reference to m_self and check both that it locks and that the pointer
// inside isn't null, so those arriving after this point return without touching the catalog.
SkillCatalog::~SkillCatalog()
{
    *m_self = nullptr;
    if (m_changeWork) m_changeWork->cancel();
}

// Seconds since 1970: a clock reading of 0 gives 978307200. The stored answeredAt and listedAt use
// this scale.
double SkillCatalog::now() const { return m_clock.secondsSinceReferenceDate() + kSkillReferenceOffset; }

std::vector<Skill> SkillCatalog::skills(const Key &root) const
{
    // A list published in this run wins, even an empty one; the stored listing fills in until the
    // first publish.
    if (auto found = m_cache.find(root); found != m_cache.end()) return found->second;
    if (auto listed = m_listed.find(root); listed != m_listed.end()) return listed->second.skills;
    return {};
}

void SkillCatalog::scan(const Key &root)
{
    if (m_scanning.contains(root)) {
        // A root has one pass running at a time. Requests during it collapse into one mark, so
        // three calls to scan() in mid-pass cause one further pass.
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
        // Erasing the mark before the next pass starts lets a scan() during that pass set it
        // again. The root stays in m_scanning throughout, which keeps a second chain from
        // starting.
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
    // Holding back needs both a recent ask and a cached answer. If the first ask failed there is
    // nothing to show, so the next pass asks again at once.
    if (asked != m_lastAsked.end() && now() - asked->second < askInterval && m_wireCache.contains(wire->key)) return std::nullopt;
    m_lastAsked[wire->key] = now();
    return wire;
}

void SkillCatalog::rescan(const Key &root, std::function<void()> finished)
{
    const std::optional<Wire> claude = m_sources.claudeWire ? m_sources.claudeWire(root) : std::nullopt;
    const std::optional<Wire> codex = m_sources.codexWire ? m_sources.codexWire(root) : std::nullopt;
    std::vector<Wire> asked;
    // Throttling affects just the asking. The unfiltered `claude` and `codex` still go to
    // publish(), so a wire held back here contributes its cached answer.
    for (const std::optional<Wire> &wire : {claude, codex})
        if (auto let = throttled(wire); let && let->fetch) asked.push_back(std::move(*let));

    // The folders are listed beside the agents' answers; nothing is merged
    // before the folders are known, so a list never lacks the workspace's
    // own skills for a moment.
    auto pass = std::make_shared<PassState>();
    // One for the disk plus one per ask, set before any work starts because a callback may come at
    // once. Each fetch must call back exactly once: if one never does, the root stays in
    // m_scanning and later scans merely set the rerun mark.
    pass->outstanding = int(asked.size()) + 1;
    std::weak_ptr<SkillCatalog *> self = m_self;
    // Runs once per landing. With two asks the count starts at 3: an agent answering before the
    // disk lowers it to 2 and publishes nothing, the disk then publishes with that answer
    // included, and the last agent publishes again, stores the listing and finishes.
    auto landed = [self, root, claude, codex, pass, finished] {
        auto alive = self.lock();
        SkillCatalog *catalog = alive ? *alive : nullptr;
        if (!catalog) return;
        if (pass->diskKnown) catalog->publish(root, claude, codex, pass->workspace, pass->files);
        if (--pass->outstanding == 0) {
            catalog->storeListing(catalog->skills(root), root);
            finished();
        }
    };

    // The disk child: the workspace folders off the main thread, and the
    // Claude Code files source, both before the disk result lands.
    auto disk = std::make_shared<DiskState>();
    auto diskPiece = [pass, disk, landed] {
        if (--disk->outstanding > 0) return;
        pass->workspace = std::move(disk->workspace);
        pass->files = std::move(disk->files);
        pass->diskKnown = true;
        landed();
    };
    // Must be set before either half starts, since one finishing early would otherwise see a zero
    // count and land without the other.
    disk->outstanding = m_sources.claudeFiles ? 2 : 1;
    offMain([disk, root] { disk->workspace = workspaceSkills(root); }, diskPiece);
    if (m_sources.claudeFiles)
        m_sources.claudeFiles(root, [disk, diskPiece](std::vector<Skill> files) {
            disk->files = std::move(files);
            diskPiece();
        });

    for (Wire &wire : asked) {
        // The answer is stored before landed() runs, because publish() reads agents' skills from
        // the wire cache. After a failure landed() still runs, so the pass can finish.
        wire.fetch([self, key = wire.key, landed](std::optional<std::vector<Skill>> answer) {
            auto alive = self.lock();
            SkillCatalog *catalog = alive ? *alive : nullptr;
            if (!catalog) return;
            // A failed ask keeps the answer it had.
            if (answer) catalog->storeAnswer(std::move(*answer), key);
            landed();
        });
    }
}

void SkillCatalog::publish(const Key &root, const std::optional<Wire> &claude, const std::optional<Wire> &codex,
                           const std::vector<Skill> &workspace, const std::vector<Skill> &files)
{
    // Joined as files, Claude, Codex; merge() keeps the first of equal ids, so a skill read from
    // files beats the same one from an agent.
    std::vector<Skill> others = files;
    for (const std::optional<Wire> &wire : {claude, codex}) {
        if (!wire) continue;
        if (auto answer = m_wireCache.find(wire->key); answer != m_wireCache.end())
            others.insert(others.end(), answer->second.skills.begin(), answer->second.skills.end());
    }
    std::vector<Skill> merged = merge(workspace, others);
    auto found = m_cache.find(root);
    // An identical list emits nothing, which spares listeners repeated landings. The first list
    // for a root does emit, even when empty.
    if (found != m_cache.end() && found->second == merged) return;
    m_cache[root] = std::move(merged);
    // Emitted after the cache is set, so a listener calling skills() gets the new list.
    changed.emit(root);
}

void SkillCatalog::skillsChanged(ProviderKind provider)
{
    // Each call restarts the delay, so a burst of changes ends in one round of scans.
    if (m_changeWork) m_changeWork->cancel();
    std::weak_ptr<SkillCatalog *> self = m_self;
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(changeDebounceSeconds));
    m_changeWork = m_clock.schedule(delay, *m_queue, [self, provider] {
        auto alive = self.lock();
        SkillCatalog *catalog = alive ? *alive : nullptr;
        if (!catalog) return;
        // Dropping the Codex ask times lets the coming scans past the throttle. For another
        // provider the times stay and the ask interval still applies.
        if (provider == ProviderKind::Codex)
            std::erase_if(catalog->m_lastAsked, [](const auto &entry) { return entry.first.provider == ProviderKind::Codex; });
        // Roots are copied first because a scan may publish into m_cache while it is being walked.
        // Roots known just from a stored listing aren't rescanned.
        std::vector<Key> roots;
        for (const auto &[root, skills] : catalog->m_cache) roots.push_back(root);
        for (const Key &root : roots) catalog->scan(root);
    });
}

// Restores both caches but no ask times, so the first pass after a start asks the agents even when
// their answers were stored. The two caches are read independently: one being unreadable doesn't
// cost the other.
void SkillCatalog::load()
{
    if (!m_defaults) return;
    // One record that does not read empties its whole cache: the next
    // store writes a fresh one.
    if (const auto stored = m_defaults->value(wireCacheKey); stored && stored->asArray()) {
        std::map<WireKey, Answer> answers;
        bool readable = true;
        for (const JSONValue &entry : *stored->asArray()) {
            const JSONValue *key = entry.find("key");
            auto provider = key ? key->string("provider") : std::nullopt;
            auto kind = provider ? providerKindFromRaw(*provider) : std::nullopt;
            auto accountID = key ? key->string("accountID") : std::nullopt;
            auto skills = skillsFromJSON(entry.find("skills"));
            auto answeredAt = entry.number("answeredAt");
            WireKey wireKey;
            // The order matters: `kind` is set only if `key` was found, so the earlier tests make
            // it valid to dereference `key` in the last one.
            if (!kind || !accountID || !skills || !answeredAt || !readRoot(*key, wireKey.root)) {
                readable = false;
                break;
            }
            wireKey.provider = *kind;
            wireKey.accountID = *accountID;
            answers[wireKey] = Answer{std::move(*skills), *answeredAt};
        }
        // Entries gather in a local map and replace the member in one step, so a half-read cache
        // is never used.
        if (readable) m_wireCache = std::move(answers);
    }
    if (const auto stored = m_defaults->value(listsKey); stored && stored->asArray()) {
        std::map<Key, Listed> lists;
        bool readable = true;
        for (const JSONValue &entry : *stored->asArray()) {
            Key root;
            auto skills = skillsFromJSON(entry.find("skills"));
            auto listedAt = entry.number("listedAt");
            if (!entry.isObject() || !skills || !listedAt || !readRoot(entry, root)) {
                readable = false;
                break;
            }
            lists[root] = Listed{std::move(*skills), *listedAt};
        }
        if (readable) m_listed = std::move(lists);
    }
}

void SkillCatalog::storeAnswer(std::vector<Skill> skills, const WireKey &key)
{
    const bool changed = storeNewest(m_wireCache, key, Answer{std::move(skills), now()}, persistedCap,
                                     [](const Answer &answer) { return answer.answeredAt; });
    // The whole cache is rewritten, but only when skills or entries changed. Without a defaults
    // store the answers live in memory alone.
    if (!changed || !m_defaults) return;
    JSONValue::Array out;
    for (const auto &[wireKey, answer] : m_wireCache) {
        JSONValue storedKey = JSONValue::object({{"provider", std::string(rawValue(wireKey.provider))}, {"accountID", wireKey.accountID}});
        // An unset root is left out, which readRoot() takes back as unset.
        if (wireKey.root) storedKey["root"] = fileURLText(*wireKey.root);
        out.push_back(JSONValue::object({{"key", std::move(storedKey)}, {"skills", skillsJSON(answer.skills)}, {"answeredAt", answer.answeredAt}}));
    }
    m_defaults->setValue(wireCacheKey, JSONValue(std::move(out)));
}

// Called once at the end of a pass, so the stored listing includes the answers that landed in it.
// Beyond persistedCap the root with the oldest listedAt is dropped.
void SkillCatalog::storeListing(std::vector<Skill> skills, const Key &root)
{
    const bool changed = storeNewest(m_listed, root, Listed{std::move(skills), now()}, persistedCap,
                                     [](const Listed &listed) { return listed.listedAt; });
    if (!changed || !m_defaults) return;
    JSONValue::Array out;
    for (const auto &[key, listed] : m_listed) {
        JSONValue entry = JSONValue::object({{"skills", skillsJSON(listed.skills)}, {"listedAt", listed.listedAt}});
        if (key) entry["root"] = fileURLText(*key);
        out.push_back(std::move(entry));
    }
    m_defaults->setValue(listsKey, JSONValue(std::move(out)));
}

} // namespace tamb
