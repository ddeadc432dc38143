#pragma once

#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Result.h"
#include "language/Diagnostic.h"
#include "language/DiagnosticsInbox.h"
#include "language/DocumentDiagnostics.h"
#include "language/LSPCodeAction.h"
#include "language/LSPCompletionItem.h"
#include "language/LSPConnection.h"
#include "language/LSPServerKind.h"
#include "language/LSPStatusStore.h"

namespace tamb {

class Clock;
class DispatchQueue;
class TSServerConnection;
class WorkItem;
class WorkspaceTrustStore;

// The per-window manager of language servers: one server per kind and
// project root, started when a document needs it, stopped when nothing has
// been open on it for a while, and kept near a process-wide cap. Also the
// server handle's handshake, and the decoders that turn server and tsserver
// replies into the editor's own values (all pure).
//
// Everything but the launch runs on the main thread. A window creates one
// with create(), gives it its root with setRoot(), and reports its document
// tabs with openDocument()/closeDocument(); shutdownAll() when it closes.
class LSPState : public std::enable_shared_from_this<LSPState> {
public:
    static constexpr size_t maxHandles = 10;
    static constexpr size_t maxDocumentChars = 512000;
    static constexpr std::chrono::milliseconds idleSweepInterval{60000};
    static constexpr std::chrono::milliseconds idleTTL{300000};
    static constexpr std::chrono::milliseconds stopCloseDelay{2000};
    static constexpr std::chrono::milliseconds changeDebounceDelay{250};
    // A server's pushed reports reach the tabs at most once a frame, each
    // time for as many documents as fit in the delivery budget (the rest
    // wait for the next frame).
    static constexpr std::chrono::milliseconds pushedDiagnosticsFrame{16};
    static constexpr std::chrono::milliseconds pushedDeliveryBudget{8};
    // A pushed report of this many problems is followed by a heap trim on
    // the reader thread: its parse tree took tens of megabytes.
    static constexpr size_t largePushedReport = 10000;
    static constexpr std::chrono::milliseconds shutdownTimeout{5000};
    // A language server's tsserver request run on the bridge.
    static constexpr std::chrono::milliseconds tsserverRequestTimeout{30000};

    // The time stamps of a handle's last launch, seconds since the
    // reference date.
    struct LaunchTimings {
        std::optional<double> spawnStart;
        std::optional<double> serverResolved;
        std::optional<double> bridgeRunning;
        std::optional<double> processRunning;
        std::optional<double> initializeSent;
        std::optional<double> initializeReply;
        std::optional<double> firstDiagnostic;
        // "resolve=12 spawn=40 ..." in milliseconds since the start; nothing
        // before the first launch.
        std::optional<std::string> summary() const;
    };

    // A handle's diagnostics of one document, per channel.
    struct ChannelDiagnostics {
        std::vector<Diagnostic> syntax;
        std::vector<Diagnostic> semantic;
        std::vector<Diagnostic> pull;
    };

    // One document open on a handle.
    struct TrackedDoc {
        int64_t version = 1;
        // The text the server has, shared with whoever read it (never null).
        std::shared_ptr<const std::string> lastSentText;
        LSPServerKind kind; // the document's own kind
        std::string url;    // the path as the caller gave it
        int64_t pullGeneration = 0;
        // The pull in flight, if any: a newer one cancels it, so a server
        // that never answers holds one request per document, not one per
        // keystroke.
        int64_t pendingPullID = 0;
        std::weak_ptr<LSPConnection> pendingPullConnection;
    };

    // How a server is run: `executable` with `leadingArguments` before the
    // kind's own arguments.
    struct ServerLaunch {
        std::string executable;
        std::vector<std::string> leadingArguments;
        bool bundled = false; // the script is the application's own copy
        // The application's own tsserver, given to the server in place of
        // the project's TypeScript when the workspace's code may not run.
        std::optional<std::string> tsserverPath;
        friend bool operator==(const ServerLaunch &, const ServerLaunch &) = default;
    };

