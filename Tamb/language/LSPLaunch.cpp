/*
 * Finds, starts and supervises the language server process for a project, and keeps its status
 * entry up to date. ensureStarted() marks the handle as spawning and hands file searches and
 * process starts to the launch queue, which works on copied values and sends a LaunchResult back
 * to the main thread. There launchEnded() either records a failure or calls attach(), which
 * connects the callbacks and begins the handshake. Late results and callbacks are checked against
 * m_handles or the handle's current connection, since a handle can be replaced meanwhile.
 * Workspace trust decides whether the project's own code may be chosen.
 */
#include <malloc.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/RegularFile.h"
#include "foundation/Spawn.h"
#include "language/LSPState.h"
#include "language/ProjectWalk.h"
#include "language/TSServerConnection.h"
#include "language/WorkspaceTrustStore.h"
#include "agents/ToolPath.h"

namespace tamb {

namespace {

std::optional<std::string> locate(const LSPState::LaunchEnvironment &environment, std::string_view name)
{
    // A locateTool function replaces the normal lookup entirely: when it finds nothing, ToolPath
    // is not asked.
    return environment.locateTool ? environment.locateTool(name) : ToolPath::locate(name);
}

std::string withoutBackticks(std::string text)
{
    std::erase(text, '`');
    return text;
}

// The folder whose node_modules holds `path`.
std::string nodeModulesOwner(const std::string &path)
{
    // The last node_modules counts, so "/p/node_modules/a/node_modules/b/x.js" belongs to
    // "/p/node_modules/a", and "/node_modules/b/x.js" belongs to "/". A path without one belongs
    // to its own folder.
    const size_t at = path.rfind("/node_modules/");
    return at == std::string::npos ? parentFolder(path) : (at == 0 ? std::string("/") : path.substr(0, at));
}

// Project code found by a node_modules walk, when it may be run.
bool isTrustedToRun(const std::string &path)
{
    if (isTrustedProjectFile(path, nodeModulesOwner(path))) return true;
    lspLog("not running " + path + ": it or its folders are writable by others or owned by another user");
    return false;
}

std::optional<std::string> trustedInNodeModules(const std::string &relativePath, const std::string &folder,
                                                const std::optional<std::string> &boundary)
{
    const auto found = findInNodeModules(relativePath, folder, boundary);
    // A refused file ends the search here with nothing; no further candidate is asked for.
    if (!found || !isTrustedToRun(*found)) return std::nullopt;
    return found;
}

bool isReadableLaunchFile(const std::string &path)
{
    std::error_code error;
    // Both tests are needed: access() alone would accept a readable folder, and a regular file may
    // still be unreadable. With the error code argument a missing path gives false instead of an
    // exception.
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

// Runs `work(self, handle)` on the main thread, if both still live then.
template <typename Self, typename Handle, typename Work>
void onMainWhileAlive(std::weak_ptr<Self> weakSelf, std::weak_ptr<Handle> weakHandle, Work work)
{
    mainQueue().async([weakSelf = std::move(weakSelf), weakHandle = std::move(weakHandle), work = std::move(work)] {
        // The pointers are locked when the block runs, not when it is posted, so work for a handle
        // dropped in between is skipped. The locks also keep both objects alive until the work
        // returns.
        const auto self = weakSelf.lock();
        const auto handle = weakHandle.lock();
        if (self && handle) work(*self, handle);
    });
}

} // namespace

// What the background step hands back to the main thread.
struct LSPState::LaunchResult {
    // The kind that was really launched, which can differ from the handle's: launchedKind() may
    // switch it, and its initialization options may have gained a tsserver path.
    LSPServerKind kind;
    std::shared_ptr<LSPConnection> connection;
    // Filled when the server process has started, so launchEnded() may read it once it has ruled
    // out a failure.
    std::optional<ServerLaunch> launch;
    // When this is set there is no connection, but a bridge may already be running and has to be
    // closed.
    std::optional<LSPLaunchFailure> failure;
    // Read from the clock once a launch was found, before any process starts; bridgeRunning is
    // read from the same clock, so the two can be compared.
    std::optional<double> serverResolved;
    std::shared_ptr<TSServerConnection> bridge;
    std::optional<double> bridgeRunning;
    // A bridge that could not start while the server may run without it.
    std::optional<LSPLaunchFailure> partialCapability;
    // The workspace is not trusted, and its own code would have run.
    bool projectCodeLeftOut = false;

