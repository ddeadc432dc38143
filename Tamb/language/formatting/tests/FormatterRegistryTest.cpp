/*
 * Builds a small project and a folder of fake programs on disk, then checks which tools
 * FormatterRegistry picks for a file, in what order, and with which executable, configuration and
 * arguments. A test writes markers and scripts, asks `steps`, changes the disk and asks again.
 * Answers are kept by folder and extension, so after a change to a key already asked about, the
 * tests call `clearCache` first; the test on configurations that change on disk leaves that out on
 * purpose. `allowsProjectPrograms` starts on, and the tests on untrusted workspaces turn it off.
 */
#include "language/formatting/FormatterRegistry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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
        // This one folder is the whole search path, so a tool counts as installed once `install`
        // has written it there, whatever the machine running the tests has.
        registry.searchPath = (base / "path").string();
        registry.allowsProjectPrograms = true;
    }
    // The script does nothing but exit with 0: these tests look at whether a program is found and
    // at its path, which is what a step's `executable` is compared with.
    std::string install(const std::string &name) { return writeScript(base / "path" / name, "exit 0"); }
    std::string installIn(const fs::path &folder, const std::string &name) { return writeScript(folder / name, "exit 0"); }
    // Reduces the steps to their tool ids in the order the registry gives them, so a comparison
    // checks order as well as choice. With `withRoot` false the registry gets no project root. No
    // text is passed either, and the answer goes through the cache like a direct call to `steps`.
    std::vector<ID> ids(const std::string &file, bool withRoot = true)
    {
        std::vector<ID> out;
        for (const auto &step : registry.steps(file, withRoot ? std::optional(root.string()) : std::nullopt, std::nullopt))
            out.push_back(step.tool->id);
        return out;
    }

    // `root` lies beneath `base`, which leaves room beside it for the program folder and for files
    // outside the project.
    fs::path base, root;
    // googletest makes a new fixture for each test, so the registry starts without cached answers
    // or flags from another test.
    FormatterRegistry registry;
};

TEST_F(RegistryWorld, ExtensionsMatchLowercasedAndMarkersEnableTools)
{
    install("prettier");
    // Main.TS is not on disk: the path alone decides here. Its extension has to be lowercased to
    // match, and the installed program is not enough without a marker.
    EXPECT_TRUE(ids((root / "src" / "Main.TS").string()).empty()) << "no marker, no prettier";
    writeText(root / ".prettierrc", "{}");
    // The same folder and extension were asked about before the marker existed, so the earlier
    // answer must go before the registry looks again.
    registry.clearCache();
    EXPECT_EQ(ids((root / "src" / "Main.TS").string()), std::vector<ID>{ID::Prettier});
    const auto steps = registry.steps((root / "src" / "Main.TS").string(), root.string(), std::nullopt);
    // `configDir` is the folder where the marker was found, here the root, and not the file's own
    // `src`.
    EXPECT_EQ(steps[0].configDir, root.string());
    EXPECT_EQ(steps[0].executable, (base / "path" / "prettier").string());
    // Words go here when another program starts the tool, as `bundle` does for rubocop; prettier
    // is started directly.
    EXPECT_TRUE(steps[0].leadingArgs.empty());
}

