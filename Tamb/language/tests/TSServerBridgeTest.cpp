// The tsserver bridge through the manager: a Glint project planted in a
// temp folder, whose language server is the node stand-in
// (testdata/lsp-stand-in.js) and whose tsserver is the stand-in tsserver or,
// when installed, the real one.

#include "language/LSPState.h"
#include "language/ProjectWalk.h"
#include "language/TSServerConnection.h"
#include "language/tests/LSPStandIn.h"
#include "language/tests/TSServerTestSupport.h"
#include "language/tests/LSPStateServers.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

namespace tamb {

namespace tsserver_bridge_test {

using namespace lspstandin;
using namespace tsserver_testing;
namespace fs = std::filesystem;

// Gives each test its own project folder and a state that launches real processes for it. The
// processes write what they receive to files in the project, and the tests poll those files with
// runUntil. Delays and time-outs run on a manual clock, so they pass when a test advances it.
class GlintProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = nodeExecutable();
        ASSERT_TRUE(node) << "node is part of the test setup";
        // Symbolic links are resolved because the tests compare paths built from `root`, as text,
        // with the paths the servers receive.
        root = fs::canonical(testing::makeTemporaryFolder("glint")).string();
        state = lspstandin::stateLaunchingServers(node, clock, timers);
        // Each path has exactly one slot, made of a reader and a writer over `tabs`. A path that
        // has received nothing yet reads as nothing, not as an empty result.
        state->tabsForURL = [this](const std::string &path) {
            return std::vector<LSPState::DiagnosticsSlot>{{[this, path]() -> std::optional<DocumentDiagnostics> {
                                                               const auto found = tabs.find(path);
                                                               return found == tabs.end() ? std::nullopt : std::optional(found->second);
                                                           },
                                                           [this, path](DocumentDiagnostics value) { tabs[path] = std::move(value); }}};
        };
        state->setRoot(root);
    }

    void TearDown() override
    {
        // Googletest runs TearDown even when an assertion stopped SetUp, in which case no state
        // was created.
        if (!state) return;
        lspstandin::shutDownServers(*state, &clock, std::chrono::seconds(20));
    }

    // The stand-in as the project's glint-language-server (recording into
    // received.jsonl of the project), the probe package, the plugin, and
    // a tsserver: the stand-in, or the real typescript package.
    void plantGlint(bool realTypeScript = false)
    {
        // `exec` replaces the shell with node, so the process the connection knows, and which the
        // tests watch, is the server itself. "$PWD" is left for the shell to expand at launch,
        // which puts the recording into the folder the server is started in.
        writeProjectFile(root + "/node_modules/.bin/glint-language-server",
                         "#!/bin/sh\nexec '" + *node + "' '" + testing::sourceDir() +
                             "/Tamb/language/tests/testdata/lsp-stand-in.js' \"$PWD/received.jsonl\"\n",
                         true);
        writeProjectFile(root + "/node_modules/@glint/ember-tsc/package.json", R"({"name":"@glint/ember-tsc","version":"1.0.0"})");
        writeNoOpPlugin(root, "@glint/tsserver-plugin");
        if (realTypeScript) {
            // Dereferences without a check: a caller asking for the real package has to make sure
            // first that it is installed.
            fs::create_directory_symlink(*realTypeScriptPackage(), root + "/node_modules/typescript");
        } else {
            writeProjectFile(root + "/node_modules/typescript/lib/tsserver.js", "require('" + standInScript() + "');\n");
        }
    }

    // Null as long as no handle is registered. It is looked up anew on each call because a restart
    // puts another handle under the same key.
    std::shared_ptr<LSPState::Handle> glintHandle() const
    {
        const auto found = state->handles().find(LSPState::handleKey("glint", root));
        return found == state->handles().end() ? nullptr : found->second;
    }
    // Requires the bridge as well as the server. A test in which the bridge cannot start has to
    // wait for `ready` alone.
    bool glintReady() const
    {
        const auto handle = glintHandle();
        return handle && handle->ready && handle->tsserver;
    }

