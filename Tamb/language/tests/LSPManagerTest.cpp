/*
 * Tests the manager that picks, starts, feeds and stops language servers, in three stages. The
 * first calls its pure steps on temporary folders, with a LaunchEnvironment whose locateTool
 * stands for the PATH. The second builds an LSPState that spawns nothing, so handles, queues and
 * diagnostics can be read directly. The third plants a node script as the server and reads back
 * the messages it recorded. Tests call setRoot before openDocument, move time by advancing a
 * ManualClock, and use runUntil to turn the event loop for results that come from other threads
 * and processes.
 */
#include "foundation/Dispatch.h"
#include "language/LSPState.h"
#include "language/ProjectWalk.h"
#include "language/WorkspaceTrustStore.h"
#include "language/tests/LSPStandIn.h"
#include "language/tests/LSPStateServers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>

namespace tamb {

namespace {

using namespace lspstandin;
namespace fs = std::filesystem;

using testing::writeTextFile;

// ---- Pure steps ----

TEST(LSPManagerSteps, LaunchTimingSummary)
{
    LSPState::LaunchTimings timings;
    // Without a spawn start there is no summary at all; with only the start there is one, but it
    // is empty.
    EXPECT_FALSE(timings.summary());
    timings.spawnStart = 100;
    EXPECT_EQ(timings.summary(), "");
    timings.serverResolved = 100.012;
    timings.processRunning = 100.040;
    timings.initializeSent = 100.041;
    timings.initializeReply = 100.35;
    timings.firstDiagnostic = 100.91;
    // Times are in seconds and the summary gives whole milliseconds since spawnStart: 100.012 -
    // 100 is shown as 12, 100.91 - 100 as 910. Each figure counts from the start and not from the
    // step before it.
    EXPECT_EQ(timings.summary(), "resolve=12 spawn=40 init-sent=41 ready=350 first-diag=910");
}

TEST(LSPManagerSteps, SortByPosition)
{
    std::vector<Diagnostic> diagnostics(3);
    diagnostics[0].line = 3, diagnostics[0].column = 10;
    diagnostics[1].line = 1, diagnostics[1].column = 5;
    diagnostics[2].line = 3, diagnostics[2].column = 2;
    // Lines are compared first and columns break ties as numbers, so 3:2 comes before 3:10.
    LSPState::sortByPosition(diagnostics);
    std::vector<std::pair<int64_t, int64_t>> order;
    for (const auto &d : diagnostics) order.emplace_back(d.line, d.column);
    EXPECT_EQ(order, (std::vector<std::pair<int64_t, int64_t>>{{1, 5}, {3, 2}, {3, 10}}));
}

TEST(LSPManagerSteps, PackageMajorVersion)
{
    // The version has to be text that begins with digits: 5.4.2 gives 5, while v7 and the bare
    // number 7 give nothing. The last row does not fit an int and must give nullopt rather than a
    // wrapped value.
    const std::pair<const char *, std::optional<int>> rows[] = {
        {R"({"version":"5.4.2"})", 5}, {R"({"version":"7.0.0-dev"})", 7}, {R"({"version":"v7"})", std::nullopt},
        {R"({"version":7})", std::nullopt}, {R"([1])", std::nullopt}, {"not json", std::nullopt},
        {R"({"version":"99999999999999"})", std::nullopt},
    };
    for (const auto &[json, major] : rows) EXPECT_EQ(LSPState::packageMajorVersion(json), major) << json;
}

TEST(LSPManagerSteps, ProjectRootsAndKeys)
{
    const std::string root = testing::makeTemporaryFolder("roots");
    writeTextFile(root + "/a/package.json", "{}");
    writeTextFile(root + "/b/tsconfig.json", "{}");
    writeTextFile(root + "/b/c/x.ts", "");
    const auto markers = LSPState::projectMarkers(LSPServerKind::Ecosystem::Node);
    // The search climbs from the file's folder to the nearest one with a marker. a/src was not
    // created, which shows that the folders on the way need not exist.
    EXPECT_EQ(projectRootForFile(root + "/a/src/x.ts", markers, root), root + "/a");
    EXPECT_EQ(projectRootForFile(root + "/b/c/x.ts", markers, root), root + "/b");
    const auto ruby = LSPState::projectMarkers(LSPServerKind::Ecosystem::Ruby);
    // Without a Ruby marker on the way up the workspace root is the project, and a file outside
    // the workspace gets its own folder.
    EXPECT_EQ(projectRootForFile(root + "/a/x.rb", ruby, root), root);
    EXPECT_EQ(projectRootForFile("/elsewhere/x.rb", ruby, root), "/elsewhere");
    EXPECT_EQ(projectRootForFile(root + "/a/x.ts", markers, std::nullopt), root + "/a");
    // A zero byte separates id and path, and a trailing slash is dropped so that both spellings
    // give one key. The length is spelled out because the zero would end a plain C string: 4 + 1 +
    // 4 = 9.
    EXPECT_EQ(LSPState::handleKey("yaml", "/p/q/"), std::string("yaml\0/p/q", 9));
    EXPECT_EQ(LSPState::documentURI("/p/a b.yml"), "file:///p/a%20b.yml");
    // Nearest folder first, and the limit itself is included; without a limit the list runs up to
    // the file system root.
    EXPECT_EQ(urlAncestors("/a/b/c", std::string("/a/b")), (std::vector<std::string>{"/a/b/c", "/a/b"}));
    EXPECT_EQ(urlAncestors("/a", std::nullopt), (std::vector<std::string>{"/a", "/"}));
}

// A document's key is its resolved path, asked several times a key; a link
// turned to another folder makes the same path another document's.
TEST(LSPManagerSteps, ADocumentsKeyFollowsTheFileItsPathNames)
{
    // The temporary folder may itself lie behind a link, so it is resolved first; the expected
    // keys below are mostly resolved paths.
    const std::string root = fs::canonical(testing::makeTemporaryFolder("keys")).string();
    writeTextFile(root + "/one/x.ts", "");
    writeTextFile(root + "/two/x.ts", "");
    fs::create_directory_symlink(root + "/one", root + "/linked");
    EXPECT_EQ(LSPState::documentKey(root + "/linked/x.ts"), root + "/one/x.ts");
    EXPECT_EQ(LSPState::documentKey(root + "/linked/x.ts"), root + "/one/x.ts") << "asked again";
    // The same path is asked again after the link turns, so an answer kept from the earlier calls
    // would have to be noticed as outdated.
    fs::remove(root + "/linked");
    fs::create_directory_symlink(root + "/two", root + "/linked");
    EXPECT_EQ(LSPState::documentKey(root + "/linked/x.ts"), root + "/two/x.ts") << "the link turned";
    EXPECT_EQ(LSPState::documentKey(root + "/linked/../one/./x.ts"), root + "/one/x.ts");
    EXPECT_EQ(LSPState::documentKey(root + "/linked/new.ts"), root + "/linked/new.ts") << "not there yet: the path as given";
    writeTextFile(root + "/two/new.ts", "");
    EXPECT_EQ(LSPState::documentKey(root + "/linked/new.ts"), root + "/two/new.ts") << "once it is";
}

TEST(LSPManagerSteps, ResolutionPrefersTheProjectWithinTheWorkspace)
{
    const std::string top = testing::makeTemporaryFolder("resolve");
    const std::string root = top + "/ws";
    // This copy lies one folder above the workspace. A search that climbed too far would pick it
    // over the PATH.
    writeTextFile(top + "/node_modules/.bin/yaml-language-server", "#!/bin/sh\n", true);
    writeTextFile(root + "/a/b/c.yaml", "");
    LSPState::LaunchEnvironment environment;
    environment.locateTool = [](std::string_view name) -> std::optional<std::string> {
        return name == "yaml-language-server" ? std::optional<std::string>("/usr/bin/yaml-language-server") : std::nullopt;
    };
    // Above the workspace root is not looked at.
    EXPECT_EQ(LSPState::resolveServer(LSPServerKind::yaml(), root + "/a/b/c.yaml", root, environment)->executable,
              "/usr/bin/yaml-language-server");
    writeTextFile(root + "/node_modules/.bin/yaml-language-server", "#!/bin/sh\n", true);
    EXPECT_EQ(LSPState::resolveServer(LSPServerKind::yaml(), root + "/a/b/c.yaml", root, environment),
              (LSPState::ServerLaunch{root + "/node_modules/.bin/yaml-language-server", {}, false, std::nullopt}));
    // A file that is not executable does not count.
    writeTextFile(root + "/a/node_modules/.bin/yaml-language-server", "#!/bin/sh\n", false);
    // a/ is nearer to the document than the root, yet its copy lacks the execute bit, so the
    // search goes on upwards and does not stop at the first name that matches.
    EXPECT_EQ(LSPState::resolveServer(LSPServerKind::yaml(), root + "/a/b/c.yaml", root, environment)->executable,
              root + "/node_modules/.bin/yaml-language-server");
}

TEST(LSPManagerSteps, ProjectServersMustBeSafeToRun)
{
    const std::string root = testing::makeTemporaryFolder("trust");
    const std::string server = root + "/node_modules/.bin/yaml-language-server";
    writeTextFile(server, "#!/bin/sh\n", true);
    writeTextFile(root + "/a/b/c.yaml", "");
    LSPState::LaunchEnvironment environment;
    environment.locateTool = [](std::string_view) { return std::optional<std::string>(); };
    EXPECT_TRUE(LSPState::resolveServer(LSPServerKind::yaml(), root + "/a/b/c.yaml", root, environment));
    // Without a workspace only the document's own folder is searched.
    EXPECT_FALSE(LSPState::resolveServer(LSPServerKind::yaml(), root + "/a/b/c.yaml", std::nullopt, environment));
    // This document lies in the root itself, where node_modules is, so its own folder is enough.
    EXPECT_TRUE(LSPState::resolveServer(LSPServerKind::yaml(), root + "/c.yaml", std::nullopt, environment));

    // One entry at a time is made writable for everybody: the server file, its .bin folder, then
    // node_modules. 0757 grants write to others but not to the group, so that bit alone must be
    // enough for refusal.
    const struct {
        std::string path;
        mode_t mode;
    } unsafe[] = {{server, 0757}, {root + "/node_modules/.bin", 0777}, {root + "/node_modules", 0777}};
    for (const auto &row : unsafe) {
        // The mode is saved to be put back after the check, so that each row tests its own entry
        // alone. The mask 07777 keeps the permission bits and leaves out the file type that
        // st_mode also holds.
        struct stat info {};
        ::stat(row.path.c_str(), &info);
        ::chmod(row.path.c_str(), row.mode);
        EXPECT_FALSE(LSPState::resolveServer(LSPServerKind::yaml(), root + "/a/b/c.yaml", root, environment)) << row.path;
        ::chmod(row.path.c_str(), info.st_mode & 07777);
    }
    // Found again once the modes are restored, which shows that the refusals came from the modes
    // and not from anything else in the tree.
    EXPECT_TRUE(LSPState::resolveServer(LSPServerKind::yaml(), root + "/a/b/c.yaml", root, environment));
}

TEST(LSPManagerSteps, TypeScriptSevenRunsTheNativeServerThroughNode)
{
    const std::string root = testing::makeTemporaryFolder("ts7");
    writeTextFile(root + "/src/x.ts", "");
    // With no typescript in the project there is no version to go by, and the classic kind is
    // kept.
    EXPECT_EQ(LSPState::launchedKind(LSPServerKind::typescript(), root + "/src/x.ts").id, "typescript");
    EXPECT_EQ(LSPState::launchedKind(LSPServerKind::typescript(), root + "/src/x.ts").arguments,
              LSPServerKind::typescript().arguments);
    writeTextFile(root + "/node_modules/typescript/package.json", R"({"version":"6.9.3"})");
    EXPECT_EQ(LSPState::launchedKind(LSPServerKind::typescript(), root + "/src/x.ts").arguments,
              LSPServerKind::typescript().arguments);
    writeTextFile(root + "/node_modules/typescript/package.json", R"({"version":"7.0.0"})");
    // 6.9.3 stayed classic, 7.0.0 switches: the kind now pulls diagnostics and names in
    // projectScript a script inside node_modules, to be run through node.
    const auto native = LSPState::launchedKind(LSPServerKind::typescript(), root + "/src/x.ts");
    EXPECT_EQ(native.diagnosticsMode, LSPServerKind::DiagnosticsMode::Pull);
    ASSERT_TRUE(native.projectScript);

    LSPState::LaunchEnvironment noNode;
    noNode.locateTool = [](std::string_view) { return std::optional<std::string>(); };
    EXPECT_FALSE(LSPState::resolveServer(native, root + "/src/x.ts", root, noNode));
    // The script has not been written yet either, so this also fixes the order: a missing node is
    // reported before a missing script.
    EXPECT_EQ(LSPState::resolutionFailure(native, root + "/src/x.ts", noNode).reason,
              "`node` not found on PATH — `" + *native.projectScript + "` runs on it");
    writeTextFile(root + "/node_modules/" + *native.projectScript, "");
    LSPState::LaunchEnvironment withNode;
    withNode.locateTool = [](std::string_view name) {
        return name == "node" ? std::optional<std::string>("/usr/bin/node") : std::nullopt;
    };
    const auto launch = LSPState::resolveServer(native, root + "/src/x.ts", root, withNode);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->executable, "/usr/bin/node");
    // node is the executable here, so the script has to be handed to it as a leading argument.
    EXPECT_EQ(launch->leadingArguments, (std::vector<std::string>{root + "/node_modules/" + *native.projectScript}));
}

TEST(LSPManagerSteps, ResolutionFailures)
{
    const std::string root = testing::makeTemporaryFolder("failures");
    writeTextFile(root + "/x.ts", "");
    writeTextFile(root + "/x.js", "");
    LSPState::LaunchEnvironment nothing;
    nothing.locateTool = [](std::string_view) { return std::optional<std::string>(); };
    const auto ruby = LSPState::resolutionFailure(LSPServerKind::ruby(), root + "/x.rb", nothing);
    EXPECT_EQ(ruby, (LSPLaunchFailure{"`ruby-lsp` not found in `node_modules/.bin` or on PATH", true, false, false}));

    // The application's copy of the TypeScript server needs the project's typescript.
    LSPState::LaunchEnvironment bundled;
    // resourceDirectory holds the copy that comes with the application. The script is there and
    // node is found, so what stops the launch is the project's lack of typescript.
    bundled.resourceDirectory = root + "/resources";
    writeTextFile(root + "/resources/" + LSPServerKind::typescript().bundledServer->script, "");
    bundled.locateTool = [](std::string_view name) {
        return name == "node" ? std::optional<std::string>("/usr/bin/node") : std::nullopt;
    };
    EXPECT_FALSE(LSPState::resolveServer(LSPServerKind::typescript(), root + "/x.ts", root, bundled));
    const auto ts = LSPState::resolutionFailure(LSPServerKind::typescript(), root + "/x.ts", bundled);
    EXPECT_TRUE(ts.notFound);
    EXPECT_FALSE(ts.quiet);
    EXPECT_TRUE(ts.reason.starts_with("no `typescript"));
    // The same lack is marked quiet for a .js document but not for a .ts one.
    EXPECT_TRUE(LSPState::resolutionFailure(LSPServerKind::typescript(), root + "/x.js", bundled).quiet);

    writeTextFile(root + "/node_modules/" + *LSPServerKind::typescript().bundledServer->requiresModule, "");
    const auto launch = LSPState::resolveServer(LSPServerKind::typescript(), root + "/x.ts", root, bundled);
    ASSERT_TRUE(launch);
    EXPECT_TRUE(launch->bundled);
    // Now typescript is in place and node is taken away, so the reason moves on to node.
    bundled.locateTool = nothing.locateTool;
    EXPECT_EQ(LSPState::resolutionFailure(LSPServerKind::typescript(), root + "/x.ts", bundled).reason,
              "`node` not found on PATH — Tamb's own `typescript-language-server` runs on it");
}

TEST(LSPManagerSteps, AnUntrustedWorkspaceRunsOnlyWhatTambBringsOrThePathHolds)
{
    const std::string root = testing::makeTemporaryFolder("untrusted");
    const std::string file = root + "/src/x.ts";
    writeTextFile(file, "");
    // The project gets what it would need to run its own servers: TypeScript 7, its compiler,
    // tsserver.js and a yaml server. The refusals below then come from runsProjectCode being false
    // and not from a file that is lacking.
    writeTextFile(root + "/node_modules/typescript/package.json", R"({"version":"7.0.0"})");
    writeTextFile(root + "/node_modules/typescript/bin/tsc", "");
    writeTextFile(root + "/node_modules/typescript/lib/tsserver.js", "");
    writeTextFile(root + "/node_modules/.bin/yaml-language-server", "#!/bin/sh\n", true);
    writeTextFile(root + "/resources/" + LSPServerKind::typescript().bundledServer->script, "");
    LSPState::LaunchEnvironment untrusted;
    untrusted.runsProjectCode = false;
    untrusted.resourceDirectory = root + "/resources";
    untrusted.locateTool = [](std::string_view name) {
        return name == "node" ? std::optional<std::string>("/usr/bin/node") : std::nullopt;
    };
    // The native server is the project's compiler: the classic server runs.
    const auto kind = LSPState::launchedKind(LSPServerKind::typescript(), file, false);
    // The third argument says that project code may not run, so version 7 in package.json no
    // longer switches to the native kind.
    EXPECT_FALSE(kind.projectScript);
    EXPECT_FALSE(LSPState::resolveServer(LSPServerKind::typescriptNative(), file, root, untrusted));
    // The project's own TypeScript is not what runs, and without
    // Tamb's copy of it nothing runs.
    EXPECT_FALSE(LSPState::resolveServer(kind, file, root, untrusted));
    // requiresModule is one relative path looked up in two places, under the project's
    // node_modules and under the resource directory. Project support needs the first, and an
    // untrusted launch runs the second.
    writeTextFile(root + "/resources/" + *kind.bundledServer->requiresModule, "");
    const auto launch = LSPState::resolveServer(kind, file, root, untrusted);
    ASSERT_TRUE(launch);
    EXPECT_TRUE(launch->bundled);
    EXPECT_EQ(launch->tsserverPath, root + "/resources/" + *kind.bundledServer->requiresModule);
    // Support still follows the project: none without its own typescript.
    fs::remove_all(root + "/node_modules/typescript");
    EXPECT_FALSE(LSPState::resolveServer(kind, file, root, untrusted));
    // A server in the project's node_modules/.bin is passed over for the PATH.
    EXPECT_FALSE(LSPState::resolveServer(LSPServerKind::yaml(), root + "/a.yaml", root, untrusted));
    untrusted.locateTool = [](std::string_view name) {
        return name == "yaml-language-server" ? std::optional<std::string>("/usr/bin/yaml-language-server") : std::nullopt;
    };
    EXPECT_EQ(LSPState::resolveServer(LSPServerKind::yaml(), root + "/a.yaml", root, untrusted)->executable,
              "/usr/bin/yaml-language-server");
    // The bridge is project code through and through.
    const auto bridge = LSPState::startBridge(*LSPServerKind::glint().tsserverBridge, root + "/a.gts", root, root, untrusted);
    // startBridge returns a variant, and std::get would throw on the wrong alternative, so which
    // one it holds is asserted first.
    ASSERT_TRUE(std::holds_alternative<LSPLaunchFailure>(bridge));
    EXPECT_EQ(std::get<LSPLaunchFailure>(bridge),
              (LSPLaunchFailure{"this workspace is not trusted to run its own code — bridge tsserver off", false, true, false}));
}

// A server on the PATH that runs the project's own code where the project
// has the file that makes it: passed over until the workspace is trusted,
// as the project's own copy is; elsewhere, and trusted, it runs.
struct ProjectCodeCase {
    const char *name;
    // Holds the address of the function that gives the kind; the test calls it when it runs, not
    // while the table is being built.
    const LSPServerKind &(*kind)();
    const char *document;
    const char *projectFile; // relative to the document's folder's parent
    bool loadsProjectCode;
};

void PrintTo(const ProjectCodeCase &row, std::ostream *out) { *out << row.name; }

class PathServerInAnUntrustedWorkspace : public ::testing::TestWithParam<ProjectCodeCase> {};

TEST_P(PathServerInAnUntrustedWorkspace, RunsOnlyWhereItRunsNoProjectCode)
{
    const ProjectCodeCase &row = GetParam();
    const LSPServerKind &kind = row.kind();
    const std::string root = testing::makeTemporaryFolder("path-server");
    // The document sits one folder down, so Gemfile lies above it and app/gems.rb beside it; both
    // must be noticed.
    const std::string file = root + "/app/" + row.document;
    writeTextFile(file, "");
    const std::string onPath = "/usr/local/bin/" + kind.executableName;
    LSPState::LaunchEnvironment environment;
    environment.locateTool = [&](std::string_view name) {
        return name == kind.executableName ? std::optional<std::string>(onPath) : std::nullopt;
    };
    // Counts as running only if the PATH copy is the one chosen. environment is shared with the
    // closure, so each call overwrites the flag of the one before.
    const auto runs = [&](bool trusted) {
        environment.runsProjectCode = trusted;
        const auto launch = LSPState::resolveServer(kind, file, root, environment);
        return launch && launch->executable == onPath;
    };
    // Without the project's file nothing of the project runs.
    EXPECT_TRUE(runs(false));
    EXPECT_TRUE(runs(true));
    writeTextFile(root + "/" + row.projectFile, "");
    // Only now does the project's file exist, so a difference from the two checks above is owed to
    // that file.
    EXPECT_EQ(runs(false), !row.loadsProjectCode) << row.projectFile;
    EXPECT_TRUE(runs(true));
}

// The last two rows are the counter-check: project files that these servers do not run as code, so
// trust makes no difference to them. The TypeScript and Glint rows use files under node_modules,
// the Ruby ones files in the project's own folders.
INSTANTIATE_TEST_SUITE_P(
    Servers, PathServerInAnUntrustedWorkspace,
    ::testing::Values(ProjectCodeCase{"RubyGemfile", &LSPServerKind::ruby, "x.rb", "Gemfile", true},
                      ProjectCodeCase{"RubyGemsRb", &LSPServerKind::ruby, "x.rb", "app/gems.rb", true},
                      ProjectCodeCase{"TypeScriptOwnCompiler", &LSPServerKind::typescript, "x.ts",
                                      "node_modules/typescript/lib/tsserver.js", true},
                      ProjectCodeCase{"GlintEnvironments", &LSPServerKind::glint, "x.gts", "node_modules/@glint/core/package.json",
                                      true},
                      ProjectCodeCase{"YAMLReadsNoCode", &LSPServerKind::yaml, "x.yaml", "package.json", false},
                      ProjectCodeCase{"CSSReadsNoCode", &LSPServerKind::css, "x.css", "node_modules/typescript/package.json",
                                      false}),
    [](const ::testing::TestParamInfo<ProjectCodeCase> &info) { return std::string(info.param.name); });

// ---- Handles without servers ----

class ManagerWithoutServers : public ::testing::Test {
protected:
    // The switch belongs to the class and not to one state, so TearDown has to turn it back on;
    // otherwise later tests in the process that need a real server would get none.
    void SetUp() override { LSPState::setSpawnsServers(false); }
    void TearDown() override { LSPState::setSpawnsServers(true); }
    ManualClock clock;
};

TEST_F(ManagerWithoutServers, OneHandlePerKindAndProject)
{
    const std::string root = testing::makeTemporaryFolder("handles");
    writeTextFile(root + "/a/package.json", "{}");
    writeTextFile(root + "/b/package.json", "{}");
    auto state = LSPState::create(&clock);
    state->setRoot(root);
    state->openDocument(root + "/a/x.yaml", "a: 1\n");
    state->openDocument(root + "/a/y.yaml", "b: 1\n");
    state->openDocument(root + "/b/z.yaml", "c: 1\n");
    state->openDocument(root + "/a/notes.txt", "no server");
    // Four documents, two handles: x and y share project a, z has project b, and notes.txt has no
    // server kind and so no handle.
    EXPECT_EQ(state->handles().size(), 2u);
    const auto handle = state->trackingHandle(root + "/a/y.yaml");
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->projectRoot, root + "/a");
    EXPECT_EQ(handle->docs.size(), 2u);
    EXPECT_EQ(handle->sendQueue.size(), 4u); // didOpen and a pull each, waiting for a server
    EXPECT_EQ(state->trackedKind(root + "/a/y.yaml")->id, "yaml");
    EXPECT_TRUE(state->status().entries().empty());

