/*
 * Holds the fixed table of external formatters and linters, with the lookups over it. Each tool
 * has a function whose local static is built by a lambda on the first call: entry() supplies the
 * defaults, and the lambda then sets the fields in which the tool differs. all() gathers the
 * addresses of those statics in visiting order, and forID() searches that list. The raw ids live
 * in a separate constexpr table, which also gives allCases() its order. The functions stored in
 * the entries capture nothing, so they share no changing state between calls.
 */
#include "language/formatting/FormatTool.h"

#include <regex>

#include "language/formatting/FormatterRegistry.h"

namespace tamb {

namespace {

using ID = FormatTool::ID;

// Pairs an identity with its raw id. The node worker receives the same string as the tool name of
// a fix request, so changing one here changes that protocol too.
struct Raw {
    ID id;
    std::string_view raw;
};

// Every identity needs one row: an id without one would be absent from allCases() and have an
// empty raw value. The rows follow the order of the enum, because allCases() copies this order
// without sorting.
constexpr Raw rawValues[] = {
    {ID::ESLint, "eslint"},         {ID::Prettier, "prettier"},
    {ID::Rubocop, "rubocop"},       {ID::Stree, "stree"},
    {ID::Stylelint, "stylelint"},   {ID::SwiftFormat, "swiftformat"},
    {ID::Gofmt, "gofmt"},           {ID::Black, "black"},
    {ID::Ruff, "ruff"},             {ID::RuffFormat, "ruff-format"},
    {ID::Rustfmt, "rustfmt"},       {ID::ClangFormat, "clang-format"},
    {ID::Biome, "biome"},           {ID::Shfmt, "shfmt"},
    {ID::Oxlint, "oxlint"},         {ID::EmberTemplateLint, "ember-template-lint"},
    {ID::Shellcheck, "shellcheck"}, {ID::Oxfmt, "oxfmt"},
};

// A default that can be called without a check, where an empty std::function would throw.
std::vector<std::string> noExtraArguments(const std::string &) { return {}; }

// Gives the defaults of a tool that writes the formatted text to stdout, needs a configuration,
// loads no project code and has neither a lint command nor worker support. makeArguments stays
// empty, which formats() reads as no formatting process, so a tool that only reports leaves it
// alone.
FormatTool entry(ID id, FormatTool::Kind kind, FormatTool::Ecosystem ecosystem, std::string executable)
{
    // The initializer is positional, so these values must stay in the order of the members of
    // FormatTool. A member added in the middle of the struct needs its value at the same place
    // here.
    FormatTool tool{id, kind, ecosystem, std::move(executable), {}, {}, {}, std::nullopt, {},
                    FormatTool::RunSemantics::PlainStdout, {}, noExtraArguments, std::nullopt, std::nullopt,
                    true, {}, false, FormatTool::ProjectCode::None, std::nullopt, {}};
    return tool;
}

// Filled during dynamic initialization, unlike the constexpr table above, so entries may be asked
// for only after that: a static initializer in another source file could find this set still
// unbuilt.
const std::set<std::string> scriptExtensions = {"js", "jsx", "ts", "tsx", "mjs", "cjs", "mts", "cts"};

// Takes the base by value, so the shared set stays as it is and the caller gets an enlarged copy
// of its own. An item already in the base changes nothing.
std::set<std::string> with(std::set<std::string> base, std::initializer_list<const char *> more)
{
    for (const char *item : more) base.insert(item);
    return base;
}

// The arguments of a tool that takes its configuration file as --config=.
std::vector<std::string> configOption(const std::string &file) { return {"--config=" + file}; }

// Elements that are not objects are skipped, so read is only ever given an object. The diagnostics
// keep the order of the messages.
std::vector<Diagnostic> parseEach(const JSONValue::Array &messages, Diagnostic (*read)(const JSONValue &))
{
    std::vector<Diagnostic> out;
    for (const auto &message : messages)
        if (message.isObject()) out.push_back(read(message));
    return out;
}

} // namespace

// The list is derived from the raw table, so a new row there is enough to extend it. The returned
// reference stays valid until the program exits.
const std::vector<ID> &FormatTool::allCases()
{
    static const std::vector<ID> cases = [] {
        std::vector<ID> list;
        for (const auto &value : rawValues) list.push_back(value.id);
        return list;
    }();
    return cases;
}

// The view points at a string literal, so a caller may keep it without copying. An identity
// without a row gives an empty view.
std::string_view FormatTool::rawValue(ID id)
{
    for (const auto &value : rawValues)
        if (value.id == id) return value.raw;
    return {};
}

// The comparison is exact and respects letter case: "ruff-format" gives RuffFormat, "ruff" gives
// Ruff, and "Ruff" gives nothing.
std::optional<ID> FormatTool::fromRawValue(std::string_view raw)
{
    for (const auto &value : rawValues)
        if (value.raw == raw) return value.id;
    return std::nullopt;
}

// Only reports: with neither makeArguments nor a worker part, formats() is false for it.
const FormatTool &FormatTool::oxlint()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Oxlint, Kind::Linter, Ecosystem::Node, "oxlint");
        t.extensions = with(scriptExtensions, {"vue"});
        // All three names enable the tool, but only the two JSON ones are listed again as data
        // below, since the TypeScript one is code that would have to be run.
        t.configFiles = {".oxlintrc.json", ".oxlintrc.jsonc", "oxlint.config.ts"};
        // JavaScript plugins, and configurations it extends (which may be
        // code), are loaded from the project.
        t.projectCode = ProjectCode::Configured;
        // The code words are in lower case although the key in the file is spelled jsPlugins,
        // because they are matched in any letter case. Through configOption the tool gets the one
        // accepted file and does not search for another.
        t.dataConfigurations = DataConfigurations{{".oxlintrc.json", ".oxlintrc.jsonc"}, {"jsplugins", "extends"}, true, configOption};
        // The three flags are useStderr, fromDisk and live, in that order. Here the report is on
        // stdout and the saved file is linted, which is why the path is passed as a file to open
        // and not as a name for stdin.
        t.diagnostics = Diagnostics{[](const std::string &path) {
                                        return std::vector<std::string>{"--format", "json", "--no-error-on-unmatched-pattern", path};
                                    },
                                    false, true, false, &FormatterRegistry::parseOxlint};
        return t;
    }();
    return tool;
}