    // Parses the bridge's whole recording again on each call, so a caller can poll it and see it
    // grow.
    std::vector<JSONValue> bridgeReceived() const
    {
        std::vector<JSONValue> messages;
        for (const std::string &line : receivedLines(root)) messages.push_back(JSONValue::parse(line));
        return messages;
    }
    // A line without a command, such as the note about closed input, becomes "-" and so keeps its
    // place in the order.
    std::vector<std::string> bridgeCommands() const
    {
        std::vector<std::string> commands;
        for (const JSONValue &message : bridgeReceived()) commands.push_back(message.string("command").value_or("-"));
        return commands;
    }
    std::vector<JSONValue> serverReceived(const std::string &folder) const
    {
        std::vector<JSONValue> messages;
        // When the server has not written its file yet, the stream fails to open and the list is
        // simply empty, which suits polling.
        std::ifstream in(folder + "/received.jsonl");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) messages.push_back(JSONValue::parse(line));
        return messages;
    }
    // The "tsserver/response" params the language server received.
    std::vector<JSONValue> responses(const std::string &folder) const
    {
        std::vector<JSONValue> list;
        for (const JSONValue &message : serverReceived(folder))
            if (message.string("method") == "tsserver/response") list.push_back(*message.find("params"));
        return list;
    }
    // Has the language server send "tsserver/request" with `params`.
    static void tellRequest(const std::shared_ptr<LSPState::Handle> &handle, JSONValue params)
    {
        handle->connection->request("tell", JSONValue::object({{"method", "tsserver/request"}, {"params", std::move(params)}}),
                                    std::nullopt, [](const LSPReply &) {});
    }

    std::optional<std::string> node;
    std::string root;
    // Time stands still until a test advances it, so a debounce or time-out fires at a chosen
    // point.
    ManualClock clock;
    ImmediateQueue timers;
    std::shared_ptr<LSPState> state;
    // The latest diagnostics stored for each path, written through the slot made in SetUp.
    std::map<std::string, DocumentDiagnostics> tabs;
};

TEST_F(GlintProject, DocumentsTrackedBeforeTheBridgeArePrimedThenMirrored)
{
    plantGlint();
    const std::string x = root + "/x.gts", y = root + "/y.gts";
    // Both documents are opened before the bridge exists, so it has to be told about them once it
    // is up.
    state->openDocument(x, "let bad = 1;\n");
    state->openDocument(y, "ab\nc");
    ASSERT_TRUE(runUntil([&] { return glintReady() && bridgeReceived().size() >= 3; }));
    const auto primed = bridgeReceived();
    // The documents arrive in the order they were opened, followed by one geterr for both rather
    // than one each.
    ASSERT_EQ(bridgeCommands(), (std::vector<std::string>{"open", "open", "geterr"}));
    EXPECT_EQ(*primed[0].find("arguments"), JSONValue::object({{"file", x}, {"fileContent", "let bad = 1;\n"}, {"projectRootPath", root}}));
    EXPECT_EQ(*primed[1].find("arguments"), JSONValue::object({{"file", y}, {"fileContent", "ab\nc"}, {"projectRootPath", root}}));
    EXPECT_EQ(*primed[2].find("arguments"), JSONValue::object({{"files", JSONValue::array({x, y})}, {"delay", 0}}));

    // The bridge's semanticDiag reaches the tab, as the kind's problem.
    ASSERT_TRUE(runUntil([&] { return tabs.contains(x) && !tabs[x].results.empty(); }));
    EXPECT_EQ(tabs[x].results.at(0).message, "bad here");
    EXPECT_EQ(tabs[x].results.at(0).source, "glint");
    EXPECT_EQ(tabs[x].results.at(0).ruleId, "TS2304");
    // The diagnostics carry the text they were made for, which tells a result for old text from
    // one for new text.
    EXPECT_EQ(tabs[x].textValue(), "let bad = 1;\n");
    const auto handle = glintHandle();
    EXPECT_TRUE(handle->timings.bridgeRunning);

    // A change replaces the whole old text, whose end is 2:2; then geterr
    // names the changed document first. A close follows.
    state->documentChanged(y, "abc bad");
    // The change is held back for this delay; without the advance the manual clock would never let
    // it go.
    clock.advance(LSPState::changeDebounceDelay);
    state->closeDocument(x);
    ASSERT_TRUE(runUntil([&] { return bridgeReceived().size() >= 6; }));
    const auto later = bridgeReceived();
    EXPECT_EQ(bridgeCommands(), (std::vector<std::string>{"open", "open", "geterr", "change", "geterr", "close"}));
    // tsserver counts lines and offsets from 1. In "ab\nc" the letter c is at 2:1, so the end of
    // the text just after it is 2:2.
    EXPECT_EQ(*later[3].find("arguments"), JSONValue::object({{"file", y}, {"line", 1}, {"offset", 1}, {"endLine", 2},
                                                              {"endOffset", 2}, {"insertString", "abc bad"}}));
    // x is still listed because this request goes out before the close does.
    EXPECT_EQ(*later[4].find("arguments"), JSONValue::object({{"files", JSONValue::array({y, x})}, {"delay", 0}}));
    EXPECT_EQ(*later[5].find("arguments"), JSONValue::object({{"file", x}}));
    ASSERT_TRUE(runUntil([&] { return tabs.contains(y) && !tabs[y].results.empty(); }));
    // "bad" starts after the four characters "abc ", and columns count from 1.
    EXPECT_EQ(tabs[y].results.at(0).column, 5);
    // The stand-in tsserver's copy came out right (it complains otherwise).
    EXPECT_TRUE(state->status().entry(LSPState::handleKey("glint", root))->log.empty());

    // The language server saw its own messages, in order.
    const auto documentMethods = [&] {
        // Keeps the open, change and close notifications and drops everything else the server
        // received, such as its start-up messages.
        std::vector<std::string> methods;
        for (const JSONValue &message : serverReceived(root))
            if (const auto method = message.string("method"); method && method->starts_with("textDocument/did")) methods.push_back(*method);
        return methods;
    };
    ASSERT_TRUE(runUntil([&] { return documentMethods().size() >= 4; }));
    EXPECT_EQ(documentMethods(), (std::vector<std::string>{"textDocument/didOpen", "textDocument/didOpen", "textDocument/didChange",
                                                 "textDocument/didClose"}));
}

