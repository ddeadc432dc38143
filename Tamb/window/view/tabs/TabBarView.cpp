/*
 * Draws one pane's tab bar and turns mouse, wheel and drag events into calls on its controller.
 * Changes in the pane, its tabs, the model or the controller lead to rebuildItems, which collects
 * the tabs and passes on to placeItems; that works out slots, overflow and scroll, and hands the
 * slot frames to the geometry the controller reads. Every item has a slot position and a shown
 * one, and tick moves the shown one towards the slot until paintEvent has nothing left to animate.
 * A press stays undecided in `m_press` until it proves to be a click, a reorder or a tear-out.
 */
#include "window/view/tabs/TabBarView.h"
#include "foundation/ChangedField.h"
#include "foundation/DecimalText.h"
#include "foundation/view/ColourAlpha.h"

#include "foundation/view/LiveInkClock.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/PageTint.h"
#include "foundation/PerfLog.h"
#include "foundation/panes/TabTransfer.h"
#include "window/tabs/TabBarRules.h"
#include "foundation/view/CursorArbiter.h"
#include "window/view/chrome/FrameTicker.h"
#include "look/fades/TitleFade.h"
#include "window/view/panes/SplitZoneDrop.h"
#include "window/view/root/PaneHostView.h"
#include "look/palette/WindowCanvas.h"
#include "workspace/AppModel.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <cmath>
#include <cstdio>

namespace tamb {

namespace Rules = TabBarRules;

namespace {

// Row positions start at 0; adding this inset and subtracting the scroll turns them into bar
// coordinates. Layout, painting and hit tests all use the same sum and must stay in step.
constexpr double kLeading = TabBarGeometry::leadingInset;
constexpr double kTrailing = TabBarGeometry::trailingInset;
constexpr double kTop = Rules::rowTopPadding;
// The slide spring settles in about its response time.
constexpr double kSlideTau = Rules::slideDuration / 4;

// The tab row's viewport, as the geometry drives it. Holds the bar weakly:
// once the bar is gone the clip reports nothing to scroll.
class BarClip final : public TabRowClip {
public:
    explicit BarClip(TabBarView *bar) : m_bar(bar) {}
    double offset() const override { return m_bar ? m_bar->scrollOffset() : 0; }
    double visibleWidth() const override { return m_bar ? m_bar->visibleWidth() : 0; }
    std::optional<double> contentWidth() const override
    {
        // The row scrolls only in the scrolling layout.
        if (!m_bar || !m_bar->isOverflow()) return std::nullopt;
        return m_bar->documentWidth();
    }
    void scrollTo(double offset) override
    {
        if (m_bar) m_bar->scrollTo(offset);
    }

private:
    QPointer<TabBarView> m_bar;
};

// A scrim band: a horizontal ramp of `colour` (stops of alpha), faded out
// over its top and bottom 6 points.
void paintScrim(QPainter &painter, const QRectF &rect, const QColor &colour,
                const std::vector<std::pair<double, double>> &stops)
{
    // Avoids building an empty image.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // The band is built in device pixels to stay sharp on a dense screen: 30.5 points at scale 2
    // make 61 pixels. Fractions are rounded up so the band covers the whole rectangle.
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage band(QSize(int(std::ceil(rect.width() * scale)), int(std::ceil(rect.height() * scale))),
                QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(scale);
    band.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the band is drawn, as an image should not be
        // read while a painter is still active on it.
        QPainter inner(&band);
        QLinearGradient ramp(0, 0, rect.width(), 0);
        for (const auto &[at, alpha] : stops) ramp.setColorAt(at, withAlpha(colour, alpha));
        inner.fillRect(QRectF(0, 0, rect.width(), rect.height()), ramp);
        // DestinationIn keeps the ramp's colour and multiplies its alpha by that of the vertical
        // fade. Filling in the default mode would paint black over the ramp.
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, rect.height());
        fade.setColorAt(0, QColor(0, 0, 0, 0));
        // Stops are fractions of the height, so the 6 points hold for a band 40 points high: 0.15
        // × 40 = 6.
        fade.setColorAt(0.15, QColor(0, 0, 0, 255));
        fade.setColorAt(0.85, QColor(0, 0, 0, 255));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        inner.fillRect(QRectF(0, 0, rect.width(), rect.height()), fade);
    }
    painter.drawImage(rect.topLeft(), band);
}

bool copyModifierHeld(const AppModel *model)
{
    // A hook set on the model replaces the keyboard's state entirely.
    if (model && model->hooks.copyModifierHeld) return model->hooks.copyModifierHeld();
    return copyModifierKeysHeld();
}

unsigned sourceOperations(Qt::DropActions possible)
{
    unsigned operations = 0;
    if (possible & Qt::CopyAction) operations |= unsigned(DragOperation::Copy);
    if (possible & Qt::MoveAction) operations |= unsigned(DragOperation::Move);
    return operations;
}

} // namespace

namespace {
// Holds plain pointers, which stay valid because the constructor adds a bar and the destructor
// takes it out.
std::vector<TabBarView *> &liveBars()
{
    static std::vector<TabBarView *> bars;
    return bars;
}

// A step of a tab switch in the timing log: how long since the click at
// `start`, and when.
void logSwitchStep(const char *step, double start)
{
    // Times are in seconds and shown in milliseconds: 0.0125 s since the click reads as 12.50 ms.
    perfLog([&] {
        const double now = PerfLog::now();
        return std::string("[tabswitch] ") + step + " " + PerfLog::fixed((now - start) * 1000, 2) + " ms @" + PerfLog::fixed(now, 3);
    });
}
} // namespace

void TabBarView::refreshChatIcons()
{
    // A repaint is asked for directly because placeItems may find the row unchanged and skip it; a
    // chat's icon state is not part of the look it compares.
    for (TabBarView *bar : liveBars()) bar->update();
}

