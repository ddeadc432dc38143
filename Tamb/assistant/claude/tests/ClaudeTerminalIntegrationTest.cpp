// The terminal integration files, byte for byte, and what the scripts do in
// real shells: zsh's claude wrapper and prompt marks, bash's prompt marks
// and its start-up file, and the prompt hook against a loopback server.

#include "assistant/claude/ClaudeTerminalIntegration.h"

#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"
#include "foundation/ShellQuoting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using Integration = ClaudeTerminalIntegration;

// Two distinct ids, so the sweep test can name one session to keep and watch the files of the
// other go. The upper-case spelling matters: the file names expected below carry it unchanged.
const Uuid kSession = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kOther = *Uuid::parse("0F3B8B1C-4B5D-4E2F-9A10-112233445566");
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Uses `lstat`, so a symbolic link reports its own mode and not that of its target. A path that
// can't be read gives 0, which no expected mode here equals, so a check for 0600 also proves that
// the file exists. The mask keeps the setuid, setgid and sticky bits, so a stray one fails the
// comparison too.
mode_t modeOf(const std::string &path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Gives a marker text instead of failing, so a missing file shows up as an ordinary mismatch in
// the caller's comparison.
std::string contentsOf(const std::string &path)
{
    auto read = readFile(path);
    return read ? *read : std::string("<unreadable>");
}

// The stream is a temporary, closed at the end of its statement, so the text is in the file before
// the mode is set. An existing file is truncated in place and keeps its inode. The explicit
// `chmod` makes the mode independent of the umask; the executable default suits the fake `claude`.
void writeText(const std::string &path, const std::string &text, mode_t mode = 0755)
{
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// Moves both the access time (`times[0]`) and the modification time (`times[1]`) back by
// `seconds`, so the sweep test can have old files without waiting.
void ageFile(const std::string &path, int seconds)
{
    timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::utimes(path.c_str(), times);
}

// Runs a program to its end with `input` on its standard input and a limit of 20 seconds. A failed
// start or capture is recorded as a non-fatal failure and yields an empty `CapturedRun`, so the
// caller's own comparisons still run and fail with their own messages.
CapturedRun run(const std::string &executable, std::vector<std::string> arguments, std::map<std::string, std::string> environment,
                std::string input = {})
{
    SpawnRequest request;
    request.executable = executable;
    request.arguments = std::move(arguments);
    request.environment = std::move(environment);
    request.stdinMode = SpawnRequest::Stdio::Pipe;
    CaptureOptions options;
    options.timeout = std::chrono::seconds(20);
    options.input = std::move(input);
    options.feedInput = true;
    auto captured = runAndCaptureBlocking(request, options);
    EXPECT_TRUE(captured) << (captured ? "" : captured.error().message);
    return captured ? *captured : CapturedRun{};
}

TEST(ClaudeTerminalIntegration, FolderIsPrivateInTheRuntimeFolder)
{
    // The calls without a folder argument work on the default folder below XDG_RUNTIME_DIR, so
    // this test needs that variable set. The assertion comes first because the lines after it
    // dereference the result.
    ASSERT_TRUE(Integration::dir());
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(*Integration::dir(), runtime + "/org.tamb.Tamb/claude-shell");
    EXPECT_EQ(Integration::mcpConfigPath(kSession), *Integration::dir() + "/mcp-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json");
    EXPECT_EQ(Integration::tokenPath(kSession), *Integration::dir() + "/token-E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    Integration::install();
    EXPECT_EQ(modeOf(*Integration::dir()), 0700u);
    EXPECT_EQ(contentsOf(*Integration::dir() + "/.zshenv"), Integration::zshenv());
    EXPECT_EQ(contentsOf(*Integration::dir() + "/tamb-integration.bash"), Integration::bash());
    EXPECT_EQ(contentsOf(*Integration::dir() + "/tamb-startup.bash"), Integration::bashStartup());
    EXPECT_EQ(modeOf(*Integration::dir() + "/tamb-startup.bash"), 0600u);
    EXPECT_EQ(contentsOf(*Integration::dir() + "/prompt-context-hook.sh"), Integration::hookScript());
    // The hook is started by its path and so needs the execute bits; the start-up files are read
    // by a shell and stay at 0600.
    EXPECT_EQ(modeOf(*Integration::dir() + "/prompt-context-hook.sh"), 0755u);
    EXPECT_EQ(modeOf(*Integration::dir() + "/.zshenv"), 0600u);
    // The kernel looks for `#!` in the first two bytes, so nothing may come before it or the hook
    // could not be started by its path.
    EXPECT_TRUE(Integration::hookScript().starts_with("#!/bin/sh\n"));
    EXPECT_TRUE(Integration::zshenv().starts_with("#"));
}

// Each launch installs the files before its first window: one that holds
// its text and mode already is left as it is (no write, no wait for the
// disk), and any other is written again.
TEST(ClaudeTerminalIntegration, AnInstallWritesOnlyTheFilesThatDiffer)
{
    const std::string folder = testing::makeTemporaryFolder("shell") + "/claude-shell";
    ASSERT_TRUE(Integration::install(folder));
    const std::string files[] = {"/.zshenv", "/tamb-integration.bash", "/tamb-startup.bash", "/prompt-context-hook.sh"};
    // The inode number tells whether a file was replaced: a new file made while the old one still
    // exists can't share its number. This relies on a rewrite putting a new file in place of the
    // old one, which the EXPECT_NE further down confirms.
    const auto inode = [&](const std::string &name) {
        struct stat status {};
        EXPECT_EQ(::stat((folder + name).c_str(), &status), 0) << name;
        return status.st_ino;
    };
    std::map<std::string, ino_t> first;
    for (const std::string &name : files) first[name] = inode(name);

    ASSERT_TRUE(Integration::install(folder));
    for (const std::string &name : files) EXPECT_EQ(inode(name), first[name]) << name << " was written again";

    // A changed text and a looser mode are each put right.
    writeText(folder + "/tamb-integration.bash", "changed", 0600);
    ::chmod((folder + "/prompt-context-hook.sh").c_str(), 0777);
    // Taken after the text was changed, so the comparison below sees just what the third install
    // does to this file.
    const ino_t changed = inode("/tamb-integration.bash");
    ASSERT_TRUE(Integration::install(folder));
    EXPECT_EQ(contentsOf(folder + "/tamb-integration.bash"), Integration::bash());
    EXPECT_NE(inode("/tamb-integration.bash"), changed);
    // Here the text was right and the mode wrong. The check asks for the mode alone and leaves
    // open whether the file was replaced or its mode changed in place.
    EXPECT_EQ(modeOf(folder + "/prompt-context-hook.sh"), 0755u);
    EXPECT_EQ(inode("/.zshenv"), first["/.zshenv"]);
}

// Following the link would place the files in a folder chosen by whoever made the link. The
// install has to report failure, and the empty target shows that it stopped before writing
// anything.
TEST(ClaudeTerminalIntegration, InstallRefusesAFolderThatIsALink)
{
    const std::string folder = testing::makeTemporaryFolder("shell");
    const std::string elsewhere = testing::makeTemporaryFolder("elsewhere");
    fs::create_directory_symlink(elsewhere, folder + "/claude-shell");
    EXPECT_FALSE(Integration::install(folder + "/claude-shell"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(ClaudeTerminalIntegration, ConfigurationAndTokenFilesByteForByte)
{
    const std::string folder = testing::makeTemporaryFolder("shell") + "/claude-shell";
    // Port 0 stands for no server, so neither file may appear: a configuration naming port 0 would
    // point at nothing.
    Integration::writeMCPConfig(folder, kSession, 0, kToken);
    EXPECT_FALSE(fs::exists(Integration::mcpConfigPath(folder, kSession)));
    EXPECT_FALSE(fs::exists(Integration::tokenPath(folder, kSession)));

    Integration::writeMCPConfig(folder, kSession, 52731, kToken);
    EXPECT_EQ(contentsOf(Integration::mcpConfigPath(folder, kSession)),
              R"({"mcpServers":{"tamb":{"type":"http","url":"http://127.0.0.1:52731/mcp","headers":{"Authorization":"Bearer )" + kToken
                  + R"("}}}})");
    EXPECT_EQ(contentsOf(Integration::tokenPath(folder, kSession)), kToken);
    EXPECT_EQ(modeOf(Integration::mcpConfigPath(folder, kSession)), 0600u);
    EXPECT_EQ(modeOf(Integration::tokenPath(folder, kSession)), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);

    // A looser file left in place is replaced with a private one.
    ::chmod(Integration::tokenPath(folder, kSession).c_str(), 0644);
    // Writing again for the same session replaces the earlier port and token. The short token also
    // shows that the new text takes the place of the whole old one, with no tail of the longer
    // token left.
    Integration::writeMCPConfig(folder, kSession, 1, "ff");
    EXPECT_EQ(contentsOf(Integration::tokenPath(folder, kSession)), "ff");
    EXPECT_EQ(modeOf(Integration::tokenPath(folder, kSession)), 0600u);
    EXPECT_EQ(Integration::mcpConfigText(1, "ff"),
              R"({"mcpServers":{"tamb":{"type":"http","url":"http://127.0.0.1:1/mcp","headers":{"Authorization":"Bearer ff"}}}})");
}

TEST(ClaudeTerminalIntegration, APlantedLinkIsNotWrittenThrough)
{
    const std::string folder = testing::makeTemporaryFolder("shell");
    const std::string target = testing::makeTemporaryFolder("target") + "/victim";
    writeText(target, "untouched", 0644);
    // The link sits exactly where the token file belongs. Both outcomes matter: the target keeps
    // its text, and the link itself is still there afterwards, so it was neither followed nor
    // replaced.
    fs::create_symlink(target, Integration::tokenPath(folder, kSession));
    Integration::writeMCPConfig(folder, kSession, 4000, kToken);
    EXPECT_EQ(contentsOf(target), "untouched");
    EXPECT_TRUE(fs::is_symlink(Integration::tokenPath(folder, kSession)));
    // The other file is still written.
    EXPECT_EQ(modeOf(Integration::mcpConfigPath(folder, kSession)), 0600u);
}

TEST(ClaudeTerminalIntegration, RemovingTellsOnlyOfTheTokenFile)
{
    const std::string folder = testing::makeTemporaryFolder("shell");
    Integration::writeMCPConfig(folder, kSession, 4000, kToken);
    // The result says whether a token file was removed. The second call finds none and gives
    // false; the last case has a token file but no configuration and still gives true.
    EXPECT_TRUE(Integration::removeMCPConfig(folder, kSession));
    EXPECT_FALSE(fs::exists(Integration::mcpConfigPath(folder, kSession)));
    EXPECT_FALSE(fs::exists(Integration::tokenPath(folder, kSession)));
    EXPECT_FALSE(Integration::removeMCPConfig(folder, kSession)) << "the token file is already gone";

    writeText(Integration::tokenPath(folder, kSession), kToken, 0600);
    EXPECT_TRUE(Integration::removeMCPConfig(folder, kSession)) << "a missing configuration file is no failure";
}

TEST(ClaudeTerminalIntegration, SweepKeepsNamedSessionsAndOtherFiles)
{
    const std::string folder = testing::makeTemporaryFolder("shell");
    Integration::writeMCPConfig(folder, kSession, 4000, kToken);
    Integration::writeMCPConfig(folder, kOther, 4000, kToken);
    writeText(folder + "/mcp-leftover.json", "{}", 0600);
    writeText(folder + "/notes.txt", "keep", 0600);
    writeText(folder + "/.zshenv", "keep", 0600);
    // Old age alone does not condemn a file: `notes.txt` is as old as `mcp-leftover.json`, yet it
    // stays because its name is not one the sweep looks for. The leftover goes although its name
    // holds no UUID.
    for (const char *name : {"mcp-leftover.json", "notes.txt"}) ageFile(folder + "/" + name, 3600);
    // Only the configuration of the other session is made old. Its token file is still fresh and
    // has to go all the same, so that no token outlives the configuration it belongs to.
    ageFile(Integration::mcpConfigPath(folder, kOther), 3600);

    Integration::sweepStale({kSession}, folder);
    EXPECT_TRUE(fs::exists(Integration::mcpConfigPath(folder, kSession)));
    EXPECT_TRUE(fs::exists(Integration::tokenPath(folder, kSession)));
    EXPECT_FALSE(fs::exists(Integration::mcpConfigPath(folder, kOther)));
    EXPECT_FALSE(fs::exists(Integration::tokenPath(folder, kOther)));
    EXPECT_FALSE(fs::exists(folder + "/mcp-leftover.json"));
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    EXPECT_TRUE(fs::exists(folder + "/.zshenv"));

    Integration::sweepStale({}, folder + "/missing"); // silent
}

TEST(ClaudeTerminalIntegration, OnlyBashGetsAShellEnvironment)
{
    EXPECT_EQ(Integration::shellEnvironment("zsh"), Integration::ShellEnvironment{});
    EXPECT_EQ(Integration::shellEnvironment("fish"), Integration::ShellEnvironment{});
}

// bash starts in POSIX mode with ENV naming the start-up script, once that
// is installed; a user's own ENV goes along for the script to put back.
TEST(ClaudeTerminalIntegration, BashStartsThroughTheStartupScriptOnceItIsThere)
{
    const std::string folder = testing::makeTemporaryFolder("bash-startup");
    // Before the install there is no script for ENV to name. Starting bash with `--posix` then
    // would leave it in POSIX mode with nothing to take it out again, so the result stays empty.
    EXPECT_EQ(Integration::bashEnvironment(folder, std::nullopt), Integration::ShellEnvironment{});
    ASSERT_TRUE(Integration::install(folder));
    const std::string startup = folder + "/tamb-startup.bash";
    // The parentheses around the expected value are needed: the preprocessor does not treat braces
    // as grouping, so the commas inside would otherwise split it into further macro arguments.
    EXPECT_EQ(Integration::bashEnvironment(folder, std::nullopt), (Integration::ShellEnvironment{{"--posix"}, {{"ENV", startup}}}));
    EXPECT_EQ(Integration::bashEnvironment(folder, std::string("/home/u/.shrc")),
              (Integration::ShellEnvironment{{"--posix"}, {{"ENV", startup}, {"TAMB_BASH_ENV", "/home/u/.shrc"}}}));
}

// Gives each test a fresh home, an installed integration folder and a fake `claude`, with a base
// environment that tests copy and extend. The base holds no TAMB_ variables, so a test has the
// wrapper or the hook active just when it sets them itself.
class ShellScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testing::makeTemporaryFolder("shells");
        folder = root + "/claude shell"; // a blank in the storage path
        home = root + "/home";
        bin = root + "/bin";
        fs::create_directories(home);
        fs::create_directories(bin);
        ASSERT_TRUE(Integration::install(folder));
        // The fake prints each argument in brackets on a line of its own, so argument boundaries
        // show: `-p 'hi there'` gives `[-p]` and `[hi there]`, where a lost quote would give three
        // lines.
        writeText(bin + "/claude", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
        // The fake's folder leads PATH, so it is found before a `claude` installed on the machine.
        // ZDOTDIR makes zsh take its `.zshenv` from the integration folder instead of from HOME.
        environment = {{"HOME", home}, {"PATH", bin + ":/usr/bin:/bin"}, {"TERM", "dumb"}, {"ZDOTDIR", folder}};
    }
    std::string root, folder, home, bin;
    std::map<std::string, std::string> environment;
};

TEST_F(ShellScripts, ZshWrapperAddsTheEditorContextWhileTheFileExists)
{
    if (!findExecutable("zsh", "/usr/bin:/bin")) GTEST_SKIP() << "zsh is not installed";
    // This file prints a line, so the output proves that the integration's `.zshenv` went on to
    // read the user's own. The printed ZDOTDIR shows that it points at the home folder again by
    // the time commands run.
    writeText(home + "/.zshenv", "echo user-zshenv\n", 0644);
    Integration::writeMCPConfig(folder, kSession, 4711, kToken);
    auto env = environment;
    env["TAMB_MCP_CONFIG"] = Integration::mcpConfigPath(folder, kSession);
    env["TAMB_MCP_PORT"] = "4711";
    env["TAMB_HOOK"] = folder + "/prompt-context-hook.sh";
    const CapturedRun wrapped = run("zsh", {"-c", "echo \"zdotdir=$ZDOTDIR\"; claude -p 'hi there'"}, env);
    // The hook command is in single quotes inside the JSON text because a shell will split it into
    // words, and the folder has a blank in its name.
    const std::string settings =
        R"({"permissions":{"allow":["mcp__tamb__get_editor_context","mcp__tamb__get_selection_text"]},"hooks":{"UserPromptSubmit":[{"hooks":[{"type":"command","command":"')"
        + folder + R"(/prompt-context-hook.sh'"}]}]}})";
    EXPECT_EQ(wrapped.standardOutput, "user-zshenv\nzdotdir=" + home + "\n[--mcp-config]\n[" + env["TAMB_MCP_CONFIG"]
                                          + "]\n[--settings]\n[" + settings + "]\n[-p]\n[hi there]\n");
    // The comparison above covers bytes alone. Parsing the same text shows that it is valid JSON
    // and that the command sits where the nesting of `hooks` puts it.
    const JSONValue parsed = JSONValue::parse(settings);
    EXPECT_EQ((*parsed.find("hooks")->find("UserPromptSubmit")->asArray())[0].find("hooks")->asArray()->front().string("command"),
              "'" + folder + "/prompt-context-hook.sh'");

    // A file deleted after the shell started, or port 0: plain claude.
    const CapturedRun gone =
        run("zsh", {"-c", "rm -f \"$TAMB_MCP_CONFIG\"; claude -p x"}, env);
    EXPECT_EQ(gone.standardOutput, "user-zshenv\n[-p]\n[x]\n");
    // The run before deleted the configuration, so it is written again. Otherwise the missing
    // file, and not port 0, could be the reason for the plain call.
    Integration::writeMCPConfig(folder, kSession, 4711, kToken);
    env["TAMB_MCP_PORT"] = "0";
    EXPECT_EQ(run("zsh", {"-c", "claude y"}, env).standardOutput, "user-zshenv\n[y]\n");

    // Without TAMB_MCP_CONFIG at start there is no wrapper at all.
    EXPECT_EQ(run("zsh", {"-c", "whence -w claude"}, environment).standardOutput, "user-zshenv\nclaude: command\n");
}

