/*
 * Draws and drives three small title controls: a capsule that switches the active tab between its
 * modes, a round button that opens a menu of new tabs, and a button that collapses the sidebar.
 * They hold the model weakly, and the first two ask a callback for the pane whenever they need it,
 * so a handler does nothing or falls back when either is gone. The toggle's list of modes is
 * filled by refresh() and read by its size, hit testing, painting and accessible segments, so
 * refresh() has to follow a change of the active tab. Clicks and accessible presses change the
 * mode through the DiffFileToggle functions, and the toggle keeps no current mode beyond its
 * record of the last drawing.
 */
#include "window/view/titles/TitleControls.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PlainText.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "look/glass/TambGlass.h"
#include "window/root/PaneActivity.h"
#include "window/root/PaneTitleRules.h"
#include "window/view/root/EditorColumn.h"
#include "foundation/view/FocusRing.h"
#include "look/glyphs/FileGlyphs.h"
#include "look/palette/WindowCanvas.h"
#include "workspace/AppModel.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/ObjectKinds.h"
#include "foundation/view/WidgetPartAccessible.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtGui/QGuiApplication>
#include <QtGui/QFocusEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include <cstdlib>

namespace tamb {

namespace ControlRules = PaneTitleRules;
using DiffFileToggle::Mode;

namespace {

// The icon of a dragged mode: its symbol at 13 points in `tint`.
QPixmap modeIcon(std::string_view symbol, const QColor &tint)
{
    constexpr double side = 16;
    // The pixmap is 32 by 32 pixels at a ratio of 2, so the painter works in a 16 by 16 square.
    // The symbol's box of 13 starts at (16 - 13) / 2 = 1.5, which leaves the same margin on each
    // side.
    QPixmap icon(QSize(int(side * 2), int(side * 2)));
    icon.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it is cleared before the symbol is drawn over it.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    FileGlyphs::paintSymbol(painter, symbol, QRectF((side - 13) / 2, (side - 13) / 2, 13, 13), tint);
    return icon;
}

// One segment of the toggle to assistive technology; it goes with its
// toggle, and with its mode when the active tab stops offering it.
class ToggleSegmentAccessible final : public WidgetPartAccessible {
public:
    ToggleSegmentAccessible(DiffFileToggleView *view, Mode mode) : WidgetPartAccessible(view), m_view(view), m_mode(mode) {}
    // Worked out anew at each call, because modes() follows the active tab: a segment turns
    // invalid when refresh() drops its mode and valid again when the mode comes back. The methods
    // below that use the view ask this first.
    bool isValid() const override
    {
        return m_view && std::find(m_view->modes().begin(), m_view->modes().end(), m_mode) != m_view->modes().end();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.checkable = true;
        state.checked = m_view->currentMode() == m_mode;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid()) return {};
        const std::string_view words = kind == QAccessible::Name ? DiffFileToggle::label(m_mode)
                                       : kind == QAccessible::Description ? DiffFileToggle::toolTip(m_mode)
                                                                          : std::string_view();
        // The length is passed along because a string_view need not end in a null character. Kinds
        // of text other than name and description come out empty.
        return QString::fromUtf8(words.data(), qsizetype(words.size()));
    }
    QRect rect() const override
    {
        if (!isValid()) return {};
        // segmentRect() has a value here, since isValid() has just found the mode in the same
        // list. The rectangle is rounded outward to whole pixels, then only its corner is moved to
        // screen coordinates and the size is kept.
        const QRect local = m_view->segmentRect(m_mode)->toAlignedRect();
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString &name) override
    {
        // Takes the same route as a click without modifier keys, so the mode changes in this pane
        // and not in another one.
        if (isValid() && name == pressAction()) m_view->select(m_mode);
    }

private:
    // A client can hold this interface longer than the widget lives. The pointer turns null with
    // the widget, and isValid() then answers false.
    QPointer<DiffFileToggleView> m_view;
    Mode m_mode;
};

// The toggle itself: a group of its segments, in their drawn order.
class DiffFileToggleAccessible final : public QAccessibleWidget {
public:
    explicit DiffFileToggleAccessible(DiffFileToggleView *view) : QAccessibleWidget(view, QAccessible::Grouping) {}
    int childCount() const override { return int(view()->modes().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const std::vector<Mode> &modes = view()->modes();
        if (index < 0 || size_t(index) >= modes.size()) return nullptr;
        return view()->segmentAccessible(modes[size_t(index)]);
    }
    // Compares pointers, which works because segmentAccessible() hands out the same interface for
    // a mode while Qt still has it registered. An interface that is not a segment of this toggle
    // gives -1.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int index = 0; index < childCount(); ++index)
            if (this->child(index) == child) return index;
        return -1;
    }

private:
    DiffFileToggleView *view() const { return static_cast<DiffFileToggleView *>(widget()); }
};

// Returning null for an object that is not a toggle leaves it to Qt's other factories.
QAccessibleInterface *diffFileToggleFactory(const QString &className, QObject *object)
{
    if (auto *view = accessibleViewOf<DiffFileToggleView>(className, object)) return new DiffFileToggleAccessible(view);
    return nullptr;
}

// Read once, at the first call, so a later change of the environment has no effect. Only the exact
// value "1" turns the glass off; "0", "true" or an unset variable keep it.
bool glassOff()
{
    static const bool off = [] {
        const char *value = std::getenv("TAMB_NO_GLASS");
        return value && std::string_view(value) == "1";
    }();
    return off;
}

} // namespace