    // Where the launch looks for programs and the application's own files.
    struct LaunchEnvironment {
        std::function<std::optional<std::string>(std::string_view)> locateTool; // default: the login PATH
        std::optional<std::string> resourceDirectory;
        LSPConnectionOptions connectionOptions;
        // The JSON-schema catalog the YAML server may fetch; nothing keeps
        // it offline (as tests do).
        std::optional<std::string> yamlSchemaCatalogURL{std::string(LSPServerKind::defaultSchemaCatalogURL)};
        // Whether code found in the project's folders (servers, scripts,
        // tsserver, plugins) may run. Without it only the application's
        // programs and those on the login PATH start.
        bool runsProjectCode = true;
    };

    // One server per kind and project root. Touched on the main thread only.
    class Handle {
    public:
        Handle(LSPServerKind kind, std::string projectRoot) : kind(std::move(kind)), projectRoot(std::move(projectRoot)) {}

        LSPServerKind kind;
        std::string projectRoot; // a folder path
        std::shared_ptr<LSPConnection> connection;
        // The bridge tsserver of a kind that delegates type checking, from
        // the attach until it exits or the handle stops. Documents are
        // mirrored to it only while it is set; nothing is queued for it.
        std::shared_ptr<TSServerConnection> tsserver;
        // The handshake succeeded; until then document messages wait in
        // sendQueue, in order.
        bool ready = false;
        std::vector<std::function<void()>> sendQueue;
        std::vector<std::string> completionTriggers;
        bool completionResolves = false;
        // The commands the server runs through workspace/executeCommand.
        std::set<std::string> executeCommands;
        bool interFileDiagnostics = false;
        // The server failed; it is never started again on this handle.
        bool unavailable = false;
        std::optional<std::string> failureReason;
        // What made it unavailable, as it was reported (quiet or shown).
        std::optional<LSPLaunchFailure> failure;
        // A background look for the server it missed is under way.
        bool lookingAgain = false;
        // A launch is in flight.
        bool spawning = false;
        std::map<std::string, TrackedDoc> docs; // by document key
        std::map<std::string, ChannelDiagnostics> channelDiags;
        LaunchTimings timings;
        std::optional<std::string> lastDocumentURL;
        std::optional<LSPLaunchFailure> partialCapability;
        double lastUsed = 0;
        // Told on the main thread when the handshake has ended either way.
        std::function<void()> onHandshakeEnded;

        // The actions with only the commands this server runs left on them.
        std::vector<LSPCodeAction> keepingRunnableCommands(std::vector<LSPCodeAction> actions) const;

        // Runs `action` at once on a ready handle and queues it on one that
        // is starting. An unavailable handle drops it: it will never be
        // ready, and a queue kept for it would only grow.
        void submit(std::function<void()> action);
    };

    // A window's manager; `clock` (system clock by default) times the idle
    // sweep and stamps the handles, `launchQueue` (the subprocess queue by
    // default) runs launches.
    static std::shared_ptr<LSPState> create(Clock *clock = nullptr, DispatchQueue *launchQueue = nullptr);
    ~LSPState();
    LSPState(const LSPState &) = delete;
    LSPState &operator=(const LSPState &) = delete;

    // False when servers must never start; read from TAMB_NO_LANGUAGE_SERVERS
    // once, overridable by tests.
    static bool spawnsServers();
    static void setSpawnsServers(bool spawns);

    // Where a window's tabs showing a file keep their diagnostics.
    struct DiagnosticsSlot {
        std::function<std::optional<DocumentDiagnostics>()> read;
        std::function<void(DocumentDiagnostics)> write;
    };
    // Installed by the window: the slots of every tab, in every pane, that
    // shows a file (given by path); and every non-binary document tab with
    // a file, in pane and tab order, with its current text.
    std::function<std::vector<DiagnosticsSlot>(const std::string &path)> tabsForURL;
    std::function<std::vector<std::pair<std::string, std::string>>()> openDocuments;
    // Installed by the window: applies a server's workspace edit to the
    // files (the open documents' text, else the files on disk), all of it
    // or nothing; answers whether it did.
    std::function<bool(const std::vector<LSPCodeAction::FileEdit> &edits)> applyFileEdits;

