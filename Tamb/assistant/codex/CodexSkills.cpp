/*
 * Turns Codex's "skills/list" answer into skills for the skill catalog and into commands for the
 * slash-command catalog. Both routes borrow a server from the pool on the subprocess queue, send
 * the request through borrowedRequest, parse the answer with parseSkillsList and deliver the
 * outcome on the main thread. They differ in failure: the listing gives an empty list, the command
 * probe gives no value. Parsing filters and deduplicates what the server sent, then adds the
 * built-in skill read from the resource directory. installCatalogSources connects both routes to
 * their catalogs.
 */
#include "assistant/codex/CodexSkills.h"

#include <unistd.h>

#include <filesystem>
#include <future>
#include <fstream>
#include <set>
#include <sstream>

#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/config/SkillCatalog.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb::CodexSkills {

namespace fs = std::filesystem;

namespace {

constexpr const char *kOpeningSentence = "Use Tamb's built-in `simplify` workflow.";
// The built-in file is a short text; anything larger is not ours.
constexpr std::uintmax_t kMaxSkillFileBytes = 1024 * 1024;

std::string trimmedText(std::string_view text) { return std::string(trimmed(text, WhiteSpace::Unicode)); }

// Gives nothing for a missing, irregular, oversized, unreadable or non-UTF-8 file. The error_code
// overloads keep file system failures from throwing. The size is checked before reading: exactly
// 1048576 bytes passes, one more is refused.
std::optional<std::string> readSkillFile(const std::string &path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kMaxSkillFileBytes) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad()) return std::nullopt;
    std::string text = bytes.str();
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

// An unknown or missing scope counts as System.
Skill::Scope scopeOf(const JSONValue &skill)
{
    const std::optional<std::string> scope = skill.string("scope");
    if (scope == "repo") return Skill::Scope::Project;
    if (scope == "user") return Skill::Scope::Personal;
    return Skill::Scope::System;
}

std::string filePath(const std::optional<std::string> &path) { return path && !path->empty() ? *path : "/"; }

} // namespace

// Replaces leading front matter with the opening sentence. "---\nname: x\n---\nCheck it" becomes
// the sentence, a blank line and "Check it". Text with no front matter, or with front matter that
// is never closed, is returned trimmed and without the sentence.
std::string simplifyPrompt(std::string_view fileText)
{
    const std::vector<std::string_view> lines = allParts(fileText, "\n");
    if (!lines.empty() && trimmedText(lines.front()) == "---") {
        for (size_t i = 1; i < lines.size(); ++i) {
            if (trimmedText(lines[i]) != "---") continue;
            std::string body;
            // Rejoins the lines after the closing marker, with a newline between lines but none
            // before the first. A later "---" is ordinary body text, since the function returns at
            // the first closing marker.
            for (size_t j = i + 1; j < lines.size(); ++j) {
                if (j > i + 1) body += '\n';
                body += lines[j];
            }
            std::string prompt = kOpeningSentence;
            prompt.append("\n\n").append(trimmedText(body));
            return trimmedText(prompt);
        }
    }
    return trimmedText(fileText);
}

std::optional<Skill> builtInSimplifySkill(const std::optional<std::string> &resources)
{
    if (!resources) return std::nullopt;
    const std::string path = (fs::path(*resources) / resourcePath).string();
    const std::optional<std::string> text = readSkillFile(path);
    if (!text) return std::nullopt;
    const std::map<std::string, std::string> front = SkillCatalog::frontMatter(path);
    const std::string prompt = simplifyPrompt(*text);
    // Only a blank file without closed front matter gets here empty; otherwise the opening
    // sentence or the text itself is present.
    if (prompt.empty()) return std::nullopt;
    Skill skill;
    const auto name = front.find("name");
    // The front matter may name the skill; the fixed name is the fallback. A missing description
    // simply stays unset.
    skill.name = name != front.end() ? name->second : simplifyName;
    if (const auto description = front.find("description"); description != front.end()) skill.description = description->second;
    skill.url = path;
    skill.scope = Skill::Scope::System;
    skill.provider = ProviderKind::Codex;
    skill.prompt = prompt;
    skill.inlineInstructions = prompt;
    skill.inlineArgumentLabel = simplifyArgumentLabel;
    return skill;
}

std::vector<Skill> appendingBuiltInSimplify(std::vector<Skill> skills, const std::optional<Skill> &builtIn)
{
    if (!builtIn) return skills;
    for (const Skill &skill : skills)
        if (skill.name == simplifyName) return skills;
    skills.push_back(*builtIn);
    return skills;
}