// Can fix and lint both in a process of its own and in the node worker. The two ways use different
// parsers: parseESLint takes the whole report, while the worker's answer is already an array of
// messages.
const FormatTool &FormatTool::eslint()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::ESLint, Kind::Linter, Ecosystem::Node, "eslint");
        t.extensions = with(scriptExtensions, {"gjs", "gts", "es6", "vue"});
        t.configFiles = {"eslint.config.js", "eslint.config.mjs", "eslint.config.cjs", "eslint.config.ts", ".eslintrc",
                         ".eslintrc.js",     ".eslintrc.cjs",     ".eslintrc.json",    ".eslintrc.yaml",   ".eslintrc.yml"};
        t.packageJSONKeys = {"eslintConfig"};
        // Its current configurations are modules, and the older data ones
        // name the plugins, parsers and shared configurations it loads.
        t.projectCode = ProjectCode::Always;
        t.supersededBy = {ID::Biome};
        t.runSemantics = RunSemantics::ESLintFixJSON;
        // ESLint refuses --fix for text on stdin. With --fix-dry-run it leaves the disk alone and
        // puts the fixed text inside the JSON report, so this entry needs ESLintFixJSON: its
        // stdout is never the formatted text itself.
        t.makeArguments = [](const std::string &path) {
            return std::vector<std::string>{"--stdin", "--stdin-filename", path, "--fix-dry-run", "--format", "json"};
        };
        // The same command without --fix-dry-run, so the report describes the text as it stands
        // and includes the problems a fix would remove.
        t.diagnostics = Diagnostics{[](const std::string &path) {
                                        return std::vector<std::string>{"--stdin", "--stdin-filename", path, "--format", "json"};
                                    },
                                    false, false, false, &FormatterRegistry::parseESLint};
        // The worker knows fixing by the raw id "eslint" and linting by the action
        // "eslintDiagnose". The last value is the extension of the made-up file name used for
        // warming up.
        t.warm = Warm{true,
                      Warm::Diagnose{"eslintDiagnose",
                                     [](const JSONValue::Array &messages) {
                                         return parseEach(messages, &FormatterRegistry::parseESLintMessage);
                                     }},
                      "js"};
        return t;
    }();
    return tool;
}