    LSPStatusStore &status() { return m_status; }
    const std::optional<std::string> &root() const { return m_root; }
    const std::map<std::string, std::shared_ptr<Handle>> &handles() const { return m_handles; }
    LaunchEnvironment &launchEnvironment() { return m_launchEnvironment; }

    // The window's workspace folder; a different one stops every server.
    void setRoot(const std::optional<std::string> &root);
    // A document tab's text was loaded or shown (not for binary files).
    void openDocument(const std::string &url, const std::string &text);
    // The same for bytes the caller shares and never changes: they are kept
    // as the text sent, not copied.
    void openDocument(const std::string &url, std::shared_ptr<const std::string> text);
    void closeDocument(const std::string &url);
    // After every edit of a document tab, with its whole text: the server
    // gets the text once the document has been left alone for
    // changeDebounceDelay (each document has its own delay).
    void documentChanged(const std::string &url, const std::string &text);
    // The same with the text read when the change is sent: the document's
    // latest text, or none when no tab has it any more (nothing is sent).
    void documentChanged(const std::string &url, std::function<std::optional<std::string>()> text);
    // Reads a document's text on a worker thread: the text as it was when
    // the reader was made (a snapshot of the editor's storage, or bytes
    // shared with their owner).
    using TextReader = std::function<std::shared_ptr<const std::string>()>;
    // The same with a reader made when the change is due (none when no tab
    // has the document any more): the text is read, capped and compared
    // with what the server has on a worker, and the main thread only sends
    // a text that differs, unless a later change, save or close came first.
    void documentChangedLater(const std::string &url, std::function<std::optional<TextReader>()> reader);
    // After the document was written: any pending change, then didSave.
    void documentSaved(const std::string &url, const std::string &text);
    void documentSaved(const std::string &url, std::shared_ptr<const std::string> text);
    // Sends the whole text as the document's next version when it differs
    // from what the server has.
    void sendChange(const std::shared_ptr<Handle> &handle, const std::string &url, const std::string &text);
    // The same for bytes shared with their reader; `differs` when a worker
    // already found them under the cap and unlike the text the server has.
    void sendChange(const std::shared_ptr<Handle> &handle, const std::string &url, std::shared_ptr<const std::string> text,
                    bool differs = false);
    // The window closes: every server stops, the status empties.
    void shutdownAll();

    std::shared_ptr<Handle> handleFor(const LSPServerKind &kind, const std::string &url);
    std::shared_ptr<Handle> trackingHandle(const std::string &url) const;
    std::optional<LSPServerKind> trackedKind(const std::string &url) const;
    void ensureStarted(const std::shared_ptr<Handle> &handle, const std::string &url);
    void stopServer(Handle &handle);
    void retire(const std::shared_ptr<Handle> &handle, const std::string &reason);
    void sweepIdleHandles(std::chrono::milliseconds ttl);
    void markUnavailable(Handle &handle, const LSPLaunchFailure &failure);
    // The handle's status entry shows the failure (with the install command
    // when something is not installed).
    void showFailure(Handle &handle, const LSPLaunchFailure &failure);

    static std::string handleKey(const std::string &kindID, const std::string &projectRoot);
    static std::string documentKey(const std::string &url);
    // "file://" and the percent-encoded path.
    static std::string documentURI(const std::string &path);
    static std::vector<std::string> projectMarkers(LSPServerKind::Ecosystem ecosystem);
    // Line, then column; a stable sort, skipped for a list in order already.
    static void sortByPosition(std::vector<Diagnostic> &diagnostics);
    static bool precedes(const Diagnostic &a, const Diagnostic &b);

