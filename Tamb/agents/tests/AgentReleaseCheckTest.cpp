// Where the agents' releases are read from: claude's channel setting, the
// install-method test for a Homebrew cask, and the fetch itself against a
// loopback HTTP server standing in for the release host.

#include "agents/AgentReleaseCheck.h"
#include "agents/BoundedFetch.h"

#include "foundation/testing/LoopbackHTTPHost.h"
#include "foundation/testing/TestEnvironment.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QHostAddress>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace agent_releases;
using namespace std::chrono_literals;

// Creates the missing parent folders first, so a test can name a deep path in an empty folder. An
// existing file is replaced, and the temporary stream closes at the end of its statement, so the
// text is written out before the code under test reads it.
void writeFile(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST(AgentReleaseCheck, ClaudesChannelComesFromItsSettings)
{
    // An empty settings value means that no file is written, which is a different case from a file
    // without the key.
    struct Row {
        const char *name;
        std::optional<std::string> settings;
        std::string channel;
    };
    // Only the exact string "stable" selects stable; everything else falls back to latest. The
    // broken row lacks its closing brace, so although it names stable, a file that does not parse
    // as a whole counts for nothing.
    const std::vector<Row> rows = {
        {"stable", R"({"autoUpdatesChannel":"stable"})", "stable"},
        {"latest", R"({"autoUpdatesChannel":"latest"})", "latest"},
        {"another value", R"({"autoUpdatesChannel":"beta"})", "latest"},
        {"not a string", R"({"autoUpdatesChannel":1})", "latest"},
        {"no key", R"({"model":"opus"})", "latest"},
        {"broken file", R"({"autoUpdatesChannel":"stable")", "latest"},
        {"no file", std::nullopt, "latest"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string home = testing::makeTemporaryFolder("home");
        if (row.settings) writeFile(home + "/.claude/settings.json", *row.settings);
        EXPECT_EQ(claudeChannel(home), row.channel);
    }
}

TEST(AgentReleaseCheck, AddressesAndTheHostSetting)
{
    // The expected addresses are built from the agent's own source, so this test does not pin
    // claude's real host.
    const std::string base = AgentCLI::claude().releaseSource->address;
    EXPECT_EQ(releaseAddress(AgentCLI::claude(), "stable"), base + "/stable");
    const std::string path = base.substr(base.find('/', base.find("://") + 3));
    // A host setting replaces scheme and host but keeps the path, and its trailing slash is
    // dropped so that no double slash appears.
    EXPECT_EQ(releaseAddress(AgentCLI::claude(), "latest", "http://127.0.0.1:8080/"), "http://127.0.0.1:8080" + path + "/latest");
    // A cask has one fixed address, so the empty channel adds nothing to the path.
    EXPECT_EQ(releaseAddress(AgentCLI::codex(), "", "http://mirror.example"), "http://mirror.example/api/cask/codex.json");
    EXPECT_EQ(releaseAddress(AgentCLI::codex(), "", "  "), AgentCLI::codex().releaseSource->address) << "a blank setting is no host";
    // The source is removed from a copy. Without one there is no address to ask, and even an
    // installed agent is not checked.
    AgentCLI unannounced = AgentCLI::claude();
    unannounced.releaseSource.reset();
    EXPECT_FALSE(releaseAddress(unannounced, "latest"));
    EXPECT_FALSE(shouldCheck(unannounced, AgentCLIAvailability::Status::installed("/usr/bin/claude")));
}

TEST(AgentReleaseCheck, ACaskIsCheckedOnlyForAHomebrewInstall)
{
    const std::string folder = testing::makeTemporaryFolder("brew");
    const std::string cellar = folder + "/Cellar/codex/0.5.0/bin/codex";
    writeFile(cellar, "#!/bin/sh\n");
    const std::string linked = folder + "/bin/codex";
    fs::create_directories(folder + "/bin");
    // The link's own path holds no Cellar folder, so the check below passes only if the link is
    // resolved to its target.
    fs::create_symlink(cellar, linked);
    const std::string plain = folder + "/npm/bin/codex";
    writeFile(plain, "#!/bin/sh\n");

    EXPECT_TRUE(isHomebrewInstall(linked)) << "symbolic links are resolved";
    EXPECT_TRUE(isHomebrewInstall(cellar));
    EXPECT_FALSE(isHomebrewInstall(plain));
    // A path that cannot be resolved gives false rather than an error.
    EXPECT_FALSE(isHomebrewInstall(folder + "/missing"));

    // This link sits in a bin folder as the Homebrew one does, but its target lies under
    // node_modules, so the resolved target has to decide and not the presence of a link.
    const std::string npmPackage = folder + "/prefix/lib/node_modules/@openai/codex/bin/codex.js";
    writeFile(npmPackage, "#!/usr/bin/env node\n");
    fs::create_directories(folder + "/prefix/bin");
    fs::create_symlink(npmPackage, folder + "/prefix/bin/codex");
    EXPECT_FALSE(shouldCheck(AgentCLI::codex(), AgentCLIAvailability::Status::installed(folder + "/prefix/bin/codex")))
        << "a global npm install follows npm's releases, not the cask's";

    EXPECT_TRUE(shouldCheck(AgentCLI::codex(), AgentCLIAvailability::Status::installed(linked)));
    EXPECT_FALSE(shouldCheck(AgentCLI::codex(), AgentCLIAvailability::Status::installed(plain)));
    // With a missing or unknown status there is no path that could prove a Homebrew install, so
    // the cask is left alone.
    EXPECT_FALSE(shouldCheck(AgentCLI::codex(), AgentCLIAvailability::Status::missing()));
    EXPECT_FALSE(shouldCheck(AgentCLI::codex(), AgentCLIAvailability::Status::unknown()));
    EXPECT_TRUE(shouldCheck(AgentCLI::claude(), AgentCLIAvailability::Status::missing())) << "a channel file is always read";
}

TEST(AgentReleaseCheck, VersionsFromBodies)
{
    // The kind of source decides how a body is read: a channel body is plain text that gets
    // trimmed, and blank text is no version, while a cask body must be JSON with a string under
    // "version".
    const AgentCLI::ReleaseSource channel = *AgentCLI::claude().releaseSource;
    const AgentCLI::ReleaseSource cask = *AgentCLI::codex().releaseSource;
    EXPECT_EQ(versionFromBody(channel, " 2.1.3\n"), "2.1.3");
    EXPECT_FALSE(versionFromBody(channel, "\n"));
    EXPECT_EQ(versionFromBody(cask, R"({"token":"codex","version":"0.5.0"})"), "0.5.0");
    EXPECT_FALSE(versionFromBody(cask, R"({"version":5})"));
    EXPECT_FALSE(versionFromBody(cask, "not json"));
}

using ReleaseHost = testing::LoopbackHTTPHost;

// Turns the callback of fetchNewestVersion into a return value by running the event loop until it
// fires. An empty result means no version was found; the expectation on answered keeps that apart
// from a callback that never came. The callback is therefore required even when no request is
// made.
std::optional<std::string> fetch(const AgentCLI &agent, const AgentCLIAvailability::Status &status, const FetchOptions &options)
{
    bool answered = false;
    std::optional<std::string> version;
    fetchNewestVersion(agent, status, options, [&](std::optional<std::string> newest) {
        answered = true;
        version = std::move(newest);
    });
    // Network replies arrive through the event loop, so waiting without processing events would
    // never see one. The ten seconds must stay above the timeouts that the tests below set, 300ms
    // and 600ms, or the wait would end before the fetch gives up.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!answered && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(answered);
    return version;
}

TEST(AgentReleaseCheck, FetchesTheNewestVersionFromTheReleaseHost)
{
    ReleaseHost host;
    host.serve("/claude-code-releases/stable", 200, "2.1.0\n");
    host.serve("/claude-code-releases/latest", 200, "2.2.0\n");
    host.serve("/api/cask/codex.json", 200, R"({"version":"0.5.0"})");

    FetchOptions options;
    options.homeFolder = testing::makeTemporaryFolder("home");
    options.host = host.origin();
    const auto anyStatus = AgentCLIAvailability::Status::unknown();
    // The home folder has no settings yet, so the latest route answers. Writing the file then
    // changes the next result with the same options, which shows that the channel is read anew for
    // each fetch.
    EXPECT_EQ(fetch(AgentCLI::claude(), anyStatus, options), "2.2.0");
    writeFile(options.homeFolder + "/.claude/settings.json", R"({"autoUpdatesChannel":"stable"})");
    EXPECT_EQ(fetch(AgentCLI::claude(), anyStatus, options), "2.1.0");

    const std::string folder = testing::makeTemporaryFolder("brew");
    // A path under Caskroom counts as a Homebrew install just as one under Cellar does.
    writeFile(folder + "/Caskroom/codex/0.4.0/codex", "#!/bin/sh\n");
    EXPECT_EQ(fetch(AgentCLI::codex(), AgentCLIAvailability::Status::installed(folder + "/Caskroom/codex/0.4.0/codex"), options),
              "0.5.0");
    // An empty version could also come from a failed request, so the request count is compared to
    // prove that nothing was sent.
    const size_t requests = host.requested.size();
    writeFile(folder + "/npm/codex", "#!/bin/sh\n");
    EXPECT_FALSE(fetch(AgentCLI::codex(), AgentCLIAvailability::Status::installed(folder + "/npm/codex"), options));
    EXPECT_EQ(host.requested.size(), requests) << "no request for an agent Homebrew did not install";
}

TEST(AgentReleaseCheck, OnlyStatus200Counts)
{
    ReleaseHost host;
    // The body would parse as a version, so only the status can be the reason for the empty
    // result.
    host.serve("/claude-code-releases/latest", 500, "2.9.9");
    FetchOptions options;
    options.homeFolder = testing::makeTemporaryFolder("home");
    options.host = host.origin();
    EXPECT_FALSE(fetch(AgentCLI::claude(), AgentCLIAvailability::Status::unknown(), options));
    host.serve("/claude-code-releases/latest", 204, "");
    EXPECT_FALSE(fetch(AgentCLI::claude(), AgentCLIAvailability::Status::unknown(), options));
    // One request per fetch: a failed status is not retried.
    EXPECT_EQ(host.requested.size(), 2u);
}

TEST(AgentReleaseCheck, AHostThatNeverAnswersTimesOut)
{
    ReleaseHost host;
    FetchOptions options;
    options.homeFolder = testing::makeTemporaryFolder("home");
    options.host = host.origin();
    options.timeout = 300ms;
    // The channel name is the last path component: a channel called "hang"
    // reaches the route that never answers.
    writeFile(options.homeFolder + "/.claude/settings.json", R"({"autoUpdatesChannel":"stable"})");
    AgentCLI agent = AgentCLI::claude();
    // The channel is appended after the "#", giving /claude-code-releases/../hang#/stable. The
    // fragment is not sent to the server, so the requested path ends in /hang whichever channel is
    // chosen.
    agent.releaseSource->address += "/../hang#";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetch(agent, AgentCLIAvailability::Status::unknown(), options));
    // Five seconds leaves room for a slow machine yet stays below the ten-second wait in fetch, so
    // passing means that the 300ms limit ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_FALSE(host.requested.empty());
    EXPECT_TRUE(host.requested.back().ends_with("/hang")) << host.requested.back();
    EXPECT_EQ(requestTimeout, 15s);
}

TEST(AgentReleaseCheck, TheLimitBoundsTheWholeRequestNotJustASilence)
{
    ReleaseHost host;
    FetchOptions options;
    options.homeFolder = testing::makeTemporaryFolder("home");
    options.host = host.origin();
    options.timeout = 600ms;
    AgentCLI agent = AgentCLI::claude();
    // As with /hang, the fragment swallows the channel and the request reaches /trickle.
    agent.releaseSource->address += "/../trickle#";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetch(agent, AgentCLIAvailability::Status::unknown(), options));
    // A timer restarted by each arriving byte would let a slow but steady body run past this
    // bound, so the 600ms must count from the start of the request.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_FALSE(host.requested.empty());
    EXPECT_TRUE(host.requested.back().ends_with("/trickle")) << host.requested.back();
}