    // Reopening with the same text sends nothing; a different text, one change.
    state->openDocument(root + "/a/y.yaml", "b: 1\n");
    EXPECT_EQ(handle->sendQueue.size(), 4u);
    state->openDocument(root + "/a/y.yaml", "b: 2\n");
    // One change and one new pull bring the queue from 4 to 6. The version goes up with the
    // change; reopening with an equal text leaves it alone.
    EXPECT_EQ(handle->sendQueue.size(), 6u);
    EXPECT_EQ(handle->docs.at(LSPState::documentKey(root + "/a/y.yaml")).version, 2);

    // An oversized text closes the document on its server.
    state->openDocument(root + "/a/y.yaml", std::string(LSPState::maxDocumentChars + 1, 'x'));
    // One character over the limit is enough: y is dropped from docs, which leaves x alone.
    EXPECT_EQ(handle->docs.size(), 1u);
    // Same root: nothing happens; another root: everything stops.
    state->setRoot(root + "/");
    EXPECT_EQ(state->handles().size(), 2u);
    state->setRoot(root + "/a");
    EXPECT_TRUE(state->handles().empty());
}

TEST_F(ManagerWithoutServers, IdleHandlesRetireAfterFiveMinutes)
{
    const std::string root = testing::makeTemporaryFolder("idle");
    auto state = LSPState::create(&clock);
    state->setRoot(root);
    state->openDocument(root + "/x.yaml", "a: 1\n");
    // An open document keeps its handle, so 400 seconds do nothing. Idle time counts from
    // closeDocument: 299 seconds are one short of five minutes, and 61 more make 360.
    clock.advance(std::chrono::seconds(400));
    EXPECT_EQ(state->handles().size(), 1u); // it has a document open
    state->closeDocument(root + "/x.yaml");
    clock.advance(std::chrono::seconds(299));
    EXPECT_EQ(state->handles().size(), 1u);
    clock.advance(std::chrono::seconds(61));
    EXPECT_TRUE(state->handles().empty());

    // A failed handle is never retired by the sweep.
    auto failed = state->handleFor(LSPServerKind::css(), root + "/x.css");
    failed->unavailable = true;
    clock.advance(std::chrono::seconds(1000));
    EXPECT_EQ(state->handles().size(), 1u);
}

