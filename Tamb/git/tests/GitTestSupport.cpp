/*
 * Builds real git repositories for the tests, runs git in them, and reads and writes their files.
 * Both makeFixture and git start their program through runTool, which sets the environment and a
 * time limit. A run that fails is recorded as a test failure but does not end the test, so callers
 * still get a folder or whatever output there was.
 */
#include "GitTestSupport.h"

#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/GitProcess.h"
#include "agents/ToolPath.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace tamb::gittest {

namespace {

// Starts from the current environment and shuts out system and user git settings, which could
// change results from one machine to the next. The fixed identity lets commits work where none is
// configured.
std::map<std::string, std::string> fixtureEnvironment()
{
    std::map<std::string, std::string> environment = currentEnvironment();
    environment["GIT_CONFIG_NOSYSTEM"] = "1";
    environment["GIT_CONFIG_GLOBAL"] = "/dev/null";
    environment["GIT_AUTHOR_NAME"] = "Fixture Author";
    environment["GIT_AUTHOR_EMAIL"] = "author@example.com";
    environment["GIT_COMMITTER_NAME"] = "Fixture Author";
    environment["GIT_COMMITTER_EMAIL"] = "author@example.com";
    return environment;
}

detail::BoundedRunResult runTool(const std::string &executable, const std::vector<std::string> &arguments,
                                 const std::string &directory)
{
    detail::BoundedRunRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.directory = directory;
    request.environment = fixtureEnvironment();
    request.timeout = std::chrono::seconds(30);
    // Keeps up to 65536 bytes of error output for the failure messages.
    request.keptErrorBytes = 1 << 16;
    std::optional<detail::BoundedRunResult> result = detail::runBounded(request);
    if (!result) {
        ADD_FAILURE() << "cannot start " << executable;
        // The failure is already recorded; an empty result lets the caller go on.
        return {};
    }
    return *result;
}

std::string realGit()
{
    const char *path = getenv("PATH");
    // Looked up once, at the first call, so later changes to PATH have no effect here. An unset
    // PATH is searched as an empty one, because a string cannot be built from a null pointer.
    static const std::string git = ToolPath::locateIn("git", ToolPath::splitEntries(path ? path : "")).value_or("/usr/bin/git");
    return git;
}

} // namespace

std::string makeFixture(const std::string &scenario)
{
    const std::string folder = testing::makeTemporaryFolder(scenario);
    const std::string script = testing::sourceDir() + "/Tamb/git/tests/testdata/make-repository.sh";
    const detail::BoundedRunResult result = runTool("/bin/bash", {script, scenario, folder}, folder);
    // EXPECT, not ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(result.exited && result.code == 0) << "fixture " << scenario << ": " << result.standardError;
    return folder;
}

// Builds each scenario once per process. Callers get the same folder, so a test that changes its
// repository should use makeFixture instead.
const std::string &sharedFixture(const std::string &scenario)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> fixtures;
    // Held while the fixture is built, so a second thread asking for the same scenario waits
    // instead of building it again.
    std::lock_guard lock(mutex);
    auto found = fixtures.find(scenario);
    if (found == fixtures.end()) found = fixtures.emplace(scenario, makeFixture(scenario)).first;
    // The reference stays valid, as the map is static and its elements do not move when others are
    // added.
    return found->second;
}

std::string git(const std::string &directory, const std::vector<std::string> &arguments, bool expectSuccess)
{
    const detail::BoundedRunResult result = runTool(realGit(), arguments, directory);
    EXPECT_TRUE(!expectSuccess || (result.exited && result.code == 0))
        << "git " << (arguments.empty() ? "" : arguments.front()) << ": " << result.standardError;
    return result.standardOutput;
}

void writeFile(const std::string &path, const std::string &content)
{
    // Replaces what the file held. The temporary stream closes at the end of the statement, so the
    // content is written before a following git run reads it.
    std::ofstream(path, std::ios::binary) << content;
}

std::string readWholeFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Returns the folder that holds the script, not the script's own path, so that it can serve as a
// PATH entry.
std::string makeStandInGit(const std::string &body)
{
    const std::string folder = testing::makeTemporaryFolder("stand-in");
    const std::string path = folder + "/git";
    writeFile(path, "#!/bin/bash\n" + body + "\n");
    // A stream creates files without execute permission, which the script needs to be started by
    // name.
    chmod(path.c_str(), 0755);
    return folder;
}

} // namespace tamb::gittest