    // ---- Diagnostics from servers ----
    // Asks for a fresh pull report of a tracked document (pull servers).
    void requestPullDiagnostics(const std::shared_ptr<Handle> &handle, const std::string &url);
    // After an edit or save: this document, and every other one of the
    // handle when the server has inter-file dependencies.
    void refreshPullDiagnostics(const std::shared_ptr<Handle> &handle, const std::string &url);
    void handlePullReply(const LSPReply &reply, const std::shared_ptr<Handle> &handle, const std::string &key,
                         int64_t generation);
    void handlePublishDiagnostics(const std::optional<JSONValue> &params, const std::shared_ptr<Handle> &handle);
    // Hands the reports waiting in the inbox to the tabs, oldest document
    // first, until pushedDeliveryBudget has passed; the inbox keeps the rest
    // for its next frame.
    void deliverPushedDiagnostics(const std::shared_ptr<Handle> &handle, DiagnosticsInbox &inbox);
    // "geterr" for `key` and then every other tracked document, on the
    // handle's bridge; nothing without one. Answers come as events.
    void requestTSServerDiagnostics(const std::shared_ptr<Handle> &handle, const std::string &key);
    // A "syntaxDiag" or "semanticDiag" event of the handle's bridge, on the
    // main thread: the channel is replaced and the merge delivered.
    void handleTSServerEvent(const std::string &event, const JSONValue &body, const std::shared_ptr<Handle> &handle);
    void applyServerDiagnostics(const std::vector<const JSONValue *> &items, const std::shared_ptr<Handle> &handle,
                                const std::string &key, const std::string &label);
    // Joined in this order, each problem (severity, range, message) once.
    static std::vector<Diagnostic> mergedChannels(const std::vector<Diagnostic> &syntax, const std::vector<Diagnostic> &semantic,
                                                  const std::vector<Diagnostic> &pull);
    // The list goes to the tabs' values in position order, merged with the
    // results each tab keeps (moved into the last tab, copied for others).
    void deliverDiagnostics(std::vector<Diagnostic> list, const std::string &key, const std::shared_ptr<Handle> &handle,
                            const std::string &label);
    void clearServerDiagnostics(const Handle &handle);

    // ---- Launch steps (any thread) ----
    // The catalog entry that really runs: TypeScript 7 and later projects
    // get the native server.
    static LSPServerKind launchedKind(const LSPServerKind &kind, const std::string &documentURL, bool runsProjectCode = true);
    static std::optional<ServerLaunch> resolveServer(const LSPServerKind &kind, const std::string &documentURL,
                                                     const std::optional<std::string> &workspaceRoot,
                                                     const LaunchEnvironment &environment);
    static std::optional<ServerLaunch> resourceServerLaunch(const LSPServerKind &kind, const std::string &documentURL,
                                                            const LaunchEnvironment &environment);
    // The first of the kind's project-code files found from `folder` up to
    // the workspace: the server would run the project's own code there.
    static std::optional<std::string> projectCodeFile(const LSPServerKind &kind, const std::string &folder,
                                                      const std::optional<std::string> &workspaceRoot);
    static LSPLaunchFailure resolutionFailure(const LSPServerKind &kind, const std::string &documentURL,
                                              const LaunchEnvironment &environment);
    // The bridge tsserver a kind with a tsserverBridge runs beside its
    // server, started with the project's TypeScript and the global plugin
    // (the project's, else the application's copy); or why it cannot run.
    // Project code is run only from folders owned by the user or root and
    // not writable by others.
    using BridgeStart = std::variant<std::shared_ptr<TSServerConnection>, LSPLaunchFailure>;
    static BridgeStart startBridge(const LSPServerKind::TSServerBridge &bridge, const std::string &documentURL,
                                   const std::string &projectRoot, const std::optional<std::string> &workspaceRoot,
                                   const LaunchEnvironment &environment);
    // The application's copy of a tsserver plugin: its package.json, when
    // readable.
    static std::optional<std::string> resourcePluginPackage(const std::string &pluginName, const LaunchEnvironment &environment);
    // The leading decimal number of a package file's "version".
    static std::optional<int> packageMajorVersion(std::string_view packageJSON);