bool TabBarView::animatingIcons() const { return m_iconFrames->isActive() || LiveInkClock::shared().moves(this); }

TabBarView::TabBarView(std::shared_ptr<AppModel> model, std::shared_ptr<EditorPane> pane, Services services,
                       QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_pane(pane), m_services(std::move(services))
{
    // The defaults must be in place before the geometry is made here, and before rebuildItems
    // creates the title fades, since both take the clock from the services.
    if (!m_services.mediaTime) m_services.mediaTime = mediaTimeNow;
    if (!m_services.frameLinks) m_services.frameLinks = timerFrameLinks();
    m_geo = std::make_shared<TabBarGeometry>(m_services.mediaTime, m_services.frameLinks);
    m_controller = std::make_unique<TabBarController>(m_model, pane, m_geo, m_services.controller);
    // The bar holds the one lasting reference to the clip. The geometry is given a weak one in
    // placeItems, and an empty one while everything fits.
    m_clip = std::make_shared<BarClip>(this);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_NoSystemBackground);
    m_frameTimer = new QTimer(this);
    m_frameTimer->setTimerType(Qt::PreciseTimer);
    m_frameTimer->setInterval(16);
    connect(m_frameTimer, &QTimer::timeout, this, [this] { tick(); });
    // A working chat's icon moves: the bar paints about 30 times a second
    // while one shows.
    m_iconFrames = new QTimer(this);
    m_iconFrames->setInterval(33);
    connect(m_iconFrames, &QTimer::timeout, this, [this] { update(); });
    liveBars().push_back(this);
    m_edgeTimer = new QTimer(this);
    m_edgeTimer->setTimerType(Qt::PreciseTimer);
    m_edgeTimer->setInterval(1000 / 60);
    // A pointer held still at the bar's edge sends no move events. This timer repeats the last
    // position, so the row keeps scrolling and the dragged tab keeps changing places.
    connect(m_edgeTimer, &QTimer::timeout, this, [this] {
        if (!m_press || !m_press->dragging) return;
        const QPointF at = m_press->last ? *m_press->last : mapFromGlobal(QCursor::pos().toPointF());
        edgeScroll(at);
        m_controller->dragChange(at.x() - m_press->start.x());
    });
    m_controllerChanged = m_controller->changed.connect([this](bool slide) { rebuildItems(slide); });
    m_rampsA = m_geo->scrimRampChanged.connect([this] { update(); });
    m_rampsB = m_geo->leadingScrimRampChanged.connect([this] { update(); });
    watchModel();
    // Recorded before the first layout, so that the tabs and the reveal request already there
    // don't count as new.
    m_knownTabCount = pane->tabs().size();
    m_knownRevealRequest = pane->revealActiveRequest;
    rebuildItems(false);
}

TabBarView::~TabBarView()
{
    // Done first, so refreshChatIcons can no longer reach a bar that is being torn down.
    std::erase(liveBars(), this);
    // Disconnected before the hooks go, so a late signal from the controller can't start a layout
    // during destruction.
    m_controllerChanged.reset();
    m_controller->removeHooks();
}

void TabBarView::watchModel()
{
    const std::shared_ptr<EditorPane> pane = m_pane.lock();
    if (!pane) return;
    const auto rowChanged = [this] {
        const std::shared_ptr<EditorPane> current = m_pane.lock();
        if (!current) return;
        // New tabs bring themselves into view; closing arms nothing.
        const size_t count = current->tabs().size();
        // The old count is compared before it is updated. Going from 3 tabs to 4 reveals the
        // active one, from 4 to 3 does not; a swap that keeps the count doesn't either.
        if (count > m_knownTabCount && m_overflow) armReveal();
        m_knownTabCount = count;
        // Connections are rebuilt from the current tabs, which drops those to tabs that have left
        // and adds those to new ones.
        m_tabConnections.clear();
        for (const auto &tab : current->tabs())
            m_tabConnections.push_back(tab->changed.connect([this] { rebuildItems(false); }));
        // Tabs glide to new places during a drag, a restore or a settling drop. Otherwise, as when
        // a tab is opened or closed, they jump.
        const bool slide = m_controller->dragID || m_controller->restoring || m_controller->dropSettling;
        rebuildItems(slide);
    };
    m_tabsChanged = pane->tabsChanged.connect(rowChanged);
    m_activeTabChanged = pane->activeTabChanged.connect([this] { rebuildItems(false); });
    m_documentChanged = pane->documentChanged.connect([this] { rebuildItems(false); });
    // Other model properties are ignored here, so changes to them cost this bar no layout.
    m_modelChanged = m_model->changed.connect([this](AppModel::Property property) {
        switch (property) {
        case AppModel::Property::ActivePaneID:
        case AppModel::Property::Panes:
        case AppModel::Property::Layout:
            rebuildItems(false);
            break;
        default:
            break;
        }
    });
    // The handler above connects tabs when the list changes; the tabs present at the start need
    // connecting here.
    for (const auto &tab : pane->tabs())
        m_tabConnections.push_back(tab->changed.connect([this] { rebuildItems(false); }));
}

void TabBarView::setDarkOverride(std::optional<bool> dark)
{
    // Set again on each rebuild of the column (each key in the editor).
    if (storeIfChanged(m_darkOverride, dark)) update();
}

bool TabBarView::dark() const { return m_darkOverride.value_or(isDarkScheme(*this)); }

bool TabBarView::keyWindow() const
{
    if (m_services.keyWindow) return m_services.keyWindow();
    return isActiveWindow();
}

TabCapsule::Scheme TabBarView::scheme() const
{
    TabCapsule::Scheme scheme;
    scheme.dark = dark();
    scheme.keyWindow = keyWindow();
    scheme.label = EditorPalette::resolvedLabelColor(scheme.dark);
    scheme.background = scheme.dark ? QColor(40, 40, 44) : QColor(246, 246, 248);
    return scheme;
}

