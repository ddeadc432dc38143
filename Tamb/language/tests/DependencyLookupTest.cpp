/*
 * Checks what is found on disk about a dependency named in a manifest: its installed version,
 * summary, homepage and folder. Each test that needs files builds a small npm or Bundler project
 * in a temporary folder and calls DependencyLookup on it, while the homepage rules are tested on
 * parsed JSON alone. For npm the facts come from the installed package's own package.json. For
 * Bundler the version comes from Gemfile.lock first, and the gem folders and gemspec files give
 * the rest. The order matters in the Bundler test, which rewrites its lock file after the first
 * lookups.
 */
#include "language/DependencyLookup.h"

#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

// Creates the missing parent folders, then replaces the whole content of the file. The stream is
// closed on return, so a lookup that follows sees all of it.
void write(const std::string &path, const std::string &content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << content;
}

// The manifest lies in app while node_modules lies in the root above it, so finding left-pad also
// shows that parent folders are searched up to the root.
TEST(DependencyLookupTest, AnInstalledNpmPackageGivesItsVersionSummaryAndHomepage)
{
    const std::string root = testing::makeTemporaryFolder("npm");
    write(root + "/app/package.json", "{ \"dependencies\": { \"left-pad\": \"^1.3.0\" } }");
    // The description has blanks and a line break around it, which the summary must lose. There is
    // no homepage member, so the address has to come from the repository, without its "git+"
    // prefix and ".git" ending.
    write(root + "/node_modules/left-pad/package.json",
          "{ \"name\": \"left-pad\", \"version\": \"1.3.0\", \"description\": \"  String left pad \\n\","
          " \"repository\": { \"type\": \"git\", \"url\": \"git+https://github.com/stevemao/left-pad.git\" } }");
    // A scoped name holds a slash, so the package lies one folder deeper than a plain one.
    write(root + "/node_modules/@scope/pkg/package.json",
          "{ \"version\": \"2.0.0\", \"homepage\": \"https://www.npmjs.com/package/@scope/pkg\" }");

    const DependencyDetails found = DependencyLookup::lookup(ManifestKind::npm, "left-pad", root + "/app/package.json", root);
    EXPECT_TRUE(found.resolved);
    EXPECT_EQ(found.installedVersion, "1.3.0");
    EXPECT_EQ(found.summary, "String left pad");
    EXPECT_EQ(found.homepage, "https://github.com/stevemao/left-pad");
    EXPECT_EQ(found.installPath, root + "/node_modules/left-pad");
    EXPECT_EQ(found.distinctHomepage(), "https://github.com/stevemao/left-pad");

    // A homepage that is only the registry page is not shown twice.
    const DependencyDetails scoped = DependencyLookup::lookup(ManifestKind::npm, "@scope/pkg", root + "/app/package.json", root);
    EXPECT_EQ(scoped.installedVersion, "2.0.0");
    EXPECT_EQ(scoped.homepage, "https://www.npmjs.com/package/@scope/pkg");
    EXPECT_FALSE(scoped.distinctHomepage());

    // Not installed: resolved, with only the kind and the name.
    const DependencyDetails missing = DependencyLookup::lookup(ManifestKind::npm, "react", root + "/app/package.json", root);
    // The four empty members are the version, summary, homepage and folder. The last one is true
    // because the lookup did finish, which differs from details not looked up yet.
    EXPECT_EQ(missing, (DependencyDetails{ManifestKind::npm, "react", {}, {}, {}, {}, true}));

    // An oversized package.json is not read.
    write(root + "/node_modules/huge/package.json", "{\"version\": \"1.0.0\", \"x\": \"" + std::string(4'000'000, 'x') + "\"}");
    const DependencyDetails huge = DependencyLookup::lookup(ManifestKind::npm, "huge", root + "/app/package.json", root);
    // The JSON is well formed, so its size of just over 4,000,000 bytes is what keeps the version
    // out. The folder exists too, yet it is not reported either.
    EXPECT_FALSE(huge.installedVersion);
    EXPECT_FALSE(huge.installPath);
}