TEST_F(GlintProject, ANewBridgeWithoutDocumentsHearsNothing)
{
    plantGlint();
    // Starts the servers for a path without opening it as a document, so there is nothing to prime
    // the bridge with.
    state->prewarm({root + "/x.gts"});
    ASSERT_TRUE(runUntil([&] { return glintReady(); }));
    // Guards `answered`, as the reply may be delivered on another thread than the one polling it.
    std::mutex lock;
    bool answered = false;
    // The echo serves as a marker. Messages are recorded in the order they arrive, so anything
    // sent to the bridge at its start would stand before it in the list.
    glintHandle()->tsserver->request("echo", JSONValue::object(), std::nullopt, [&](std::optional<JSONValue>) {
        std::lock_guard guard(lock);
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard guard(lock);
        return answered;
    }));
    EXPECT_EQ(bridgeCommands(), (std::vector<std::string>{"echo"}));
}

TEST_F(GlintProject, ForwardedRequestsGetExactlyOneAnswerEach)
{
    plantGlint();
    state->openDocument(root + "/x.gts", "let x = 1;\n");
    ASSERT_TRUE(runUntil([&] { return glintReady(); }));
    const auto handle = glintHandle();
    // Created before the requests so that it is there to catch the time-out message.
    LogLines log;
    struct Row {
        const char *params;
        std::optional<int64_t> answeredID; // nothing: no answer at all
        const char *body;
    };
    // A request is an ID, a command and optional arguments, bare or wrapped in one more array.
    // With an integer ID and a text command it is answered even when tsserver fails; in any other
    // shape it gets no answer.
    const Row rows[] = {
        {R"([[7, "echo", {"a": 1}]])", 7, R"({"a":1})"},  // the triple wrapped in an array
        {R"([8, "echo"])", 8, "null"},                    // no arguments: null is sent, and null comes back
        {R"([9, "echo", {"b": 2}, "ignored"])", 9, R"({"b":2})"},
        {R"([11, "fail", {}])", 11, "null"},              // "success": false
        {R"([12, "nobody"])", 12, "null"},                // no body
        {R"(["13", "echo"])", std::nullopt, ""},          // a text id, even of digits
        {R"([14])", std::nullopt, ""},                    // an id alone
        {R"([15, 3])", std::nullopt, ""},                 // a command that is no text
        {R"({"id": 16})", std::nullopt, ""},              // no array
        {R"([17.5, "echo"])", std::nullopt, ""},          // no integer
    };
    for (const Row &row : rows) tellRequest(handle, JSONValue::parse(row.params));
    tellRequest(handle, JSONValue::parse(R"([20, "silent", {}])"));
    // Forwarded on this (the main) thread: once the bridge has the last
    // request, its time-out is armed.
    ASSERT_TRUE(runUntil([&] {
        const auto commands = bridgeCommands();
        // Five is the number of rows with an answer: 7, 8, 9, 11 and 12. Waiting for them first
        // keeps the time-out below from hitting a request that is still on its way.
        return responses(root).size() >= 5 && std::find(commands.begin(), commands.end(), "silent") != commands.end();
    }));
    clock.advance(LSPState::tsserverRequestTimeout);
    ASSERT_TRUE(runUntil([&] { return responses(root).size() >= 6; }));
    EXPECT_TRUE(log.contains("tsserver silent timed out after 30s"));

    std::map<int64_t, JSONValue> answered;
    for (const JSONValue &params : responses(root)) {
        // Each answer's params have the form [[id, body]], one pair inside an outer array.
        ASSERT_TRUE(params.isArray() && params.asArray()->size() == 1 && params.asArray()->at(0).isArray()) << params.serialize();
        const auto &pair = *params.asArray()->at(0).asArray();
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_FALSE(answered.contains(*pair[0].asInteger())) << "answered twice: " << params.serialize();
        answered[*pair[0].asInteger()] = pair[1];
    }
    for (const Row &row : rows) {
        if (!row.answeredID) continue;
        ASSERT_TRUE(answered.contains(*row.answeredID)) << row.params;
        EXPECT_EQ(answered[*row.answeredID], JSONValue::parse(row.body)) << row.params;
    }
    // A request that timed out is answered with null, so the language server is not left waiting
    // for it.
    EXPECT_EQ(answered[20], JSONValue());
    // The five answered rows and the silent request. An answer to any malformed row would raise
    // this number.
    EXPECT_EQ(answered.size(), 6u);
    // What the bridge was asked: the commands with their arguments.
    std::vector<std::pair<std::string, JSONValue>> asked;
    // The open and geterr messages come from the tracked document, not from forwarded requests.
    for (const JSONValue &message : bridgeReceived())
        if (const auto command = message.string("command"); command != "open" && command != "geterr")
            asked.emplace_back(*command, *message.find("arguments"));
    // The malformed rows are absent, so they were dropped before reaching the bridge. The fourth
    // element of request 9 is gone too, and missing arguments were sent as null.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, JSONValue>>{{"echo", JSONValue::parse(R"({"a":1})")},
                                                                    {"echo", JSONValue()},
                                                                    {"echo", JSONValue::parse(R"({"b":2})")},
                                                                    {"fail", JSONValue::object()},
                                                                    {"nobody", JSONValue()},
                                                                    {"silent", JSONValue::object()}}));
}