// ---- The toggle ----

DiffFileToggleView::DiffFileToggleView(std::weak_ptr<AppModel> model, std::function<std::shared_ptr<EditorPane>()> paneProvider,
                                       QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_paneProvider(std::move(paneProvider))
{
    // Without tracking, Qt sends moves only while a button is down, and the segment under the
    // pointer would not light up.
    setMouseTracking(true);
    m_glass = new TambGlass(this, Glass::regular(), GlassShape::capsule(), "diffFileToggle", true);
    // The static makes the installation happen once for the process, with the first toggle,
    // however many are created later.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(diffFileToggleFactory);
        return true;
    }();
    (void)accessibleInstalled;
    refresh();
}

// Registering a segment hands it to Qt's accessibility cache under an id. Deleting by that id
// takes it out and frees it, so no segment of a closed toggle stays behind.
DiffFileToggleView::~DiffFileToggleView()
{
    for (const auto &[mode, id] : m_segmentAccessibles) QAccessible::deleteAccessibleInterface(id);
}

// Asks the model each time instead of keeping a copy. File is the fallback when the model or the
// pane is gone.
Mode DiffFileToggleView::currentMode() const
{
    const auto model = m_model.lock();
    const auto pane = m_paneProvider ? m_paneProvider() : nullptr;
    return model && pane ? DiffFileToggle::current(*model, pane->activeTab().get()) : Mode::File;
}

void DiffFileToggleView::select(Mode mode)
{
    const auto model = m_model.lock();
    const auto pane = m_paneProvider ? m_paneProvider() : nullptr;
    if (model && pane) DiffFileToggle::select(mode, pane, model, false);
}

// The map keeps ids, not pointers, because Qt owns the registered interfaces. If Qt no longer
// knows an id, a new segment is made and its id replaces the old one under the same mode.
QAccessibleInterface *DiffFileToggleView::segmentAccessible(Mode mode)
{
    if (const auto known = m_segmentAccessibles.find(mode); known != m_segmentAccessibles.end())
        if (QAccessibleInterface *made = QAccessible::accessibleInterface(known->second)) return made;
    auto *made = new ToggleSegmentAccessible(this, mode);
    m_segmentAccessibles[mode] = QAccessible::registerAccessibleInterface(made);
    return made;
}

void DiffFileToggleView::refresh()
{
    const auto model = m_model.lock();
    const auto pane = m_paneProvider ? m_paneProvider() : nullptr;
    std::vector<Mode> modes;
    if (model && pane) modes = DiffFileToggle::availableModes(*model, pane->activeTab().get());
    // The resize comes before the record below is built, since that record includes size().
    // updateGeometry() only tells a parent layout that the hint changed, while resize() applies
    // the new width at once.
    if (modes != m_modes) {
        m_modes = std::move(modes);
        updateGeometry();
        resize(sizeHint());
    }
    // Every key in the editor refreshes the title: the toggle is drawn
    // again only when what it shows changed.
    Drawn now{m_modes, currentMode(),
              model && pane && model->activePaneID() == pane->id, isDarkScheme(*this), isActiveWindow(), size()};
    // What paintEvent() takes from the model and the window belongs in this record. Hover is left
    // out because setHovered() asks for its own repaint. Something newly painted without a field
    // here would stay stale until another cause repainted the toggle.
    if (storeIfChanged(m_drawn, std::move(now))) update();
}

