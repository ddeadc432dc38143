/*
 * Shows the frame meter's readings as a small coloured label in a window's title band. The
 * installer reads the setting, creates or deletes the label as a child of the band, and does so
 * again when the setting changes. The label starts its meter when shown and stops it when hidden,
 * and the meter calls back into render with each reading. Event filters on the band and on the
 * top-level window keep the label's place and the meter's paused state up to date.
 */
#include "shell/FrameMeterView.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"

#include <QtCore/QEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <cmath>

namespace tamb::shell {

namespace {

// 11 pixels, as the title band it sits in is sized in: in points the
// readout stood a third taller than the window's title beside it.
QFont overlayFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

double screenInterval(const QWidget &widget)
{
    const QScreen *screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    // A missing screen or a rate of 1 Hz or less falls back to 60 Hz; a 144 Hz screen gives about
    // 6.9 ms.
    return screen && screen->refreshRate() > 1 ? 1.0 / screen->refreshRate() : 1.0 / 60;
}

} // namespace

FrameMeterView::FrameMeterView(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("frameMeter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(overlayFont());
    setFocusPolicy(Qt::NoFocus);
    m_meter.onReading = [this](const FrameMeterReading &reading) { render(reading); };
    // Gives the label its text and colour before the meter has delivered a reading.
    render(FrameMeterReading{});
    if (parent) parent->installEventFilter(this);
}

FrameMeterView::~FrameMeterView()
{
    // The callback holds a bare this, so it is cut before the members are destroyed.
    m_meter.onReading = nullptr;
    if (m_window) m_window->removeEventFilter(this);
}

int FrameMeterView::preferredWidth()
{
    // Measured once, from a reading with three-digit values, so the label keeps its width as the
    // numbers change.
    static const int width = [] {
        FrameMeterReading widest;
        widest.frames = 1;
        widest.dropped = 999;
        widest.busyMs = 999;
        widest.fps = 999;
        return int(std::ceil(QFontMetricsF(overlayFont()).horizontalAdvance(QString::fromStdString(widest.summary())))) + 1;
    }();
    return width;
}

QColor FrameMeterView::levelColor(int level, const QPalette &palette)
{
    if (level >= 2) return QColor(255, 59, 48);
    if (level == 1) return QColor(255, 149, 0);
    return palette.color(QPalette::PlaceholderText);
}

void FrameMeterView::render(const FrameMeterReading &reading)
{
    setText(QString::fromStdString(reading.summary()));
    QPalette colours = palette();
    // The level colour goes into WindowText while the calm colour is read from PlaceholderText, so
    // one render never tints the next.
    colours.setColor(QPalette::WindowText, levelColor(reading.level(), QLabel::palette()));
    setPalette(colours);
}

void FrameMeterView::followWindow()
{
    QWidget *top = window();
    // The top-level window can differ from one show to the next when the band is moved; the filter
    // moves along with it.
    if (top == m_window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = top;
    if (m_window) m_window->installEventFilter(this);
}

void FrameMeterView::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    followWindow();
    m_meter.start(screenInterval(*this));
    // A show event can arrive while the window is minimised, so the paused state is set at once
    // rather than at the next window event.
    m_meter.setPaused(m_window && (m_window->isMinimized() || !m_window->isVisible()));
}

void FrameMeterView::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    m_meter.stop();
}

bool FrameMeterView::eventFilter(QObject *watched, QEvent *event)
{
    // At the right end of the band, 49 points in, whatever its width.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->width() - preferredWidth() - 49, 0, preferredWidth(), parentWidget()->height());
    if (watched == m_window && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide || event->type() == QEvent::Show))
        m_meter.setPaused(m_window->isMinimized() || !m_window->isVisible());
    return QLabel::eventFilter(watched, event);
}

FrameMeterInstaller::FrameMeterInstaller(QWidget *titleBand, DefaultsStore &defaults)
    : m_band(titleBand), m_defaults(defaults), m_self(std::make_shared<FrameMeterInstaller *>(this))
{
    apply();
    std::weak_ptr<FrameMeterInstaller *> weak = m_self;
    m_changes = m_defaults.observeChanges([weak](const std::string &key) {
        if (key != FrameMeter::defaultsKey) return;
        // On the main queue, whichever thread wrote the setting.
        mainQueue().async([weak] {
            if (auto strong = weak.lock(); strong && *strong) (*strong)->apply();
        });
    });
}

FrameMeterInstaller::~FrameMeterInstaller() { *m_self = nullptr; }

FrameMeterView *FrameMeterInstaller::view() const
{
    // The band owns the label, so it is looked up each time instead of being kept as a pointer
    // that could go stale.
    return m_band ? m_band->findChild<FrameMeterView *>(QStringLiteral("frameMeter"), Qt::FindDirectChildrenOnly) : nullptr;
}

void FrameMeterInstaller::apply()
{
    if (!m_band) return;
    FrameMeterView *shown = view();
    if (!m_defaults.boolean(FrameMeter::defaultsKey, false)) {
        delete shown;
        return;
    }
    if (!shown) shown = new FrameMeterView(m_band);
    const int width = FrameMeterView::preferredWidth();
    // A band 900 wide with a readout 200 wide puts the left edge at 651. The filter repeats this
    // sum on later resizes.
    shown->setGeometry(m_band->width() - width - 49, 0, width, m_band->height());
    shown->raise();
    shown->show();
}

} // namespace tamb::shell