// Has no makeArguments, so it fixes only through the worker; formats() is still true because of
// the worker part. Linting can go either way.
const FormatTool &FormatTool::emberTemplateLint()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::EmberTemplateLint, Kind::Linter, Ecosystem::Node, "ember-template-lint");
        t.extensions = {"hbs", "gjs", "gts"};
        t.configFiles = {".template-lintrc.js", ".template-lintrc.cjs", ".template-lintrc.mjs"};
        t.projectCode = ProjectCode::Always;
        // The document's path is passed with --filename, which tells the tool what to call the
        // text it reads from stdin and which rules and parser apply to it.
        t.diagnostics = Diagnostics{[](const std::string &path) {
                                        return std::vector<std::string>{"--filename", path, "--format", "json"};
                                    },
                                    false, false, false, &FormatterRegistry::parseTemplateLint};
        // The probe extension has to be one the tool handles, so it is "gjs" here and not the "js"
        // of the other script tools.
        t.warm = Warm{true,
                      Warm::Diagnose{"templateLintDiagnose",
                                     [](const JSONValue::Array &messages) {
                                         return parseEach(messages, &FormatterRegistry::parseTemplateLintMessage);
                                     }},
                      "gjs"};
        return t;
    }();
    return tool;
}

// Only the last component is searched, so a dot in a folder name does not count: "/a.b/Makefile"
// gives "", and "/src/Foo.TAR.GZ" gives "gz".
std::string lowercaseExtension(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A dot in first place marks a hidden file and not an extension. A name ending in a dot passes
    // this test and still gives "", as nothing follows the dot.
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = name.substr(dot + 1);
    // Letters are lowered by hand, so the result does not depend on the locale, and bytes of UTF-8
    // sequences pass through unchanged.
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension;
}


// Only reports, and is the one entry that clears needsConfig: its configuration files are
// optional. The shebang names cover scripts without a telling extension.
const FormatTool &FormatTool::shellcheck()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Shellcheck, Kind::Linter, Ecosystem::Standalone, "shellcheck");
        t.extensions = {"sh", "bash", "ksh", "dash"};
        t.configFiles = {".shellcheckrc", "shellcheckrc"};
        t.needsConfig = false;
        t.shebangs = {"sh", "bash", "dash", "ksh"};
        t.diagnostics = Diagnostics{[](const std::string &path) {
                                        std::vector<std::string> arguments{"--format=json1"};
                                        const std::string extension = lowercaseExtension(path);
                                        // The text arrives on stdin, so the tool cannot see the
                                        // file's extension and must be told the dialect:
                                        // "run.bash" gives --format=json1 --shell=bash -. Nothing
                                        // is added for "sh", because many such files name another
                                        // shell in their shebang and --shell would override it.
                                        if (extension == "bash" || extension == "ksh" || extension == "dash")
                                            arguments.push_back("--shell=" + extension);
                                        arguments.push_back("-");
                                        return arguments;
                                    },
                                    false, false, true, &FormatterRegistry::parseShellcheck};
        return t;
    }();
    return tool;
}

