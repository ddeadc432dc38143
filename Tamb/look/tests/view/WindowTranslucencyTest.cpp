#include "look/glass/WindowTranslucency.h"
#include "look/tests/view/FloatingWindowLooks.h"

#include "foundation/ProcessHandle.h"
#include "foundation/Spawn.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>

namespace tamb {
namespace {

// A private X server with no compositing manager, ended with the test.
class PrivateXServer {
public:
    PrivateXServer()
    {
        SpawnRequest request;
        request.executable = "Xvfb";
        request.arguments = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "64x64x24"};
        request.environment = currentEnvironment();
        request.stderrMode = SpawnRequest::Stdio::Null;
        auto spawned = spawnProcess(request);
        if (!spawned) return;
        m_process = ProcessHandle::open(spawned->pid(), ProcessHandle::Reaping::Here);
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        char c = 0;
        while (::read(spawned->stdoutDescriptor(), &c, 1) == 1 && c != '\n') number += c;
        if (!number.empty()) m_display = ":" + number;
    }
    ~PrivateXServer()
    {
        if (m_process) m_process->end(std::chrono::seconds(2));
    }
    const std::string &display() const { return m_display; }

private:
    std::shared_ptr<ProcessHandle> m_process;
    std::string m_display;
};

// The selection a compositing manager takes when it starts.
void claimCompositingSelection(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::string name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(connection, window, atom->atom, XCB_CURRENT_TIME);
    free(atom);
    // A round trip: the server has taken the claim before another client asks.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

TEST(WindowTranslucency, AskedOfTheXServersCompositingSelection)
{
    const PrivateXServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb starts";
    xcb_connection_t *app = xcb_connect(server.display().c_str(), nullptr);
    xcb_connection_t *compositor = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(app));
    ASSERT_FALSE(xcb_connection_has_error(compositor));
    EXPECT_FALSE(compositingManagerRunning(app, 0)) << "a bare X server composites nothing";
    claimCompositingSelection(compositor);
    EXPECT_TRUE(compositingManagerRunning(app, 0));
    EXPECT_FALSE(compositingManagerRunning(app, 1)) << "another screen's manager is another selection";
    xcb_disconnect(compositor); // the manager quits: its selection goes with it
    // The server ends the other client in its own time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (compositingManagerRunning(app, 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(compositingManagerRunning(app, 0));
    xcb_disconnect(app);
}

TEST(WindowTranslucency, OffscreenHasNone)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_FALSE(windowTranslucencyAvailable());
    setWindowTranslucencyForTesting(true);
    EXPECT_TRUE(windowTranslucencyAvailable());
    setWindowTranslucencyForTesting(std::nullopt);
    EXPECT_FALSE(windowTranslucencyAvailable());
}

// A popup drawn inside a rounded outline, as the app's floating windows are.
class RoundedPopup : public QWidget {
public:
    RoundedPopup() : QWidget(nullptr, Qt::Popup)
    {
        resize(120, 80);
        shapeFloatingWindow(*this, outline());
    }
    QPainterPath outline() const
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        return path;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 90, 160));
        painter.drawPath(outline());
    }
};

// With a compositing manager the corners are clear; without, the window is
// opaque and clipped to its outline: the same colour inside, the same round
// corners, and no clear pixel that the X server would show as black.
TEST(WindowTranslucency, FloatingWindowsAreOpaqueAndClippedWithoutACompositor)
{
    using testing::FloatingLook;
    const auto [glass, opaque] = testing::glassAndOpaque<FloatingLook>([] {
        RoundedPopup popup;
        popup.show();
        return FloatingLook{popup.testAttribute(Qt::WA_TranslucentBackground), popup.grab().toImage(), popup.mask()};
    });
    testing::expectTheCornerClearOrCutAway(glass, opaque);
    EXPECT_FALSE(opaque.mask.contains(QPoint(119, 79)));
    EXPECT_TRUE(opaque.mask.contains(QPoint(60, 40)));
    EXPECT_TRUE(opaque.mask.contains(QPoint(60, 0))) << "the straight edges reach the window's edge";
    for (const QPoint at : {QPoint(60, 40), QPoint(12, 40), QPoint(60, 3)}) {
        EXPECT_EQ(opaque.pixels.pixel(at), glass.pixels.pixel(at)) << at.x() << "," << at.y();
        EXPECT_EQ(qAlpha(opaque.pixels.pixel(at)), 255);
    }
    // Every pixel the opaque window keeps is opaque.
    for (int y = 0; y < opaque.pixels.height(); ++y) {
        for (int x = 0; x < opaque.pixels.width(); ++x) {
            if (opaque.mask.contains(QPoint(x, y))) {
                ASSERT_EQ(qAlpha(opaque.pixels.pixel(x, y)), 255) << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace tamb