TEST(AgentReleaseCheck, BodiesAreCappedAndRedirectsKeepTheirOrigin)
{
    // Two hosts on the loopback address differ by port, which is enough to make them separate
    // origins.
    ReleaseHost host, elsewhere;
    FetchOptions options;
    options.homeFolder = testing::makeTemporaryFolder("home");
    options.host = host.origin();
    const auto anyStatus = AgentCLIAvailability::Status::unknown();
    // Up to the cap a record is read; past it, dropped.
    host.serve("/claude-code-releases/latest", 200, "2.3.0" + std::string(size_t(maximumBodyBytes) - 5, ' '));
    EXPECT_EQ(fetch(AgentCLI::claude(), anyStatus, options), "2.3.0");
    // The version takes 5 bytes, so padding with the maximum less 5 fills the cap exactly, and
    // less 4 makes one byte too many. The padding is whitespace that trimming removes, leaving
    // size as the only difference between the two results.
    host.serve("/claude-code-releases/latest", 200, "2.3.0" + std::string(size_t(maximumBodyBytes) - 4, ' '));
    EXPECT_FALSE(fetch(AgentCLI::claude(), anyStatus, options)) << "one byte past the cap";
    host.serve("/claude-code-releases/latest", 200, "2.3.0" + std::string(8u << 20, ' '));
    EXPECT_FALSE(fetch(AgentCLI::claude(), anyStatus, options));

    // A redirect to another origin is not followed; one on the same origin is.
    elsewhere.serve("/moved", 200, "9.9.9");
    // The target holds a valid version, so following the redirect would show up as 9.9.9 as well
    // as in the other host's request list.
    host.serve("/claude-code-releases/latest", 302, elsewhere.origin() + "/moved");
    EXPECT_FALSE(fetch(AgentCLI::claude(), anyStatus, options));
    EXPECT_TRUE(elsewhere.requested.empty()) << "the other origin is never asked";
    host.serve("/claude-code-releases/latest", 302, host.origin() + "/moved");
    host.serve("/moved", 200, "2.4.0");
    EXPECT_EQ(fetch(AgentCLI::claude(), anyStatus, options), "2.4.0");

    // With sameOrigin false a redirect may change host, but the rows still refuse a drop from
    // https to http.
    struct Row {
        std::string from, to;
        bool sameOrigin, allowed;
    };
    // A relative target such as /y is resolved against the source address and so keeps its origin.
    // Port 8443 differs from the default 443 of https, so the same host name is not enough.
    // Between two http origins and towards a file address the answer is no even with sameOrigin
    // false.
    for (const Row &row : {Row{"https://a.example/x", "https://b.example/y", false, true}, Row{"https://a.example/x", "http://a.example/y", false, false},
                           Row{"https://a.example/x", "https://b.example/y", true, false}, Row{"https://a.example/x", "/y", true, true},
                           Row{"https://a.example/x", "https://a.example:8443/y", true, false},
                           Row{"http://127.0.0.1:8/x", "http://127.0.0.1:9/y", false, false}, Row{"https://a.example/x", "file:///etc/passwd", false, false}})
        EXPECT_EQ(BoundedFetch::redirectAllowed(row.from, row.to, row.sameOrigin), row.allowed) << row.from << " -> " << row.to;
}

} // namespace
} // namespace tamb
