// The texts of the web preview's own scripts: what each navigation's boot
// script is built with, and that nothing but a colour reaches a script.

#include "preview/WebPreviewScripts.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

namespace Scripts = WebPreviewScripts;

TEST(WebPreviewScripts, TheBootScriptIsBuiltForThePlaceAndTheCanvas)
{
    struct Case {
        double x, y;
        std::optional<std::string> canvas;
        const char *expected;
    };
    // Positions are rounded to whole numbers, 700.6 to 701, and -0.2 is written as 0 without a
    // sign. The canvas is written only if the whole string is a hex colour: the fourth row begins
    // with one and still gives null.
    const Case cases[] = {
        {0, 0, std::nullopt, "const wantX = 0, wantY = 0, canvas = null;"},
        {12.4, 700.6, std::nullopt, "const wantX = 12, wantY = 701, canvas = null;"},
        {-0.2, 3, std::string("#1e1e1e"), "const wantX = 0, wantY = 3, canvas = '#1e1e1e';"},
        {0, 0, std::string("#1e1e1e'; alert(1); '"), "canvas = null;"},
        {0, 0, std::string("red"), "canvas = null;"},
    };
    for (const Case &row : cases) {
        const std::string text = Scripts::boot(row.x, row.y, row.canvas);
        EXPECT_NE(text.find(row.expected), std::string::npos) << row.expected << "\n" << text.substr(0, 120);
        EXPECT_TRUE(text.starts_with("(() => {")) << "a self-invoking arrow function leaves no global names";
        EXPECT_EQ(text.find("alert"), std::string::npos);
    }
    // The script reports back to the application under the name 'ready', so that name is part of
    // the contract with the receiver.
    EXPECT_NE(Scripts::boot(0, 0, std::nullopt).find("tambPost('ready', 1)"), std::string::npos);
}

TEST(WebPreviewScripts, TheFallbackScrollAndTheCanvasTakeOnlyNumbersAndColours)
{
    // Written with one decimal. 30.25 lies exactly halfway and is rounded to the even digit, hence
    // 30.2.
    EXPECT_NE(Scripts::scrollFallback(120, 30.25).find("window.scrollTo(120.0, 30.2)"), std::string::npos) << Scripts::scrollFallback(120, 30.25);
    EXPECT_NE(Scripts::svgCanvas("#ff0000").find("const canvas = '#ff0000';"), std::string::npos);
    EXPECT_NE(Scripts::svgCanvas("#ff0000").find("tamb-canvas"), std::string::npos);
    // Here too a valid colour stands at the front, so checking a prefix would not do. "0" is a
    // complete script that does nothing.
    EXPECT_EQ(Scripts::svgCanvas("#ff0000'); x('"), "0") << "anything but a hex colour writes no script";
    EXPECT_EQ(Scripts::svgCanvas(""), "0");
}

} // namespace
} // namespace tamb
