/*
 * Checks that WorkspaceTrustStore keeps one yes/no decision per workspace path in a JSON file, and
 * what it does when that file is malformed. The first test writes through one store and reads the
 * result back through a second one, through stat and as parsed JSON. The second plants bad files
 * before a store is constructed, since the load failure is expected right after construction. Each
 * case works in a temporary folder made for it.
 */
#include "language/WorkspaceTrustStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {

namespace workspace_trust_store_test {

namespace fs = std::filesystem;

std::string wholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WorkspaceTrustStore, DecisionsPersistPrivately)
{
    // The test does not create the data folder, so the first setDecision has to succeed without
    // it.
    const std::string path = testing::makeTemporaryFolder("trust") + "/data/workspace-trust.json";
    {
        WorkspaceTrustStore store(path);
        EXPECT_FALSE(store.loadFailure());
        EXPECT_EQ(store.decision("/w/a"), std::nullopt);
        ASSERT_TRUE(store.setDecision("/w/a", true));
        ASSERT_TRUE(store.setDecision("/w/b", false));
        EXPECT_EQ(store.decision("/w/a"), true);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    WorkspaceTrustStore reread(path);
    EXPECT_EQ(reread.decision("/w/a"), true);
    EXPECT_EQ(reread.decision("/w/b"), false);
    // The parent of two decided folders stays undecided: an answer for /w/a says nothing about /w.
    EXPECT_EQ(reread.decision("/w"), std::nullopt);
    EXPECT_EQ(JSONValue::parse(wholeFile(path)),
              JSONValue::object({{"version", 1}, {"workspaces", JSONValue::object({{"/w/a", true}, {"/w/b", false}})}}));
}

TEST(WorkspaceTrustStore, AnUnreadableRecordIsSetAsideNotLost)
{
    const std::pair<const char *, const char *> rows[] = {
        {"not JSON", "{trust"},
        {"no version", R"({"workspaces":{"/w":true}})"},
        {"workspaces not an object", R"({"version":1,"workspaces":[]})"},
    };
    // Each row must load as a failure with no decisions, yet still accept a new one. The bad text
    // has to survive unchanged at setAsidePath, and a fresh store must read the new decision from
    // the original path.
    for (const auto &[name, text] : rows) {
        const std::string folder = testing::makeTemporaryFolder("trust-bad");
        const std::string path = folder + "/workspace-trust.json";
        std::ofstream(path) << text;
        WorkspaceTrustStore store(path);
        EXPECT_TRUE(store.loadFailure()) << name;
        EXPECT_EQ(store.decision("/w"), std::nullopt) << name;
        ASSERT_TRUE(store.setDecision("/x", true)) << name;
        ASSERT_TRUE(store.setAsidePath()) << name;
        EXPECT_EQ(wholeFile(*store.setAsidePath()), text) << name;
        EXPECT_EQ(WorkspaceTrustStore(path).decision("/x"), true) << name;
    }
    // One entry that is not a decision is asked again; the others hold.
    const std::string path = testing::makeTemporaryFolder("trust-entry") + "/workspace-trust.json";
    std::ofstream(path) << R"({"version":1,"workspaces":{"/a":"yes","/b":true}})";
    WorkspaceTrustStore store(path);
    EXPECT_TRUE(store.loadFailure());
    EXPECT_EQ(store.decision("/a"), std::nullopt);
    EXPECT_EQ(store.decision("/b"), true);
}

} // namespace workspace_trust_store_test

} // namespace tamb