// The scrims must blend into what lies behind the bar. A web page gives that colour when both its
// theme and its background are known and a backdrop comes of them; in other cases the editor's
// background is used.
QColor TabBarView::scrimBackground() const
{
    const bool isDark = dark();
    const QColor background = EditorPalette::background(isDark);
    const RGBColor canvas{background.redF(), background.greenF(), background.blueF(), 1};
    if (const std::shared_ptr<EditorPane> pane = m_pane.lock()) {
        const std::optional<RGBColor> theme = pane->activeWebPageThemeColor();
        const std::optional<RGBColor> page = pane->activeWebPageBackground();
        if (theme && page)
            if (const auto backdrop = PageTint::backdrop(theme, page, canvas, isDark))
                return QColor::fromRgbF(float(backdrop->fill.red), float(backdrop->fill.green), float(backdrop->fill.blue));
    }
    return background;
}

// Leaves out the leading inset alone. The trailing inset is counted as part of the scrolled
// content instead, as in the maximum scroll.
double TabBarView::visibleWidth() const { return std::max(0.0, double(width()) - kLeading); }

// ---- Layout ----

void TabBarView::rebuildItems(bool slide)
{
    const std::shared_ptr<EditorPane> pane = m_pane.lock();
    if (!pane) return;
    // Shown positions are carried over by tab ID, so a tab that is mid-slide goes on from where it
    // is drawn although the items are built anew.
    std::map<Uuid, double> shown;
    for (const Item &item : m_items) shown[item.tab->id] = item.shownX;
    std::vector<Item> items;
    for (const auto &tab : m_controller->visibleTabs()) {
        Item item;
        item.tab = tab;
        item.look = TabCapsule::lookOf(*m_model, *pane, *tab);
        item.width = TabCapsule::naturalWidth(item.look);
        const auto found = shown.find(tab->id);
        // NaN marks a tab that was not in the row before. placeItems puts such a tab straight into
        // its slot, as it has no earlier place to slide from.
        item.shownX = found == shown.end() ? std::nan("") : found->second;
        fadeFor(tab->id).setValue(item.look.title, item.look.untitled);
        items.push_back(std::move(item));
    }
    m_items = std::move(items);
    // Checked against the pane's full list and not the visible one, so a torn-out tab keeps its
    // title fade until it comes back.
    std::erase_if(m_fades, [&](const auto &entry) {
        return std::none_of(pane->tabs().begin(), pane->tabs().end(), [&](const auto &tab) { return tab->id == entry.first; });
    });
    // Built from the pane's tabs too, so tearing one out doesn't by itself count as a new row.
    std::vector<Rules::SignatureItem> signature;
    for (const auto &tab : pane->tabs()) {
        const int kind = pane->contentKind(*tab);
        signature.push_back({tab->id, pane->tabTitle(*tab), kind == 1 ? "diff" : kind == 2 ? "preview" : ""});
    }
    const std::string newSignature = Rules::rowSignature(signature);
    if (newSignature != m_signature) {
        // A new title, order, tab or mode clears the hover.
        m_signature = newSignature;
        clearHover();
    }
    // The reveal triggers of the scrolling layout.
    if (pane->revealActiveRequest != m_knownRevealRequest) {
        // Remembered even when the row fits, so an old request doesn't trigger a scroll once the
        // row later overflows.
        m_knownRevealRequest = pane->revealActiveRequest;
        if (m_overflow) armReveal();
    }
    const std::shared_ptr<EditorTab> active = pane->activeTab();
    // The title of an active assistant tab can change its width and push it out of view, so a
    // change arms a reveal. For other kinds the text is empty, and switching between them arms
    // nothing here.
    const std::string assistantTitle = active && active->kind == TabKind::Assistant ? pane->tabTitle(*active) : "";
    if (assistantTitle != m_knownAssistantTitle) {
        m_knownAssistantTitle = assistantTitle;
        if (m_overflow) armReveal();
    }
    placeItems(slide);
}

void TabBarView::placeItems(bool slide)
{
    const std::optional<size_t> gap = m_controller->shownGap();
    double x = 0;
    m_gapX.reset();
    for (size_t i = 0; i < m_items.size(); ++i) {
        // The gap takes room like a tab. With widths of 100 and 80, a gap of 90 at index 1 and a
        // spacing of 6, the first tab is at 0, the gap at 106 and the second tab at 202.
        if (gap == i) {
            m_gapX = x;
            x += m_controller->crossGapWidth + Rules::tabSpacing;
        }
        m_items[i].rowX = x;
        x += m_items[i].width + Rules::tabSpacing;
    }
    // The loop can't reach a gap behind the last tab. In an empty row, index 0 is handled here as
    // well.
    if (gap && *gap >= m_items.size()) {
        m_gapX = x;
        x += m_controller->crossGapWidth + Rules::tabSpacing;
    }
    // Takes off the spacing added after the last element: 288 becomes 282 when the spacing is 6.
    m_rowWidth = x > 0 ? x - Rules::tabSpacing : 0;

    // The layout that fits, else the scrolling one; never a switch while a
    // drag is on.
    if (!m_controller->dragInProgress()) {
        // Leaves the layout as it was during a drag, since an opening gap could otherwise switch
        // it under the pointer.
        const bool overflow = m_rowWidth > visibleWidth();
        if (overflow != m_overflow) {
            m_overflow = overflow;
            if (m_overflow) armReveal();
        }
    }
    // An empty reference takes the clip away, so the geometry has nothing to scroll while the row
    // fits.
    m_geo->setClip(m_overflow ? std::weak_ptr<TabRowClip>(m_clip) : std::weak_ptr<TabRowClip>());
    const double maxScroll = std::max(0.0, m_rowWidth + kTrailing - visibleWidth());
    // Tabs may have closed or the bar may have grown, which would leave the old offset past the
    // end.
    m_scroll = m_overflow ? std::clamp(m_scroll, 0.0, maxScroll) : 0;

    // Frames use the slots and not the sliding positions, so drop and reorder targets don't waver
    // while the tabs are still moving.
    TabSlotFrames frames;
    for (const Item &item : m_items) frames[item.tab->id] = PaneRect{kLeading + item.rowX - m_scroll, kTop, item.width, Rules::Capsule::height};
    if (m_overflow) {
        m_geo->barTrailing = width();
        m_geo->viewport = PaneRect{kLeading, 0, visibleWidth(), Rules::barHeight};
    }
    m_geo->setSlotFrames(std::move(frames));
    // Needs the slots set just before.
    m_geo->setEdgesFromSlots();

    bool animating = false;
    for (Item &item : m_items) {
        // Without a slide everything jumps to its slot, which also ends a slide already under way.
        if (!slide || std::isnan(item.shownX)) item.shownX = item.rowX;
        animating = animating || std::abs(item.shownX - item.rowX) > 0.25;
    }
    // A title fading its change draws a frame at a time too.
    for (const auto &[id, fade] : m_fades) animating = animating || fade->playing();
    if (animating) ensureTicking();
    // Comes after the new slot frames are stored, as it looks up the active tab's frame among
    // them.
    followActive();
    // A chat's icon shows its state, which the look does not hold; a drag
    // draws its own frames.
    DrawnRow row{{}, m_scroll, m_gapX, m_overflow};
    // These cases repaint even when the row compares equal, because what they draw is not all in
    // DrawnRow.
    bool live = animating || m_press || m_floatShown || m_settling || m_controller->dragInProgress();
    for (const Item &item : m_items) {
        live = live || item.look.chat;
        row.capsules.emplace_back(item.look, item.width, item.shownX);
    }
    // The editor can cause many rebuilds that change nothing in the bar; those end here without a
    // repaint.
    if (!live && m_drawnRow == row) return;
    m_drawnRow = std::move(row);
    update();
}