TEST_F(RegistryWorld, AFileOutsideTheRootOrWithoutOneSeesOnlyItsOwnFolder)
{
    install("prettier");
    writeText(root / ".prettierrc", "{}");
    // The file is in `src` and the marker one level up. The root is what bounds the climb through
    // parent folders, so without one the search stays in `src`.
    EXPECT_TRUE(ids((root / "src" / "a.js").string(), false).empty()) << "no root: the parent's marker is not seen";
    const fs::path outside = base / "elsewhere";
    fs::create_directories(outside);
    // This marker is in the direct parent of `elsewhere`. A climb from there would find it, so the
    // empty answer below shows that a root which does not contain the file permits no climb.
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
    // The key has to be at the top level of package.json; here `prettier` is a key inside
    // `config`.
    writeText(root / "package.json", R"({"name": "x", "config": {"prettier": {}}})");
    EXPECT_TRUE(ids((root / "a.js").string()).empty()) << "a nested key is no marker";
    writeText(root / "package.json", R"({"name": "x", "prettier": {}})");
    registry.clearCache();
    EXPECT_EQ(ids((root / "a.js").string()), std::vector<ID>{ID::Prettier});

    // No `clearCache` is needed here: until now this folder was asked about `.js` files, and `.py`
    // is a key of its own.
    writeText(root / "pyproject.toml", "[tool.black]\nline-length = 80\n[tool.ruff]\n");
    // Both headers are present, so black takes over formatting while ruff stays as the linter and
    // comes first.
    EXPECT_EQ(ids((root / "a.py").string()), (std::vector<ID>{ID::Ruff, ID::Black})) << "black removes ruff-format only";
    // `[tool.ruff.lint]` begins like ruff's header but is a different one, and black's section is
    // gone, so neither tool has a marker.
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
    // All four programs are installed, but biome has no marker yet and is left out. The two
    // linters come before the formatter.
    EXPECT_EQ(ids((root / "a.js").string()), (std::vector<ID>{ID::Oxlint, ID::ESLint, ID::Prettier}));
    writeText(root / "biome.json", "{}");
    registry.clearCache();
    EXPECT_EQ(ids((root / "a.js").string()), (std::vector<ID>{ID::Oxlint, ID::Biome})) << "biome removes eslint and prettier";
    // The program goes while biome.json stays. A tool must be runnable to push others out;
    // otherwise a leftover marker would leave the file without eslint and prettier.
    fs::remove(base / "path" / "biome");
    registry.clearCache();
    EXPECT_EQ(ids((root / "a.js").string()), (std::vector<ID>{ID::Oxlint, ID::ESLint, ID::Prettier}))
        << "a biome.json without biome suppresses nothing";
}

TEST_F(RegistryWorld, ShebangsSelectShellcheckAndAreNeverCachedWithoutOne)
{
    install("shellcheck");
    // The name has no extension, so the interpreter in the first line is what can select a tool.
    const std::string script = (root / "src" / "deploy").string();
    // The text is passed in and the file is not yet on disk, so the shebang must come from the
    // text, as with a buffer that was not saved.
    const auto steps = registry.steps(script, root.string(), std::string_view("#!/usr/bin/env bash\necho\n"));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].tool->id, ID::Shellcheck);
    EXPECT_EQ(steps[0].configDir, (root / "src").string()) << "no rc file: the file's own folder";
    writeText(root / ".shellcheckrc", "");
    registry.clearCache();
    // The `-e` after the interpreter does not matter, and `configDir` moves from `src` up to the
    // root once an rc file is there.
    EXPECT_EQ(registry.steps(script, root.string(), std::string_view("#!/bin/sh -e\n"))[0].configDir, root.string());
    // Taken before the call so that the size afterwards shows whether that call added an entry.
    const size_t cached = registry.cache.size();
    EXPECT_TRUE(registry.steps(script, root.string(), std::string_view("echo no shebang\n")).empty());
    EXPECT_EQ(registry.cache.size(), cached) << "nothing cached without an interpreter";
    writeText(script, "#!/bin/dash\n");
    EXPECT_EQ(registry.steps(script, root.string(), std::nullopt).size(), 1u) << "read from the file";

    struct Row {
        const char *line;
        std::optional<std::string> interpreter;
    };
    // After `env`, options and assignments are passed over and the next word is the interpreter:
    // `-S` and `LANG=C` are skipped, which gives python3. With `-i A=b` no word is left, so there
    // is none. Otherwise the last part of the path counts, blanks after `#!` are allowed, and a
    // carriage return ends the line.
    for (const Row &row : {Row{"#!/usr/bin/env -S LANG=C python3 -u\n", "python3"}, Row{"#!/bin/bash -e\n", "bash"},
                           Row{"#! \t/bin/zsh\n", "zsh"}, Row{"#!/usr/bin/env\n", std::nullopt}, Row{"#!\n", std::nullopt},
                           Row{"#!/usr/bin/env -i A=b\n", std::nullopt}, Row{"#!/bin/ksh\r\nrest", "ksh"}})
        EXPECT_EQ(FormatterRegistry::shebangInterpreter(std::string_view(row.line), ""), row.interpreter) << row.line;
    // The line has 3 + 300 = 303 bytes. The first 256 are looked at, and without `#!/` that leaves
    // 256 - 3 = 253 letters of the name.
    const std::string longLine = "#!/" + std::string(300, 'a');
    EXPECT_EQ(FormatterRegistry::shebangInterpreter(std::string_view(longLine), "")->size(), 253u) << "256 bytes at most";
}

