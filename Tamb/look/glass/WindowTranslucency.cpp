/*
 * Answers whether top-level windows can be see-through and applies the answer to a floating
 * window. A test override is asked first, then the platform name, and on X11 the owner of a
 * selection on the default screen. The window's attribute is settled before its native window
 * exists; later calls follow that choice and just renew or drop the mask.
 */
#include "look/glass/WindowTranslucency.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tamb {

namespace {

std::optional<bool> &forcedTranslucency()
{
    static std::optional<bool> forced;
    return forced;
}

// The screen of $DISPLAY (":0.1" is screen 1); 0 when it names none.
int defaultScreenNumber()
{
    const char *display = std::getenv("DISPLAY");
    if (!display) return 0;
    const std::string name(display);
    // The dot is sought after the last colon, so one in the host name does not count: `a.b:0.1`
    // gives 1.
    const size_t colon = name.rfind(':');
    const size_t dot = name.find('.', colon == std::string::npos ? 0 : colon);
    if (dot == std::string::npos) return 0;
    return std::atoi(name.c_str() + dot + 1);
}

} // namespace

bool compositingManagerRunning(xcb_connection_t *connection, int screen)
{
    if (!connection || xcb_connection_has_error(connection)) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // xcb hands out replies from malloc, hence free as the deleter; each reply call blocks until
    // the server answers, and a failed one is null.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.data()), nullptr),
        &std::free);
    // Only if it exists: a selection nobody ever named has no owner.
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

bool windowTranslucencyAvailable()
{
    if (forcedTranslucency()) return *forcedTranslucency();
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) return true;
    if (platform != QLatin1String("xcb")) return false;
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && compositingManagerRunning(x11->connection(), defaultScreenNumber());
}

void setWindowTranslucencyForTesting(std::optional<bool> available)
{
    forcedTranslucency() = available;
}

void shapeFloatingWindow(QWidget &window, const QPainterPath &outline)
{
    // Decided before the window exists: its visual is chosen when it is
    // made.
    if (!window.testAttribute(Qt::WA_WState_Created))
        window.setAttribute(Qt::WA_TranslucentBackground, windowTranslucencyAvailable());
    if (window.testAttribute(Qt::WA_TranslucentBackground)) {
        window.clearMask();
        return;
    }
    // The polygon is rounded to whole pixels and a mask is on or off for each, so this outline has
    // hard edges.
    window.setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

} // namespace tamb