QSize DiffFileToggleView::sizeHint() const
{
    return QSize(int(std::ceil(ControlRules::toggleWidth(int(m_modes.size())))), int(ControlRules::segmentHeight + 2 * ControlRules::togglePadding));
}

// The left padding is taken off so that segmentAt() counts from the first segment's edge. No
// result means the point is outside or on no segment, and callers treat that as no hover, no press
// and no tooltip.
std::optional<Mode> DiffFileToggleView::modeAt(QPointF point) const
{
    if (!rect().contains(point.toPoint())) return std::nullopt;
    const std::optional<int> index = ControlRules::segmentAt(point.x() - ControlRules::togglePadding, int(m_modes.size()));
    if (!index) return std::nullopt;
    return m_modes[size_t(*index)];
}

// Segments start one pitch apart after the padding: the third mode has index 2, so its left edge
// is the padding plus two pitches. Painting, accessibility and drags share this geometry, and it
// must agree with segmentAt(), or a click would reach another segment than the one drawn there.
std::optional<QRectF> DiffFileToggleView::segmentRect(Mode mode) const
{
    const auto found = std::find(m_modes.begin(), m_modes.end(), mode);
    if (found == m_modes.end()) return std::nullopt;
    const double index = double(found - m_modes.begin());
    return QRectF(ControlRules::togglePadding + index * ControlRules::segmentPitch, ControlRules::togglePadding, ControlRules::segmentWidth,
                  ControlRules::segmentHeight);
}

QString DiffFileToggleView::toolTipAt(QPointF point) const
{
    const std::optional<Mode> mode = modeAt(point);
    if (!mode) return {};
    QString text = QString::fromUtf8(DiffFileToggle::toolTip(*mode).data(), int(DiffFileToggle::toolTip(*mode).size()));
    const auto model = m_model.lock();
    const auto pane = m_paneProvider ? m_paneProvider() : nullptr;
    // The hint appears only when there is a next pane to use or this one can still be split. It is
    // checked when the tooltip is asked for, so it follows changes in the panes.
    if (model && pane && (model->panesAndTabs().adjacentPane(pane, +1) || model->panesAndTabs().canSplitPane(*pane, SplitOrientation::Horizontal)))
        text += QStringLiteral(" (Ctrl-click: in another pane)");
    return text;
}

bool DiffFileToggleView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        // An empty text hides a tooltip that may still be up from a neighbouring segment. The
        // event counts as handled either way, so QWidget does not show a tooltip of its own.
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), plainToolTip(text), this);
        return true;
    }
    return QWidget::event(event);
}

void DiffFileToggleView::paintEvent(QPaintEvent *)
{
    if (m_modes.empty()) return;
    const auto model = m_model.lock();
    const auto pane = m_paneProvider ? m_paneProvider() : nullptr;
    if (!model || !pane) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool paneActive = model->activePaneID() == pane->id;
    // The opacity applies to everything drawn after it, the glass included, and so multiplies with
    // the alphas chosen below.
    painter.setOpacity(paneActive ? 1 : 0.75);
    m_glass->paint(painter);
    const bool dark = isDarkScheme(*this);
    const bool dimmed = !isActiveWindow() || !paneActive;
    const Mode current = DiffFileToggle::current(*model, pane->activeTab().get());
    const QColor primary = EditorPalette::resolvedLabelColor(dark);
    const QColor tint = paneActive ? EditorPalette::accentColor(dark) : fadedBy(primary, 0.7);
    for (size_t i = 0; i < m_modes.size(); ++i) {
        const Mode mode = m_modes[i];
        const QRectF segment = *segmentRect(mode);
        const bool isCurrent = mode == current;
        const bool isHovered = m_hovered == mode;
        if (isCurrent || isHovered) {
            const bool both = isCurrent && isHovered;
            // In an active pane of the active window, a segment that is either current or hovered
            // gets 0.1 in dark and 0.065 in light, and one that is both gets 0.16 or 0.12. Dimmed,
            // the values are 0.045 and 0.08 in both schemes. In a pane that is not active the
            // opacity above lowers them further: 0.045 * 0.75 is about 0.034.
            double alpha = dimmed ? (both ? 0.08 : 0.045) : dark ? (both ? 0.16 : 0.1) : (both ? 0.12 : 0.065);
            painter.setPen(Qt::NoPen);
            painter.setBrush(dark ? QColor::fromRgbF(1, 1, 1, float(alpha)) : QColor::fromRgbF(0, 0, 0, float(alpha)));
            painter.drawRoundedRect(segment, segment.height() / 2, segment.height() / 2);
        }
        const double glyph = mode == Mode::Preview ? 11 : 12;
        const QRectF box(segment.center().x() - glyph / 2, segment.center().y() - glyph / 2, glyph, glyph);
        FileGlyphs::paintSymbol(painter, DiffFileToggle::symbol(mode), box,
                    isCurrent ? tint : fadedBy(EditorPalette::secondaryLabelColor(dark), 0.85));
    }
}

