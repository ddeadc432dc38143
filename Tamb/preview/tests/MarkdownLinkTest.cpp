// Links in markdown text and bare URLs, as the editor finds them under the
// pointer.

#include "preview/MarkdownLink.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace tamb {
namespace {

struct LinkRow {
    const char *name;
    std::u16string text;
    std::ptrdiff_t offset;
    std::optional<MarkdownLink::Hit> expected;
};

void PrintTo(const LinkRow &row, std::ostream *out)
{
    *out << row.name;
}

class MarkdownLinkTest : public ::testing::TestWithParam<LinkRow> {};

TEST_P(MarkdownLinkTest, FindsTheLinkAtAnOffset)
{
    const std::set<std::string> files = {"docs/guide.md", "README.md"};
    const auto resolve = [&](const std::string &path) { return files.count(path) > 0; };
    EXPECT_EQ(MarkdownLink::hitAt(GetParam().text, GetParam().offset, resolve), GetParam().expected);
}

const LinkRow kLinkRows[] = {
    {"InlineLinkOnItsLabel", u"see [the guide](docs/guide.md) now", 6, MarkdownLink::Hit{"docs/guide.md", 4, 26, 16, 13}},
    {"InlineLinkOnItsDestination", u"[a](https://x.io/p)", 6, MarkdownLink::Hit{"https://x.io/p", 0, 19, 4, 14}},
    {"InlineLinkWithATitle", u"[a](b.md \"Title\")", 1, MarkdownLink::Hit{"b.md", 0, 17, 4, 4}},
    {"InlineLinkEndingAtTheOffset", u"[a](b) c", 6, MarkdownLink::Hit{"b", 0, 6, 4, 1}},
    {"Autolink", u"mail <mailto:a@b.c> x", 8, MarkdownLink::Hit{"mailto:a@b.c", 5, 14, 6, 12}},
    {"BareUrlWithoutTrailingPeriod", u"go to https://example.com/a.", 10, MarkdownLink::Hit{"https://example.com/a", 6, 21, 6, 21}},
    {"PlainPathTheResolverAccepts", u"read README.md, then", 7, MarkdownLink::Hit{"README.md", 5, 9, 5, 9}},
    {"PlainPathTheResolverRejects", u"read OTHER.md, then", 7, std::nullopt},
    {"OnlyTheOffsetsLine", u"[a](b)\nplain", 9, std::nullopt},
    {"OffsetBeyondTheText", u"abc", 9, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Rows, MarkdownLinkTest, ::testing::ValuesIn(kLinkRows),
                         [](const ::testing::TestParamInfo<LinkRow> &info) { return std::string(info.param.name); });

TEST(MarkdownLink, UrlHitsHoldTheOffset)
{
    const std::u16string text = u"// https://example.com/x?q=1 and ftp://h/f";
    EXPECT_EQ(MarkdownLink::urlHitAt(text, 8), (MarkdownLink::Hit{"https://example.com/x?q=1", 3, 25, 3, 25}));
    EXPECT_FALSE(MarkdownLink::urlHitAt(text, 28)) << "the end of a URL is outside it";
    EXPECT_FALSE(MarkdownLink::urlHitAt(text, 1));
    EXPECT_EQ(MarkdownLink::urlHitAt(text, 36)->target, "ftp://h/f");
    EXPECT_FALSE(MarkdownLink::urlHitAt(u"xhttps://a.b", 4)) << "a scheme inside a word is no URL";
}

} // namespace
} // namespace tamb