std::optional<QRectF> TabBarView::capsuleRect(const Uuid &tabID) const
{
    for (const Item &item : m_items)
        if (item.tab->id == tabID) return QRectF(kLeading + item.shownX - m_scroll, kTop, item.width, Rules::Capsule::height);
    return std::nullopt;
}

// Tests the drawn positions, so a sliding tab is hit where it is seen. The pointer aims into
// `m_items` and is valid until rebuildItems replaces that list.
const TabBarView::Item *TabBarView::itemAt(QPointF point) const
{
    if (point.x() < 0 || point.x() >= width()) return nullptr;
    for (const Item &item : m_items) {
        const QRectF rect(kLeading + item.shownX - m_scroll, kTop, item.width, Rules::Capsule::height);
        if (rect.contains(point)) return &item;
    }
    return nullptr;
}

void TabBarView::scrollTo(double offset)
{
    const double maxScroll = std::max(0.0, m_rowWidth + kTrailing - visibleWidth());
    const double clamped = std::clamp(offset, 0.0, std::max(maxScroll, 0.0));
    // An offset at either end clamps to the present value, which saves a layout.
    if (!storeIfChanged(m_scroll, clamped)) return;
    placeItems(false);
    // The tabs have moved under a pointer that may have stayed still, so no mouse event would
    // correct the hover.
    resyncHover();
}

void TabBarView::relayout() { rebuildItems(false); }

// Creates the fade on first use. It is kept per tab outside the items, which are rebuilt too often
// to hold a running animation.
FadingTitle &TabBarView::fadeFor(const Uuid &id)
{
    auto &slot = m_fades[id];
    if (!slot) slot = std::make_unique<FadingTitle>(m_services.mediaTime);
    return *slot;
}

// ---- Revealing the active tab ----

void TabBarView::armReveal()
{
    const double now = m_services.mediaTime();
    // Opens a limited time in which followActive may scroll again, since widths and slots can
    // still change after the first scroll.
    m_revealDeadline = now + Rules::revealWindow;
    m_lastRevealScroll = now;
    // After the layout that asked for it.
    QTimer::singleShot(0, this, [this] { scrollActiveIntoView(); });
}

void TabBarView::followActive()
{
    // A deadline of 0 means that no reveal is armed. During a drag the row must not scroll by
    // itself, as the reorder works from the slots on screen.
    if (m_revealDeadline <= 0 || m_controller->dragInProgress()) return;
    const std::shared_ptr<EditorPane> pane = m_pane.lock();
    if (!pane || !pane->activeTabID()) return;
    Rules::FollowInputs inputs;
    inputs.now = m_services.mediaTime();
    inputs.deadline = m_revealDeadline;
    inputs.lastScroll = m_lastRevealScroll;
    inputs.overflow = m_overflow;
    const auto found = m_geo->slotFrames().find(*pane->activeTabID());
    if (found != m_geo->slotFrames().end()) inputs.activeFrame = found->second;
    inputs.barTrailing = m_overflow ? width() : 0;
    switch (Rules::follow(inputs)) {
    case Rules::Follow::Off: m_revealDeadline = 0; break;
    case Rules::Follow::Wait: break;
    case Rules::Follow::Scroll:
        // Noted when the scroll is asked for and not when it runs, so further layouts before then
        // see a recent scroll.
        m_lastRevealScroll = m_services.mediaTime();
        QTimer::singleShot(0, this, [this] { scrollActiveIntoView(); });
        break;
    }
}

void TabBarView::scrollActiveIntoView()
{
    const std::shared_ptr<EditorPane> pane = m_pane.lock();
    if (!pane || !pane->activeTabID() || !m_overflow) return;
    for (const Item &item : m_items) {
        if (item.tab->id != *pane->activeTabID()) continue;
        // The least scroll that shows the whole tab inside the strip.
        const double visible = visibleWidth() - kTrailing;
        double target = m_scroll;
        if (item.rowX < m_scroll) target = item.rowX;
        else if (item.rowX + item.width > m_scroll + visible) target = item.rowX + item.width - visible;
        // Less than half a point isn't worth an animation.
        if (std::abs(target - m_scroll) < 0.5) return;
        m_scrollAnimationFrom = m_scroll;
        m_scrollAnimationTo = target;
        m_scrollAnimationStart = m_services.mediaTime();
        ensureTicking();
        return;
    }
}