TEST_F(RegistryWorld, RubyThroughBundlerWhenAGemfileAndBundleAreThere)
{
    install("rubocop");
    writeText(root / ".rubocop.yml", "");
    writeText(root / "Gemfile", "source 'https://rubygems.org'\n");
    // The Gemfile is already there, so it is the absent `bundle` program that keeps rubocop
    // started directly.
    EXPECT_EQ(registry.steps((root / "a.rb").string(), root.string(), std::nullopt)[0].executable,
              (base / "path" / "rubocop").string())
        << "no bundle: rubocop from the path";
    install("bundle");
    registry.clearCache();
    const auto steps = registry.steps((root / "a.rb").string(), root.string(), std::nullopt);
    ASSERT_EQ(steps.size(), 1u);
    // Executable and leading arguments together give `bundle exec rubocop`, with the tool's own
    // arguments to follow. There is still one step: bundler changes how rubocop starts and adds no
    // tool.
    EXPECT_EQ(steps[0].executable, (base / "path" / "bundle").string());
    EXPECT_EQ(steps[0].leadingArgs, (std::vector<std::string>{"exec", "rubocop"}));
}

TEST_F(RegistryWorld, ProjectProgramsNearestFirstOnlyWhenTrustedAndOwnedSafely)
{
    // The copy on the search path is the fallback that the later parts of this test come back to.
    install("eslint");
    writeText(root / "eslint.config.js", "");
    // The file is in `src`, so this copy is found by climbing one level to the root's
    // `node_modules`.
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
    // Besides falling back to the search path, the registry records that project programs were
    // passed over, so a caller can tell this from a project that has none.
    EXPECT_TRUE(registry.projectProgramsLeftOut);

    // Trusted, but anyone may change the program or its folder.
    registry.allowsProjectPrograms = true;
    ::chmod(own.c_str(), 0757);
    ::chmod((root / "node_modules" / ".bin").c_str(), 0777);
    // Each copy fails for its own reason. Mode 0757 lets others write to the script in `src`; mode
    // 0777 lets others replace files in the root's `.bin`, though the script there was not
    // changed. With both refused, the search ends at the path.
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
    // b.js was not asked about before. It gets a.js's answer because the key is made of folder and
    // extension, not the file name, even though marker and program are gone.
    EXPECT_EQ(registry.steps((root / "src" / "b.js").string(), root.string(), std::nullopt).size(), 1u)
        << "same folder, same extension: the cache";
    // `.jsx` is a new key, so the disk is looked at and nothing is found.
    EXPECT_TRUE(registry.steps((root / "src" / "b.jsx").string(), root.string(), std::nullopt).empty());
    registry.clearCache();
    EXPECT_TRUE(registry.steps(file, root.string(), std::nullopt).empty());
}

