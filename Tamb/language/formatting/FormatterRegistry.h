#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JSONValue.h"
#include "language/Diagnostic.h"
#include "language/formatting/FormatTool.h"

namespace tamb {

// One resolved invocation of a tool for a file.
struct FormatStep {
    const FormatTool *tool = nullptr;
    std::string executable;
    // "exec" and the tool's name when it runs through bundler.
    std::vector<std::string> leadingArgs;
    // Where the tool's marker was found; the file's own folder for a tool
    // that needs none and has none.
    std::string configDir;
    // The tool's extra arguments for configDir, computed at resolution.
    std::vector<std::string> extraArgs;
    // In a workspace that is not trusted: the arguments that hand the tool
    // its one data configuration, placed before the tool's own arguments.
    std::vector<std::string> configArgs;
    // In a workspace that is not trusted, for a tool that would load the
    // workspace's code: why ("prettier would run prettier.config.cjs").
    // Such a step is never run; it says why instead.
    std::optional<std::string> withheld;
};

// Which formatters and linters apply to a file: the tool table's entries
// whose extensions (or "#!" interpreter), markers and programs are found
// for it, linters first, each in table order. Looks only at the file
// system (markers, package.json, pyproject.toml, Gemfile, programs) and
// starts nothing; answers are remembered per root, folder and extension
// until `clearCache`.
//
// Project-local programs (node_modules/.bin, bin, .venv/bin, venv/bin and
// bundler through a Gemfile) are project code: they are used only while
// `allowsProjectPrograms` is set (the workspace is trusted), and only from
// folders that the user or root owns and no one else may write; otherwise
// the tools' search path alone is looked at. Reads take regular files only
// (a FIFO counts as absent).
//
// A tool from the search path loads project code too when its
// configuration is code or names code (FormatTool::ProjectCode). While
// project programs are not allowed, such a step is handed one data
// configuration that names none (`configArgs`), or is withheld with the
// reason. Configurations change on disk at any time, so this is decided
// afresh on every call, cached steps included (a file is read again only
// when it changed).
//
// Main thread (no lock); the parsers below are pure and any thread's.
class FormatterRegistry {
public:
    struct Command {
        std::string executable;
        std::vector<std::string> leadingArgs;
    };

    // Memoizes manifest reads for one resolution.
    struct ManifestReads {
        std::map<std::string, std::set<std::string>> packageKeys;
        std::map<std::string, std::string> pyprojects;
        const std::set<std::string> &readPackageKeys(const std::string &folder);
        const std::string &readPyproject(const std::string &folder);
    };

    FormatterRegistry();

    std::vector<FormatStep> steps(const std::string &path, const std::optional<std::string> &root,
                                  const std::optional<std::string_view> &text);

    std::map<std::string, std::vector<FormatStep>> cache;
    void clearCache()
    {
        cache.clear();
        m_leftOutKeys.clear();
        m_missingByKey.clear();
    }

    bool allowsProjectPrograms = false;
    // The workspace's trust decision (nothing: not decided), which the
    // message of a withheld step names.
    std::optional<bool> workspaceTrust;
    // What the user is told about withheld steps: their reasons, and the
    // workspace trust that withholds them.
    std::string withheldMessage(const std::vector<std::string> &reasons) const;
    std::string withheldMessage(const FormatStep &step) const { return withheldMessage({step.withheld.value_or("")}); }
    // Set when a resolution passed over a project-local program because
    // project programs are not allowed; the owner may then ask for trust.
    bool projectProgramsLeftOut = false;
    // Set by each resolution: the programs of tools the project configures
    // (a config file or section of theirs was found) that are installed
    // nowhere the search looks, by name, once each.
    std::vector<std::string> missingPrograms;
    // Where programs are looked up by name; nothing: the tools' search
    // path (ToolPath). Tests pin their own.
    std::optional<std::string> searchPath;
    std::optional<std::string> locate(std::string_view name) const;

    static constexpr size_t manifestSizeLimit = 4000000; // this many bytes or more: absent
    static constexpr size_t shebangBytes = 256;

