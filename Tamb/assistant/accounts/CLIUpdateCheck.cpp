#include "assistant/accounts/CLIUpdateCheck.h"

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

CLIUpdateCheck::CLIUpdateCheck(DispatchQueue &answers) : m_answers(answers) {}

CLIUpdateCheck &CLIUpdateCheck::shared()
{
    static CLIUpdateCheck *check = new CLIUpdateCheck(mainQueue());
    return *check;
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
    DispatchQueue *answers = &m_answers;
    AgentCLI::Launch update;
    update.arguments = cli.updateArguments.empty() ? std::vector<std::string>{"update"} : cli.updateArguments;
    update.runner = runner;
    update.purpose = "update";
    AgentCLI::Launch version = update;
    version.arguments = {"--version"};
    version.purpose = "version";
    // The completions run on the race's thread; the answer goes back to
    // the answering queue, where this object lives.
    cli.capture(update, timeout, [this, answers, key, cli, version](std::optional<std::string> output) {
        if (!output) {
            answers->async([this, key] { finish(key, std::nullopt, "The update did not finish in time."); });
            return;
        }
        cli.capture(version, versionTimeout, [this, answers, key, updateOutput = *output](std::optional<std::string> reported) {
            std::optional<CLIVersion> parsed = reported ? CLIVersion::scan(*reported) : std::nullopt;
            answers->async([this, key, parsed, updateOutput] { finish(key, parsed, updateOutput); });
        });
    });
}

void CLIUpdateCheck::finish(const Key &key, std::optional<CLIVersion> version, std::string output)
{
    auto running = m_running.find(key);
    if (running == m_running.end()) return;
    std::vector<UpdateDone> waiting = std::move(running->second);
    m_running.erase(running);
    if (version) m_afterUpdate[key] = *version;
    for (auto &done : waiting)
        if (done) done(version, output);
}

void CLIUpdateCheck::runLocalUpdate(const AgentCLI &cli)
{
    auto offer = m_offers.find(cli.executable);
    if (offer != m_offers.end()) {
        offer->second.phase = Staleness::Phase::Updating;
        offer->second.updateFailure.reset();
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
    offer->second.installed = version;
    offer->second.phase = version < offer->second.available ? Staleness::Phase::Offered : Staleness::Phase::Updated;
}

std::optional<CLIVersion> CLIUpdateCheck::probedVersion(const AgentCLI &cli) const
{
    auto found = m_probed.find(cli.executable);
    if (found == m_probed.end()) return std::nullopt;
    return found->second;
}

void CLIUpdateCheck::offer(Staleness staleness) { m_offers[staleness.cli.executable] = std::move(staleness); }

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
    if (auto offer = m_offers.find(cli.executable); offer != m_offers.end()) m_dismissed[cli.executable] = offer->second.available;
}

std::optional<CLIVersion> CLIUpdateCheck::afterUpdateVersion(const AgentCLI &cli, const AgentRunner &runner) const
{
    auto found = m_afterUpdate.find(keyOf(cli, runner));
    if (found == m_afterUpdate.end()) return std::nullopt;
    return found->second;
}

std::string CLIUpdateCheck::updateFailureText(const std::string &output)
{
    const std::string line = lastLine(output);
    if (line.empty()) return "The update finished, but the agent still reports an older version.";
    return "The update did not bring a new enough version: " + line;
}

} // namespace tamb
