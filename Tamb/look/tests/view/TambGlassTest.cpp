#include "look/glass/TambGlass.h"

#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tamb {
namespace {

void setScheme(QWidget &widget, bool dark)
{
    QPalette colours = widget.palette();
    colours.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
    widget.setPalette(colours);
}

// The glass is built for the scheme it meets; a flip rebuilds it only when
// asked to (a kept glass takes the new scheme's tones in place), and a
// change that keeps the scheme never does either.
TEST(TambGlass, RebuildsOnASchemeFlipOnlyWhenAsked)
{
    for (const bool rebuild : {true, false}) {
        SCOPED_TRACE(rebuild ? "rebuild" : "keep");
        QWidget content;
        setScheme(content, false);
        auto *glass = new TambGlass(&content, Glass::regular(), GlassShape::capsule(), "lspPill", rebuild);
        EXPECT_EQ(glass->name(), "lspPill");
        EXPECT_FALSE(glass->builtDark());
        EXPECT_EQ(glass->generation(), 1);

        QPalette sameScheme = content.palette();
        sameScheme.setColor(QPalette::Window, QColor(250, 250, 250));
        content.setPalette(sameScheme);
        EXPECT_EQ(glass->generation(), 1);

        setScheme(content, true);
        EXPECT_TRUE(glass->builtDark());
        EXPECT_EQ(glass->generation(), rebuild ? 2 : 1);
    }
}

// A glass built for the scheme its control was told keeps it over a palette
// of the other scheme that has not reached the control yet; built afresh,
// it reads the palette again.
TEST(TambGlass, IsBuiltForTheSchemeItsControlWasTold)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "told dark" : "told light");
        QWidget content;
        setScheme(content, !dark);
        auto *glass = new TambGlass(&content, Glass::regular(), GlassShape::capsule(), "composer", false, dark);
        EXPECT_EQ(glass->builtDark(), dark);
        glass->buildAfresh();
        EXPECT_EQ(glass->builtDark(), !dark);
    }
}

// The stored appearance token changing rebuilds a glass that asked for it,
// once the main thread runs; a glass gone by then is left alone.
TEST(TambGlass, RebuildsWhenTheAppearanceTokenChanges)
{
    for (const bool rebuild : {true, false}) {
        SCOPED_TRACE(rebuild ? "rebuild" : "keep");
        QWidget content;
        auto *glass = new TambGlass(&content, Glass::regular(), GlassShape::capsule(), "warningPill", rebuild);
        appDefaults().setString(TambGlass::appearanceTokenKey, rebuild ? "dark-1" : "light-1");
        EXPECT_TRUE(testing::runUntil([&] { return glass->generation() == 2; }, std::chrono::milliseconds(rebuild ? 15000 : 200)) ==
                    rebuild);
        appDefaults().setString("someOtherKey", rebuild ? "a" : "b");
        QCoreApplication::processEvents();
        EXPECT_EQ(glass->generation(), rebuild ? 2 : 1);
    }
    {
        QWidget content;
        new TambGlass(&content, Glass::regular(), GlassShape::capsule(), "gone", true);
        appDefaults().setString(TambGlass::appearanceTokenKey, "dark-2");
    }
    QCoreApplication::processEvents(); // the queued rebuild finds no glass
}

TEST(TambGlass, PaintsATranslucentCapsule)
{
    QWidget content;
    content.resize(60, 20);
    setScheme(content, false);
    TambGlass glass(&content, Glass::regular(), GlassShape::capsule(), "test", true);
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    glass.paint(painter);
    painter.end();
    // The corners lie outside the capsule; its middle is glass that lets
    // some of what is under it through.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(59, 19)), 0);
    const int middle = qAlpha(image.pixel(30, 14));
    EXPECT_GT(middle, 150);
    EXPECT_LT(middle, 255);
}

