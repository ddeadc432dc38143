#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// One entry of the fixed catalog of language servers: what to run, which
// files it serves, how it reports diagnostics and how it is configured.
// A plain value; the catalog entries are built once on first use and may
// be read from any thread.
struct LSPServerKind {
    enum class DiagnosticsMode { Push = 0, Pull = 1 };
    enum class Ecosystem { Node = 0, Ruby = 1 };

    struct TSServerBridge {
        std::string globalPlugin; // npm package of the tsserver plugin
        std::string probePackage; // its presence in node_modules shows the project uses it
    };
    struct BundledServer {
        std::string script;                         // relative to the application's resources
        std::optional<std::string> requiresModule;  // relative to a node_modules folder
    };

    std::string id;
    std::string executableName;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> languageIDs; // lower-case extension -> languageId
    std::string sourceLabel;
    std::optional<std::string> numericCodePrefix;
    DiagnosticsMode diagnosticsMode = DiagnosticsMode::Push;
    Ecosystem ecosystem = Ecosystem::Node;
    std::optional<std::string> initializationOptionsJSON;
    std::optional<TSServerBridge> tsserverBridge;
    std::optional<std::string> settingsJSON;
    std::optional<BundledServer> bundledServer;
    std::optional<std::string> projectScript;
    // Files of a project (relative to any of its folders up to the
    // workspace) whose presence makes this server run the project's own
    // code wherever the server itself came from: ruby-lsp runs bundler on
    // a Gemfile, which is Ruby; typescript-language-server and glint start
    // the project's TypeScript and its plugins. There a copy on the PATH
    // waits for trust as the project's own copy does.
    std::vector<std::string> projectCodeFiles;

    static const LSPServerKind &typescript();
    // Replaces `typescript` at launch for projects on TypeScript 7 and later.
    static const LSPServerKind &typescriptNative();
    static const LSPServerKind &ruby();
    static const LSPServerKind &glint();
    static const LSPServerKind &yaml();
    static const LSPServerKind &css();
    // The kinds files are matched against, in order (without typescriptNative).
    static const std::vector<LSPServerKind> &all();
    static constexpr int nativeTypeScriptMajor = 7;

    // The public catalog of JSON schemas the YAML server fetches.
    static constexpr std::string_view defaultSchemaCatalogURL = "https://www.schemastore.org/api/json/catalog.json";
    // The YAML server's settings; without a catalog address the schema
    // store is off (no network fetches, as in tests).
    static std::string yamlSettingsJSON(const std::optional<std::string> &schemaCatalogURL);
    // The setting under this defaults key names the catalog; an empty text
    // turns it off. Unset, the public catalog is used, except under the
    // isolated defaults of tests, which never fetch it.
    static constexpr std::string_view schemaCatalogDefaultsKey = "yamlSchemaCatalogURL";
    static std::optional<std::string> schemaCatalogURL(const std::optional<std::string> &setting, bool isolatedDefaults);

    // The kind serving a file (by its lower-cased extension); nothing when
    // no kind does.
    static std::optional<LSPServerKind> forURL(std::string_view path);
    std::string displayName() const;
    std::optional<std::string> installCommand() const;
    // Whether a missing TypeScript installation deserves a visible failure
    // for this file: true for TypeScript files and for extensions this kind
    // does not list.
    bool isTypeScriptFile(std::string_view path) const;
};

// The lower-cased extension of a path's last component ("" when none).
std::string lowercasedPathExtension(std::string_view path);

} // namespace tamb
