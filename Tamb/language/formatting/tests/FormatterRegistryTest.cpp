#include "language/formatting/FormatterRegistry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "language/formatting/tests/FormatTestSupport.h"

namespace tamb {
namespace {

using namespace format_test;
using ID = FormatTool::ID;

// A project folder with fake programs: `bin` on the pinned search path
// holds the tools "installed for the user".
struct RegistryWorld : ::testing::Test {
    void SetUp() override
    {
        base = testing::makeTemporaryFolder("registry");
        root = base / "project";
        fs::create_directories(root / "src");
        fs::create_directories(base / "path");
        registry.searchPath = (base / "path").string();
        registry.allowsProjectPrograms = true;
    }
    std::string install(const std::string &name) { return writeScript(base / "path" / name, "exit 0"); }
    std::string installIn(const fs::path &folder, const std::string &name) { return writeScript(folder / name, "exit 0"); }
    std::vector<ID> ids(const std::string &file, bool withRoot = true)
    {
        std::vector<ID> out;
        for (const auto &step : registry.steps(file, withRoot ? std::optional(root.string()) : std::nullopt, std::nullopt))
            out.push_back(step.tool->id);
        return out;
    }

    fs::path base, root;
    FormatterRegistry registry;
};

TEST_F(RegistryWorld, ExtensionsMatchLowercasedAndMarkersEnableTools)
{
    install("prettier");
    EXPECT_TRUE(ids((root / "src" / "Main.TS").string()).empty()) << "no marker, no prettier";
    writeText(root / ".prettierrc", "{}");
    registry.clearCache();
    EXPECT_EQ(ids((root / "src" / "Main.TS").string()), std::vector<ID>{ID::Prettier});
    const auto steps = registry.steps((root / "src" / "Main.TS").string(), root.string(), std::nullopt);
    EXPECT_EQ(steps[0].configDir, root.string());
    EXPECT_EQ(steps[0].executable, (base / "path" / "prettier").string());
    EXPECT_TRUE(steps[0].leadingArgs.empty());
}

TEST_F(RegistryWorld, AFileOutsideTheRootOrWithoutOneSeesOnlyItsOwnFolder)
{
    install("prettier");
    writeText(root / ".prettierrc", "{}");
    EXPECT_TRUE(ids((root / "src" / "a.js").string(), false).empty()) << "no root: the parent's marker is not seen";
    const fs::path outside = base / "elsewhere";
    fs::create_directories(outside);
    writeText(base / ".prettierrc", "{}");
    EXPECT_TRUE(ids((outside / "a.js").string()).empty()) << "outside the root: only its own folder";
    writeText(outside / ".prettierrc", "{}");
    registry.clearCache();
    EXPECT_EQ(ids((outside / "a.js").string()), std::vector<ID>{ID::Prettier});
}

TEST_F(RegistryWorld, ManifestKeysAndSectionsCountAsMarkers)
{
    install("prettier");
    install("black");
    install("ruff");
    writeText(root / "package.json", R"({"name": "x", "config": {"prettier": {}}})");
    EXPECT_TRUE(ids((root / "a.js").string()).empty()) << "a nested key is no marker";
    writeText(root / "package.json", R"({"name": "x", "prettier": {}})");
    registry.clearCache();
    EXPECT_EQ(ids((root / "a.js").string()), std::vector<ID>{ID::Prettier});

    writeText(root / "pyproject.toml", "[tool.black]\nline-length = 80\n[tool.ruff]\n");
    EXPECT_EQ(ids((root / "a.py").string()), (std::vector<ID>{ID::Ruff, ID::Black})) << "black removes ruff-format only";
    writeText(root / "pyproject.toml", "[tool.ruff.lint]\nselect = []\n");
    registry.clearCache();
    EXPECT_TRUE(ids((root / "a.py").string()).empty()) << "only the exact header counts";
}

TEST_F(RegistryWorld, SupersedingAndOrder)
{
    for (const char *name : {"oxlint", "eslint", "prettier", "biome"}) install(name);
    writeText(root / ".oxlintrc.json", "{}");
    writeText(root / "eslint.config.js", "");
    writeText(root / ".prettierrc", "{}");
    EXPECT_EQ(ids((root / "a.js").string()), (std::vector<ID>{ID::Oxlint, ID::ESLint, ID::Prettier}));
    writeText(root / "biome.json", "{}");
    registry.clearCache();
    EXPECT_EQ(ids((root / "a.js").string()), (std::vector<ID>{ID::Oxlint, ID::Biome})) << "biome removes eslint and prettier";
    fs::remove(base / "path" / "biome");
    registry.clearCache();
    EXPECT_EQ(ids((root / "a.js").string()), (std::vector<ID>{ID::Oxlint, ID::ESLint, ID::Prettier}))
        << "a biome.json without biome suppresses nothing";
}

TEST_F(RegistryWorld, ShebangsSelectShellcheckAndAreNeverCachedWithoutOne)
{
    install("shellcheck");
    const std::string script = (root / "src" / "deploy").string();
    const auto steps = registry.steps(script, root.string(), std::string_view("#!/usr/bin/env bash\necho\n"));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].tool->id, ID::Shellcheck);
    EXPECT_EQ(steps[0].configDir, (root / "src").string()) << "no rc file: the file's own folder";
    writeText(root / ".shellcheckrc", "");
    registry.clearCache();
    EXPECT_EQ(registry.steps(script, root.string(), std::string_view("#!/bin/sh -e\n"))[0].configDir, root.string());
    const size_t cached = registry.cache.size();
    EXPECT_TRUE(registry.steps(script, root.string(), std::string_view("echo no shebang\n")).empty());
    EXPECT_EQ(registry.cache.size(), cached) << "nothing cached without an interpreter";
    writeText(script, "#!/bin/dash\n");
    EXPECT_EQ(registry.steps(script, root.string(), std::nullopt).size(), 1u) << "read from the file";

