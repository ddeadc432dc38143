#pragma once

#include "foundation/StorageDirectories.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentRunner.h"
#include "assistant/accounts/AssistantAccount.h"
#include "agents/AssistantCredential.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/config/Skill.h"
#include "assistant/config/SkillCatalog.h"
#include "assistant/config/SlashCommandCatalog.h"
#include "foundation/Result.h"

namespace tamb {

class AgentCLIAvailability;
class AssistantAccountStore;
class CodexServerPool;
class JSONValue;

// The skills a Codex account offers for a workspace: what its
// `codex app-server` lists through "skills/list", plus the application's
// own built-in `simplify` workflow, whose text ships as a resource.
namespace CodexSkills {

inline constexpr const char *simplifyName = "simplify";
inline constexpr const char *resourcePath = "CodexSkills/simplify/SKILL.md";
inline constexpr const char *simplifyArgumentLabel = "Review target:";
inline constexpr double listTimeoutSeconds = 20;

using tamb::applicationResourceDirectory;

// The skills of a "skills/list" result, in order, first occurrence of a
// name winning, with the built-in skill (from `resources`) added when the
// server lists none of that name. A malformed result gives an empty list.
std::vector<Skill> parseSkillsList(const JSONValue &result, const std::optional<std::string> &resources);
std::vector<Skill> parseSkillsList(const JSONValue &result);

std::optional<Skill> builtInSimplifySkill(const std::optional<std::string> &resources);
std::string simplifyPrompt(std::string_view fileText);
std::vector<Skill> appendingBuiltInSimplify(std::vector<Skill> skills, const std::optional<Skill> &builtIn);

// Sends one request on the key's server, borrowed from the pool for the
// call and given back whatever happens (closed when nothing else is on
// it); `read` takes a successful answer while the server is still
// borrowed. Blocking: never called on the main thread.
using AnswerReader = std::function<void(const JSONValue &result)>;
using BorrowedRequest = std::function<Result<void>(const CodexConnection::Key &key, const AssistantCredential &credential,
                                                   const AgentRunner &runner, const std::string &accountID, const std::string &method,
                                                   const JSONValue &params, double timeoutSeconds, const AnswerReader &read)>;
BorrowedRequest borrowedRequest(CodexServerPool &pool);

// Where a listing looks things up; the defaults are the application's own.
struct ListingEnvironment {
    AssistantAccountStore *store = nullptr;             // default: the shared account store
    const AgentCLIAvailability *availability = nullptr; // default: the shared record
    BorrowedRequest request;                            // default: through the shared pool
    std::optional<std::optional<std::string>> resources; // default: applicationResourceDirectory()
};

// Lists the account's skills for the workspace root (the active account,
// else the first, when none is given). `done` runs once on the main thread,
// with an empty list on any failure (wrong kind, no credential, signed out,
// codex missing, a failed start or request). Called on the main thread.
void listCodexSkills(const std::optional<std::string> &root, const std::optional<AssistantAccount> &account,
                     std::function<void(std::vector<Skill>)> done, ListingEnvironment environment = {});

// The skill catalog's Codex source for a root: the account the catalog
// picks for Codex, asked through listCodexSkills; none without one.
std::optional<SkillCatalog::Wire> skillWire(const SkillCatalog::Key &root);
// The slash-command catalog's Codex probe: "skills/list" on the context's
// server, borrowed from `pool`, its skills as commands.
SlashCommandCatalog::Probe slashCommandProbe(CodexServerPool &pool);
// Installs both with the catalogs (the application, at start-up).
void installCatalogSources();

} // namespace CodexSkills
} // namespace tamb
