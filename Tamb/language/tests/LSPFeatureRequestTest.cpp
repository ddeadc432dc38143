#include "language/LSPState.h"
#include "language/tests/LSPStandIn.h"
#include "language/tests/LSPStateServers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include "foundation/testing/StrictJSON.h"

namespace tamb {

using testing::strictJSON;

namespace feature_request_test {

using namespace lspstandin;
namespace fs = std::filesystem;

using testing::writeTextFile;

// Line and column are one-based, as in the editor's diagnostics. The end is left unset, which a
// request turns into an empty range at the start, so a test that needs a real range sets endLine
// or endColumn itself.
Diagnostic problem(int64_t line, int64_t column, std::optional<std::string> ruleId)
{
    Diagnostic diagnostic;
    diagnostic.line = line;
    diagnostic.column = column;
    diagnostic.message = "Cannot find name 'helper'.";
    diagnostic.ruleId = std::move(ruleId);
    return diagnostic;
}

// ---- The requests as sent ----

TEST(LSPFeatureRequestShapes, Completion)
{
    // The space in the name shows which form a path takes: percent-encoded in the URI, plain in
    // the tsserver arguments.
    const std::string file = "/p/src/a b.ts";
    const auto afterStop = LSPState::completionRequest(file, 3, 7, ".");
    EXPECT_EQ(afterStop.method, "textDocument/completion");
    EXPECT_EQ(afterStop.params, strictJSON(R"({"textDocument":{"uri":"file:///p/src/a%20b.ts"},"position":{"line":3,"character":7},
                                         "context":{"triggerKind":2,"triggerCharacter":"."}})"));
    EXPECT_EQ(afterStop.tsserverCommand, "completionInfo");
    EXPECT_EQ(afterStop.tsserverArguments, strictJSON(R"({"file":"/p/src/a b.ts","line":4,"offset":8,"includeExternalModuleExports":false,
                                                     "includeInsertTextCompletions":true,"triggerCharacter":"."})"));
    // The server hears any trigger character; tsserver only its own.
    const auto afterParenthesis = LSPState::completionRequest(file, 0, 0, "(");
    // The parenthesis is absent from tsserverTriggerCharacters(), so it stays in the context for
    // the server but is left out of the tsserver arguments.
    EXPECT_EQ(*afterParenthesis.params.find("context"), strictJSON(R"({"triggerKind":2,"triggerCharacter":"("})"));
    EXPECT_FALSE(afterParenthesis.tsserverArguments->find("triggerCharacter"));
    const auto invoked = LSPState::completionRequest(file, 0, 0, std::nullopt);
    // Without a typed character the kind is 1 (invoked) and the triggerCharacter key is absent,
    // not null.
    EXPECT_EQ(*invoked.params.find("context"), strictJSON(R"({"triggerKind":1})"));
    EXPECT_EQ(LSPState::tsserverTriggerCharacters(), (std::vector<std::string>{".", "\"", "'", "`", "/", "@", "<", "#"}));

    const auto hover = LSPState::hoverRequest(file, 1, 2);
    EXPECT_EQ(hover.method, "textDocument/hover");
    EXPECT_EQ(hover.params, strictJSON(R"({"textDocument":{"uri":"file:///p/src/a%20b.ts"},"position":{"line":1,"character":2}})"));
    EXPECT_EQ(hover.tsserverCommand, "quickinfo");
    EXPECT_EQ(hover.tsserverArguments, strictJSON(R"({"file":"/p/src/a b.ts","line":2,"offset":3})"));
    const auto definition = LSPState::definitionRequest(file, 1, 2);
    EXPECT_EQ(definition.method, "textDocument/definition");
    // Both questions are about a position in a document, so their params are equal and only method
    // and command tell them apart.
    EXPECT_EQ(definition.params, hover.params);
    EXPECT_EQ(definition.tsserverCommand, "definition");
}

TEST(LSPFeatureRequestShapes, CodeActions)
{
    // With no end given, 3, 5 becomes the zero-based range 2, 4 to 2, 4.
    auto numbered = problem(3, 5, "TS2304");
    const auto request = LSPState::codeActionRequest("/p/a.ts", numbered, "TS");
    EXPECT_EQ(request.method, "textDocument/codeAction");
    const JSONValue range = strictJSON(R"({"start":{"line":2,"character":4},"end":{"line":2,"character":4}})");
    // The prefix passed as the third argument is cut from the rule: "TS2304" with "TS" gives the
    // number 2304, not a string. The same number fills errorCodes below.
    EXPECT_EQ(request.params, JSONValue::object({{"textDocument", strictJSON(R"({"uri":"file:///p/a.ts"})")},
                                                 {"range", range},
                                                 {"context", JSONValue::object({{"diagnostics", JSONValue::array({JSONValue::object(
                                                                                    {{"range", range},
                                                                                     {"message", numbered.message},
                                                                                     {"severity", 1},
                                                                                     {"code", 2304}})})},
                                                                                {"only", strictJSON(R"(["quickfix"])")}})}}));
    EXPECT_EQ(request.tsserverCommand, "getCodeFixes");
    // These positions keep the diagnostic's one-based numbers, and the missing end again repeats
    // the start.
    EXPECT_EQ(request.tsserverArguments, strictJSON(R"({"file":"/p/a.ts","startLine":3,"startOffset":5,"endLine":3,"endOffset":5,
                                                   "errorCodes":[2304]})"));

    // A named rule goes to the server as text and never to tsserver.
    auto named = problem(1, 1, "no-unused-vars");
    named.severity = Diagnostic::Severity::Warning;
    named.endLine = 2;
    named.endColumn = 9;
    const auto lint = LSPState::codeActionRequest("/p/a.ts", named, "TS");
    // This is a reference into lint.params, so lint has to stay alive while it is used.
    const JSONValue &sent = (*lint.params.find("context")->find("diagnostics")->asArray())[0];
    EXPECT_EQ(sent.string("code"), "no-unused-vars");
    EXPECT_EQ(sent.integer("severity"), 2);
    EXPECT_EQ(*sent.find("range"), strictJSON(R"({"start":{"line":0,"character":0},"end":{"line":1,"character":8}})"));
    // tsserver looks fixes up by numeric error code. A rule that yields no number leaves the
    // arguments unset, which tells the caller there is nothing to ask tsserver.
    EXPECT_FALSE(lint.tsserverArguments);
    const auto uncoded = LSPState::codeActionRequest("/p/a.ts", problem(1, 1, std::nullopt), std::nullopt);
    // A diagnostic without a rule leaves the code key out altogether.
    EXPECT_FALSE((*uncoded.params.find("context")->find("diagnostics")->asArray())[0].find("code"));
    EXPECT_FALSE(uncoded.tsserverArguments);
}

// ---- Through the manager, to the node stand-in ----

class FeatureRequests : public lspstandin::YAMLStandInProject {
protected:
    FeatureRequests() : YAMLStandInProject("features") {}

    // Opens the document and waits for its server's handshake (node may
    // start slowly on a loaded machine).
    std::shared_ptr<LSPState::Handle> openReady(const std::string &text = "name: x\n")
    {
        state->openDocument(file, text);
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that has
        // a result. After a time-out the caller therefore still gets a handle, possibly null or
        // not ready.
        EXPECT_TRUE(runUntil(
            [&] {
                // The handle is looked up on each pass, since it may not exist yet when the wait
                // begins.
                const auto handle = state->trackingHandle(file);
                return handle && handle->ready;
            },
            std::chrono::seconds(60)));
        return state->trackingHandle(file);
    }

    // The replies are keyed by method name. Tests write them before start(), so the file is in
    // place when the server process begins.
    void scriptReplies(const std::string &repliesJSON) { writeTextFile(root + "/replies.json", repliesJSON); }

    // Gives copies in the order received, from a fresh received() on each call, so it can be
    // polled inside runUntil.
    std::vector<JSONValue> receivedWithMethod(const std::string &method)
    {
        std::vector<JSONValue> matching;
        for (const auto &message : received())
            if (message.string("method") == method) matching.push_back(message);
        return matching;
    }
    // Lists what arrived after the first didOpen, leaving out the handshake and the didOpen
    // itself. A message without a method, such as a reply from the client, shows as "-", so stray
    // traffic also breaks an exact comparison.
    std::vector<std::string> methodsAfterOpen()
    {
        std::vector<std::string> list;
        bool opened = false;
        for (const auto &message : received()) {
            const std::string method = message.string("method").value_or("-");
            if (opened) list.push_back(method);
            // Set after the push, so the opening message is not part of the list.
            opened = opened || method == "textDocument/didOpen";
        }
        return list;
    }

    // Waits for a completion that must not have run before the wait.
    template<typename Value>
    struct Answer {
        // Empty until the callback has run. Where Value is itself an optional, the outer one says
        // whether an answer came and the inner one whether it held anything.
        std::optional<Value> value;
        std::function<void(Value)> callback()
        {
            // The callback points at this object, so an Answer must stay in place until its
            // request has been answered. A second call would overwrite the first value unnoticed.
            return [this](Value answer) { value = std::move(answer); };
        }
    };
};

TEST_F(FeatureRequests, CompletionSeesTheCurrentTextFirst)
{
    // As yaml-language-server completes a key.
    scriptReplies(R"({"textDocument/completion":{"result":{"isIncomplete":true,"items":[
        {"kind":10,"label":"version","insertText":"version: ${1:1}","insertTextFormat":2,
         "textEdit":{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":3}},"newText":"version: ${1:1}"},
         "documentation":{"kind":"markdown","value":"The schema version."}},
        {"kind":10,"label":"verbose","filterText":"verbose","sortText":"b"}]}}})");
    start();
    openReady();
    state->documentChanged(file, "name: x\nver"); // still waiting for its delay
    Answer<LSPState::CompletionList> answer;
    state->requestCompletion(file, "name: x\nver", 1, 3, std::nullopt, answer.callback());
    EXPECT_FALSE(answer.value); // asynchronous: the server is asked
    ASSERT_TRUE(runUntil([&] { return answer.value.has_value(); }));
    ASSERT_TRUE(answer.value->first);
    // The second half of the pair carries isIncomplete from the reply.
    EXPECT_TRUE(answer.value->second);
    const auto &items = *answer.value->first;
    ASSERT_EQ(items.size(), 2u);
    // The item is a snippet (insertTextFormat 2). Its placeholder is flattened to the default
    // text, so "version: ${1:1}" is inserted as "version: 1".
    EXPECT_EQ(items[0].insertText, "version: 1");
    EXPECT_EQ(items[0].kind, LSPCompletionItem::Kind::Property);
    EXPECT_EQ(items[0].editRange, (LSPCompletionItem::EditRange{{1, 0}, {1, 3}}));
    EXPECT_EQ(items[0].documentation, "The schema version.");

    // The pending change went out at once, before the question, and only once.
    clock.advance(LSPState::changeDebounceDelay * 2);
    Answer<LSPState::CompletionList> again;
    // The added dot was not announced through documentChanged. The request sees that this text
    // differs from what the server has and sends a didChange of its own.
    state->requestCompletion(file, "name: x\nver.", 1, 4, ".", again.callback());
    ASSERT_TRUE(runUntil([&] { return again.value.has_value(); }));
    EXPECT_EQ(methodsAfterOpen(), (std::vector<std::string>{"textDocument/didChange", "textDocument/completion",
                                                            "textDocument/didChange", "textDocument/completion"}));
    const auto changes = receivedWithMethod("textDocument/didChange");
    // The change carries the whole document text, not a piece of it.
    EXPECT_EQ(changes[0].find("params")->find("contentChanges")->asArray()->at(0).string("text"), "name: x\nver");
    const auto questions = receivedWithMethod("textDocument/completion");
    EXPECT_EQ(*questions[0].find("params")->find("context"), strictJSON(R"({"triggerKind":1})"));
    EXPECT_EQ(*questions[1].find("params")->find("context"), strictJSON(R"({"triggerKind":2,"triggerCharacter":"."})"));
    EXPECT_EQ(*questions[1].find("params")->find("position"), strictJSON(R"({"line":1,"character":4})"));
    // Offline: the server is told to fetch no schema catalog.
    const auto configuration = receivedWithMethod("workspace/didChangeConfiguration");
    ASSERT_EQ(configuration.size(), 1u);
    EXPECT_EQ(*configuration[0].find("params")->find("settings")->find("yaml")->find("schemaStore"), strictJSON(R"({"enable":false})"));
}

// A key that asks for completions in a long document hands over a reader of
// its text, not the text: the text is written out on a worker, and the
// server still sees it before the question.
TEST_F(FeatureRequests, CompletionReadsTheTextOffTheMainThread)
{
    scriptReplies(R"({"textDocument/completion":{"result":{"isIncomplete":false,"items":[{"kind":10,"label":"version"}]}}})");
    start();
    openReady();
    const std::thread::id mainThread = std::this_thread::get_id();
    // Atomic because the reader runs on a worker while the test's thread waits.
    std::atomic<int> reads{0};
    std::atomic<bool> readOnMain{false};
    LSPState::TextReader reader = [&] {
        ++reads;
        if (std::this_thread::get_id() == mainThread) readOnMain = true;
        return std::make_shared<const std::string>("name: x\nver");
    };
    Answer<LSPState::CompletionList> answer;
    // No documentChanged came before this. The reader's text differs from the opened "name: x\n",
    // so one didChange has to precede the question.
    state->requestCompletion(file, std::move(reader), 1, 3, std::nullopt, answer.callback());
    ASSERT_TRUE(runUntil([&] { return answer.value.has_value(); }));
    ASSERT_TRUE(answer.value->first);
    EXPECT_EQ(answer.value->first->size(), 1u);
    // One read must serve both the comparison with the server's text and the change that is sent.
    EXPECT_EQ(reads.load(), 1);
    EXPECT_FALSE(readOnMain.load()) << "the text is written out off the main thread";
    EXPECT_EQ(methodsAfterOpen(), (std::vector<std::string>{"textDocument/didChange", "textDocument/completion"}));
    const auto changes = receivedWithMethod("textDocument/didChange");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].find("params")->find("contentChanges")->asArray()->at(0).string("text"), "name: x\nver");
}

TEST_F(FeatureRequests, HoverDefinitionAndQuickFix)
{
    const std::string target = root + "/schema.json";
    // The file has to exist, because fs::canonical() below throws for a missing path.
    writeTextFile(target, "{}\n");
    // Each reply mixes usable and unusable entries: a web address among the definitions, a bare
    // command among the actions, and edits in both the "changes" and the "documentChanges" form.
    scriptReplies(R"({
        "textDocument/hover":{"result":{"contents":{"kind":"markdown","value":"  The name of the thing.\n\nSource: [schema](file:///s.json)  "},
                              "range":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}}}},
        "textDocument/definition":{"result":[{"targetUri":"file://)" + target + R"(",
            "targetRange":{"start":{"line":0,"character":0},"end":{"line":3,"character":1}},
            "targetSelectionRange":{"start":{"line":4,"character":10},"end":{"line":4,"character":15}}},
            {"targetUri":"https://example.com/x.json","targetSelectionRange":{"start":{"line":0,"character":0}}}]},
        "textDocument/codeAction":{"result":[
            {"title":"Convert to spaces","kind":"quickfix","edit":{"changes":{"file://)" + file + R"(":[
                {"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"  "}]}}},
            {"title":"Preferred","kind":"quickfix","isPreferred":true,"edit":{"documentChanges":[{"textDocument":{"uri":"file://)" +
                  file + R"(","version":2},"edits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"#"}]}]}},
            {"title":"Open docs","command":"open"}]}})");
    start();
    openReady();

    Answer<std::optional<std::string>> hover;
    state->requestHover(file, 0, 2, hover.callback());
    ASSERT_TRUE(runUntil([&] { return hover.value.has_value(); }));
    // White space is trimmed at both ends, while the blank line inside the text stays.
    EXPECT_EQ(*hover.value, "The name of the thing.\n\nSource: [schema](file:///s.json)");

    Answer<std::vector<LSPState::Location>> definition;
    state->requestDefinition(file, 0, 2, definition.callback());
    ASSERT_TRUE(runUntil([&] { return definition.value.has_value(); }));
    EXPECT_EQ(*definition.value, (std::vector<LSPState::Location>{{fs::canonical(target).string(), 5, 11, 5}}));

    Answer<std::vector<LSPCodeAction>> fixes;
    auto tabProblem = problem(1, 1, "indentation");
    // With the end at column 2 the range covers just the leading tab, characters 0 to 1.
    tabProblem.endColumn = 2;
    // The text starts with a tab and so differs from the opened one, which is why this request,
    // unlike the two before it, puts a didChange on the wire.
    state->requestCodeActions(file, "\tname: x\n", tabProblem, fixes.callback());
    ASSERT_TRUE(runUntil([&] { return fixes.value.has_value(); }));
    // "Open docs" has a command but no edit and is left out, so two of the three actions remain.
    ASSERT_EQ(fixes.value->size(), 2u);
    // The preferred action comes first although the server listed it second.
    EXPECT_EQ((*fixes.value)[0].title, "Preferred");
    EXPECT_EQ((*fixes.value)[1].edits.at(0).edits.at(0).newText, "  ");
    // The server had the text before the question; hover and definition flush nothing.
    EXPECT_EQ(methodsAfterOpen(), (std::vector<std::string>{"textDocument/hover", "textDocument/definition",
                                                            "textDocument/didChange", "textDocument/codeAction"}));
    const JSONValue sent = *receivedWithMethod("textDocument/codeAction").at(0).find("params")->find("context");
    EXPECT_EQ(sent.find("diagnostics")->asArray()->at(0).string("code"), "indentation");
    EXPECT_EQ(*sent.find("only"), strictJSON(R"(["quickfix"])"));
}

TEST_F(FeatureRequests, FailuresAnswerTheEmptyValue)
{
    // Four kinds of useless outcome: an error, silence, a location that is not a file, and an
    // empty list.
    scriptReplies(R"({"textDocument/completion":{"error":{"code":-32601,"message":"Unhandled method"}},
                      "textDocument/hover":{"silent":true},
                      "textDocument/definition":{"result":{"uri":"untitled:1","range":{"start":{"line":0,"character":0}}}},
                      "textDocument/codeAction":{"result":[]}})");
    start();
    openReady();
    Answer<LSPState::CompletionList> completion;
    state->requestCompletion(file, "name: x\n", 0, 0, std::nullopt, completion.callback());
    Answer<std::optional<std::string>> hover;
    state->requestHover(file, 0, 0, hover.callback());
    Answer<std::vector<LSPState::Location>> definition;
    state->requestDefinition(file, 0, 0, definition.callback());
    Answer<std::vector<LSPCodeAction>> fixes;
    state->requestCodeActions(file, "name: x\n", problem(1, 1, std::nullopt), fixes.callback());
    // Hover is left out of this condition because its reply never comes, and waiting for it here
    // would run into the time-out of runUntil.
    ASSERT_TRUE(runUntil([&] { return completion.value && definition.value && fixes.value; }));
    // A failed completion gives no list at all, which differs from a list without items.
    EXPECT_FALSE(completion.value->first);
    EXPECT_FALSE(completion.value->second);
    EXPECT_TRUE(definition.value->empty());
    EXPECT_TRUE(fixes.value->empty());
    // A server that never answers: the time-out gives the empty value.
    EXPECT_FALSE(hover.value);
    // The request's time-out follows the manual clock, so it expires through this step and not
    // through real waiting.
    clock.advance(LSPState::featureTimeout);
    ASSERT_TRUE(runUntil([&] { return hover.value.has_value(); }));
    // The outer optional is filled and the inner one is empty: the question was answered, with
    // nothing to show.
    EXPECT_EQ(*hover.value, std::nullopt);
}

TEST_F(FeatureRequests, NothingToAskAnswersAtOnce)
{
    start();
    // No handle tracks the document.
    Answer<LSPState::CompletionList> completion;
    // The callback runs inside the call, which is why the value is checked without runUntil.
    // Callers must be ready for an answer before the request function returns.
    state->requestCompletion(root + "/other.yaml", "", 0, 0, ".", completion.callback());
    ASSERT_TRUE(completion.value);
    EXPECT_FALSE(completion.value->first);
    EXPECT_FALSE(completion.value->second);
    Answer<std::optional<std::string>> hover;
    state->requestHover(root + "/notes.txt", 0, 0, hover.callback());
    ASSERT_TRUE(hover.value);
    EXPECT_FALSE(*hover.value);
    // The document has not been opened yet, so there is no server whose capabilities could name
    // any characters.
    EXPECT_TRUE(state->completionTriggerCharacters(file).empty());

    // A diagnostic that carries its own fixes needs no server.
    auto carrying = problem(1, 1, "rule");
    carrying.codeActions.push_back(LSPCodeAction{"Fix", std::string("quickfix"), false, {{file, {{0, 0, 0, 1, "y"}}}}, std::nullopt});
    Answer<std::vector<LSPCodeAction>> fixes;
    state->requestCodeActions(file, "", carrying, fixes.callback());
    ASSERT_TRUE(fixes.value);
    // The diagnostic's own actions come back unchanged, even though no handle tracks the file at
    // this point.
    EXPECT_EQ(*fixes.value, carrying.codeActions);

    // A handle still starting.
    state->openDocument(file, "name: x\n");
    Answer<std::vector<LSPState::Location>> early;
    state->requestDefinition(file, 0, 0, early.callback());
    // Compared with a filled optional holding an empty vector. An Answer that was never called
    // would not be equal to it.
    EXPECT_EQ(early.value, std::optional(std::vector<LSPState::Location>{}));
    Answer<LSPCompletionItem::Details> resolved;
    state->resolveCompletion(LSPCompletionItem{}, file, 0, 0, resolved.callback());
    EXPECT_EQ(resolved.value, LSPCompletionItem::Details{});

    // A closed connection: the answer comes on the main thread, and nothing is written.
    const auto handle = state->trackingHandle(file);
    ASSERT_TRUE(runUntil([&] { return handle->ready; }));
    // Without its callback the close is not reported to the handle's owner, so the hover request
    // below meets a connection that is closed but still tracked.
    handle->connection->setOnClosed(nullptr);
    handle->connection->close();
    Answer<std::optional<std::string>> closed;
    state->requestHover(file, 0, 0, closed.callback());
    // Unlike the cases above, the answer does not come inside the call. It arrives once the main
    // loop runs, hence the wait that follows.
    EXPECT_FALSE(closed.value);
    ASSERT_TRUE(runUntil([&] { return closed.value.has_value(); }));
    EXPECT_TRUE(receivedWithMethod("textDocument/hover").empty());
}

TEST_F(FeatureRequests, ResolveAndTriggerCharactersFollowTheCapabilities)
{
    scriptReplies(R"({"completionItem/resolve":{"result":{"label":"version","detail":"string","documentation":"The version."}}})");
    start({{"STAND_IN_INITIALIZE_RESULT",
            R"({"capabilities":{"textDocumentSync":1,"completionProvider":{"triggerCharacters":[":","."],"resolveProvider":true}}})"}});
    openReady();
    EXPECT_EQ(state->completionTriggerCharacters(file), (std::vector<std::string>{":", "."}));

    // The item keeps its original JSON, including the opaque data the server uses to recognise it.
    // Resolving sends that JSON back whole, as the params checked below show.
    const auto item = LSPCompletionItem::fromLSP(strictJSON(R"({"label":"version","data":{"id":7}})"));
    ASSERT_TRUE(item);
    Answer<LSPCompletionItem::Details> details;
    state->resolveCompletion(*item, file, 0, 0, details.callback());
    ASSERT_TRUE(runUntil([&] { return details.value.has_value(); }));
    EXPECT_EQ(*details.value, (LSPCompletionItem::Details{"string", "The version."}));
    EXPECT_EQ(*receivedWithMethod("completionItem/resolve").at(0).find("params"), strictJSON(R"({"label":"version","data":{"id":7}})"));

    // Nothing to send back: answered at once.
    auto unresolvable = *item;
    // Resolving parses rawLSP again. Text that is not JSON leaves nothing to send, so empty
    // details come back within the call.
    unresolvable.rawLSP = "not json";
    Answer<LSPCompletionItem::Details> none;
    state->resolveCompletion(unresolvable, file, 0, 0, none.callback());
    EXPECT_EQ(none.value, LSPCompletionItem::Details{});
}

TEST_F(FeatureRequests, OnePendingPullPerDocument)
{
    start();
    const auto handle = openReady();
    // A pull server that never answers.
    handle->kind.diagnosticsMode = LSPServerKind::DiagnosticsMode::Pull;
    state->documentChanged(file, "name: y\n");
    // The clock moves a full delay after each edit, so the two edits go out as two changes and do
    // not merge into one.
    clock.advance(LSPState::changeDebounceDelay);
    state->documentChanged(file, "name: z\n");
    clock.advance(LSPState::changeDebounceDelay);
    ASSERT_TRUE(runUntil([&] { return receivedWithMethod("textDocument/diagnostic").size() == 2 &&
                                      receivedWithMethod("$/cancelRequest").size() == 1; }));
    const auto pulls = receivedWithMethod("textDocument/diagnostic");
    // The first pull is the one given up. Its answer would describe "name: y", which the second
    // change has replaced.
    EXPECT_EQ(receivedWithMethod("$/cancelRequest")[0].find("params")->integer("id"), pulls[0].integer("id"));
    // The cancel falls between the new text and the new pull, so at no time are two pulls pending
    // for the document.
    EXPECT_EQ(methodsAfterOpen(), (std::vector<std::string>{"textDocument/didChange", "textDocument/diagnostic", "textDocument/didChange",
                                                            "$/cancelRequest", "textDocument/diagnostic"}));
    EXPECT_EQ(handle->docs.at(LSPState::documentKey(file)).pendingPullID, *pulls[1].integer("id"));
}

// An edit hands over how to read the text, not the text: nothing is read
// on a key, and the change that goes out after the pause carries the text
// as it is then, read once.
TEST_F(FeatureRequests, AChangeReadsTheTextWhenItGoesOut)
{
    start();
    openReady();
    int reads = 0;
    std::string live;
    // Captures live by reference, so the result depends on when it is called. That is what lets
    // the test tell a late read from an early one.
    const auto text = [&]() -> std::optional<std::string> {
        ++reads;
        return live;
    };
    // The clock stands still through these three edits, so they fall into one delay and produce a
    // single change.
    for (const char *typed : {"name: a\n", "name: ab\n", "name: abc\n"}) {
        live = typed;
        state->documentChanged(file, text);
    }
    EXPECT_EQ(reads, 0) << "a key reads no text";
    // The text changes once more without a documentChanged. Seeing "name: abcd" at the server
    // proves that it was read when sent, not at the last key.
    live = "name: abcd\n";
    clock.advance(LSPState::changeDebounceDelay);
    ASSERT_TRUE(runUntil([&] { return receivedWithMethod("textDocument/didChange").size() == 1; }));
    EXPECT_EQ(reads, 1);
    const auto changes = receivedWithMethod("textDocument/didChange");
    EXPECT_EQ(changes[0].find("params")->find("contentChanges")->asArray()->at(0).string("text"), "name: abcd\n");
}

// ---- Running servers ----

TEST_F(FeatureRequests, RestartBringsTheServerBack)
{
    start();
    // Holding this pointer keeps the old handle alive, so a new handle cannot reuse its address
    // and the comparison with first below stays reliable.
    const auto first = openReady();
    const pid_t firstPid = first->connection->processIdentifier();
    // A handle is identified by its kind of server together with the project folder, which is also
    // the id that the status entry shows.
    const std::string id = LSPState::handleKey("yaml", root);
    ASSERT_TRUE(state->statusEntry(file));
    EXPECT_EQ(state->statusEntry(file)->id, id);
    EXPECT_FALSE(state->statusEntry(std::nullopt));
    EXPECT_FALSE(state->statusEntry(root + "/notes.txt"));
    EXPECT_FALSE(state->projectLabel(*state->statusEntry(file))); // the workspace itself

    // With the document open, it is opened again on a new server.
    state->openDocuments = [this] { return std::vector<std::pair<std::string, std::string>>{{file, "name: again\n"}, {root + "/a.css", ""}}; };
    state->restart(id);
    EXPECT_TRUE(runUntil([&] { return processGone(firstPid); }));
    ASSERT_TRUE(runUntil([&] {
        const auto handle = state->trackingHandle(file);
        // Waits for a different handle that is ready and has its document open, since the old one
        // may still be tracked right after restart().
        return handle && handle != first && handle->ready && receivedWithMethod("textDocument/didOpen").size() == 2;
    }));
    EXPECT_EQ(receivedWithMethod("initialize").size(), 2u);
    // The text comes from openDocuments as it is at the restart, not from what the first server
    // was given.
    EXPECT_EQ(receivedWithMethod("textDocument/didOpen").back().find("params")->find("textDocument")->string("text"), "name: again\n");

    // Nothing of the kind open: the server starts for the last document's project, with nothing open on it.
    const pid_t secondPid = state->trackingHandle(file)->connection->processIdentifier();
    state->openDocuments = [] { return std::vector<std::pair<std::string, std::string>>{}; };
    // restart() takes the name of a kind as well as the full id used above.
    state->restart("yaml");
    EXPECT_TRUE(runUntil([&] { return processGone(secondPid); }));
    ASSERT_TRUE(runUntil([&] {
        // No document is open to find the handle by, so it is looked up under its key, which is
        // the same as before the restart.
        const auto found = state->handles().find(id);
        return found != state->handles().end() && found->second->ready;
    }));
    EXPECT_TRUE(state->handles().at(id)->docs.empty());
    // One handshake for each start: the first opening and the two restarts.
    EXPECT_EQ(receivedWithMethod("initialize").size(), 3u);

    state->restart("no-such-kind");
    // An unknown id neither starts a server nor removes the running one.
    EXPECT_EQ(state->handles().size(), 1u);
}

TEST(LSPRunningServers, ProjectLabels)
{
    auto state = LSPState::create();
    LSPStatusStore::Entry entry;
    entry.projectPath = "/work/space/app";
    EXPECT_EQ(state->projectLabel(entry), "/work/space/app"); // no workspace
    // The trailing slash must not matter: "/work/space/app" becomes "app", and "/work/space" still
    // counts as the workspace itself and gets no label.
    state->setRoot("/work/space/");
    EXPECT_EQ(state->projectLabel(entry), "app");
    entry.projectPath = "/work/space";
    EXPECT_FALSE(state->projectLabel(entry));
    // Shares the leading characters of the workspace path but lies outside it. The comparison has
    // to respect folder borders, otherwise a piece of the name would be cut off.
    entry.projectPath = "/work/spaceship/app";
    EXPECT_EQ(state->projectLabel(entry), "/work/spaceship/app");
    entry.projectPath = "";
    EXPECT_FALSE(state->projectLabel(entry));
}

TEST(LSPPrewarm, StartsAtMostTwoServers)
{
    // A static switch that outlives this test, so it is turned on again at the end. The checks in
    // between are EXPECTs, which do not return early and skip that.
    LSPState::setSpawnsServers(false);
    // Declared before state, which holds a pointer to it, so that it is destroyed after it.
    ManualClock clock;
    const std::string root = testing::makeTemporaryFolder("prewarm");
    // The package.json makes each folder a project of its own, so YAML files in a, b and c need
    // separate handles.
    for (const char *project : {"a", "b", "c"}) writeTextFile(root + "/" + project + "/package.json", "{}");
    auto state = LSPState::create(&clock);
    state->setRoot(root);
    const auto css = state->handleFor(LSPServerKind::css(), root + "/s.css");
    // Set ten seconds back so that a refresh by prewarm() can be seen.
    css->lastUsed = clock.secondsSinceReferenceDate() - 10;
    // In order: notes.txt has no server, s.css finds the existing handle and refreshes it, x.yaml
    // starts one for a, y.yaml shares it, and z.yaml starts the second for b. The limit is then
    // reached, so w.yaml gets none. The existing css handle does not count towards the two.
    state->prewarm({root + "/notes.txt", root + "/s.css", root + "/a/x.yaml", root + "/a/y.yaml", root + "/b/z.yaml",
                    root + "/c/w.yaml", root + "/t.css"});
    EXPECT_EQ(css->lastUsed, clock.secondsSinceReferenceDate());
    std::vector<std::string> keys;
    for (const auto &[key, handle] : state->handles()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{LSPState::handleKey("css", root), LSPState::handleKey("yaml", root + "/a"),
                                              LSPState::handleKey("yaml", root + "/b")}));
    // Prewarming prepares servers but opens no documents on them.
    for (const auto &[key, handle] : state->handles()) EXPECT_TRUE(handle->docs.empty());
    LSPState::setSpawnsServers(true);
}

// ---- Giving up a request ----

class CancelledRequests : public StandInServer {};

TEST_F(CancelledRequests, TheServerIsToldAndTheCompletionHearsOnce)
{
    const int64_t id = connection->request("hold", JSONValue::object(), std::nullopt, inbox.completion("held"));
    // A request that was sent has a positive id. Zero means it was not sent, as the closed
    // connection at the end shows.
    ASSERT_GT(id, 0);
    connection->cancel(id);
    // Checked without waiting: cancel() runs the completion itself, with the cancelled error, and
    // does not depend on the server's reply.
    ASSERT_EQ(inbox.count("held"), 1u);
    const LSPReply reply = inbox.first("held");
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->code, LSPConnection::requestCancelledCode);
    // The id has already been answered, so a second cancel must not call the completion again.
    connection->cancel(id);
    // The server answers late: nothing is pending under that id any more.
    EXPECT_EQ(call("release").result, JSONValue("released"));
    EXPECT_EQ(inbox.count("held"), 1u);
    bool told = false;
    for (const auto &message : received())
        if (message.string("method") == "$/cancelRequest") told = message.find("params")->integer("id") == id;
    EXPECT_TRUE(told);
    connection->close();
    // On a closed connection request() returns 0, an id that cannot be mistaken for a pending
    // request.
    EXPECT_EQ(connection->request("echo", JSONValue::object(), std::nullopt, inbox.completion("closed")), 0);
}

} // namespace feature_request_test

} // namespace tamb