TEST_F(GlintProject, KilledBridgeTakesItsServerDown)
{
    plantGlint();
    const std::string x = root + "/x.gts";
    state->openDocument(x, "let bad = 1;\n");
    // Waits for a problem to show in the tab, so that its disappearance after the kill can be
    // observed.
    ASSERT_TRUE(runUntil([&] { return glintReady() && tabs.contains(x) && !tabs[x].results.empty(); }));
    const auto handle = glintHandle();
    const std::string id = LSPState::handleKey("glint", root);

    // Error output: only the first line of a chunk carries the prefix.
    handle->tsserver->request("stderr", JSONValue::object({{"text", "one\ntwo\nthree\n"}}), std::nullopt, [](std::optional<JSONValue>) {});
    // The line break at the end of the chunk adds no empty fourth line.
    ASSERT_TRUE(runUntil([&] { return state->status().entry(id)->log.size() == 3; }));
    EXPECT_EQ(state->status().entry(id)->log, (std::vector<std::string>{"tsserver: one", "two", "three"}));

    // Both process IDs are taken before the kill, because the handle lets go of the server and the
    // bridge when it fails.
    const pid_t server = handle->connection->processIdentifier();
    const pid_t bridge = handle->tsserver->processIdentifier();
    ::kill(bridge, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return state->status().entry(id)->phase == LSPStatusStore::Phase::Failed; }));
    EXPECT_EQ(state->status().entry(id)->reason, "bridge `tsserver` exited");
    EXPECT_TRUE(handle->unavailable);
    // The server goes along with its bridge: the handle keeps neither, and the problems they
    // reported leave the tab.
    EXPECT_FALSE(handle->tsserver);
    EXPECT_FALSE(handle->connection);
    EXPECT_TRUE(tabs[x].results.empty());
    // Adds up the wait for a shutdown reply, the delay before terminating and the grace before
    // killing, so every stage of ending the server has come due.
    clock.advance(LSPState::shutdownTimeout + LSPConnection::terminateDelay + LSPConnection::killGrace);
    EXPECT_TRUE(runUntil([&] { return processGone(server) && processGone(bridge); }));
}