    // The params of "initialize": exactly what this client supports.
    static JSONValue initializeParams(int32_t processId, const std::string &projectRoot, const LSPServerKind &kind);
    // "file://" and the percent-encoded folder path, ending in "/".
    static std::string folderURI(const std::string &path);
    // Sends "initialize" (30 s) on the handle's freshly attached connection;
    // the reply is handled on `replyQueue` (the main queue by default).
    static void sendInitialize(const std::shared_ptr<Handle> &handle, const std::shared_ptr<LSPConnection> &connection,
                               DispatchQueue *replyQueue = nullptr);
    // Ready (initialized sent, settings pushed, capabilities read, queue
    // flushed) or unavailable (queue dropped, server closed). Ignored when
    // the handle is gone or runs another connection by now.
    static void handleInitializeReply(const std::weak_ptr<Handle> &handle, const std::shared_ptr<LSPConnection> &connection,
                                      const LSPReply &reply);
    // What the server offers for completion and diagnostics.
    static void applyServerCapabilities(Handle &handle, const std::optional<JSONValue> &result);
    // "initialize failed: " and the failure's case (with code and message).
    static std::string initializeFailureReason(const LSPError &error);

    // A definition target. Lines and columns are 1-based; `length` counts
    // the characters of the target range on its first line (0 when the
    // range spans lines or has no end).
    struct Location {
        std::string url; // a file path
        int64_t line = 0;
        int64_t column = 0;
        int64_t length = 0;
        friend bool operator==(const Location &, const Location &) = default;
    };

    // What a diagnostic conversion needs of the server kind.
    struct DiagnosticLabels {
        std::string sourceLabel;
        std::optional<std::string> numericCodePrefix;
    };

    // The diagnostic sources that belong to language servers.
    static const std::set<std::string> &ownedSources();

    // The file path of a file: URI, percent-decoded, symbolic links
    // resolved; nothing for other schemes or malformed text.
    static std::optional<std::string> fileURL(std::string_view uri);

    static std::vector<Location> lspLocations(const JSONValue *result);
    static std::optional<Location> lspLocation(const JSONValue &object);
    static std::vector<Location> tsLocations(const JSONValue *body);
    static std::optional<Location> tsLocation(const JSONValue &span);

    static std::optional<std::string> lspHoverText(const JSONValue *result);
    static std::optional<std::string> markedStringText(const JSONValue &element);
    static std::optional<std::string> tsQuickInfoText(const JSONValue *body);

    static std::optional<Diagnostic> lspDiagnostic(const JSONValue &object, const DiagnosticLabels &kind);
    static std::optional<Diagnostic> lspDiagnostic(const JSONValue &object, const LSPServerKind &kind)
    {
        return lspDiagnostic(object, DiagnosticLabels{kind.sourceLabel, kind.numericCodePrefix});
    }
    static std::optional<std::string> lspRuleId(const std::string &prefix, const JSONValue &code);
    // A push report's document key and its items converted (those that
    // convert to nothing left out) in position order; nothing for params
    // that are no object, or lack a file URI. Pure: the connection's reader
    // runs it, so the main thread gets the list ready to show.
    static std::optional<DiagnosticsInbox::Report> pushedReport(const std::optional<JSONValue> &params,
                                                                const DiagnosticLabels &kind);
    static std::optional<Diagnostic::RelatedInfo> lspRelatedInfo(const JSONValue &object);
    static std::optional<Diagnostic> tsDiagnostic(const JSONValue &object, const DiagnosticLabels &kind);
    static std::optional<Diagnostic> tsDiagnostic(const JSONValue &object, const LSPServerKind &kind)
    {
        return tsDiagnostic(object, DiagnosticLabels{kind.sourceLabel, kind.numericCodePrefix});
    }
    static std::optional<std::string> tsRuleId(const std::string &prefix, const JSONValue &object);
    static std::optional<Diagnostic::RelatedInfo> tsRelatedInfo(const JSONValue &object);

