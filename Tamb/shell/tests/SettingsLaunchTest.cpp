// The real tamb under X: Ctrl+, opens Settings at Appearance; its Dark
// picture turns the workspace window dark at once and is stored.

#include "TambOnDisplay.h"

#include "shell/InstanceChannel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

bool settingsFileHas(const std::string &path, const std::string &part)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {}).find(part) != std::string::npos;
}

double settingsMeanLightness(const QImage &image)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++count) sum += image.pixelColor(x, y).lightnessF();
    return count ? sum / count : 0;
}

// The Dark picture is the rightmost of the three; its scene's deep violet
// backdrop is found in the picture of the window.
std::optional<QPoint> settingsDarkThumbnail(const QImage &settings)
{
    std::optional<QPoint> rightmost;
    for (int y = 0; y < settings.height(); ++y)
        for (int x = 0; x < settings.width(); ++x) {
            const QColor pixel = settings.pixelColor(x, y);
            if (pixel.blue() > pixel.red() + 20 && pixel.red() > pixel.green() && pixel.blue() < 120 && (!rightmost || x > rightmost->x()))
                rightmost = QPoint(x, y);
        }
    if (rightmost) rightmost->rx() -= 30;
    return rightmost;
}

TEST(SettingsOnDisplay, ControlCommaOpensSettingsAtAppearanceAndDarkTurnsTheWindowDark)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("settings-on-display");
    const std::string file = session.project + "/main.py";
    std::ofstream(file) << "def greet(name):\n    return \"hi \" + name\n\n\nclass Greeter:\n    def run(self):\n        return greet(\"x\")\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.focusWindow();
    ASSERT_FALSE(window.empty());
    InstanceRequest open;
    open.workingDirectory = session.project;
    open.arguments = {file};
    ASSERT_TRUE(sendToRunningInstance(session.run + "/org.tamb.Tamb/" + instanceSocketName, open));
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "main.py").has_value(); }, 10s));
    std::this_thread::sleep_for(1s);
    const QImage before = session.grab(window);
    ASSERT_FALSE(before.isNull());
    EXPECT_GT(settingsMeanLightness(before), 0.6) << "the desktop's light palette at first";

    session.xdotool({"windowfocus", "--sync", window});
    session.pressKeys({"ctrl+comma"});
    std::vector<std::string> settings;
    ASSERT_TRUE(waitFor([&] { return !(settings = session.windowsNamed("^Appearance$")).empty(); }, 15s)) << "Settings opened at Appearance";
    std::this_thread::sleep_for(700ms);
    const QImage shown = session.grab(settings.front());
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(900, 560));
    const std::optional<QPoint> dark = settingsDarkThumbnail(shown);
    ASSERT_TRUE(dark) << "the appearance pictures show";
    session.click(settings.front(), dark->x(), dark->y());
    EXPECT_TRUE(waitFor([&] {
        const QImage now = session.grab(window);
        return !now.isNull() && settingsMeanLightness(now) < 0.35;
    }, 5s)) << "the workspace window turned dark at once";
    EXPECT_TRUE(waitFor([&] { return settingsFileHas(session.config + "/org.tamb.Tamb/defaults.json", "\"dark\""); }, 5s));

}

} // namespace
} // namespace tamb::shell
