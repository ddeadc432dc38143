#include <gtest/gtest.h>

#include "workspace/DocumentFiles.h"
#include "workspace/WindowFrame.h"
#include "foundation/testing/GermanNumbers.h"
#include "foundation/testing/RowName.h"

namespace tamb {

void PrintTo(const WindowRect &rect, std::ostream *out) { *out << rect.toString(); }

namespace {

TEST(WindowFrame, ParsesRoundsOutwardAndWrites)
{
    auto frame = WindowRect::parse("{{10.4, 20.6}, {800.2, 600.7}}");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->roundedOutward(), (WindowRect{10, 20, 801, 602}));
    EXPECT_EQ(frame->roundedOutward().toString(), "{{10, 20}, {801, 602}}");
    EXPECT_EQ(WindowRect::parse("{{0, 0}, {150, 900}}"), (WindowRect{0, 0, 150, 900}));
    for (const char *bad : {"", "{{1, 2}, {3}}", "{{a, 2}, {3, 4}}", "{{1, 2}, {3, 4}} x", "{{1, 2}, {3, inf}}"})
        EXPECT_EQ(WindowRect::parse(bad), std::nullopt) << bad;
}

TEST(WindowFrame, DefaultFrameSitsCentredAboveTheMiddle)
{
    EXPECT_EQ(defaultWindowFrame({0, 25, 1440, 876}), (WindowRect{200, 119, 1040, 640})) << "24 points above the middle, y down";
}

// A new window steps down and right past every window whose corner is where
// it would go, and starts again at the screen's top left when a step would
// take it off the screen; its size stays.
TEST(WindowFrame, ANewWindowCascadesPastTheWindowsAtItsPlace)
{
    const WindowRect screen{0, 0, 1280, 800}, centre{120, 56, 1040, 640};
    struct Case {
        const char *name;
        std::vector<WindowRect> open;
        WindowRect expected;
    };
    const std::vector<Case> cases{
        {"nothing open", {}, centre},
        {"a window elsewhere", {{5, 5, 1040, 640}}, centre},
        {"a window at the place", {centre}, {146, 82, 1040, 640}},
        {"a window a few points off the place", {{122, 53, 900, 500}}, {146, 82, 1040, 640}},
        {"two in cascade", {centre, {146, 82, 1040, 640}}, {172, 108, 1040, 640}},
        {"the last step that fits", {centre, {146, 82, 1040, 640}, {172, 108, 1040, 640}, {198, 134, 1040, 640}}, {224, 160, 1040, 640}},
        {"a step past the screen's edge starts at its corner",
         {centre, {146, 82, 1040, 640}, {172, 108, 1040, 640}, {198, 134, 1040, 640}, {224, 160, 1040, 640}},
         {0, 0, 1040, 640}},
    };
    for (const Case &row : cases) EXPECT_EQ(cascadedWindowFrame(centre, row.open, screen), row.expected) << row.name;
    // A screen no bigger than the window: every place is taken, and the
    // cascade still ends.
    const WindowRect full{0, 0, 1040, 640};
    EXPECT_EQ(cascadedWindowFrame(full, {full}, full), full);
}

// A window's frame is stored in a file and a file's size is shown in the
// same words in every locale: numbers with a point under a German locale,
// whose C library writes a comma.
struct LocaleFreeRow {
    const char *name;
    std::string (*written)();
    const char *expected;
};

const LocaleFreeRow localeFreeRows[] = {
    {"AFrameWritten", [] { return WindowRect{10.5, 20.25, 800, 600.75}.toString(); }, "{{10.5, 20.25}, {800, 600.75}}"},
    {"AFrameReadBack",
     [] {
         const auto read = WindowRect::parse("{{10.5, 20.25}, {800, 600.75}}");
         return read ? read->toString() : std::string("(not read)");
     },
     "{{10.5, 20.25}, {800, 600.75}}"},
    {"ASizeInKilobytes", [] { return byteCountText(1536); }, "1.5 KB"},
    {"ASizeInWholeMegabytes", [] { return byteCountText(3 * 1024 * 1024); }, "3 MB"},
};

class LocaleFreeNumbers : public ::testing::TestWithParam<LocaleFreeRow> {};

TEST_P(LocaleFreeNumbers, ReadWithAPointUnderAGermanLocale)
{
    testing::GermanNumbers german;
    ASSERT_TRUE(german.active()) << german.missing();
    EXPECT_EQ(GetParam().written(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, LocaleFreeNumbers, ::testing::ValuesIn(localeFreeRows), tamb::testing::RowName());

} // namespace
} // namespace tamb
