/*
 * Tracks whether the agent programs are behind their newest release, keeps one offer per
 * executable, and runs the update command when asked. A release check passes from checkForUpdates
 * through the fetch, recordAvailable and recheckInstalled to evaluate, which raises or clears the
 * offer. An update passes through the child runs of runUpdate to finish and, for this machine, on
 * to finishLocalUpdate, which moves the offer's phase. setReleaseChecks has to come first, since
 * without its fetcher checkForUpdates returns at once. Offers, versions and dismissals sit in maps
 * keyed by executable, and listeners follow them through changed.
 */
#include "assistant/accounts/CLIUpdateCheck.h"

#include "assistant/accounts/AgentCLIVersions.h"

#include <memory>

#include "agents/AgentCLIAvailability.h"
#include "agents/AgentReleaseCheck.h"
#include "agents/ChildTimeout.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/AtomicFile.h"
#include "assistant/model/StatusCaptions.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/StorageDirectories.h"

namespace tamb {

// A versions object passed in is borrowed and has to outlive this one; with null the check owns a
// private one. m_versions is initialised from m_ownVersions, so the header must keep declaring
// m_ownVersions first.
CLIUpdateCheck::CLIUpdateCheck(DispatchQueue &answers, AgentCLIVersions *versions)
    : m_answers(answers),
      m_ownVersions(versions ? nullptr : std::make_unique<AgentCLIVersions>()),
      m_versions(versions ? versions : m_ownVersions.get())
{
}

// Defined here because the header only forward-declares AgentCLIVersions, and the unique_ptr
// member needs the complete type to delete it.
CLIUpdateCheck::~CLIUpdateCheck() = default;

CLIUpdateCheck &CLIUpdateCheck::shared()
{
    // The lambda runs once, on the first call, and the object is never deleted, so its address
    // holds for the whole run of the program.
    static CLIUpdateCheck *check = [] {
        auto *made = new CLIUpdateCheck(mainQueue(), &AgentCLIVersions::shared());
        ReleaseChecks checks;
        checks.fetchAvailable = [](const AgentCLI &cli,
                                   std::function<void(std::optional<CLIVersion>, std::optional<std::string>)> done) {
            const agent_releases::FetchOptions options = agent_releases::defaultFetchOptions();
            // A channel file answers for the channel claude follows; a cask
            // record has no channels.
            std::optional<std::string> channel;
            if (cli.releaseSource && cli.releaseSource->kind == AgentCLI::ReleaseSource::Kind::ChannelFile)
                channel = agent_releases::claudeChannel(options.homeFolder);
            agent_releases::fetchNewestVersion(cli, AgentCLIAvailability::shared().status(cli), options,
                                               [channel, done = std::move(done)](std::optional<std::string> text) {
                                                   // Text that does not read as a version counts as a
                                                   // failed fetch, and the channel is dropped with it:
                                                   // a channel never arrives without a version.
                                                   const std::optional<CLIVersion> version = text ? CLIVersion::read(*text) : std::nullopt;
                                                   done(version, version ? channel : std::nullopt);
                                               });
        };
        checks.probeInstalled = [](const AgentCLI &cli, std::function<void(std::optional<CLIVersion>)> done) {
            AgentCLI::Launch version;
            version.arguments = {"--version"};
            version.purpose = "version";
            cli.capture(version, versionTimeout, [done = std::move(done)](std::optional<std::string> printed) {
                const std::optional<CLIVersion> found = printed ? CLIVersion::scan(*printed) : std::nullopt;
                // The capture's answer is sent to the main queue first, because done goes on to
                // change maps that belong to the main thread.
                mainQueue().async([done, found] { done(found); });
            });
        };
        checks.isMissing = [](const AgentCLI &cli) {
            return AgentCLIAvailability::shared().status(cli).kind == AgentCLIAvailability::Status::Kind::Missing;
        };
        checks.clock = &Clock::system();
        checks.defaults = &appDefaults();
        // With no storage folder the path stays unset, and loadDismissals and saveDismissals then
        // do nothing.
        if (std::optional<std::string> folder = appStorageDirectory("CLIUpdate", true)) checks.dismissalsFile = *folder + "/gaps.json";
        made->setReleaseChecks(std::move(checks));
        return made;
    }();
    return *check;
}

// --- Release checks --------------------------------------------------------

namespace {

// Each key holds one JSON object that maps an executable to its value. Under a changed key the old
// entries are no longer found, and an agent without a stored check time is due for a check at
// once.
constexpr const char *availableKey = "assistant.cliUpdate.available";
constexpr const char *channelsKey = "assistant.cliUpdate.channels";
constexpr const char *checksKey = "assistant.cliUpdate.checks";

double unixSeconds(const Clock &clock) { return clock.secondsSinceReferenceDate() + kReferenceDateUnixOffset; }

} // namespace

// Replaces the services and the release data together, so nothing learned through the earlier
// services is mixed with the new store. Offers, probed versions and reported versions are left as
// they are.
void CLIUpdateCheck::setReleaseChecks(ReleaseChecks checks)
{
    m_checks = std::move(checks);
    // checkForUpdates and startCheck dereference the clock without a test, so it must be set from
    // here on.
    if (!m_checks.clock) m_checks.clock = &Clock::system();
    m_available.clear();
    m_channels.clear();
    m_checkTimes.clear();
    // A stored map of the wrong shape starts empty; entries that do not
    // read are dropped.
    if (DefaultsStore *defaults = m_checks.defaults) {
        if (const std::optional<JSONValue> stored = defaults->value(availableKey); stored && stored->isObject()) {
            // One value that is not a string rejects the whole map, while a string that
            // CLIVersion::read turns down loses only its own entry. With a text for claude and the
            // number 5 for codex, neither is loaded.
            bool texts = true;
            for (const auto &[executable, value] : *stored->asObject()) texts = texts && value.isString();
            if (texts)
                for (const auto &[executable, value] : *stored->asObject())
                    if (std::optional<CLIVersion> version = CLIVersion::read(*value.asString())) m_available[executable] = *version;
        }
        if (const std::optional<JSONValue> stored = defaults->value(channelsKey); stored && stored->isObject()) {
            bool texts = true;
            for (const auto &[executable, value] : *stored->asObject()) texts = texts && value.isString();
            if (texts)
                for (const auto &[executable, value] : *stored->asObject()) m_channels[executable] = *value.asString();
        }
        if (const std::optional<JSONValue> stored = defaults->value(checksKey); stored && stored->isObject()) {
            bool numbers = true;
            for (const auto &[executable, value] : *stored->asObject()) numbers = numbers && value.isNumber();
            if (numbers)
                for (const auto &[executable, value] : *stored->asObject()) m_checkTimes[executable] = *value.asNumber();
        }
    }
    // Runs after m_checks is in place, because the path of the dismissals file comes from there.
    loadDismissals();
}

std::optional<CLIVersion> CLIUpdateCheck::availableVersion(const AgentCLI &cli) const
{
    const auto found = m_available.find(cli.executable);
    if (found == m_available.end()) return std::nullopt;
    return found->second;
}

// Decides for each agent between a network check, a local comparison and nothing. With a last
// check at 1000 and the interval of 86400, a call at 87399 is not yet due and one at 87400 is.
// force skips only this time test: a missing viewer, a running check and a missing agent still
// hold it back.
void CLIUpdateCheck::checkForUpdates(bool force)
{
    if (!m_checks.fetchAvailable) return;
    if (hasViewer && !hasViewer()) return;
    const double now = unixSeconds(*m_checks.clock);
    for (const AgentCLI &cli : AgentCLI::all()) {
        if (m_checking.count(cli.executable)) continue;
        // Tested before any check time is stored, so an agent installed later does not have to
        // wait out an interval that began while it was missing.
        if (m_checks.isMissing && m_checks.isMissing(cli)) continue;
        const auto last = m_checkTimes.find(cli.executable);
        if (force || last == m_checkTimes.end() || now - last->second >= checkInterval) {
            startCheck(cli);
            continue;
        }
        const auto available = m_available.find(cli.executable);
        if (m_offers.count(cli.executable) || available == m_available.end()) continue;
        // Between network checks: the installed agent against the release
        // known, which an update outside the application may have reached.
        m_checking.insert(cli.executable);
        const auto channel = m_channels.find(cli.executable);
        recheckInstalled(available->second, channel == m_channels.end() ? std::nullopt : std::optional<std::string>(channel->second), cli);
    }
}

// Marks the agent as being checked, stores the time and starts the fetch. Every way out of the
// answer has to remove the mark again, or checkForUpdates would go on skipping this agent.
void CLIUpdateCheck::startCheck(const AgentCLI &cli)
{
    m_checking.insert(cli.executable);
    // The day runs from the start of the last check, whether it succeeds
    // or not.
    m_checkTimes[cli.executable] = unixSeconds(*m_checks.clock);
    if (m_checks.defaults) {
        JSONValue::Object times;
        for (const auto &[executable, time] : m_checkTimes) times[executable] = JSONValue(time);
        m_checks.defaults->setValue(checksKey, JSONValue(std::move(times)));
    }
    // The installed version is learned afresh.
    m_probed.erase(cli.executable);
    // m_alive is released with this object, so the weak pointer tells a late answer that it must
    // not touch any member. The agent is captured by value for the same reason: the answer may
    // come after the caller's reference is gone.
    std::weak_ptr<bool> alive = m_alive;
    m_checks.fetchAvailable(cli, [this, alive, cli](std::optional<CLIVersion> version, std::optional<std::string> channel) {
        if (!alive.lock()) return;
        // A failed fetch leaves what is known as it was.
        if (!version) {
            m_checking.erase(cli.executable);
            return;
        }
        recordAvailable(*version, channel, cli);
        recheckInstalled(*version, channel, cli);
    });
}

// Keeps the newest release and its channel in step, in memory and in the defaults. The same
// version on the same channel writes nothing; the same version on another channel is stored again,
// since the channel appears in the reason text.
void CLIUpdateCheck::recordAvailable(const CLIVersion &version, const std::optional<std::string> &channel, const AgentCLI &cli)
{
    const auto known = m_available.find(cli.executable);
    const auto knownChannel = m_channels.find(cli.executable);
    const std::optional<std::string> stored =
        knownChannel == m_channels.end() ? std::nullopt : std::optional<std::string>(knownChannel->second);
    if (known != m_available.end() && known->second == version && stored == channel) return;
    m_available[cli.executable] = version;
    // A release without a channel must remove the old entry, or a later comparison would pair the
    // new version with a channel it did not come from.
    if (channel) m_channels[cli.executable] = *channel;
    else m_channels.erase(cli.executable);
    if (!m_checks.defaults) return;
    JSONValue::Object versions, channels;
    // Versions are stored as their description text, the form that setReleaseChecks passes to
    // CLIVersion::read at the next start.
    for (const auto &[executable, each] : m_available) versions[executable] = JSONValue(each.description());
    for (const auto &[executable, each] : m_channels) channels[executable] = JSONValue(each);
    m_checks.defaults->setValue(availableKey, JSONValue(std::move(versions)));
    m_checks.defaults->setValue(channelsKey, JSONValue(std::move(channels)));
}

// Finds the installed version from the cheapest source and compares it: first what a running agent
// reported, then an earlier probe, and only then a new probe. Each path ends in settle, which
// removes the checking mark even when no version was found.
void CLIUpdateCheck::recheckInstalled(const CLIVersion &available, const std::optional<std::string> &channel, const AgentCLI &cli)
{
    // Captures copies, because the available version can be a reference into m_available and the
    // probe may answer after that entry has changed.
    const auto settle = [this, available, channel, cli](std::optional<CLIVersion> installed) {
        m_checking.erase(cli.executable);
        if (!installed) return;
        // A version taken from m_reported is copied here too, so probedVersion can return one that
        // no probe has read.
        m_probed[cli.executable] = *installed;
        evaluate(*installed, available, channel, cli);
    };
    if (const auto running = m_reported.find(cli.executable); running != m_reported.end()) return settle(running->second);
    if (const auto probed = m_probed.find(cli.executable); probed != m_probed.end()) return settle(probed->second);
    // Without a probe there is nothing to compare, and settling with no version just releases the
    // mark.
    if (!m_checks.probeInstalled) return settle(std::nullopt);
    std::weak_ptr<bool> alive = m_alive;
    m_checks.probeInstalled(cli, [alive, settle](std::optional<CLIVersion> installed) {
        if (alive.lock()) settle(installed);
    });
}

// Turns a comparison into an offer or removes one. Installed 2.1.4 against 2.1.5 raises an offer;
// 2.1.5 or 2.1.6 against 2.1.5 clears the offer along with any dismissal.
void CLIUpdateCheck::evaluate(const CLIVersion &installed, const CLIVersion &available, const std::optional<std::string> &channel,
                              const AgentCLI &cli)
{
    // Any newer release counts, a patch level too.
    if (!(installed < available)) {
        clearStaleness(cli);
        return;
    }
    // Starts as Offered and without a failure. A recorded offer that is updating, or that carries
    // a failure text, therefore differs from it and is replaced; only an identical offer is left
    // without a signal.
    Staleness fresh{cli, installed, available, channel, Staleness::Phase::Offered, std::nullopt};
    const auto known = m_offers.find(cli.executable);
    if (known != m_offers.end() && known->second == fresh) return;
    assistantLog(cli.executable + " " + installed.description() + " is behind " + available.description() +
                 (channel ? " (" + *channel + ")" : std::string()));
    m_offers[cli.executable] = std::move(fresh);
    changed.emit();
}

void CLIUpdateCheck::clearStaleness(const AgentCLI &cli)
{
    // The pending timer is cancelled first, since it would otherwise fire later and clear an offer
    // recorded in the meantime.
    if (auto pending = m_confirmations.find(cli.executable); pending != m_confirmations.end()) {
        pending->second->cancel();
        m_confirmations.erase(pending);
    }
    if (m_offers.erase(cli.executable)) changed.emit();
    if (m_dismissed.erase(cli.executable)) saveDismissals();
}

// Reads the closed notices all or nothing. Entries gather in a local map that is moved over only
// at the end, so a return halfway leaves m_dismissed empty and not partly filled.
void CLIUpdateCheck::loadDismissals()
{
    m_dismissed.clear();
    if (!m_checks.dismissalsFile) return;
    const Result<std::string> text = readFile(*m_checks.dismissalsFile);
    if (!text) return;
    // A malformed file, an entry missing a key among them, gives no
    // dismissals; the next save replaces it.
    const Result<JSONValue> parsed = JSONValue::parseStrict(*text);
    if (!parsed || !parsed->isObject()) return;
    std::map<std::string, Dismissal> read;
    for (const auto &[executable, record] : *parsed->asObject()) {
        const std::optional<std::string> available = record.string("available");
        const std::optional<double> since = record.number("since");
        const JSONValue *dismissed = record.find("dismissed");
        if (!available || !since || !dismissed || !dismissed->isBool()) return;
        // An entry with dismissed set to false is well formed but not kept, because being in the
        // map is what marks a notice as closed.
        if (*dismissed->asBool()) read[executable] = {*available, *since};
    }
    m_dismissed = std::move(read);
}

// Writes the whole map each time, so an erased dismissal disappears from the file with the next
// save. The dismissed flag is always written as true because loadDismissals refuses a record
// without it.
void CLIUpdateCheck::saveDismissals() const
{
    if (!m_checks.dismissalsFile) return;
    JSONValue::Object records;
    for (const auto &[executable, dismissal] : m_dismissed)
        records[executable] = JSONValue(JSONValue::Object{
            {"available", JSONValue(dismissal.available)}, {"since", JSONValue(dismissal.since)}, {"dismissed", JSONValue(true)}});
    // A write that fails leaves the old file; the closed notice then lives
    // in memory only.
    if (Result<void> written = writeFileAtomically(*m_checks.dismissalsFile, JSONValue(std::move(records)).serialize()); !written)
        assistantLog("agent updates: the closed notices could not be saved: " + written.error().message);
}

// The runner's command is part of the key, so updates are joined per agent and runner and not per
// agent alone.
CLIUpdateCheck::Key CLIUpdateCheck::keyOf(const AgentCLI &cli, const AgentRunner &runner)
{
    return AgentCLIVersions::runnerScopedKey(cli, runner.command);
}

std::string CLIUpdateCheck::listPhrase(const std::vector<std::string> &names)
{
    std::string phrase;
    for (size_t i = 0; i < names.size(); ++i) {
        // With three names, the second is preceded by a comma and the last by " and ". An empty
        // list gives an empty phrase.
        if (i > 0) phrase += i + 1 == names.size() ? " and " : ", ";
        phrase += names[i];
    }
    return phrase;
}

std::string CLIUpdateCheck::needPhrase(const std::vector<std::string> &names)
{
    return listPhrase(names) + (names.size() == 1 ? " needs" : " need");
}

std::string CLIUpdateCheck::Staleness::headline() const { return cli.displayName + " " + available.description() + " is available"; }

// Sorts the models by whether the offered version is enough for them. With 2.1.0 offered on the
// channel stable, A needing 2.0.5, B 2.2.0 and C 2.3.0, and the channel named, the text is "A
// needs this update; B and C need 2.3.0, which isn't on the stable channel."
std::string CLIUpdateCheck::Staleness::reason(bool nameTheChannel, const std::vector<ModelNeedingAgent> &needed) const
{
    if (cli.executable != AgentCLI::claude().executable || needed.empty()) return std::string(generalReason);
    // Those the offered version brings, and those it does not bring yet.
    std::vector<std::string> reachable, beyond;
    // The highest version required covers all models out of reach. It is set whenever beyond gets
    // an entry, which is what allows the dereference further down.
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

// Runs three commands in a chain: the version, the update, the version again. A call with the same
// key during that time only adds its callback to the waiting list, and finish answers the whole
// list with one result.
void CLIUpdateCheck::runUpdate(const AgentCLI &cli, const AgentRunner &runner, UpdateDone done)
{
    const Key key = keyOf(cli, runner);
    auto running = m_running.find(key);
    if (running != m_running.end()) {
        running->second.push_back(std::move(done));
        return;
    }
    // The entry has to exist before changed is emitted, so that a listener asking isUpdating
    // already gets true.
    m_running[key].push_back(std::move(done));
    ++m_updatesStarted;
    changed.emit();
    // Taken out here so that the completions, which run on another thread, reach the queue without
    // reading a member.
    DispatchQueue *answers = &m_answers;
    AgentCLI::Launch update;
    update.arguments = cli.updateArguments.empty() ? std::vector<std::string>{"update"} : cli.updateArguments;
    update.runner = runner;
    update.purpose = "update";
    // Copied after the runner is set, so both version questions go to the same place as the
    // update; only the arguments and the purpose differ.
    AgentCLI::Launch version = update;
    version.arguments = {"--version"};
    version.purpose = "version";
    // Read once at the start: a later change of timeout applies to the next update and not to this
    // one.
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

// Ends a run and answers everyone who waited. The record is updated before the callbacks, so one
// that asks afterUpdateVersion sees this run, and changed comes last, after the callbacks have
// adjusted the offers.
void CLIUpdateCheck::finish(const Key &key, const AgentCLI &cli, const AgentRunner &runner, std::optional<CLIVersion> before,
                            std::optional<CLIVersion> version, std::string output)
{
    auto running = m_running.find(key);
    if (running == m_running.end()) return;
    // The list is moved out and the entry erased before any callback runs. A callback that asks
    // for another update then starts a new run, and does not join the one that just ended or alter
    // the list being walked.
    std::vector<UpdateDone> waiting = std::move(running->second);
    m_running.erase(running);
    m_versions->recordUpdate(cli, runner, before, version);
    for (auto &done : waiting)
        if (done) done(version, output);
    changed.emit();
}

void CLIUpdateCheck::runLocalUpdate(const AgentCLI &cli)
{
    // A second request joins the running update and does nothing else.
    const bool joining = isUpdating(cli, AgentRunner{});
    if (!joining) {
        // Without an offer the update still runs; there is just no phase to move.
        if (auto offer = m_offers.find(cli.executable); offer != m_offers.end() && offer->second.phase == Staleness::Phase::Offered) {
            offer->second.phase = Staleness::Phase::Updating;
            offer->second.updateFailure.reset();
            changed.emit();
        }
    }
    std::weak_ptr<bool> alive = m_alive;
    runUpdate(cli, AgentRunner{}, [this, alive, joining, cli](std::optional<CLIVersion> version, std::string output) {
        if (joining || alive.expired()) return;
        finishLocalUpdate(cli, version, output);
    });
}

// Settles the offer after a local run. With 2.1.5 offered, a reported 2.1.5 or 2.1.6 makes it
// Updated and starts the timer. A reported 2.1.4 returns it to Offered with that installed version
// and a failure text, and no reported version returns it with the installed version unchanged.
void CLIUpdateCheck::finishLocalUpdate(const AgentCLI &cli, const std::optional<CLIVersion> &version, const std::string &output)
{
    // Kept even when the offer has gone, so later comparisons start from what the agent said last.
    if (version) m_probed[cli.executable] = *version;
    auto offer = m_offers.find(cli.executable);
    if (offer == m_offers.end()) return;
    // Tested before the phase, so an offer that a check replaced during the run still becomes
    // Updated once the version reaches it.
    if (version && !(*version < offer->second.available)) {
        m_reported[cli.executable] = *version; // the agent just said so
        offer->second.phase = Staleness::Phase::Updated;
        offer->second.installed = version;
        changed.emit();
        scheduleConfirmation(cli);
        return;
    }
    // A record some check replaced during the run is left alone.
    if (offer->second.phase != Staleness::Phase::Updating) return;
    offer->second.phase = Staleness::Phase::Offered;
    if (version) offer->second.installed = version;
    offer->second.updateFailure = updateFailureText(output, cli, version);
    changed.emit();
}

// Removes the success notice after confirmationPeriod. An earlier timer for the same agent is
// cancelled, so a notice renewed by a second update gets its full time.
void CLIUpdateCheck::scheduleConfirmation(const AgentCLI &cli)
{
    if (auto pending = m_confirmations.find(cli.executable); pending != m_confirmations.end()) pending->second->cancel();
    std::weak_ptr<bool> alive = m_alive;
    m_confirmations[cli.executable] = m_answers.asyncAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(confirmationPeriod),
        [this, alive, cli] {
            if (alive.expired()) return;
            // Erased first, so that clearStaleness finds no pending item and does not cancel the
            // one now running.
            m_confirmations.erase(cli.executable);
            clearStaleness(cli);
        },
        m_checks.clock);
}

void CLIUpdateCheck::noteProbedVersion(const CLIVersion &version, const AgentCLI &cli)
{
    m_probed[cli.executable] = version;
    // Only without a notice is a probe compared with the release known: a
    // recorded notice (offered, updating or just updated) is settled by the
    // release checks, a running agent's report and the update runs.
    if (m_offers.count(cli.executable) || m_checking.count(cli.executable)) return;
    const auto available = m_available.find(cli.executable);
    if (available == m_available.end()) return;
    const auto channel = m_channels.find(cli.executable);
    evaluate(version, available->second, channel == m_channels.end() ? std::nullopt : std::optional<std::string>(channel->second), cli);
}

// Keeps the highest version reported by local runs. After 2.1.5, a report of 2.1.3 from an older
// process still running changes nothing. With 2.1.5 offered, a first report of 2.1.4 is kept but
// leaves the offer standing, while 2.1.5 clears it.
void CLIUpdateCheck::noteRunningVersion(const CLIVersion &version, const AgentCLI &cli, const std::string &runnerKey)
{
    if (runnerKey != "local") return;
    const auto known = m_reported.find(cli.executable);
    if (known != m_reported.end() && !(known->second < version)) return;
    m_reported[cli.executable] = version;
    const auto offer = m_offers.find(cli.executable);
    if (offer == m_offers.end() || version < offer->second.available) return;
    clearStaleness(cli);
}

std::optional<CLIVersion> CLIUpdateCheck::runningVersion(const AgentCLI &cli) const
{
    const auto found = m_reported.find(cli.executable);
    if (found == m_reported.end()) return std::nullopt;
    return found->second;
}

std::optional<CLIVersion> CLIUpdateCheck::probedVersion(const AgentCLI &cli) const
{
    // Empty from the start of a network check until a version is settled or noted again, so no
    // value does not mean that the agent is not installed.
    auto found = m_probed.find(cli.executable);
    if (found == m_probed.end()) return std::nullopt;
    return found->second;
}

// Replaces the whole record, phase and failure included, without comparing versions. An equal
// record sends no signal.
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
    // A notice that is updating or updated always shows; a closed offer
    // stays closed for that release.
    if (offer->second.phase != Staleness::Phase::Offered) return offer->second;
    auto dismissed = m_dismissed.find(cli.executable);
    // Compared by version text: a notice closed for 2.1.5 stays hidden for 2.1.5 and appears again
    // once 2.1.6 is offered.
    if (dismissed != m_dismissed.end() && dismissed->second.available == offer->second.available.description()) return std::nullopt;
    return offer->second;
}

std::optional<CLIUpdateCheck::Staleness> CLIUpdateCheck::openStaleness(const AgentCLI &cli) const
{
    // Closed notices count too: the settings list what the chat hides.
    auto offer = m_offers.find(cli.executable);
    if (offer == m_offers.end() || offer->second.phase == Staleness::Phase::Updated) return std::nullopt;
    return offer->second;
}

// Closes the notice for the offered version. During an update the dismissal is stored but the
// notice stays visible; it is hidden if the run fails and the phase returns to Offered.
void CLIUpdateCheck::dismiss(const AgentCLI &cli)
{
    auto offer = m_offers.find(cli.executable);
    if (offer == m_offers.end()) return;
    // Closing a success notice simply removes it.
    if (offer->second.phase == Staleness::Phase::Updated) {
        clearStaleness(cli);
        return;
    }
    const std::string available = offer->second.available.description();
    // A repeated dismissal of the same version keeps its first time and writes no file.
    if (auto known = m_dismissed.find(cli.executable); known != m_dismissed.end() && known->second.available == available) return;
    // The clock is null until setReleaseChecks has run, and a notice can be closed before that, so
    // the system clock steps in.
    m_dismissed[cli.executable] = {available, unixSeconds(m_checks.clock ? *m_checks.clock : Clock::system())};
    saveDismissals();
    changed.emit();
}

std::optional<CLIVersion> CLIUpdateCheck::afterUpdateVersion(const AgentCLI &cli, const AgentRunner &runner) const
{
    return m_versions->afterUpdateVersion(cli, runner);
}

// Picks the reason to show for a failed update. From "Downloading\r\nError: no space\n\n" it takes
// "Error: no space". The collected lines are views into output, which outlives them because they
// are used only within this call.
std::string CLIUpdateCheck::updateFailureText(const std::string &output, const AgentCLI &cli, const std::optional<CLIVersion> &version)
{
    // The last line that says something: lines end at any line break.
    std::vector<std::string_view> lines;
    const std::string_view text = output;
    size_t start = 0;
    for (size_t i = 0; i <= text.size();) {
        size_t breakLength = 0;
        // The end of the text counts as a break, so a last line without a line break is collected
        // too; adding one to i then ends the loop.
        if (i == text.size()) breakLength = 1;
        else if (text[i] == '\n' || text[i] == '\v' || text[i] == '\f' || text[i] == '\r') breakLength = 1;
        else if (text.substr(i, 2) == "\xC2\x85") breakLength = 2;
        else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") breakLength = 3;
        if (!breakLength) {
            ++i;
            continue;
        }
        // Empty stretches are left out, so the two characters of "\r\n" do not produce an extra
        // line.
        if (i > start) lines.push_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::string_view kept = *line;
        while (!kept.empty() && (kept.front() == ' ' || kept.front() == '\t')) kept.remove_prefix(1);
        while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) kept.remove_suffix(1);
        if (!kept.empty()) return clipLongOutput(kept);
    }
    // Reached when the output holds nothing but breaks, spaces and tabs. The command is rebuilt
    // with the same default argument as in runUpdate, so for claude without updateArguments the
    // sentence begins "claude update left".
    std::string command = cli.executable;
    for (const std::string &argument : cli.updateArguments.empty() ? std::vector<std::string>{"update"} : cli.updateArguments)
        command += " " + argument;
    return command + " left " + cli.displayName + " at " + (version ? version->description() : std::string("the version it was on")) + ".";
}

} // namespace tamb