TEST_F(ManagerWithoutServers, CapRetiresTheOldestIdleHandleAcrossWindows)
{
    const std::string root = testing::makeTemporaryFolder("cap");
    auto first = LSPState::create(&clock);
    auto second = LSPState::create(&clock);
    first->setRoot(root);
    second->setRoot(root);
    std::vector<std::shared_ptr<LSPState::Handle>> handles;
    // Projects p0 to p4 go to the first window and p5 to p9 to the second. Those from p3 on get a
    // document, which leaves p0, p1 and p2 idle, and ten handles in all.
    for (int index = 0; index < 10; ++index) {
        const std::string project = root + "/p" + std::to_string(index);
        writeTextFile(project + "/package.json", "{}");
        auto &state = index < 5 ? first : second;
        handles.push_back(state->handleFor(LSPServerKind::yaml(), project + "/x.yaml"));
        if (index >= 3) state->openDocument(project + "/x.yaml", "a: 1\n");
    }
    // p1 has the smallest lastUsed and must be the one to go, although the request below comes
    // from the other window. The first then has 5 - 1 = 4 handles and the second 5 + 1 = 6, still
    // ten together.
    handles[0]->lastUsed = 50;
    handles[1]->lastUsed = 10;
    handles[2]->lastUsed = 30;
    writeTextFile(root + "/p10/package.json", "{}");
    second->handleFor(LSPServerKind::yaml(), root + "/p10/x.yaml");
    EXPECT_EQ(first->handles().size(), 4u);
    EXPECT_EQ(second->handles().size(), 6u);
    EXPECT_FALSE(first->handles().contains(LSPState::handleKey("yaml", root + "/p1")));

    // With no idle handle left over the cap, the new one is added anyway.
    for (const auto &handle : handles) handle->docs[handle->projectRoot] = {};
    // p10 is not in the vector, so it gets its document here; its key sorts before those of p5 to
    // p9, which puts it at begin. Left idle, it would be retired for p11 and the total would stay
    // at 10.
    second->handles().begin()->second->docs["x"] = {};
    writeTextFile(root + "/p11/package.json", "{}");
    second->handleFor(LSPServerKind::yaml(), root + "/p11/x.yaml");
    EXPECT_EQ(first->handles().size() + second->handles().size(), 11u);
}