// Two controls on one surface: the glass drawn once in the union of their
// capsules fills where they overlap exactly as where they do not, and
// draws no rim inside; drawn twice, the overlap is denser.
TEST(TambGlass, OneOutlineForPartsThatShareTheSurface)
{
    QWidget content;
    content.resize(100, 28);
    setScheme(content, false);
    TambGlass glass(&content, Glass::regular(), GlassShape::capsule(), "test", false);
    QPainterPath left, right;
    left.addRoundedRect(QRectF(0.5, 0.5, 59, 27), 13.5, 13.5);
    right.addRoundedRect(QRectF(40.5, 0.5, 59, 27), 13.5, 13.5);
    const auto drawn = [&](const std::vector<QPainterPath> &outlines) {
        QImage image(100, 28, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (const QPainterPath &outline : outlines) glass.paint(painter, outline);
        return image;
    };
    const QImage once = drawn({left.united(right)});
    EXPECT_EQ(once.pixel(20, 20), once.pixel(50, 20)) << "the same glass across the meeting";
    EXPECT_EQ(once.pixel(50, 20), once.pixel(80, 20));
    EXPECT_EQ(once.pixel(40, 14), once.pixel(50, 14)) << "no rim where the right part's edge would be";
    EXPECT_EQ(once.pixel(59, 14), once.pixel(50, 14)) << "nor where the left part's would be";
    const QImage twice = drawn({left, right});
    EXPECT_GT(qAlpha(twice.pixel(50, 20)), qAlpha(twice.pixel(20, 20))) << "two surfaces stack";
    EXPECT_EQ(qAlpha(once.pixel(0, 0)), 0) << "the union keeps the capsules' corners";
}

// A floating control as the product's pills draw one: the mask first, its
// glass over it, on a parent of a colour of its own.
struct MaskedPill {
    QWidget backdrop;
    struct Pill final : QWidget {
        AppearanceMask *mask = nullptr;
        TambGlass *glass = nullptr;
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            mask->paint(painter);
            glass->paint(painter);
        }
    } *pill = new Pill;

    MaskedPill(Clock &clock, std::optional<QColor> fill)
    {
        backdrop.resize(120, 40);
        backdrop.setAutoFillBackground(true);
        QPalette colours = backdrop.palette();
        colours.setColor(QPalette::Window, QColor(0, 0, 230));
        backdrop.setPalette(colours);
        pill->setParent(&backdrop);
        pill->setGeometry(10, 10, 100, 20);
        pill->mask = new AppearanceMask(pill, GlassShape::capsule(), fill, clock);
        pill->glass = new TambGlass(pill, Glass::regular(), GlassShape::capsule(), "findBar", false);
    }
    // The middle of the pill as the window shows it.
    QColor middle() { return backdrop.grab().toImage().pixelColor(60, 20); }
};

std::atomic<int> tokenCounter{100};
void writeToken() { appDefaults().setString(TambGlass::appearanceTokenKey, "dark#" + std::to_string(++tokenCounter)); }

// The backdrop's blue shows through the glass until a token changes; then
// the red underlay hides it until 1.5 s after the last of the four tokens
// one appearance change writes (0, 0.05, 0.2 and 0.6 s).
TEST(AppearanceMask, HidesTheGlassUntilOneAndAHalfSecondsAfterTheLastToken)
{
    using namespace std::chrono_literals;
    writeToken(); // the value present when the control appears
    ManualClock clock;
    MaskedPill window(clock, QColor(230, 0, 0));
    const auto underlaid = [&window] {
        const QColor pixel = window.middle();
        return pixel.red() > pixel.blue();
    };
    EXPECT_FALSE(window.pill->mask->masking());
    EXPECT_FALSE(underlaid()) << "a token already set shows no underlay";

    writeToken();
    EXPECT_TRUE(underlaid());
    for (const auto step : {50ms, 150ms, 400ms}) {
        clock.advance(step);
        writeToken();
        EXPECT_TRUE(underlaid());
    }
    EXPECT_EQ(window.pill->mask->generation(), 4);
    clock.advance(1499ms);
    EXPECT_TRUE(underlaid()) << "1.499 s after the last token";
    clock.advance(1ms);
    EXPECT_FALSE(underlaid()) << "1.5 s after the last token";
    EXPECT_FALSE(window.pill->mask->masking());
}

