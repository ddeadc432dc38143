#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/config/AssistantEffort.h"
#include "assistant/model/AssistantModel.h"
#include "foundation/Observable.h"
#include "foundation/Result.h"

namespace tamb {

class Clock;
class DefaultsStore;
class JSONValue;

// The Codex model lineups per account: the models an account's app-server
// offers, in its order, its default model and the effort its configuration
// sets, learned through "model/list" and "config/read" and kept in the
// defaults store so they survive a restart. Until an account's server has
// answered, its menu is a built-in list.
//
// Main thread only. The requests run wherever the caller's fetch runs them
// (off the main thread: they block); the outcome comes back to the main
// thread.
class CodexModelCatalog {
public:
    struct Lineup {
        std::vector<AssistantModel> offered; // never empty once stored
        std::optional<std::string> defaultModelID;
        std::optional<AssistantEffort> defaultEffort;
        friend bool operator==(const Lineup &, const Lineup &) = default;
    };
    // A model for quick one-shot work and the weakest effort it takes, as
    // the text the `codex` agent reads.
    struct QuickModel {
        std::string model;
        std::optional<std::string> effort;
        friend bool operator==(const QuickModel &, const QuickModel &) = default;
    };

    // One request on the account's server: method, params, time-out in
    // seconds; the answer's result object or the failure. Blocking.
    using Request = std::function<Result<JSONValue>(const std::string &method, const JSONValue &params, double timeoutSeconds)>;
    // What a fetch learns; runs on the fetch's thread.
    using Body = std::function<Result<Lineup>(const Request &request)>;
    // Runs `body` against the account's server, however the caller reaches
    // it, and calls `done` once, on the main thread, with the body's outcome
    // or the failure to reach the server.
    using Fetch = std::function<void(Body body, std::function<void(Result<Lineup>)> done)>;

    static constexpr double checkInterval = 3600;
    static constexpr int pageSize = 100;
    static constexpr int maxPages = 20;
    static constexpr double requestTimeoutSeconds = 30;
    static constexpr const char *lineupsKey = "assistant.codexCatalog.lineups";
    static constexpr const char *checksKey = "assistant.codexCatalog.checks";

    // "default", named "Default", offering every level but ultracode.
    static AssistantModel defaultEntry();
    // The built-in list, in its own order (not yet sorted).
    static std::vector<AssistantModel> fallback();

    // Over the application's defaults store.
    static CodexModelCatalog &shared();
    // `defaults` may be null (nothing persists); `clock` null is the
    // system clock. Loads what `defaults` holds and removes the keys of
    // the catalog's older form.
    explicit CodexModelCatalog(DefaultsStore *defaults = nullptr, Clock *clock = nullptr);
    ~CodexModelCatalog();
    CodexModelCatalog(const CodexModelCatalog &) = delete;
    CodexModelCatalog &operator=(const CodexModelCatalog &) = delete;

    const Lineup *lineup(const std::string &accountID) const;
    bool hasLineup(const std::string &accountID) const { return lineup(accountID) != nullptr; }
    // The model menu, newest version first: the default choice (named after
    // the lineup's default model) and the other offered models, or the
    // built-in list without a lineup. Valid until the next change.
    const std::vector<AssistantModel> &models(const std::string &accountID) const;
    // The first offered model whose id contains "mini" (any letter case),
    // else the default model when it is offered; nothing without a lineup
    // or such a model.
    std::optional<QuickModel> quickModel(const std::string &accountID) const;

    const std::set<std::string> &probing() const { return m_probing; }
    // Never while a fetch of the account runs; otherwise when forced, never
    // checked, or last checked an hour ago or more.
    bool needsCheck(const std::string &accountID, bool force) const;
    // Fetches the account's lineup through `fetch` when due. The check time
    // is stamped first, so a failed fetch waits its hour too. A failure is
    // dropped and an empty answer keeps the stored lineup.
    void refresh(const std::string &accountID, bool force, Fetch fetch);

    // An equal lineup is stored without a change signal; another one is
    // written at once with every other lineup.
    void setLineup(const std::string &accountID, Lineup lineup);
    // A removed account's lineup and, when it had one, its check time.
    void removeLineup(const std::string &accountID);
    // Every account fetches again at its next refresh (the agent changed).
    void forgetChecks();

    // The wire: paging through "model/list" (at most 20 pages), then
    // "config/read" for the configured model and effort.
    static Result<Lineup> fetchLineup(const Request &request);
    static std::optional<AssistantModel> parseModel(const JSONValue &entry);
    // "GPT-5.5-Codex" -> "GPT-5.5 Codex": a hyphen between a digit and a letter.
    static std::string spacedName(std::string name);
    static std::vector<AssistantModel> offeredList(const Lineup &lineup);
    static std::vector<AssistantModel> sortedByVersion(std::vector<AssistantModel> models);
    static std::optional<Lineup> decodeLineup(const JSONValue &stored);

    Signal<std::string> changed;         // an account's lineup
    Signal<std::string> probingChanged;  // an account's fetch began or ended

private:
    void setCheck(const std::string &accountID);
    void endProbe(const std::string &accountID);
    void writeLineups() const;
    void writeChecks() const;
    void rebuildMenu(const std::string &accountID);
    double now() const;

    DefaultsStore *m_defaults;
    Clock &m_clock;
    std::map<std::string, Lineup> m_lineups;
    std::map<std::string, std::vector<AssistantModel>> m_menus;
    std::vector<AssistantModel> m_fallbackMenu;
    std::set<std::string> m_probing;
    std::map<std::string, double> m_checks; // seconds since 1970
    // Lets a fetch that ends after the catalog find out.
    std::shared_ptr<CodexModelCatalog *> m_self;
};

} // namespace tamb
