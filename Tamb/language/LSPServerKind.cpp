/*
 * Builds the fixed catalog of language servers and answers lookups against it. Each make function
 * fills a plain value, a static accessor keeps it from the first call on, and all() copies the
 * ones that files are matched against into the list forURL searches by extension. Display names
 * and install commands are looked up by id in tables of their own, so a new kind needs its entries
 * there as well as in all(). JSON settings are joined as text, which leaves their brackets and
 * quoting to this code.
 */
#include "language/LSPServerKind.h"

#include "language/LSPState.h"

namespace tamb {

namespace {

// Both TypeScript kinds copy this table. It is filled during static initialization, so those kinds
// must first be asked for after that.
const std::map<std::string, std::string> kTypeScriptLanguages{
    {"js", "javascript"},  {"mjs", "javascript"}, {"cjs", "javascript"}, {"jsx", "javascriptreact"},
    {"ts", "typescript"},  {"mts", "typescript"}, {"cts", "typescript"}, {"tsx", "typescriptreact"},
};

LSPServerKind makeTypeScript()
{
    LSPServerKind kind;
    kind.id = "typescript";
    kind.executableName = "typescript-language-server";
    kind.arguments = {"--stdio"};
    kind.languageIDs = kTypeScriptLanguages;
    kind.sourceLabel = "ts";
    kind.numericCodePrefix = "TS";
    kind.diagnosticsMode = LSPServerKind::DiagnosticsMode::Push;
    // The server is kept to one tsserver instead of a second one for syntax, and tsserver does not
    // fetch type packages by itself.
    kind.initializationOptionsJSON =
        R"({"tsserver":{"useSyntaxServer":"never"},"disableAutomaticTypingAcquisition":true,"maxTsServerMemory":3072})";
    kind.bundledServer = LSPServerKind::BundledServer{"typescript-language-server/lib/cli.mjs", "typescript/lib/tsserver.js"};
    // Unless told another, it runs the tsserver of the project's own
    // TypeScript (Tamb's copy, above, is told its own).
    kind.projectCodeFiles = {"node_modules/typescript"};
    return kind;
}

LSPServerKind makeTypeScriptNative()
{
    LSPServerKind kind;
    // The same id as the other TypeScript kind, so whatever is looked up by id, such as
    // displayName and installCommand, answers alike for both.
    kind.id = "typescript";
    kind.executableName = "tsc";
    kind.arguments = {"--lsp", "--stdio"};
    kind.languageIDs = kTypeScriptLanguages;
    kind.sourceLabel = "ts";
    kind.numericCodePrefix = "TS";
    kind.diagnosticsMode = LSPServerKind::DiagnosticsMode::Pull;
    kind.projectScript = "typescript/bin/tsc";
    return kind;
}

LSPServerKind makeRuby()
{
    LSPServerKind kind;
    kind.id = "ruby";
    kind.executableName = "ruby-lsp";
    kind.languageIDs = {{"rb", "ruby"}, {"rake", "ruby"}, {"ru", "ruby"}, {"gemspec", "ruby"}};
    kind.sourceLabel = "ruby-lsp";
    kind.diagnosticsMode = LSPServerKind::DiagnosticsMode::Pull;
    // Must be set because the default is Node; the project root is searched for with this
    // ecosystem's markers.
    kind.ecosystem = LSPServerKind::Ecosystem::Ruby;
    kind.initializationOptionsJSON = R"({"linters":[]})";
    // With a Gemfile it sets up the project's bundle: bundler evaluates the
    // Gemfile, and the bundle's gems bring add-ons that run inside it.
    kind.projectCodeFiles = {"Gemfile", "gems.rb"};
    return kind;
}

LSPServerKind makeGlint()
{
    LSPServerKind kind;
    kind.id = "glint";
    kind.executableName = "glint-language-server";
    kind.arguments = {"--stdio"};
    kind.languageIDs = {{"gjs", "glimmer-js"}, {"gts", "glimmer-ts"}};
    kind.sourceLabel = "glint";
    kind.numericCodePrefix = "TS";
    kind.diagnosticsMode = LSPServerKind::DiagnosticsMode::Pull;
    kind.tsserverBridge = LSPServerKind::TSServerBridge{"@glint/tsserver-plugin", "@glint/ember-tsc"};
    // It loads the project's TypeScript and the Glint environments its
    // configuration names, from the project's node_modules.
    kind.projectCodeFiles = {"node_modules/typescript", "node_modules/@glint"};
    return kind;
}

LSPServerKind makeYAML()
{
    LSPServerKind kind;
    kind.id = "yaml";
    kind.executableName = "yaml-language-server";
    kind.arguments = {"--stdio"};
    kind.languageIDs = {{"yml", "yaml"}, {"yaml", "yaml"}};
    kind.sourceLabel = "yaml";
    kind.settingsJSON = LSPServerKind::yamlSettingsJSON(std::string(LSPServerKind::defaultSchemaCatalogURL));
    return kind;
}

LSPServerKind makeCSS()
{
    LSPServerKind kind;
    kind.id = "css";
    kind.executableName = "vscode-css-language-server";
    kind.arguments = {"--stdio"};
    kind.languageIDs = {{"css", "css"}, {"scss", "scss"}, {"less", "less"}};
    kind.sourceLabel = "css";
    // One object serves all three languages; the joined text has the form
    // {"css":{...},"scss":{...},"less":{...}}.
    const std::string language = R"({"validate":true,"completion":{"completePropertyWithSemicolon":true}})";
    kind.settingsJSON = R"({"css":)" + language + R"(,"scss":)" + language + R"(,"less":)" + language + "}";
    return kind;
}

// Quotes a text for use inside JSON: a"b becomes "a\"b". A bare quote would end the string early
// and break the settings around it.
std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // The cast matters where char is signed: the bytes of non-ASCII UTF-8 would be negative
        // there, compare below 0x20 and be dropped.
        if (static_cast<unsigned char>(c) < 0x20) continue; // no control characters in an address
        out += c;
    }
    return out + "\"";
}

} // namespace