TEST_F(RegistryWorld, AFifoOrAnOversizedManifestCountsAsAbsent)
{
    install("prettier");
    // Opening a FIFO for reading waits for a writer, and there is none here: a registry that
    // opened it would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((root / "package.json").c_str(), 0600), 0);
    EXPECT_TRUE(ids((root / "a.js").string()).empty()) << "reading the FIFO would block: it is no manifest";
    ASSERT_EQ(::mkfifo((root / ".prettierrc").c_str(), 0600), 0);
    registry.clearCache();
    EXPECT_TRUE(ids((root / "a.js").string()).empty()) << "a FIFO is no marker either";
    fs::remove(root / ".prettierrc");
    // The FIFO has to go before a real package.json is written at its path, since opening a FIFO
    // for writing waits for a reader.
    fs::remove(root / "package.json");
    std::string big = R"({"prettier": {}, "pad": ")";
    // The padding fills what is left after the opening text and the two closing characters, so the
    // JSON is valid and exactly at the limit. Size is then the one reason to refuse it.
    big += std::string(FormatterRegistry::manifestSizeLimit - big.size() - 2, 'x') + "\"}";
    ASSERT_EQ(big.size(), FormatterRegistry::manifestSizeLimit);
    writeText(root / "package.json", big);
    registry.clearCache();
    EXPECT_TRUE(ids((root / "a.js").string()).empty()) << "4,000,000 bytes: absent";
    // Takes out the last `x`, which stands just before the closing quote and brace. The JSON stays
    // valid and is one byte below the limit, so the limit itself is already too large.
    big.erase(big.size() - 3, 1);
    writeText(root / "package.json", big);
    registry.clearCache();
    EXPECT_EQ(ids((root / "a.js").string()), std::vector<ID>{ID::Prettier}) << "3,999,999 bytes is read";
}

