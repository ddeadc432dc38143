/*
 * Paints a narrow ruler of ticks above a scroll bar, each placed by a fraction of the height. Git
 * changes, occurrences, find matches and diagnostics become a list of ticks, which is rendered
 * into a cached image; caret ticks are painted over it directly. Setters rebuild the list and mark
 * only the places where ticks differ, while a theme change drops the cache whole. Carets have a
 * target list and a displayed list, and the displayed one either snaps to the target or is stepped
 * towards it by a timer. Each paint remembers whether anything was drawn, so a later change knows
 * when the entire ruler has to appear or vanish.
 */
#include "editor/view/OverviewMarksView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/ColourAlpha.h"

#include "WordloomTextView/textview/TextView.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

namespace tamb {

namespace {

constexpr double kTickCorner = 1;
constexpr double kTickHeight = 2.5;
// About 60 steps a second. The step itself uses the measured time, so a late timer changes the
// smoothness and not the speed.
constexpr int kGlideFrameMilliseconds = 16;

double clamp01(double fraction)
{
    // NaN and infinities become 0. A plain clamp would let NaN through, and turning it into an
    // integer row is undefined.
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

void fillTick(QPainter &painter, const QRectF &rect, const QColor &color)
{
    QPainterPath path;
    path.addRoundedRect(rect, kTickCorner, kTickCorner);
    painter.fillPath(path, color);
}

qint64 monotonicMilliseconds()
{
    // Started by the first call and kept for the whole run, so only differences between two
    // readings mean anything.
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

// Where a caret's tick is drawn: on a whole device pixel of its fraction.
QRectF caretTickRect(const QWidget &ruler, double fraction)
{
    const double scale = ruler.window() ? ruler.devicePixelRatioF() : 2.0;
    // Rounded in device pixels and scaled back, so nearby fractions share one exact position. With
    // scale 2, height 301 and fraction 0.25, 150.5 rounds to 151, which gives y 75.5 and a top of
    // 74.25, the tick being centred on y.
    const double y = std::round(scale * ruler.height() * clamp01(fraction)) / scale;
    return QRectF(ruler.width() - 12, y - 1.25, OverviewMarksView::tickWidth, kTickHeight);
}

} // namespace

OverviewMarksView::OverviewMarksView(QWidget *parent) : QWidget(parent)
{
    // Clicks go through to the scroll bar beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_glideTimer = new QTimer(this);
    m_glideTimer->setInterval(kGlideFrameMilliseconds);
    connect(m_glideTimer, &QTimer::timeout, this, [this] {
        // Measures the real time since the last step, as the timer may fire late.
        const qint64 now = monotonicMilliseconds();
        const double dt = double(now - m_lastFrame) / 1000.0;
        m_lastFrame = now;
        stepCaretGlide(dt);
    });
}

OverviewMarksView::~OverviewMarksView()
{
    stopCaretGlide();
}

// --- Data ---

void OverviewMarksView::dropLane()
{
    // Forgets the ticks as well as the image. The empty tick size differs from that of a shown
    // ruler, so renderLane computes the ticks anew at the next paint.
    m_laneImage = QImage();
    m_laneSize = QSize();
    m_laneTicks.clear();
    m_laneTicksSize = QSize();
    update();
}

// A key moves the marks' fractions a little (a Return adds a line to the
// whole): only ticks that land on other pixels are drawn again, and only
// where they were and are, so the scroll bar and the window under the
// ruler are not drawn again for every key.
void OverviewMarksView::laneMarksChanged()
{
    // The stored ticks were made for another size, or not made yet, so there is nothing to compare
    // with and everything is redrawn.
    if (m_laneTicksSize != size()) {
        dropLane();
        return;
    }
    std::vector<LaneTick> ticks = laneTicks();
    if (ticks == m_laneTicks)
        return;
    QRegion changed;
    // The ruler goes from empty to drawn or back, which affects the carets too, so the whole area
    // is marked.
    if (m_drewSomething != hasSomethingToDraw()) {
        changed = rect();
    } else {
        // Orders ticks by place and then colour. Both lists must be sorted by this same order for
        // the symmetric difference to find the ticks that are in only one of them; a tick that
        // changes colour shows up as two.
        const auto before = [](const LaneTick &a, const LaneTick &b) {
            return std::make_tuple(a.rect.top(), a.rect.left(), a.rect.height(), a.rect.width(), a.color.rgba64()) <
                   std::make_tuple(b.rect.top(), b.rect.left(), b.rect.height(), b.rect.width(), b.color.rgba64());
        };
        std::vector<LaneTick> was = m_laneTicks, is = ticks, moved;
        std::sort(was.begin(), was.end(), before);
        std::sort(is.begin(), is.end(), before);
        std::set_symmetric_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(moved), before);
        // Grown by a pixel on each side to cover antialiased edges.
        for (const LaneTick &tick : moved)
            changed += tick.rect.toAlignedRect().adjusted(-1, -1, 1, 1);
        // The same ticks in another order blend otherwise where they overlap.
        if (changed.isEmpty())
            changed = rect();
    }
    // Only the image is dropped. The new ticks are kept along with their unchanged size, so
    // renderLane draws them without computing them again.
    m_laneImage = QImage();
    m_laneSize = QSize();
    m_laneTicks = std::move(ticks);
    update(changed);
}

void OverviewMarksView::setDark(bool dark)
{
    // The theme changes the colours and not the places of ticks, carets included, so a comparison
    // by place would save nothing.
    if (storeIfChanged(m_dark, dark))
        dropLane();
}

void OverviewMarksView::setMarks(const std::vector<Mark> &marks)
{
    if (storeIfChanged(m_marks, marks))
        laneMarksChanged();
}

void OverviewMarksView::setFindMarks(const std::vector<double> &marks)
{
    if (storeIfChanged(m_findMarks, marks))
        laneMarksChanged();
}

void OverviewMarksView::setFindCurrent(std::optional<double> current)
{
    if (storeIfChanged(m_findCurrent, current))
        laneMarksChanged();
}

void OverviewMarksView::setOccurrenceMarks(const std::vector<double> &marks)
{
    if (storeIfChanged(m_occurrenceMarks, marks))
        laneMarksChanged();
}

void OverviewMarksView::setGitMarks(const std::vector<GitMark> &marks)
{
    if (storeIfChanged(m_gitMarks, marks))
        laneMarksChanged();
}

void OverviewMarksView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        dropLane();
}

// --- Caret marks ---

bool OverviewMarksView::isGliding() const
{
    return m_glideTimer->isActive();
}

void OverviewMarksView::setCaretMarks(const std::vector<double> &marks)
{
    // Gliding pairs old and new carets by index, so it needs equal counts. When carets are added
    // or removed, or gliding is off, the marks snap.
    if (caretMarksGlide && !marks.empty() && marks.size() == m_displayedCaretMarks.size()) {
        if (!storeIfChanged(m_caretMarks, marks)) return;
        startCaretGlide();
        return;
    }
    m_caretMarks = marks;
    stopCaretGlide();
    if (m_displayedCaretMarks == m_caretMarks)
        return;
    // A key moves the caret's fraction a little (a Return adds a line
    // below it and to the whole): only ticks that land on other pixels are
    // drawn again, and only where they were and are, so the scroll bar
    // under the ruler is not drawn again for every key.
    QRegion changed;
    // Compares the rounded tops and not the fractions. At height 600 and scale 2, 0.5 and 0.5003
    // both give y 300, so nothing is redrawn, though the new fractions are still stored.
    std::set<double> before, after;
    for (const double fraction : m_displayedCaretMarks)
        before.insert(caretTickRect(*this, fraction).top());
    for (const double fraction : m_caretMarks)
        after.insert(caretTickRect(*this, fraction).top());
    if (m_drewSomething != hasSomethingToDraw()) {
        changed = rect();
    } else if (before != after) {
        for (const double fraction : m_displayedCaretMarks)
            changed += caretTickRect(*this, fraction).toAlignedRect().adjusted(-1, -1, 1, 1);
        for (const double fraction : m_caretMarks)
            changed += caretTickRect(*this, fraction).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    m_displayedCaretMarks = m_caretMarks;
    if (!changed.isEmpty())
        update(changed);
}

void OverviewMarksView::startCaretGlide()
{
    // Only in a window that shows it; without one the marks snap on the
    // next change that does not glide.
    if (m_glideTimer->isActive() || !isVisible())
        return;
    // Set one frame back, so the first step already covers a frame's time instead of almost none.
    m_lastFrame = monotonicMilliseconds() - kGlideFrameMilliseconds;
    m_glideTimer->start();
}

void OverviewMarksView::stopCaretGlide()
{
    if (m_glideTimer)
        m_glideTimer->stop();
}

void OverviewMarksView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopCaretGlide();
}

bool OverviewMarksView::stepCaretGlide(double dt)
{
    // Without matching lists the index pairing fails, so the glide ends here.
    if (m_caretMarks.empty() || m_caretMarks.size() != m_displayedCaretMarks.size()) {
        stopCaretGlide();
        return false;
    }
    // A floor on the step, so that two timer events in quick succession still make progress.
    dt = std::max(dt, 1.0 / 240.0);
    // The share of the distance that remains after dt. At 1/60 s it is 0.76, so 24% is covered; at
    // 1/30 s it is 0.76 squared, about 0.58, the same as two shorter steps.
    const double k = std::pow(0.76, dt * 60);
    const double h = std::max(double(height()), 1.0);
    bool moved = false;
    for (std::size_t i = 0; i < m_caretMarks.size(); ++i) {
        const double target = m_caretMarks[i];
        double &shown = m_displayedCaretMarks[i];
        // Less than half a pixel away, the tick lands exactly on its target. Without this the
        // shrinking steps would never arrive and the timer would keep running.
        if (h * std::abs(target - shown) < 0.5) {
            shown = target;
        } else {
            shown += (1 - k) * (target - shown);
            moved = true;
        }
    }
    // Also needed on the last step, which puts the ticks on their targets before the timer stops.
    update();
    if (!moved)
        stopCaretGlide();
    return moved;
}

// --- Geometry and colours ---

int OverviewMarksView::rowFor(double fraction, double height)
{
    // Rounds down to a row, so marks that fall into the same row can be merged into one tick. The
    // result is never negative, which laneTicks relies on for its -1.
    return int(height * clamp01(fraction) / tickHeight);
}

QColor OverviewMarksView::changeColor(GitHunk::Kind kind, bool dark)
{
    QColor base;
    double brightness = 1;
    switch (kind) {
    case GitHunk::Kind::Added:
        base = dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
        brightness = dark ? 0.66 : 0.86;
        break;
    case GitHunk::Kind::Modified:
        base = dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
        brightness = dark ? 0.72 : 0.94;
        break;
    case GitHunk::Kind::Deleted:
        base = dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
        brightness = dark ? 0.70 : 0.88;
        break;
    }
    // The light theme mutes the saturation to 65%, and both themes lower the brightness, in HSV so
    // that the hue stays. For an added line in the dark theme, the value 209/255, about 0.82,
    // becomes about 0.54.
    const double saturation = dark ? 1.0 : 0.65;
    const QColor hsv = base.toHsv();
    return QColor::fromHsvF(hsv.hsvHueF(), float(std::min(1.0, hsv.hsvSaturationF() * saturation)),
                            float(std::min(1.0, hsv.valueF() * brightness)), hsv.alphaF())
        .toRgb();
}

bool OverviewMarksView::hasSomethingToDraw() const
{
    if (!scrollView)
        return false;
    double overflow = 0;
    // A text view is measured by its document against its viewport, any other scroll area by its
    // scroll bar's range. If the content fits, with half a unit of tolerance, no ruler is shown.
    if (auto *text = dynamic_cast<wordloom::TextView *>(scrollView.data()))
        overflow = text->documentSize().height() - text->viewport()->height();
    else
        overflow = scrollView->verticalScrollBar()->maximum();
    if (overflow <= 0.5)
        return false;
    return !m_marks.empty() || !m_findMarks.empty() || !m_caretMarks.empty() || !m_occurrenceMarks.empty() || !m_gitMarks.empty();
}

// --- The lane image ---

std::vector<OverviewMarksView::LaneTick> OverviewMarksView::laneTicks() const
{
    // The order of this list is the order of painting, so later groups lie over earlier ones and
    // diagnostics end up on top.
    std::vector<LaneTick> ticks;
    if (size().isEmpty())
        return ticks;
    const double h = height();
    const double w = width();
    const double tickX = w - rightInset - tickWidth;
    auto tickAt = [&](int row) { return QRectF(tickX, tickHeight * row, tickWidth, kTickHeight); };

    // 1. Git runs: identical runs counted, distinct ones in first-seen order.
    std::vector<std::tuple<GitHunk::Kind, int, int>> runs;
    std::map<std::tuple<GitHunk::Kind, int, int>, int> counts;
    for (const GitMark &mark : m_gitMarks) {
        const auto run = std::make_tuple(mark.kind, rowFor(mark.start, h), rowFor(mark.end, h));
        if (counts[run]++ == 0)
            runs.push_back(run);
    }
    std::map<std::pair<GitHunk::Kind, int>, QColor> colors;
    for (const auto &run : runs) {
        const auto [kind, from, to] = run;
        // Repeated runs become one stronger tick: opacity is 1 - 0.7^n, the result of laying n
        // ticks of 30% over each other. One gives 0.3, two give 0.51 and twelve about 0.99, beyond
        // which more would not be seen.
        const int strength = std::min(counts[run], 12);
        auto found = colors.find({kind, strength});
        if (found == colors.end())
            found = colors.emplace(std::make_pair(kind, strength), withAlpha(changeColor(kind, m_dark), 1 - std::pow(0.7, strength))).first;
        const double top = tickHeight * from;
        // Reaches from the top of the first row to the bottom of the last, and is at least one
        // tick high even if the end falls before the start.
        ticks.push_back({QRectF(w - 12, top, tickWidth, std::max(tickHeight * to + kTickHeight - top, kTickHeight)), found->second});
    }

    // 2. Occurrences.
    const QColor occurrence = m_dark ? withAlpha(Qt::white, 0.16) : withAlpha(Qt::black, 0.13);
    // Each row is kept once; several translucent ticks in one place would add up to a darker one.
    std::set<int> occurrenceRows;
    for (const double fraction : m_occurrenceMarks)
        occurrenceRows.insert(rowFor(fraction, h));
    for (const int row : occurrenceRows)
        ticks.push_back({tickAt(row), occurrence});

    // 3. Find matches, the current one at full strength.
    const QColor findBase = m_dark ? QColor::fromRgbF(0.36f, 0.60f, 0.98f) : QColor::fromRgbF(0.10f, 0.45f, 0.90f);
    std::set<int> findRows;
    for (const double fraction : m_findMarks)
        findRows.insert(rowFor(fraction, h));
    // -1: no current match (rows are never negative).
    const int currentRow = m_findCurrent ? rowFor(*m_findCurrent, h) : -1;
    for (const int row : findRows) {
        // The current match's row is left out here and drawn once below, where it appears even if
        // it is missing from the list of matches.
        if (row != currentRow)
            ticks.push_back({tickAt(row), withAlpha(findBase, 0.5)});
    }
    if (currentRow >= 0)
        ticks.push_back({tickAt(currentRow), findBase});

    // 4. Diagnostics: the highest severity of each row.
    std::map<int, Severity> severities;
    for (const Mark &mark : m_marks) {
        // An error replaces whatever the row held, and nothing replaces an error, so the order of
        // the marks does not matter. Any other severity gets the warning colour.
        const int row = rowFor(mark.fraction, h);
        auto found = severities.find(row);
        if (found == severities.end())
            severities.emplace(row, mark.severity);
        else if (mark.severity == Severity::error)
            found->second = Severity::error;
    }
    const QColor error = m_dark ? QColor::fromRgbF(1.0f, 0.27f, 0.23f) : QColor::fromRgbF(0.84f, 0.0f, 0.08f);
    const QColor warning = m_dark ? QColor::fromRgbF(1.0f, 0.84f, 0.04f) : QColor::fromRgbF(0.75f, 0.53f, 0.0f);
    for (const auto &[row, severity] : severities)
        ticks.push_back({tickAt(row), severity == Severity::error ? error : warning});
    return ticks;
}

void OverviewMarksView::renderLane()
{
    if (!m_laneImage.isNull() && m_laneSize == size())
        return;
    m_laneImage = QImage();
    m_laneSize = QSize();
    // After laneMarksChanged the ticks already fit this size and are reused; they are computed
    // here after a resize or dropLane.
    if (m_laneTicksSize != size()) {
        m_laneTicks = laneTicks();
        m_laneTicksSize = size();
    }
    if (size().isEmpty() || m_laneTicks.empty())
        return;
    const double ratio = devicePixelRatioF();
    // Allocated in device pixels, while the ratio set on it lets the ticks be drawn in widget
    // units. A 14 by 300 ruler at ratio 2 gets a 28 by 600 image.
    QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const LaneTick &tick : m_laneTicks)
        fillTick(painter, tick.rect, tick.color);
    painter.end();
    m_laneImage = image;
    m_laneSize = size();
}

void OverviewMarksView::paintEvent(QPaintEvent *)
{
    // Recorded before the early return, so an empty paint is remembered too and the first mark
    // that arrives later redraws the whole ruler.
    m_drewSomething = hasSomethingToDraw();
    if (!m_drewSomething)
        return;
    renderLane();
    QPainter painter(this);
    if (!m_laneImage.isNull())
        painter.drawImage(QPointF(0, 0), m_laneImage);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor caret = m_dark ? withAlpha(Qt::white, 0.40) : withAlpha(Qt::black, 0.25);
    // Carets that round to the same pixel are painted once, since stacked translucent ticks would
    // look darker.
    std::set<double> drawn;
    for (const double fraction : m_displayedCaretMarks) {
        const QRectF tick = caretTickRect(*this, fraction);
        if (!drawn.insert(tick.top()).second)
            continue;
        fillTick(painter, tick, caret);
    }
}

} // namespace tamb