// Can fix and lint both in its own process and in the worker, and in a workspace that is not
// trusted it can still run with a data configuration.
const FormatTool &FormatTool::stylelint()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Stylelint, Kind::Linter, Ecosystem::Node, "stylelint");
        t.extensions = {"css", "scss", "less", "sass"};
        t.configFiles = {".stylelintrc",        ".stylelintrc.json",    ".stylelintrc.yaml",   ".stylelintrc.yml",
                         ".stylelintrc.js",     ".stylelintrc.cjs",     ".stylelintrc.mjs",    "stylelint.config.js",
                         "stylelint.config.cjs", "stylelint.config.mjs"};
        t.packageJSONKeys = {"stylelint"};
        t.projectCode = ProjectCode::Configured;
        // The words are stems: "plugin" also finds "plugins", and "customsyntax" finds
        // customSyntax in any letter case. Only the JSON and YAML forms are listed; the .js, .cjs
        // and .mjs ones are code.
        t.dataConfigurations = DataConfigurations{
            {"package.json", ".stylelintrc", ".stylelintrc.json", ".stylelintrc.yaml", ".stylelintrc.yml"},
            {"extends", "plugin", "customsyntax", "processor"},
            true,
            configOption};
        t.supersededBy = {ID::Biome};
        t.runSemantics = RunSemantics::FixToStdoutReportToStderr;
        t.makeArguments = [](const std::string &path) {
            return std::vector<std::string>{"--stdin", "--stdin-filename", path, "--fix"};
        };
        // The first flag is true here alone among the entries: this report is read from stderr,
        // not stdout.
        t.diagnostics = Diagnostics{[](const std::string &path) {
                                        return std::vector<std::string>{"--stdin", "--stdin-filename", path, "--formatter", "json"};
                                    },
                                    true, false, false, &FormatterRegistry::parseStylelint};
        t.warm = Warm{true,
                      Warm::Diagnose{"stylelintDiagnose",
                                     [](const JSONValue::Array &results) {
                                         std::vector<Diagnostic> out;
                                         // The worker answers with one result per file, each
                                         // holding its own list of warnings, so the results are
                                         // flattened into one list here. parseEach does not fit,
                                         // as it makes exactly one diagnostic from each element.
                                         for (const auto &result : results)
                                             if (result.isObject())
                                                 for (auto &diagnostic : FormatterRegistry::parseStylelintResult(result))
                                                     out.push_back(std::move(diagnostic));
                                         return out;
                                     }},
                      "css"};
        return t;
    }();
    return tool;
}

// Fixing and linting both go through RuboCop's background server, which saves the Ruby start-up on
// later runs but outlives them.
const FormatTool &FormatTool::rubocop()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Rubocop, Kind::Linter, Ecosystem::Ruby, "rubocop");
        t.extensions = {"rb", "rake", "gemspec", "ru"};
        t.configFiles = {".rubocop.yml"};
        // Its configuration is run through ERB, and names the Ruby files
        // and gems it requires.
        t.projectCode = ProjectCode::Always;
        t.runSemantics = RunSemantics::FixToStdoutReportToStderr;
        // With --stderr everything except the corrected source goes to stderr. Without it the
        // report would be mixed into the text that replaces the document.
        t.makeArguments = [](const std::string &path) {
            return std::vector<std::string>{"--server", "--stdin", path, "-a", "--stderr", "--format", "quiet"};
        };
        t.diagnostics = Diagnostics{[](const std::string &path) {
                                        return std::vector<std::string>{"--server", "--stdin", path, "--format", "json"};
                                    },
                                    false, false, true, &FormatterRegistry::parseRubocop};
        // "--server" starts the project's server when none runs, and it
        // runs on until told to stop.
        t.stopServerArguments = {"--stop-server"};
        return t;
    }();
    return tool;
}

