/*
 * Checks how git objects are read in bulk, from a single header line up to a map of committed file
 * contents across several repositories. The parsing tests feed hand-written output, while the
 * reading tests build small repositories, commit files and compare what comes back byte for byte.
 * Answers belong to requests by position, so odd names and absent objects are placed before good
 * ones to show that later answers keep their place. The last test covers the token that a
 * document's diff carries along with its hunks.
 */
#include "git/GitBlobBatch.h"

#include "GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/DocumentGitDiff.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using Object = GitBlobBatch::Object;

const std::string kOid(40, 'a');

Object found(const std::string &oid, const std::string &type, const std::string &data)
{
    return Object{true, oid, type, data};
}

TEST(GitBlobBatch, ParseHeader)
{
    using Header = GitBlobBatch::Header;
    // Header{...} needs its own parentheses because the preprocessor would split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(GitBlobBatch::parseHeader(kOid + " blob 12"), (Header{kOid, "blob", 12}));
    EXPECT_EQ(GitBlobBatch::parseHeader(std::string(64, 'F') + "  tree  0"), (Header{std::string(64, 'F'), "tree", 0}));
    // 39 digits are one short of an id. The next case has the full 40 characters but ends in g,
    // which is not a hex digit.
    EXPECT_EQ(GitBlobBatch::parseHeader(std::string(39, 'a') + " blob 1"), std::nullopt);
    EXPECT_EQ(GitBlobBatch::parseHeader(std::string(39, 'a') + "g blob 1"), std::nullopt);
    EXPECT_EQ(GitBlobBatch::parseHeader(kOid + " blob -1"), std::nullopt);
    EXPECT_EQ(GitBlobBatch::parseHeader(kOid + " blob 1x"), std::nullopt);
    EXPECT_EQ(GitBlobBatch::parseHeader(kOid + " blob"), std::nullopt);
    EXPECT_EQ(GitBlobBatch::parseHeader(kOid + " blob 1 extra"), std::nullopt);
    EXPECT_EQ(GitBlobBatch::parseHeader("HEAD:nope missing"), std::nullopt);
}

TEST(GitBlobBatch, ParseReadsContentBySize)
{
    // Each answer is a header line, then exactly as many bytes as the header says, then one line
    // feed. In the third answer "line\nx\n" is 7 bytes, so its own line feeds must not end it
    // early. The piece with a NUL is built with an explicit length, as a plain literal would stop
    // at the NUL.
    const std::string output = kOid + " blob 0\n\n"                       // empty blob
                               + "HEAD:gone missing\n"                     // unknown name
                               + kOid + " blob 7\nline\nx\n\n"             // content with a line feed
                               + kOid + " blob 3\n" + std::string("\0\xFF\n\n", 4) // any bytes
                               + kOid + " blob 99\nshort\n"                // size beyond the output
                               + kOid + " blob 2\nno";                     // ends without its line feed
    // The second argument is the number of objects asked for, and the result has that many entries
    // whatever the output holds.
    const auto objects = GitBlobBatch::parse(std::string_view(output.data(), output.size()), 8);
    ASSERT_EQ(objects.size(), 8u);
    EXPECT_EQ(objects[0], found(kOid, "blob", ""));
    EXPECT_EQ(objects[1], Object::missing());
    EXPECT_EQ(objects[2], found(kOid, "blob", "line\nx\n"));
    EXPECT_EQ(objects[3], found(kOid, "blob", std::string("\0\xFF\n", 3)));
    // A size of 99 runs past the end of the output, so only the header line is consumed and
    // parsing goes on at "short". That line takes the next slot, which is why one bad size costs
    // two entries here.
    EXPECT_EQ(objects[4], Object::missing()); // its header line only
    EXPECT_EQ(objects[5], Object::missing()); // "short" is a line of its own
    // The content is complete at 2 bytes, so the absent line feed after it does no harm.
    EXPECT_EQ(objects[6], found(kOid, "blob", "no"));
    EXPECT_EQ(objects[7], Object::missing()); // nothing left
    EXPECT_TRUE(GitBlobBatch::parse("", 0).empty());
    EXPECT_EQ(GitBlobBatch::parse("", 2).size(), 2u);
}