// ---- Frames ----

void TabBarView::ensureTicking()
{
    if (m_frameTimer->isActive()) return;
    // Reset on every start, otherwise the first step would count the time the timer stood still.
    m_lastTick = m_services.mediaTime();
    m_frameTimer->start();
}

void TabBarView::tick()
{
    const double now = m_services.mediaTime();
    // A clock that steps back counts as 0 and a long stall as 0.1 s, which keeps a late frame from
    // making one big jump.
    const double dt = std::clamp(now - m_lastTick, 0.0, 0.1);
    m_lastTick = now;
    // The share of the remaining way covered in this frame. Deriving it from the time passed makes
    // the speed independent of the frame rate: when dt equals the time constant it is about 0.63,
    // so 100 points left become 37.
    const double step = 1 - std::exp(-dt / kSlideTau);
    bool running = false;
    for (Item &item : m_items) {
        const double remaining = item.rowX - item.shownX;
        // The approach never quite arrives by itself, so the last quarter point is skipped and the
        // timer can stop.
        if (std::abs(remaining) <= 0.25) {
            item.shownX = item.rowX;
            continue;
        }
        item.shownX += remaining * step;
        running = true;
    }
    if (m_settling) {
        const std::optional<double> target = m_controller->settleTarget();
        if (!target || !m_floatShown || std::abs(*target - *m_floatShown) <= 0.5) {
            // Cleared before settleFinished, whose signal runs rebuildItems at once and replaces
            // `m_items`. That is also why the loop over the items has to be finished by this
            // point.
            m_settling = false;
            m_floatShown.reset();
            m_controller->settleFinished();
        } else {
            *m_floatShown += (*target - *m_floatShown) * step;
            running = true;
        }
    }
    if (m_scrollAnimationTo) {
        const double t = std::min((now - m_scrollAnimationStart) / Rules::revealScrollDuration, 1.0);
        // Starts fast and slows towards the end: halfway in time, 1 − 0.5³ = 0.875 of the way is
        // done.
        const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
        // Goes through scrollTo, so the offset is clamped and the slots and hover follow on every
        // frame.
        scrollTo(*m_scrollAnimationFrom + eased * (*m_scrollAnimationTo - *m_scrollAnimationFrom));
        if (t >= 1) m_scrollAnimationFrom.reset(), m_scrollAnimationTo.reset();
        else running = true;
    }
    for (const auto &[id, fade] : m_fades) running = running || fade->playing();
    if (!running) m_frameTimer->stop();
    update();
}

// ---- Painting ----

void TabBarView::paintEvent(QPaintEvent *event)
{
    // Drawn from back to front: the file highlight, the tabs, the floating copy and then the
    // scrims, which fade the tabs under them at the edges.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::shared_ptr<EditorPane> pane = m_pane.lock();
    if (!pane) return;
    const TabCapsule::Scheme look = scheme();
    if (m_controller->fileHovering) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(QRectF(0, 4, width(), Rules::barHeight - 8), 8, 8);
    }
    const bool paneActive = pane->id == m_model->activePaneID();
    const QColor fill = TabCapsule::activeFill(paneActive, look.dark, look.keyWindow);
    const bool busy = m_controller->barBusy();
    // A frame of a working chat's glyph repaints just the glyph: only the
    // capsules under it are drawn, and of them only the parts it meets. A
    // frame of several chats' glyphs shows each capsule the glyphs within
    // its own reach, not the span from the first glyph to the last.
    const QRectF exposed = event->rect();
    const QRegion region = event->region();
    // Decides below whether the icon timer may stop, as a partial paint has not looked at every
    // icon.
    const bool whole = exposed.contains(QRectF(rect()));
    bool moving = false;
    for (const Item &item : m_items) {
        const QRectF rect(kLeading + item.shownX - m_scroll, kTop, item.width, Rules::Capsule::height);
        if (rect.right() < 0 || rect.left() > width() || !exposed.intersects(rect)) continue;
        TabCapsule::Flags flags;
        flags.hovering = !busy && m_hovered == item.tab->id;
        flags.closeHovering = flags.hovering && m_closeHovered;
        // The dragged tab keeps its slot in the row as a placeholder, while its picture follows
        // the pointer as the floating copy.
        flags.placeholder = m_controller->dragID == item.tab->id;
        // Grown by 4 points on each side, so that repainting near a capsule's edge still counts as
        // part of it.
        if (!whole) flags.exposed = QRectF(region.intersected(rect.toAlignedRect().adjusted(-4, -4, 4, 4)).boundingRect());
        // The paint call stands before `|| moving` on purpose. The other way round, the first
        // moving icon would keep all later tabs from being painted.
        moving = TabCapsule::paint(painter, rect, item.look, flags, look, fill, &fadeFor(item.tab->id)) || moving;
    }
    // Only a whole paint sees every icon, and so whether any still fades.
    if (moving && !m_iconFrames->isActive()) m_iconFrames->start();
    if (whole && !moving && m_iconFrames->isActive()) m_iconFrames->stop();
    // The floating copy of the tab dragged in the bar.
    if (m_controller->dragID && m_controller->floatX) {
        const auto frame = m_geo->slotFrames().find(*m_controller->dragID);
        const auto item = std::find_if(m_items.begin(), m_items.end(),
                                       [&](const Item &i) { return i.tab->id == *m_controller->dragID; });
        if (frame != m_geo->slotFrames().end() && item != m_items.end()) {
            // Under the pointer the copy follows the controller's position; after the release it
            // follows the bar's own glide, which tick moves.
            const double centre = m_settling && m_floatShown ? *m_floatShown : *m_controller->floatX;
            TabCapsule::Flags flags;
            flags.floating = true;
            // The centre is what moves, so half the width is taken off: a centre of 200 and a
            // width of 80 start at 160. The height comes from the slot, so the copy never leaves
            // the row vertically.
            const QRectF rect(centre - item->width / 2, frame->second.y, item->width, Rules::Capsule::height);
            TabCapsule::paint(painter, rect, item->look, flags, look, fill, &fadeFor(item->tab->id));
        }
    }
    if (m_overflow) {
        const QColor background = scrimBackground();
        const bool atSidebar = [&] {
            const std::vector<Uuid> leading = m_model->layout().leadingEdgeLeafIDs();
            return std::find(leading.begin(), leading.end(), pane->id) != leading.end();
        }();
        const double inner = look.dark ? 0.7 : 0.6;
        const double sidebar = look.dark ? 0.5 : 0.4;
        // A frame of a few glyphs draws a scrim only where its region reaches.
        const auto reaches = [&](const QRectF &band) { return whole || region.intersects(band.toAlignedRect()); };
        // A ramp of 0 leaves no leading scrim, not even over the inset.
        const double leadingRamp = m_geo->leadingScrimRamp();
        if (leadingRamp > 0 && reaches(QRectF(0, 0, leadingRamp + kLeading, Rules::bandHeight))) {
            const double peak = atSidebar ? sidebar : inner;
            paintScrim(painter, QRectF(0, 0, leadingRamp + kLeading, Rules::bandHeight), background,
                       {{0, peak}, {kLeading / (leadingRamp + kLeading), peak}, {1, 0}});
        }
        const double trailingRamp = m_geo->scrimRamp();
        // The last 6 points are at full strength, with the ramp before them. A ramp of 24 gives a
        // width of 30, and full strength is reached at 24 / 30 = 0.8.
        const double trailingWidth = trailingRamp + 6;
        if (reaches(QRectF(width() - trailingWidth, 0, trailingWidth, Rules::bandHeight)))
            paintScrim(painter, QRectF(width() - trailingWidth, 0, trailingWidth, Rules::bandHeight), background,
                       {{0, 0}, {trailingRamp / trailingWidth, inner}, {1, inner}});
    }
}

void TabBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Must come before the check below, as it decides anew whether the row overflows at this
    // width.
    placeItems(false);
    // A strip that narrowed (its pane split, the window made smaller) keeps
    // its active tab in view, as a strip that gains tabs does.
    if (m_onScreen && m_overflow && event->oldSize().width() != width() && !m_controller->dragInProgress()) armReveal();
}

void TabBarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Installs the hooks once per appearance; hideEvent resets the flag and removes them.
    if (m_onScreen) return;
    m_onScreen = true;
    m_controller->installHooks();
    if (m_overflow) armReveal();
}

void TabBarView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_onScreen) return;
    m_onScreen = false;
    m_controller->removeHooks();
    // A hidden widget can't count on a leave event to end its hover.
    clearHover();
}

bool TabBarView::event(QEvent *event)
{
    // The active tab's capsule is fainter in a background window. A
    // window's activation reaches its inner widgets as these two events
    // alone (never a change event), and repaints nothing by itself while
    // the palette's active and inactive colours agree, as Tamb's own do.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        if (event->type() == QEvent::WindowDeactivate) clearHover();
        else resyncHover();
        update();
    }
    return QWidget::event(event);
}

void TabBarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are worked out while painting, so a repaint is enough and no layout is needed.
    if (event->type() == QEvent::PaletteChange) update();
}

// ---- Hover ----

void TabBarView::updateHover(QPointF point)
{
    const Item *item = itemAt(point);
    std::optional<Uuid> hovered;
    bool close = false;
    if (item) {
        hovered = item->tab->id;
        // Measured from the capsule's drawn left edge, in the same way as a click is judged in
        // mouseReleaseEvent.
        close = Rules::inCloseSlot(point.x() - (kLeading + item->shownX - m_scroll));
    }
    // Mouse moves within the same part of a tab end here without a repaint.
    if (hovered == m_hovered && close == m_closeHovered) return;
    m_hovered = hovered;
    m_closeHovered = close;
    update();
}

void TabBarView::resyncHover()
{
    // Hover belongs to the active window, so a scroll in a background window clears it and doesn't
    // look at the pointer.
    if (!isVisible() || !window() || !window()->isActiveWindow()) {
        clearHover();
        return;
    }
    const QPointF at = mapFromGlobal(QCursor::pos().toPointF());
    if (!rect().contains(at.toPoint())) {
        clearHover();
        return;
    }
    updateHover(at);
}

void TabBarView::clearHover()
{
    if (!m_hovered && !m_closeHovered) return;
    m_hovered.reset();
    m_closeHovered = false;
    update();
}

void TabBarView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    clearHover();
}

// ---- Presses ----

void TabBarView::mousePressEvent(QMouseEvent *event)
{
    // A press on the bar never moves the window and never reaches the pane
    // below; on a tab it may become a click, a close or a drag.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const Item *item = itemAt(event->position());
    if (!item) {
        // A press beside the tabs is a click into the pane, as one on its
        // title is: the pane is the active one, and the tab it shows takes
        // the keyboard, which would otherwise stay in another pane.
        if (const std::shared_ptr<EditorPane> pane = m_pane.lock(); pane && pane->activeTab()) {
            if (pane->id != m_model->activePaneID()) m_model->activatePane(pane);
            pane->focusActiveTab();
        }
        return;
    }
    const QRectF rect(kLeading + item->shownX - m_scroll, kTop, item->width, Rules::Capsule::height);
    // Records the press alone. The grab point inside the capsule later places the drag picture and
    // tells a close from a click.
    m_press = Press{item->tab->id, event->position(), event->position() - rect.topLeft(), false, std::nullopt};
}