// Shares its program and configuration files with ruffFormat() but has its own identity, as
// checking and formatting are separate subcommands.
const FormatTool &FormatTool::ruff()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Ruff, Kind::Linter, Ecosystem::Python, "ruff");
        t.extensions = {"py", "pyi"};
        t.configFiles = {"ruff.toml", ".ruff.toml"};
        t.pyprojectSection = "[tool.ruff]";
        t.runSemantics = RunSemantics::FixToStdoutReportToStderr;
        // Given "-", ruff check --fix prints the fixed source on stdout and its findings on
        // stderr, which is what the run semantics above expect.
        t.makeArguments = [](const std::string &path) {
            return std::vector<std::string>{"check", "--fix", "--stdin-filename", path, "-"};
        };
        // Live linting is possible because the text comes from stdin; the file name only selects
        // settings and appears in the report.
        t.diagnostics = Diagnostics{[](const std::string &path) {
                                        return std::vector<std::string>{"check", "--output-format", "json", "--stdin-filename", path, "-"};
                                    },
                                    false, false, true, &FormatterRegistry::parseRuff};
        return t;
    }();
    return tool;
}

// Counted as a formatter although it also lints, so its step comes after those of the linters.
// Other entries name it in supersededBy.
const FormatTool &FormatTool::biome()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Biome, Kind::Formatter, Ecosystem::Node, "biome");
        t.extensions = with(scriptExtensions, {"json", "jsonc", "css"});
        t.configFiles = {"biome.json", "biome.jsonc"};
        t.runSemantics = RunSemantics::FixToStdoutReportToStderr;
        // With --stdin-file-path, --write makes biome print the fixed text on stdout and not
        // change the file. The path is joined to the option as one argument, so a space in it
        // needs no quoting.
        t.makeArguments = [](const std::string &path) {
            return std::vector<std::string>{"check", "--write", "--stdin-file-path=" + path};
        };
        // Lints the saved file by its path, so fromDisk is true and live is false: unsaved text
        // would not be seen.
        t.diagnostics = Diagnostics{[](const std::string &path) {
                                        return std::vector<std::string>{"lint", "--reporter=json", path};
                                    },
                                    false, true, false, &FormatterRegistry::parseBiome};
        return t;
    }();
    return tool;
}

// Formats only in a process of its own, with no lint command and no worker part. The output is
// plain stdout, the default from entry().
const FormatTool &FormatTool::oxfmt()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Oxfmt, Kind::Formatter, Ecosystem::Node, "oxfmt");
        t.extensions = with(scriptExtensions, {"es6", "json", "jsonc", "json5", "css", "scss", "less", "html", "htm", "vue", "md",
                                               "markdown", "mdx", "yaml", "yml", "graphql", "gql", "toml", "hbs", "handlebars"});
        t.configFiles = {".oxfmtrc.json", ".oxfmtrc.jsonc", "oxfmt.config.ts", "oxfmt.config.mts"};
        // Sorting Tailwind classes loads the project's Tailwind
        // configuration.
        t.projectCode = ProjectCode::Configured;
        t.dataConfigurations = DataConfigurations{{".oxfmtrc.json", ".oxfmtrc.jsonc"}, {"tailwind"}, true, configOption};
        t.supersededBy = {ID::Biome};
        t.makeArguments = [](const std::string &path) { return std::vector<std::string>{"--stdin-filepath=" + path}; };
        // The only entry to set this; all others keep the default of false.
        t.honorsIgnoreFiles = true;
        return t;
    }();
    return tool;
}

