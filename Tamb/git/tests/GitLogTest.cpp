#include "git/GitLog.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tamb {
namespace {

std::string record(const std::vector<std::string> &fields)
{
    std::string text;
    for (size_t index = 0; index < fields.size(); ++index) {
        if (index) text += GitLog::fieldSep;
        text += fields[index];
    }
    return text + GitLog::recordSep;
}

std::vector<std::string> fullFields(std::string hash, std::string body = "")
{
    return {hash, hash.substr(0, 7), "Ann", "1700000000", "HEAD -> main, origin/main, tag: v1", "Subject",
            "ann@example.com", "Cid", "cid@example.com", "1690000000", "p1 p2", body};
}

TEST(GitLog, FormatHasTwelvePlaceholdersAndRawSeparators)
{
    const std::string &format = GitLog::format();
    EXPECT_EQ(std::count(format.begin(), format.end(), GitLog::fieldSep), 11);
    EXPECT_TRUE(format.starts_with("%H\x1f%h\x1f%an\x1f%ct\x1f%D\x1f%s\x1f"));
    EXPECT_TRUE(format.ends_with("%P\x1f%b\x1e"));
}

TEST(GitLog, EmptyAndSeparatorOnlyOutputGiveNothing)
{
    for (const std::string &text : {std::string(), std::string("\n\n"), std::string("\x1e\n\x1e\n\x1e")})
        EXPECT_TRUE(GitLog::parse(text).empty()) << text;
}

TEST(GitLog, FullRecordFillsEveryField)
{
    const std::vector<GitCommit> commits =
        GitLog::parse(record(fullFields("abcdef1234", "  Body line\n\n  ")) + "\n");
    ASSERT_EQ(commits.size(), 1u);
    const GitCommit &commit = commits[0];
    EXPECT_EQ(commit.hash, "abcdef1234");
    EXPECT_EQ(commit.shortHash, "abcdef1");
    EXPECT_EQ(commit.author, "Ann");
    EXPECT_EQ(commit.date, Date::fromUnix(1700000000));
    EXPECT_EQ(commit.refs, (std::vector<std::string>{"HEAD -> main", "origin/main", "tag: v1"}));
    EXPECT_EQ(commit.summary, "Subject");
    EXPECT_EQ(commit.authorEmail, "ann@example.com");
    EXPECT_EQ(commit.committer, "Cid");
    EXPECT_EQ(commit.committerEmail, "cid@example.com");
    EXPECT_EQ(commit.authorDate, Date::fromUnix(1690000000));
    EXPECT_EQ(commit.parents, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(commit.body, "Body line");
    EXPECT_TRUE(commit.coAuthors.empty());
}

TEST(GitLog, SixFieldRecordLeavesTheRestEmpty)
{
    const std::vector<GitCommit> commits = GitLog::parse(record({"h", "h", "Ann", "1", "", "S"}));
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].authorEmail, "");
    EXPECT_EQ(commits[0].committer, "");
    EXPECT_EQ(commits[0].committerEmail, "");
    EXPECT_FALSE(commits[0].authorDate);
    EXPECT_TRUE(commits[0].parents.empty());
    EXPECT_TRUE(commits[0].refs.empty());
    EXPECT_EQ(commits[0].body, "");
}

TEST(GitLog, BadRecordsAreSkippedAndNeighboursKept)
{
    const std::string text = record(fullFields("aaaa")) + "\n" + record({"", "x", "y", "1", "", "s"}) + "\n"
                             + record({"only", "five", "fields", "1", ""}) + "\n" + record(fullFields("bbbb")) + "\n";
    const std::vector<GitCommit> commits = GitLog::parse(text);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].hash, "aaaa");
    EXPECT_EQ(commits[1].hash, "bbbb");
}

TEST(GitLog, TimeFields)
{
    struct Row {
        std::string field;
        std::optional<double> seconds;
    };
    const Row rows[] = {{"1700000000", 1700000000.0}, {" 1700000000", std::nullopt}, {"1700000000 ", std::nullopt},
                        {"", std::nullopt},           {"\n5", std::nullopt},         {"12.5", 12.5},
                        {"abc", std::nullopt},        {"inf", std::nullopt},         {"-3", -3.0},
                        {"9000000000000000000", 9e18}, {"17000000001704164645", std::nullopt},
                        {"-17000000001704164645", std::nullopt}};
    for (const Row &row : rows) EXPECT_EQ(GitLog::parseTime(row.field), row.seconds) << "[" << row.field << "]";
    std::vector<std::string> fields = fullFields("cccc");
    fields[3] = " 1700000000";
    fields[9] = "x";
    const std::vector<GitCommit> commits = GitLog::parse(record(fields));
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].date, Date::fromUnix(0));
    EXPECT_FALSE(commits[0].authorDate);
    // 1,700,000,000 s is 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(GitLog::parse(record(fullFields("dddd")))[0].date.unixTime(), 1700000000.0);
}