// ---- Diagnostics into tabs ----

Diagnostic problem(int64_t line, int64_t column, const std::string &message, const std::string &source)
{
    Diagnostic diagnostic;
    diagnostic.line = line;
    diagnostic.column = column;
    diagnostic.message = message;
    diagnostic.source = source;
    return diagnostic;
}

// LSP counts lines and characters from zero. Start and end are the same position, so the range is
// empty, and severity 1 is an error in the protocol.
JSONValue lspItem(int line, int character, const std::string &message)
{
    const JSONValue position = JSONValue::object({{"line", line}, {"character", character}});
    return JSONValue::object({{"range", JSONValue::object({{"start", position}, {"end", position}})},
                              {"severity", 1},
                              {"message", message}});
}

TEST(LSPManagerSteps, MergedChannelsKeepTheFirstOfEqualProblems)
{
    const auto a = problem(3, 1, "A", "ts"), b = problem(1, 2, "B", "ts"), aAgain = problem(3, 1, "A", "glint");
    // Position and message are compared but the source is not: A from glint is dropped in favour
    // of A from ts. The result keeps the order of the channels and is not sorted, so the problem
    // at 3:1 comes before the one at 1:2.
    const auto merged = LSPState::mergedChannels({a}, {b}, {aAgain});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].source, "ts");
    EXPECT_EQ(merged[1].message, "B");
    auto longer = aAgain;
    // The end belongs to the comparison too, so a longer range is another problem.
    longer.endColumn = 4;
    EXPECT_EQ(LSPState::mergedChannels({a}, {}, {longer}).size(), 2u);
}

