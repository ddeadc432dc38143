#include "shell/LaunchOptions.h"

#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;

CaptureOptions twentySeconds()
{
    CaptureOptions options;
    options.timeout = std::chrono::seconds(20);
    return options;
}

TEST(LaunchOptions, WhereTheFolderComesFrom)
{
    struct Row {
        std::vector<std::string> arguments;
        const char *root;
        std::optional<std::string> folder;
    };
    const Row rows[] = {
        {{}, nullptr, std::nullopt},
        {{"--folder", "/a"}, nullptr, "/a"},
        {{"--folder=/a"}, nullptr, "/a"},
        {{"--root", "/r", "--folder", "/f"}, nullptr, "/r"},
        {{"--folder", "/f", "--root=/r"}, nullptr, "/r"},
        {{"--folder", "/f"}, "/env", "/env"},
        {{"--folder", "/f"}, "", ""}, // TAMB_ROOT present, even empty, wins
        {{"-platform", "offscreen", "--folder", "/f"}, nullptr, "/f"},
    };
    for (const Row &row : rows) {
        Result<LaunchOptions> options = parseLaunchOptions(row.arguments, row.root);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->folder, row.folder) << ::testing::PrintToString(row.arguments);
    }
}

TEST(LaunchOptions, HelpVersionAndMissingValues)
{
    EXPECT_TRUE(parseLaunchOptions({"--help"}, nullptr)->showHelp);
    EXPECT_TRUE(parseLaunchOptions({"-h"}, nullptr)->showHelp);
    EXPECT_TRUE(parseLaunchOptions({"--version"}, nullptr)->showVersion);
    for (const std::vector<std::string> &arguments : {std::vector<std::string>{"--folder"}, {"--root"}, {"--folder="}}) {
        Result<LaunchOptions> options = parseLaunchOptions(arguments, nullptr);
        ASSERT_FALSE(options);
        EXPECT_NE(options.error().message.find("needs a folder path"), std::string::npos);
    }
}

TEST(LaunchOptions, CheckingTheFolder)
{
    const std::string folder = testing::makeTemporaryFolder("launch");
    std::ofstream(folder + "/file") << "x";
    EXPECT_TRUE(checkLaunchFolder(folder));
    Result<void> missing = checkLaunchFolder(folder + "/missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Tamb: the folder " + folder + "/missing does not exist.");
    Result<void> file = checkLaunchFolder(folder + "/file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "Tamb: " + folder + "/file is not a folder.");
    EXPECT_FALSE(checkLaunchFolder(folder + "/file/below"));
}

// MARK: - The real binary

SpawnRequest tambRequest(std::vector<std::string> arguments)
{
    SpawnRequest request;
    request.executable = testing::binaryDir() + "/bin/tamb";
    request.arguments = std::move(arguments);
    request.environment = currentEnvironment();
    request.environment["QT_QPA_PLATFORM"] = "offscreen";
    request.environment.erase("TAMB_ROOT");
    return request;
}

CapturedRun runTamb(std::vector<std::string> arguments, std::map<std::string, std::string> extra = {})
{
    SpawnRequest request = tambRequest(std::move(arguments));
    for (auto &[key, value] : extra) request.environment[key] = value;
    Result<CapturedRun> run = runAndCaptureBlocking(request, twentySeconds());
    EXPECT_TRUE(run) << (run ? "" : run.error().message);
    return run ? *run : CapturedRun{};
}

TEST(TambBinary, AMissingFolderIsAClearErrorNotACrash)
{
    const std::string missing = testing::makeTemporaryFolder("launch") + "/does-not-exist";
    for (const auto &[arguments, environment] : std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
             {{"--folder", missing}, {}}, {{}, {{"TAMB_ROOT", missing}}}}) {
        CapturedRun run = runTamb(arguments, environment);
        EXPECT_TRUE(run.status.exited) << "no crash";
        EXPECT_EQ(run.status.code, 2);
        EXPECT_EQ(run.standardError, "Tamb: the folder " + missing + " does not exist.\n");
    }
}

TEST(TambBinary, HelpAndVersion)
{
    CapturedRun help = runTamb({"--help"});
    EXPECT_EQ(help.status.code, 0);
    EXPECT_NE(help.standardOutput.find("Usage: tamb"), std::string::npos);
    EXPECT_NE(help.standardOutput.find("--folder <path>"), std::string::npos);
    CapturedRun version = runTamb({"--version"});
    EXPECT_EQ(version.status.code, 0);
    EXPECT_TRUE(version.standardOutput.starts_with("Tamb ")) << version.standardOutput;
    CapturedRun bad = runTamb({"--folder"});
    EXPECT_EQ(bad.status.code, 2);
    EXPECT_NE(bad.standardError.find("needs a folder path"), std::string::npos);
}

TEST(TambBinary, StartsWithAValidFolderAndStaysUp)
{
    SpawnRequest request = tambRequest({"--folder", testing::makeTemporaryFolder("project")});
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> tamb = spawnProcess(request);
    ASSERT_TRUE(tamb) << tamb.error().message;
    std::optional<ExitStatus> early = waitForExitBlocking(tamb->pid(), 1500ms);
    EXPECT_FALSE(early) << "tamb ended on its own: exit " << (early ? early->code : 0) << " signal " << (early ? early->signal : 0);
    if (early) return;
    ::kill(tamb->pid(), SIGTERM);
    std::optional<ExitStatus> ended = waitForExitBlocking(tamb->pid(), 5000ms);
    if (!ended) {
        ::kill(tamb->pid(), SIGKILL);
        ended = waitForExitBlocking(tamb->pid());
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited && ended->code == 0) << "SIGTERM is an orderly end";
}

} // namespace
} // namespace tamb::shell