// The pointer sends many moves within one segment, so a repaint is asked for only when the hovered
// mode differs.
void DiffFileToggleView::setHovered(std::optional<Mode> mode)
{
    if (storeIfChanged(m_hovered, mode)) update();
}

void DiffFileToggleView::mousePressEvent(QMouseEvent *event)
{
    // Accepted for every button, so a press on the toggle does not travel on to the title behind
    // it. The left press is only remembered here, because it may still become a drag; the mode
    // changes at the release.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (const std::optional<Mode> mode = modeAt(event->position())) m_pressed = Press{*mode, event->position()};
}

void DiffFileToggleView::mouseMoveEvent(QMouseEvent *event)
{
    // Without a remembered press, as after a drag has started or when the press hit no segment, a
    // move with the button down only updates the hover.
    if (!(event->buttons() & Qt::LeftButton) || !m_pressed) {
        setHovered(modeAt(event->position()));
        return;
    }
    const QPointF moved = event->position() - m_pressed->point;
    // A distance of up to 3 still counts as a click: a move of (3, 0) stays one, while (3, 1) is
    // about 3.16 and starts a drag.
    if (std::hypot(moved.x(), moved.y()) <= 3) return;
    const Press press = *m_pressed;
    // Cleared before the drag starts, so that a release arriving afterwards finds no press and
    // does not also switch the mode.
    m_pressed.reset();
    dragOut(press.mode, press.point);
}

void DiffFileToggleView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed) return;
    const Press press = *m_pressed;
    m_pressed.reset();
    const auto model = m_model.lock();
    const auto pane = m_paneProvider ? m_paneProvider() : nullptr;
    // The release has to land on the segment that was pressed; letting go elsewhere cancels the
    // click.
    if (!model || !pane || modeAt(event->position()) != press.mode) return;
    const bool otherPane = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    DiffFileToggle::select(press.mode, pane, model, otherPane);
}

void DiffFileToggleView::dragOut(Mode mode, QPointF press)
{
    const auto pane = m_paneProvider ? m_paneProvider() : nullptr;
    // Each early return from here on drops the drag without a trace: no factory or picture, no
    // file in the active tab, a mode no longer offered, or no payload.
    if (!pane || !modeDrag || !modeDrag.picture) return;
    const std::optional<std::string> file = activeFileURL(*pane);
    if (!file) return;
    const std::optional<QRectF> segment = segmentRect(mode);
    if (!segment) return;
    std::optional<std::string> base;
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    // Only a dragged Diff from a tab with a diff spec carries a base; other modes pass none.
    if (mode == Mode::Diff && tab && tab->diffSpec) base = tab->diffSpec->base.rawValue();
    std::unique_ptr<QMimeData> data = modeDrag.payload(*file, std::string(DiffFileToggle::rawValue(mode)), base);
    if (!data) return;
    // The drag takes the pointer away, so the hover fill is removed first and does not linger on
    // the segment.
    setHovered(std::nullopt);
    const QString name = QString::fromStdString(lastPathComponent(*file));
    const QPixmap picture = modeDrag.picture(name, modeIcon(DiffFileToggle::symbol(mode), EditorPalette::accentColor(isDarkScheme(*this))), palette());
    // The picture lies centred on the segment it leaves.
    const QSizeF size = picture.deviceIndependentSize();
    // The size is in device-independent units, so a picture 240 pixels wide at a ratio of 2 counts
    // as 120. Around a segment centred at 40 it would start at 40 - 60 = -20, so the frame may
    // reach beyond the toggle.
    const QRectF frame(segment->center().x() - size.width() / 2, height() / 2.0 - size.height() / 2, size.width(), size.height());
    AssistantImageDragSource::beginDrag(std::move(data), picture, frame, this, press, Qt::CopyAction);
}

void DiffFileToggleView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(std::nullopt);
}

// ---- Keyboard focus of the title buttons ----

