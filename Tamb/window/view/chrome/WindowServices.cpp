/*
 * Three independent services share this code: an application event filter that logs window moves
 * and resizes, another that sets scroll bar steps just before a wheel event reaches its receiver,
 * and the reaction to a double click on the title band. Both filters return false, so no event is
 * swallowed. Each installer keeps its one object in a function static, parents it to qApp and
 * answers without doing anything while there is no application object, so a call made too early
 * can be repeated later.
 */
#include "window/view/chrome/WindowServices.h"

#include "foundation/DefaultsStore.h"
#include "foundation/StatesItsLineHeight.h"
#include "foundation/view/ObjectKinds.h"
#include "window/PaneGeometry.h"
#include "window/chrome/WindowFrameLog.h"

#include "WordloomTextView/textview/TextView.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <cmath>
#include <ctime>

namespace tamb {

namespace {

// Reads the monotonic clock, so a change of the wall time cannot reorder log entries. 12 s and
// 500000000 ns give 12.5.
double uptimeSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

WindowFrameLog::Rect rectOf(const QRect &rect) { return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())}; }

// Watches the top-level windows' moves and resizes for the log.
class FrameLogWatcher final : public QObject {
public:
    explicit FrameLogWatcher(std::unique_ptr<WindowFrameLog> log) : m_log(std::move(log)) {}
    WindowFrameLog &log() { return *m_log; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Move && type != QEvent::Resize) return false;
        // The web engine's render items pass here too.
        QWidget *widget = asWidget(watched);
        // Child widgets move and resize during ordinary layout; only visible top-level windows get
        // past this test.
        if (!widget || !widget->isWindow() || !widget->isVisible()) return false;
        WindowFrameLog::Entry entry;
        entry.t = uptimeSeconds();
        // A widget has no window handle until its native window exists; 0 stands for that case.
        entry.window = widget->windowHandle() ? int64_t(widget->windowHandle()->winId()) : 0;
        // The frame includes the window manager's decorations, while the available geometry below
        // leaves out panels and docks.
        entry.frame = rectOf(widget->frameGeometry());
        QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
        if (screen) entry.visibleFrame = rectOf(screen->availableGeometry());
        entry.miniaturized = widget->isMinimized();
        entry.zoomed = widget->isMaximized();
        // Any held button counts as dragging, wherever the pointer is.
        entry.dragging = QGuiApplication::mouseButtons() != Qt::NoButton;
        entry.note = type == QEvent::Move ? "MoveNotification" : "ResizeNotification";
        // The call stack is of use when no button is held, since it can then show which code moved
        // the window. During a drag the stack stays empty and the many events skip the capture.
        if (!entry.dragging) entry.stack = WindowFrameLog::captureStack();
        m_log->record(std::move(entry));
        return false;
    }

private:
    std::unique_ptr<WindowFrameLog> m_log;
};

class WheelMonitor final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel) return false;
        // The filter runs before the receiver handles the event, so the new step already applies
        // to this very notch.
        if (QWidget *widget = asWidget(watched)) adjustWheelLineScroll(*static_cast<QWheelEvent *>(event), widget);
        return false;
    }
};

} // namespace

void performTitleBarDoubleClick(QWidget *window)
{
    // In full screen there is nothing to maximize or restore: the window
    // stays as it is, whatever the desktop's setting.
    if (!window || window->isFullScreen()) return;
    // The first double click that gets this far runs gsettings and blocks for up to 500 ms, plus
    // 100 ms if the process has to be killed. Later ones reuse the stored answer, so a changed
    // desktop setting takes effect only after a restart. A missing tool or a timeout gives an
    // empty string, which falls through to maximize or restore.
    static const QString action = [] {
        const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        if (gsettings.isEmpty()) return QString();
        QProcess query;
        query.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.wm.preferences"),
                                QStringLiteral("action-double-click-titlebar")});
        if (!query.waitForFinished(500)) {
            query.kill();
            query.waitForFinished(100);
            return QString();
        }
        // gsettings prints a string value in single quotes with a line break after it: 'minimize'
        // becomes minimize, ready for the plain comparisons below.
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed().remove(QLatin1Char('\''));
    }();
    if (action == QLatin1String("none")) return;
    if (action == QLatin1String("minimize")) {
        window->showMinimized();
        return;
    }
    if (action == QLatin1String("lower")) {
        window->lower();
        return;
    }
    // Every other value ends up here, the empty one included.
    window->isMaximized() ? window->showNormal() : window->showMaximized();
}

WindowFrameLog *installWindowFrameLog(DefaultsStore &defaults)
{
    static FrameLogWatcher *watcher = nullptr;
    // Once installed, the same log is returned without reading the flag again.
    if (watcher || !qApp) return watcher ? &watcher->log() : nullptr;
    if (!defaults.boolean("windowFrameLog", false)) return nullptr;
    watcher = new FrameLogWatcher(std::make_unique<WindowFrameLog>(WindowFrameLog::defaultFolder()));
    watcher->setParent(qApp);
    // A filter on the application object sees the events of every object in the main thread, so
    // windows opened later are covered too.
    qApp->installEventFilter(watcher);
    return &watcher->log();
}

void installWheelMonitor()
{
    static WheelMonitor *monitor = nullptr;
    if (monitor || !qApp) return;
    monitor = new WheelMonitor;
    monitor->setParent(qApp);
    qApp->installEventFilter(monitor);
}

// The cases run from specific to general: a view that states its own line height is believed even
// if it is also one of the Qt classes tested further down.
double documentLineHeight(const QWidget *view)
{
    if (!view) return 16;
    double height = 16;
    if (const auto *stated = dynamic_cast<const StatesItsLineHeight *>(view)) {
        height = stated->scrollingLineHeight();
    } else if (const auto *editor = dynamic_cast<const wordloom::TextView *>(view)) {
        // The editor's line: its layout's estimate (0 without a layout).
        height = const_cast<wordloom::TextView *>(editor)->estimatedLineHeight();
    } else if (const auto *text = qobject_cast<const QTextEdit *>(view)) {
        height = QFontMetricsF(text->font()).lineSpacing();
    } else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(view)) {
        height = QFontMetricsF(plain->font()).lineSpacing();
    } else if (const auto *items = qobject_cast<const QAbstractItemView *>(view)) {
        // Without a model or a first row the size hint is -1, which the last line turns into 16.
        height = items->sizeHintForRow(0);
    }
    return height > 0 ? height : 16;
}

void adjustWheelLineScroll(QWheelEvent &event, QWidget *receiver)
{
    // A touchpad's precise deltas scroll by themselves.
    if (!event.pixelDelta().isNull() || !receiver) return;
    QAbstractScrollArea *area = nullptr;
    // The receiver is usually a viewport or something inside it, so the climb through the parents
    // stops at the nearest enclosing scroll area.
    for (QWidget *view = receiver; view && !area; view = view->parentWidget()) area = qobject_cast<QAbstractScrollArea *>(view);
    if (!area) return;
    const double line = documentLineHeight(area);
    // At least 1, since the value is a divisor below.
    const int lines = std::max(1, QApplication::wheelScrollLines());
    const int step = std::max(1, int(std::lround(3 * line / lines)));
    area->verticalScrollBar()->setSingleStep(step);
    area->horizontalScrollBar()->setSingleStep(step);
}

} // namespace tamb