    // Nothing started for a handle that is gone may keep running.
    void closeProcesses() const
    {
        if (bridge) bridge->close();
        if (connection) connection->close();
    }
};

// Reads the leading digits of the version field: "7.0.1-beta" gives 7 and "10.2" gives 10, while
// "v7", a missing field or text that is not a JSON object gives nothing.
std::optional<int> LSPState::packageMajorVersion(std::string_view packageJSON)
{
    const auto parsed = JSONValue::parseStrict(packageJSON);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const auto version = parsed->string("version");
    if (!version) return std::nullopt;
    size_t digits = 0;
    while (digits < version->size() && std::isdigit(static_cast<unsigned char>((*version)[digits]))) ++digits;
    // At most nine digits are accepted because 999999999 still fits a 32-bit int, so stoi cannot
    // throw on overflow.
    if (digits == 0 || digits > 9) return std::nullopt;
    return std::stoi(version->substr(0, digits));
}

LSPServerKind LSPState::launchedKind(const LSPServerKind &kind, const std::string &documentURL, bool runsProjectCode)
{
    if (kind.id != LSPServerKind::typescript().id) return kind;
    // The native server is the project's own compiler.
    if (!runsProjectCode) return LSPServerKind::typescript();
    // Each step may come up empty: no package file near the document, an unreadable one, or a
    // version without a leading number. Any of these falls through to the ordinary TypeScript
    // kind, as does a major version below nativeTypeScriptMajor.
    if (const auto packageFile = findInNodeModules("typescript/package.json", parentFolder(documentURL)))
        if (const auto text = readRegularFile(*packageFile))
            if (const auto major = packageMajorVersion(*text); major && *major >= LSPServerKind::nativeTypeScriptMajor)
                return LSPServerKind::typescriptNative();
    return LSPServerKind::typescript();
}

std::optional<std::string> LSPState::projectCodeFile(const LSPServerKind &kind, const std::string &folder,
                                                     const std::optional<std::string> &workspaceRoot)
{
    // Looks in the document's folder and its ancestors up to the workspace root for a file that
    // the kind lists as project code. Without a workspace, start and end are the same folder.
    for (const std::string &ancestor : urlAncestors(folder, workspaceRoot.value_or(folder)))
        for (const std::string &name : kind.projectCodeFiles) {
            // The root folder is replaced by nothing, so that the path becomes "/name" and not
            // "//name".
            const std::string candidate = (ancestor == "/" ? std::string() : ancestor) + "/" + name;
            std::error_code error;
            // symlink_status() looks at the link itself, so a link whose target is missing still
            // counts as a project code file.
            if (std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
        }
    return std::nullopt;
}

// Tries sources in a fixed order: the project's own executable, nearest folder first, then the
// tool on PATH, then the server in the application's resources. A kind with a projectScript stands
// apart: it runs that script on node or not at all. This is called on the launch queue, and
// ensureStarted() may call it twice to compare the results, so it must find files without starting
// anything.
std::optional<LSPState::ServerLaunch> LSPState::resolveServer(const LSPServerKind &kind, const std::string &documentURL,
                                                              const std::optional<std::string> &workspaceRoot,
                                                              const LaunchEnvironment &environment)
{
    const std::string folder = parentFolder(documentURL);
    if (kind.projectScript) {
        if (!environment.runsProjectCode) return std::nullopt;
        // Without a workspace the search stays in the document's own folder.
        const auto script = trustedInNodeModules(*kind.projectScript, folder, workspaceRoot ? std::nullopt : std::optional(folder));
        const auto node = locate(environment, "node");
        if (script && node) return ServerLaunch{*node, {*script}, false, std::nullopt};
        return std::nullopt;
    }
    const std::string projectDirectory = kind.ecosystem == LSPServerKind::Ecosystem::Ruby ? "bin" : "node_modules/.bin";
    for (const std::string &ancestor : urlAncestors(folder, workspaceRoot.value_or(folder))) {
        // Leaving the loop instead of returning lets a workspace without trust still go on to PATH
        // and the bundled server.
        if (!environment.runsProjectCode) break;
        const std::string candidate = (ancestor == "/" ? std::string() : ancestor) + "/" + projectDirectory + "/" + kind.executableName;
        if (!isExecutableFile(candidate)) continue;
        // A candidate that is refused does not end the search: the line is logged and the next
        // folder up is tried, then PATH.
        if (isTrustedProjectFile(candidate, ancestor)) return ServerLaunch{candidate, {}, false, std::nullopt};
        lspLog("not running " + candidate + ": it or its folders are writable by others or owned by another user");
    }
    if (const auto onPath = locate(environment, kind.executableName)) {
        // A tool from PATH is not project code itself, but it may load some from the workspace. So
        // without trust one listed file is enough to refuse it, and the bundled server is tried
        // next.
        const std::optional<std::string> projectCode =
            environment.runsProjectCode ? std::nullopt : projectCodeFile(kind, folder, workspaceRoot);
        if (!projectCode) return ServerLaunch{*onPath, {}, false, std::nullopt};
        lspLog("not running " + *onPath + ": in a workspace not trusted it would run the project's own code (" + *projectCode + ")");
    }
    return resourceServerLaunch(kind, documentURL, environment);
}

// A bundled server needs its script and node, and sometimes a module as well. With trust the
// project's copy of that module must be found and accepted, and no tsserverPath is given. Without
// trust the project's copy must merely exist, while the path handed on is that of the copy in the
// resource folder.
std::optional<LSPState::ServerLaunch> LSPState::resourceServerLaunch(const LSPServerKind &kind, const std::string &documentURL,
                                                                     const LaunchEnvironment &environment)
{
    if (!kind.bundledServer || !environment.resourceDirectory) return std::nullopt;
    const std::string script = *environment.resourceDirectory + "/" + kind.bundledServer->script;
    std::error_code error;
    if (!std::filesystem::is_regular_file(script, error) || ::access(script.c_str(), R_OK) != 0) return std::nullopt;
    const auto node = locate(environment, "node");
    if (!node) return std::nullopt;
    if (!kind.bundledServer->requiresModule) return ServerLaunch{*node, {script}, true, std::nullopt};
    if (environment.runsProjectCode) {
        if (!trustedInNodeModules(*kind.bundledServer->requiresModule, parentFolder(documentURL), std::nullopt)) return std::nullopt;
        return ServerLaunch{*node, {script}, true, std::nullopt};
    }
    // The project must still have its own copy (support follows the
    // project), but the application's copy is what runs.
    if (!findInNodeModules(*kind.bundledServer->requiresModule, parentFolder(documentURL))) return std::nullopt;
    const std::string own = *environment.resourceDirectory + "/" + *kind.bundledServer->requiresModule;
    if (!isReadableLaunchFile(own)) return std::nullopt;
    return ServerLaunch{*node, {script}, true, own};
}

std::optional<std::string> LSPState::resourcePluginPackage(const std::string &pluginName, const LaunchEnvironment &environment)
{
    if (!environment.resourceDirectory) return std::nullopt;
    // The result is the path of package.json, which proves the plugin is there; the caller takes
    // its parent folder as the plugin location.
    const std::string path = *environment.resourceDirectory + "/GlintPlugin/node_modules/" + pluginName + "/package.json";
    if (!isReadableLaunchFile(path)) return std::nullopt;
    return path;
}

// Returns either a running connection or the reason there is none. Whether the failure has
// keepServer set matters to ensureStarted(): with it the server starts with a partial capability,
// without it the launch is given up.
LSPState::BridgeStart LSPState::startBridge(const LSPServerKind::TSServerBridge &bridge, const std::string &documentURL,
                                            const std::string &projectRoot, const std::optional<std::string> &workspaceRoot,
                                            const LaunchEnvironment &environment)
{
    const auto failure = [](std::string reason) { return LSPLaunchFailure{std::move(reason), false, false, false}; };
    // The bridge is the project's own TypeScript: nothing of it runs in a
    // workspace that is not trusted, and the server goes on alone.
    if (!environment.runsProjectCode)
        return LSPLaunchFailure{"this workspace is not trusted to run its own code — bridge tsserver off", false, true, false};
    const std::string folder = parentFolder(documentURL);
    std::optional<std::string> tsserver;
    std::optional<std::string> probe;
    // Without a workspace the search stays in the document's own folder.
    for (const std::string &ancestor : urlAncestors(folder, workspaceRoot.value_or(folder))) {
        const std::string modules = (ancestor == "/" ? std::string() : ancestor) + "/node_modules/";
        // The two searches are independent, so tsserver and the probe package may come from
        // different folders. For each the nearest acceptable match stays, since later folders are
        // skipped once it is set.
        if (!tsserver) {
            const std::string candidate = modules + "typescript/lib/tsserver.js";
            if (isReadableLaunchFile(candidate) && isTrustedToRun(candidate)) tsserver = candidate;
        }
        if (!probe) {
            std::error_code error;
            const std::string candidate = modules + bridge.probePackage;
            // Existence is enough for the probe, which may be a folder: it is not run here but
            // serves as the starting point for later searches.
            if (std::filesystem::exists(candidate, error)) probe = candidate;
        }
        if (tsserver && probe) break;
    }
    if (!probe) return failure("no `" + bridge.probePackage + "` in this project's `node_modules` — bridge tsserver off");
    // When no folder on the way up gave a usable tsserver, the search starts again from the probe
    // package, where a different node_modules may be in reach.
    if (!tsserver) tsserver = trustedInNodeModules("typescript/lib/tsserver.js", *probe, std::nullopt);
    if (!tsserver) {
        // Nothing is launched from this version check; it picks the clearer message when the
        // project's TypeScript is too new to have a tsserver.
        if (const auto packageFile = findInNodeModules("typescript/package.json", folder))
            if (const auto text = readRegularFile(*packageFile))
                if (const auto major = packageMajorVersion(*text); major && *major >= LSPServerKind::nativeTypeScriptMajor)
                    return failure("TypeScript 7+ has no tsserver for Glint to run in — Glint needs TypeScript 6 or earlier");
        return failure("no `typescript/lib/tsserver.js` resolvable from `" + *probe + "` — bridge tsserver off");
    }

    const std::string pluginPackage = bridge.globalPlugin + "/package.json";
    // The plugin is looked for from the probe package first and from the project root second, so
    // the copy nearest to the probe wins.
    auto projectPlugin = trustedInNodeModules(pluginPackage, *probe, std::nullopt);
    // Without a workspace the project's own search stays in its folder.
    if (!projectPlugin)
        projectPlugin = trustedInNodeModules(pluginPackage, projectRoot, workspaceRoot ? std::nullopt : std::optional(projectRoot));
    const auto applicationPlugin = resourcePluginPackage(bridge.globalPlugin, environment);
    std::vector<std::string> locations;
    // The project's copy goes in front of the application's, and both are passed when both exist.
    // With neither, the failure keeps the server, because template errors do not depend on the
    // bridge.
    if (projectPlugin) locations.push_back(parentFolder(*projectPlugin));
    if (applicationPlugin) locations.push_back(parentFolder(*applicationPlugin));
    if (locations.empty())
        return LSPLaunchFailure{"`" + bridge.globalPlugin +
                                    "` not found in this project or in Tamb — type diagnostics off (template errors still reported)",
                                true, true, false};

    const auto node = locate(environment, "node");
    if (!node) return failure("`node` not found on PATH — bridge tsserver off");
    auto started = TSServerConnection::launch(*node, *tsserver, bridge.globalPlugin, locations, projectRoot,
                                              environment.connectionOptions);
    if (!started) return failure("failed to launch bridge `tsserver`: " + started.error().message);
    lspLog("launched bridge tsserver " + *tsserver + " (+" + bridge.globalPlugin + " from " +
           (projectPlugin ? "the project" : "Tamb") + ")");
    return *started;
}

// Goes through the needs of a launch again, in order, to name the first one that is missing. It
// has to stay in step with resolveServer() and resourceServerLaunch(): a new condition there needs
// its own message here, or the user is told the wrong reason.
LSPLaunchFailure LSPState::resolutionFailure(const LSPServerKind &kind, const std::string &documentURL,
                                             const LaunchEnvironment &environment)
{
    const std::string missing = "`" + kind.executableName + "` not found in `node_modules/.bin` or on PATH";
    if (kind.projectScript) {
        if (!locate(environment, "node")) return {"`node` not found on PATH — `" + *kind.projectScript + "` runs on it", false, false, false};
        return {"no `" + *kind.projectScript + "` in this project's `node_modules`", false, false, false};
    }
    if (!kind.bundledServer) return {missing, true, false, false};
    const std::string script = environment.resourceDirectory ? *environment.resourceDirectory + "/" + kind.bundledServer->script : "";
    std::error_code error;
    if (script.empty() || !std::filesystem::is_regular_file(script, error) || ::access(script.c_str(), R_OK) != 0)
        return {missing, true, false, false};
    if (!locate(environment, "node"))
        return {"`node` not found on PATH — Tamb's own `" + kind.executableName + "` runs on it", false, false, false};
    if (!kind.bundledServer->requiresModule) return {missing, false, false, false};
    // The last value makes the failure quiet when the document is not a TypeScript file by the
    // kind's own test. markUnavailable() then removes the status entry, so such a file does not
    // show an error about a framework its project does not have.
    return {"no `" + *kind.bundledServer->requiresModule + "` in this project's `node_modules` — " + kind.displayName() +
                " support needs the project's own copy",
            true, false, !kind.isTypeScriptFile(documentURL)};
}

// ---- Workspace trust ----

void LSPState::setWorkspaceTrust(std::shared_ptr<WorkspaceTrustStore> store)
{
    m_trust = std::move(store);
}

std::string LSPState::trustScope(const std::string &projectRoot) const
{
    // Projects inside an open workspace share the decision made for its root; without a workspace
    // each project root is asked about by itself.
    return m_root.value_or(projectRoot);
}

Result<void> LSPState::workspaceTrustDecided(const std::string &workspace, bool trusted)
{
    if (!m_trust) return Error("no workspace trust record");
    // The result of the write is kept and returned at the end, after the restarts and the
    // handlers.
    auto written = m_trust->setDecision(workspace, trusted);
    if (trusted) {
        // The servers of the workspace start again, now with its own code.
        std::set<std::string> entries;
        // The keys are collected first and restarted afterwards, so m_handles is not being walked
        // while restart() works on it.
        for (const auto &[key, handle] : m_handles)
            if (trustScope(handle->projectRoot) == workspace) entries.insert(key);
        for (const std::string &entry : entries) restart(entry);
    }
    // The loop walks a copy of the list, so a handler may add or remove handlers while it is being
    // called.
    for (const auto &handler : std::vector(workspaceTrustChangedHandlers))
        if (handler) handler(workspace);
    return written;
}

void LSPState::askWorkspaceTrustOnce(const std::string &workspace)
{
    if (!m_trust || m_trust->decision(workspace)) return;
    // insert() reports true for the first request alone, so several handles of one workspace lead
    // to one question. m_trustAsked is shared with launchEnded(), which asks by the same rule.
    if (m_trustAsked.insert(workspace).second && askWorkspaceTrust) askWorkspaceTrust(workspace);
}

// ---- Status ----

std::optional<LSPStatusStore::Entry> LSPState::statusEntry(const Handle &handle) const
{
    // Status entries use the same key as m_handles, made from the kind's id and the project root.
    return m_status.entry(handleKey(handle.kind.id, handle.projectRoot));
}

LSPStatusStore::Entry LSPState::freshEntry(const Handle &handle, LSPStatusStore::Phase phase) const
{
    LSPStatusStore::Entry entry;
    entry.id = handleKey(handle.kind.id, handle.projectRoot);
    entry.kindID = handle.kind.id;
    entry.projectPath = handle.projectRoot;
    entry.displayName = handle.kind.displayName();
    entry.executableName = handle.kind.executableName;
    entry.phase = phase;
    entry.since = now();
    return entry;
}

void LSPState::movePhase(LSPStatusStore::Entry &entry, LSPStatusStore::Phase phase) const
{
    // Staying in the same phase leaves since alone, so the shown time counts from when the phase
    // began. For example, attach() builds a starting entry again after ensureStarted() did, and
    // the start time stays the first one.
    if (entry.phase == phase) return;
    entry.phase = phase;
    entry.since = now();
}

LSPStatusStore::Entry LSPState::startingEntry(const Handle &handle) const
{
    // A fresh start forgets why the last one failed.
    auto entry = statusEntry(handle).value_or(freshEntry(handle, LSPStatusStore::Phase::Starting));
    movePhase(entry, LSPStatusStore::Phase::Starting);
    entry.executableName = handle.kind.executableName;
    entry.reason.reset();
    entry.installCommand.reset();
    entry.partial = false;
    entry.notFound = false;
    return entry;
}

// ---- Launch ----

void LSPState::ensureStarted(const std::shared_ptr<Handle> &handle, const std::string &url)
{
    // The connection, unavailable and spawning tests make repeated calls harmless: opening a
    // second document while the first launch runs does nothing. An unavailable handle stays off
    // here, so a failed server is not started again for each document.
    if (!spawnsServers() || handle->connection || handle->unavailable || handle->spawning) return;
    handle->timings = LaunchTimings{};
    handle->timings.spawnStart = now();
    // Set before the job is queued and cleared by launchEnded(), which closes the gap in which no
    // connection exists yet.
    handle->spawning = true;
    handle->lastDocumentURL = url;

    auto entry = startingEntry(*handle);
    m_status.upsert(std::move(entry));

    const std::string key = handleKey(handle->kind.id, handle->projectRoot);
    LaunchEnvironment environment = m_launchEnvironment;
    // Comparing with true makes an undecided workspace count as not trusted. The store can only
    // narrow the setting: if runsProjectCode is already off it stays off, and without a store it
    // is used as it is.
    if (m_trust && environment.runsProjectCode)
        environment.runsProjectCode = m_trust->decision(trustScope(handle->projectRoot)) == true;
    std::weak_ptr<LSPState> weakSelf = weak_from_this();
    // The job gets copies of what it reads, because the handle belongs to the main thread and may
    // change while files are searched. The handle pointer is merely carried through, to be
    // compared in launchEnded().
    m_launchQueue->async([weakSelf, key, handle, kind = handle->kind, url, root = m_root, projectRoot = handle->projectRoot,
                          environment = std::move(environment), clock = m_clock] {
        LaunchResult result{launchedKind(kind, url, environment.runsProjectCode), nullptr, std::nullopt, std::nullopt, std::nullopt,
                            nullptr, std::nullopt, std::nullopt};
        auto launch = resolveServer(result.kind, url, root, environment);
        if (!environment.runsProjectCode) {
            // What would have run with trust; only finding files, nothing runs.
            LaunchEnvironment trusting = environment;
            trusting.runsProjectCode = true;
            const LSPServerKind trustedKind = launchedKind(kind, url, true);
            const auto trustedLaunch = resolveServer(trustedKind, url, root, trusting);
            // Project code was left out when trust would have led to another result. If trust
            // would choose node_modules/.bin and its absence chose the tool on PATH, the two
            // launches differ and the flag is set. A kind with a bridge counts too, as
            // startBridge() refuses to run without trust.
            result.projectCodeLeftOut =
                trustedLaunch && (trustedKind.id != result.kind.id || trustedKind.arguments != result.kind.arguments ||
                                  trustedLaunch != launch || trustedKind.tsserverBridge.has_value());
        }
        // The path is merged into the kind's options and not put in their place: {"a": 1} becomes
        // {"a": 1, "tsserver": {"path": ...}}. Options that are missing or not an object start
        // from an empty one.
        if (launch && launch->tsserverPath) {
            JSONValue options = JSONValue::object();
            if (result.kind.initializationOptionsJSON)
                if (auto parsed = JSONValue::parseStrict(*result.kind.initializationOptionsJSON); parsed && parsed->isObject())
                    options = std::move(*parsed);
            if (!options["tsserver"].isObject()) options["tsserver"] = JSONValue::object();
            options["tsserver"]["path"] = *launch->tsserverPath;
            result.kind.initializationOptionsJSON = options.serialize();
        }
        if (!launch) {
            result.failure = resolutionFailure(result.kind, url, environment);
            // Trust would have given a launch here, so the reason says so instead of claiming that
            // the tool is missing.
            if (result.projectCodeLeftOut)
                result.failure = LSPLaunchFailure{"this workspace is not trusted to run its own `" + result.kind.executableName + "`",
                                                  false, false, false};
        }
        if (launch) result.serverResolved = clock->secondsSinceReferenceDate();
        if (launch && result.kind.tsserverBridge) {
            auto bridge = startBridge(*result.kind.tsserverBridge, url, projectRoot, root, environment);
            if (auto *connection = std::get_if<std::shared_ptr<TSServerConnection>>(&bridge)) {
                result.bridge = *connection;
                result.bridgeRunning = clock->secondsSinceReferenceDate();
            } else if (const auto &failure = std::get<LSPLaunchFailure>(bridge); failure.keepServer) {
                // The server still starts below; handshakeEnded() shows this failure later as a
                // partial one.
                result.partialCapability = failure;
            } else {
                result.failure = LSPLaunchFailure{failure.reason, false, false, false};
            }
        }
        // Without a failure launch holds a value, since a missing one has set a failure above. The
        // bridge comes first, so a required bridge that fails keeps the server from being started
        // at all.
        if (!result.failure) {
            // Leading arguments go first because they hold the script that node is to run; the
            // kind's own arguments are meant for that script.
            std::vector<std::string> arguments = launch->leadingArguments;
            arguments.insert(arguments.end(), result.kind.arguments.begin(), result.kind.arguments.end());
            auto started = LSPConnection::launch(launch->executable, arguments, projectRoot, environment.connectionOptions);
            if (started) {
                result.connection = *started;
                result.launch = std::move(launch);
            } else {
                const std::string name = launch->leadingArguments.empty() ? launch->executable : launch->leadingArguments.front();
                result.failure = LSPLaunchFailure{"failed to launch `" + name + "`: " + started.error().message, false, false, false};
            }
        }
        mainQueue().async([weakSelf, key, handle, result = std::move(result)]() mutable {
            if (auto self = weakSelf.lock()) {
                self->launchEnded(key, handle, std::move(result));
            } else {
                // With LSPState gone nobody would own the new processes, so they are closed here.
                result.closeProcesses();
            }
        });
    });
}

void LSPState::launchEnded(const std::string &key, const std::shared_ptr<Handle> &handle, LaunchResult result)
{
    const auto found = m_handles.find(key);
    // The pointers are compared as well as the key, since a restart can put a new handle under the
    // same key. Only the current handle gets its spawning flag cleared below.
    if (found == m_handles.end() || found->second != handle) {
        // The handle was shut down or replaced meanwhile: nothing may stay
        // running for it.
        result.closeProcesses();
        return;
    }
    handle->spawning = false;
    // Asked before the failure is handled, so a server that could not start for want of trust
    // still leads to the question.
    if (result.projectCodeLeftOut && m_trust) {
        const std::string workspace = trustScope(handle->projectRoot);
        if (!m_trust->decision(workspace) && m_trustAsked.insert(workspace).second && askWorkspaceTrust) askWorkspaceTrust(workspace);
    }
    if (result.failure) {
        // A bridge started for a server that could not start goes too.
        result.closeProcesses();
        markUnavailable(*handle, *result.failure);
        return;
    }
    // The launched kind has to be in place before attach(), which reads its settings, labels and
    // bridge from the handle.
    handle->kind = result.kind;
    handle->timings.serverResolved = result.serverResolved;
    handle->timings.bridgeRunning = result.bridgeRunning;
    handle->partialCapability = result.partialCapability;
    attach(handle, result.connection, result.bridge, *result.launch);
}

// Turns the handle off and shows or hides the reason. It stops no process: launchEnded() closes
// the unused ones beforehand, while handshakeEnded() and serverExited() call stopServer()
// afterwards. The unavailable flag also makes submit() drop later actions.
void LSPState::markUnavailable(Handle &handle, const LSPLaunchFailure &failure)
{
    handle.unavailable = true;
    handle.failureReason = failure.reason;
    handle.failure = failure;
    lspLog(handle.kind.id + " off for " + handle.projectRoot + " — " + withoutBackticks(failure.reason));
    if (failure.quiet) m_status.remove(handleKey(handle.kind.id, handle.projectRoot));
    else showFailure(handle, failure);
    // Documents of another language served through the bridge go; the
    // handle's own stay tracked (nothing is sent for them any more).
    for (auto doc = handle.docs.begin(); doc != handle.docs.end();) {
        if (doc->second.kind.id != handle.kind.id) {
            handle.channelDiags.erase(doc->first);
            // erase() returns the next element, so the loop must not step forward itself in this
            // branch.
            doc = handle.docs.erase(doc);
        } else {
            ++doc;
        }
    }
}

void LSPState::showFailure(Handle &handle, const LSPLaunchFailure &failure)
{
    auto entry = statusEntry(handle).value_or(freshEntry(handle, LSPStatusStore::Phase::Failed));
    entry.executableName = handle.kind.executableName;
    movePhase(entry, LSPStatusStore::Phase::Failed);
    entry.reason = failure.reason;
    entry.partial = false;
    entry.notFound = failure.notFound;
    // An install command is offered only when the tool was not found; for other failures an older
    // command is cleared.
    entry.installCommand = failure.notFound ? handle.kind.installCommand() : std::nullopt;
    m_status.upsert(std::move(entry));
}

// Puts the started processes into the handle and connects their callbacks. The order matters:
// configuration and callbacks are in place before sendInitialize(), so that the reply finds the
// settings to send and an early message or exit is not missed.
void LSPState::attach(const std::shared_ptr<Handle> &handle, const std::shared_ptr<LSPConnection> &connection,
                      const std::shared_ptr<TSServerConnection> &bridge, const ServerLaunch &launch)
{
    handle->connection = connection;
    handle->tsserver = bridge;
    handle->timings.processRunning = now();
    // For a server that runs on node the script is the useful name, so the first leading argument
    // is shown instead of the node path.
    const std::string resolved = launch.leadingArguments.empty() ? launch.executable : launch.leadingArguments.front();
    lspLog("launched " + resolved + (launch.bundled ? " (bundled in Tamb)" : "") + " for " + handle->projectRoot);

    const std::string id = handleKey(handle->kind.id, handle->projectRoot);
    auto entry = startingEntry(*handle);
    entry.resolvedPath = resolved;
    m_status.upsert(std::move(entry));

    // The YAML server fetches its schema catalog only from the address the
    // window's setting gives, and not at all without one.
    const std::optional<std::string> settingsJSON =
        handle->kind.id == LSPServerKind::yaml().id ? LSPServerKind::yamlSettingsJSON(m_launchEnvironment.yamlSchemaCatalogURL)
                                                    : handle->kind.settingsJSON;
    if (settingsJSON)
        if (auto settings = JSONValue::parseStrict(*settingsJSON); settings && settings->isObject())
            connection->setConfiguration(*settings->asObject());

    // The callbacks hold weak pointers because the connections keep them: a strong pointer to the
    // handle, which owns the connection, would form a ring that is never freed.
    std::weak_ptr<LSPState> weakSelf = weak_from_this();
    std::weak_ptr<Handle> weakHandle = handle;
    std::weak_ptr<LSPConnection> weakConnection = connection;
    connection->setOnStderr([weakSelf, id](const std::string &text) {
        mainQueue().async([weakSelf, id, text] {
            if (auto self = weakSelf.lock()) self->m_status.appendLog(id, text);
        });
    });
    if (bridge)
        bridge->setOnStderr([weakSelf, id](const std::string &text) {
            // Only the chunk's first line carries the prefix.
            mainQueue().async([weakSelf, id, text = "tsserver: " + text] {
                if (auto self = weakSelf.lock()) self->m_status.appendLog(id, text);
            });
        });
    // Pushed reports are converted here on the reader thread and wait in
    // the connection's inbox, the latest list a document, for the main
    // thread's next frame: a server that publishes without pause costs the
    // window one delivery a frame. A bridged kind's are dropped unread.
    const bool takesPushedReports = !handle->kind.tsserverBridge;
    const DiagnosticLabels labels{handle->kind.sourceLabel, handle->kind.numericCodePrefix};
    // The notification callback shares ownership of this inbox, so it lives as long as the
    // callback is installed. It also holds both objects weakly and delivers nothing once either is
    // gone.
    const std::shared_ptr<DiagnosticsInbox> pushed =
        DiagnosticsInbox::create(*m_clock, mainQueue(), pushedDiagnosticsFrame, [weakSelf, weakHandle](DiagnosticsInbox &inbox) {
            const auto self = weakSelf.lock();
            const auto handle = weakHandle.lock();
            if (self && handle) self->deliverPushedDiagnostics(handle, inbox);
        });
    connection->setOnNotification([weakSelf, weakHandle, pushed, takesPushedReports,
                                   labels](const std::string &method, std::optional<JSONValue> params) {
        if (method == "textDocument/publishDiagnostics") {
            if (!takesPushedReports) return;
            std::optional<DiagnosticsInbox::Report> report = pushedReport(params, labels);
            // The parse tree goes, and after a large report its pages go back
            // to the system here, before the main thread is woken: a trim
            // holds the heap's locks while it runs (tens of milliseconds
            // after a large tree), and the main thread, delivering the
            // report meanwhile, would wait on them.
            const bool large = report && report->diagnostics.size() >= largePushedReport;
            params.reset();
            if (large) malloc_trim(0);
            if (report) pushed->put(std::move(*report));
        } else if (method == "tsserver/request") {
            onMainWhileAlive(weakSelf, weakHandle,
                             [params](auto &self, const auto &handle) { self.forwardTSServerRequest(params, handle); });
        }
    });
    connection->setOnClosed([weakSelf, weakHandle, weakConnection] {
        onMainWhileAlive(weakSelf, weakHandle, [weakConnection](auto &self, const auto &handle) {
            // The connection that closed is passed along so that serverExited() can tell it from
            // one the handle has taken since.
            if (const auto connection = weakConnection.lock()) self.serverExited(handle, connection);
        });
    });
    if (bridge) {
        bridge->setOnEvent([weakSelf, weakHandle](const std::string &event, const JSONValue &body) {
            // Only the two diagnostics events reach the main thread.
            if (event != "syntaxDiag" && event != "semanticDiag") return;
            onMainWhileAlive(weakSelf, weakHandle, [event, body](auto &self, const auto &handle) {
                self.handleTSServerEvent(event, body, handle);
            });
        });
        std::weak_ptr<TSServerConnection> weakBridge = bridge;
        bridge->setOnClosed([weakSelf, weakHandle, weakBridge] {
            onMainWhileAlive(weakSelf, weakHandle, [weakBridge](auto &self, const auto &handle) {
                if (const auto bridge = weakBridge.lock()) self.bridgeClosed(handle, bridge);
            });
        });
    }
    // The handle stores this function itself, so capturing it strongly would keep the handle alive
    // until the handshake ends.
    handle->onHandshakeEnded = [weakSelf, weakHandle] {
        const auto self = weakSelf.lock();
        const auto handle = weakHandle.lock();
        if (self && handle) self->handshakeEnded(handle);
    };
    takeServerRequests(connection);
    handle->timings.initializeSent = now();
    sendInitialize(handle, connection);
    primeBridge(handle);
}

void LSPState::handshakeEnded(const std::shared_ptr<Handle> &handle)
{
    const auto found = m_handles.find(handleKey(handle->kind.id, handle->projectRoot));
    // A handshake can end after the handle was replaced; its result must not overwrite the entry
    // of the handle that now holds the key.
    if (found == m_handles.end() || found->second != handle) return;
    // handleInitializeReply() has set the flag and the reason already. This step adds what it
    // leaves out: the log line, the status entry, the documents to drop and the end of the
    // processes.
    if (handle->unavailable) {
        markUnavailable(*handle, LSPLaunchFailure{handle->failureReason.value_or("initialize failed"), false, false, false});
        stopServer(*handle);
        return;
    }
    handle->timings.initializeReply = now();
    auto entry = statusEntry(*handle).value_or(freshEntry(*handle, LSPStatusStore::Phase::Ready));
    entry.executableName = handle->kind.executableName;
    // The server works but part of its function is missing, so the entry is shown as failed with
    // partial set. The handle itself stays ready and goes on serving its documents.
    if (const auto &partial = handle->partialCapability) {
        movePhase(entry, LSPStatusStore::Phase::Failed);
        entry.partial = true;
        entry.reason = partial->reason;
        entry.notFound = partial->notFound;
        entry.installCommand = partial->notFound ? handle->kind.installCommand() : std::nullopt;
    } else {
        movePhase(entry, LSPStatusStore::Phase::Ready);
        entry.reason.reset();
        entry.installCommand.reset();
        entry.partial = false;
        entry.notFound = false;
        if (auto summary = handle->timings.summary()) entry.timings = *summary;
    }
    m_status.upsert(std::move(entry));
}

void LSPState::serverExited(const std::shared_ptr<Handle> &handle, const std::shared_ptr<LSPConnection> &connection)
{
    const auto found = m_handles.find(handleKey(handle->kind.id, handle->projectRoot));
    // An exit counts only for the connection in use now. Without the last test, an old server
    // closing late would switch off its successor.
    if (found == m_handles.end() || found->second != handle || handle->connection != connection) return;
    std::string reason = "`" + handle->kind.executableName + "` exited";
    // The status is added when it is known, as in "exited (status 1)"; otherwise the reason ends
    // after "exited".
    if (const auto status = connection->exitStatus()) reason += " (status " + std::to_string(*status) + ")";
    markUnavailable(*handle, LSPLaunchFailure{reason, false, false, false});
    stopServer(*handle);
}

} // namespace tamb