TEST_F(ShellScripts, ZshHookPathWithAQuoteSurvivesShAndJSON)
{
    if (!findExecutable("zsh", "/usr/bin:/bin")) GTEST_SKIP() << "zsh is not installed";
    Integration::writeMCPConfig(folder, kSession, 4711, kToken);
    auto env = environment;
    env["TAMB_MCP_CONFIG"] = Integration::mcpConfigPath(folder, kSession);
    env["TAMB_MCP_PORT"] = "4711";
    // The path needs two layers of quoting, applied in order: first for sh, because of the single
    // quote, then for JSON, because of the double quotes and the backslash. Parsing the JSON and
    // then running sh undoes them in reverse.
    env["TAMB_HOOK"] = "/tmp/it's \"odd\"\\path.sh";
    const std::string out = run("zsh", {"-c", "claude"}, env).standardOutput;
    const size_t settingsLine = out.find("[{\"permissions\"");
    ASSERT_NE(settingsLine, std::string::npos) << out;
    // Cuts the settings out of the fake's brackets. The JSON contains `]` itself, so the search
    // for the closing bracket starts at the last `}}`. With the opening bracket at 40 and the
    // closing one at 100, the text starts at 41 and is 100 - 40 - 1 = 59 characters long.
    const std::string settings = out.substr(settingsLine + 1, out.find("]\n", out.rfind("}}")) - settingsLine - 1);
    const JSONValue parsed = JSONValue::parse(settings);
    const auto command =
        (*parsed.find("hooks")->find("UserPromptSubmit")->asArray())[0].find("hooks")->asArray()->front().string("command");
    ASSERT_TRUE(command) << settings;
    // What sh makes of the command is the path again.
    EXPECT_EQ(run("/bin/sh", {"-c", "printf %s " + *command}, environment).standardOutput, env["TAMB_HOOK"]);
}