class ManagerDiagnostics : public ManagerWithoutServers {
protected:
    void SetUp() override
    {
        ManagerWithoutServers::SetUp();
        root = testing::makeTemporaryFolder("diagnostics");
        file = root + "/x.yaml";
        writeTextFile(file, "a: 1\n");
        state = LSPState::create(&clock);
        state->setRoot(root);
        // Two tabs show the one file, and other paths have none. The slots capture references to
        // the vector's elements, so tabs must keep its size while the state can still call them.
        state->tabsForURL = [this](const std::string &path) {
            std::vector<LSPState::DiagnosticsSlot> slots;
            if (path != LSPState::documentKey(file)) return slots;
            for (auto &tab : tabs)
                slots.push_back({[&tab] { return tab; }, [&tab](DocumentDiagnostics value) { tab = std::move(value); }});
            return slots;
        };
        state->openDocument(file, "a: 1\n");
        handle = state->trackingHandle(file);
        key = LSPState::documentKey(file);
    }

    std::optional<JSONValue> report(std::vector<JSONValue> items)
    {
        return JSONValue::object({{"uri", LSPState::documentURI(file)}, {"diagnostics", JSONValue::array(std::move(items))}});
    }

    std::string root, file, key;
    std::shared_ptr<LSPState> state;
    std::shared_ptr<LSPState::Handle> handle;
    std::vector<std::optional<DocumentDiagnostics>> tabs{2};
};

TEST_F(ManagerDiagnostics, PushReportsReplaceThisServersResults)
{
    const std::string label = LSPServerKind::yaml().sourceLabel;
    DocumentDiagnostics linted;
    linted.outcome = DocumentDiagnostics::Outcome::NoLinter;
    linted.setText("a: 1\n");
    // One problem comes from another tool and one carries this server's label, as if left from an
    // earlier report. Only the second may be replaced.
    linted.results = {problem(5, 1, "lint", "yamllint"), problem(9, 1, "old", label)};
    tabs[0] = linted;
    // The second tab's results belong to a text that differs from the one the server has, so their
    // positions no longer hold and they are dropped.
    linted.setText("older");
    tabs[1] = linted;

    // Set by hand, as no server is launched here, to give the first report a launch it can be
    // timed against.
    handle->timings.spawnStart = 1;
    state->handlePublishDiagnostics(report({lspItem(0, 2, "bad key")}), handle);
    ASSERT_TRUE(tabs[0] && tabs[1]);
    std::vector<std::string> messages;
    for (const auto &result : tabs[0]->results) messages.push_back(result.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"bad key", "lint"}));
    EXPECT_EQ(tabs[0]->outcome, DocumentDiagnostics::Outcome::Completed);
    EXPECT_EQ(tabs[0]->textValue(), "a: 1\n");
    // Each tab shares the bytes sent to the server, not a copy of them.
    EXPECT_EQ(tabs[0]->text, handle->docs.at(key).lastSentText);
    EXPECT_EQ(tabs[1]->text, handle->docs.at(key).lastSentText);
    ASSERT_EQ(tabs[1]->results.size(), 1u); // the older text's lint is gone
    EXPECT_EQ(tabs[1]->results[0].source, label);
    EXPECT_TRUE(handle->timings.firstDiagnostic);

    // Malformed reports change nothing.
    const auto before = tabs[0]->results.size();
    // No parameters, an array, an object without uri, a uri that is a number, and one that is not
    // a file URL.
    for (const auto &params : {std::optional<JSONValue>(), std::optional(JSONValue::array()), std::optional(JSONValue::object()),
                               std::optional(JSONValue::object({{"uri", 5}})),
                               std::optional(JSONValue::object({{"uri", "http://x/y.yaml"}}))})
        state->handlePublishDiagnostics(params, handle);
    EXPECT_EQ(tabs[0]->results.size(), before);

    // A server stopping takes only its own results away.
    state->stopServer(*handle);
    EXPECT_EQ(tabs[0]->results.size(), 1u);
    EXPECT_EQ(tabs[0]->results[0].source, "yamllint");
}

TEST_F(ManagerDiagnostics, OnlyTheLatestPullCounts)
{
    // Set as if two pulls had been sent. The reply to the first carries 1, which no longer
    // matches, and is dropped.
    handle->docs.at(key).pullGeneration = 2;
    const auto pull = [&](const char *json, int64_t generation) {
        state->handlePullReply(LSPReply{JSONValue::parse(json), std::nullopt}, handle, key, generation);
    };
    pull(R"({"kind":"full","items":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"stale"}]})", 1);
    EXPECT_FALSE(tabs[0]);
    pull(R"({"kind":"full","items":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"now"}]})", 2);
    ASSERT_TRUE(tabs[0]);
    EXPECT_EQ(tabs[0]->results.at(0).message, "now");
    // An unchanged report, a reply that is not an object and an error all leave the last results
    // standing.
    pull(R"({"kind":"unchanged"})", 2);
    pull(R"([1,2])", 2);
    state->handlePullReply(LSPReply{std::nullopt, LSPError::closed()}, handle, key, 2);
    EXPECT_EQ(tabs[0]->results.size(), 1u);
    // A full report without items counts as an empty list and clears the tab.
    pull(R"({"kind":"full"})", 2);
    EXPECT_TRUE(tabs[0]->results.empty());

    // A closed document's report is dropped.
    state->closeDocument(file);
    tabs[0].reset();
    state->handlePublishDiagnostics(report({lspItem(0, 0, "late")}), handle);
    EXPECT_FALSE(tabs[0]);
}

// ---- Real servers (the node stand-in, planted in the project) ----

class ManagerWithServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp leaves the test body out, but TearDown still runs; that is why it checks
        // state before using it.
        node = nodeExecutable();
        if (!node) GTEST_SKIP() << "node is not installed";
        root = testing::makeTemporaryFolder("servers");
        // extraVariables is handed over here, so a test that wants some has to set them and call
        // SetUp again.
        state = lspstandin::stateLaunchingServers(node, clock, timers, extraVariables);
        state->setRoot(root);
    }

    void TearDown() override
    {
        if (!state) return;
        lspstandin::shutDownServers(*state, &clock);
    }

    // The stand-in as the project's yaml-language-server; it records into
    // received.jsonl of the folder it runs in (the project root).
    void plantServer(const std::string &folder)
    {
        // exec replaces the shell, so the process id the tests keep is that of node itself. $PWD
        // is left for the shell to expand when it starts, so one planted script serves several
        // projects and each gets its own record.
        writeTextFile(folder + "/node_modules/.bin/yaml-language-server",
                  "#!/bin/sh\nexec '" + *node + "' '" + testing::sourceDir() +
                      "/Tamb/language/tests/testdata/lsp-stand-in.js' \"$PWD/received.jsonl\"\n",
                  true);
    }

    std::vector<JSONValue> received(const std::string &project)
    {
        std::vector<JSONValue> messages;
        // Before the server has recorded anything there is no file, and the loop then yields an
        // empty list.
        std::ifstream in(project + "/received.jsonl");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) messages.push_back(JSONValue::parse(line));
        return messages;
    }
    std::vector<std::string> methods(const std::string &project)
    {
        std::vector<std::string> list;
        // A message without a method, such as a reply, becomes a dash, so that positions match
        // those in received.
        for (const auto &message : received(project)) list.push_back(message.string("method").value_or("-"));
        return list;
    }
    bool ready(const std::string &file)
    {
        const auto handle = state->trackingHandle(file);
        return handle && handle->ready;
    }

    std::optional<std::string> node;
    std::map<std::string, std::string> extraVariables;
    std::string root;
    ManualClock clock;
    ImmediateQueue timers;
    // Members are destroyed in reverse order, so the state goes before the clock and the queue it
    // was given.
    std::shared_ptr<LSPState> state;
};