void TabBarView::mouseMoveEvent(QMouseEvent *event)
{
    // Covers a release that never arrived as well: a press whose button is no longer down is
    // treated as hovering and doesn't drag.
    if (!m_press || !(event->buttons() & Qt::LeftButton)) {
        updateHover(event->position());
        return;
    }
    const QPointF at = event->position();
    const QPointF moved = at - m_press->start;
    // Stored before any return below, since the edge timer repeats this position.
    m_press->last = at;
    if (!m_press->dragging) {
        // Small movements still count as a click, so a slightly unsteady hand can select or close
        // a tab.
        if (!Rules::movedPastThreshold(moved.x(), moved.y())) return;
        CursorArbiter &arbiter = CursorArbiter::shared();
        // Holds the arrow for the whole drag; the release, or the end of the platform drag, lets
        // it go.
        arbiter.held = Qt::ArrowCursor;
        arbiter.applyCursor(Qt::ArrowCursor);
        m_controller->dragStart(m_press->tabID);
        m_press->dragging = true;
        m_edgeTimer->start();
    }
    // The capsule spans 6 to 34; 14 points beyond either edge the tab is
    // torn off the bar.
    if (Rules::tearsOff(at.y(), kTop, kTop + Rules::Capsule::height)) {
        m_edgeTimer->stop();
        // Copied first, as the next steps clear the press they come from.
        const Uuid tabID = m_press->tabID;
        const QPointF grab = m_press->grabLocal;
        // Cleared before the controller is told, so a later move or release can't act on the press
        // as well.
        m_press.reset();
        // Must come before startTearOutDrag, which puts the gap width measured here into the
        // transfer.
        m_controller->dragDetach([](std::function<void()> atRelease) { holdDragCursorUntilMouseUp(std::move(atRelease)); });
        startTearOutDrag(tabID, grab);
        return;
    }
    // Scrolls first, because that stores new slot frames, and dragChange then picks the reorder
    // target from them.
    edgeScroll(at);
    m_controller->dragChange(moved.x());
}

void TabBarView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_press || event->button() != Qt::LeftButton) return;
    const Press press = *m_press;
    m_press.reset();
    m_edgeTimer->stop();
    if (press.dragging) {
        m_controller->dragEnd();
        // The glide begins where the copy was let go. From here tick moves it to the slot and
        // reports the end to the controller.
        m_floatShown = m_controller->floatX;
        m_settling = true;
        ensureTicking();
        CursorArbiter &arbiter = CursorArbiter::shared();
        arbiter.held.reset();
        arbiter.refreshCursor(false);
        return;
    }
    const std::shared_ptr<EditorPane> pane = m_pane.lock();
    if (!pane) return;
    // Looked up again by ID, as the tab may have closed between press and release.
    std::shared_ptr<EditorTab> tab;
    for (const auto &candidate : pane->tabs())
        if (candidate->id == press.tabID) tab = candidate;
    if (!tab) return;
    // The grab point plus the way moved gives the place inside the capsule at release: grabbed at
    // 10 and moved by 2 is 12. Letting go outside the close slot therefore selects the tab, even
    // if the press began on it.
    if (Rules::inCloseSlot(press.grabLocal.x() + (event->position().x() - press.start.x()))) close(tab);
    else activate(tab);
}

void TabBarView::activate(const std::shared_ptr<EditorTab> &tab)
{
    const double t = PerfLog::now();
    perfLog([&] { return "[tabswitch] CLICK TabCapsule.activate() entry @" + fixedDecimal(t, 3); });
    const std::shared_ptr<EditorPane> pane = m_pane.lock();
    if (!pane) return;
    // The tab is already the one in use, so it gets the keyboard and no switch is run.
    if (pane->isActive(*tab) && pane->id == m_model->activePaneID()) {
        pane->focusActiveTab();
        return;
    }
    if (pane->revealTabNow) (void)pane->revealTabNow(tab->id);
    m_model->selectTab(pane, tab, true);
    logSwitchStep("TabCapsule.activate() → AppModel.activate() returned", t);
    // The switch is on screen once the next frame is drawn.
    QTimer::singleShot(0, this, [t] { logSwitchStep("CATransaction COMMIT (click→visible)", t); });
}

void TabBarView::close(const std::shared_ptr<EditorTab> &tab) { m_model->documents().requestCloseTabs({tab}); }

void TabBarView::edgeScroll(QPointF barPoint)
{
    if (!m_overflow) return;
    // Works in viewport coordinates, hence the inset is taken off. The content width includes the
    // trailing inset, matching the limit in scrollTo.
    const std::optional<double> next =
        Rules::edgeScroll(barPoint.x() - kLeading, m_scroll, visibleWidth(), m_rowWidth + kTrailing);
    if (next) scrollTo(*next);
}