TEST_F(ShellScripts, InteractiveZshMarksPrompts)
{
    if (!findExecutable("zsh", "/usr/bin:/bin")) GTEST_SKIP() << "zsh is not installed";
    // Without a terminal the line editor stays off, so B is not written;
    // D (with the status), A and C are.
    const CapturedRun shell = run("zsh", {"-i"}, environment, "false\nexit\n");
    // The marks are escape sequences that a terminal reads: ESC `]133;`, a letter, BEL. D ends a
    // command and carries its status, A starts a prompt, and C comes before a command's output.
    // After `false` the D mark has to say 1, so the status must be saved before the prompt code
    // runs anything else.
    EXPECT_NE(shell.standardOutput.find("\x1b]133;D;0\x07\x1b]133;A\x07"), std::string::npos) << shell.standardOutput;
    EXPECT_NE(shell.standardOutput.find("\x1b]133;C\x07"), std::string::npos);
    EXPECT_NE(shell.standardOutput.find("\x1b]133;D;1\x07\x1b]133;A\x07"), std::string::npos);
}

TEST_F(ShellScripts, BashPromptCommandMarksOnceAndKeepsStatus)
{
    auto env = environment;
    // The script is sourced again before each prompt, so it has to leave a PS1 and PS0 that
    // already hold the marks as they are. `shellWord` quotes the path because of its blank.
    env["PROMPT_COMMAND"] = "source " + shellWord(folder + "/tamb-integration.bash");
    env["PS1"] = "$ ";
    // `--norc` and `--noprofile` keep the machine's own start-up files from changing PS1 or
    // PROMPT_COMMAND, which the checks compare exactly.
    const CapturedRun shell =
        run("/bin/bash", {"--norc", "--noprofile", "-i"}, env, "false\ntrue\nprintf '<%s|%s>' \"$PS1\" \"$PS0\"\nexit\n");
    EXPECT_NE(shell.standardOutput.find("\x1b]133;D;1\x07\x1b]133;A\x07"), std::string::npos) << shell.standardOutput;
    EXPECT_NE(shell.standardOutput.find("\x1b]133;D;0\x07\x1b]133;A\x07"), std::string::npos);
    // After three prompts each mark is still there once.
    EXPECT_NE(shell.standardOutput.find("<$ \\[\\033]133;B\\007\\]|\\033]133;C\\007>"), std::string::npos) << shell.standardOutput;
    // bash writes its prompt to standard error, so the B mark, which is part of PS1, is looked for
    // there, while D and A are looked for on standard output.
    EXPECT_NE(shell.standardError.find("$ \x1b]133;B\x07"), std::string::npos) << shell.standardError;

    // Non-interactive: nothing.
    EXPECT_EQ(run("/bin/bash", {"-c", "source '" + folder + "/tamb-integration.bash'; echo done"}, env).standardOutput, "done\n");
}