TEST_F(GlintProject, EmptyServerAnswersFallBackToTheBridge)
{
    plantGlint();
    // The language server answers these requests, but with nothing in them. Whatever arrives below
    // must therefore come from the bridge.
    writeProjectFile(root + "/replies.json", R"({"textDocument/hover": {"result": null},
                                                "textDocument/completion": {"result": []},
                                                "textDocument/definition": {"result": []},
                                                "textDocument/codeAction": {"result": []}})");
    // The bridge fails for "definition", so there both sources are empty and the caller must still
    // get an answer, an empty list.
    writeProjectFile(root + "/tsserver-replies.json",
                     R"({"quickinfo": {"body": {"kind": "const", "displayString": "const x: number", "documentation": ""}},
                         "completionInfo": {"body": {"isIncomplete": false, "entries": [{"name": "toFixed", "kind": "method", "sortText": "11"}]}},
                         "completionEntryDetails": {"body": [{"name": "toFixed", "displayParts": [{"text": "toFixed(): string"}],
                                                               "documentation": [{"text": "Formats."}]}]},
                         "definition": {"success": false},
                         "getCodeFixes": {"body": [{"fixName": "import", "description": "Add import", "changes": [
                             {"fileName": "/p/x.gts", "textChanges": [{"start": {"line": 1, "offset": 1}, "end": {"line": 1, "offset": 1},
                                                                       "newText": "import x;\n"}]}]}]}})");
    const std::string x = root + "/x.gts";
    state->openDocument(x, "const x = 1;\nx.\n");
    ASSERT_TRUE(runUntil([&] { return glintReady(); }));

    // Two levels of optional: the outer one says that the callback has run, the inner one is the
    // hover text or its absence.
    std::optional<std::optional<std::string>> hover;
    state->requestHover(x, 0, 6, [&](std::optional<std::string> text) { hover = std::move(text); });
    std::optional<LSPState::CompletionList> completion;
    state->requestCompletion(x, "const x = 1;\nx.\n", 1, 2, ".", [&](LSPState::CompletionList list) { completion = std::move(list); });
    std::optional<std::vector<LSPState::Location>> definition;
    state->requestDefinition(x, 1, 0, [&](std::vector<LSPState::Location> list) { definition = std::move(list); });
    ASSERT_TRUE(runUntil([&] { return hover && completion && definition; }));
    ASSERT_TRUE(*hover);
    EXPECT_NE((*hover)->find("const x: number"), std::string::npos);
    ASSERT_TRUE(completion->first && completion->first->size() == 1);
    // Copied out of the list because it is handed back later to resolve its details.
    const LSPCompletionItem item = completion->first->at(0);
    // Keeps the name tsserver used for the entry; the request for details names the entry by it.
    EXPECT_EQ(item.tsEntryName, "toFixed");
    EXPECT_TRUE(definition->empty());

    std::optional<LSPCompletionItem::Details> details;
    // The list carried no signature or documentation. They are fetched for the one item, with the
    // display parts becoming the first half and the documentation the second.
    state->resolveCompletion(item, x, 1, 2, [&](LSPCompletionItem::Details value) { details = std::move(value); });
    ASSERT_TRUE(runUntil([&] { return details.has_value(); }));
    EXPECT_EQ(details->first, "toFixed(): string");
    EXPECT_EQ(details->second, "Formats.");
    // The stand-in server offers no trigger characters: the bridge's apply.
    EXPECT_EQ(state->completionTriggerCharacters(x), LSPState::tsserverTriggerCharacters());

    // Quick fixes: a numbered code reaches tsserver after the empty
    // answer; a named rule never does.
    Diagnostic numbered;
    numbered.line = 2;
    numbered.column = 1;
    numbered.ruleId = "TS2304";
    numbered.message = "Cannot find name";
    // The same place and message, so the rule's name is the one difference between the two
    // requests.
    Diagnostic named = numbered;
    named.ruleId = "no-undef";
    std::optional<std::vector<LSPCodeAction>> fixes, namedFixes;
    state->requestCodeActions(x, "const x = 1;\nx.\n", numbered, [&](std::vector<LSPCodeAction> list) { fixes = std::move(list); });
    state->requestCodeActions(x, "const x = 1;\nx.\n", named, [&](std::vector<LSPCodeAction> list) { namedFixes = std::move(list); });
    ASSERT_TRUE(runUntil([&] { return fixes && namedFixes; }));
    ASSERT_EQ(fixes->size(), 1u);
    EXPECT_EQ(fixes->at(0).title, "Add import");
    EXPECT_TRUE(namedFixes->empty());

    // Holds the last arguments for each command; the counter beside it tells whether a command was
    // sent more than once.
    std::map<std::string, JSONValue> asked;
    std::map<std::string, int> times;
    for (const JSONValue &message : bridgeReceived()) {
        asked[message.string("command").value_or("-")] = *message.find("arguments");
        ++times[message.string("command").value_or("-")];
    }
    // "TS2304" is sent as the number 2304, and the range is empty: it starts and ends at the place
    // of the diagnostic.
    EXPECT_EQ(asked["getCodeFixes"], JSONValue::parse(R"({"file":")" + x + R"(","startLine":2,"startOffset":1,"endLine":2,"endOffset":1,"errorCodes":[2304]})"));
    // Two code action requests were made but one reached the bridge, the one with the numbered
    // code.
    EXPECT_EQ(times["getCodeFixes"], 1);
    EXPECT_EQ(asked["quickinfo"], JSONValue::object({{"file", x}, {"line", 1}, {"offset", 7}}));
    EXPECT_EQ(asked["completionInfo"].string("triggerCharacter"), ".");
    EXPECT_EQ(asked["completionEntryDetails"], JSONValue::parse(R"({"file":")" + x + R"(","line":2,"offset":3,"entryNames":["toFixed"]})"));
}