namespace {

// A title button takes the keyboard only when Tab brings it there. A window
// activated without a focused widget is handed by Qt to the first widget Tab
// would reach, which is a title button when the window shows no document:
// the button drew no sign of it, and Return or Space then collapsed the
// sidebar or opened the add menu. Such a focus is given back at once; one
// that Tab gave, and the window's return to it after a switch, stays.
void takeTitleButtonFocus(QWidget &button, const QFocusEvent &event, bool &tabbedTo)
{
    // The flag is the button's own m_tabbedTo. Focus given for another reason, such as by code,
    // neither sets it nor is given back.
    if (event.reason() == Qt::TabFocusReason || event.reason() == Qt::BacktabFocusReason) tabbedTo = true;
    else if (event.reason() == Qt::ActiveWindowFocusReason && !tabbedTo) button.clearFocus();
}

// After Tab and a switch to another window and back, the flag is still true and the button keeps
// its focus. After Tab moves on to the next widget the flag is false, so a focus that window
// activation alone brings is given back.
void loseTitleButtonFocus(const QFocusEvent &event, bool &tabbedTo)
{
    // Leaving the window, or a menu over it, keeps the Tab focus for the return.
    if (event.reason() != Qt::ActiveWindowFocusReason && event.reason() != Qt::PopupFocusReason) tabbedTo = false;
}

} // namespace

// ---- The add button ----

PaneAddButton::PaneAddButton(std::weak_ptr<AppModel> model, std::function<std::shared_ptr<EditorPane>()> paneProvider,
                             QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_paneProvider(std::move(paneProvider))
{
    setToolTip(QStringLiteral("New Tab…"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    resize(30, 30);
    // With the glass off the pointer stays null, and paintEvent() checks for that.
    if (!glassOff()) m_glass = new TambGlass(this, Glass::regular(), GlassShape::capsule(), "paneAdd", true);
}

// Without a model or a pane only the window's activity counts. Otherwise the number of panes and
// which one is active matter as well.
bool PaneAddButton::dimmed() const
{
    const auto model = m_model.lock();
    const auto pane = m_paneProvider ? m_paneProvider() : nullptr;
    if (!model || !pane) return !isActiveWindow();
    return PaneActivity::chromeInactive(int(model->panes().size()), model->activePaneID(), pane->id, isActiveWindow());
}

QMenu *PaneAddButton::makeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    std::weak_ptr<AppModel> weak = m_model;
    auto provider = m_paneProvider;
    // Wraps a step so that the model and the pane are looked up when the entry is chosen, not when
    // the menu is built. If either has gone by then, the entry does nothing. The weak pointer also
    // keeps an open menu from holding the model alive.
    const auto act = [weak, provider](std::function<void(AppModel &, const std::shared_ptr<EditorPane> &)> step) {
        return [weak, provider, step = std::move(step)] {
            const auto model = weak.lock();
            const auto pane = provider ? provider() : nullptr;
            if (model && pane) step(*model, pane);
        };
    };
    menu->addAction(QStringLiteral("New File"), act([](AppModel &model, const auto &pane) { model.newUntitledTab(pane); }));
    menu->addAction(QStringLiteral("New Assistant"), act([](AppModel &model, const auto &pane) {
                        // The tab is added before the tabs are persisted, so that the saved state
                        // includes it; the terminal entry keeps the same order.
                        model.panesAndTabs().newAssistantTab(pane);
                        model.persistence().persistTabs();
                    }));
    menu->addAction(QStringLiteral("New Terminal"), act([](AppModel &model, const auto &pane) {
                        model.panesAndTabs().addTerminalTab(pane, std::nullopt);
                        model.persistence().persistTabs();
                    }));
    return menu;
}

void PaneAddButton::showMenu()
{
    QMenu *menu = makeMenu(this);
    // popup() returns at once, so nothing here can delete the menu afterwards. Without this
    // attribute every opening would leave another menu as a child until the button is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void PaneAddButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point is taken off each side, so the circle runs from 0.5 to 29.5 in the 30 point
    // button and its smoothed edge is not cut.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_glass) m_glass->paint(painter, circle);
    const bool dark = isDarkScheme(*this);
    if (m_hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark ? QColor::fromRgbF(1, 1, 1, 0.05f) : QColor::fromRgbF(0, 0, 0, 0.05f));
        painter.drawEllipse(circle);
    }
    const QColor ink = dimmed() ? EditorPalette::secondaryLabelColor(dark) : EditorPalette::resolvedLabelColor(dark);
    // 8 + 14 + 8 = 30 centres the plus in the fixed size set by the constructor; another button
    // size would need another box here.
    FileGlyphs::paintSymbol(painter, "plus", QRectF(8, 8, 14, 14), ink);
    // Tab's mark follows the circle.
    if (hasFocus()) {
        QPainterPath ring;
        ring.addEllipse(circle.adjusted(1, 1, -1, -1));
        paintFocusRing(painter, ring, EditorPalette::accentColor(dark));
    }
}

void PaneAddButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void PaneAddButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void PaneAddButton::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are consumed as well, so a right click here does not act as a press on the
    // title behind. The menu opens at the press, not at the release.
    event->accept();
    if (event->button() == Qt::LeftButton) showMenu();
}

void PaneAddButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        showMenu();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- The sidebar toggle ----

SidebarToggleButton::SidebarToggleButton(std::weak_ptr<AppModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    setToolTip(QStringLiteral("Toggle Sidebar"));
    setAccessibleName(QStringLiteral("Toggle Sidebar"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    resize(30, 30);
    m_glass = new TambGlass(this, Glass::regular(), GlassShape::capsule(), "sidebarToggle", true);
}

void SidebarToggleButton::paintEvent(QPaintEvent *)
{
    const auto model = m_model.lock();
    // A model that is gone counts as an expanded sidebar, which draws no glass.
    const bool collapsed = model && model->sidebarCollapsed();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkScheme(*this);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (collapsed) m_glass->paint(painter, circle);
    if (m_hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark ? QColor::fromRgbF(1, 1, 1, 0.05f) : QColor::fromRgbF(0, 0, 0, 0.05f));
        // The capsule spans -2 to 30 across and 3.5 to 26.5 down, so its centre is 14, one left of
        // the button's middle. The expanded glyph below is shifted by -1 to sit on the same
        // centre.
        if (collapsed) painter.drawEllipse(circle);
        else painter.drawRoundedRect(QRectF(15 - 16 - 1, 15 - 11.5, 32, 23), 11.5, 11.5);
    }
    const QColor ink = isActiveWindow() ? EditorPalette::resolvedLabelColor(dark) : EditorPalette::secondaryLabelColor(dark);
    // Collapsed, the glyph's box runs from 8 to 22 around the centre 15. Expanded, it runs from
    // 6.5 to 21.5 around 14.
    const double size = collapsed ? 14 : 15;
    const double shift = collapsed ? 0 : -1;
    FileGlyphs::paintSymbol(painter, "sidebar.left", QRectF(15 - size / 2 + shift, 15 - size / 2, size, size), ink);
    // Tab's mark takes the shape of the hover fill: the circle, or the
    // capsule one point left of centre.
    if (hasFocus()) {
        QPainterPath ring;
        // Both rings lie one point inside the fill. The capsule's height drops from 23 to 21, so
        // its radius drops from 11.5 to 10.5 and its ends stay half circles.
        if (collapsed) ring.addEllipse(circle.adjusted(1, 1, -1, -1));
        else ring.addRoundedRect(QRectF(15 - 16 - 1, 15 - 11.5, 32, 23).adjusted(1, 1, -1, -1), 10.5, 10.5);
        paintFocusRing(painter, ring, EditorPalette::accentColor(dark));
    }
}

void SidebarToggleButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void SidebarToggleButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void SidebarToggleButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Letting go outside the button leaves the sidebar as it is.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (const auto model = m_model.lock()) model->sidebar().toggleSidebar();
    // The collapsed state decides the glass, the glyph's size and the hover shape, so the button
    // is drawn again after the toggle.
    update();
}

void PaneAddButton::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // This may give the focus away again before it returns. The repaint comes last, and the ring
    // follows hasFocus() at that time.
    takeTitleButtonFocus(*this, *event, m_tabbedTo);
    update();
}

void PaneAddButton::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    loseTitleButtonFocus(*event, m_tabbedTo);
    update();
}

void SidebarToggleButton::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    takeTitleButtonFocus(*this, *event, m_tabbedTo);
    update();
}

void SidebarToggleButton::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    loseTitleButtonFocus(*event, m_tabbedTo);
    update();
}

void SidebarToggleButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        // Does the same as a click. The key is consumed even when the model is gone, while other
        // keys go on to QWidget.
        if (const auto model = m_model.lock()) model->sidebar().toggleSidebar();
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tamb