// The start-up script reads the user's start-up files as bash itself does
// (a login shell its profile, the first of .bash_profile, .bash_login and
// .profile; any other its .bashrc), leaves POSIX mode with what it changed,
// puts the user's ENV back, and chains the marks after the PROMPT_COMMAND
// those files set. A user who asks for POSIX mode in the environment keeps
// it and gets only the ENV file.
TEST_F(ShellScripts, BashStartupReadsTheUsersFilesAsBashWouldAndChainsTheMarks)
{
    const std::string startup = folder + "/tamb-startup.bash";
    struct Row {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        bool login;
        std::map<std::string, std::string> environment;
        std::string read; // what the user's files printed, in order
        // Whether the shell is still in POSIX mode once the start-up script is done. This also
        // decides the history file and the `inherit_errexit` setting expected below.
        bool posix;
        std::string env;  // $ENV after start-up
    };
    const std::vector<Row> rows = {
        {"a login shell reads .bash_profile before the others",
         {{".bash_profile", "echo bash_profile\n"}, {".bash_login", "echo bash_login\n"}, {".profile", "echo profile\n"},
          {".bashrc", "echo bashrc\n"}},
         true, {}, "bash_profile\n", false, ""},
        {"then .bash_login", {{".bash_login", "echo bash_login\n"}, {".profile", "echo profile\n"}}, true, {}, "bash_login\n", false, ""},
        {"then .profile, which reads .bashrc",
         {{".profile", "echo profile; . ~/.bashrc\n"}, {".bashrc", "echo bashrc\n"}}, true, {}, "profile\nbashrc\n", false, ""},
        {"a shell that is not a login shell reads .bashrc",
         {{".profile", "echo profile\n"}, {".bashrc", "echo bashrc\n"}}, false, {}, "bashrc\n", false, ""},
        {"the user's ENV is put back", {{".bashrc", "echo bashrc\n"}}, false, {{"TAMB_BASH_ENV", "/somewhere/.shrc"}}, "bashrc\n",
         false, "/somewhere/.shrc"},
        {"POSIX mode asked for reads only the user's ENV",
         {{".bashrc", "echo bashrc\n"}, {"shrc", "echo shrc\n"}}, false,
         {{"POSIXLY_CORRECT", "1"}, {"TAMB_BASH_ENV", home + "/shrc"}}, "shrc\n", true, home + "/shrc"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one home folder, so files of the row before have to go first or a later
        // shell would read them. Removing a file that isn't there is no error.
        for (const char *name : {".bash_profile", ".bash_login", ".profile", ".bashrc", "shrc"}) fs::remove(home + "/" + name);
        for (const auto &[name, text] : row.files) writeText(home + "/" + name, text, 0644);
        auto env = environment;
        env["ENV"] = startup;
        env["PS1"] = "$ ";
        for (const auto &[name, value] : row.environment) env[name] = value;
        SpawnRequest request;
        request.executable = "/bin/bash";
        request.arguments = {"--posix", "-i"};
        // A leading dash in argv[0] is how bash learns that it is a login shell. `run` has no way
        // to set it, so the request is built by hand here.
        if (row.login) request.argv0 = "-bash";
        request.environment = env;
        request.stdinMode = SpawnRequest::Stdio::Pipe;
        CaptureOptions options;
        options.timeout = std::chrono::seconds(20);
        // Reports five things in one line: POSIX mode, ENV, TAMB_BASH_ENV, the name of the history
        // file and `inherit_errexit`. `${TAMB_BASH_ENV-unset}` prints `unset` just when the
        // variable does not exist, so an empty leftover would show. The last two are settings that
        // POSIX mode changes and that leaving it must put back.
        options.input = "printf '<%s|%s|%s|%s|%s>\\n' \"$(shopt -qo posix && echo posix)\" \"${ENV-}\" \"${TAMB_BASH_ENV-unset}\" "
                        "\"${HISTFILE##*/}\" \"$(shopt -p inherit_errexit)\"\nexit\n";
        options.feedInput = true;
        const auto shell = runAndCaptureBlocking(request, options);
        ASSERT_TRUE(shell) << shell.error().message;
        // /etc/profile may print too; the user's lines come in order.
        std::string printed;
        // Keeps just the lines that equal one of the known words, which drops system output, the
        // marks and the report. A file read twice, skipped or out of order changes `printed`.
        std::istringstream lines(shell->standardOutput);
        for (std::string line; std::getline(lines, line);)
            if (line == "bash_profile" || line == "bash_login" || line == "profile" || line == "bashrc" || line == "shrc")
                printed += line + "\n";
        EXPECT_EQ(printed, row.read) << shell->standardOutput;
        // For the row with the user's ENV put back this gives
        // `<|/somewhere/.shrc|unset|.bash_history|shopt -u inherit_errexit>`; the first field is
        // empty because POSIX mode is off.
        const std::string expected = "<" + std::string(row.posix ? "posix" : "") + "|" + row.env + "|unset|" +
                                     (row.posix ? ".sh_history" : ".bash_history") + "|shopt " + (row.posix ? "-s" : "-u") +
                                     " inherit_errexit>";
        EXPECT_NE(shell->standardOutput.find(expected), std::string::npos) << expected << "\n" << shell->standardOutput;
        // The prompts are marked, the status of `printf` reported.
        EXPECT_NE(shell->standardOutput.find("\x1b]133;D;0\x07\x1b]133;A\x07"), std::string::npos) << shell->standardOutput;
    }
}

// One request on a loopback socket: records it, answers `body`.
class OneShotServer {
public:
    // Binds and listens before the thread starts, so once the constructor returns `port()` is
    // valid and a client can connect, even if the thread has not reached `accept` yet. The thread
    // is started last because it uses the listener and the body.
    explicit OneShotServer(std::string body) : m_body(std::move(body))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 from the zero initialisation, so the kernel picks a free one;
        // `getsockname` then reads back which. Tests running side by side can't collide on a fixed
        // number.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listener, 1);
        m_thread = std::thread([this] {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) return;
            char buffer[4096];
            // One read may return any part of the request, so the whole text so far is searched
            // for the blank line that ends the headers. Reading stops there; a request body is not
            // waited for. End of stream or an error ends the loop as well.
            while (m_request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0) break;
                m_request.append(buffer, size_t(n));
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(m_body.size())
                + "\r\nConnection: close\r\n\r\n" + m_body;
            (void)!::write(connection, reply.data(), reply.size());
            ::close(connection);
        });
    }
    ~OneShotServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        // The shutdown before this wakes an `accept` that no client ever answered, so the join can
        // return. The listener is closed after the join, so the thread never works on a descriptor
        // that was closed and perhaps reused.
        m_thread.join();
        ::close(m_listener);
    }
    uint16_t port() const { return m_port; }
    // The thread fills `m_request` without a lock, so the join is what makes reading it here
    // valid. It blocks until a client has been served. The empty thread put in place afterwards
    // gives the destructor, or a second call, something to join.
    std::string request()
    {
        m_thread.join();
        m_thread = std::thread([] {});
        return m_request;
    }