// The function takes parsed JSON, so these rows need no folders.
TEST(DependencyLookupTest, TheRepositoryMemberDecidesTheHomepage)
{
    struct Row {
        const char *json;
        std::optional<std::string> expected;
    };
    // A homepage that is not a web address is passed over and the repository is tried next. A bare
    // owner/repo means GitHub, but a third part or a gitlab: prefix gives nothing. The scp-like
    // and ssh forms become https addresses, and a repository that is a number is ignored without
    // an error.
    const std::vector<Row> rows = {
        {R"({"homepage": "https://example.com/x"})", "https://example.com/x"},
        {R"({"homepage": "ftp://example.com", "repository": "owner/repo"})", "https://github.com/owner/repo"},
        {R"({"repository": "github:owner/repo"})", "https://github.com/owner/repo"},
        {R"({"repository": "gitlab:owner/repo"})", std::nullopt},
        {R"({"repository": "owner/repo/extra"})", std::nullopt},
        {R"({"repository": "git@github.com:owner/repo.git"})", "https://github.com/owner/repo"},
        {R"({"repository": {"url": "git+ssh://git@gitlab.com/group/repo.git"}})", "https://gitlab.com/group/repo"},
        {R"({"repository": "  "})", std::nullopt},
        {R"({"repository": 3})", std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(DependencyLookup::npmHomepage(JSONValue::parse(row.json)), row.expected) << row.json;
}

// Three gems cover the three cases: rails is locked and installed, puma is installed but not
// locked, and pg is locked but not installed.
TEST(DependencyLookupTest, BundlerReadsTheLockFileAndTheInstalledGem)
{
    const std::string root = testing::makeTemporaryFolder("bundler");
    write(root + "/Gemfile", "gem 'rails'\ngem 'puma'\ngem 'pg'\n");
    // Locked gems are indented by four blanks. The deeper actionpack line is a requirement of
    // rails, not a locked version. The platform ending of pg stays part of its version.
    write(root + "/Gemfile.lock", "GEM\n  remote: https://rubygems.org/\n  specs:\n    rails (7.1.0)\n      actionpack (= 7.1.0)\n"
                                  "    pg (1.5.4-x86_64-linux)\n    actionpack (7.1.0)\n\nPLATFORMS\n  ruby\n");
    const std::string gems = root + "/vendor/bundle/ruby/3.2.0";
    std::filesystem::create_directories(gems + "/gems/rails-7.1.0");
    // This name also begins with "rails-", so a lookup by prefix alone could take it for a version
    // of rails.
    std::filesystem::create_directories(gems + "/gems/rails-html-sanitizer-1.6.0");
    std::filesystem::create_directories(gems + "/gems/puma-6.4.0");
    // In byte order 6.10.0 comes before 6.4.0, because '1' is less than '4', so the expected
    // version below is 6.4.0.
    std::filesystem::create_directories(gems + "/gems/puma-6.10.0");
    // The escaped quotes inside the summary must neither end the string early nor stay escaped in
    // the result.
    write(gems + "/specifications/rails-7.1.0.gemspec",
          "Gem::Specification.new do |s|\n  s.summary = \"Full-stack web \\\"framework\\\".\"\n  s.homepage = \"https://rubyonrails.org\"\nend\n");
    // There is no summary here, so the description takes its place, with its escaped line break
    // turned into a blank.
    write(gems + "/specifications/puma-6.4.0.gemspec", "  s.description = \"A server\\nfor Ruby\"\n  s.homepage = \"https://rubygems.org/gems/puma\"\n");

    const DependencyDetails rails = DependencyLookup::lookup(ManifestKind::bundler, "rails", root + "/Gemfile", root);
    EXPECT_EQ(rails.installedVersion, "7.1.0");
    EXPECT_EQ(rails.installPath, gems + "/gems/rails-7.1.0");
    EXPECT_EQ(rails.summary, "Full-stack web \"framework\".");
    EXPECT_EQ(rails.distinctHomepage(), "https://rubyonrails.org");

    // Not in the lock file: the greatest folder name in byte order wins.
    const DependencyDetails puma = DependencyLookup::lookup(ManifestKind::bundler, "puma", root + "/Gemfile", root);
    EXPECT_EQ(puma.installedVersion, "6.4.0");
    EXPECT_EQ(puma.summary, "A server for Ruby");
    EXPECT_EQ(puma.homepage, "https://rubygems.org/gems/puma");
    EXPECT_FALSE(puma.distinctHomepage()) << "only the registry page";

    // Locked but not installed: the locked version, no folder.
    const DependencyDetails pg = DependencyLookup::lookup(ManifestKind::bundler, "pg", root + "/Gemfile", root);
    EXPECT_EQ(pg.installedVersion, "1.5.4-x86_64-linux");
    EXPECT_FALSE(pg.installPath);

    // A lock file saved again is read again.
    write(root + "/Gemfile.lock", "GEM\n  specs:\n    rails (7.2.0)\n");
    // Moves the file's time forward by five seconds, so that it differs from that of the first
    // write even where file times are coarse and both writes fall into the same tick.
    std::filesystem::last_write_time(root + "/Gemfile.lock", std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(DependencyLookup::lockedVersions(root).at("rails"), "7.2.0");
    EXPECT_FALSE(DependencyLookup::lookup(ManifestKind::bundler, "rails", root + "/Gemfile", root).installPath)
        << "another installed version is never taken for the locked one";
}

TEST(DependencyLookupTest, BundlePathComesFirstAndCrowdedFoldersAreSkipped)
{
    const std::string root = testing::makeTemporaryFolder("bundlepath");
    // The quotes around the value are dropped and the relative path is resolved against the
    // project root.
    write(root + "/.bundle/config", "---\nBUNDLE_PATH: \"gems-here\"\n");
    EXPECT_EQ(DependencyLookup::bundleConfigPath(root), root + "/gems-here");
    std::filesystem::create_directories(root + "/gems-here/ruby/3.3.0");
    std::filesystem::create_directories(root + "/vendor/bundle/ruby/3.1.0");
    const auto roots = DependencyLookup::gemRoots(root);
    // The three checks below index the list, so a shorter one must stop the test here. Further
    // roots may follow, and they are not checked.
    ASSERT_GE(roots.size(), 3u);
    // Within one bundle path the folder of a Ruby version comes before the path itself, and the
    // configured path comes before vendor/bundle.
    EXPECT_EQ(roots[0], root + "/gems-here/ruby/3.3.0");
    EXPECT_EQ(roots[1], root + "/gems-here");
    EXPECT_EQ(roots[2], root + "/vendor/bundle/ruby/3.1.0");

    const std::string crowded = testing::makeTemporaryFolder("crowded");
    // 201 folders are one case of too many: the result is then an empty list, not a shortened one.
    for (int i = 0; i < 201; ++i) std::filesystem::create_directories(crowded + "/d" + std::to_string(i));
    EXPECT_TRUE(DependencyLookup::visibleEntries(crowded).empty());
    // Just the lines with exactly four blanks count, so b with five and c with six are left out.
    // Of the two entries for a, the first one stays, which gives 1 and not 9.
    EXPECT_EQ(DependencyLookup::parseLockfile("    a (1)\n     b (2)\n      c (3)\n    a (9)\n"),
              (std::map<std::string, std::string>{{"a", "1"}}));
}

} // namespace
} // namespace tamb
