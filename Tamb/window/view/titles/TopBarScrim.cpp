/*
 * Paints the fading band behind a pane's title and tab bar, and lets its upper part move the
 * window or open the file menu. fade() works out colour, blur and height afresh from the pane, and
 * paintEvent() remembers the colour it used. Changes of the active tab, or within it, arrive
 * through two connections and repaint the band only if that colour differs. A window move takes
 * two steps: the press stores a point, and a move past the slop starts it.
 */
#include "window/view/titles/TopBarScrim.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PressDrag.h"
#include "look/palette/EditorPalette.h"
#include "window/chrome/QuietSwitches.h"
#include "foundation/PageTint.h"
#include "window/PaneGeometry.h"
#include "look/palette/WindowCanvas.h"
#include "workspace-tools/FileOperations.h"
#include "workspace/AppModel.h"

#include <QtGui/QBackingStore>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

namespace tamb {

TopBarScrim::TopBarScrim(std::weak_ptr<AppModel> model, std::weak_ptr<EditorPane> pane, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_pane(std::move(pane))
{
    // Qt then leaves the widget's background unfilled before paintEvent(), which draws the
    // backdrop and the fade itself.
    setAttribute(Qt::WA_NoSystemBackground);
    if (const std::shared_ptr<EditorPane> shown = m_pane.lock())
        m_activeTabChanged = shown->activeTabChanged.connect([this] {
            // The connection moves to the new tab first, so later changes are heard from the tab
            // now shown; the tint is compared after that.
            followActiveTab();
            tintMayHaveChanged();
        });
    followActiveTab();
}

void TopBarScrim::followActiveTab()
{
    // Emptied first, so a pane that is gone or has no active tab leaves no old tab followed.
    m_tabChanged = Connection();
    const std::shared_ptr<EditorPane> shown = m_pane.lock();
    if (const std::shared_ptr<EditorTab> tab = shown ? shown->activeTab() : nullptr)
        m_tabChanged = tab->changed.connect([this] { tintMayHaveChanged(); });
}

void TopBarScrim::tintMayHaveChanged()
{
    // Tabs may report changes that leave the colour alone, and those cost no repaint. Before the
    // first paint there is no stored colour, so the update goes through.
    if (m_paintedCanvas && *m_paintedCanvas == fade().canvas.rgba()) return;
    update();
}

void TopBarScrim::setDarkOverride(std::optional<bool> dark)
{
    // Set again on each rebuild of the column (each key in the editor).
    if (storeIfChanged(m_darkOverride, dark)) update();
}

double TopBarScrim::rampHeight(bool severalTabs, double titleLineHeight)
{
    if (severalTabs) return 36;
    // For a title line of 17, half the remainder is 17.5, which rounds to 18, and the ramp is 52 -
    // 18 - 6 = 28.
    return 52 - roundHalfAway((52 - titleLineHeight) * 0.5) - 6;
}

ChromeFade TopBarScrim::fade() const
{
    const bool dark = m_darkOverride.value_or(isDarkScheme(*this));
    ChromeFade fade;
    fade.edge = ChromeFade::Edge::Top;
    fade.canvas = EditorPalette::background(dark);
    fade.peak = 0.75;
    // The text passing under the band softens as it fades, unless the
    // user keeps the chrome's blur off.
    fade.blur = !QuietSwitches::quietBlur();
    fade.maxRadius = 1;
    const std::shared_ptr<EditorPane> pane = m_pane.lock();
    if (pane) {
        const std::optional<RGBColor> theme = pane->activeWebPageThemeColor();
        const std::optional<RGBColor> page = pane->activeWebPageBackground();
        // Both colours must be known before a tint is tried. If PageTint gives no backdrop, the
        // editor background set above stays.
        if (theme && page) {
            const QColor canvas = fade.canvas;
            const RGBColor editor{canvas.redF(), canvas.greenF(), canvas.blueF(), 1};
            if (const auto backdrop = PageTint::backdrop(theme, page, editor, dark))
                fade.canvas = QColor::fromRgbF(float(backdrop->fill.red), float(backdrop->fill.green),
                                               float(backdrop->fill.blue));
        }
    }
    // The title line's height, measured once: the band is painted under
    // every frame of a moving glyph in the bar.
    static const double titleLine = [] {
        QFont title = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        title.setPixelSize(14);
        const QFontMetricsF metrics(title);
        return std::ceil(metrics.ascent() + metrics.descent());
    }();
    // A pane that is gone counts as having a single tab.
    fade.rampHeight = rampHeight(pane && pane->tabs().size() > 1, titleLine);
    return fade;
}

QMenu *makePaneFileMenu(std::weak_ptr<AppModel> weak, std::weak_ptr<EditorPane> weakPane, QWidget *parent)
{
    // Each action reads the file again when it runs.
    const auto file = [weakPane]() -> std::optional<std::string> {
        const auto pane = weakPane.lock();
        const auto tab = pane ? pane->activeTab() : nullptr;
        return tab ? pane->urlForTab(*tab) : std::nullopt;
    };
    // Callers must expect null here. The file can also vanish while the menu is open, which is why
    // the actions check again.
    if (!file()) return nullptr;
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("paneFileMenu"));
    menu->addAction(QStringLiteral("Rename…"), [weak, weakPane, file] {
        const auto model = weak.lock();
        const auto pane = weakPane.lock();
        const auto url = file();
        if (!model || !pane || !url) return;
        // The rename comes last: the sidebar is opened, the pane activated and the file revealed
        // there before its row is asked to begin.
        model->sidebar().uncollapseSidebar();
        model->activatePane(pane);
        model->revealInSidebar(*url);
        model->fileRows().beginRename(*url);
    });
    menu->addAction(QStringLiteral("Move…"), [weak, file] {
        if (const auto model = weak.lock()) model->fileRows().beginMove(file());
    });
    menu->addAction(QStringLiteral("Move to Trash"), [weak, file] {
        if (const auto model = weak.lock()) model->fileRows().requestTrash(file());
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Open in Terminal"), [weak, file] {
        const auto model = weak.lock();
        const auto url = file();
        if (!model || !url) return;
        // The folder is the shell's working directory, never a command.
        model->panesAndTabs().addTerminalTab(model->activePane(), FileOperations::containingDirectory(*url));
        model->persistence().persistTabs();
    });
    menu->addAction(QStringLiteral("Show in File Manager"), [weak, file] {
        const auto model = weak.lock();
        const auto url = file();
        // The hook is optional; without it the item does nothing.
        if (model && url && model->hooks.showInFileManager) model->hooks.showInFileManager(*url);
    });
    return menu;
}

QMenu *TopBarScrim::makeMenu(QWidget *parent) { return makePaneFileMenu(m_model, m_pane, parent); }

void TopBarScrim::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const ChromeFade band = fade();
    // tintMayHaveChanged() compares against this, so it must hold the colour of the band painted
    // just now.
    m_paintedCanvas = band.canvas.rgba();
    // Where the blur changed outside this paint, it is painted again next.
    QBackingStore *store = window()->backingStore();
    const QRegion stale = band.blur ? m_backdrop.draw(painter, rect(), event->region(), band.fadingBlur(),
                                                      store ? store->paintDevice() : nullptr)
                                    : QRegion();
    // Painted after the backdrop, so the fade lies over the blurred content.
    band.paint(painter, QRectF(rect()));
    // Calling update() inside a paint only schedules another one, and an empty region ends the
    // chain.
    if (!stale.isEmpty()) update(stale);
}

void TopBarScrim::mousePressEvent(QMouseEvent *event)
{
    // With the default height of 40, a press at 39.5 is taken and one at 40 is ignored, which
    // passes it on to the parent widget.
    if (event->button() == Qt::LeftButton && event->position().y() < m_draggableHeight) {
        m_pressAt = event->position();
        event->accept();
        return;
    }
    event->ignore();
}

void TopBarScrim::mouseMoveEvent(QMouseEvent *event)
{
    // A release does not clear the press point, so the held button is checked as well.
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) return;
    if (!movedPastPressSlop(*m_pressAt, event->position())) return;
    // Cleared before the move starts, so one press starts at most one window move.
    m_pressAt.reset();
    startWindowMove(this);
}

void TopBarScrim::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->pos().y() >= m_draggableHeight) {
        event->ignore();
        return;
    }
    // Accepted even when no file is shown: the click then opens nothing and does not reach the
    // parent.
    event->accept();
    if (QMenu *menu = makeMenu(this)) {
        // popup() returns at once, so the menu has to delete itself on closing; otherwise each
        // right click would leave one more child until the band goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

} // namespace tamb