private:
    std::string m_body;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::string m_request;
};

TEST_F(ShellScripts, HookFetchesThePromptContextWithTheToken)
{
    if (!findExecutable("curl", "/usr/bin:/bin")) GTEST_SKIP() << "curl is not installed";
    OneShotServer server("Active file: src/main.cpp\nSelection: 3-7\n");
    Integration::writeMCPConfig(folder, kSession, server.port(), kToken);
    auto env = environment;
    env["TAMB_MCP_PORT"] = std::to_string(server.port());
    env["TAMB_MCP_TOKEN_FILE"] = Integration::tokenPath(folder, kSession);
    const CapturedRun hook = run(folder + "/prompt-context-hook.sh", {}, env, R"({"prompt":"hello"})");
    EXPECT_TRUE(hook.status.exited && hook.status.code == 0);
    EXPECT_EQ(hook.standardOutput, "Active file: src/main.cpp\nSelection: 3-7\n");
    // Asked for after the hook has ended, since `request` waits for the server's thread and would
    // block while no client had connected.
    const std::string request = server.request();
    EXPECT_TRUE(request.starts_with("GET /prompt-context HTTP/1.1\r\n")) << request;
    // The line breaks on both sides make the match cover a whole header line, so extra text after
    // the token would fail.
    EXPECT_NE(request.find("\r\nAuthorization: Bearer " + kToken + "\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nOrigin: http://127.0.0.1\r\n"), std::string::npos) << request;
}