TEST_F(GlintProject, TypeScriptFilesWhoseServerFailedAreServedByTheBridgeAlone)
{
    plantGlint();
    writeProjectFile(root + "/tsserver-replies.json", R"({"quickinfo": {"body": {"kind": "let", "displayString": "let t: string"}}})");
    const std::string first = root + "/first.ts", ts = root + "/t.ts";
    // Nothing runs TypeScript's own server here: its handle fails.
    state->openDocument(first, "let f = 1;\n");
    const std::string typescriptID = LSPState::handleKey("typescript", root);
    // The failure has to be known before the next file is opened, since that is what sends the
    // file to the Glint handle.
    ASSERT_TRUE(runUntil([&] {
        const auto entry = state->status().entry(typescriptID);
        return entry && entry->phase == LSPStatusStore::Phase::Failed;
    }));
    state->openDocument(ts, "let t = 'bad';\n");
    ASSERT_TRUE(runUntil([&] { return glintReady(); }));
    // Two things are kept apart: the handle that serves the file is Glint's, while the file's own
    // kind remains TypeScript.
    ASSERT_EQ(state->trackingHandle(ts), glintHandle());
    EXPECT_EQ(state->trackedKind(ts)->id, "typescript");
    ASSERT_TRUE(runUntil([&] { return tabs.contains(ts) && !tabs[ts].results.empty(); }));
    // Converted as its own kind's problem.
    EXPECT_EQ(tabs[ts].results.at(0).source, LSPServerKind::typescript().sourceLabel);

    std::optional<std::optional<std::string>> hover;
    state->requestHover(ts, 0, 4, [&](std::optional<std::string> text) { hover = std::move(text); });
    ASSERT_TRUE(runUntil([&] { return hover.has_value(); }));
    ASSERT_TRUE(*hover);
    EXPECT_NE((*hover)->find("let t: string"), std::string::npos);
    EXPECT_EQ(state->completionTriggerCharacters(ts), LSPState::tsserverTriggerCharacters());
    // A named rule has nobody to ask: answered at once.
    Diagnostic named;
    named.ruleId = "no-undef";
    // Checked right after the call, without runUntil, so the callback has to run before
    // requestCodeActions returns.
    bool answered = false;
    state->requestCodeActions(ts, "let t = 'bad';\n", named, [&](std::vector<LSPCodeAction> list) {
        answered = true;
        EXPECT_TRUE(list.empty());
    });
    EXPECT_TRUE(answered);
    state->closeDocument(ts);
    // The size is tested first because back() on an empty list is undefined.
    ASSERT_TRUE(runUntil([&] { return bridgeCommands().size() >= 1 && bridgeCommands().back() == "close"; }));
    // The language server never heard of the TypeScript file, nor its hover.
    for (const JSONValue &message : serverReceived(root)) {
        // Every message is searched as text, so a mention of the file in any field would be
        // noticed, not just in an open or a close.
        EXPECT_EQ(message.serialize().find("t.ts"), std::string::npos) << message.serialize();
        EXPECT_NE(message.string("method"), "textDocument/hover");
    }
}

TEST_F(GlintProject, ARestartDuringTheLaunchClosesWhatTheOldLaunchStarted)
{
    plantGlint();
    state->openDocument(root + "/x.gts", "let x = 1;\n");
    // Taken while the launch is still under way, so that its later state can be checked after the
    // restart has replaced it.
    const auto first = glintHandle();
    // Before the launch's ending reaches this thread.
    state->restart("glint");
    ASSERT_TRUE(runUntil([&] { return glintReady(); }));
    // The restart makes a new handle rather than reusing the old one. The old handle must not
    // receive the processes of its late launch, or they would go on running unnoticed.
    EXPECT_NE(glintHandle(), first);
    EXPECT_FALSE(first->connection);
    EXPECT_FALSE(first->tsserver);
    // The old server and bridge saw the end of their input.
    ASSERT_TRUE(runUntil([&] {
        // The bridge notes closed input as a line of its own, the server as an event. Both
        // recordings lie in the same project, and waiting for these notes shows that the old
        // processes were let go.
        const auto lines = receivedLines(root);
        return std::find(lines.begin(), lines.end(), R"({"stdinClosed":true})") != lines.end();
    }));
    ASSERT_TRUE(runUntil([&] {
        for (const JSONValue &message : serverReceived(root))
            if (message.string("event") == "stdinClosed") return true;
        return false;
    }));
}