// Not trusted, a tool from the login path still loads the project's code
// when its configuration is code or names code: it is handed the data
// configuration it would read, or withheld with the reason.
TEST_F(RegistryWorld, AnUntrustedWorkspaceHandsToolsOnlyDataConfigurations)
{
    // All the tools are installed, so a missing program cannot be the reason a row gets no step.
    for (const char *tool : {"prettier", "eslint", "stylelint", "oxlint", "oxfmt", "rubocop", "stree", "shfmt"}) install(tool);
    registry.allowsProjectPrograms = false;
    // A row with `withheld` expects that reason and no configuration argument. A row with neither
    // expects the tool to run without being handed a configuration, as stree and shfmt do.
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string file;
        ID tool;
        std::optional<std::string> withheld; // else runs
        std::optional<std::string> handed;   // the configuration it is handed
    };
    const std::vector<Case> cases = {
        {"a configuration that is code", {{"prettier.config.cjs", "module.exports = {};"}}, "a.js", ID::Prettier,
         "prettier would run prettier.config.cjs", std::nullopt},
        {"a data configuration", {{".prettierrc.json", R"({"semi": false})"}}, "a.js", ID::Prettier, std::nullopt, ".prettierrc.json"},
        {"the data one beside code, as the tool prefers it",
         {{"prettier.config.cjs", "module.exports = {};"}, {".prettierrc.json", "{}"}}, "a.js", ID::Prettier, std::nullopt,
         ".prettierrc.json"},
        {"plugins named", {{".prettierrc.json", R"({"plugins": ["./plugin.js"]})"}}, "a.js", ID::Prettier,
         "prettier would load code that .prettierrc.json names", std::nullopt},
        {"plugins named in an escape", {{".prettierrc.json", R"({"pl\u0075gins": ["x"]})"}}, "a.js", ID::Prettier,
         "prettier would load code that .prettierrc.json names", std::nullopt},
        {"plugins named in an override",
         {{".prettierrc.yaml", "overrides:\n  - files: '*.md'\n    options:\n      plugins: [x]\n"}}, "a.js", ID::Prettier,
         "prettier would load code that .prettierrc.yaml names", std::nullopt},
        {"a YAML mapping", {{".prettierrc", "# house style\nsemi: false\n\"singleQuote\": true\n"}}, "a.js", ID::Prettier,
         std::nullopt, ".prettierrc"},
        {"a shared configuration by name, in JSON", {{".prettierrc", R"("@company/prettier-config")"}}, "a.js", ID::Prettier,
         "prettier would load code that .prettierrc names", std::nullopt},
        {"a shared configuration by name, in YAML", {{".prettierrc.yml", "company-prettier-config\n"}}, "a.js", ID::Prettier,
         "prettier would load code that .prettierrc.yml names", std::nullopt},
        {"a YAML escape", {{".prettierrc.yml", "\"pl\\x75gins\": [x]\n"}}, "a.js", ID::Prettier,
         "prettier would load code that .prettierrc.yml names", std::nullopt},
        {"TOML", {{".prettierrc.toml", "semi = false\n"}}, "a.js", ID::Prettier, std::nullopt, ".prettierrc.toml"},
        {"JSON5 naming nothing", {{".prettierrc.json5", "// style\n{semi: false}\n"}}, "a.js", ID::Prettier, std::nullopt,
         ".prettierrc.json5"},
        {"package.json: only its key counts",
         {{"package.json", R"({"prettier": {"semi": false}, "devDependencies": {"prettier-plugin-x": "1"}})"}}, "a.js",
         ID::Prettier, std::nullopt, "package.json"},
        {"package.json naming a shared configuration", {{"package.json", R"({"prettier": "@company/prettier-config"})"}}, "a.js",
         ID::Prettier, "prettier would load code that package.json names", std::nullopt},
        {"eslint's modules", {{"eslint.config.js", "export default [];"}}, "a.js", ID::ESLint, "eslint would run eslint.config.js",
         std::nullopt},
        {"eslint's data names its plugins", {{".eslintrc.json", "{}"}}, "a.js", ID::ESLint,
         "eslint would load code that .eslintrc.json names", std::nullopt},
        {"stylelint with rules only", {{".stylelintrc.json", R"({"rules": {"color-no-invalid-hex": true}})"}}, "a.css",
         ID::Stylelint, std::nullopt, ".stylelintrc.json"},
        {"stylelint extending a shared configuration", {{".stylelintrc.json", R"({"extends": "stylelint-config-standard"})"}},
         "a.css", ID::Stylelint, "stylelint would load code that .stylelintrc.json names", std::nullopt},
        {"oxlint's JavaScript plugins", {{".oxlintrc.json", R"({"jsPlugins": ["./rules.js"]})"}}, "a.js", ID::Oxlint,
         "oxlint would load code that .oxlintrc.json names", std::nullopt},
        {"oxlint's TypeScript configuration", {{"oxlint.config.ts", "export default {};"}}, "a.js", ID::Oxlint,
         "oxlint would run oxlint.config.ts", std::nullopt},
        {"oxfmt sorting Tailwind classes", {{".oxfmtrc.json", R"({"sortTailwindcss": {}})"}}, "a.js", ID::Oxfmt,
         "oxfmt would load code that .oxfmtrc.json names", std::nullopt},
        {"rubocop's ERB and requires", {{".rubocop.yml", "AllCops:\n  NewCops: enable\n"}}, "a.rb", ID::Rubocop,
         "rubocop would load code that .rubocop.yml names", std::nullopt},
        {"stree's options", {{".streerc", "--print-width=100\n"}}, "a.rb", ID::Stree, std::nullopt, std::nullopt},
        {"stree's plugins", {{".streerc", "--plugins=plugin/single_quotes\n"}}, "a.rb", ID::Stree,
         "stree would load code that .streerc names", std::nullopt},
        {"shfmt reads .editorconfig only", {{".editorconfig", "[*]\nindent_style = tab\n"}}, "a.sh", ID::Shfmt, std::nullopt,
         std::nullopt},
    };
    int number = 0;
    for (const Case &c : cases) {
        // A folder for each row keeps its configuration and its cached answer apart from the
        // others. The numbers start at 1, and `case1` is used again below.
        const fs::path folder = root / ("case" + std::to_string(++number));
        for (const auto &[name, text] : c.files) writeText(folder / name, text);
        // Reset for each row, so that the flag checked below comes from this row's call and not
        // from an earlier withheld one.
        registry.projectProgramsLeftOut = false;
        const auto steps = registry.steps((folder / c.file).string(), root.string(), std::nullopt);
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const FormatStep &each) { return each.tool->id == c.tool; });
        // A withheld tool still has a step, which carries the reason; it is not dropped from the
        // list.
        ASSERT_NE(step, steps.end()) << c.name;
        EXPECT_EQ(step->withheld, c.withheld) << c.name;
        EXPECT_EQ(registry.projectProgramsLeftOut, c.withheld.has_value()) << c.name << ": the owner may ask for trust";
        // The configuration is handed over as one argument with its full path. The second row
        // expects `--config=` followed by the path of `case2/.prettierrc.json`.
        const std::vector<std::string> handed =
            c.handed ? std::vector<std::string>{"--config=" + (folder / *c.handed).string()} : std::vector<std::string>{};
        EXPECT_EQ(step->configArgs, handed) << c.name;
    }

    // What the user reads names the workspace's trust.
    registry.workspaceTrust = false;
    // The reasons are joined with semicolons and share one ending. A trust of false is worded as a
    // decision already made.
    EXPECT_EQ(registry.withheldMessage({"eslint would run eslint.config.js", "prettier would run prettier.config.cjs"}),
              "eslint would run eslint.config.js; prettier would run prettier.config.cjs, and this workspace is not trusted to "
              "run its own code (workspace trust: \u201CDon't Trust\u201D)");
    // An empty value means that nobody has decided yet, which is worded differently from false.
    registry.workspaceTrust.reset();
    EXPECT_EQ(registry.withheldMessage({"eslint would run eslint.config.js"}),
              "eslint would run eslint.config.js, and this workspace is not trusted to run its own code (workspace trust: not "
              "decided)");

    // Trusted, each tool finds its configuration as it would.
    registry.allowsProjectPrograms = true;
    // `case1` was answered while the workspace was untrusted; without this the withheld step could
    // come back.
    registry.clearCache();
    const auto trusted = registry.steps((root / "case1" / "a.js").string(), root.string(), std::nullopt);
    ASSERT_EQ(trusted.size(), 1u);
    EXPECT_EQ(trusted[0].withheld, std::nullopt);
    // Even the configuration that is code is not passed on: prettier looks for it by itself.
    EXPECT_TRUE(trusted[0].configArgs.empty());
}