// Formats in a process or in the worker, and reports no diagnostics.
const FormatTool &FormatTool::prettier()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Prettier, Kind::Formatter, Ecosystem::Node, "prettier");
        t.extensions = with(scriptExtensions, {"gjs", "gts", "es6", "json", "jsonc", "json5", "css", "scss", "less", "html", "vue",
                                               "md", "markdown", "mdx", "yaml", "yml", "graphql", "gql"});
        t.configFiles = {".prettierrc",        ".prettierrc.json",    ".prettierrc.yaml",   ".prettierrc.yml",
                         ".prettierrc.json5",  ".prettierrc.js",      ".prettierrc.cjs",    ".prettierrc.mjs",
                         ".prettierrc.ts",     ".prettierrc.toml",    "prettier.config.js", "prettier.config.cjs",
                         "prettier.config.mjs", "prettier.config.ts"};
        t.packageJSONKeys = {"prettier"};
        // Plugins (and, in older versions, the folders searched for them)
        // are loaded from the project; a string names a shared
        // configuration module.
        t.projectCode = ProjectCode::Configured;
        // The stem "plugin" covers both the plugins key and the older pluginSearchDirs. Since
        // mapping is true, a configuration that is just a string, naming a shared one, is not
        // accepted as data.
        t.dataConfigurations = DataConfigurations{{"package.json", ".prettierrc", ".prettierrc.json", ".prettierrc.yml",
                                                   ".prettierrc.yaml", ".prettierrc.json5", ".prettierrc.toml"},
                                                  {"plugin"},
                                                  true,
                                                  configOption};
        // oxfmt() itself names only Biome, so the relation has no cycle: Prettier gives way to
        // both, Oxfmt to one.
        t.supersededBy = {ID::Biome, ID::Oxfmt};
        t.makeArguments = [](const std::string &path) { return std::vector<std::string>{"--stdin-filepath", path}; };
        // Without a Diagnose part, warmUp() sends a single fix request for this tool.
        t.warm = Warm{true, std::nullopt, "js"};
        return t;
    }();
    return tool;
}

// The stored raw id is "stree", which is also the name of its program.
const FormatTool &FormatTool::syntaxTree()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Stree, Kind::Formatter, Ecosystem::Ruby, "stree");
        t.extensions = {"rb", "rake", "gemspec", "ru"};
        t.configFiles = {".streerc"};
        // Its options name the plugins it requires, which a path can lead
        // into the project.
        t.projectCode = ProjectCode::Configured;
        // A .streerc is a list of command-line options and not a mapping, hence false. With no
        // arguments function the tool reads the file in its working folder, so it has to be run in
        // that folder.
        t.dataConfigurations = DataConfigurations{{".streerc"}, {"plugin"}, false, {}};
        // The path is not used: the command depends only on the text on stdin.
        t.makeArguments = [](const std::string &) { return std::vector<std::string>{"format"}; };
        return t;
    }();
    return tool;
}

const FormatTool &FormatTool::swiftFormat()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::SwiftFormat, Kind::Formatter, Ecosystem::Standalone, "swiftformat");
        t.extensions = {"swift"};
        t.configFiles = {".swiftformat"};
        // The path only tells the tool which file the text on stdin belongs to, so that rules and
        // configuration can depend on it.
        t.makeArguments = [](const std::string &path) { return std::vector<std::string>{"--stdinpath", path}; };
        return t;
    }();
    return tool;
}

const FormatTool &FormatTool::gofmt()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Gofmt, Kind::Formatter, Ecosystem::Standalone, "gofmt");
        t.extensions = {"go"};
        t.configFiles = {"go.mod", "go.work"};
        // An empty argument list is not the same as an unset function: formats() tests whether the
        // function exists. gofmt without arguments reads stdin and prints the result, so this
        // function must stay although it returns nothing.
        t.makeArguments = [](const std::string &) { return std::vector<std::string>{}; };
        return t;
    }();
    return tool;
}

// Has no marker file of its own; a [tool.black] section in pyproject.toml is the only marker set
// here.
const FormatTool &FormatTool::black()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Black, Kind::Formatter, Ecosystem::Python, "black");
        t.extensions = {"py", "pyi"};
        t.pyprojectSection = "[tool.black]";
        t.makeArguments = [](const std::string &path) {
            return std::vector<std::string>{"-", "--quiet", "--stdin-filename", path};
        };
        return t;
    }();
    return tool;
}

// Runs the program "ruff" under the raw id "ruff-format", so the id cannot be used as the
// program's name; executableName has to be.
const FormatTool &FormatTool::ruffFormat()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::RuffFormat, Kind::Formatter, Ecosystem::Python, "ruff");
        t.extensions = {"py", "pyi"};
        t.configFiles = {"ruff.toml", ".ruff.toml"};
        t.pyprojectSection = "[tool.ruff]";
        t.supersededBy = {ID::Black};
        t.makeArguments = [](const std::string &path) {
            return std::vector<std::string>{"format", "--stdin-filename", path, "-"};
        };
        return t;
    }();
    return tool;
}