std::vector<Skill> parseSkillsList(const JSONValue &result, const std::optional<std::string> &resources)
{
    const JSONValue *data = result.find("data");
    const JSONValue::Array *entries = data ? data->asArray() : nullptr;
    if (!entries) return {};
    // Checked before any skill is taken: one entry that isn't an object voids the whole listing,
    // and the built-in skill is not added either. Faults further in are milder: an entry without a
    // skills array, or an item that isn't an object, is just skipped.
    for (const JSONValue &entry : *entries)
        if (!entry.isObject()) return {};

    // Shared by all entries, so a name listed for one directory is not repeated for another.
    std::set<std::string> taken;
    std::vector<Skill> skills;
    for (const JSONValue &entry : *entries) {
        const JSONValue *list = entry.find("skills");
        const JSONValue::Array *items = list ? list->asArray() : nullptr;
        if (!items) continue;
        for (const JSONValue &item : *items) {
            if (!item.isObject()) continue;
            const std::optional<std::string> name = item.string("name");
            if (!name || name->empty()) continue;
            // Searching backwards from position 0 makes this a prefix test: "openai-templates:a"
            // is skipped, "my-openai-templates:a" is kept.
            if (name->rfind("openai-templates:", 0) == 0) continue;
            // Only an explicit false drops the skill; a missing flag compares unequal to false and
            // keeps it.
            if (item.boolean("enabled") == false) continue;
            // Comes after the other filters so that a skipped item doesn't claim its name: a
            // disabled "lint" followed by an enabled "lint" leaves the second one listed.
            if (!taken.insert(*name).second) continue;

            const JSONValue *interfaceValue = item.find("interface");
            const JSONValue noInterface;
            // A missing or non-object interface is replaced by a default value, so the lookups
            // below fall back to the item's own fields.
            const JSONValue &interface = interfaceValue && interfaceValue->isObject() ? *interfaceValue : noInterface;
            Skill skill;
            skill.name = *name;
            skill.description = interface.isObject() ? interface.string("shortDescription") : std::nullopt;
            if (!skill.description) skill.description = item.string("description");
            skill.url = filePath(item.string("path"));
            skill.scope = scopeOf(item);
            const std::optional<std::string> defaultPrompt = interface.isObject() ? interface.string("defaultPrompt") : std::nullopt;
            // Without a default prompt the skill is invoked by name: "review" gives "$review".
            skill.prompt = defaultPrompt ? *defaultPrompt : "$" + *name;
            skills.push_back(std::move(skill));
        }
    }
    return appendingBuiltInSimplify(std::move(skills), builtInSimplifySkill(resources));
}

std::vector<Skill> parseSkillsList(const JSONValue &result) { return parseSkillsList(result, applicationResourceDirectory()); }

// The returned function keeps a reference to the pool, so the pool must outlive it.
BorrowedRequest borrowedRequest(CodexServerPool &pool)
{
    return [&pool](const CodexConnection::Key &key, const AssistantCredential &credential, const AgentRunner &runner,
                   const std::string &accountID, const std::string &method, const JSONValue &params, double timeoutSeconds,
                   const AnswerReader &read) -> Result<void> {
        // Two results are nested here: the outer one fails when no server could be borrowed, the
        // inner one when the request failed. Both are flattened into one at the end.
        auto outcome = pool.borrowing(key, credential, runner, accountID, true,
                                      [&](const std::shared_ptr<CodexConnection> &connection) -> Result<void> {
                                          CodexConnection::Answer answer = connection->request(method, params, timeoutSeconds).get();
                                          if (!answer.succeeded()) return Error(answer.error->errorDescription());
                                          // Runs inside the borrowing callback, so the server
                                          // isn't given back until the reader returns.
                                          if (read) read(answer.result);
                                          return success();
                                      });
        if (!outcome) return outcome.error();
        return *outcome;
    };
}

