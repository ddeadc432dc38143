/*
 * Checks the colours EditorPalette hands out and the callbacks of SyntaxThemeObserver against a
 * temporary settings store. The palette is reached through static functions, so the fixture points
 * it at its own store and themes before a test and detaches it afterwards. Several tests change a
 * source value first and a setting second, to show when a remembered colour is dropped. Work meant
 * for the main queue is held in a list and run by hand, which makes both its arrival and its
 * effect visible.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "look/palette/EditorPalette.h"
#include "look/palette/SyntaxThemeObserver.h"
#include "foundation/Dispatch.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Uuid.h"
#include "look/palette/SyntaxTheme.h"

namespace tamb {
namespace {

// An isolated settings file and a theme the test controls.
struct Palette : ::testing::Test {
    // The random part of the name keeps tests that run at the same time from sharing a settings
    // file.
    std::string file = (std::filesystem::temp_directory_path() / ("tamb-palette-" + Uuid::random().toString() + ".json")).string();
    DefaultsStore store{file};
    SyntaxTheme themes[2];
    // Index into `themes` of the one the theme source returns, for both appearances.
    int inForce = 0;

    void SetUp() override
    {
        // Mid grey, 128 in each channel; the tint test at the end computes its expected value from
        // it.
        themes[0].plain = themes[1].plain = 0x808080;
        EditorPalette::setDefaults(&store);
        // The lambda captures the fixture and returns a reference into it, so it must not stay
        // installed once the fixture is gone.
        EditorPalette::setThemeSource([this](bool) -> const SyntaxTheme & { return themes[inForce]; });
    }
    void TearDown() override
    {
        // The palette lets go of the theme source and the store first; only then is the store
        // discarded.
        EditorPalette::setThemeSource(nullptr);
        EditorPalette::setDefaults(nullptr);
        store.discardAndRemoveFile();
    }
};

// Neither fixture theme sets a background or foreground here, so these are the fallback colours of
// the two appearances.
TEST_F(Palette, BackgroundIsThePlainCanvasWithoutAThemeBackground)
{
    EXPECT_EQ(EditorPalette::background(true), QColor(29, 29, 31));
    EXPECT_EQ(EditorPalette::background(false), QColor(255, 255, 255));
    EXPECT_EQ(EditorPalette::foreground(true), QColor(171, 178, 191));
    EXPECT_EQ(EditorPalette::foreground(false), QColor(0, 0, 0));
}

TEST_F(Palette, ThemeBackgroundIsWeightedByItsBlend)
{
    // At a blend of 0.5 the theme colour weighs 0.44 and the base 0.56. The dark base adds
    // nothing, so red is 0.44 * 200 / 255, about 0.345; the light base is white, so blue is 0.086
    // + 0.56, about 0.646.
    inForce = 1;
    themes[1].background = 0xC86432; // (200, 100, 50)
    themes[1].backgroundBlend = 0.5;
    // The canvas comes in whole 8-bit steps: within half a step.
    const double step = 0.5 / 255;
    const QColor dark = EditorPalette::background(true);
    EXPECT_NEAR(dark.redF(), 0.44 * 200 / 255, step);
    EXPECT_NEAR(dark.greenF(), 0.44 * 100 / 255, step);
    const QColor light = EditorPalette::background(false);
    EXPECT_NEAR(light.blueF(), 0.44 * 50 / 255 + 0.56, step);

    // Memoised until the settings change, whichever key changes.
    themes[1].background = 0x000000;
    // Writing to the theme directly notifies nobody, so the remembered colour still comes back.
    EXPECT_EQ(EditorPalette::background(true), dark);
    store.setString("darkSyntaxTheme", "another");
    EXPECT_EQ(EditorPalette::background(true), QColor(0, 0, 0));
    // The first colour is back in the theme, yet black is still served until the next settings
    // write. That write uses a key unrelated to themes, which shows that the memo is not tied to
    // particular keys.
    themes[1].background = 0xC86432;
    EXPECT_EQ(EditorPalette::background(true), QColor(0, 0, 0));
    store.setBool("some.unrelated.key", true);
    EXPECT_EQ(EditorPalette::background(true), dark);
    EXPECT_EQ(EditorPalette::background(false), light);
}

// Work handed to the main queue waits here until the test runs it.
struct HeldQueue final : DispatchQueue {
    std::vector<std::function<void()>> held;
    std::string name = "held";
    ~HeldQueue() override { retire(); }
    void async(std::function<void()> work) override { held.push_back(std::move(work)); }
    const std::string &label() const override { return name; }
    void runHeld()
    {
        // The list is taken out before anything runs: work queued by a running item lands in the
        // fresh list and waits for the next run, and the loop's own vector is not changed under
        // it.
        auto work = std::exchange(held, {});
        for (auto &item : work) item();
    }
};

TEST_F(Palette, ThemeObserverCallsBackOnTheMainQueueForItsKeysOnly)
{
    // Declared before the observer, so it is destroyed after it.
    HeldQueue main;
    int calls = 0;
    // Held by pointer so that the test can destroy it while a call is still queued.
    auto observer = std::make_unique<SyntaxThemeObserver>(
        std::vector<std::string>{"lightSyntaxTheme", "darkSyntaxTheme", "accentColorToken"}, [&calls] { ++calls; },
        &store, &main);
    store.setString("editorFontSize", "14");
    EXPECT_TRUE(main.held.empty()) << "a key it does not observe";
    // The join completes the write before this thread looks at `held`, which has no lock of its
    // own.
    std::thread([this] { store.setString("darkSyntaxTheme", "x"); }).join();
    store.setString("accentColorToken", "t1");
    EXPECT_EQ(calls, 0) << "never on the changing thread";
    ASSERT_EQ(main.held.size(), 2u);
    main.runHeld();
    EXPECT_EQ(calls, 2);

    store.setString("lightSyntaxTheme", "y");
    // The queued call stays in `held`, but its weak reference to the handler can no longer be
    // locked, so running it leaves `calls` at 2.
    observer.reset();
    main.runHeld();
    EXPECT_EQ(calls, 2) << "a call queued before the observer went does nothing";
    // With the observer gone its subscription is gone too, so this change does not even reach the
    // queue.
    store.setString("lightSyntaxTheme", "z");
    EXPECT_TRUE(main.held.empty());

    SyntaxThemeObserver watchingNothing({}, [&calls] { ++calls; }, &store, &main);
    store.setString("lightSyntaxTheme", "w");
    EXPECT_TRUE(main.held.empty()) << "an empty key list observes nothing";
}

TEST_F(Palette, LabelAndAccentFollowTheDesktopPaletteOnEveryThread)
{
    // QGuiApplication keeps references to argc and argv, so both must stay valid for as long as it
    // exists.
    static int argc = 1;
    static char name[] = "palette-test";
    static char *argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(20, 30, 40));
    light.setColor(QPalette::Highlight, QColor(200, 40, 120));
    QGuiApplication::setPalette(light);
    // Announced by hand here; the second half of the test relies on the palette change event
    // instead.
    EditorPalette::desktopColorsChanged();

    // Indexed by the `dark` flag: element 0 is light, element 1 dark.
    QColor labels[2], accents[2];
    std::thread([&] {
        for (bool dark : {false, true}) {
            labels[dark] = EditorPalette::resolvedLabelColor(dark);
            accents[dark] = EditorPalette::resolvedAccentColor(dark);
        }
    }).join();
    // A window colour of 240 makes this a light desktop, so its own text colour answers for light
    // only, while the highlight below serves both appearances.
    EXPECT_EQ(labels[false], QColor(20, 30, 40)) << "the desktop's text colour serves its own appearance";
    EXPECT_EQ(labels[true], QColor::fromRgbF(1, 1, 1, 0.85f)) << "the other appearance gets the standard label";
    EXPECT_EQ(accents[false], QColor(200, 40, 120));
    EXPECT_EQ(accents[true], QColor(200, 40, 120));
    EXPECT_EQ(EditorPalette::resolvedAccentColor(true), QColor(200, 40, 120)) << "the same on the GUI thread";

    // A desktop that turns dark is followed once its palette change arrives.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(40, 160, 90));
    // A reader on the change's way that hears of it first (an event filter
    // installed after the palette was read, as a window's is) gets the new
    // palette's colours already, and keeps none of the old.
    const auto named = [](const std::vector<QColor> &colours) {
        std::vector<std::string> names;
        // HexArgb includes the alpha, so black at 0.85 reads "#d9000000" and differs from opaque
        // black.
        for (const QColor &colour : colours) names.push_back(colour.name(QColor::HexArgb).toStdString());
        return names;
    };
    struct EarlyReader : QObject {
        std::vector<QColor> read;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The colours are read while the event is still being delivered; their order must
            // match the expected list below.
            if (event->type() == QEvent::ApplicationPaletteChange)
                read = {EditorPalette::resolvedLabelColor(true), EditorPalette::resolvedLabelColor(false),
                        EditorPalette::resolvedAccentColor(false)};
            return false;
        }
    } early;
    // Qt calls the filter installed last first, so this one runs ahead of those already on the
    // application.
    application.installEventFilter(&early);
    QGuiApplication::setPalette(dark);
    QCoreApplication::processEvents();
    application.removeEventFilter(&early);
    EXPECT_EQ(named(early.read), named({QColor(230, 230, 230), QColor::fromRgbF(0, 0, 0, 0.85f), QColor(40, 160, 90)}))
        << "read on the change's way";
    EXPECT_EQ(EditorPalette::resolvedLabelColor(true), QColor(230, 230, 230));
    EXPECT_EQ(EditorPalette::resolvedLabelColor(false), QColor::fromRgbF(0, 0, 0, 0.85f));
    EXPECT_EQ(EditorPalette::resolvedAccentColor(false), QColor(40, 160, 90));
}

TEST_F(Palette, ThemeKeyAndNamedColoursFollowTheThemeSettings)
{
    // The light id, the dark id and the accent token, joined by bars. It comes from the settings
    // and not from the theme source, whose themes have empty ids: with nothing stored the default
    // ids appear and the token part is empty.
    EXPECT_EQ(EditorPalette::themeKey(), "catppuccin-latte|bluloco-dark|");
    int calls = 0;
    const auto compute = [&calls](bool dark) {
        ++calls;
        return dark ? QColor(1, 2, 3) : QColor(4, 5, 6);
    };
    auto first = EditorPalette::dynamicColor("test.ink", compute);
    // The same name under the same theme key gives back the same object.
    EXPECT_EQ(EditorPalette::dynamicColor("test.ink", compute), first);
    EXPECT_EQ(first->name(), "test.ink\u00b7catppuccin-latte|bluloco-dark|");
    EXPECT_EQ(first->resolve(false), QColor(4, 5, 6));
    EXPECT_EQ(first->resolve(true), QColor(1, 2, 3));
    // Both sides are resolved a second time, yet the count stays at two because each side keeps
    // its value.
    first->resolve(false);
    first->resolve(true);
    EXPECT_EQ(calls, 2) << "once per side";
    EditorPalette::appearanceChanged();
    // Only the dark side is asked for again, so the count rises by one, to 3.
    first->resolve(true);
    EXPECT_EQ(calls, 3) << "an appearance change empties the resolved values";

    for (const char *key : {"lightSyntaxTheme", "darkSyntaxTheme", "accentColorToken"}) {
        // Fetched anew in each round, since the previous round's write has already changed the
        // theme key.
        auto before = EditorPalette::dynamicColor("test.ink", compute);
        store.setString(key, std::string("changed-") + key);
        auto after = EditorPalette::dynamicColor("test.ink", compute);
        EXPECT_NE(after, before) << key;
        EXPECT_EQ(before->themeKey().find(std::string("changed-") + key), std::string::npos)
            << "an older colour keeps its own key";
    }
}

TEST_F(Palette, SharedNamedColoursOfThePills)
{
    const QColor warning = EditorPalette::pillWarning()->resolve(false);
    EXPECT_NEAR(warning.redF(), 1.0, 1e-3);
    // Green is 149 + 55 * 0.28 = 164.4, about 0.645 of full.
    EXPECT_NEAR(warning.greenF(), (149 + (204 - 149) * 0.28) / 255, 1e-3) << "orange 28 % of the way to yellow";
    EXPECT_EQ(EditorPalette::pillWarningText()->resolve(true), EditorPalette::pillWarning()->resolve(true));
    const QColor text = EditorPalette::pillWarningText()->resolve(false).toHsv();
    // The mix has full red and no blue, so its value and saturation are both 1. The text is then
    // expected at a value of 0.9, and its saturation, 1.15 after scaling, is capped at 1.
    const QColor light22 = EditorPalette::mix(QColor(255, 204, 0), QColor(255, 149, 0), 0.22).toHsv();
    EXPECT_NEAR(text.valueF(), light22.valueF() * 0.9, 2e-3) << "a little darker in light";
    EXPECT_NEAR(text.hsvSaturationF(), std::min(1.0, light22.hsvSaturationF() * 1.15), 2e-3);
    EXPECT_EQ(EditorPalette::pillWarning(), EditorPalette::pillWarning()) << "one object per name and theme key";
}

TEST_F(Palette, ArithmeticAndFixedColours)
{
    // The fraction is the share of the first colour: a quarter red, three quarters blue.
    const QColor mixed = EditorPalette::mix(QColor(255, 0, 0), QColor(0, 0, 255), 0.25);
    EXPECT_NEAR(mixed.redF(), 0.25, 1e-4);
    EXPECT_NEAR(mixed.blueF(), 0.75, 1e-4);
    EXPECT_EQ(mixed.alphaF(), 1.0f);
    QColor translucent(0, 0, 0);
    translucent.setAlphaF(0.5f);
    // Black moved 0.4 of the way to the grey of 128 gives about 0.2 in red, while the alpha of the
    // colour passed in is kept.
    const QColor tinted = EditorPalette::tintTowardsPlain(translucent, true, 0.4);
    EXPECT_NEAR(tinted.redF(), 0.4 * 128 / 255, 1e-3);
    EXPECT_NEAR(tinted.alphaF(), 0.5, 1e-3);
    for (bool dark : {false, true}) EXPECT_NEAR(EditorPalette::accentWash(dark).alphaF(), 0.08, 1e-3);
    EXPECT_NEAR(EditorPalette::findChipInactiveColor().alphaF(), 0.22, 1e-3);
    EXPECT_EQ(EditorPalette::findChipTextColor(), QColor(0, 0, 0));

    // The perceptual mix: the ends are the two colours; halfway between
    // black and white is Oklab's middle grey (L 0.5), not sRGB's 50 %; and
    // the way from one colour moves toward the other.
    EXPECT_EQ(EditorPalette::mixPerceptually(QColor(10, 132, 255), QColor(0, 0, 0), 0).rgb(), QColor(10, 132, 255).rgb());
    // Here the fraction is the share of the second colour, the reverse of `mix`; swapping one
    // function for the other means turning the fraction round.
    EXPECT_EQ(EditorPalette::mixPerceptually(QColor(10, 132, 255), QColor(0, 0, 0), 1).rgb(), QColor(0, 0, 0).rgb());
    const QColor grey = EditorPalette::mixPerceptually(QColor(0, 0, 0), QColor(255, 255, 255), 0.5);
    // Lightness 0.5 cubed is 0.125 in linear light, which sRGB encodes as about 0.389, or 99 of
    // 255.
    EXPECT_NEAR(grey.red(), 99, 1) << "Oklab L 0.5 is sRGB 99";
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    const QColor toward = EditorPalette::mixPerceptually(QColor(10, 132, 255), QColor(0, 0, 0), 0.12);
    EXPECT_LT(toward.blue(), 255);
    EXPECT_GT(toward.blue(), toward.green()) << "still the blue it started from";
}

} // namespace
} // namespace tamb