TEST(GitLog, BodyTrimming)
{
    const struct {
        std::string body, expected;
    } rows[] = {{"Text\n\n\n", "Text"}, {"  \n \n", ""}, {"\tA\n\nB  ", "A\n\nB"}, {"\xE2\x80\xA8X\xC2\x85", "X"}};
    for (const auto &row : rows) {
        std::string text = record(fullFields("eeee", row.body));
        text.pop_back(); // parseRecord takes a record without its terminator
        EXPECT_EQ(GitLog::parseRecord(text)->body, row.expected);
        EXPECT_EQ(GitLog::parse(text + "\n")[0].body, row.expected);
    }
}

TEST(GitLog, Refs)
{
    EXPECT_TRUE(GitLog::parseRefs("").empty());
    EXPECT_TRUE(GitLog::parseRefs(" , ,, ").empty());
    EXPECT_EQ(GitLog::parseRefs("HEAD -> main, tag: v1, origin/main"),
              (std::vector<std::string>{"HEAD -> main", "tag: v1", "origin/main"}));
}

TEST(GitLog, CoAuthorTrailers)
{
    using People = std::vector<GitPerson>;
    const struct {
        std::string name, body, author;
        People expected;
    } rows[] = {
        {"capitals", "Text\n\nCO-AUTHORED-BY: Bob <bob@example.com>", "Ann", People{{"Bob", "bob@example.com"}}},
        {"author is not repeated", "Co-authored-by: Bob <bob@example.com>", "Bob", People{}},
        {"first of repeats", "Co-authored-by: Bob <a@x>\nco-authored-by: Bob <b@x>", "Ann", People{{"Bob", "a@x"}}},
        {"wrapped address", "Co-authored-by: Bob\n<bob@example.com>", "Ann", People{{"Bob", "bob@example.com"}}},
        {"wrapped address CR LF", "Co-authored-by: Bob\r\n<bob@example.com>\r\n", "Ann",
         People{{"Bob", "bob@example.com"}}},
        {"address only", "Co-authored-by: <bob@example.com>", "Ann", People{}},
        {"no address", "Co-authored-by: Bob", "Ann", People{{"Bob", ""}}},
        {"inside a sentence", "We said co-authored-by: Bob <b@x> here", "Ann", People{}},
        {"space before colon", "Co-authored-by : Bob <b@x>", "Ann", People{}},
        {"case makes two people", "Co-authored-by: bob <1@x>\nCo-authored-by: Bob <2@x>", "Ann",
         People{{"bob", "1@x"}, {"Bob", "2@x"}}},
        {"indented trailer", "   Co-authored-by: Dee <d@x>  ", "Ann", People{{"Dee", "d@x"}}},
        {"unclosed address", "Co-authored-by: Eve <eve@x", "Ann", People{{"Eve", "eve@x"}}},
        {"no trailer", "Plain text", "Ann", People{}},
    };
    for (const auto &row : rows) EXPECT_EQ(GitLog::coAuthors(row.body, row.author), row.expected) << row.name;
}

TEST(GitLog, AuthorsText)
{
    GitCommit commit;
    commit.author = "Ann";
    EXPECT_EQ(commit.authorsText(), "Ann");
    commit.coAuthors = {{"Bob", "b@x"}, {"Cid", ""}};
    EXPECT_EQ(commit.authorsText(), "Ann, Bob, Cid");
}

TEST(GitLog, RelativeDatesWithinAWeekAndDayAndMonthBeyond)
{
    // Noon in the middle of a month, local time, so no row crosses a year.
    struct tm noon {};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 5;
    noon.tm_mday = 20;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const Date now = Date::fromUnix(double(mktime(&noon)));
    const std::vector<std::pair<double, std::string>> rows{
        {0, "now"}, {59, "now"}, {60, "1 min ago"}, {3599, "59 min ago"}, {3600, "1 hr ago"}, {86399, "23 hr ago"},
        {86400, "1 day ago"}, {604799, "6 days ago"}, {604800, "13 Jun"}};
    for (const auto &[age, text] : rows) EXPECT_EQ(GitCommit::relativeDate(now.addingSeconds(-age), now), text) << age;
    // Another year shows its two digits.
    noon.tm_year = 2025 - 1900;
    noon.tm_mon = 2;
    noon.tm_mday = 4;
    EXPECT_EQ(GitCommit::relativeDate(Date::fromUnix(double(mktime(&noon))), now), "4 Mar 25");
}

} // namespace
} // namespace tamb