void listCodexSkills(const std::optional<std::string> &root, const std::optional<AssistantAccount> &account,
                     std::function<void(std::vector<Skill>)> done, ListingEnvironment environment)
{
    AssistantAccountStore &store = environment.store ? *environment.store : AssistantAccountStore::shared();
    const AgentCLIAvailability &availability = environment.availability ? *environment.availability : AgentCLIAvailability::shared();
    // Moves `done` out through a reference, so it may be called once, and only on the path that
    // returns right after. Posting the result keeps an early refusal on the same route as a real
    // answer.
    const auto answer = [&done](std::vector<Skill> skills) {
        runOnMain([done = std::move(done), skills = std::move(skills)]() mutable { done(std::move(skills)); });
    };

    std::optional<AssistantAccount> chosen = account;
    // The active account is asked for only when the store has accounts.
    if (!chosen && !store.accounts().empty()) chosen = store.activeAccount();
    // These checks need no server, so an account that can't be used never causes one to be
    // started.
    if (!chosen || chosen->kindRawValue != "codex" || !store.hasCredential(*chosen) || chosen->signedOut.value_or(false)
        || availability.status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Missing) {
        answer({});
        return;
    }

    const std::string command = chosen->command.value_or("");
    const AgentRunner runner{command};
    std::optional<std::string> home;
    std::optional<std::string> token;
    // Home and token come from the store's current record, found by id, rather than from the copy
    // passed in, which may be older.
    if (const AssistantAccount *found = store.account(chosen->id)) {
        home = store.launchConfigDir(*found);
        if (runner.isEmpty()) token = store.token(*found); // a launch through a runner carries none
    }
    const CodexConnection::Key key{home, CodexConnection::runnerKey(runner)};
    const AssistantCredential credential = token ? AssistantCredential::token(*token) : AssistantCredential::defaultLogin();
    JSONValue params = JSONValue::object();
    // Limits the listing to the workspace root; without one, an empty object is sent.
    if (root) params = JSONValue::object({{"cwds", JSONValue::array({JSONValue(*root)})}});
    BorrowedRequest request = environment.request ? std::move(environment.request) : borrowedRequest(CodexServerPool::shared());
    const std::optional<std::string> resources = environment.resources ? *environment.resources : applicationResourceDirectory();

    // The store has been read by now on the calling thread; the task gets its own copies, because
    // this function returns before the task runs.
    subprocessQueue().async([key, credential, runner, accountID = chosen->id, params = std::move(params), request = std::move(request),
                             resources, done = std::move(done)]() mutable {
        // The answer is read on the main thread (the built-in skill's file
        // with it) while the server is still borrowed.
        auto skills = std::make_shared<std::vector<Skill>>();
        const AnswerReader read = [skills, resources, accountID](const JSONValue &result) {
            // Holds the queue's thread until the main thread has parsed the answer. That wait is
            // what keeps the by-reference captures valid. The main thread must therefore never
            // block on this task, or neither could go on.
            std::promise<void> parsed;
            runOnMain([&] {
                *skills = parseSkillsList(result, resources);
                for (Skill &skill : *skills) {
                    skill.provider = ProviderKind::Codex;
                    skill.accountID = accountID;
                }
                parsed.set_value();
            });
            parsed.get_future().wait();
        };
        const Result<void> result = request(key, credential, runner, accountID, "skills/list", params, listTimeoutSeconds, read);
        if (!result) {
            // Ensures a failed listing hands over an empty list.
            skills->clear();
            assistantLog("codex: skills/list failed: " + result.error().message);
        }
        // Posted after the request has returned, so `done` runs once the borrowing is over.
        runOnMain([done = std::move(done), skills]() mutable { done(std::move(*skills)); });
    });
}

std::optional<SkillCatalog::Wire> skillWire(const SkillCatalog::Key &root)
{
    std::optional<AssistantAccount> account = SkillCatalog::sourceAccount(ProviderKind::Codex, AssistantAccountStore::shared());
    if (!account) return std::nullopt;
    SkillCatalog::Wire wire;
    wire.key = SkillCatalog::WireKey{ProviderKind::Codex, root, account->id};
    // The account is fixed when the wire is made, in step with the id in its key, so a later
    // switch of accounts doesn't change what this wire fetches.
    wire.fetch = [root, account](std::function<void(std::optional<std::vector<Skill>>)> done) {
        // The listing always answers: an empty list when Codex cannot be asked.
        listCodexSkills(root, account, [done = std::move(done)](std::vector<Skill> skills) { done(std::move(skills)); });
    };
    return wire;
}

// Unlike listCodexSkills, this takes home, token and runner ready-made from its caller, without
// consulting the account store, and parses on the subprocess queue instead of the main thread.
SlashCommandCatalog::Probe slashCommandProbe(CodexServerPool &pool)
{
    return [&pool](const SlashCommandCatalog::Context &context, const std::optional<std::string> &token, const std::string &runnerCommand,
                   std::function<void(std::optional<std::vector<SlashCommand>>)> done) {
        subprocessQueue().async([&pool, context, token, runnerCommand, done = std::move(done)]() mutable {
            const AgentRunner runner{runnerCommand};
            const CodexConnection::Key key{context.configDir, CodexConnection::runnerKey(runner)};
            const AssistantCredential credential = token ? AssistantCredential::token(*token) : AssistantCredential::defaultLogin();
            JSONValue params = JSONValue::object();
            if (context.root) params = JSONValue::object({{"cwds", JSONValue::array({JSONValue(*context.root)})}});
            std::vector<Skill> skills;
            // The reader may write to the local list by reference, because the call blocks until
            // the request is finished.
            const Result<void> result = borrowedRequest(pool)(key, credential, runner, context.accountID, "skills/list", params,
                                                              listTimeoutSeconds,
                                                              [&skills](const JSONValue &answer) { skills = parseSkillsList(answer); });
            std::optional<std::vector<SlashCommand>> commands;
            // A successful answer gives a value even when it holds no commands; a failure leaves
            // it unset, so the catalog can tell the two apart.
            if (result) commands = SlashCommandCatalog::skillCommands(skills);
            else assistantLog("codex: completion skills failed: " + result.error().message);
            runOnMain([done = std::move(done), commands = std::move(commands)]() mutable { done(std::move(commands)); });
        });
    };
}

void installCatalogSources()
{
    SkillCatalog::installCodexWire(&skillWire);
    // The probe refers to the shared pool for as long as the catalog keeps it.
    SlashCommandCatalog::installCodexProbe(slashCommandProbe(CodexServerPool::shared()));
}

} // namespace tamb::CodexSkills
