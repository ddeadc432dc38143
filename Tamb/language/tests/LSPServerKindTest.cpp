/*
 * Pins down the catalog of language servers: which file paths lead to which entry, what each entry
 * holds, and the JSON settings sent to the servers. The entries are reached through static
 * accessors of LSPServerKind and compared field by field, while their JSON texts are parsed first
 * and compared as values. No server is started and nothing on disk is read, so the paths are plain
 * text. A change to the catalog has to be made in these tables as well.
 */
#include "language/LSPServerKind.h"

#include <gtest/gtest.h>

#include "foundation/JSONValue.h"
#include "language/LSPState.h"

namespace tamb {

namespace {

// The lookup goes by the extension of the last path component, in either case.
TEST(LSPServerKind, FilesFindTheirKind)
{
    struct Row {
        const char *path;
        std::optional<std::string> expectedId;
        std::optional<std::string> expectedExecutable;
    };
    // A file name alone finds nothing, so Gemfile has no kind while x.gemspec does. A dot in a
    // folder name, as in /p.ts/readme, is not an extension, and neither is a trailing dot with
    // nothing after it.
    const Row rows[] = {
        {"/p/src/App.TSX", "typescript", "typescript-language-server"},
        {"/p/index.mjs", "typescript", "typescript-language-server"},
        {"/p/Gemfile", std::nullopt, std::nullopt},
        {"/p/x.gemspec", "ruby", "ruby-lsp"},
        {"/p/Rakefile.rake", "ruby", "ruby-lsp"},
        {"/p/app/components/a.gts", "glint", "glint-language-server"},
        {"/p/.github/workflows/ci.YML", "yaml", "yaml-language-server"},
        {"/p/s.less", "css", "vscode-css-language-server"},
        {"/p/package.json", std::nullopt, std::nullopt},
        {"/p/.ts", std::nullopt, std::nullopt}, // a hidden file, not an extension
        {"/p.ts/readme", std::nullopt, std::nullopt},
        {"/p/trailing.", std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const auto kind = LSPServerKind::forURL(row.path);
        // No kind is turned into nullopt, so rows with and without a match go through the same
        // comparison.
        EXPECT_EQ(kind ? std::optional(kind->id) : std::nullopt, row.expectedId);
        // Never the native TypeScript entry: that one only replaces the other at launch.
        EXPECT_EQ(kind ? std::optional(kind->executableName) : std::nullopt, row.expectedExecutable);
    }
}

// Holds one row for each accessor, with the default-constructed kind and the catalog's totals
// checked after the loop.
TEST(LSPServerKind, CatalogEntries)
{
    struct Row {
        const LSPServerKind *kind;
        const char *id;
        const char *executable;
        std::vector<std::string> arguments;
        const char *source;
        std::optional<std::string> prefix;
        LSPServerKind::DiagnosticsMode mode;
        LSPServerKind::Ecosystem ecosystem;
        std::optional<std::string> projectScript;
        const char *displayName;
        std::optional<std::string> installCommand;
    };
    using Mode = LSPServerKind::DiagnosticsMode;
    using Eco = LSPServerKind::Ecosystem;
    // The two TypeScript entries share id, source, prefix and install command. They differ in
    // executable, arguments, diagnostics mode and project script, so code that must tell them
    // apart cannot go by the id.
    const Row rows[] = {
        {&LSPServerKind::typescript(), "typescript", "typescript-language-server", {"--stdio"}, "ts", "TS", Mode::Push, Eco::Node,
         std::nullopt, "TypeScript", "npm install --save-dev typescript"},
        {&LSPServerKind::typescriptNative(), "typescript", "tsc", {"--lsp", "--stdio"}, "ts", "TS", Mode::Pull, Eco::Node,
         "typescript/bin/tsc", "TypeScript", "npm install --save-dev typescript"},
        {&LSPServerKind::ruby(), "ruby", "ruby-lsp", {}, "ruby-lsp", std::nullopt, Mode::Pull, Eco::Ruby, std::nullopt, "Ruby LSP",
         "gem install ruby-lsp"},
        {&LSPServerKind::glint(), "glint", "glint-language-server", {"--stdio"}, "glint", "TS", Mode::Pull, Eco::Node, std::nullopt,
         "Glint", "npm install --save-dev @glint/ember-tsc @glint/tsserver-plugin"},
        {&LSPServerKind::yaml(), "yaml", "yaml-language-server", {"--stdio"}, "yaml", std::nullopt, Mode::Push, Eco::Node,
         std::nullopt, "YAML", "npm install -g yaml-language-server"},
        {&LSPServerKind::css(), "css", "vscode-css-language-server", {"--stdio"}, "css", std::nullopt, Mode::Push, Eco::Node,
         std::nullopt, "CSS", "npm install -g vscode-langservers-extracted"},
    };
    for (const Row &row : rows) {
        // The executable names the row because the id typescript occurs twice.
        SCOPED_TRACE(row.executable);
        EXPECT_EQ(row.kind->id, row.id);
        EXPECT_EQ(row.kind->executableName, row.executable);
        EXPECT_EQ(row.kind->arguments, row.arguments);
        EXPECT_EQ(row.kind->sourceLabel, row.source);
        EXPECT_EQ(row.kind->numericCodePrefix, row.prefix);
        EXPECT_EQ(row.kind->diagnosticsMode, row.mode);
        EXPECT_EQ(row.kind->ecosystem, row.ecosystem);
        EXPECT_EQ(row.kind->projectScript, row.projectScript);
        EXPECT_EQ(row.kind->displayName(), row.displayName);
        EXPECT_EQ(row.kind->installCommand(), row.installCommand);
        // Every JSON text of the catalog parses.
        for (const auto &text : {row.kind->initializationOptionsJSON, row.kind->settingsJSON})
            if (text) {
                EXPECT_TRUE(JSONValue::parseStrict(*text)) << *text;
            }
    }
    // A kind that the catalog does not know shows its id as its name and offers no install
    // command.
    LSPServerKind other;
    other.id = "zig";
    EXPECT_EQ(other.displayName(), "zig");
    EXPECT_EQ(other.installCommand(), std::nullopt);
    // Five, although six entries are checked above: one of them is not part of the list that all()
    // gives.
    EXPECT_EQ(LSPServerKind::all().size(), 5u);
    // The labels form a set, so the ts shared by both TypeScript entries appears once.
    EXPECT_EQ(LSPState::ownedSources(), (std::set<std::string>{"ts", "ruby-lsp", "glint", "yaml", "css"}));
}

TEST(LSPServerKind, ConfigurationTexts)
{
    // Comparing parsed values keeps the spacing of the stored text out of the test. The strict
    // parser reads the catalog's side, so a malformed text cannot pass as some other value.
    EXPECT_EQ(*JSONValue::parseStrict(*LSPServerKind::typescript().initializationOptionsJSON),
              JSONValue::parse(R"({"tsserver":{"useSyntaxServer":"never"},"disableAutomaticTypingAcquisition":true,"maxTsServerMemory":3072})"));
    EXPECT_EQ(*JSONValue::parseStrict(*LSPServerKind::ruby().initializationOptionsJSON), JSONValue::parse(R"({"linters":[]})"));
    const JSONValue css = *JSONValue::parseStrict(*LSPServerKind::css().settingsJSON);
    // The settings need the same block under each of the three names, because they are keyed by
    // language.
    for (const char *language : {"css", "scss", "less"}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(*css.find(language),
                  JSONValue::parse(R"({"validate":true,"completion":{"completePropertyWithSemicolon":true}})"));
    }
    const JSONValue yaml = *JSONValue::parseStrict(*LSPServerKind::yaml().settingsJSON);
    EXPECT_EQ(yaml.find("yaml")->find("schemaStore")->string("url"), "https://www.schemastore.org/api/json/catalog.json");
    EXPECT_EQ(yaml.find("yaml")->find("format")->boolean("enable"), false);
    // Without a catalog URL the schema store is switched off outright, and the whole object is
    // compared to show that no url member is left in it.
    const JSONValue offline = *JSONValue::parseStrict(LSPServerKind::yamlSettingsJSON(std::nullopt));
    EXPECT_EQ(*offline.find("yaml")->find("schemaStore"), JSONValue::parse(R"({"enable":false})"));
    // The URL is placed inside a JSON text, so its quote and backslash must be escaped there.
    // Without that the text would not parse or would give back a different URL.
    const JSONValue quoted = *JSONValue::parseStrict(LSPServerKind::yamlSettingsJSON(std::string("https://h/\"x\\")));
    EXPECT_EQ(quoted.find("yaml")->find("schemaStore")->string("url"), "https://h/\"x\\");
    EXPECT_EQ(LSPServerKind::typescript().bundledServer->script, "typescript-language-server/lib/cli.mjs");
    EXPECT_EQ(LSPServerKind::typescript().bundledServer->requiresModule, "typescript/lib/tsserver.js");
    EXPECT_EQ(LSPServerKind::glint().tsserverBridge->globalPlugin, "@glint/tsserver-plugin");
    EXPECT_EQ(LSPServerKind::glint().tsserverBridge->probePackage, "@glint/ember-tsc");
}

TEST(LSPServerKind, TypeScriptFilesForVisibleFailures)
{
    struct Row {
        const char *path;
        bool expected;
    };
    // Just the JavaScript extensions give false, in either case. A true answer does not prove that
    // the file is TypeScript: a.md and Makefile give it too.
    const Row rows[] = {{"a.js", false}, {"a.JSX", false}, {"a.ts", true}, {"a.mts", true}, {"a.tsx", true}, {"a.md", true}, {"Makefile", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(LSPServerKind::typescript().isTypeScriptFile(row.path), row.expected);
    }
    // A kind without catalog data answers true even for a.js, so the exception for JavaScript
    // comes from the entry and not from the function alone.
    LSPServerKind empty;
    EXPECT_TRUE(empty.isTypeScriptFile("a.js"));
}

// Without a setting the flag decides between the public catalog and none. A URL that was set
// explicitly wins even when the flag is true.
TEST(LSPServerKind, SchemaCatalogSetting)
{
    const std::string publicCatalog(LSPServerKind::defaultSchemaCatalogURL);
    EXPECT_EQ(LSPServerKind::schemaCatalogURL(std::nullopt, false), publicCatalog);
    EXPECT_EQ(LSPServerKind::schemaCatalogURL(std::nullopt, true), std::nullopt);
    EXPECT_EQ(LSPServerKind::schemaCatalogURL("", false), std::nullopt);
    EXPECT_EQ(LSPServerKind::schemaCatalogURL("https://schemas.example/catalog.json", true), "https://schemas.example/catalog.json");
}

} // namespace

} // namespace tamb
