// The transcript's block views.

#include "assistant/ui/view/BlockViews.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A recognised name maps to its file extension, "Python" to "py"; other names come back
// lower-cased, "Zig" as "zig". An absent or empty language gives none.
TEST(FenceLanguage, Extensions)
{
    EXPECT_EQ(fenceLanguageExtension(std::nullopt), std::nullopt);
    EXPECT_EQ(fenceLanguageExtension(std::string()), std::nullopt);
    EXPECT_EQ(fenceLanguageExtension(std::string("Python")), "py");
    EXPECT_EQ(fenceLanguageExtension(std::string("kotlin")), "kotlin");
    EXPECT_EQ(fenceLanguageExtension(std::string("Zig")), "zig");
}

} // namespace
} // namespace tamb
