// The real npm language servers through the manager: TypeScript, YAML and
// CSS, as the project's lockfile pins them in the source tree's
// node_modules (TAMB_TEST_LSP_SERVERS may name another node_modules
// folder). A test is skipped only when its servers are not installed.

#include "language/LSPState.h"
#include "language/WorkspaceTrustStore.h"
#include "language/tests/LSPStandIn.h"
#include "language/tests/LSPStateServers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {

namespace real_server_test {

using namespace lspstandin;
namespace fs = std::filesystem;

using testing::writeTextFile;

// Drives LSPState against installed language servers and checks what comes back: diagnostics,
// completion, hover, definitions and quick fixes. The fixture makes a temporary project linked to
// the servers' node_modules and gives the state a tabsForURL callback that keeps diagnostics in
// the `tabs` map. Requests answer through callbacks, so `wait` and `waitForProblem` poll with
// runUntil until a result arrives or time runs out. The tests open a document and wait for its
// diagnostic before they ask anything else about it. The untrusted-workspace test builds its own
// state instead of using the fixture.
class RealServers : public ::testing::Test {
protected:
    // The skips come before the state is created, so a skipped test leaves `state` null. The tool
    // lookup and the tab slots are put in place before setRoot hands the project to the state.
    void SetUp() override
    {
        const char *servers = std::getenv("TAMB_TEST_LSP_SERVERS");
        // A variable set to the empty string counts as unset and falls back to the source tree's
        // folder.
        const std::string folder = servers && *servers ? std::string(servers) : testing::sourceDir() + "/node_modules";
        for (const char *server : {"typescript-language-server", "yaml-language-server", "vscode-css-language-server"})
            if (!fs::exists(folder + "/.bin/" + server))
                GTEST_SKIP() << server << " is not installed in " << folder << " (npm ci --ignore-scripts)";
        node = nodeExecutable();
        if (!node) GTEST_SKIP() << "node is not installed";
        serversFolder = fs::canonical(folder).string();
        // Canonical because tests compare whole paths, such as the one in a definition's location;
        // a temporary folder reached through a symbolic link could otherwise have two spellings.
        root = fs::canonical(testing::makeTemporaryFolder("real-lsp")).string();
        // The project sees the servers' packages as its own node_modules without anything being
        // copied or installed.
        fs::create_directory_symlink(serversFolder, root + "/node_modules");
        state = LSPState::create();
        auto &environment = state->launchEnvironment();
        // Only node can be found through this lookup; another tool name gets nullopt, whatever the
        // machine has installed.
        environment.locateTool = [this](std::string_view name) { return name == "node" ? node : std::optional<std::string>(); };
        environment.yamlSchemaCatalogURL.reset();
        state->tabsForURL = [this](const std::string &path) {
            std::vector<LSPState::DiagnosticsSlot> slots;
            // A slot is a getter and a setter over one map entry. The getter uses find, so asking
            // about a path without diagnostics gives nullopt and does not create an empty entry;
            // the setter replaces the whole value.
            slots.push_back({[this, path]() -> std::optional<DocumentDiagnostics> {
                                 const auto found = tabs.find(path);
                                 return found == tabs.end() ? std::nullopt : std::optional(found->second);
                             },
                             [this, path](DocumentDiagnostics value) { tabs[path] = std::move(value); }});
            return slots;
        };
        state->setRoot(root);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp skipped, and then there is no state to shut
        // down.
        if (!state) return;
        lspstandin::shutDownServers(*state, nullptr, std::chrono::seconds(20));
    }

    // Polls the file's tab for up to 60 seconds; nullopt means no result of `source` came. The tab
    // is looked up by documentKey(file), not by the raw path, to match the key under which the
    // slots store it. If several results of that source are present, the last in the list is
    // returned.
    std::optional<Diagnostic> waitForProblem(const std::string &file, const std::string &source)
    {
        std::optional<Diagnostic> found;
        runUntil(
            [&] {
                const auto tab = tabs.find(LSPState::documentKey(file));
                if (tab == tabs.end()) return false;
                for (const auto &result : tab->second.results)
                    if (result.source == source) found = result;
                return found.has_value();
            },
            std::chrono::seconds(60));
        return found;
    }

    // `text` written to `file` and opened: the first problem of `source`
    // the server reports for it.
    std::optional<Diagnostic> openForProblem(const std::string &file, const std::string &text, const std::string &source)
    {
        // The text goes to disk as well as to the state, so a server that reads the project's
        // files sees the same content as the open document.
        writeTextFile(file, text);
        state->openDocument(file, text);
        return waitForProblem(file, source);
    }