TEST_F(ShellScripts, HookIsQuietWithoutPortOrToken)
{
    Integration::writeMCPConfig(folder, kSession, 9, kToken);
    struct Row {
        std::map<std::string, std::string> extra;
    };
    // Nothing set, port 0 with a readable token file, a port without a token file variable, and a
    // port with a path that does not exist. Each has to end with status 0 and no output.
    const std::vector<Row> rows{
        {{}},
        {{{"TAMB_MCP_PORT", "0"}, {"TAMB_MCP_TOKEN_FILE", Integration::tokenPath(folder, kSession)}}},
        {{{"TAMB_MCP_PORT", "9"}}},
        {{{"TAMB_MCP_PORT", "9"}, {"TAMB_MCP_TOKEN_FILE", folder + "/token-missing"}}},
    };
    for (const Row &row : rows) {
        auto env = environment;
        // `insert` leaves existing keys alone, but the base environment has no TAMB_ variables, so
        // the whole row takes effect.
        env.insert(row.extra.begin(), row.extra.end());
        const CapturedRun hook = run(folder + "/prompt-context-hook.sh", {}, env);
        EXPECT_TRUE(hook.status.exited && hook.status.code == 0);
        EXPECT_EQ(hook.standardOutput, "");
    }
}

} // namespace
} // namespace tamb
