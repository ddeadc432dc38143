#pragma once

// A click on a picture whose neighbour in the same page or reply is a large
// one not decoded yet: the image window opens with both, and the click does
// not wait for the far one on the main thread.

#include "foundation/testing/EventLoop.h"
#include "preview/view/ImagePreviewController.h"
#include "richtext/RichImage.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tamb::testing {

// Clicks `at` in `target`: the click returns before the far picture is
// decoded, another thread decodes it while this one blocks, and the image
// window opens once it is decoded.
inline void clickAPictureBesideAFarOne(QWidget *target, QPoint at, ImagePreviewController &preview)
{
    const std::size_t decodedBefore = RichImage::decodeCount();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(preview.window() && preview.window()->isVisible()) << "the click returns before the far picture is decoded";
    // The main thread runs nothing of its loop here: the far picture is
    // decoded all the same, by another thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (RichImage::decodeCount() == decodedBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(RichImage::decodeCount(), decodedBefore) << "the far picture is decoded while the main thread waits";
    ASSERT_TRUE(runUntil([&] { return preview.window() && preview.window()->isVisible(); })) << "the image window opens once decoded";
}

} // namespace tamb::testing