TEST_F(GlintProject, BridgeFailures)
{
    const std::string document = root + "/x.gts";
    // Calls startBridge directly, without a state or a language server in between, so that each
    // reason for failing can be read from the result.
    const auto start = [&](const LSPState::LaunchEnvironment &environment) {
        return LSPState::startBridge(*LSPServerKind::glint().tsserverBridge, document, root, root, environment);
    };
    // Turns both outcomes into one type to compare. A bridge that did start is closed at once, so
    // that none is left running, and is reported as "<started>".
    const auto failure = [&](const LSPState::LaunchEnvironment &environment) {
        auto started = start(environment);
        if (auto *bridge = std::get_if<std::shared_ptr<TSServerConnection>>(&started)) {
            (*bridge)->close();
            return LSPLaunchFailure{"<started>"};
        }
        return std::get<LSPLaunchFailure>(started);
    };
    // A reference, so the resource folder set further down stays in force for the rest of the
    // test.
    auto &environment = state->launchEnvironment();
    // From here on each step supplies what the last failure asked for and then expects the next
    // one: the probe package, a usable TypeScript version, tsserver.js and the plugin.
    EXPECT_EQ(failure(environment),
              (LSPLaunchFailure{"no `@glint/ember-tsc` in this project's `node_modules` — bridge tsserver off", false, false, false}));
    // An empty object is enough, as the package is needed here just as the place from which
    // typescript is resolved.
    writeProjectFile(root + "/node_modules/@glint/ember-tsc/package.json", "{}");
    writeProjectFile(root + "/node_modules/typescript/package.json", R"({"version":"7.0.0"})");
    EXPECT_EQ(failure(environment).reason, "TypeScript 7+ has no tsserver for Glint to run in — Glint needs TypeScript 6 or earlier");
    // The version is acceptable now, but there is no lib/tsserver.js yet, so the search itself
    // fails.
    writeProjectFile(root + "/node_modules/typescript/package.json", R"({"version":"5.9.3"})");
    EXPECT_EQ(failure(environment).reason, "no `typescript/lib/tsserver.js` resolvable from `" + root +
                                               "/node_modules/@glint/ember-tsc` — bridge tsserver off");
    writeProjectFile(root + "/node_modules/typescript/lib/tsserver.js", "require('" + standInScript() + "');\n");
    EXPECT_EQ(failure(environment),
              (LSPLaunchFailure{"`@glint/tsserver-plugin` not found in this project or in Tamb — type diagnostics off (template errors still reported)",
                                true, true, false}));
    // The application's copy of the plugin serves when the project has none.
    const std::string resources = testing::makeTemporaryFolder("resources");
    writeNoOpPlugin(resources + "/GlintPlugin", "@glint/tsserver-plugin");
    environment.resourceDirectory = resources;
    EXPECT_EQ(LSPState::resourcePluginPackage("@glint/tsserver-plugin", environment),
              resources + "/GlintPlugin/node_modules/@glint/tsserver-plugin/package.json");
    // A copy, so that the missing node affects this one call and not the later ones.
    auto noNode = environment;
    noNode.locateTool = [](std::string_view) { return std::optional<std::string>(); };
    EXPECT_EQ(failure(noNode).reason, "`node` not found on PATH — bridge tsserver off");
    LogLines log;
    // Everything needed is in place by now, so the same call that failed before starts a bridge.
    EXPECT_EQ(failure(environment).reason, "<started>");
    EXPECT_TRUE(log.contains("launched bridge tsserver " + root + "/node_modules/typescript/lib/tsserver.js (+@glint/tsserver-plugin from Tamb)"));
    EXPECT_TRUE(runUntil([&] { return fs::exists(root + "/tsserver-argv.json"); }));
    const JSONValue argv = JSONValue::parse(readWhole(root + "/tsserver-argv.json"));
    ASSERT_TRUE(argv.asArray() && argv.asArray()->size() > 4) << readWhole(root + "/tsserver-argv.json");
    // The plugin is handed over as its package folder, that is, the path found above without its
    // package.json.
    EXPECT_EQ(argv.asArray()->at(4), JSONValue(resources + "/GlintPlugin/node_modules/@glint/tsserver-plugin"));

    // A tsserver others may write to is never run.
    ::chmod((root + "/node_modules/typescript/lib").c_str(), 0777);
    // The refusal reads the same as a missing file: a folder with mode 0777 is passed over in the
    // search.
    EXPECT_EQ(failure(environment).reason, "no `typescript/lib/tsserver.js` resolvable from `" + root +
                                               "/node_modules/@glint/ember-tsc` — bridge tsserver off");
    ::chmod((root + "/node_modules/typescript/lib").c_str(), 0755);
    // Nor a project plugin in such a folder: the application's copy serves.
    writeNoOpPlugin(root, "@glint/tsserver-plugin");
    ::chmod((root + "/node_modules/@glint/tsserver-plugin").c_str(), 0777);
    fs::remove(root + "/tsserver-argv.json");
    EXPECT_EQ(failure(environment).reason, "<started>");
    EXPECT_TRUE(log.contains("launched bridge tsserver " + root + "/node_modules/typescript/lib/tsserver.js (+@glint/tsserver-plugin from Tamb)"));
    ::chmod((root + "/node_modules/@glint/tsserver-plugin").c_str(), 0755);
    // With mode 0755 restored, the project's own plugin is accepted again and comes before the
    // application's copy.
    EXPECT_EQ(failure(environment).reason, "<started>");
    EXPECT_TRUE(log.contains("launched bridge tsserver " + root + "/node_modules/typescript/lib/tsserver.js (+@glint/tsserver-plugin from the project)"));
}