    // Whether a completion asked after a "." at (line, character) offers
    // `label`.
    bool completionAfterDotOffers(const std::string &file, const std::string &text, int64_t line, int64_t character,
                                  const std::string &label)
    {
        // The trigger character is fixed to ".", so the position has to be the one just after a
        // full stop in `text`.
        const auto completion = wait<LSPState::CompletionList>([&](auto done) {
            state->requestCompletion(file, text, line, character, ".", std::move(done));
        });
        // Two things can be missing: the outer optional when no answer came in time, and `first`
        // when the answer holds no list. Both are reported as a failure here, so a plain false
        // means the label was not offered.
        if (!completion || !completion->first) {
            ADD_FAILURE() << "no completion list";
            return false;
        }
        for (const auto &item : *completion->first)
            if (item.label == label) return true;
        return false;
    }

    // Turns a callback request into a return value: `ask` is handed the callback, then the call
    // polls until it has run or 30 seconds pass. Callers name Value themselves, as it cannot be
    // deduced from a lambda. Where Value is itself optional, as for hover, an empty outer optional
    // means no answer and an empty inner one an answer without text.
    template<typename Value>
    std::optional<Value> wait(const std::function<void(std::function<void(Value)>)> &ask)
    {
        std::optional<Value> answer;
        ask([&](Value value) { answer = std::move(value); });
        runUntil([&] { return answer.has_value(); }, std::chrono::seconds(30));
        return answer;
    }

    // SetUp skips the test when this is empty, so locateTool has a path to give for "node".
    std::optional<std::string> node;
    std::string serversFolder, root;
    std::shared_ptr<LSPState> state;
    // Written by the slots' setters and polled by waitForProblem.
    std::map<std::string, DocumentDiagnostics> tabs;
};

TEST_F(RealServers, TypeScript)
{
    writeTextFile(root + "/package.json", R"({"name":"p","private":true})");
    writeTextFile(root + "/tsconfig.json", R"({"compilerOptions":{"strict":true,"target":"es2020","module":"commonjs"},"include":["src"]})");
    // main.ts imports only helper, so formatValue is an unknown name there, while this export
    // gives the server something to import as the fix.
    writeTextFile(root + "/src/util.ts", "export function helper(value: number): string {\n  return value.toFixed(2);\n}\n\n"
                                     "export function formatValue(value: number): string {\n  return String(value);\n}\n");
    const std::string main = root + "/src/main.ts";
    const std::string text = "import { helper } from \"./util\";\nconst total = helper(3);\nconsole.log(total.length);\nformatValue(2);\n";
    // A type error reaches the tab as "ts".
    const auto error = openForProblem(main, text, "ts");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->ruleId, "TS2304");
    EXPECT_EQ(error->line, 4);
    EXPECT_EQ(error->column, 1);

    EXPECT_TRUE(completionAfterDotOffers(main, text, 2, 18, "length"));

    const auto hover = wait<std::optional<std::string>>([&](auto done) { state->requestHover(main, 1, 7, std::move(done)); });
    ASSERT_TRUE(hover && *hover);
    EXPECT_NE((*hover)->find("const total: string"), std::string::npos) << **hover;

    const auto definition = wait<std::vector<LSPState::Location>>([&](auto done) {
        state->requestDefinition(main, 2, 13, std::move(done));
    });
    ASSERT_TRUE(definition);
    EXPECT_EQ(*definition, (std::vector<LSPState::Location>{{main, 2, 7, 5}}));

    // The server's quick fixes are commands it runs itself (it names them
    // among its commands): running one sends its edit back to be applied.
    const auto fixes = wait<std::vector<LSPCodeAction>>([&](auto done) { state->requestCodeActions(main, text, *error, std::move(done)); });
    ASSERT_TRUE(fixes);
    // Points into `fixes`, which has to stay alive and unchanged while this is used.
    const LSPCodeAction *addImport = nullptr;
    for (const auto &fix : *fixes)
        if (fix.title.find("./util") != std::string::npos) addImport = &fix;
    ASSERT_TRUE(addImport) << fixes->size() << " fixes, none importing from ./util";
    ASSERT_TRUE(addImport->command);
    EXPECT_EQ(addImport->command->command, "_typescript.applyWorkspaceEdit");
    std::vector<LSPCodeAction::FileEdit> received;
    // Set before the command runs, because the server sends its edit back through this callback.
    // Returning true reports the edits as applied, though they are only collected and main.ts on
    // disk stays as it was.
    state->applyFileEdits = [&](const std::vector<LSPCodeAction::FileEdit> &edits) {
        received.insert(received.end(), edits.begin(), edits.end());
        return true;
    };
    const auto applied = wait<bool>([&](auto done) { state->applyCodeAction(main, *addImport, std::move(done)); });
    ASSERT_TRUE(applied);
    EXPECT_TRUE(*applied);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].url, main);
    // The edits' positions refer to the text the document was opened with, so they are applied to
    // that text.
    const auto fixed = LSPCodeAction::applyEdits(text, received[0].edits);
    ASSERT_TRUE(fixed);
    // The opened text has formatValue once. The first and last matches differ only when the edit
    // added another, the one in the import.
    EXPECT_NE(fixed->find("formatValue"), fixed->rfind("formatValue")) << *fixed; // imported and used
    EXPECT_NE(fixed->find("from \"./util\""), std::string::npos) << *fixed;
}