const FormatTool &FormatTool::rustfmt()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Rustfmt, Kind::Formatter, Ecosystem::Standalone, "rustfmt");
        t.extensions = {"rs"};
        t.configFiles = {"rustfmt.toml", ".rustfmt.toml", "Cargo.toml"};
        t.makeArguments = [](const std::string &) { return std::vector<std::string>{"--emit", "stdout"}; };
        // On stdin rustfmt does not learn the edition from Cargo, so it is looked up in the
        // configuration folder. Appended to the arguments above, a folder that sets 2018 gives
        // --emit stdout --edition 2018.
        t.makeExtraArguments = [](const std::string &folder) {
            return std::vector<std::string>{"--edition", rustfmtEdition(folder)};
        };
        return t;
    }();
    return tool;
}

const FormatTool &FormatTool::clangFormat()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::ClangFormat, Kind::Formatter, Ecosystem::Standalone, "clang-format");
        t.extensions = {"c", "cc", "cpp", "cxx", "h", "hh", "hpp", "hxx", "m", "mm", "ino", "cu", "cuh"};
        t.configFiles = {".clang-format", "_clang-format"};
        t.makeArguments = [](const std::string &path) { return std::vector<std::string>{"--assume-filename=" + path}; };
        return t;
    }();
    return tool;
}

const FormatTool &FormatTool::shfmt()
{
    static const FormatTool tool = [] {
        FormatTool t = entry(ID::Shfmt, Kind::Formatter, Ecosystem::Standalone, "shfmt");
        t.extensions = {"sh", "bash"};
        t.configFiles = {".editorconfig"};
        // The dash stands for standard input.
        t.makeArguments = [](const std::string &) { return std::vector<std::string>{"-"}; };
        return t;
    }();
    return tool;
}

// The addresses stay valid because they point at function-local statics. The first call builds
// every entry. Order matters: the seven linters come first, then the eleven formatters. A new tool
// needs its row in the raw table, its function and its place here.
const std::vector<const FormatTool *> &FormatTool::all()
{
    static const std::vector<const FormatTool *> tools = {
        &oxlint(), &eslint(),     &emberTemplateLint(), &shellcheck(), &stylelint(), &rubocop(),
        &ruff(),   &biome(),      &oxfmt(),             &prettier(),   &syntaxTree(), &swiftFormat(),
        &gofmt(),  &black(),      &ruffFormat(),        &rustfmt(),    &clangFormat(), &shfmt(),
    };
    return tools;
}

// A linear search is enough for 18 entries. It also builds all of them on first use, even when
// just one is wanted.
const FormatTool &FormatTool::forID(ID id)
{
    for (const FormatTool *tool : all())
        if (tool->id == id) return *tool;
    return prettier(); // every id has an entry
}

std::string rustfmtEdition(const std::string &folder)
{
    // The value must be four digits in double quotes, with optional white space around the equals
    // sign. A line such as edition.workspace = true does not match and leads to the next file or
    // the default. Both patterns are compiled once, as building a std::regex is slow.
    static const std::regex setting(R"(edition\s*=\s*"\d{4}")");
    static const std::regex digits(R"(\d{4})");
    for (const char *name : {"rustfmt.toml", ".rustfmt.toml", "Cargo.toml"}) {
        const auto text = FormatterRegistry::readRegularFile(folder + "/" + name, FormatterRegistry::manifestSizeLimit);
        if (!text) continue;
        std::smatch found;
        if (!std::regex_search(*text, found, setting)) continue;
        // A named copy is needed: a std::smatch keeps iterators into the string it searched, so
        // the second search cannot take a temporary.
        const std::string matched = found.str();
        std::smatch year;
        if (std::regex_search(matched, year, digits)) return year.str();
    }
    return "2021";
}

} // namespace tamb