TEST_F(ManagerWithServers, DocumentsReachTheirServerInOrder)
{
    // Planted once, at the workspace root. Projects a and b both find it on the way up, yet each
    // runs its own process in its own folder.
    plantServer(root);
    writeTextFile(root + "/a/package.json", "{}");
    writeTextFile(root + "/b/package.json", "{}");
    const std::string x = root + "/a/x.yaml", y = root + "/a/y.yaml", z = root + "/b/z.yaml";
    state->openDocument(x, "a: 1\n");
    state->openDocument(y, "b: 1\r\n");
    state->documentChanged(x, "a: 2\n"); // queued behind the opens until the handshake
    state->openDocument(z, "c: 1\n");
    ASSERT_TRUE(runUntil([&] { return ready(x) && ready(z); }));
    const auto entry = state->status().entry(LSPState::handleKey("yaml", root + "/a"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->phase, LSPStatusStore::Phase::Ready);
    EXPECT_EQ(entry->resolvedPath, root + "/node_modules/.bin/yaml-language-server");
    EXPECT_TRUE(entry->timings && entry->timings->find("ready=") != std::string::npos);

    // Two edits of x within the delay and one of y: one change each.
    clock.advance(std::chrono::milliseconds(100));
    state->documentChanged(x, "a: 3\n");
    state->documentChanged(y, "b: 2\r\n");
    clock.advance(std::chrono::milliseconds(249));
    // 349 ms have passed since the pending edit to a: 2, but only 249 since the one to a: 3, so a
    // new edit starts the delay again. The next millisecond completes 250.
    EXPECT_EQ(state->trackingHandle(x)->docs.at(LSPState::documentKey(x)).version, 1);
    clock.advance(std::chrono::milliseconds(1));
    // Saving sends nothing new but didSave; closing sends didClose.
    state->documentSaved(x, "a: 3\n");
    state->closeDocument(y);

    ASSERT_TRUE(runUntil([&] { return received(root + "/a").size() >= 9 && received(root + "/b").size() >= 4; }));
    EXPECT_EQ(methods(root + "/a"), (std::vector<std::string>{"initialize", "initialized", "workspace/didChangeConfiguration",
                                                              "textDocument/didOpen", "textDocument/didOpen",
                                                              "textDocument/didChange", "textDocument/didChange",
                                                              "textDocument/didSave", "textDocument/didClose"}));
    const auto messages = received(root + "/a");
    const JSONValue *open = messages[3].find("params")->find("textDocument");
    EXPECT_EQ(open->string("uri"), LSPState::documentURI(x));
    EXPECT_EQ(open->string("languageId"), "yaml");
    EXPECT_EQ(open->integer("version"), 1);
    EXPECT_EQ(messages[4].find("params")->find("textDocument")->string("text"), "b: 1\r\n");
    const auto change = [&](size_t index) { return *messages[index].find("params"); };
    // The first change of x left the delay pending when the next edit came.
    EXPECT_EQ(change(5).find("textDocument")->integer("version"), 2);
    EXPECT_EQ(change(5).find("textDocument")->string("uri"), LSPState::documentURI(x));
    // An LSP change entry with text and no range replaces the whole document. The text a: 2 never
    // went out, being overtaken by a: 3 within the delay.
    EXPECT_EQ(*change(5).find("contentChanges"), JSONValue::array({JSONValue::object({{"text", "a: 3\n"}})}));
    EXPECT_EQ(change(6).find("textDocument")->string("uri"), LSPState::documentURI(y));
    EXPECT_EQ(*change(6).find("contentChanges"), JSONValue::array({JSONValue::object({{"text", "b: 2\r\n"}})}));
    EXPECT_EQ(methods(root + "/b"), (std::vector<std::string>{"initialize", "initialized", "workspace/didChangeConfiguration",
                                                              "textDocument/didOpen"}));
}

// A change handed over as a reader is read on a worker, never on the main
// thread, and sent as the next version; a text the server already has is
// not sent again; a save while a read is under way wins, and the older
// read never lands after its didSave.
TEST_F(ManagerWithServers, AChangeIsReadOffTheMainThreadAndASaveMeanwhileWins)
{
    plantServer(root);
    writeTextFile(root + "/package.json", "{}");
    const std::string x = root + "/x.yaml";
    const std::string key = LSPState::documentKey(x);
    state->openDocument(x, "a: 1\n");
    ASSERT_TRUE(runUntil([&] { return ready(x); }));
    const auto version = [&] { return state->trackingHandle(x)->docs.at(key).version; };

    std::atomic<int> reads{0};
    std::atomic<int> readsOnMain{0};
    // Two layers: the outer function is asked for a reader, and the reader does the reading. The
    // text is copied into both, since they run after readerOf has returned, while the counters are
    // shared by reference and atomic because a worker changes them.
    const auto readerOf = [&](std::string text) {
        return [&, text]() -> std::optional<LSPState::TextReader> {
            return LSPState::TextReader([&, text] {
                ++reads;
                if (isMainThread()) ++readsOnMain;
                return std::make_shared<const std::string>(text);
            });
        };
    };
    state->documentChangedLater(x, readerOf("a: 2\n"));
    clock.advance(LSPState::changeDebounceDelay);
    ASSERT_TRUE(runUntil([&] { return version() == 2; }));
    EXPECT_EQ(*state->trackingHandle(x)->docs.at(key).lastSentText, "a: 2\n");

    // The same text again: read, compared there, nothing sent.
    state->documentChangedLater(x, readerOf("a: 2\n"));
    clock.advance(LSPState::changeDebounceDelay);
    ASSERT_TRUE(runUntil([&] { return reads == 2; }));
    // reads reaches 2 before the outcome has come back to the main thread. Letting the queue empty
    // and then turning the event loop gives a wrongly sent change the chance to show, so that an
    // unchanged version means something.
    computeQueue().waitUntilIdleBlocking();
    QCoreApplication::processEvents();
    EXPECT_EQ(version(), 2);

    // A read held on its worker until the save has been sent.
    std::mutex gate;
    // The test holds the gate and the reader has to pass it. reading is set before the lock, so
    // the test can tell that the read has begun and save in the middle of it.
    std::unique_lock held(gate);
    std::atomic<bool> reading{false};
    state->documentChangedLater(x, [&]() -> std::optional<LSPState::TextReader> {
        return LSPState::TextReader([&] {
            reading = true;
            std::lock_guard wait(gate);
            return std::make_shared<const std::string>("a: stale\n");
        });
    });
    clock.advance(LSPState::changeDebounceDelay);
    ASSERT_TRUE(runUntil([&] { return reading.load(); }));
    state->documentSaved(x, "a: 3\n");
    // The save sends its text at once, without the delay, and takes version 3; the held read must
    // not become version 4.
    EXPECT_EQ(version(), 3);
    // Has to happen before the wait for the queue, which would otherwise block on a reader that
    // cannot finish.
    held.unlock();
    computeQueue().waitUntilIdleBlocking();
    QCoreApplication::processEvents();
    EXPECT_EQ(version(), 3) << "the older read was sent after the save";
    EXPECT_EQ(*state->trackingHandle(x)->docs.at(key).lastSentText, "a: 3\n");
    EXPECT_EQ(readsOnMain, 0) << "the main thread read the text";

    ASSERT_TRUE(runUntil([&] { return received(root).size() >= 7; }));
    EXPECT_EQ(methods(root), (std::vector<std::string>{"initialize", "initialized", "workspace/didChangeConfiguration",
                                                       "textDocument/didOpen", "textDocument/didChange",
                                                       "textDocument/didChange", "textDocument/didSave"}));
    const auto messages = received(root);
    EXPECT_EQ(messages[4].find("params")->find("textDocument")->integer("version"), 2);
    EXPECT_EQ(*messages[4].find("params")->find("contentChanges"), JSONValue::array({JSONValue::object({{"text", "a: 2\n"}})}));
    EXPECT_EQ(messages[5].find("params")->find("textDocument")->integer("version"), 3);
    EXPECT_EQ(*messages[5].find("params")->find("contentChanges"), JSONValue::array({JSONValue::object({{"text", "a: 3\n"}})}));
}

TEST_F(ManagerWithServers, MissingServerFailsWithItsInstallCommand)
{
    state->openDocument(root + "/x.yaml", "a: 1\n");
    const std::string id = LSPState::handleKey("yaml", root);
    // No server was planted. The entry may not exist yet while the search runs, so it is checked
    // before it is read.
    ASSERT_TRUE(runUntil([&] { return state->status().entry(id) && state->status().entry(id)->phase == LSPStatusStore::Phase::Failed; }));
    const auto entry = *state->status().entry(id);
    EXPECT_EQ(entry.reason, "`yaml-language-server` not found in `node_modules/.bin` or on PATH");
    EXPECT_TRUE(entry.notFound);
    EXPECT_EQ(entry.installCommand, LSPServerKind::yaml().installCommand());
    const auto handle = state->handles().begin()->second;
    EXPECT_TRUE(handle->unavailable);
    EXPECT_FALSE(handle->spawning);
    // Never started again, and later documents are not tracked.
    state->openDocument(root + "/y.yaml", "b: 1\n");
    // The failed handle answers for the project from now on, so the second document neither starts
    // a launch nor is attached to a handle.
    EXPECT_FALSE(handle->spawning);
    EXPECT_FALSE(state->trackingHandle(root + "/y.yaml"));
}

TEST_F(ManagerWithServers, ExitedServerFailsAndIsReaped)
{
    plantServer(root);
    const std::string x = root + "/x.yaml";
    state->openDocument(x, "a: 1\n");
    ASSERT_TRUE(runUntil([&] { return ready(x); }));
    const auto handle = state->trackingHandle(x);
    // Kept now because the handle lets go of its connection when the server exits, and the test
    // still has to ask whether the process is gone.
    const pid_t pid = handle->connection->processIdentifier();
    handle->connection->request("stderr", JSONValue::object({{"text", "  warming up\n\nstill here \n"}}), std::nullopt,
                                [](const LSPReply &) {});
    const std::string id = LSPState::handleKey("yaml", root);
    // Log lines are trimmed and blank ones left out, so the text sent gives two entries.
    ASSERT_TRUE(runUntil([&] { return state->status().entry(id)->log.size() == 2; }));
    EXPECT_EQ(state->status().entry(id)->log, (std::vector<std::string>{"warming up", "still here"}));

    // A pushed report reaches the tab.
    std::optional<DocumentDiagnostics> tab;
    // The slot refers to the local tab, so tabsForURL has to be cleared before the test ends:
    // TearDown still works with the state and must not reach a variable that is gone.
    state->tabsForURL = [&](const std::string &) {
        return std::vector<LSPState::DiagnosticsSlot>{{[&] { return tab; }, [&](DocumentDiagnostics value) { tab = value; }}};
    };
    const JSONValue position = JSONValue::object({{"line", 0}, {"character", 0}});
    handle->connection->request(
        "tell",
        JSONValue::object({{"method", "textDocument/publishDiagnostics"},
                           {"params", JSONValue::object({{"uri", LSPState::documentURI(x)},
                                                         {"diagnostics", JSONValue::array({JSONValue::object(
                                                                             {{"range", JSONValue::object({{"start", position}, {"end", position}})},
                                                                              {"message", "pushed"}})})}})}}),
        std::nullopt, [](const LSPReply &) {});
    ASSERT_TRUE(runUntil([&] { return tab.has_value(); }));
    EXPECT_EQ(tab->results.at(0).message, "pushed");

    handle->connection->request("exitWith", JSONValue::object({{"code", 1}}), std::nullopt, [](const LSPReply &) {});
    ASSERT_TRUE(runUntil([&] { return state->status().entry(id)->phase == LSPStatusStore::Phase::Failed; }));
    EXPECT_EQ(state->status().entry(id)->reason, "`yaml-language-server` exited (status 1)");
    EXPECT_TRUE(handle->unavailable);
    EXPECT_FALSE(handle->connection);
    EXPECT_TRUE(handle->docs.empty());
    EXPECT_TRUE(tab->results.empty()); // the dead server's results are gone
    state->tabsForURL = nullptr;
    EXPECT_TRUE(runUntil([&] { return processGone(pid); }));
    state->openDocument(x, "a: 1\n");
    EXPECT_FALSE(handle->spawning);
    clock.advance(std::chrono::seconds(1000));
    EXPECT_EQ(state->handles().size(), 1u); // failed handles stay, with their status
}

TEST_F(ManagerWithServers, InitializeFailureStopsTheServer)
{
    extraVariables["STAND_IN_INITIALIZE"] = "error";
    // The fixture has already built a state without the variable. Running SetUp again makes a new
    // state and a new root, so the server is planted only afterwards.
    SetUp();
    plantServer(root);
    const std::string x = root + "/x.yaml";
    state->openDocument(x, "a: 1\n");
    const std::string id = LSPState::handleKey("yaml", root);
    ASSERT_TRUE(runUntil([&] { return state->status().entry(id) && state->status().entry(id)->phase == LSPStatusStore::Phase::Failed; }));
    EXPECT_EQ(state->status().entry(id)->reason, "initialize failed: response(code: -32603, message: \"no\")");
    const auto handle = state->handles().begin()->second;
    EXPECT_FALSE(handle->connection);
    EXPECT_TRUE(handle->sendQueue.empty());
}

TEST_F(ManagerWithServers, RetiredServerStopsPolitely)
{
    plantServer(root);
    const std::string x = root + "/x.yaml";
    state->openDocument(x, "a: 1\n");
    ASSERT_TRUE(runUntil([&] { return ready(x); }));
    const pid_t pid = state->trackingHandle(x)->connection->processIdentifier();
    state->closeDocument(x);
    // 360 seconds are past the five idle minutes. The handle and its status are gone right after
    // the advance, while the process may take longer to end.
    clock.advance(std::chrono::seconds(360));
    EXPECT_TRUE(state->handles().empty());
    EXPECT_TRUE(state->status().entries().empty());
    ASSERT_TRUE(runUntil([&] { return processGone(pid); }));
    // Read only after the process is gone, so the record is complete. Its last three entries show
    // the order the protocol asks for, shutdown before exit.
    const auto sent = methods(root);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
              (std::vector<std::string>{"textDocument/didClose", "shutdown", "exit"}));
}

