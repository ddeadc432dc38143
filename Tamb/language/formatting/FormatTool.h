#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JSONValue.h"
#include "language/Diagnostic.h"

namespace tamb {

// Everything the editor knows about the external formatters and linters it
// drives: one fixed entry per tool, with the files it applies to, the
// markers that enable it, where its program is looked for, its command
// lines and how their output is read, and what the node worker can do with
// it. Static data: built once on first use (thread-safe), never changed;
// every function stored in an entry may be called from any thread.
struct FormatTool {
    // The tools' identities, in their declaration order (`allCases`).
    enum class ID {
        ESLint, Prettier, Rubocop, Stree, Stylelint, SwiftFormat, Gofmt, Black, Ruff, RuffFormat, Rustfmt,
        ClangFormat, Biome, Shfmt, Oxlint, EmberTemplateLint, Shellcheck, Oxfmt,
    };
    static const std::vector<ID> &allCases();
    static std::string_view rawValue(ID id);
    // Nothing for a string that is no tool's raw value.
    static std::optional<ID> fromRawValue(std::string_view raw);

    // The registry orders every linter step before every formatter step.
    enum class Kind { Linter, Formatter };
    // Selects the project-local program folders looked in first.
    enum class Ecosystem { Node, Ruby, Python, Standalone };
    // How the output of a completed formatting process is read.
    enum class RunSemantics { PlainStdout, FixToStdoutReportToStderr, ESLintFixJSON };

    using Arguments = std::function<std::vector<std::string>(const std::string &path)>;
    // A report and the text it was made from, to diagnostics; nothing when
    // the report is not the JSON the tool writes.
    using Parse = std::optional<std::vector<Diagnostic>> (*)(std::string_view report, std::string_view linted);

    struct Diagnostics {
        Arguments arguments;     // the lint command's own arguments, from the document's path
        bool useStderr = false;  // the report is on stderr
        bool fromDisk = false;   // the tool lints the saved file; its stdin is empty
        bool live = false;       // may lint unsaved text while the user types
        Parse parse = nullptr;
    };

    struct Warm {
        struct Diagnose {
            std::string action; // the worker's lint request name
            std::vector<Diagnostic> (*parse)(const JSONValue::Array &messages) = nullptr;
        };
        bool fixes = false; // the worker fixes with the tool, under its raw id
        std::optional<Diagnose> diagnose;
        std::string probeExtension;
    };

    // What of a workspace's own code the tool loads, which matters while
    // the workspace is not trusted:
    // - None: nothing (its configurations are data it only reads);
    // - Configured: what a configuration that is code runs, or what a data
    //   configuration names (plugins, shared configurations): it runs with
    //   one data configuration that names no code, handed to it so it
    //   searches for no other;
    // - Always: its configurations are code or name code it loads, whatever
    //   their form: it runs only in a trusted workspace.
    enum class ProjectCode { None, Configured, Always };

    struct DataConfigurations {
        // The data configurations the tool reads, in the order it prefers
        // them; "package.json" stands for its key there.
        std::vector<std::string> names;
        // Words that, anywhere in a data configuration and in any letter
        // case, name code the tool would load.
        std::vector<std::string> codeWords;
        // A data configuration must be a mapping: any other value (a
        // string) names a shared configuration the tool would load.
        bool mapping = true;
        // The arguments that make the tool read this one configuration
        // (an absolute path) and no other; unset: it reads the one in its
        // working folder, which is the configuration's own.
        std::function<std::vector<std::string>(const std::string &file)> arguments;
    };

    ID id;
    Kind kind;
    Ecosystem ecosystem;
    std::string executableName;
    std::set<std::string> extensions;  // lower case, without the dot
    std::set<std::string> configFiles; // marker names
    std::set<std::string> packageJSONKeys;
    std::optional<std::string> pyprojectSection;
    std::set<ID> supersededBy;
    RunSemantics runSemantics;
    Arguments makeArguments; // empty: the tool never formats in a process of its own
    // Appended after the formatting arguments; computed once per resolved
    // step from its configuration folder.
    std::function<std::vector<std::string>(const std::string &configDirectory)> makeExtraArguments;
    std::optional<Diagnostics> diagnostics;
    std::optional<Warm> warm;
    bool needsConfig = true;
    std::set<std::string> shebangs;
    bool honorsIgnoreFiles = false;
    ProjectCode projectCode = ProjectCode::None;
    std::optional<DataConfigurations> dataConfigurations; // Configured
    // A tool whose runs leave a server running for the next one (started
    // for their working folder when none runs there): the arguments, after
    // the step's leading ones, that stop it there. Empty: no such server.
    std::vector<std::string> stopServerArguments;

    // Formatting is possible in a process of its own or in the worker.
    bool formats() const { return bool(makeArguments) || (warm && warm->fixes); }

    static const FormatTool &oxlint();
    static const FormatTool &eslint();
    static const FormatTool &emberTemplateLint();
    static const FormatTool &shellcheck();
    static const FormatTool &stylelint();
    static const FormatTool &rubocop();
    static const FormatTool &ruff();
    static const FormatTool &biome();
    static const FormatTool &oxfmt();
    static const FormatTool &prettier();
    static const FormatTool &syntaxTree();
    static const FormatTool &swiftFormat();
    static const FormatTool &gofmt();
    static const FormatTool &black();
    static const FormatTool &ruffFormat();
    static const FormatTool &rustfmt();
    static const FormatTool &clangFormat();
    static const FormatTool &shfmt();
    // The 18 entries in table order: the order the registry visits them.
    static const std::vector<const FormatTool *> &all();
    static const FormatTool &forID(ID id);
};

// The four-digit Rust edition a folder's rustfmt.toml, .rustfmt.toml or
// Cargo.toml sets (the first of them that says), else "2021".
std::string rustfmtEdition(const std::string &folder);

// The extension of a path's last component in ASCII lower case; "" when it
// has none or only a leading dot (".prettierrc").
std::string lowercaseExtension(const std::string &path);

} // namespace tamb