TEST_F(GlintProject, WithoutAPluginTheServerRunsAlone)
{
    plantGlint();
    // Removes just the plugin that plantGlint has put there; the server, the probe package and
    // tsserver stay.
    fs::remove_all(root + "/node_modules/@glint/tsserver-plugin");
    const std::string x = root + "/x.gts";
    state->openDocument(x, "let x = 1;\n");
    const std::string id = LSPState::handleKey("glint", root);
    // Waits for `ready` alone, since glintReady also asks for a bridge and would never become true
    // here.
    ASSERT_TRUE(runUntil([&] {
        const auto handle = glintHandle();
        return handle && handle->ready;
    }));
    const auto handle = glintHandle();
    EXPECT_FALSE(handle->tsserver);
    EXPECT_FALSE(handle->timings.bridgeRunning);
    const auto entry = state->status().entry(id);
    // The server works without the bridge, so the entry is marked as partial instead of failed.
    EXPECT_TRUE(entry->partial);
    EXPECT_TRUE(entry->notFound);
    // Its tsserver requests are answered at once with nothing.
    tellRequest(handle, JSONValue::parse(R"([3, "quickinfo", {}])"));
    ASSERT_TRUE(runUntil([&] { return !responses(root).empty(); }));
    // The answer is null and comes without advancing the clock, so it does not depend on the
    // request's time-out.
    EXPECT_EQ(responses(root).at(0), JSONValue::parse("[[3, null]]"));
}

TEST_F(GlintProject, RealTSServerAnswersForwardedRequestsAndReportsErrors)
{
    // Has to come before plantGlint(true), which uses the package without checking that it is
    // there.
    ASSERT_TRUE(realTypeScriptPackage()) << realTSServerMissing();
    plantGlint(true);
    // A project configuration for the real tsserver, with strict checking on and no files written.
    writeProjectFile(root + "/tsconfig.json", R"({"compilerOptions":{"strict":true,"noEmit":true}})");
    const std::string x = root + "/x.ts";
    // TypeScript's own server is missing here, so the bridge serves the file.
    state->openDocument(root + "/first.ts", "let f = 1;\n");
    ASSERT_TRUE(runUntil([&] {
        const auto entry = state->status().entry(LSPState::handleKey("typescript", root));
        return entry && entry->phase == LSPStatusStore::Phase::Failed;
    }));
    state->openDocument(x, "const n: number = 'text';\r\nexport {};\r\n");
    ASSERT_TRUE(runUntil([&] { return glintReady(); }));
    // The real tsserver has to load its libraries before the first check, hence the longer wait.
    ASSERT_TRUE(runUntil([&] { return tabs.contains(x) && !tabs[x].results.empty(); }, std::chrono::seconds(60)));
    // TS2322 is TypeScript's error for a value whose type does not fit the declared one, here text
    // for a number.
    EXPECT_EQ(tabs[x].results.at(0).ruleId, "TS2322");
    EXPECT_EQ(tabs[x].results.at(0).line, 1);

    // An edit over CR LF text reaches tsserver whole: the error goes.
    state->documentChanged(x, "const n: number = 1;\r\nexport {};\r\n");
    clock.advance(LSPState::changeDebounceDelay);
    // Empty results alone would not do: the text must also be the new one, which shows that the
    // edited version was checked.
    ASSERT_TRUE(runUntil([&] { return tabs[x].textValue() == "const n: number = 1;\r\nexport {};\r\n" && tabs[x].results.empty(); },
                         std::chrono::seconds(60)));

    // Offset 7 is the n in "const n", after the six characters of "const ". The answer describes
    // the variable as it is declared in the text.
    tellRequest(glintHandle(), JSONValue::array({JSONValue::array({1, "quickinfo", JSONValue::object({{"file", x}, {"line", 1}, {"offset", 7}})})}));
    ASSERT_TRUE(runUntil([&] { return !responses(root).empty(); }, std::chrono::seconds(60)));
    const JSONValue pair = responses(root).at(0).asArray()->at(0);
    EXPECT_EQ(pair.asArray()->at(0), JSONValue(1));
    EXPECT_EQ(pair.asArray()->at(1).string("displayString"), "const n: number");
}

} // namespace tsserver_bridge_test

} // namespace tamb