// Two changes 1 s apart keep the underlay for 2.5 s in all, not 1.5 s and
// then 1.5 s again.
TEST(AppearanceMask, ALaterChangeRestartsTheWindow)
{
    using namespace std::chrono_literals;
    ManualClock clock;
    MaskedPill window(clock, QColor(230, 0, 0));
    writeToken();
    clock.advance(1s);
    writeToken();
    clock.advance(1s);
    EXPECT_TRUE(window.pill->mask->masking()) << "2 s after the first";
    clock.advance(499ms);
    EXPECT_TRUE(window.pill->mask->masking());
    clock.advance(1ms);
    EXPECT_FALSE(window.pill->mask->masking()) << "2.5 s after the first";
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// Without a fill the underlay is the editor's background of the scheme,
// opaque; with one, that colour. A mask gone before its window ends leaves
// nothing behind.
TEST(AppearanceMask, UnderlayIsTheFillOrTheEditorBackground)
{
    ManualClock clock;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QWidget content;
        content.resize(40, 20);
        setScheme(content, dark);
        auto *mask = new AppearanceMask(&content, GlassShape::roundedRectangle(4), std::nullopt, clock);
        writeToken();
        const QColor expected = EditorPalette::background(dark);
        EXPECT_EQ(mask->underlayColour().rgb(), expected.rgb());
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        mask->paint(painter);
        painter.end();
        const QColor middle = image.pixelColor(20, 10);
        EXPECT_EQ(middle.alpha(), 255);
        EXPECT_NEAR(middle.red(), expected.red(), 1);
        EXPECT_NEAR(middle.blue(), expected.blue(), 1);
        EXPECT_EQ(AppearanceMask(&content, GlassShape::capsule(), QColor(1, 2, 3), clock).underlayColour(), QColor(1, 2, 3));
    }
    EXPECT_EQ(clock.pendingCount(), 0u) << "the masks cancelled their windows when they went";
}

// A group of glass controls built afresh on a flip: glass that would keep
// its look is built again for the new scheme; a change within the scheme
// builds nothing.
TEST(ModeKeyedGlassContainer, BuildsItsGlassAfreshWhenTheSchemeFlips)
{
    ModeKeyedGlassContainer group(QBoxLayout::LeftToRight, std::nullopt);
    EXPECT_EQ(group.contentLayout()->spacing(), ModeKeyedGlassContainer(QBoxLayout::LeftToRight, std::nullopt).contentLayout()->spacing());
    EXPECT_EQ(ModeKeyedGlassContainer(QBoxLayout::TopToBottom, 6).contentLayout()->spacing(), 6);
    setScheme(group, false);
    auto *pill = new QWidget;
    group.contentLayout()->addWidget(pill);
    auto *glass = new TambGlass(pill, Glass::regular(), GlassShape::capsule(), "assistantPill", false);
    EXPECT_FALSE(glass->builtDark());

    QPalette sameScheme = group.palette();
    sameScheme.setColor(QPalette::Window, QColor(250, 250, 250));
    group.setPalette(sameScheme);
    QCoreApplication::processEvents();
    EXPECT_EQ(group.generation(), 1);
    EXPECT_EQ(glass->generation(), 1);

    setScheme(group, true);
    EXPECT_TRUE(testing::runUntil([&] { return glass->generation() == 2; }, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(glass->builtDark());
    EXPECT_TRUE(group.builtDark());
    EXPECT_EQ(group.generation(), 2);
}

} // namespace
} // namespace tamb
