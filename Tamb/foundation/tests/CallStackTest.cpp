/*
 * Checks the text form of call stacks and the demangling of symbol names. A recursive helper
 * builds a stack of known depth, and the tests match the returned lines against it.
 */
#include "foundation/CallStack.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <typeinfo>

namespace tamb {
namespace {

// Gives depth + 1 frames of its own above the caller. Inlining would merge them and break the
// counts below.
[[gnu::noinline]] std::vector<std::string> stackFromDepth(int depth, size_t maxFrames)
{
    if (depth > 0) {
        auto lines = stackFromDepth(depth - 1, maxFrames);
        asm volatile("" ::: "memory"); // keep the recursion a real call chain
        return lines;
    }
    return currentCallStackLines(maxFrames);
}

TEST(CallStack, LinesAreNumberedFromTheCallerWithImageAddressAndSymbol)
{
    // Depth 20 makes 21 helper frames, so the limit of 8 must cut the list.
    const std::vector<std::string> lines = stackFromDepth(20, 8);
    ASSERT_EQ(lines.size(), 8u);
    const std::regex form(R"((\d+) (\S+) 0x[0-9a-f]{16} (.+))");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, form)) << lines[i];
        EXPECT_EQ(match[1].str(), std::to_string(i)) << lines[i];
        EXPECT_FALSE(match[3].str().empty()) << lines[i];
    }
    EXPECT_TRUE(currentCallStackLines(0).empty());
    EXPECT_GE(currentCallStackLines(128).size(), 3u);
}

// The frames of this executable's own functions (linked in statically,
// exported by nobody) are named, not given as the image and an offset.
TEST(CallStack, TheExecutablesOwnFunctionsAreNamed)
{
    const std::vector<std::string> lines = stackFromDepth(2, 6);
    ASSERT_GE(lines.size(), 4u);
    // Depth 2 means calls with 2, 1 and 0, so the first three lines are the helper, innermost
    // first. The test's body comes after them, within the limit of 6.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(lines[i].find("tamb::(anonymous namespace)::stackFromDepth(int, unsigned long) + "), std::string::npos) << lines[i];
    bool testBody = false;
    for (const std::string &line : lines) testBody |= line.find("TheExecutablesOwnFunctionsAreNamed_Test::TestBody()") != std::string::npos;
    EXPECT_TRUE(testBody) << "the test's own body is on the stack, by name";
}

TEST(CallStack, DemangledNames)
{
    EXPECT_EQ(demangledName("_ZN4tamb5ClockD2Ev"), "tamb::Clock::~Clock()");
    EXPECT_EQ(demangledName(typeid(std::runtime_error).name()), "std::runtime_error");
    EXPECT_EQ(demangledName("main"), "main");
    EXPECT_EQ(demangledName(nullptr), "?");
}

} // namespace
} // namespace tamb