TEST(GitBlobBatch, ReadsRealObjects)
{
    // With nothing to read the answer is an empty list, even though the folder does not exist. A
    // failed read gives nullopt instead, as the last check of this test shows.
    EXPECT_EQ(GitBlobBatch::read({}, "/no/such/folder", std::chrono::seconds(15)), std::vector<Object>{});

    const std::string repo = gittest::makeFixture("empty") + "/repo";
    fs::create_directories(repo + "/dir");
    gittest::writeFile(repo + "/text.txt", "first\nsecond");
    gittest::writeFile(repo + "/empty.txt", "");
    gittest::writeFile(repo + "/dir/binary.bin", std::string("\0\xFF\xFE\n", 4));
    gittest::writeFile(repo + "/line\nbreak.txt", "in a name with a line feed\n");
    gittest::writeFile(repo + "/carriage\rreturn.txt", "and a carriage return\n");
    gittest::git(repo, {"add", "."});
    gittest::git(repo, {"commit", "-q", "-m", "files"});

    // The name at index 4 has a line feed inside it. Were it sent as two lines, git would answer
    // twice and every later object would shift by one. The last name is 13 characters plus a NUL,
    // hence the length of 14.
    const auto objects = GitBlobBatch::read({"HEAD:empty.txt", "HEAD:text.txt", "HEAD:nope.txt", "HEAD:dir", "HEAD:text\n.txt",
                                             "HEAD:dir/binary.bin", "HEAD:line\nbreak.txt", "HEAD:carriage\rreturn.txt",
                                             std::string("HEAD:text.txt\0", 14)},
                                            repo, std::chrono::seconds(15));
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 9u);
    EXPECT_TRUE((*objects)[0].found);
    EXPECT_EQ((*objects)[0].data, "");
    EXPECT_EQ((*objects)[1].type, "blob");
    EXPECT_EQ((*objects)[1].data, "first\nsecond");
    // rev-parse ends its output with a line feed, so only the 40 digits of the id are compared.
    EXPECT_EQ((*objects)[1].oid, gittest::git(repo, {"rev-parse", "HEAD:text.txt"}).substr(0, 40));
    EXPECT_FALSE((*objects)[2].found);
    EXPECT_EQ((*objects)[3].type, "tree");
    EXPECT_FALSE((*objects)[4].found) << "no such file";
    EXPECT_EQ((*objects)[5].data, std::string("\0\xFF\xFE\n", 4)) << "the answers after it stay in step";
    EXPECT_EQ((*objects)[6].data, "in a name with a line feed\n") << "a name with a line break is read all the same";
    EXPECT_EQ((*objects)[7].data, "and a carriage return\n");
    EXPECT_FALSE((*objects)[8].found) << "no argument can carry a NUL";

    EXPECT_EQ(GitBlobBatch::read({"HEAD:text.txt"}, testing::makeTemporaryFolder("outside"), std::chrono::seconds(15)),
              std::nullopt);
}

TEST(GitBlobBatch, HeadBlobsPerRepository)
{
    const std::string first = gittest::makeFixture("empty") + "/repo";
    const std::string second = gittest::makeFixture("empty") + "/repo";
    gittest::writeFile(first + "/a.txt", "alpha\n");
    gittest::writeFile(first + "/bad.txt", "caf\xE9\n");
    gittest::writeFile(first + "/empty.txt", "");
    fs::create_directories(first + "/folder");
    gittest::writeFile(first + "/folder/inner.txt", "inner\n");
    gittest::git(first, {"add", "."});
    gittest::git(first, {"commit", "-q", "-m", "first"});
    // Both writes come after the commit, so the baselines below must show the committed "alpha\n"
    // for a.txt and no blob for new.txt.
    gittest::writeFile(first + "/new.txt", "not committed\n");
    gittest::writeFile(first + "/a.txt", "edited since\n");
    gittest::writeFile(second + "/b.txt", "beta\n");
    gittest::git(second, {"add", "."});
    gittest::git(second, {"commit", "-q", "-m", "second"});
    const std::string outside = testing::makeTemporaryFolder("outside") + "/loose.txt";
    gittest::writeFile(outside, "x");
    const std::string unborn = gittest::makeFixture("empty") + "/repo/file.txt";

    const auto baselines = GitBlobBatch::headBlobs({first + "/a.txt", first + "/new.txt", first + "/folder",
                                                    second + "/b.txt", outside, first + "/a.txt", first + "/bad.txt",
                                                    first + "/empty.txt", unborn});
    // Nine paths go in, but a.txt is given twice and the map holds one entry per path, which
    // leaves eight.
    EXPECT_EQ(baselines.size(), 8u);
    EXPECT_EQ(baselines.at(first + "/a.txt"), GitBaseline::blob("alpha\n"));
    EXPECT_EQ(baselines.at(first + "/new.txt"), GitBaseline::untracked());
    EXPECT_EQ(baselines.at(first + "/folder"), GitBaseline::untracked());
    EXPECT_EQ(baselines.at(second + "/b.txt"), GitBaseline::blob("beta\n"));
    EXPECT_EQ(baselines.at(outside), GitBaseline::notRepo());
    // The byte E9 is not valid UTF-8 here and comes back as the replacement character U+FFFD,
    // three bytes long.
    EXPECT_EQ(baselines.at(first + "/bad.txt"), GitBaseline::blob("caf\xEF\xBF\xBD\n"));
    EXPECT_EQ(baselines.at(first + "/empty.txt"), GitBaseline::blob(""));
    // A committed empty file must stay distinct from a file without a committed version, though
    // neither has any text.
    EXPECT_NE(baselines.at(first + "/empty.txt"), GitBaseline::untracked());
    EXPECT_EQ(baselines.at(unborn), GitBaseline::untracked()); // no HEAD yet
}

TEST(DocumentGitDiff, TokenMovesOnlyWhenHunksChange)
{
    const DocumentGitDiff first = DocumentGitDiff::withHunks(nullptr, {});
    EXPECT_EQ(first, (DocumentGitDiff{1, {}}));
    // The same hunks give back an equal value, token included. With one hunk added, the token goes
    // from 1 to 2.
    EXPECT_EQ(DocumentGitDiff::withHunks(&first, {}), first);
    const DocumentGitDiff second = DocumentGitDiff::withHunks(&first, {{GitHunk::Kind::Deleted, 3, 3}});
    EXPECT_EQ(second.token, 2);
    EXPECT_NE(second, (DocumentGitDiff{3, second.hunks}));
    EXPECT_NE(GitBaseline::blob(""), GitBaseline::untracked());
    EXPECT_NE(GitBaseline::notRepo(), GitBaseline::untracked());
}

} // namespace
} // namespace tamb