    // The `code` as the server first sent it, from a stored rule id.
    static std::optional<std::variant<int64_t, std::string>> diagnosticCodeValue(const std::optional<std::string> &ruleId,
                                                                                 const std::optional<std::string> &prefix);
    // The 1-based tsserver (line, offset) just past the end of `text`. Every
    // LF starts a line, the LF of a CR LF too, as tsserver counts them.
    static std::pair<int64_t, int64_t> tsEndPosition(std::string_view text);

    // ---- tsserver bridge ----
    // A "tsserver/request" notification of the handle's server: run on the
    // bridge (30 s) and answered with "tsserver/response" on the server's
    // connection of the moment; answered at once with null when the handle
    // has no bridge; dropped when malformed or without a connection.
    void forwardTSServerRequest(const std::optional<JSONValue> &params, const std::shared_ptr<Handle> &handle);
    // Any thread: notifies [[id, body]] (null for a missing body).
    static void sendTSServerResponse(const std::optional<JSONValue> &body, const std::shared_ptr<LSPConnection> &connection,
                                     int64_t id);
    // Once, after a bridge's server was attached: "open" for every tracked
    // document, then one "geterr" naming them all.
    void primeBridge(const std::shared_ptr<Handle> &handle);
    // The bridge of a handle ended by itself: the whole handle fails.
    void bridgeClosed(const std::shared_ptr<Handle> &handle, const std::shared_ptr<TSServerConnection> &bridge);

    // ---- Language features (main thread) ----
    // Each question goes to the server of the handle tracking the document.
    // Every completion is called exactly once, on the main thread: at once
    // when there is nothing to ask (no ready handle), otherwise with the
    // decoded answer, or the empty value after a failure, a time-out
    // (featureTimeout) or an undecodable answer.
    static constexpr std::chrono::milliseconds featureTimeout{5000};
    using CompletionList = std::pair<std::optional<std::vector<LSPCompletionItem>>, bool>; // items, incomplete

    // What a question sends: the LSP method and params, and the tsserver
    // command and arguments the bridge asks instead (no arguments: the
    // question never goes to tsserver).
    struct FeatureRequest {
        std::string method;
        JSONValue params;
        std::string tsserverCommand;
        std::optional<JSONValue> tsserverArguments;
    };
    // The characters that open completion in documents tsserver serves, in order.
    static const std::vector<std::string> &tsserverTriggerCharacters();
    // `line` and `character` are 0-based, characters in the units the
    // editor and the server share; `triggerCharacter` is the typed
    // character that opened completion (nothing when invoked).
    static FeatureRequest completionRequest(const std::string &url, int64_t line, int64_t character,
                                            const std::optional<std::string> &triggerCharacter);
    static FeatureRequest hoverRequest(const std::string &url, int64_t line, int64_t character);
    static FeatureRequest definitionRequest(const std::string &url, int64_t line, int64_t character);
    // Quick fixes for one diagnostic (1-based lines and columns), with the
    // code as the server sent it (`numericCodePrefix` of its kind).
    static FeatureRequest codeActionRequest(const std::string &url, const Diagnostic &diagnostic,
                                            const std::optional<std::string> &numericCodePrefix);

    // The server first sees `text` (any pending change is sent at once).
    void requestCompletion(const std::string &url, const std::string &text, int64_t line, int64_t character,
                           const std::optional<std::string> &triggerCharacter, std::function<void(CompletionList)> completion);
    // The same for the text `read` gives, read on a worker only once a
    // server is ready for the document: a key asking for completion in a
    // large document copies nothing on the main thread.
    void requestCompletion(const std::string &url, TextReader read, int64_t line, int64_t character,
                           const std::optional<std::string> &triggerCharacter, std::function<void(CompletionList)> completion);
    void resolveCompletion(const LSPCompletionItem &item, const std::string &url, int64_t line, int64_t character,
                           std::function<void(LSPCompletionItem::Details)> completion);
    std::vector<std::string> completionTriggerCharacters(const std::string &url) const;
    void requestHover(const std::string &url, int64_t line, int64_t character,
                      std::function<void(std::optional<std::string>)> completion);
    void requestDefinition(const std::string &url, int64_t line, int64_t character,
                           std::function<void(std::vector<Location>)> completion);
    // A diagnostic that carries its own actions is answered with them; the
    // server first sees `text`.
    void requestCodeActions(const std::string &url, const std::string &text, const Diagnostic &diagnostic,
                            std::function<void(std::vector<LSPCodeAction>)> completion);

