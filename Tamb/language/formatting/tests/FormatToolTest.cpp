/*
 * Pins the FormatTool table: raw names, columns, command lines and worker entries, so that a
 * changed row fails under its own name. The tests build argument lists and compare them without
 * running a tool. Two orders are in play, since allCases() follows the enum's declaration and
 * all() follows the table; forID() ties them together by returning the very object all() points
 * at. The last test writes small TOML files into a temporary folder to see which of them decides
 * the Rust edition.
 */
#include "language/formatting/FormatTool.h"

#include <gtest/gtest.h>

#include "language/formatting/tests/FormatTestSupport.h"

namespace tamb {
namespace {

using namespace format_test;
using ID = FormatTool::ID;
using ToolKind = FormatTool::Kind;
using Ecosystem = FormatTool::Ecosystem;
using Semantics = FormatTool::RunSemantics;
using Strings = std::vector<std::string>;

// This list starts with eslint while the table starts with oxlint, so one index must not be used
// for both allCases() and all().
TEST(FormatTool, RawValuesRoundTripInDeclarationOrder)
{
    const std::vector<std::string> raw = {"eslint", "prettier", "rubocop", "stree", "stylelint", "swiftformat",
                                          "gofmt", "black", "ruff", "ruff-format", "rustfmt", "clang-format",
                                          "biome", "shfmt", "oxlint", "ember-template-lint", "shellcheck", "oxfmt"};
    // Fatal on purpose: the loop indexes both lists with i and would run past the end of the
    // shorter one.
    ASSERT_EQ(FormatTool::allCases().size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(FormatTool::rawValue(FormatTool::allCases()[i]), raw[i]);
        EXPECT_EQ(FormatTool::fromRawValue(raw[i]), FormatTool::allCases()[i]);
    }
    EXPECT_EQ(FormatTool::fromRawValue("ruff-format"), ID::RuffFormat);
    EXPECT_EQ(FormatTool::fromRawValue("clang-format"), ID::ClangFormat);
    // The lookup wants the exact hyphenated raw value. A camel-case spelling or an empty string
    // gives nullopt, not some default tool.
    EXPECT_EQ(FormatTool::fromRawValue("ruffFormat"), std::nullopt);
    EXPECT_EQ(FormatTool::fromRawValue(""), std::nullopt);
}

// What one tool is expected to hold. Rows are filled by position, so fields must stay in this
// order: two neighbouring bools or sizes could be swapped without a compile error.
struct Row {
    ID id;
    ToolKind kind;
    Ecosystem ecosystem;
    const char *executable;
    bool needsConfig;
    // Held as a set, so the order of names does not matter. Prettier lists both Biome and Oxfmt;
    // an empty set means that the row names no superseding tool.
    std::set<ID> supersededBy;
    bool honorsIgnoreFiles;
    Semantics semantics;
    // Sizes alone, such as 26 extensions and 14 config files for Prettier. Adding an extension to
    // a tool means raising its number here too.
    size_t extensions, configFiles;
    // Whether the tool's optional diagnostics and warm parts are present: ESLint has both, Black
    // has neither.
    bool lints, warm;
};

// The table in table order: identity, resolution columns, and how many
// extensions and markers each row lists (their names are checked where a
// behaviour rests on them).
TEST(FormatTool, TheEighteenEntriesInTableOrder)
{
    // Seven linters come first, then eleven formatters. The kind does not settle what a tool can
    // do: Biome is a Formatter and still has diagnostics. The executable is no key either, since
    // Ruff and RuffFormat both run "ruff" and differ in their arguments.
    const std::vector<Row> rows = {
        {ID::Oxlint, ToolKind::Linter, Ecosystem::Node, "oxlint", true, {}, false, Semantics::PlainStdout, 9, 3, true, false},
        {ID::ESLint, ToolKind::Linter, Ecosystem::Node, "eslint", true, {ID::Biome}, false, Semantics::ESLintFixJSON, 12, 10, true, true},
        {ID::EmberTemplateLint, ToolKind::Linter, Ecosystem::Node, "ember-template-lint", true, {}, false, Semantics::PlainStdout, 3, 3, true, true},
        {ID::Shellcheck, ToolKind::Linter, Ecosystem::Standalone, "shellcheck", false, {}, false, Semantics::PlainStdout, 4, 2, true, false},
        {ID::Stylelint, ToolKind::Linter, Ecosystem::Node, "stylelint", true, {ID::Biome}, false, Semantics::FixToStdoutReportToStderr, 4, 10, true, true},
        {ID::Rubocop, ToolKind::Linter, Ecosystem::Ruby, "rubocop", true, {}, false, Semantics::FixToStdoutReportToStderr, 4, 1, true, false},
        {ID::Ruff, ToolKind::Linter, Ecosystem::Python, "ruff", true, {}, false, Semantics::FixToStdoutReportToStderr, 2, 2, true, false},
        {ID::Biome, ToolKind::Formatter, Ecosystem::Node, "biome", true, {}, false, Semantics::FixToStdoutReportToStderr, 11, 2, true, false},
        {ID::Oxfmt, ToolKind::Formatter, Ecosystem::Node, "oxfmt", true, {ID::Biome}, true, Semantics::PlainStdout, 28, 4, false, false},
        {ID::Prettier, ToolKind::Formatter, Ecosystem::Node, "prettier", true, {ID::Biome, ID::Oxfmt}, false, Semantics::PlainStdout, 26, 14, false, true},
        {ID::Stree, ToolKind::Formatter, Ecosystem::Ruby, "stree", true, {}, false, Semantics::PlainStdout, 4, 1, false, false},
        {ID::SwiftFormat, ToolKind::Formatter, Ecosystem::Standalone, "swiftformat", true, {}, false, Semantics::PlainStdout, 1, 1, false, false},
        {ID::Gofmt, ToolKind::Formatter, Ecosystem::Standalone, "gofmt", true, {}, false, Semantics::PlainStdout, 1, 2, false, false},
        {ID::Black, ToolKind::Formatter, Ecosystem::Python, "black", true, {}, false, Semantics::PlainStdout, 2, 0, false, false},
        {ID::RuffFormat, ToolKind::Formatter, Ecosystem::Python, "ruff", true, {ID::Black}, false, Semantics::PlainStdout, 2, 2, false, false},
        {ID::Rustfmt, ToolKind::Formatter, Ecosystem::Standalone, "rustfmt", true, {}, false, Semantics::PlainStdout, 1, 3, false, false},
        {ID::ClangFormat, ToolKind::Formatter, Ecosystem::Standalone, "clang-format", true, {}, false, Semantics::PlainStdout, 13, 2, false, false},
        {ID::Shfmt, ToolKind::Formatter, Ecosystem::Standalone, "shfmt", true, {}, false, Semantics::PlainStdout, 2, 1, false, false},
    };
    ASSERT_EQ(FormatTool::all().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const FormatTool &tool = *FormatTool::all()[i];
        const Row &row = rows[i];
        // Adds the tool's raw name to a failure below, which would otherwise give no hint of the
        // row.
        SCOPED_TRACE(FormatTool::rawValue(row.id));
        EXPECT_EQ(tool.id, row.id);
        // Compares addresses, not contents: forID() must hand back the table's own entry and not a
        // copy.
        EXPECT_EQ(&FormatTool::forID(row.id), &tool);
        EXPECT_EQ(tool.kind, row.kind);
        EXPECT_EQ(tool.ecosystem, row.ecosystem);
        EXPECT_EQ(tool.executableName, row.executable);
        EXPECT_EQ(tool.needsConfig, row.needsConfig);
        EXPECT_EQ(tool.supersededBy, row.supersededBy);
        EXPECT_EQ(tool.honorsIgnoreFiles, row.honorsIgnoreFiles);
        EXPECT_EQ(tool.runSemantics, row.semantics);
        EXPECT_EQ(tool.extensions.size(), row.extensions);
        // Black expects 0 here although it needs a config; what it has instead is the pyproject
        // section checked after the loop.
        EXPECT_EQ(tool.configFiles.size(), row.configFiles);
        EXPECT_EQ(bool(tool.diagnostics), row.lints);
        EXPECT_EQ(bool(tool.warm), row.warm);
        EXPECT_EQ(tool.shebangs.empty(), row.id != ID::Shellcheck) << "only shellcheck is chosen by a #! line";
    }
    EXPECT_EQ(FormatTool::prettier().packageJSONKeys, std::set<std::string>{"prettier"});
    EXPECT_EQ(FormatTool::eslint().packageJSONKeys, std::set<std::string>{"eslintConfig"});
    EXPECT_EQ(FormatTool::black().pyprojectSection, "[tool.black]");
    EXPECT_EQ(FormatTool::ruff().pyprojectSection, "[tool.ruff]");
    EXPECT_EQ(FormatTool::shellcheck().shebangs, (std::set<std::string>{"sh", "bash", "dash", "ksh"}));
    EXPECT_TRUE(FormatTool::prettier().configFiles.count(".prettierrc"));
    EXPECT_TRUE(FormatTool::prettier().extensions.count("js"));
}

// The path contains spaces in both a folder and the file name. It must arrive inside a single
// argument, unquoted and unescaped, whether it stands alone or is joined to an option by "=".
TEST(FormatTool, FormattingArgumentsPutThePathInItsPlace)
{
    const std::string path = "/work/my project/src/a b.ts";
    // Syntax tree, gofmt, rustfmt and shfmt get no path at all. For the others its place differs:
    // prettier takes it as a separate argument, oxfmt as part of "--stdin-filepath=".
    const std::vector<std::pair<const FormatTool *, Strings>> rows = {
        {&FormatTool::eslint(), {"--stdin", "--stdin-filename", path, "--fix-dry-run", "--format", "json"}},
        {&FormatTool::stylelint(), {"--stdin", "--stdin-filename", path, "--fix"}},
        {&FormatTool::rubocop(), {"--server", "--stdin", path, "-a", "--stderr", "--format", "quiet"}},
        {&FormatTool::ruff(), {"check", "--fix", "--stdin-filename", path, "-"}},
        {&FormatTool::biome(), {"check", "--write", "--stdin-file-path=" + path}},
        {&FormatTool::oxfmt(), {"--stdin-filepath=" + path}},
        {&FormatTool::prettier(), {"--stdin-filepath", path}},
        {&FormatTool::syntaxTree(), {"format"}},
        {&FormatTool::swiftFormat(), {"--stdinpath", path}},
        {&FormatTool::gofmt(), {}},
        {&FormatTool::black(), {"-", "--quiet", "--stdin-filename", path}},
        {&FormatTool::ruffFormat(), {"format", "--stdin-filename", path, "-"}},
        {&FormatTool::rustfmt(), {"--emit", "stdout"}},
        {&FormatTool::clangFormat(), {"--assume-filename=" + path}},
        {&FormatTool::shfmt(), {"-"}},
    };
    for (const auto &[tool, expected] : rows) {
        // makeArguments may be empty, as the three tools after this loop show, so it is tested
        // before it is called.
        ASSERT_TRUE(tool->makeArguments) << tool->executableName;
        EXPECT_EQ(tool->makeArguments(path), expected) << tool->executableName;
        EXPECT_TRUE(tool->formats());
    }
    for (const FormatTool *none : {&FormatTool::oxlint(), &FormatTool::emberTemplateLint(), &FormatTool::shellcheck()})
        EXPECT_FALSE(none->makeArguments) << none->executableName;
    // formats() therefore cannot be read off makeArguments alone: this tool has no command line
    // for fixing, yet it counts as a formatter through its worker entry.
    EXPECT_TRUE(FormatTool::emberTemplateLint().formats()) << "in the worker only";
    EXPECT_FALSE(FormatTool::oxlint().formats());
    EXPECT_FALSE(FormatTool::shellcheck().formats());
}

// Covers the eight tools that have diagnostics: seven in the rows, and shellcheck apart because
// its arguments vary with the file name.
TEST(FormatTool, LintArgumentsStreamsAndParsers)
{
    const std::string path = "/p/a.js";
    struct LintRow {
        const FormatTool *tool;
        Strings arguments;
        // Among these rows, stylelint alone reports on stderr. Oxlint and Biome read the file from
        // disk, which is why their arguments end in the path and ask for no standard input.
        bool useStderr, fromDisk, live;
    };
    const std::vector<LintRow> rows = {
        {&FormatTool::oxlint(), {"--format", "json", "--no-error-on-unmatched-pattern", path}, false, true, false},
        {&FormatTool::eslint(), {"--stdin", "--stdin-filename", path, "--format", "json"}, false, false, false},
        {&FormatTool::emberTemplateLint(), {"--filename", path, "--format", "json"}, false, false, false},
        {&FormatTool::stylelint(), {"--stdin", "--stdin-filename", path, "--formatter", "json"}, true, false, false},
        {&FormatTool::rubocop(), {"--server", "--stdin", path, "--format", "json"}, false, false, true},
        {&FormatTool::ruff(), {"check", "--output-format", "json", "--stdin-filename", path, "-"}, false, false, true},
        {&FormatTool::biome(), {"lint", "--reporter=json", path}, false, true, false},
    };
    for (const auto &row : rows) {
        // Stops the test before the optional is dereferenced on the next line.
        ASSERT_TRUE(row.tool->diagnostics) << row.tool->executableName;
        const auto &lint = *row.tool->diagnostics;
        EXPECT_EQ(lint.arguments(path), row.arguments) << row.tool->executableName;
        EXPECT_EQ(lint.useStderr, row.useStderr) << row.tool->executableName;
        EXPECT_EQ(lint.fromDisk, row.fromDisk) << row.tool->executableName;
        EXPECT_EQ(lint.live, row.live) << row.tool->executableName;
        EXPECT_NE(lint.parse, nullptr);
    }
    // shellcheck names the dialect only for the three non-default shells.
    const auto &shellcheck = *FormatTool::shellcheck().diagnostics;
    // The upper-case suffix still selects bash, so the extension is matched without regard to
    // case.
    EXPECT_EQ(shellcheck.arguments("/p/deploy.BASH"), (Strings{"--format=json1", "--shell=bash", "-"}));
    EXPECT_EQ(shellcheck.arguments("/p/x.ksh"), (Strings{"--format=json1", "--shell=ksh", "-"}));
    EXPECT_EQ(shellcheck.arguments("/p/run.sh"), (Strings{"--format=json1", "-"}));
    // A name without an extension is treated like .sh: no --shell argument is added.
    EXPECT_EQ(shellcheck.arguments("/p/script"), (Strings{"--format=json1", "-"}));
    EXPECT_TRUE(shellcheck.live);

    // The worker entries.
    EXPECT_EQ(FormatTool::eslint().warm->diagnose->action, "eslintDiagnose");
    // These action names go into a worker request in the "tool" field, so they must match what the
    // driver script accepts.
    EXPECT_EQ(FormatTool::emberTemplateLint().warm->diagnose->action, "templateLintDiagnose");
    EXPECT_EQ(FormatTool::emberTemplateLint().warm->probeExtension, "gjs");
    EXPECT_EQ(FormatTool::stylelint().warm->diagnose->action, "stylelintDiagnose");
    EXPECT_EQ(FormatTool::stylelint().warm->probeExtension, "css");
    // Prettier can fix in the worker but has nothing to diagnose, so code using warm must test
    // diagnose before dereferencing it.
    EXPECT_FALSE(FormatTool::prettier().warm->diagnose);
    EXPECT_TRUE(FormatTool::prettier().warm->fixes);
}

// The steps build on one another in a single folder: each file is added while the earlier ones
// stay, so the order of the writes is part of the test.
TEST(FormatTool, RustfmtEditionComesFromTheFirstFileThatSetsIt)
{
    const fs::path folder = testing::makeTemporaryFolder("edition");
    // No file sets an edition yet, so the default 2021 is used.
    EXPECT_EQ(rustfmtEdition(folder.string()), "2021");
    EXPECT_EQ(FormatTool::rustfmt().makeExtraArguments(folder.string()), (Strings{"--edition", "2021"}));
    writeText(folder / "Cargo.toml", "[package]\nname = \"x\"\nedition = \"2018\"\n");
    EXPECT_EQ(FormatTool::rustfmt().makeExtraArguments(folder.string()), (Strings{"--edition", "2018"}));
    writeText(folder / ".rustfmt.toml", "edition=\"2024\"\n");
    EXPECT_EQ(rustfmtEdition(folder.string()), "2024") << ".rustfmt.toml is read before Cargo.toml";
    // This file sets only a width, so the search goes on and still finds 2024 in .rustfmt.toml,
    // not 2018 in Cargo.toml.
    writeText(folder / "rustfmt.toml", "max_width = 80\n");
    EXPECT_EQ(rustfmtEdition(folder.string()), "2024") << "a file without an edition passes the question on";
    // The edition line itself is well formed; the single byte 0xff after it makes the whole file
    // invalid, so 2015 must not come out.
    writeText(folder / "rustfmt.toml", std::string("edition = \"2015\"\n\xff"));
    EXPECT_EQ(rustfmtEdition(folder.string()), "2024") << "a file that is not UTF-8 is skipped";
    // Here makeExtraArguments is present but yields an empty list, so it can be called without
    // adding anything.
    EXPECT_TRUE(FormatTool::gofmt().makeExtraArguments(folder.string()).empty());
}

} // namespace
} // namespace tamb