    struct Row {
        const char *line;
        std::optional<std::string> interpreter;
    };
    for (const Row &row : {Row{"#!/usr/bin/env -S LANG=C python3 -u\n", "python3"}, Row{"#!/bin/bash -e\n", "bash"},
                           Row{"#! \t/bin/zsh\n", "zsh"}, Row{"#!/usr/bin/env\n", std::nullopt}, Row{"#!\n", std::nullopt},
                           Row{"#!/usr/bin/env -i A=b\n", std::nullopt}, Row{"#!/bin/ksh\r\nrest", "ksh"}})
        EXPECT_EQ(FormatterRegistry::shebangInterpreter(std::string_view(row.line), ""), row.interpreter) << row.line;
    const std::string longLine = "#!/" + std::string(300, 'a');
    EXPECT_EQ(FormatterRegistry::shebangInterpreter(std::string_view(longLine), "")->size(), 253u) << "256 bytes at most";
}

TEST_F(RegistryWorld, RubyThroughBundlerWhenAGemfileAndBundleAreThere)
{
    install("rubocop");
    writeText(root / ".rubocop.yml", "");
    writeText(root / "Gemfile", "source 'https://rubygems.org'\n");
    EXPECT_EQ(registry.steps((root / "a.rb").string(), root.string(), std::nullopt)[0].executable,
              (base / "path" / "rubocop").string())
        << "no bundle: rubocop from the path";
    install("bundle");
    registry.clearCache();
    const auto steps = registry.steps((root / "a.rb").string(), root.string(), std::nullopt);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].executable, (base / "path" / "bundle").string());
    EXPECT_EQ(steps[0].leadingArgs, (std::vector<std::string>{"exec", "rubocop"}));
}

