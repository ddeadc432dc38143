#pragma once

// How a floating window shows with a compositing manager and without: on
// the glass its corners are clear; without it the window is opaque and
// clipped to its outline, its corners cut away rather than drawn black.

#include "look/glass/WindowTranslucency.h"

#include <QtGui/QImage>
#include <QtGui/QRegion>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

namespace tamb::testing {

struct FloatingLook {
    bool translucent = false;
    QImage pixels;
    QRegion mask;
};

// What `shown` gives with translucency available (the glass), then without
// (opaque), the machine's own answer restored after.
template <typename Look>
std::pair<Look, Look> glassAndOpaque(const std::function<Look()> &shown)
{
    setWindowTranslucencyForTesting(true);
    Look glass = shown();
    setWindowTranslucencyForTesting(false);
    Look opaque = shown();
    setWindowTranslucencyForTesting(std::nullopt);
    return {std::move(glass), std::move(opaque)};
}

// The corner at the origin: clear on the glass, cut away without it.
inline void expectTheCornerClearOrCutAway(const FloatingLook &glass, const FloatingLook &opaque)
{
    EXPECT_TRUE(glass.translucent);
    EXPECT_TRUE(glass.mask.isEmpty());
    EXPECT_EQ(qAlpha(glass.pixels.pixel(0, 0)), 0) << "the corner shows what is beneath";
    EXPECT_FALSE(opaque.translucent);
    EXPECT_FALSE(opaque.mask.contains(QPoint(0, 0))) << "the round corner is cut away, not drawn black";
}

} // namespace tamb::testing
