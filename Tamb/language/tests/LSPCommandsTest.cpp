#include "language/LSPCodeAction.h"
#include "language/LSPState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "foundation/JSONValue.h"
#include "language/tests/LSPStandIn.h"
#include "language/tests/LSPStateServers.h"
#include "foundation/testing/StrictJSON.h"

namespace tamb {

using testing::strictJSON;

namespace commands_test {

using TextEdit = LSPCodeAction::TextEdit;
using FileEdit = LSPCodeAction::FileEdit;
using Command = LSPCodeAction::Command;

// Builds the predicate from a fixed set of names.
LSPCodeAction::RunsCommand runs(std::set<std::string> commands)
{
    // The set is moved into the lambda, so the predicate owns it and may outlive this call. The
    // name is copied to a std::string because a plain std::set<std::string> cannot be searched by
    // string_view.
    return [commands = std::move(commands)](std::string_view command) { return commands.contains(std::string(command)); };
}

// The quick fix of typescript-language-server 4.4: a CodeAction whose edit
// travels as the argument of a command the server runs itself.
constexpr std::string_view typeScriptFix = R"({"title":"Add import from \"./util\"","kind":"quickfix",
  "command":{"title":"Add import from \"./util\"","command":"_typescript.applyWorkspaceEdit",
    "arguments":[{"documentChanges":[{"textDocument":{"uri":"file:///p/main.ts","version":1},
      "edits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"import { x } from './util';\n"}]}]}]}})";

// vscode-css-language-server: a bare Command.
constexpr std::string_view cssFix = R"({"title":"Rename to 'color'","command":"_css.applyCodeAction",
  "arguments":["file:///p/style.css",1,[{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":6}},"newText":"color"}]]})";

// An action survives if it has a usable edit or a runnable command. A command that is not runnable
// is removed from an action whose edit is fine, but a malformed edit drops the action along with
// its good command.
TEST(LSPCodeActionCommands, KeptOnlyWhenTheServerRunsThem)
{
    const std::string withEdit = R"({"title":"Both","edit":{"changes":{"file:///p/a.ts":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"x"}]}},
        "command":{"title":"after","command":"server.after"}})";
    struct Row {
        const char *name;
        std::string action;
        std::set<std::string> commands;
        bool kept;
        // hasCommand and fileEdits are only compared for actions that are kept.
        bool hasCommand;
        size_t fileEdits;
    };
    const Row rows[] = {
        {"CodeActionWithAdvertisedCommand", std::string(typeScriptFix), {"_typescript.applyWorkspaceEdit"}, true, true, 0},
        {"CodeActionWithCommandNotAdvertised", std::string(typeScriptFix), {"_typescript.other"}, false, false, 0},
        {"BareAdvertisedCommand", std::string(cssFix), {"_css.applyCodeAction"}, true, true, 0},
        {"BareCommandNotAdvertised", std::string(cssFix), {}, false, false, 0},
        {"EditAndAdvertisedCommand", withEdit, {"server.after"}, true, true, 1},
        {"EditAndCommandNotAdvertisedKeepsTheEdit", withEdit, {}, true, false, 1},
        {"MalformedEditDropsTheCommandToo",
         R"({"title":"Bad","edit":{"changes":{"file:///p/a.ts":[{"newText":"x"}]}},"command":{"title":"c","command":"server.after"}})",
         {"server.after"}, false, false, 0},
        {"CommandWithoutAName", R"({"title":"Nameless","command":{"title":"c"}})", {"c"}, false, false, 0},
        {"ArgumentsNotAnArray", R"({"title":"Odd","command":{"title":"c","command":"c","arguments":{"a":1}}})", {"c"}, false, false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const JSONValue object = strictJSON(row.action);
        const auto action = LSPCodeAction::fromLSP(object, runs(row.commands));
        ASSERT_EQ(action.has_value(), row.kept);
        // The assert above has already confirmed that a missing action was expected in this row.
        if (!action) continue;
        EXPECT_EQ(action->command.has_value(), row.hasCommand);
        EXPECT_EQ(action->edits.size(), row.fileEdits);
        // Without a list of commands, none is ever kept.
        const auto plain = LSPCodeAction::fromLSP(object);
        // The call without a predicate may drop the action or keep it for its edit, so either
        // outcome passes as long as no command is left.
        EXPECT_TRUE(!plain || !plain->command);
    }
}

TEST(LSPCodeActionCommands, TheCommandIsSentBackAsItCame)
{
    // A bare Command has its name and arguments at the top level of the object, which is why the
    // arguments are compared with those of the object itself.
    const JSONValue object = strictJSON(cssFix);
    const auto action = LSPCodeAction::fromLSP(object, runs({"_css.applyCodeAction"}));
    ASSERT_TRUE(action && action->command);
    EXPECT_EQ(action->title, "Rename to 'color'");
    EXPECT_EQ(action->command->command, "_css.applyCodeAction");
    const JSONValue params = action->command->executeParams();
    EXPECT_EQ(*params.find("command"), JSONValue("_css.applyCodeAction"));
    // The arguments mean something only to the server, so they must go back with the same content,
    // nested ranges included.
    EXPECT_EQ(*params.find("arguments"), *object.find("arguments"));

    const Command bare{"t", "no.arguments", ""};
    // Without arguments to send, the parameters hold the command key alone.
    EXPECT_EQ(bare.executeParams(), JSONValue::object({{"command", "no.arguments"}}));
}

TEST(LSPCodeActionCommands, ListsAndFiltersByTheHandlesCommands)
{
    const JSONValue result = strictJSON("[" + std::string(typeScriptFix) + "," + std::string(cssFix) + "]");
    // Accepting every name at first leaves the choice to the handle further down, which then has
    // something to filter out.
    const auto everything = LSPCodeAction::listFromLSP(&result, [](std::string_view) { return true; });
    ASSERT_EQ(everything.size(), 2u);
    EXPECT_TRUE(LSPCodeAction::listFromLSP(&result).empty());

    LSPState::Handle handle(LSPServerKind::all().front(), "/p");
    // Entries in the offered list that are no strings, such as the 3, are left out without
    // spoiling the rest.
    handle.executeCommands = LSPState::executeCommandsOffered(
        strictJSON(R"({"executeCommandProvider":{"commands":["_typescript.applyWorkspaceEdit", 3, ""]}})"));
    EXPECT_EQ(handle.executeCommands, (std::set<std::string>{"_typescript.applyWorkspaceEdit"}));
    // The same rule as in decoding, applied to actions that already exist: the css fix goes
    // because this handle did not offer its command.
    const auto kept = handle.keepingRunnableCommands(everything);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().command->command, "_typescript.applyWorkspaceEdit");

    // A provider of an unexpected shape counts as offering nothing.
    for (const char *capabilities : {"{}", R"({"executeCommandProvider":true})", R"({"executeCommandProvider":{"commands":"x"}})"})
        EXPECT_TRUE(LSPState::executeCommandsOffered(strictJSON(capabilities)).empty()) << capabilities;
}

TEST(LSPCodeActionApplyEdits, EditsMadeInTheOriginalText)
{
    // The arguments are start line, start character, end line and end character.
    const auto edit = [](int64_t sl, int64_t sc, int64_t el, int64_t ec, std::string text) {
        return TextEdit{sl, sc, el, ec, std::move(text)};
    };
    struct Row {
        const char *name;
        std::string text;
        std::vector<TextEdit> edits;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"Replace", "let a = 1;\n", {edit(0, 4, 0, 5, "b")}, "let b = 1;\n"},
        {"InsertAtStart", "x\n", {edit(0, 0, 0, 0, "import y;\n")}, "import y;\nx\n"},
        {"EditsOutOfOrderTakeOriginalPositions", "ab\ncd\n", {edit(1, 0, 1, 1, "C"), edit(0, 1, 0, 2, "B")}, "aB\nCd\n"},
        {"TwoInsertsAtOnePlaceKeepTheirOrder", "x", {edit(0, 0, 0, 0, "1"), edit(0, 0, 0, 0, "2")}, "12x"},
        {"CRLFLines", "a\r\nb\r\n", {edit(1, 0, 1, 1, "B")}, "a\r\nB\r\n"},
        {"LoneCRIsALineBreak", "a\rb", {edit(1, 0, 1, 1, "B")}, "a\rB"},
        {"AcrossLines", "one\ntwo\nthree\n", {edit(0, 3, 2, 0, " ")}, "one three\n"},
        {"UTF16AfterAnAstralCharacter", "\xF0\x9F\x98\x80x\n", {edit(0, 2, 0, 3, "y")}, "\xF0\x9F\x98\x80y\n"},
        {"TwoByteCharacters", "\xC3\xA9t\xC3\xA9", {edit(0, 2, 0, 3, "E")}, "\xC3\xA9tE"},
        {"CharacterPastTheLineMeansItsEnd", "ab\ncd", {edit(0, 9, 0, 9, "!")}, "ab!\ncd"},
        {"TheEndOfTheText", "ab\n", {edit(1, 0, 1, 0, "c")}, "ab\nc"},
        {"LinePastTheEnd", "ab\n", {edit(3, 0, 3, 0, "c")}, std::nullopt},
        {"Overlap", "abcdef", {edit(0, 0, 0, 3, "x"), edit(0, 2, 0, 4, "y")}, std::nullopt},
        {"EndBeforeStart", "abc", {edit(0, 2, 0, 1, "x")}, std::nullopt},
        {"NegativePosition", "abc", {edit(-1, 0, 0, 1, "x")}, std::nullopt},
        {"NoEdits", "same", {}, "same"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A single bad edit gives no text at all, not a partly edited one. An empty list is
        // different and returns the text unchanged.
        EXPECT_EQ(LSPCodeAction::applyEdits(row.text, row.edits), row.expected);
    }
}

// A server's workspace/applyEdit goes to the window's applier, the
// versioned form alone when both come, and is answered either way.
TEST(LSPWorkspaceEditRequest, AppliedThroughTheWindowAndAnswered)
{
    const auto state = LSPState::create();
    std::vector<std::vector<FileEdit>> applied;
    bool accept = true;
    // The callback returns whether the window made the edits. It captures by reference, so
    // changing accept later changes the answer of this same callback.
    state->applyFileEdits = [&](const std::vector<FileEdit> &edits) {
        applied.push_back(edits);
        return accept;
    };
    // The two forms insert different words, so the recorded edit shows which one was used and that
    // the other was not applied as well.
    const std::string both = R"({"edit":{
        "changes":{"file:///p/a.ts":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"twice"}]},
        "documentChanges":[{"textDocument":{"uri":"file:///p/a.ts","version":2},
          "edits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"once"}]}]}})";
    EXPECT_EQ(state->applyWorkspaceEdit(strictJSON(both)), JSONValue::object({{"applied", true}}));
    ASSERT_EQ(applied.size(), 1u);
    ASSERT_EQ(applied[0].size(), 1u);
    EXPECT_EQ(applied[0][0].edits, (std::vector<TextEdit>{{0, 0, 0, 0, "once"}}));

    accept = false;
    const JSONValue refusedByWindow = state->applyWorkspaceEdit(strictJSON(both));
    EXPECT_EQ(*refusedByWindow.find("applied"), JSONValue(false));
    // A refusal also tells the server why.
    EXPECT_TRUE(refusedByWindow.find("failureReason"));

    const std::string createsFile = R"({"edit":{"documentChanges":[{"kind":"create","uri":"file:///p/new.ts"}]}})";
    // None of these may reach the window, which is why the recorded edits are cleared before each
    // call and must still be empty after it.
    for (const std::string &params : {createsFile, std::string(R"({"label":"no edit"})"), std::string("null")}) {
        applied.clear();
        EXPECT_EQ(*state->applyWorkspaceEdit(strictJSON(params)).find("applied"), JSONValue(false)) << params;
        EXPECT_TRUE(applied.empty());
    }
    // A request without parameters is answered too, not left open.
    EXPECT_EQ(*state->applyWorkspaceEdit(std::nullopt).find("applied"), JSONValue(false));

    // With no window to apply edits, the answer is a refusal.
    state->applyFileEdits = nullptr;
    EXPECT_EQ(*state->applyWorkspaceEdit(strictJSON(both)).find("applied"), JSONValue(false));
}

// A chosen action: its edits first, then its command, which needs a ready
// server that named it.
TEST(LSPWorkspaceEditRequest, ACodeActionWithoutAServerForItsCommandFails)
{
    const auto state = LSPState::create();
    int applies = 0;
    // Counts the calls and accepts each of them; the comma operator returns true after the
    // increment.
    state->applyFileEdits = [&](const std::vector<FileEdit> &) { return ++applies, true; };
    const LSPCodeAction editOnly{"e", std::nullopt, false, {FileEdit{"/p/a.ts", {TextEdit{0, 0, 0, 0, "x"}}}}, std::nullopt};
    std::optional<bool> done;
    // Without a command the callback has already run when this call returns, so the result can be
    // checked without waiting.
    state->applyCodeAction("/p/a.ts", editOnly, [&](bool ok) { done = ok; });
    EXPECT_EQ(done, true);
    EXPECT_EQ(applies, 1);

    LSPCodeAction withCommand = editOnly;
    withCommand.command = Command{"c", "server.run", ""};
    done.reset();
    state->applyCodeAction("/p/a.ts", withCommand, [&](bool ok) { done = ok; });
    // The action as a whole fails, yet the count below goes from 1 to 2: the edits were made
    // before the command turned out to have no server.
    EXPECT_EQ(done, false); // no server tracks the file
    EXPECT_EQ(applies, 2);
}

// The whole round trip over a stand-in server: the quick fix is a command
// the server named, running it brings its edit back as workspace/applyEdit,
// the window applies it and the server hears that it was applied.
class CommandRoundTrip : public lspstandin::YAMLStandInProject {
protected:
    CommandRoundTrip() : YAMLStandInProject("commands") {}

    void SetUp() override
    {
        YAMLStandInProject::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before the server is started.
        if (IsSkipped()) return;
        // The replies are written before the server starts. The document's own URI is pasted in so
        // that the edit refers to the file the test opens.
        std::ofstream(root + "/replies.json") << R"({"textDocument/codeAction":{"result":[
            {"title":"Fix it","kind":"quickfix","command":{"title":"Fix it","command":"standIn.applyEdit","arguments":[
              {"documentChanges":[{"textDocument":{"uri":")"
                                              << LSPState::documentURI(file) << R"(","version":1},
                "edits":[{"range":{"start":{"line":0,"character":6},"end":{"line":0,"character":7}},"newText":"fixed"}]}]}]}},
            {"title":"Not ours","command":"standIn.unnamed"}]}})";

        // The initialize result offers standIn.applyEdit only; standIn.unnamed appears in the
        // replies but not here, which makes it the command to be filtered out.
        start({{"STAND_IN_INITIALIZE_RESULT",
                R"({"capabilities":{"textDocumentSync":1,"executeCommandProvider":{"commands":["standIn.applyEdit"]}}})"}});
    }

    // The answer the server got to its applyEdit, as it logged it.
    std::optional<JSONValue> applyEditAnswer(int id) const
    {
        for (const JSONValue &message : received()) {
            // A message with an id but no method is a response. Requests carry both, so checking
            // the id alone could return the wrong message.
            if (!message.find("method") && message.find("id") && *message.find("id") == JSONValue(id)) return message;
        }
        return std::nullopt;
    }
};

TEST_F(CommandRoundTrip, ANamedCommandIsRunAndItsEditApplied)
{
    std::string text = "name: x\n";
    bool accept = true;
    state->applyFileEdits = [&](const std::vector<FileEdit> &edits) {
        if (!accept) return false;
        for (const FileEdit &edit : edits) {
            EXPECT_EQ(edit.url, LSPState::documentKey(file));
            // Plays the part of the window's editor: the edits change the local text, and a failed
            // applyEdits leaves it as it was.
            if (auto changed = LSPCodeAction::applyEdits(text, edit.edits)) text = *changed;
        }
        return true;
    };
    state->openDocument(file, text);
    // Opening only starts the server. The test waits for a ready handle, as a command needs a
    // ready server that offered it.
    ASSERT_TRUE(lspstandin::runUntil(
        [&] {
            const auto handle = state->trackingHandle(file);
            return handle && handle->ready;
        },
        std::chrono::seconds(60)));

    Diagnostic problem;
    problem.line = 1;
    problem.column = 7;
    problem.message = "x";
    std::optional<std::vector<LSPCodeAction>> fixes;
    state->requestCodeActions(file, text, problem, [&](std::vector<LSPCodeAction> list) { fixes = std::move(list); });
    ASSERT_TRUE(lspstandin::runUntil([&] { return fixes.has_value(); }));
    ASSERT_EQ(fixes->size(), 1u) << "the command the server did not name is not offered";
    // Guards the later calls, which depend on this action having its command.
    ASSERT_TRUE(fixes->front().command);

    std::optional<bool> done;
    state->applyCodeAction(file, fixes->front(), [&](bool ok) { done = ok; });
    ASSERT_TRUE(lspstandin::runUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    EXPECT_EQ(text, "name: fixed\n");
    // The answer is looked up in what the server logged, which may lag behind the callback, so it
    // needs a wait of its own. The server's first applyEdit request has id 1000, the next one
    // 1001.
    ASSERT_TRUE(lspstandin::runUntil([&] { return applyEditAnswer(1000).has_value(); }));
    EXPECT_EQ(*applyEditAnswer(1000)->find("result"), JSONValue::object({{"applied", true}}));

    // A window that cannot apply it says so to the server.
    accept = false;
    // Without the reset the wait below would end at once on the value left from the first run.
    done.reset();
    state->applyCodeAction(file, fixes->front(), [&](bool ok) { done = ok; });
    ASSERT_TRUE(lspstandin::runUntil([&] { return done.has_value(); }));
    // Two results are kept apart: done reports that the command ran, while the refusal of the edit
    // goes to the server in the answer to its own request.
    EXPECT_TRUE(*done) << "the server ran its command";
    // Applying the edit again would have replaced the f and given "name: fixedixed", so the
    // unchanged text shows that it was not applied.
    EXPECT_EQ(text, "name: fixed\n");
    ASSERT_TRUE(lspstandin::runUntil([&] { return applyEditAnswer(1001).has_value(); }));
    EXPECT_EQ(*applyEditAnswer(1001)->find("result")->find("applied"), JSONValue(false));

    // A command the server never named is not sent.
    done.reset();
    state->executeCommand(file, Command{"t", "standIn.unnamed", ""}, [&](bool ok) { done = ok; });
    // The refusal comes before the call returns, so no wait is needed.
    EXPECT_EQ(done, false);
}

} // namespace commands_test

} // namespace tamb
