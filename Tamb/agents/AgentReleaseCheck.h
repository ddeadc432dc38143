#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"

namespace tamb {

// Where an agent's newest release is announced, read the way the agent
// update checks read it: the release channel of claude from the user's
// Claude settings, the channel file or cask record fetched over HTTP, and
// whether a Homebrew cask applies to this installation at all.
namespace agent_releases {

inline constexpr std::chrono::seconds requestTimeout{15};
// A release record larger than this is no release record: it is dropped.
inline constexpr int64_t maximumBodyBytes = 65536;
// The settings key that replaces the scheme and host (and port) of the
// built-in release addresses, for mirrors and tests: "http://127.0.0.1:8080".
inline constexpr const char *hostSettingKey = "agentReleaseHost";

// "stable" when the "autoUpdatesChannel" of <home>/.claude/settings.json is
// "stable"; "latest" otherwise (another value, no key, no file, bad JSON).
std::string claudeChannel(const std::string &homeFolder);

// True when the executable, its symbolic links resolved, lies in a Homebrew
// Caskroom or Cellar.
bool isHomebrewInstall(const std::string &executablePath);

// Whether the update checks look at this agent: never without a release
// source; a cask record only when Homebrew installed the agent.
bool shouldCheck(const AgentCLI &agent, const AgentCLIAvailability::Status &status);

// The address to fetch: the channel file (the base with the channel as one
// more path component) or the cask record; its scheme and host replaced by
// `host` when one is given. Nothing for an agent without a release source.
std::optional<std::string> releaseAddress(const AgentCLI &agent, const std::string &channel,
                                          const std::optional<std::string> &host = std::nullopt);

// The newest version a fetched body names: a channel file's trimmed text,
// a cask record's string "version". Nothing when it names none.
std::optional<std::string> versionFromBody(const AgentCLI::ReleaseSource &source, std::string_view body);

struct FetchOptions {
    std::string homeFolder;           // for claude's channel
    std::optional<std::string> host;  // the host setting, when set
    std::chrono::milliseconds timeout = requestTimeout;
};
// The options from this process: HOME and the host setting of appDefaults().
FetchOptions defaultFetchOptions();

// GETs the release address; only status 200 counts. `done` gets the newest
// version, or nothing (no release source, not a Homebrew install for a
// cask, an error, another status, the time-out). Main thread only; `done`
// runs on it.
void fetchNewestVersion(const AgentCLI &agent, const AgentCLIAvailability::Status &status, const FetchOptions &options,
                        std::function<void(std::optional<std::string>)> done);

} // namespace agent_releases

} // namespace tamb