    // ---- Commands the servers run ----
    // The executeCommandProvider commands of initialize's capabilities.
    static std::set<std::string> executeCommandsOffered(const JSONValue &capabilities);
    // Runs a code action's command on the server of the document (one that
    // named it among its commands); the completion hears, on the main
    // thread, whether the server took it. The edits it makes come back as
    // workspace/applyEdit requests.
    void executeCommand(const std::string &url, const LSPCodeAction::Command &command, std::function<void(bool)> completion);
    // A chosen code action of a document's server: its edits through
    // applyFileEdits, then its command, if any; `completion` hears on the
    // main thread whether both went through.
    void applyCodeAction(const std::string &url, const LSPCodeAction &action, std::function<void(bool)> completion);
    // A server's workspace/applyEdit: its edit, with `documentChanges`
    // preferred over `changes`, goes to applyFileEdits; the answer says
    // whether it was applied (and why not).
    JSONValue applyWorkspaceEdit(const std::optional<JSONValue> &params);
    // Hands the connection's workspace/applyEdit requests to the main
    // thread, answering each once.
    void takeServerRequests(const std::shared_ptr<LSPConnection> &connection);

    // ---- Workspace trust ----
    // With a store, a workspace's own code runs only once the user trusted
    // it; without one (a host that keeps no trust record) it runs as found,
    // within the ownership checks.
    void setWorkspaceTrust(std::shared_ptr<WorkspaceTrustStore> store);
    const std::shared_ptr<WorkspaceTrustStore> &workspaceTrust() const { return m_trust; }
    // Asked on the main thread, at most once per workspace and run, when a
    // launch left out project code of a workspace never decided on. The
    // answer comes back through workspaceTrustDecided().
    std::function<void(const std::string &workspace)> askWorkspaceTrust;
    // Records the user's answer; a trusted workspace's servers start again
    // with its own code. Fails when the record cannot be written (the
    // answer still holds for this run).
    Result<void> workspaceTrustDecided(const std::string &workspace, bool trusted);
    // Asks about a workspace never decided on, at most once per run (the
    // window's other users of project code, formatting among them).
    void askWorkspaceTrustOnce(const std::string &workspace);
    // Told of every decision, after the servers restarted.
    std::vector<std::function<void(const std::string &workspace)>> workspaceTrustChangedHandlers;
    // The workspace whose trust covers a project: the window's workspace
    // root, or without one the project root itself.
    std::string trustScope(const std::string &projectRoot) const;

