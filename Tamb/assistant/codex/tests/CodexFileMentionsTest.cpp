/*
 * Tests how @path mentions in a chat message become text inputs that carry the files' contents.
 * Each test fills a temporary work folder, then asks mentionedFiles which paths qualify, or goes
 * through the texts helper to see the finished items. Files placed in root beside work count as
 * outside.
 */
#include "assistant/codex/CodexFileMentions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;

class CodexFileMentionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::path(tamb::testing::makeTemporaryFolder("mentions"));
        fs::create_directories(root / "work" / "src");
        work = root / "work";
    }
    void write(const fs::path &relative, const std::string &text)
    {
        // The stream does not create folders, so they are made first. Binary mode keeps the byte
        // counts exact for the size limits.
        fs::create_directories((work / relative).parent_path());
        std::ofstream(work / relative, std::ios::binary) << text;
    }
    std::vector<std::string> texts(std::string_view message)
    {
        std::vector<std::string> out;
        for (const JSONValue &item : mentionedFileInputs(message, work)) {
            EXPECT_EQ(item.string("type"), "text");
            out.push_back(item.string("text").value_or("?"));
        }
        return out;
    }
    fs::path root, work;
};

TEST_F(CodexFileMentionsTest, AttachesMentionedFilesWithTheirWrittenPath)
{
    write("src/a.txt", "alpha");
    EXPECT_EQ(texts("see @src/a.txt, please"), std::vector<std::string>{"Contents of src/a.txt:\n\nalpha"});
    EXPECT_EQ(texts("(@src/a.txt)"), std::vector<std::string>{"Contents of src/a.txt:\n\nalpha"});
    EXPECT_EQ(texts("\"@src/a.txt\"."), std::vector<std::string>{"Contents of src/a.txt:\n\nalpha"});
    // Unicode blanks separate words too (a no-break space here).
    EXPECT_EQ(texts("look\xC2\xA0@src/a.txt"), std::vector<std::string>{"Contents of src/a.txt:\n\nalpha"});
}

TEST_F(CodexFileMentionsTest, PassesOverWhatDoesNotQualify)
{
    write("src/a.txt", "alpha");
    write("secret", "outside");
    // write only reaches into work, so the file is moved up afterwards. The link then has a real
    // target, and is refused for where it leads.
    fs::rename(work / "secret", root / "secret");
    fs::create_symlink(root / "secret", work / "link-out");
    // Opening a pipe for reading can block until a writer comes, so a check that opened it before
    // looking at its type could hang.
    ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
    // "@src/../src/a.txt" names a file that exists inside work and is still refused, because of
    // its "..".
    const char *messages[] = {
        "@/etc/passwd", "@src/../src/a.txt", "@..", "@", "@src", "@missing.txt", "mail@src/a.txt",
        "@link-out", "@pipe",
    };
    for (const char *message : messages) {
        EXPECT_TRUE(mentionedFiles(message, work).empty()) << message;
        EXPECT_TRUE(texts(message).empty()) << message;
    }
    EXPECT_TRUE(mentionedFiles("@src/a.txt", std::nullopt).empty());
}

TEST_F(CodexFileMentionsTest, FollowsLinksThatStayInside)
{
    write("src/a.txt", "alpha");
    fs::create_symlink(work / "src" / "a.txt", work / "alias");
    EXPECT_EQ(texts("@alias"), std::vector<std::string>{"Contents of alias:\n\nalpha"});
}

TEST_F(CodexFileMentionsTest, TakesEachFileOnceAndAtMostEight)
{
    write("src/a.txt", "alpha");
    // The second mention is in parentheses, so duplicates have to be matched after the punctuation
    // is stripped.
    EXPECT_EQ(mentionedFiles("@src/a.txt and (@src/a.txt)", work).size(), 1u);
    std::string message;
    for (int i = 0; i < 9; ++i) {
        write("f" + std::to_string(i), "x");
        message += "@f" + std::to_string(i) + " ";
    }
    const auto mentions = mentionedFiles(message, work);
    // Nine files are mentioned, f0 to f8; the first eight are kept in the order of the message.
    ASSERT_EQ(mentions.size(), 8u);
    EXPECT_EQ(mentions.front().path, "f0");
    EXPECT_EQ(mentions.back().path, "f7");
}

TEST_F(CodexFileMentionsTest, KeepsWithinTheSizeLimits)
{
    write("big1", std::string(40000, 'a'));
    write("big2", std::string(40000, 'b'));
    write("small", std::string(20000, 'c'));
    write("huge", std::string(70000, 'd'));
    write("binary", std::string("\xFF\xFE", 2));
    // big1 and big2 together come to 80000 bytes, too many, so big2 is skipped. The search goes
    // on, and small still fits at 40000 + 20000 = 60000.
    const auto attached = texts("@big1 @big2 @small");
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[0].substr(0, 17), "Contents of big1:");
    EXPECT_EQ(attached[1].substr(0, 18), "Contents of small:");
    EXPECT_TRUE(texts("@huge").empty());
    // The bytes FF FE are not valid UTF-8, so the file cannot go out as text.
    EXPECT_TRUE(texts("@binary").empty());
}

} // namespace
} // namespace tamb