// In a workspace the user has not trusted, the TypeScript server Tamb
// brings runs on Tamb's own TypeScript: the project's copy, here a trap,
// never runs, and the user is asked once.
TEST(RealServersUntrusted, TypeScriptRunsTambsOwnCopy)
{
    // These servers come from the build's output rather than the fixture's folder, so the test has
    // its own check for skipping.
    const std::string resources = testing::binaryDir() + "/share/tamb/language-servers";
    if (!fs::exists(resources + "/typescript-language-server/lib/cli.mjs") || !fs::exists(resources + "/typescript/lib/tsserver.js"))
        GTEST_SKIP() << "the build brings no language servers (node_modules missing at configure time)";
    const auto node = nodeExecutable();
    if (!node) GTEST_SKIP() << "node is not installed";
    const std::string root = fs::canonical(testing::makeTemporaryFolder("untrusted-ts")).string();
    writeTextFile(root + "/package.json", R"({"name":"p","private":true})");
    writeTextFile(root + "/tsconfig.json", R"({"compilerOptions":{"strict":true},"include":["src"]})");
    writeTextFile(root + "/node_modules/typescript/package.json", R"({"name":"typescript","version":"5.9.3","main":"lib/typescript.js"})");
    // Either file, when loaded, leaves a marker in the project. Serializing the path as JSON gives
    // a quoted and escaped string that is also a valid JavaScript literal.
    for (const char *file : {"/lib/tsserver.js", "/lib/typescript.js"})
        writeTextFile(root + "/node_modules/typescript" + file,
                  "require('fs').writeFileSync(" + JSONValue(root + "/project-typescript-ran").serialize() + ", 'yes');\n");
    const std::string main = root + "/src/main.ts";
    const std::string text = "const count: number = \"three\";\n";
    writeTextFile(main, text);

    auto state = LSPState::create();
    auto &environment = state->launchEnvironment();
    environment.locateTool = [&](std::string_view name) { return name == "node" ? node : std::optional<std::string>(); };
    environment.resourceDirectory = resources;
    std::map<std::string, DocumentDiagnostics> tabs;
    state->tabsForURL = [&](const std::string &path) {
        std::vector<LSPState::DiagnosticsSlot> slots;
        slots.push_back({[&tabs, path]() -> std::optional<DocumentDiagnostics> {
                             const auto found = tabs.find(path);
                             return found == tabs.end() ? std::nullopt : std::optional(found->second);
                         },
                         [&tabs, path](DocumentDiagnostics value) { tabs[path] = std::move(value); }});
        return slots;
    };
    state->setRoot(root);
    // The trust file lies beside the workspace folder, not inside it.
    state->setWorkspaceTrust(std::make_shared<WorkspaceTrustStore>(root + "/../untrusted-ts-trust.json"));
    std::vector<std::string> asked;
    // In place before the document is opened, so that a question raised by the opening is
    // recorded.
    state->askWorkspaceTrust = [&](const std::string &workspace) { asked.push_back(workspace); };
    state->openDocument(main, text);

    std::optional<Diagnostic> error;
    runUntil(
        [&] {
            const auto tab = tabs.find(LSPState::documentKey(main));
            if (tab != tabs.end())
                for (const auto &result : tab->second.results)
                    if (result.source == "ts") error = result;
            return error.has_value();
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->ruleId, "TS2322");
    // The error above shows that some TypeScript did check the file, so a missing marker cannot
    // simply mean that nothing ran.
    EXPECT_FALSE(fs::exists(root + "/project-typescript-ran"));
    // Comparing the whole list checks the count and the path together: one question, for this
    // root.
    EXPECT_EQ(asked, std::vector<std::string>{root});
    lspstandin::shutDownServers(*state, nullptr, std::chrono::seconds(20));
}

// A project on TypeScript 7 runs its own compiler as the server (lockfile
// alias "typescript7"): pulled diagnostics, hover and completion come from it.
TEST_F(RealServers, TypeScriptSevenRunsTheProjectsCompiler)
{
    const std::string compiler = serversFolder + "/typescript7";
    if (!fs::exists(compiler + "/bin/tsc")) GTEST_SKIP() << "typescript 7 is not installed in " << serversFolder;
    const std::string project = root + "/seven";
    fs::create_directories(project + "/node_modules");
    // This node_modules is nearer to src/main.ts than the one linked at `root`, so a lookup of
    // `typescript` going up from the file meets version 7 first.
    fs::create_directory_symlink(fs::canonical(compiler), project + "/node_modules/typescript");
    writeTextFile(project + "/package.json", R"({"name":"seven","private":true})");
    writeTextFile(project + "/tsconfig.json", R"({"compilerOptions":{"strict":true,"target":"es2020"},"include":["src"]})");
    const std::string main = project + "/src/main.ts";
    const std::string text = "const count: number = \"three\";\nconst label = String(count);\nconsole.log(label.length);\n";
    const auto error = openForProblem(main, text, "ts");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->ruleId, "TS2322");
    EXPECT_EQ(error->line, 1);
    // The server running is the project's compiler, not the bundled one.
    bool native = false;
    for (const auto &[key, handle] : state->handles()) {
        // Without a connection there is no process whose command line could be read.
        if (!handle->connection) continue;
        std::ifstream cmdline("/proc/" + std::to_string(handle->connection->processIdentifier()) + "/cmdline");
        // The arguments in /proc are separated by NUL bytes. Reading through iterators keeps them
        // all, and std::string::find searches past the NULs.
        const std::string arguments{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
        native = native || arguments.find(project + "/node_modules/typescript/bin/tsc") != std::string::npos;
    }
    EXPECT_TRUE(native);

    const auto hover = wait<std::optional<std::string>>([&](auto done) { state->requestHover(main, 1, 7, std::move(done)); });
    ASSERT_TRUE(hover && *hover);
    EXPECT_NE((*hover)->find("label: string"), std::string::npos) << **hover;

    EXPECT_TRUE(completionAfterDotOffers(main, text, 2, 18, "length"));
}

// Both documents are opened before either wait, so neither server's start has to wait for the
// other's result. The results stay apart because each path has its own entry in `tabs`.
TEST_F(RealServers, YAMLAndCSSErrors)
{
    const std::string yaml = root + "/config.yaml", css = root + "/style.css";
    writeTextFile(yaml, "key: [unclosed\n");
    writeTextFile(css, "a {\n  colr: red;\n}\n");
    state->openDocument(yaml, "key: [unclosed\n");
    state->openDocument(css, "a {\n  colr: red;\n}\n");
    const auto yamlProblem = waitForProblem(yaml, "yaml");
    ASSERT_TRUE(yamlProblem);
    EXPECT_EQ(yamlProblem->severity, Diagnostic::Severity::Error);
    const auto cssProblem = waitForProblem(css, "css");
    ASSERT_TRUE(cssProblem);
    EXPECT_EQ(cssProblem->line, 2);
    EXPECT_NE(cssProblem->message.find("colr"), std::string::npos) << cssProblem->message;

    // Its quick fix is a command the server does not run (an editor's own
    // in the server's home), so it is not offered.
    const auto cssFixes = wait<std::vector<LSPCodeAction>>([&](auto done) {
        state->requestCodeActions(css, "a {\n  colr: red;\n}\n", *cssProblem, std::move(done));
    });
    // Checked first so that a request that timed out is not taken for an empty list of fixes.
    ASSERT_TRUE(cssFixes);
    EXPECT_TRUE(cssFixes->empty());

    const auto completion = wait<LSPState::CompletionList>([&](auto done) {
        // The text passed here differs from the opened one: it ends its second line in `col`, and
        // (1, 5) is the place after two spaces and those three letters. nullopt stands for no
        // trigger character, as the request follows a letter.
        state->requestCompletion(css, "a {\n  col\n}\n", 1, 5, std::nullopt, std::move(done));
    });
    ASSERT_TRUE(completion && completion->first);
    bool hasColor = false;
    for (const auto &item : *completion->first) hasColor = hasColor || item.label == "color";
    EXPECT_TRUE(hasColor);
}

} // namespace real_server_test

} // namespace tamb