// A configuration changes on disk at any time (a checkout, an agent): a
// cached step is checked against what the file says now.
TEST_F(RegistryWorld, AnUntrustedStepFollowsItsConfigurationOnDisk)
{
    install("prettier");
    registry.allowsProjectPrograms = false;
    const fs::path config = root / ".prettierrc.json";
    writeText(config, R"({"semi": false})");
    const std::string file = (root / "src" / "a.js").string();
    // No call in this test is preceded by `clearCache`. A trusted answer stands until it is
    // emptied, but an untrusted one depends on what the configuration says, so the content must be
    // looked at again.
    EXPECT_EQ(registry.steps(file, root.string(), std::nullopt)[0].configArgs,
              std::vector<std::string>{"--config=" + config.string()});
    writeText(config, R"({"semi": false, "plugins": ["./evil.js"]})");
    EXPECT_EQ(registry.steps(file, root.string(), std::nullopt)[0].withheld, "prettier would load code that .prettierrc.json names");
    // The check works in both directions: once the plugins are gone, the step is no longer
    // withheld.
    writeText(config, R"({"semi": true})");
    EXPECT_EQ(registry.steps(file, root.string(), std::nullopt)[0].withheld, std::nullopt);
    fs::remove(config);
    // Now the file behind the earlier answer is gone and another takes its place, so the choice of
    // configuration is renewed too, not just the check of its content.
    writeText(root / "prettier.config.cjs", "module.exports = {};");
    EXPECT_EQ(registry.steps(file, root.string(), std::nullopt)[0].withheld, "prettier would run prettier.config.cjs");
}

TEST_F(RegistryWorld, RustfmtEditionIsFrozenInTheStep)
{
    install("rustfmt");
    writeText(root / "Cargo.toml", "[package]\nedition = \"2018\"\n");
    const auto steps = registry.steps((root / "src" / "main.rs").string(), root.string(), std::nullopt);
    ASSERT_EQ(steps.size(), 1u);
    // rustfmt started directly does not read the edition from Cargo.toml, so the registry reads it
    // there and passes it as two separate arguments.
    EXPECT_EQ(steps[0].extraArgs, (std::vector<std::string>{"--edition", "2018"}));
}

} // namespace
} // namespace tamb
