/*
 * Finds the newest published version of an agent. fetchNewestVersion drives the rest: shouldCheck
 * decides whether the source applies, claudeChannel and releaseAddress form the address, and
 * versionFromBody reads the reply. No state is kept between calls, and done is called with nothing
 * when no version can be had.
 */
#include "agents/AgentReleaseCheck.h"
#include "agents/BoundedFetch.h"

#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/WhiteSpace.h"
#include "foundation/XdgFolders.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace tamb::agent_releases {

namespace {

// "https://host:port" of an absolute address; the rest stays.
std::pair<std::string, std::string> splitOrigin(const std::string &address)
{
    const size_t scheme = address.find("://");
    if (scheme == std::string::npos) return {{}, address};
    const size_t path = address.find('/', scheme + 3);
    if (path == std::string::npos) return {address, "/"};
    return {address.substr(0, path), address.substr(path)};
}

} // namespace

std::string claudeChannel(const std::string &homeFolder)
{
    std::ifstream file(homeFolder + "/.claude/settings.json");
    if (!file) return "latest";
    std::stringstream text;
    text << file.rdbuf();
    const Result<JSONValue> settings = JSONValue::parseStrict(text.str());
    if (settings && settings->string("autoUpdatesChannel") == std::optional<std::string>("stable")) return "stable";
    return "latest";
}

// Links are resolved first because the path found is often a link in a bin folder, which names
// neither directory. A path that cannot be resolved gives false.
bool isHomebrewInstall(const std::string &executablePath)
{
    char resolved[PATH_MAX];
    if (!::realpath(executablePath.c_str(), resolved)) return false;
    const std::string path(resolved);
    return path.find("/Caskroom/") != std::string::npos || path.find("/Cellar/") != std::string::npos;
}

bool shouldCheck(const AgentCLI &agent, const AgentCLIAvailability::Status &status)
{
    if (!agent.releaseSource) return false;
    // A channel file is checked whatever the status, even for an agent that is not installed.
    if (agent.releaseSource->kind == AgentCLI::ReleaseSource::Kind::ChannelFile) return true;
    // The cask describes Homebrew's build only: an agent installed another
    // way (npm, a download) follows other releases and is not compared.
    return status.kind == AgentCLIAvailability::Status::Kind::Installed && isHomebrewInstall(status.path);
}

std::optional<std::string> releaseAddress(const AgentCLI &agent, const std::string &channel, const std::optional<std::string> &host)
{
    if (!agent.releaseSource) return std::nullopt;
    std::string address = agent.releaseSource->address;
    if (agent.releaseSource->kind == AgentCLI::ReleaseSource::Kind::ChannelFile) {
        if (!address.ends_with('/')) address += '/';
        address += channel;
    }
    const std::string replacement = host ? std::string(trimmed(*host, WhiteSpace::Ascii)) : std::string();
    // A host of only white space counts as none, so the built-in address stays.
    if (!replacement.empty()) {
        std::string origin = replacement;
        while (origin.ends_with('/')) origin.pop_back();
        address = origin + splitOrigin(address).second;
    }
    return address;
}

std::optional<std::string> versionFromBody(const AgentCLI::ReleaseSource &source, std::string_view body)
{
    if (source.kind == AgentCLI::ReleaseSource::Kind::ChannelFile) {
        std::string version = std::string(trimmed(body, WhiteSpace::Ascii));
        if (version.empty()) return std::nullopt;
        return version;
    }
    const Result<JSONValue> record = JSONValue::parseStrict(body);
    // Valid JSON that is not an object, such as a list, names no version.
    if (!record || !record->isObject()) return std::nullopt;
    return record->string("version");
}

FetchOptions defaultFetchOptions()
{
    FetchOptions options;
    options.homeFolder = xdg::homeFolder();
    options.host = appDefaults().string(hostSettingKey);
    return options;
}

void fetchNewestVersion(const AgentCLI &agent, const AgentCLIAvailability::Status &status, const FetchOptions &options,
                        std::function<void(std::optional<std::string>)> done)
{
    if (!shouldCheck(agent, status)) {
        done(std::nullopt);
        return;
    }
    const std::string channel =
        agent.releaseSource->kind == AgentCLI::ReleaseSource::Kind::ChannelFile ? claudeChannel(options.homeFolder) : std::string();
    const std::optional<std::string> address = releaseAddress(agent, channel, options.host);
    BoundedFetch fetch;
    // The address has a value here: shouldCheck has already turned away agents without a release
    // source, the one case where releaseAddress gives nothing.
    fetch.url = *address;
    fetch.maxBytes = maximumBodyBytes;
    fetch.timeout = options.timeout;
    // Copied because the reply may arrive after the caller's agent reference has ended.
    const AgentCLI::ReleaseSource source = *agent.releaseSource;
    fetch.get([source, done = std::move(done)](BoundedFetch::Reply reply) {
        std::optional<std::string> version;
        // An incomplete body is not parsed even with status 200, since a cut-off channel file
        // could still look like a version.
        if (reply.complete && reply.status == 200) version = versionFromBody(source, reply.body);
        done(std::move(version));
    });
}

} // namespace tamb::agent_releases
