#include "foundation/testing/TestEnvironment.h"

#include "foundation/testing/SelfRepairs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace tamb::testing {

namespace fs = std::filesystem;

namespace {

std::string makeRoot()
{
    std::string pattern = (fs::temp_directory_path() / "tamb-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create the test root folder");
    const fs::path root(pattern);
    const auto make = [&](const char *name) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        return folder.string();
    };
    setenv("HOME", make("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", make("home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", make("home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", make("home/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", make("home/.local/state").c_str(), 1);
    const std::string runtime = make("runtime");
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", make("tmp").c_str(), 1);
    if (!getenv("TAMB_ISOLATED_DEFAULTS")) setenv("TAMB_ISOLATED_DEFAULTS", "1", 1);
    return pattern;
}

class RootCleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (getenv("TAMB_KEEP_TEST_ROOT")) return;
        std::error_code ignored;
        fs::remove_all(testRoot(), ignored);
    }
};

} // namespace

const std::string &testRoot()
{
    static const std::string root = makeRoot();
    return root;
}

std::string makeTemporaryFolder(const std::string &prefix)
{
    std::string pattern = testRoot() + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

std::string sourceDir()
{
    const char *value = getenv("TAMB_SOURCE_DIR");
    return value ? value : TAMB_DEFAULT_SOURCE_DIR;
}

std::string binaryDir()
{
    const char *value = getenv("TAMB_BINARY_DIR");
    return value ? value : TAMB_DEFAULT_BINARY_DIR;
}

void installRootCleanup()
{
    ::testing::AddGlobalTestEnvironment(new RootCleanup);
}

} // namespace tamb::testing

int main(int argc, char **argv)
{
    // The private world exists before anything reads HOME or the XDG folders.
    (void)tamb::testing::testRoot();
    ::testing::InitGoogleTest(&argc, argv);
    tamb::testing::installRootCleanup();
    tamb::testing::installSelfRepairCheck();
    if (tambTestCreateApplication) tambTestCreateApplication(argc, argv);
    return RUN_ALL_TESTS();
}
