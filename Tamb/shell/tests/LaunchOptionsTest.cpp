#include "shell/LaunchOptions.h"

#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>

namespace tamb::shell {
namespace {

// What a launch asks for, as one row of the table states it.
struct Request {
    // Set when parsing fails; requestOf then leaves the other fields at their defaults.
    std::optional<std::string> error;
    // Unset and empty differ: with TAMB_ROOT set to an empty string the expected folder is "" and
    // not nullopt, even beside --root=dir/r.
    std::optional<std::string> folder;
    std::optional<std::string> file;
    // In the rows the variable TAMB_NO_RESTORE turns this on with the value "1" alone; "true", "0"
    // and an empty value leave it false.
    bool restoreDisabled = false;
    std::vector<std::string> positional;
    std::vector<std::string> urls;
    std::vector<std::string> warnings;
    // Arguments left out of the request, spelled as they were typed. The rows pair each with a
    // warning, but an unknown option gives a warning without an entry here.
    std::vector<std::string> skipped;
    // The flags set, by their option's name.
    std::vector<std::string> flags;
    // An optional list, so that not asking for a parse stays distinct from asking with a list. A
    // trailing --perf-parse without a value leaves it unset.
    std::optional<std::vector<std::string>> perfParse;
    // The defaulted comparison takes in every field, so a row also fails when the parser sets
    // something the row did not mention. A field added here must also be filled in requestOf and
    // written in PrintTo, or mismatches in it go unseen or unexplained.
    friend bool operator==(const Request &, const Request &) = default;
};

void PrintTo(const std::vector<std::string> &list, std::ostream *out)
{
    *out << "{";
    for (const std::string &item : list) *out << " \"" << item << "\"";
    *out << " }";
}

// googletest finds this overload through the type's namespace and uses it to show both sides of a
// failed comparison.
void PrintTo(const Request &request, std::ostream *out)
{
    // Prints a value only when it is set, in quotes, so a folder that is set but empty shows as
    // folder="" while an unset one does not appear.
    const auto optional = [&](const char *name, const std::optional<std::string> &value) {
        if (value) *out << name << "=\"" << *value << "\" ";
    };
    optional("error", request.error);
    optional("folder", request.folder);
    optional("file", request.file);
    if (request.restoreDisabled) *out << "restoreDisabled ";
    *out << "positional=";
    PrintTo(request.positional, out);
    *out << " urls=";
    PrintTo(request.urls, out);
    *out << " warnings=";
    PrintTo(request.warnings, out);
    *out << " skipped=";
    PrintTo(request.skipped, out);
    *out << " flags=";
    PrintTo(request.flags, out);
    if (request.perfParse) {
        *out << " perfParse=";
        PrintTo(*request.perfParse, out);
    }
}

// Turns the parser's result into the form the rows are written in. Paths are copied as the parser
// gives them, so rows expect "dir/a" and not an absolute path.
Request requestOf(const Result<LaunchOptions> &parsed)
{
    Request request;
    // A failed result holds no options to read, so the function returns before touching them.
    if (!parsed) {
        request.error = parsed.error().message;
        return request;
    }
    const LaunchOptions &options = *parsed;
    request.folder = options.firstWindow.folder;
    request.file = options.firstWindow.file;
    request.restoreDisabled = options.firstWindow.restoreDisabled;
    request.positional = options.positionalPaths;
    request.urls = options.urls;
    request.warnings = options.warnings;
    request.skipped = options.skippedPaths;
    // The flags come out in the order of this list, not in the order they were typed, and expected
    // rows must follow it. The first entry spells out std::pair because the element type is
    // deduced from it; the bare braces after it convert to that type.
    for (const auto &[flag, name] : {std::pair{options.showHelp, "--help"},
                                     {options.showVersion, "--version"},
                                     {options.installCommand, "--install-command"},
                                     {options.systemWide, "--system"},
                                     {options.detach, "--detach"},
                                     {options.printRuntimeFolder, "--runtime-folder"},
                                     {options.perfLog, "--perf"}})
        if (flag) request.flags.push_back(name);
    request.perfParse = options.perfParseFiles;
    return request;
}

// Rows are brace-initialized by position, so the order of these fields is part of how the table is
// written.
struct LaunchCase {
    const char *name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    Request expected;
};

// Shows the row's name as the parameter's value instead of a dump of the struct's bytes.
void PrintTo(const LaunchCase &row, std::ostream *out) { *out << row.name; }

// The caller's folder: "dir/…" are folders, "f/x.c" a file; nothing else
// is on disk.
class LaunchRequestTable : public ::testing::TestWithParam<LaunchCase> {
protected:
    // Runs once for the whole suite, so rows must not change what is on disk. dir/r is
    // deliberately not among the folders: the --root rows get it as their folder although it does
    // not exist.
    static void SetUpTestSuite()
    {
        caller = new std::string(testing::makeTemporaryFolder("launch-table"));
        for (const char *folder : {"dir/a", "dir/b", "dir/p"}) std::filesystem::create_directories(*caller + "/" + folder);
        std::filesystem::create_directories(*caller + "/f");
        std::ofstream(*caller + "/f/x.c") << "int x;\n";
    }
    static void TearDownTestSuite() { delete caller; }
    // A static pointer because the suite-wide setup has no fixture object to store into; it is
    // valid only between SetUpTestSuite and TearDownTestSuite.
    static std::string *caller;
};

std::string *LaunchRequestTable::caller = nullptr;

TEST_P(LaunchRequestTable, TheArgumentsAndEnvironmentGiveTheRequest)
{
    const LaunchCase &row = GetParam();
    // Stands in for the process environment, in the manner of getenv: null for a name the row does
    // not set, an empty string for one set to nothing. The pointer refers into the row's own map,
    // which outlives the parse.
    const auto variable = [&](const char *name) -> const char * {
        const auto found = row.environment.find(name);
        return found == row.environment.end() ? nullptr : found->second.c_str();
    };
    // The arguments are added to the message because the row itself prints only its name.
    EXPECT_EQ(requestOf(parseLaunchOptions(row.arguments, variable, *caller)), row.expected)
        << ::testing::PrintToString(row.arguments);
}

// A row's request, field by field.
template <typename Value>
Request with(Request request, Value Request::*field, Value value)
{
    // Value is deduced from both the member pointer and the value, and the two must agree exactly;
    // that is why the callers wrap strings in std::optional for the optional fields.
    request.*field = std::move(value);
    return request;
}
using Strings = std::vector<std::string>;
// The base lets calls nest: file("f/x.c", folder("/w")) expects both the file and the folder.
Request folder(std::string path, Request base = {}) { return with(std::move(base), &Request::folder, std::optional(std::move(path))); }
Request file(std::string path, Request base = {}) { return with(std::move(base), &Request::file, std::optional(std::move(path))); }
// Takes no base, since a failed parse carries nothing else: "dir/a --root" expects the error
// without dir/a among the positional paths.
Request error(std::string message) { return with(Request{}, &Request::error, std::optional(std::move(message))); }
// List the names in requestOf's order, as the comparison of the two lists is sensitive to it.
Request flags(Strings names, Request base = {}) { return with(std::move(base), &Request::flags, std::move(names)); }
Request positional(Strings paths, Request base = {}) { return with(std::move(base), &Request::positional, std::move(paths)); }
Request urls(Strings links) { return with(Request{}, &Request::urls, std::move(links)); }
Request perfParse(Strings files) { return with(Request{}, &Request::perfParse, std::optional(std::move(files))); }
Request restoreOff(Request base) { return with(std::move(base), &Request::restoreDisabled, true); }
Request warned(Strings warnings, Request base = {}) { return with(std::move(base), &Request::warnings, std::move(warnings)); }
// Paths that name nothing here: named in a warning each, and skipped.
Request missing(Request base, Strings paths)
{
    for (const std::string &path : paths) {
        base.warnings.push_back("tamb: ignoring " + path + ": no such file or folder");
        base.skipped.push_back(path);
    }
    return base;
}

// Together the folder rows fix an order of precedence: TAMB_ROOT, then --root, then --folder, then
// a folder given to --open. Within --folder the joined form wins over the separate one wherever it
// stands, and among separate ones the first wins. A path counts as missing when its parent folder
// is absent too: f/new.md is accepted because f exists, gone/x is not. The closing lambda makes
// each row's name part of its test's name, so names must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, LaunchRequestTable,
    ::testing::Values(
        LaunchCase{"nothing", {}, {}, {}},
        // Where the first window's folder and file come from.
        LaunchCase{"folderJoined", {"--folder=dir/a"}, {}, folder("dir/a")},
        LaunchCase{"folderSeparate", {"--folder", "dir/a"}, {}, folder("dir/a")},
        LaunchCase{"joinedWinsWherever", {"--folder", "dir/b", "--folder=dir/a"}, {}, folder("dir/a")},
        LaunchCase{"firstSeparateWins", {"--folder", "dir/a", "--folder", "dir/b"}, {}, folder("dir/a")},
        LaunchCase{"rootBeforeFolder", {"--folder", "dir/b", "--root", "dir/r"}, {}, folder("dir/r")},
        LaunchCase{"rootJoinedBeforeFolder", {"--folder", "dir/b", "--root=dir/r"}, {}, folder("dir/r")},
        LaunchCase{"variableBeforeArguments", {"--root=dir/r"}, {{"TAMB_ROOT", "/env"}}, folder("/env")},
        LaunchCase{"emptyVariableCounts", {"--root=dir/r"}, {{"TAMB_ROOT", ""}}, folder("")},
        LaunchCase{"openFolder", {"--open", "dir/p"}, {}, folder("dir/p")},
        LaunchCase{"openFile", {"--open=f/x.c"}, {}, file("f/x.c")},
        LaunchCase{"openFileNotMadeYet", {"--open", "f/new.c"}, {}, file("f/new.c")},
        LaunchCase{"openFileWithRoot", {"--open", "f/x.c"}, {{"TAMB_ROOT", "/w"}}, file("f/x.c", folder("/w"))},
        LaunchCase{"fileArgument", {"--file", "f/y.c", "--open", "f/x.c"}, {}, file("f/y.c")},
        LaunchCase{"fileVariable", {"--file=f/y.c"}, {{"TAMB_FILE", "/env.c"}}, file("/env.c")},
        LaunchCase{"folderAndOpenFolder", {"--folder=dir/a", "--open=dir/b"}, {}, folder("dir/a")},
        LaunchCase{"folderAndFile", {"--folder", "dir/a", "--file", "f/x.c"}, {}, file("f/x.c", folder("dir/a"))},
        LaunchCase{"valueIsTheNextArgumentWhatever", {"--folder", "--folder"}, {}, folder("--folder")},
        LaunchCase{"toolkitOptionsLeftAlone", {"-platform", "offscreen", "--style=fusion", "-reverse", "--folder", "dir/a"}, {},
                   folder("dir/a")},
        // Restore.
        LaunchCase{"noRestoreFlag", {"--no-restore"}, {}, restoreOff({})},
        LaunchCase{"noRestoreVariable", {"--folder", "dir/a"}, {{"TAMB_NO_RESTORE", "1"}}, restoreOff(folder("dir/a"))},
        LaunchCase{"noRestoreVariableOnlyOne", {}, {{"TAMB_NO_RESTORE", "true"}}, {}},
        LaunchCase{"noRestoreVariableZero", {}, {{"TAMB_NO_RESTORE", "0"}}, {}},
        LaunchCase{"noRestoreVariableEmpty", {}, {{"TAMB_NO_RESTORE", ""}}, {}},
        // (A path not made yet in a folder that exists opens as a new file.)
        LaunchCase{"noRestoreAfterTwoDashesIsAPath", {"--", "--no-restore"}, {}, positional({"--no-restore"})},
        LaunchCase{"noRestoreAsAValueIsThePath", {"--folder", "--no-restore"}, {}, folder("--no-restore")},
        // The paths and links given as arguments.
        LaunchCase{"positionalPaths", {"dir/a", "f/x.c", "f/new.md"}, {}, positional({"dir/a", "f/x.c", "f/new.md"})},
        LaunchCase{"positionalAfterTheFolder", {"--folder", "dir/a", "dir/b"}, {}, positional({"dir/b"}, folder("dir/a"))},
        LaunchCase{"dashedPathAfterTwoDashes", {"--", "-x", "dir/a", "gone/-y"}, {},
                   missing(positional({"-x", "dir/a"}), {"gone/-y"})},
        LaunchCase{"missingPathNamed",
                   {"gone/x", "dir/a"},
                   {},
                   missing(positional({"dir/a"}), {"gone/x"})},
        LaunchCase{"url", {"tamb://wait?s=abc"}, {}, urls({"tamb://wait?s=abc"})},
        LaunchCase{"fileURIOfAnotherMachine",
                   {"file://elsewhere/x", "gone/y"},
                   {},
                   missing(with(warned({"tamb: ignoring file://elsewhere/x: not a file of this machine"}), &Request::skipped,
                                Strings{"file://elsewhere/x"}),
                           {"gone/y"})},
        LaunchCase{"unknownOptionNamedAndTakesNothing",
                   {"--fodler", "dir/a"},
                   {},
                   warned({"tamb: ignoring unknown option --fodler"}, positional({"dir/a"}))},
        // What the launch does instead of, or beside, opening a window.
        LaunchCase{"help", {"--help"}, {}, flags({"--help"})},
        LaunchCase{"helpShort", {"-h"}, {}, flags({"--help"})},
        LaunchCase{"version", {"--version"}, {}, flags({"--version"})},
        LaunchCase{"installCommand", {"--install-command", "--system"}, {}, flags({"--install-command", "--system"})},
        LaunchCase{"detach", {"--detach", "--folder", "dir/a"}, {}, flags({"--detach"}, folder("dir/a"))},
        LaunchCase{"runtimeFolder", {"--runtime-folder"}, {}, flags({"--runtime-folder"})},
        LaunchCase{"perfLog", {"--folder", "dir/a", "--perf"}, {}, flags({"--perf"}, folder("dir/a"))},
        LaunchCase{"perfAfterTwoDashesIsAPath", {"--", "--perf"}, {}, positional({"--perf"})},
        LaunchCase{"perfParse", {"--perf-parse", "a.c,,b/"}, {}, perfParse({"a.c", "b/"})},
        LaunchCase{"perfParseJoined", {"--perf-parse=a.c"}, {}, perfParse({"a.c"})},
        LaunchCase{"perfParseLastLaunchesNormally", {"--folder", "dir/a", "--perf-parse"}, {}, folder("dir/a")},
        LaunchCase{"perfParseTakesItsList", {"--perf-parse", "dir/a"}, {}, perfParse({"dir/a"})},
        // An option without its value is an error.
        LaunchCase{"folderLast", {"--folder"}, {}, error("Tamb: --folder needs a folder path.")},
        LaunchCase{"rootLast", {"dir/a", "--root"}, {}, error("Tamb: --root needs a folder path.")},
        LaunchCase{"folderEmptyJoined", {"--folder="}, {}, error("Tamb: --folder needs a folder path.")},
        LaunchCase{"openEmptyJoined", {"--open="}, {}, error("Tamb: --open needs a folder path.")},
        LaunchCase{"fileLast", {"--file"}, {}, error("Tamb: --file needs a file path.")},
        LaunchCase{"fileLastEvenWithTheVariable", {"--file"}, {{"TAMB_FILE", "/env.c"}}, error("Tamb: --file needs a file path.")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb::shell
