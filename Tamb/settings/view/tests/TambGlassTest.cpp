#include "settings/view/TambGlass.h"

#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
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
// asked to, and a change that keeps the scheme never does.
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
        EXPECT_EQ(glass->builtDark(), rebuild);
        EXPECT_EQ(glass->generation(), rebuild ? 2 : 1);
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

} // namespace
} // namespace tamb