TEST_F(RegistryWorld, ProjectProgramsNearestFirstOnlyWhenTrustedAndOwnedSafely)
{
    install("eslint");
    writeText(root / "eslint.config.js", "");
    const std::string parent = installIn(root / "node_modules" / ".bin", "eslint");
    const std::string file = (root / "src" / "a.js").string();
    EXPECT_EQ(registry.steps(file, root.string(), std::nullopt)[0].executable, parent);
    const std::string own = installIn(root / "src" / "node_modules" / ".bin", "eslint");
    registry.clearCache();
    EXPECT_EQ(registry.steps(file, root.string(), std::nullopt)[0].executable, own) << "the file's own folder wins";

    // Not trusted: the login path alone, and the owner learns why.
    registry.allowsProjectPrograms = false;
    registry.clearCache();
    EXPECT_EQ(registry.steps(file, root.string(), std::nullopt)[0].executable, (base / "path" / "eslint").string());
    EXPECT_TRUE(registry.projectProgramsLeftOut);

    // Trusted, but anyone may change the program or its folder.
    registry.allowsProjectPrograms = true;
    ::chmod(own.c_str(), 0757);
    ::chmod((root / "node_modules" / ".bin").c_str(), 0777);
    registry.clearCache();
    EXPECT_EQ(registry.steps(file, root.string(), std::nullopt)[0].executable, (base / "path" / "eslint").string());
    ::chmod((root / "node_modules" / ".bin").c_str(), 0755);
}

TEST_F(RegistryWorld, ACachedKeyTouchesNoFile)
{
    install("prettier");
    writeText(root / ".prettierrc", "{}");
    const std::string file = (root / "src" / "a.js").string();
    const auto first = registry.steps(file, root.string(), std::nullopt);
    ASSERT_EQ(first.size(), 1u);
    // Everything it rests on goes: the cached answer stands until emptied.
    fs::remove(root / ".prettierrc");
    fs::remove(base / "path" / "prettier");
    EXPECT_EQ(registry.steps((root / "src" / "b.js").string(), root.string(), std::nullopt).size(), 1u)
        << "same folder, same extension: the cache";
    EXPECT_TRUE(registry.steps((root / "src" / "b.jsx").string(), root.string(), std::nullopt).empty());
    registry.clearCache();
    EXPECT_TRUE(registry.steps(file, root.string(), std::nullopt).empty());
}

TEST_F(RegistryWorld, AFifoOrAnOversizedManifestCountsAsAbsent)
{
    install("prettier");
    ASSERT_EQ(::mkfifo((root / "package.json").c_str(), 0600), 0);
    EXPECT_TRUE(ids((root / "a.js").string()).empty()) << "reading the FIFO would block: it is no manifest";
    ASSERT_EQ(::mkfifo((root / ".prettierrc").c_str(), 0600), 0);
    registry.clearCache();
    EXPECT_TRUE(ids((root / "a.js").string()).empty()) << "a FIFO is no marker either";
    fs::remove(root / ".prettierrc");
    fs::remove(root / "package.json");
    std::string big = R"({"prettier": {}, "pad": ")";
    big += std::string(FormatterRegistry::manifestSizeLimit - big.size() - 2, 'x') + "\"}";
    ASSERT_EQ(big.size(), FormatterRegistry::manifestSizeLimit);
    writeText(root / "package.json", big);
    registry.clearCache();
    EXPECT_TRUE(ids((root / "a.js").string()).empty()) << "4,000,000 bytes: absent";
    big.erase(big.size() - 3, 1);
    writeText(root / "package.json", big);
    registry.clearCache();
    EXPECT_EQ(ids((root / "a.js").string()), std::vector<ID>{ID::Prettier}) << "3,999,999 bytes is read";
}

TEST_F(RegistryWorld, RustfmtEditionIsFrozenInTheStep)
{
    install("rustfmt");
    writeText(root / "Cargo.toml", "[package]\nedition = \"2018\"\n");
    const auto steps = registry.steps((root / "src" / "main.rs").string(), root.string(), std::nullopt);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].extraArgs, (std::vector<std::string>{"--edition", "2018"}));
}

} // namespace
} // namespace tamb