    // ---- Running servers ----
    // The status pill's restart: every handle of the entry (or, for an id
    // without U+0000, of the whole kind) stops and is forgotten; the open
    // documents of the kind are opened again, or without any the servers
    // start again for the documents they last served.
    void restart(const std::string &entryID);
    // Files changed in the folder: a server that was missing there (or the
    // project's package it needs) and is found now starts, on a fresh
    // handle, for the documents it failed for.
    void folderFilesChanged();
    // A command that needs the file's server and finds none running: the
    // status entry says why, also when the failure was kept quiet at
    // launch. False when the file has no failed server to tell of.
    bool showWhyUnavailable(const std::string &url);
    // After a restore: starts the servers of the given documents (those of
    // tabs not loaded yet) ahead of their first open, at most
    // maxPrewarmHandles of them; running servers only count as used now.
    // Nothing is opened on them.
    static constexpr size_t maxPrewarmHandles = 2;
    void prewarm(const std::vector<std::string> &urls);
    // The status entry of the server that serves a file.
    std::optional<LSPStatusStore::Entry> statusEntry(const std::optional<std::string> &fileURL) const;
    // The entry's project as the status detail shows it: relative to the
    // workspace, nothing for the workspace itself.
    std::optional<std::string> projectLabel(const LSPStatusStore::Entry &entry) const;

private:
    struct LaunchResult;
    LSPState(Clock *clock, DispatchQueue *launchQueue);
    double now() const;
    std::optional<LSPStatusStore::Entry> statusEntry(const Handle &handle) const;
    LSPStatusStore::Entry freshEntry(const Handle &handle, LSPStatusStore::Phase phase) const;
    // The handle's entry moved to starting, with the last failure's details cleared.
    LSPStatusStore::Entry startingEntry(const Handle &handle) const;
    void movePhase(LSPStatusStore::Entry &entry, LSPStatusStore::Phase phase) const;
    void enforceHandleCap(size_t max);
    void scheduleIdleSweep();
    void launchEnded(const std::string &key, const std::shared_ptr<Handle> &handle, LaunchResult result);
    void attach(const std::shared_ptr<Handle> &handle, const std::shared_ptr<LSPConnection> &connection,
                const std::shared_ptr<TSServerConnection> &bridge, const ServerLaunch &launch);
    // Mirrors a document to the handle's bridge: "open", "change" (the
    // whole old text replaced) or "close"; then "geterr" after the first
    // two. Nothing without a bridge.
    void bridgeOpen(const std::shared_ptr<Handle> &handle, const std::string &documentKey, const std::string &text);
    void bridgeChange(const std::shared_ptr<Handle> &handle, const std::string &documentKey, const std::string &oldText,
                      const std::string &text);
    void bridgeClose(const std::shared_ptr<Handle> &handle, const std::string &documentKey);
    void handshakeEnded(const std::shared_ptr<Handle> &handle);
    void serverExited(const std::shared_ptr<Handle> &handle, const std::shared_ptr<LSPConnection> &connection);
    void sendDidOpen(const std::shared_ptr<Handle> &handle, const std::string &documentKey);
    void sendDidClose(const std::shared_ptr<Handle> &handle, const std::string &uri);
    void cancelDebounce(const std::string &documentKey);
    // Reads the document's text through `read` on a worker and, on the
    // main thread, sends it when it differs from what the server has and
    // nothing was sent since the read began; then runs `then` (when given),
    // sent or not.
    void sendReadChange(const std::shared_ptr<Handle> &handle, const std::string &url, TextReader read,
                        std::function<void(LSPState &, const std::shared_ptr<Handle> &)> then);
    // Runs `due` once the document's edits have paused for
    // changeDebounceDelay (a later call for the document replaces it).
    void debounceChange(const std::string &url, std::function<void(LSPState &, const std::shared_ptr<Handle> &)> due);
    void sendPullRequest(const std::shared_ptr<Handle> &handle, const std::string &uri, const std::string &key,
                         int64_t generation);

    // A document opened on the handle's bridge only, not on its server.
    bool servedThroughBridge(const Handle &handle, const std::string &url) const;
    template<typename Value>
    void askServer(const std::shared_ptr<Handle> &handle, FeatureRequest request,
                   std::optional<Value> (*decode)(const JSONValue *), std::optional<Value> (*decodeBridge)(const JSONValue *),
                   Value empty, std::function<void(Value)> completion, const std::string &url);

    Clock *m_clock;
    DispatchQueue *m_launchQueue;
    LSPStatusStore m_status;
    std::optional<std::string> m_root;
    std::map<std::string, std::shared_ptr<Handle>> m_handles;
    bool m_idleSweepScheduled = false;
    std::shared_ptr<WorkItem> m_idleSweep;
    std::map<std::string, std::shared_ptr<WorkItem>> m_changeDebounce; // by document key
    // Bumped by every change sent and every read started, by document key:
    // a worker's read lands only when nothing was sent after it started.
    std::map<std::string, uint64_t> m_changeReads;
    LaunchEnvironment m_launchEnvironment;
    std::shared_ptr<WorkspaceTrustStore> m_trust;
    std::set<std::string> m_trustAsked; // workspaces asked this run
};

} // namespace tamb