    // The interpreter a "#!" line names ("env" looked through), from the
    // text or else from the first bytes of the file.
    static std::optional<std::string> shebangInterpreter(const std::optional<std::string_view> &text, const std::string &path);
    static std::vector<std::string> searchFolders(const std::string &path, const std::optional<std::string> &root);
    static std::optional<std::string> configDirectory(const FormatTool &tool, const std::vector<std::string> &folders,
                                                      ManifestReads &reads);
    std::optional<Command> resolveCommand(const FormatTool &tool, const std::vector<std::string> &folders);
    // A regular file's bytes when it is shorter than `limit` and valid
    // UTF-8; nothing otherwise.
    static std::optional<std::string> readRegularFile(const std::string &path, size_t limit);
    // Whether a data configuration of the tool names code it would load: a
    // code word, or (for a tool whose configuration is a mapping) any
    // value but a mapping. `name` is the file's name; for "package.json",
    // `text` is the tool's key's value as JSON.
    static bool dataConfigurationNamesCode(const FormatTool &tool, const std::string &name, std::string_view text);

    // ---- Lint output parsers ----
    // Each takes a tool's report and the text that was linted and gives its
    // problems, or nothing when the report is not the JSON the tool writes.
    static std::optional<std::vector<Diagnostic>> parseESLint(std::string_view report, std::string_view linted);
    static std::optional<std::vector<Diagnostic>> parseTemplateLint(std::string_view report, std::string_view linted);
    static std::optional<std::vector<Diagnostic>> parseStylelint(std::string_view report, std::string_view linted);
    static std::optional<std::vector<Diagnostic>> parseBiome(std::string_view report, std::string_view linted);
    static std::optional<std::vector<Diagnostic>> parseOxlint(std::string_view report, std::string_view linted);
    static std::optional<std::vector<Diagnostic>> parseRubocop(std::string_view report, std::string_view linted);
    static std::optional<std::vector<Diagnostic>> parseRuff(std::string_view report, std::string_view linted);
    static std::optional<std::vector<Diagnostic>> parseShellcheck(std::string_view report, std::string_view linted);

    static Diagnostic parseESLintMessage(const JSONValue &message);
    static Diagnostic parseTemplateLintMessage(const JSONValue &message);
    static std::vector<Diagnostic> parseStylelintResult(const JSONValue &result);
    static Diagnostic parseRubocopOffense(const JSONValue &offense);
    static Diagnostic parseRuffMessage(const JSONValue &message);
    static std::optional<Diagnostic::Fix> ruffFix(const JSONValue *fix);

    // "error" is an error; anything else (or nothing) a warning.
    static Diagnostic::Severity severityFromString(const JSONValue *value);

    // The fixed text of an eslint fix run: the first result's "output".
    static std::optional<std::string> eslintFixedOutput(std::string_view report);
    // The first non-empty line, trimmed of spaces and tabs.
    static std::optional<std::string> firstLine(std::string_view text);

    // A position shellcheck reports: 1-based line, column in scalars.
    struct ScalarPosition {
        int64_t line = 1;
        int64_t column = 1;
        friend auto operator<=>(const ScalarPosition &, const ScalarPosition &) = default;
    };
    struct UTF16Place {
        int64_t column = 1; // 1-based, UTF-16 units
        int64_t offset = 0; // from the text's start, UTF-16 units
    };
    static std::map<ScalarPosition, UTF16Place> scalarPositionMap(std::vector<ScalarPosition> positions, std::string_view text);
    // UTF-8 byte offsets to (1-based line, 1-based UTF-16 column).
    static std::map<int64_t, std::pair<int64_t, int64_t>> bytePositionMap(std::vector<int64_t> offsets, std::string_view text);

private:
    // Hands a step of a workspace that is not trusted its data
    // configuration, or withholds it.
    void restrictToData(FormatStep &step);
    std::vector<FormatStep> restrictedToData(std::vector<FormatStep> steps);
    // Whether the data configuration at `path` names code; nothing when it
    // is no regular file (or, for package.json, holds no key of the
    // tool's). A file that cannot be read here counts as naming code.
    std::optional<bool> checkDataConfiguration(const FormatTool &tool, const std::string &path, const std::string &name);

    // The cached keys whose resolution passed over a project program.
    std::set<std::string> m_leftOutKeys;
    std::map<std::string, std::vector<std::string>> m_missingByKey;
    // Data configurations already checked, by tool and path, with the
    // identity of the file then (device, inode, size, change times).
    struct CheckedConfiguration {
        std::vector<int64_t> identity;
        std::optional<bool> namesCode;
    };
    std::map<std::string, CheckedConfiguration> m_checked;
};

} // namespace tamb