std::optional<std::string> LSPServerKind::schemaCatalogURL(const std::optional<std::string> &setting, bool isolatedDefaults)
{
    // A given setting wins even under isolated defaults, and an empty one yields no address, not
    // an empty address.
    if (setting) return setting->empty() ? std::nullopt : setting;
    if (isolatedDefaults) return std::nullopt;
    return std::string(defaultSchemaCatalogURL);
}

std::string LSPServerKind::yamlSettingsJSON(const std::optional<std::string> &schemaCatalogURL)
{
    // Without an address the store is switched off explicitly, because the server has it on when
    // the setting is left out.
    const std::string schemaStore = schemaCatalogURL
                                        ? R"({"enable":true,"url":)" + jsonString(*schemaCatalogURL) + "}"
                                        : std::string(R"({"enable":false})");
    return R"({"yaml":{"validate":true,"hover":true,"completion":true,"schemaStore":)" + schemaStore +
           R"(,"format":{"enable":false}}})";
}

const LSPServerKind &LSPServerKind::typescript()
{
    // A function-local static is initialized once even when several threads make the first call,
    // and the reference stays valid while the program runs. The accessors below work the same way.
    static const LSPServerKind kind = makeTypeScript();
    return kind;
}

const LSPServerKind &LSPServerKind::typescriptNative()
{
    static const LSPServerKind kind = makeTypeScriptNative();
    return kind;
}

const LSPServerKind &LSPServerKind::ruby()
{
    static const LSPServerKind kind = makeRuby();
    return kind;
}

const LSPServerKind &LSPServerKind::glint()
{
    static const LSPServerKind kind = makeGlint();
    return kind;
}

const LSPServerKind &LSPServerKind::yaml()
{
    static const LSPServerKind kind = makeYAML();
    return kind;
}

const LSPServerKind &LSPServerKind::css()
{
    static const LSPServerKind kind = makeCSS();
    return kind;
}

const std::vector<LSPServerKind> &LSPServerKind::all()
{
    // The list holds copies, so its elements have other addresses than the accessors' values:
    // compare kinds by id, not by pointer. typescriptNative has the same extensions as typescript,
    // so placed after it here it would never be matched.
    static const std::vector<LSPServerKind> kinds{typescript(), ruby(), glint(), yaml(), css()};
    return kinds;
}

std::string lowercasedPathExtension(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(name.substr(dot + 1));
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension;
}

std::optional<LSPServerKind> LSPServerKind::forURL(std::string_view path)
{
    const std::string extension = lowercasedPathExtension(path);
    if (extension.empty()) return std::nullopt;
    // The first kind in list order wins. The extension tables do not overlap now; a kind that
    // shares an extension with an earlier one would not be reached for it.
    for (const LSPServerKind &kind : all())
        if (!kind.languageIDs.empty() && kind.languageIDs.contains(extension)) return kind;
    return std::nullopt;
}

std::string LSPServerKind::displayName() const
{
    static const std::map<std::string, std::string> names{
        {"typescript", "TypeScript"}, {"ruby", "Ruby LSP"}, {"glint", "Glint"}, {"yaml", "YAML"}, {"css", "CSS"}};
    const auto found = names.find(id);
    return found == names.end() ? id : found->second;
}

std::optional<std::string> LSPServerKind::installCommand() const
{
    static const std::map<std::string, std::string> commands{
        {"typescript", "npm install --save-dev typescript"},
        {"ruby", "gem install ruby-lsp"},
        {"yaml", "npm install -g yaml-language-server"},
        {"css", "npm install -g vscode-langservers-extracted"},
        {"glint", "npm install --save-dev @glint/ember-tsc @glint/tsserver-plugin"},
    };
    const auto found = commands.find(id);
    if (found == commands.end()) return std::nullopt;
    return found->second;
}

bool LSPServerKind::isTypeScriptFile(std::string_view path) const
{
    const auto found = languageIDs.find(lowercasedPathExtension(path));
    if (found == languageIDs.end()) return true;
    // The prefix covers typescript and typescriptreact, so ts and tsx give true, while js maps to
    // javascript and gives false.
    return found->second.starts_with("typescript");
}

const std::set<std::string> &LSPState::ownedSources()
{
    // The native TypeScript kind is not in all(), but its label is the same ts, so its diagnostics
    // are covered. Changing that label alone would leave them out of this set.
    static const std::set<std::string> sources = [] {
        std::set<std::string> labels;
        for (const LSPServerKind &kind : LSPServerKind::all()) labels.insert(kind.sourceLabel);
        return labels;
    }();
    return sources;
}

} // namespace tamb