void TabBarView::startTearOutDrag(const Uuid &tabID, QPointF grabLocal)
{
    const std::shared_ptr<EditorPane> pane = m_pane.lock();
    if (!pane) return;
    std::shared_ptr<EditorTab> tab;
    for (const auto &candidate : pane->tabs())
        if (candidate->id == tabID) tab = candidate;
    // The width travels with the tab, so the bar it hovers over can open a gap of the right size.
    const TabTransfer transfer{tabID, pane->id, m_controller->crossGapWidth};
    std::unique_ptr<QMimeData> data = transfer.mimeData();
    QPixmap picture;
    // A tab that is gone leaves the picture empty, and the drag then runs without one.
    if (tab) {
        TabCapsule::Look look = TabCapsule::lookOf(*m_model, *pane, *tab);
        picture = TabCapsule::dragImage(look, scheme(), transfer.width > 0 ? transfer.width : TabCapsule::naturalWidth(look),
                                        devicePixelRatioF());
    }
    const QPoint hotSpot = (grabLocal + QPointF(12, 12)).toPoint();
    // Set before the drag is queued. The controller clears it after the button is released, even
    // if this bar no longer exists.
    TabTransfer::crossPaneDragActive = true;
    // The drag runs its own loop, during which this pane (and its bar) may
    // go away: it runs outside the bar's event handler, held by the
    // application, and touches the bar afterwards only while it lives.
    QPointer<TabBarView> self(this);
    QMetaObject::invokeMethod(
        qApp,
        [self, data = data.release(), picture, hotSpot]() mutable {
            CursorArbiter &arbiter = CursorArbiter::shared();
            // On the offscreen platform the button check is skipped and the drag goes ahead.
            if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) && QGuiApplication::platformName() != "offscreen") {
                // The button came up before the drag could start.
                delete data;
                arbiter.dragReturned();
                return;
            }
            auto *drag = new QDrag(qApp);
            drag->setMimeData(data);
            if (!picture.isNull()) {
                drag->setPixmap(picture);
                drag->setHotSpot(hotSpot);
            }
            // Doesn't return until the drag is over. Everything after it must expect the bar to be
            // gone, which is why `self` is checked before use.
            drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            drag->deleteLater();
            arbiter.dragReturned();
            arbiter.held.reset();
            arbiter.refreshCursor(false);
            // The press on the tab made its pane the active one; the drag
            // took its release. Where the drop moved nothing (or left the
            // tab here), the pane's tab takes the keyboard, which would
            // otherwise stay in the pane the press left.
            if (self) PaneHostView::pressEndedInDrag(self);
        },
        Qt::QueuedConnection);
}

// ---- Wheel and menu ----

void TabBarView::wheelEvent(QWheelEvent *event)
{
    if (!m_overflow) {
        // Ignored so that a widget further up can use the wheel when there is nothing to scroll
        // here.
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    double delta = 0;
    // The larger axis wins, so a plain vertical wheel scrolls the row sideways. Without pixel
    // values, a notch of 120 counts as 40 points: from an offset of 100 it leads to 60.
    if (!pixels.isNull()) delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
    else delta = (std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y()) / 120.0 * 40;
    scrollTo(m_scroll - delta);
    event->accept();
}

void TabBarView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    const Item *item = itemAt(event->pos());
    if (!item || !m_services.tabMenu) return;
    // Holds the tab itself, because the item may be replaced while the menu is being made.
    const std::shared_ptr<EditorTab> tab = item->tab;
    QMenu *menu = m_services.tabMenu(tab, this);
    if (!menu) return;
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- Drops ----

Qt::DropAction TabBarView::dragUpdate(const QMimeData &data, QPointF at, Qt::DropActions possible)
{
    if (const std::optional<TabTransfer> transfer = TabTransfer::fromMimeData(data)) {
        // Of another window's tabs only chats come over.
        if (m_model && !m_model->panesAndTabs().pane(transfer->paneID) && !m_model->panesAndTabs().acceptsTabFromOtherWindow(*transfer)) return Qt::IgnoreAction;
        // Opens or moves the gap. A tab refused above returns earlier, so it never makes room for
        // itself.
        m_controller->tabHover(at.x(), transfer->width);
        const bool canCopy = m_controller->canCopyTab(*transfer);
        switch (tabDragOperation(canCopy, sourceOperations(possible), copyModifierHeld(m_model.get()))) {
        case DragOperation::Copy: return Qt::CopyAction;
        case DragOperation::Move: return Qt::MoveAction;
        case DragOperation::None: return Qt::IgnoreAction;
        }
        return Qt::IgnoreAction;
    }
    const std::optional<SidebarItemDrag> item = SplitZoneDrop::sidebarItemOf(data);
    if (!fileURLsFromMimeData(data).empty() || (item && SplitZoneDrop::paneTakes(*m_model, *item))) {
        m_controller->setFileHovering(true);
        return Qt::CopyAction;
    }
    return Qt::IgnoreAction;
}

void TabBarView::dragCleared()
{
    // Only starts the delayed removal of the gap, so a drag that comes straight back finds it
    // still open.
    m_controller->tabHover(std::nullopt, 0);
    m_controller->setFileHovering(false);
    TabDragImage::dropCanCopy = false;
}

// An enter is the first move.
void TabBarView::dragEnterEvent(QDragEnterEvent *event) { dragMoveEvent(event); }

void TabBarView::dragMoveEvent(QDragMoveEvent *event)
{
    // The answer is worked out anew on each move, so pressing or releasing the copy key during the
    // drag takes effect.
    answerDragMove(*event, dragUpdate(*event->mimeData(), event->position(), event->possibleActions()));
}

void TabBarView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    dragCleared();
}

void TabBarView::dropEvent(QDropEvent *event)
{
    const QMimeData &data = *event->mimeData();
    bool taken = false;
    if (const std::optional<TabTransfer> transfer = TabTransfer::fromMimeData(data)) {
        // Applies the same test as dragUpdate, so a drop is taken just where the hover accepted
        // it.
        taken = !m_model || m_model->panesAndTabs().pane(transfer->paneID) || m_model->panesAndTabs().acceptsTabFromOtherWindow(*transfer);
        if (taken) m_controller->tabDrop(event->position().x(), *transfer);
    } else if (const std::vector<std::string> urls = fileURLsFromMimeData(data); !urls.empty()) {
        m_controller->fileDrop(urls, SplitZoneDrop::fileDropIntentOf(&data));
        taken = true;
    } else if (const std::optional<SidebarItemDrag> item = SplitZoneDrop::sidebarItemOf(data);
               item && SplitZoneDrop::paneTakes(*m_model, *item)) {
        // A chat from the sidebar joins this pane; a terminal task runs in it.
        m_controller->setFileHovering(false);
        if (const std::shared_ptr<EditorPane> target = m_pane.lock())
            SplitZoneDrop::dropSidebarItem(*m_model, *item, target, std::nullopt, std::nullopt);
        taken = true;
    }
    // Runs for refused drops too, so neither the highlight nor a gap is left behind.
    dragCleared();
    if (!taken) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

} // namespace tamb