TEST_F(ManagerWithServers, AProjectServerWaitsForTheUsersTrust)
{
    plantServer(root);
    writeTextFile(root + "/b/package.json", "{}");
    const std::string trustFile = testing::makeTemporaryFolder("trust-record") + "/workspace-trust.json";
    state->setWorkspaceTrust(std::make_shared<WorkspaceTrustStore>(trustFile));
    std::vector<std::string> asked;
    state->askWorkspaceTrust = [&](const std::string &workspace) { asked.push_back(workspace); };

    const std::string x = root + "/x.yaml", y = root + "/b/y.yaml";
    // After an answer the state has to start the failed servers again, and it gets the documents
    // to reopen, with their texts, from here.
    state->openDocuments = [&] { return std::vector<std::pair<std::string, std::string>>{{x, "a: 1\n"}, {y, "b: 1\n"}}; };
    state->openDocument(x, "a: 1\n");
    state->openDocument(y, "b: 1\n");
    const std::string id = LSPState::handleKey("yaml", root);
    const auto failed = [&](const std::string &entryID) {
        const auto entry = state->status().entry(entryID);
        return entry && entry->phase == LSPStatusStore::Phase::Failed;
    };
    ASSERT_TRUE(runUntil([&] { return failed(id) && failed(LSPState::handleKey("yaml", root + "/b")); }));
    EXPECT_EQ(state->status().entry(id)->reason, "this workspace is not trusted to run its own `yaml-language-server`");
    EXPECT_FALSE(state->status().entry(id)->notFound);
    // Asked once for the workspace, though two of its projects wanted it.
    EXPECT_EQ(asked, (std::vector<std::string>{root}));
    EXPECT_FALSE(fs::exists(root + "/received.jsonl"));

    // Declined: nothing runs, and the answer is kept.
    ASSERT_TRUE(state->workspaceTrustDecided(root, false));
    EXPECT_FALSE(fs::exists(root + "/received.jsonl"));
    // A new store on the same file shows that the answer was written down, not just remembered by
    // the first one.
    EXPECT_EQ(WorkspaceTrustStore(trustFile).decision(root), false);

    // Trusted: the servers start again, now the project's own.
    ASSERT_TRUE(state->workspaceTrustDecided(root, true));
    // The earlier refusal must not stick: both handles had failed, and both projects need a fresh
    // start for these documents to become ready.
    ASSERT_TRUE(runUntil([&] { return ready(x) && ready(y); }));
    EXPECT_EQ(state->status().entry(id)->resolvedPath, root + "/node_modules/.bin/yaml-language-server");
    EXPECT_EQ(WorkspaceTrustStore(trustFile).decision(root), true);
    EXPECT_EQ(asked.size(), 1u);
}


// A Ruby folder with a Gemfile: the user's ruby-lsp from the PATH would
// set up the project's bundle (the Gemfile is Ruby), so it waits for the
// workspace's trust. The stand-in on the PATH writes a marker as it starts.
TEST_F(ManagerWithServers, APathServerThatLoadsTheProjectWaitsForTrust)
{
    // The script does not lie in the project, so the refusal below has to come from the Gemfile.
    const std::string bin = testing::makeTemporaryFolder("path-bin");
    const std::string marker = root + "/ruby-lsp-ran";
    writeTextFile(bin + "/ruby-lsp",
                  "#!/bin/sh\necho ran >> '" + marker + "'\nexec '" + *node + "' '" + testing::sourceDir() +
                      "/Tamb/language/tests/testdata/lsp-stand-in.js' \"$PWD/received.jsonl\"\n",
                  true);
    state->launchEnvironment().locateTool = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "node") return node;
        if (name == "ruby-lsp") return bin + "/ruby-lsp";
        return std::nullopt;
    };
    // The Gemfile's presence is what matters to the manager; its content is Ruby that would leave
    // a gemfile-ran file if it were evaluated.
    writeTextFile(root + "/Gemfile", "system('touch gemfile-ran')\n");
    const std::string trustFile = testing::makeTemporaryFolder("trust-record") + "/workspace-trust.json";
    state->setWorkspaceTrust(std::make_shared<WorkspaceTrustStore>(trustFile));
    std::vector<std::string> asked;
    state->askWorkspaceTrust = [&](const std::string &workspace) { asked.push_back(workspace); };

    const std::string x = root + "/x.rb";
    state->openDocuments = [&] { return std::vector<std::pair<std::string, std::string>>{{x, "puts 1\n"}}; };
    state->openDocument(x, "puts 1\n");
    const std::string id = LSPState::handleKey("ruby", root);
    const auto failed = [&] {
        const auto entry = state->status().entry(id);
        return entry && entry->phase == LSPStatusStore::Phase::Failed;
    };
    ASSERT_TRUE(runUntil(failed));
    EXPECT_EQ(state->status().entry(id)->reason, "this workspace is not trusted to run its own `ruby-lsp`");
    EXPECT_EQ(asked, (std::vector<std::string>{root}));
    EXPECT_FALSE(fs::exists(marker)) << "ruby-lsp started in a workspace not trusted";

    ASSERT_TRUE(state->workspaceTrustDecided(root, false));
    EXPECT_FALSE(fs::exists(marker)) << "ruby-lsp started after Don't Trust";

    ASSERT_TRUE(state->workspaceTrustDecided(root, true));
    ASSERT_TRUE(runUntil([&] { return ready(x); }));
    // With trust given, the same PATH copy runs, and the marker, absent until now, is written.
    EXPECT_EQ(state->status().entry(id)->resolvedPath, bin + "/ruby-lsp");
    EXPECT_TRUE(fs::exists(marker));
}

} // namespace

} // namespace tamb
