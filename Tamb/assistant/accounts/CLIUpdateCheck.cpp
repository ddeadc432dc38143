#include "assistant/accounts/CLIUpdateCheck.h"

#include "assistant/accounts/AgentCLIVersions.h"

#include <memory>

#include "agents/ChildTimeout.h"
#include "foundation/Dispatch.h"

namespace tamb {
namespace {

std::string lastLine(const std::string &text)
{
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    const size_t start = text.find_last_of('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

} // namespace

CLIUpdateCheck::CLIUpdateCheck(DispatchQueue &answers, AgentCLIVersions *versions)
    : m_answers(answers),
      m_ownVersions(versions ? nullptr : std::make_unique<AgentCLIVersions>()),
      m_versions(versions ? versions : m_ownVersions.get())
{
}

CLIUpdateCheck::~CLIUpdateCheck() = default;

CLIUpdateCheck &CLIUpdateCheck::shared()
{
    static CLIUpdateCheck *check = new CLIUpdateCheck(mainQueue(), &AgentCLIVersions::shared());
    return *check;
}

CLIUpdateCheck::Key CLIUpdateCheck::keyOf(const AgentCLI &cli, const AgentRunner &runner)
{
    return AgentCLIVersions::runnerScopedKey(cli, runner.command);
}

std::string CLIUpdateCheck::listPhrase(const std::vector<std::string> &names)
{
    std::string phrase;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) phrase += i + 1 == names.size() ? " and " : ", ";
        phrase += names[i];
    }
    return phrase;
}

std::string CLIUpdateCheck::needPhrase(const std::vector<std::string> &names)
{
    return listPhrase(names) + (names.size() == 1 ? " needs" : " need");
}

std::string CLIUpdateCheck::Staleness::reason(bool nameTheChannel, const std::vector<ModelNeedingAgent> &needed) const
{
    if (cli.executable != AgentCLI::claude().executable || needed.empty()) return std::string(generalReason);
    // Those the offered version brings, and those it does not bring yet.
    std::vector<std::string> reachable, beyond;
    std::optional<CLIVersion> highest;
    for (const auto &model : needed) {
        if (available < model.required) {
            beyond.push_back(model.name);
            if (!highest || *highest < model.required) highest = model.required;
        } else {
            reachable.push_back(model.name);
        }
    }
    std::vector<std::string> sentences;
    if (!reachable.empty()) sentences.push_back(needPhrase(reachable) + " this update");
    if (!beyond.empty()) {
        std::string sentence = needPhrase(beyond) + " " + highest->description();
        if (!channel) sentence += " or newer";
        else if (*channel == "latest") sentence += ", which isn't out yet";
        else sentence += ", which isn't on " + (nameTheChannel ? "the " + *channel : std::string("that")) + " channel";
        sentences.push_back(sentence);
    }
    std::string text;
    for (size_t i = 0; i < sentences.size(); ++i) text += (i ? "; " : "") + sentences[i];
    return text + ".";
}

bool CLIUpdateCheck::isUpdating(const AgentCLI &cli, const AgentRunner &runner) const
{
    return m_running.count(keyOf(cli, runner)) > 0;
}

void CLIUpdateCheck::runUpdate(const AgentCLI &cli, const AgentRunner &runner, UpdateDone done)
{
    const Key key = keyOf(cli, runner);
    auto running = m_running.find(key);
    if (running != m_running.end()) {
        running->second.push_back(std::move(done));
        return;
    }
    m_running[key].push_back(std::move(done));
    ++m_updatesStarted;
    changed.emit();
    DispatchQueue *answers = &m_answers;
    AgentCLI::Launch update;
    update.arguments = cli.updateArguments.empty() ? std::vector<std::string>{"update"} : cli.updateArguments;
    update.runner = runner;
    update.purpose = "update";
    AgentCLI::Launch version = update;
    version.arguments = {"--version"};
    version.purpose = "version";
    const std::chrono::milliseconds updateLimit = timeout;
    // The version before tells whether the run raised it. The completions
    // run on the race's thread; the answer goes back to the answering
    // queue, where this object lives.
    cli.capture(version, versionTimeout, [this, answers, key, cli, runner, update, version, updateLimit](std::optional<std::string> first) {
        std::optional<CLIVersion> before = first ? CLIVersion::scan(*first) : std::nullopt;
        cli.capture(update, updateLimit, [this, answers, key, cli, runner, version, before](std::optional<std::string> output) {
            // A run that did not finish may still have replaced the agent,
            // so the version is asked again either way.
            std::string updateOutput = output ? *output : std::string("The update did not finish in time.");
            cli.capture(version, versionTimeout,
                        [this, answers, key, cli, runner, before, updateOutput = std::move(updateOutput)](std::optional<std::string> reported) {
                            std::optional<CLIVersion> after = reported ? CLIVersion::scan(*reported) : std::nullopt;
                            answers->async([this, key, cli, runner, before, after, updateOutput] {
                                finish(key, cli, runner, before, after, updateOutput);
                            });
                        });
        });
    });
}

void CLIUpdateCheck::finish(const Key &key, const AgentCLI &cli, const AgentRunner &runner, std::optional<CLIVersion> before,
                            std::optional<CLIVersion> version, std::string output)
{
    auto running = m_running.find(key);
    if (running == m_running.end()) return;
    std::vector<UpdateDone> waiting = std::move(running->second);
    m_running.erase(running);
    m_versions->recordUpdate(cli, runner, before, version);
    for (auto &done : waiting)
        if (done) done(version, output);
    changed.emit();
}

void CLIUpdateCheck::runLocalUpdate(const AgentCLI &cli)
{
    auto offer = m_offers.find(cli.executable);
    if (offer != m_offers.end()) {
        offer->second.phase = Staleness::Phase::Updating;
        offer->second.updateFailure.reset();
        changed.emit();
    }
    runUpdate(cli, AgentRunner{}, [this, executable = cli.executable](std::optional<CLIVersion> version, std::string output) {
        auto offer = m_offers.find(executable);
        if (offer == m_offers.end()) return;
        if (version && !(*version < offer->second.available)) {
            offer->second.phase = Staleness::Phase::Updated;
            offer->second.installed = version;
        } else {
            offer->second.phase = Staleness::Phase::Offered;
            offer->second.updateFailure = updateFailureText(output);
        }
    });
}

void CLIUpdateCheck::noteProbedVersion(const CLIVersion &version, const AgentCLI &cli)
{
    m_probed[cli.executable] = version;
    auto offer = m_offers.find(cli.executable);
    // A running update settles the offer itself when it ends.
    if (offer == m_offers.end() || offer->second.phase == Staleness::Phase::Updating) return;
    const Staleness before = offer->second;
    offer->second.installed = version;
    offer->second.phase = version < offer->second.available ? Staleness::Phase::Offered : Staleness::Phase::Updated;
    if (!(before == offer->second)) changed.emit();
}

void CLIUpdateCheck::noteRunningVersion(const CLIVersion &version, const AgentCLI &cli, const std::string &runnerKey)
{
    if (runnerKey != "local") return;
    const auto known = m_reported.find(cli.executable);
    if (known != m_reported.end() && !(known->second < version)) return;
    m_reported[cli.executable] = version;
    const auto offer = m_offers.find(cli.executable);
    if (offer == m_offers.end() || version < offer->second.available) return;
    m_offers.erase(offer);
    m_dismissed.erase(cli.executable);
    changed.emit();
}

std::optional<CLIVersion> CLIUpdateCheck::runningVersion(const AgentCLI &cli) const
{
    const auto found = m_reported.find(cli.executable);
    if (found == m_reported.end()) return std::nullopt;
    return found->second;
}

std::optional<CLIVersion> CLIUpdateCheck::probedVersion(const AgentCLI &cli) const
{
    auto found = m_probed.find(cli.executable);
    if (found == m_probed.end()) return std::nullopt;
    return found->second;
}

void CLIUpdateCheck::offer(Staleness staleness)
{
    Staleness &stored = m_offers[staleness.cli.executable];
    if (stored == staleness) return;
    stored = std::move(staleness);
    changed.emit();
}

std::optional<CLIUpdateCheck::Staleness> CLIUpdateCheck::staleness(const AgentCLI &cli) const
{
    auto offer = m_offers.find(cli.executable);
    if (offer == m_offers.end()) return std::nullopt;
    auto dismissed = m_dismissed.find(cli.executable);
    if (dismissed != m_dismissed.end() && dismissed->second == offer->second.available) return std::nullopt;
    return offer->second;
}

std::optional<CLIUpdateCheck::Staleness> CLIUpdateCheck::openStaleness(const AgentCLI &cli) const
{
    auto found = staleness(cli);
    if (found && found->phase == Staleness::Phase::Updated) return std::nullopt;
    return found;
}

void CLIUpdateCheck::dismiss(const AgentCLI &cli)
{
    if (auto offer = m_offers.find(cli.executable); offer != m_offers.end()) {
        m_dismissed[cli.executable] = offer->second.available;
        changed.emit();
    }
}

std::optional<CLIVersion> CLIUpdateCheck::afterUpdateVersion(const AgentCLI &cli, const AgentRunner &runner) const
{
    return m_versions->afterUpdateVersion(cli, runner);
}

std::string CLIUpdateCheck::updateFailureText(const std::string &output)
{
    const std::string line = lastLine(output);
    if (line.empty()) return "The update finished, but the agent still reports an older version.";
    return "The update did not bring a new enough version: " + line;
}

} // namespace tamb
