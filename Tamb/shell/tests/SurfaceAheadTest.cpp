#include "shell/SurfaceAhead.h"

#include "foundation/testing/EventLoop.h"
#include "foundation/testing/HeldQueue.h"

#include <QtGui/QBackingStore>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace tamb::shell {
namespace {

// A window painted a colour a quarter: its surface shows whether each part
// of it holds what the paint drew.
class Quarters final : public QWidget {
public:
    static constexpr QRgb colours[4] = {0xffd03030, 0xff30a040, 0xff3050d0, 0xffe0b020};
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        const int w = width() / 2, h = height() / 2;
        painter.fillRect(0, 0, w, h, QColor::fromRgb(colours[0]));
        painter.fillRect(w, 0, width() - w, h, QColor::fromRgb(colours[1]));
        painter.fillRect(0, h, w, height() - h, QColor::fromRgb(colours[2]));
        painter.fillRect(w, h, width() - w, height() - h, QColor::fromRgb(colours[3]));
    }
};

// The surface's pages are faulted in before the window shows, or only after
// its first frame has painted (a slow worker), on the surface prepared or on
// one a resize replaced before the show: the window's surface holds its first
// frame whole either way, at the size it shows at.
TEST(SurfaceAhead, TheFirstFrameIsWholeWheneverItsPagesAreFaultedIn)
{
    struct Row {
        bool resized;     // between the preparation and the show
        bool faultsFirst; // before the show, else after the first paint
    };
    for (const Row row : {Row{false, true}, Row{false, false}, Row{true, true}, Row{true, false}}) {
        SCOPED_TRACE(::testing::Message() << "resized " << row.resized << " faults first " << row.faultsFirst);
        Quarters window;
        window.resize(320, 200);
        testing::HeldQueue queue;
        prepareSurfaceAhead(window, queue);
        ASSERT_EQ(queue.waiting(), 1u) << "nothing faults the surface in";
        if (row.resized) window.resize(360, 240);
        if (row.faultsFirst) queue.runAll();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(testing::runUntil([&] { return window.paints > 0; })) << "the window never painted";
        if (!row.faultsFirst) queue.runAll();
        const auto *surface = dynamic_cast<const QImage *>(window.backingStore()->paintDevice());
        ASSERT_TRUE(surface);
        const QImage shown = surface->copy();
        const double scale = shown.devicePixelRatio();
        EXPECT_EQ(shown.size(), window.size() * scale);
        const int w = shown.width(), h = shown.height();
        const QPoint places[4][2] = {{{1, 1}, {w / 2 - 2, h / 2 - 2}},
                                     {{w / 2 + 1, 1}, {w - 2, h / 2 - 2}},
                                     {{1, h / 2 + 1}, {w / 2 - 2, h - 2}},
                                     {{w / 2 + 1, h / 2 + 1}, {w - 2, h - 2}}};
        for (int quarter = 0; quarter < 4; ++quarter)
            for (const QPoint &place : places[quarter])
                EXPECT_EQ(shown.pixel(place), Quarters::colours[quarter]) << "quarter " << quarter << " at " << place.x() << "," << place.y();
    }
}

} // namespace
} // namespace tamb::shell
