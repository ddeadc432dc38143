/*
 * Draws one pane's title (name, status line, chat spark and close button) and places the mode
 * toggle and the add button beside it. Signals from the model, the pane and its active tab lead to
 * refresh(), which renews the subscriptions, sets the texts, lays out the rectangles and repaints
 * only if something drawn has changed. Painting and pointer handling both work from the rectangles
 * that layoutControls() stored, so layout has to run before either can be right. A left press is
 * only recorded; the release turns it into a click, or movement turns it into a tab drag or a
 * window move. Model and pane are looked up again at each use, and either may be absent.
 */
#include "window/view/titles/PaneTitleView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PressDrag.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/PlainText.h"
#include "window/view/titles/TopBarScrim.h"

#include "editor/model/EditorPane.h"
#include "foundation/view/LiveInkClock.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/panes/TabTransfer.h"
#include "window/root/PaneTitleRules.h"
#include "foundation/view/CursorArbiter.h"
#include "window/view/chrome/FrameTicker.h"
#include "look/fades/TitleFade.h"
#include "window/view/chrome/WindowServices.h"
#include "editor/view/DocMenu.h"
#include "window/view/panes/AlignProbe.h"
#include "window/view/panes/PaneContainerView.h"
#include "window/view/panes/SplitZoneDrop.h"
#include "window/view/root/PaneHostView.h"
#include "look/glyphs/FileGlyphs.h"
#include "look/palette/WindowCanvas.h"
#include "window/view/tabs/TabCapsule.h"
#include "workspace/AppModel.h"

#include <algorithm>

#include <QtGui/QPaintEvent>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace tamb {

namespace TitleRules = PaneTitleRules;

namespace {

// Layout and painting both build their fonts here, so a width measured in layoutControls() holds
// for the text drawn later.
QFont titleFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Mixes each channel linearly: fraction 0 gives the base, 1 the target, and a red of 0.2 going to
// 1.0 at 0.5 gives 0.6. Alpha is not carried over, so the result is opaque.
QColor titleBlend(const QColor &base, const QColor &target, double fraction)
{
    const auto mix = [fraction](double a, double b) { return float(a + (b - a) * fraction); };
    return QColor::fromRgbF(mix(base.redF(), target.redF()), mix(base.greenF(), target.greenF()),
                            mix(base.blueF(), target.blueF()));
}

QColor titleOrange(bool dark) { return dark ? QColor(255, 159, 10) : QColor(255, 149, 0); }

} // namespace

namespace {
// Holds plain pointers without owning them. The constructor adds a title and the destructor takes
// it out, which keeps each entry valid for refreshChatSparks().
std::vector<PaneTitleView *> &liveTitles()
{
    static std::vector<PaneTitleView *> titles;
    return titles;
}
} // namespace

const TitleSpark::Glyph &TitleSpark::glyph()
{
    // The lambda runs at the first call only; later calls return the stored measurement, so layout
    // can ask for it freely.
    static const Glyph measured = [] {
        // Drawn at four times its size, the first column with ink (alpha
        // over 12) is its ink leading.
        const double side = pointSize + 1;
        // The ink leading starts at 0 and stays so if no pixel turns out to have ink.
        Glyph result{QSizeF(side, side), 0};
        const int scale = 4;
        QImage bitmap(int(side * scale), int(side * scale), QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(Qt::transparent);
        {
            QPainter painter(&bitmap);
            painter.setRenderHint(QPainter::Antialiasing);
            FileGlyphs::paintSymbol(painter, "sparkles", QRectF(0, 0, bitmap.width(), bitmap.height()), Qt::white);
        }
        // Columns form the outer loop, so the first hit lies in the leftmost inked column whatever
        // its row. A hit at bitmap column 6 gives 6 / 4 = 1.5 points.
        for (int x = 0; x < bitmap.width(); ++x) {
            for (int y = 0; y < bitmap.height(); ++y) {
                if (qAlpha(bitmap.pixel(x, y)) > 12) {
                    result.inkLeading = double(x) / scale;
                    return result;
                }
            }
        }
        return result;
    }();
    return measured;
}

// Fills in the chat only when the active tab is an assistant and the pane's sole tab; with two
// tabs the title carries no spark. The seed is set for whichever tab is active, so callers must
// test the chat, not the seed.
TitleSpark::Chat TitleSpark::chatOf(const EditorPane &pane)
{
    Chat found;
    const auto &tabs = pane.tabs();
    const auto active = std::find_if(tabs.begin(), tabs.end(), [&](const auto &tab) { return pane.activeTabID() == tab->id; });
    if (active == tabs.end()) return found;
    found.seedTabID = (*active)->id.toString();
    if ((*active)->kind == TabKind::Assistant && tabs.size() < 2) found.chat = (*active)->assistantState;
    return found;
}

// Asks for a repaint only; paintEvent() then reads the chat's state and starts or stops the
// frames. A title with no spark rectangle is passed over, since only a new layout can give it one.
// The margins cover ink that reaches past the spark's box.
void PaneTitleView::refreshChatSparks()
{
    for (PaneTitleView *title : liveTitles())
        if (!title->m_sparkRect.isEmpty()) title->update(title->m_sparkRect.adjusted(-2, -3, 2, 3).toAlignedRect());
}

// The spark can be moved by this title's own timer or by the shared clock, so both are asked.
bool PaneTitleView::animatingSpark() const { return m_sparkFrames->isActive() || LiveInkClock::shared().moves(this); }

// The title holds the model weakly and gets its pane through the provider, so it keeps neither
// alive by itself. The toggle and the add button must exist before the closing refresh(), which
// lays them out.
PaneTitleView::PaneTitleView(std::weak_ptr<AppModel> model, std::function<std::shared_ptr<EditorPane>()> paneProvider,
                             Placement placement, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_paneProvider(std::move(paneProvider)), m_placement(placement),
      m_fade(std::make_unique<FadingTitle>(mediaTimeNow))
{
    // Without tracking, Qt sends moves only while a button is held, and updateHover() would not
    // see a pointer that merely passes over.
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_NoSystemBackground);
    m_toggle = new DiffFileToggleView(m_model, m_paneProvider, this);
    m_add = new PaneAddButton(m_model, m_paneProvider, this);
    // A lower pane's strip can be found by name to line it up with the
    // band's titles above.
    if (m_placement == Placement::Strip) new AlignProbe::ProbeView("paneTitleStrip", this);
    // A working chat's spark moves: its corner paints about 30 times a
    // second while it does.
    m_sparkFrames = new QTimer(this);
    m_sparkFrames->setInterval(33);
    connect(m_sparkFrames, &QTimer::timeout, this, [this] { update(m_sparkRect.adjusted(-2, -3, 2, 3).toAlignedRect()); });
    liveTitles().push_back(this);
    if (const auto strong = m_model.lock()) {
        // Only the properties that can alter the title, its colours or its controls lead to a
        // refresh; a new one that affects them has to be added to this list.
        m_modelChanged = strong->changed.connect([this](AppModel::Property property) {
            switch (property) {
            case AppModel::Property::ActivePaneID:
            case AppModel::Property::Panes:
            case AppModel::Property::Layout:
            case AppModel::Property::GitStatusGeneration:
            case AppModel::Property::SidebarCollapsed:
            case AppModel::Property::Root:
            case AppModel::Property::FormattingStatus:
                refresh();
                break;
            default:
                break;
            }
        });
    }
    refresh();
}

// Without this, the next refreshChatSparks() would follow a pointer to a destroyed title.
PaneTitleView::~PaneTitleView() { std::erase(liveTitles(), this); }

// Null when there is no provider or the provider has no pane, so each caller checks the result.
std::shared_ptr<EditorPane> PaneTitleView::pane() const { return m_paneProvider ? m_paneProvider() : nullptr; }

// Keeps the subscriptions on the pane shown now. For the same pane only the active tab's
// subscription is renewed; for another pane, or none, all four are dropped first, so the former
// pane no longer refreshes this title.
void PaneTitleView::watch()
{
    const std::shared_ptr<EditorPane> current = pane();
    // An expired watched pane locks to null and would equal a missing current one; the second test
    // sends that case on to the reset below instead of into a null pane.
    if (current == m_watchedPane.lock() && current) {
        // The active tab may have changed: its own changes are watched anew.
        if (const auto tab = current->activeTab()) m_tabChanged = tab->changed.connect([this] { refresh(); });
        return;
    }
    m_watchedPane = current;
    m_tabsChanged = Connection();
    m_activeTabChanged = Connection();
    m_documentChanged = Connection();
    m_tabChanged = Connection();
    if (!current) return;
    m_tabsChanged = current->tabsChanged.connect([this] { refresh(); });
    m_activeTabChanged = current->activeTabChanged.connect([this] { refresh(); });
    // Document changes pass through documentChanged(), which filters them; the other signals
    // refresh directly.
    m_documentChanged = current->documentChanged.connect([this] { documentChanged(); });
    if (const auto tab = current->activeTab()) m_tabChanged = tab->changed.connect([this] { refresh(); });
}

QString PaneTitleView::tabToolTip() const
{
    const std::shared_ptr<EditorPane> current = pane();
    const std::shared_ptr<EditorTab> tab = current ? current->activeTab() : nullptr;
    return tab ? QString::fromStdString(current->tabToolTip(*tab)) : QString();
}

bool PaneTitleView::event(QEvent *event)
{
    // The tip reads the file system (a link's target), so it is made when
    // the pointer rests, not at each key's refresh.
    if (event->type() == QEvent::ToolTip) {
        // An empty tip hides one that may still be showing from before. Returning true ends the
        // event here, so no other widget's tip answers for the title.
        const QString tip = tabToolTip();
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(tip), this);
        return true;
    }
    // The title, the "+" and the diff's toggle dim in a background window.
    // A window's activation reaches its inner widgets as these two events
    // alone (never a change event), and repaints nothing by itself while
    // the palette's active and inactive colours agree, as Tamb's own do.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) update();
    return QWidget::event(event);
}

// Takes a snapshot of what the title depends on in the document, for documentChanged() to compare
// with the one from the last refresh. Without a pane or a tab the matching fields keep their
// defaults.
PaneTitleView::ShownDocument PaneTitleView::shownDocument() const
{
    ShownDocument shown;
    if (const std::shared_ptr<EditorPane> current = pane()) {
        if (const std::shared_ptr<EditorTab> tab = current->activeTab()) {
            shown.tab = tab->id;
            shown.untitled = current->isTabUntitled(*tab);
            shown.previewing = tab->previewing;
        }
        shown.binary = current->isBinary();
        shown.openedURL = current->openedURL();
    }
    shown.title = title();
    shown.subtitle = subtitle();
    return shown;
}

void PaneTitleView::documentChanged()
{
    // A key changes the document's text, which the title does not show:
    // only a change of its name, its status or its file reads the pane again.
    if (m_shownDocument && *m_shownDocument == shownDocument()) return;
    // Also reached when no snapshot has been stored yet. The refresh stores the new one, which
    // becomes the basis for the next comparison.
    refresh();
}

// The order matters: watch() comes first so the signals belong to the current pane, the toggle is
// refreshed before layoutControls() reads its modes, and layout comes before drawn(), which
// compares the new rectangles.
void PaneTitleView::refresh()
{
    ++m_refreshes;
    watch();
    const std::shared_ptr<EditorPane> current = pane();
    const auto model = m_model.lock();
    m_shownDocument = shownDocument();
    // With the pane or the model gone the fade keeps its last text. When the pane is gone that
    // text stays unseen, because title() is then empty and so is the name's rectangle.
    if (current && model) m_fade->setValue(m_shownDocument->title, m_shownDocument->untitled);
    m_toggle->refresh();
    layoutControls();
    // A chat's spark and a title still fading draw anew; otherwise only a
    // change to what the title shows does.
    Drawn now = drawn();
    if (m_drawn == now && m_sparkRect.isEmpty() && !m_fade->playing()) return;
    m_drawn = std::move(now);
    update();
}

// Gathers what decides the title's look, so refresh() can tell whether a repaint is due. With no
// status the colour is fixed at 0, so a status colour nobody sees cannot cause one.
PaneTitleView::Drawn PaneTitleView::drawn() const
{
    const QString status = subtitle();
    return Drawn{title(), status, titleColor().rgba(), status.isEmpty() ? QRgb(0) : subtitleColor().rgba(),
                 m_nameRect, m_subtitleRect, m_closeRect, closeVisible()};
}

// The inset counts in layoutControls() for the band placement only; a strip takes its leading edge
// from the title rules.
void PaneTitleView::setNameInset(double inset)
{
    if (!storeIfChanged(m_nameInset, inset)) return;
    layoutControls();
    update();
}

void PaneTitleView::setModeDrag(ModeDragFactory factory) { m_toggle->modeDrag = std::move(factory); }

QString PaneTitleView::title() const
{
    const auto current = pane();
    if (!current) return {};
    return QString::fromStdString(visiblePath(current->activeTabTitle().value_or("")));
}

QString PaneTitleView::subtitle() const
{
    const auto current = pane();
    const auto model = m_model.lock();
    if (!current || !model) return {};
    const std::optional<AppModelPanes::PaneSubtitle> state = model->panesAndTabs().paneSubtitle(*current);
    if (!state) return {};
    const std::string_view text = AppModelPanes::subtitleText(*state);
    // The length is passed along because a string view need not end in a null character.
    return QString::fromUtf8(text.data(), int(text.size()));
}

// Orange marks a file modified or deleted on disk and slow formatting. An empty status compares
// unequal to all three and falls through to the secondary colour.
QColor PaneTitleView::subtitleColor() const
{
    const auto current = pane();
    const auto model = m_model.lock();
    const bool dark = isDarkScheme(*this);
    if (current && model) {
        const auto state = model->panesAndTabs().paneSubtitle(*current);
        if (state == AppModelPanes::PaneSubtitle::ModifiedOnDisk || state == AppModelPanes::PaneSubtitle::DeletedOnDisk ||
            state == AppModelPanes::PaneSubtitle::FormattingSlow)
            return titleOrange(dark);
    }
    return EditorPalette::secondaryLabelColor(dark);
}

// Blends from the window's colour towards white in a dark scheme or black in a light one, so a
// larger fraction means a stronger title. A strip's fraction ignores which pane is active, while
// the band's also weighs that and the number of panes.
QColor PaneTitleView::titleColor() const
{
    const bool dark = isDarkScheme(*this);
    const QColor base = QApplication::palette().color(QPalette::Window);
    const QColor target = dark ? QColor(Qt::white) : QColor(Qt::black);
    double fraction = 0;
    if (m_placement == Placement::Strip) {
        fraction = TitleRules::stripTitleFraction(dark, isActiveWindow(), m_hovering);
    } else {
        const auto model = m_model.lock();
        const auto current = pane();
        const bool paneActive = model && current && model->activePaneID() == current->id;
        // The full look needs both the window and the application to be active.
        const bool activeLook = isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
        fraction = TitleRules::bandEmphasis(dark, activeLook, model ? int(model->panes().size()) : 1, paneActive, m_hovering);
    }
    return titleBlend(base, target, fraction);
}

// Painting and pressing both ask this, so the button reacts only while it can be seen. It needs
// the pointer over the title, a pane that offers closing and a rectangle from the last layout.
bool PaneTitleView::closeVisible() const
{
    const auto current = pane();
    const auto model = m_model.lock();
    return m_stripHovering && current && model && model->panesAndTabs().showsTabClose(*current) && !m_closeRect.isEmpty();
}

// The name shrinks from 14 to 12 pixels when a status line has to fit below it.
QFont PaneTitleView::nameFont() const { return titleFont(subtitle().isEmpty() ? 14 : 12); }

// Gives the wider of the name and the status line, rounded up: a name of 80.2 over a status of
// 95.6 gives 96. The result is kept until a text or a font differs, as layout asks for it at each
// refresh and resize.
double PaneTitleView::naturalNameWidth() const
{
    const QString name = title();
    const QString status = subtitle();
    const QFont font = nameFont();
    const QFont statusFont = titleFont(11, QFont::Medium);
    if (m_measuredName && m_measuredName->name == name && m_measuredName->subtitle == status && m_measuredName->nameFont == font
        && m_measuredName->subtitleFont == statusFont)
        return m_measuredName->width;
    const double nameWidth = QFontMetricsF(font).horizontalAdvance(name);
    const double sub = status.isEmpty() ? 0 : QFontMetricsF(statusFont).horizontalAdvance(status);
    m_measuredName = MeasuredName{name, status, font, statusFont, std::ceil(std::max(nameWidth, sub))};
    return m_measuredName->width;
}

// Works out the rectangles and child positions from the current size, texts and modes. It requests
// no repaint itself: refresh() and setNameInset() see to that, and a resize brings its own.
void PaneTitleView::layoutControls()
{
    const auto current = pane();
    const auto model = m_model.lock();
    const double width = this->width();
    const double height = this->height();
    const bool closeOffered = current && model && model->panesAndTabs().showsTabClose(*current);
    const int modes = int(m_toggle->modes().size());
    double closeX = 6;
    double leading = TitleRules::leadingInset(closeOffered);
    if (m_placement == Placement::Band) {
        // The close button sits at the inset but no farther in than 6, and the name must clear its
        // 16 points plus 2. An inset of 40 gives a close at 6 and a name at 40; an inset of 2
        // gives a close at 2 and a name at 20.
        const double c = std::min(m_nameInset, 6.0);
        closeX = c;
        leading = closeOffered ? std::max(m_nameInset, c + 16 + 2) : m_nameInset;
    }
    const bool toggleShown = TitleRules::toggleShown(modes, width, leading);
    const double room = TitleRules::titleRoom(leading, modes, width);
    // A single chat's spark follows its name on the title's line and takes
    // its room from the name's.
    const bool spark = current && TitleSpark::chatOf(*current).chat;
    const TitleSpark::Glyph &glyph = TitleSpark::glyph();
    // The blank columns at the glyph's left are taken off the gap, so the distance is measured to
    // the visible ink and not to the box.
    const double sparkSpacing = TitleSpark::opticalGap - glyph.inkLeading - 0.4;
    const double sparkRoom = spark ? sparkSpacing + glyph.box.width() : 0;
    // The spark's room comes off before the natural width is considered: with room 200, a spark
    // taking 20 and a natural width of 240, the name gets 180. In a very narrow title the width
    // stops at 0 instead of going negative.
    const double nameWidth = std::min(std::max(0.0, room - sparkRoom), naturalNameWidth());
    const QFontMetricsF nameMetrics(nameFont());
    const bool hasSubtitle = !subtitle().isEmpty();
    const double subLine = std::ceil(QFontMetricsF(titleFont(11, QFont::Medium)).height());
    const double nameLine = std::ceil(nameMetrics.height());
    // Name and status are centred as one block. At height 40 with lines of 15 and 13, the block is
    // 15 + 1 + 13 = 29, the top rounds from 5.5 to 6 and the status starts at 22.
    const double block = nameLine + (hasSubtitle ? 1 + subLine : 0);
    const double top = std::round((height - block) / 2);
    m_nameRect = title().isEmpty() ? QRectF() : QRectF(leading, top, nameWidth, nameLine);
    m_subtitleRect = hasSubtitle ? QRectF(leading, top + nameLine + 1, room, subLine) : QRectF();
    m_sparkRect = {};
    if (spark && !m_nameRect.isEmpty()) {
        // The name's width may have been set by a longer status line, so the title is measured by
        // itself. With a 50 point title over a 96 point status, the spark follows at 50, not at
        // 96.
        const double titleWidth = std::min(nameWidth, std::ceil(nameMetrics.horizontalAdvance(title())));
        m_sparkRect = QRectF(leading + titleWidth + sparkSpacing, top + (nameLine - glyph.box.height()) / 2, glyph.box.width(), glyph.box.height());
    }
    m_closeRect = closeOffered ? QRectF(closeX, std::round((height - 16) / 2) + 0.5, 16, 16) : QRectF();
    if (toggleShown && current) {
        const QSize size = m_toggle->sizeHint();
        m_toggle->setGeometry(int(std::round(leading + nameWidth + TitleRules::toggleGap)), int(std::round((height - size.height()) / 2)),
                              size.width(), size.height());
        m_toggle->show();
    } else {
        m_toggle->hide();
    }
    const double addX = std::round(width - 11 - 30);
    // A strip shows the button whenever it has a pane. In the band it must start to the right of
    // the close button, or of the name's start if there is none: at width 60 it would start at 19,
    // short of a close button ending at 22, so it is hidden.
    const bool addShown = current && (m_placement == Placement::Strip || (closeOffered ? closeX + 16 : leading) < addX);
    m_add->setGeometry(int(addX), int(std::round((height - 30) / 2)), 30, 30);
    m_add->setVisible(addShown);
}

void PaneTitleView::paintEvent(QPaintEvent *event)
{
    // A frame of the spark's ink repaints its corner alone: the name, the
    // status line and the close button are drawn only where the paint
    // reaches them (or the few points their glyphs may reach past their
    // boxes).
    const QRectF dirty = QRectF(event->rect()).adjusted(-4, -4, 4, 4);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_nameRect.isEmpty() && m_nameRect.intersects(dirty)) {
        // The fade draws the text last given to it in refresh(), not a fresh title(). While it
        // plays, each paint that reaches the name asks for one more about 16 ms later, and the
        // chain ends with the fade. Passing this title as the timer's context cancels a pending
        // frame if the title is destroyed.
        m_fade->paint(painter, m_nameRect, TitleFade::Ink{nameFont(), titleColor()}, devicePixelRatioF());
        // Frames while a title change fades.
        if (m_fade->playing()) QTimer::singleShot(16, this, [this] { update(); });
    }
    const QString status = subtitle();
    if (!status.isEmpty() && !m_subtitleRect.isEmpty() && m_subtitleRect.intersects(dirty)) {
        painter.setFont(titleFont(11, QFont::Medium));
        painter.setPen(subtitleColor());
        const QFontMetricsF metrics(painter.font());
        painter.drawText(m_subtitleRect, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(status, Qt::ElideRight, m_subtitleRect.width()));
    }
    // A paint that does not reach the spark leaves its frames as they run.
    if (m_sparkRect.isEmpty() || m_sparkRect.intersects(dirty)) {
        // Stays false with no spark, no pane or a resting chat, and each of these then stops a
        // running timer below.
        bool sparkMoving = false;
        if (!m_sparkRect.isEmpty()) {
            // Drawn only while the chat wants the user or works.
            if (const auto current = pane()) {
                const TitleSpark::Chat chat = TitleSpark::chatOf(*current);
                if (chat.chat)
                    sparkMoving =
                        TabCapsule::paintAssistantIcon(painter, *chat.chat, chat.seedTabID, m_sparkRect, isDarkScheme(*this), true, false).moving;
            }
        }
        // Only drawing the icon tells whether it moves, so the timer is governed from here.
        // Starting a timer that already runs would begin its interval again, hence the check.
        if (sparkMoving && !m_sparkFrames->isActive()) m_sparkFrames->start();
        if (!sparkMoving && m_sparkFrames->isActive()) m_sparkFrames->stop();
    }
    if (closeVisible() && m_closeRect.intersects(dirty)) {
        const bool dark = isDarkScheme(*this);
        const QColor ink = m_closeHovering ? EditorPalette::resolvedLabelColor(dark) : EditorPalette::secondaryLabelColor(dark);
        FileGlyphs::paintSymbol(painter, "xmark.circle.fill", m_closeRect.adjusted(1.5, 1.5, -1.5, -1.5), ink);
    }
}

void PaneTitleView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void PaneTitleView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are worked out anew in each paint, so a repaint is enough and the layout can stay.
    if (event->type() == QEvent::PaletteChange) update();
}

// ---- Pointer ----

void PaneTitleView::updateHover(QPointF point)
{
    const auto model = m_model.lock();
    // Hovering reaches 6 points past each end of the name, but not above or below it.
    const bool onName = !m_nameRect.isEmpty() && m_nameRect.adjusted(-6, 0, 6, 0).contains(point);
    const bool onClose = m_closeRect.contains(point);
    bool changed = onName != m_hovering || onClose != m_closeHovering;
    m_hovering = onName;
    m_closeHovering = onClose;
    // A divider being dragged across the title does not show its close.
    if (!(model && model->panesResizing()) && !m_stripHovering) {
        // Set by any move over the title and cleared through setStripHovering(). While panes are
        // being resized it is left as it was, so a close button not yet showing stays hidden.
        m_stripHovering = true;
        changed = true;
    }
    if (changed) update();
}

void PaneTitleView::setStripHovering(bool hovering)
{
    // An unchanged value still goes on when the name or the close button is marked as hovered,
    // since both marks must be cleared here.
    if (m_stripHovering == hovering && !m_hovering && !m_closeHovering) return;
    m_stripHovering = hovering;
    m_hovering = false;
    m_closeHovering = false;
    update();
}

void PaneTitleView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setStripHovering(false);
}

// Takes note of where the press began and what lay beneath it, and does nothing more. Whether the
// close button was visible is settled now, so one that appears later cannot be clicked by this
// press.
void PaneTitleView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    // In a strip, a press up to 8 points beside the name still counts as on it and can start a tab
    // drag. The band allows no slack, because there the space beside the name moves the window.
    const double slack = m_placement == Placement::Strip ? 8 : 0;
    Press press;
    press.start = at;
    press.onName = !m_nameRect.isEmpty() && m_nameRect.adjusted(-slack, 0, slack, 0).contains(at);
    press.onClose = closeVisible() && m_closeRect.contains(at);
    m_press = press;
}

void PaneTitleView::mouseMoveEvent(QMouseEvent *event)
{
    // Without a recorded press or a held left button the move is plain hovering.
    if (!m_press || !(event->buttons() & Qt::LeftButton)) {
        updateHover(event->position());
        return;
    }
    // Small movements leave the press in place, so a slightly unsteady click still ends as a
    // click.
    if (!movedPastPressSlop(m_press->start, event->position())) return;
    const Press press = *m_press;
    // The press is copied and cleared before the drag or window move begins. Otherwise a later
    // move could start a second one, or a release could count as a click.
    m_press.reset();
    if (press.onName) {
        beginTabDrag();
    } else if (m_placement == Placement::Band) {
        // The band beside the names moves the window, as a title bar does.
        startWindowMove(this);
    }
}

void PaneTitleView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A press still recorded here never moved past the slop, so this is a click, and the part
    // noted at the press decides what it does.
    if (!m_press || event->button() != Qt::LeftButton) return;
    const Press press = *m_press;
    m_press.reset();
    const auto model = m_model.lock();
    const auto current = pane();
    if (!model || !current) return;
    if (press.onClose) {
        closeActiveTab();
        return;
    }
    // A click anywhere but on the close button makes the pane active first and then puts the focus
    // into its tab.
    model->activatePane(current);
    current->focusActiveTab();
}

void PaneTitleView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    const bool onName = !m_nameRect.isEmpty() && m_nameRect.contains(event->position());
    if (m_placement != Placement::Band || onName || event->button() != Qt::LeftButton) {
        // Qt sends a double click in place of the second press. Handing it on as a press keeps a
        // quick second click, or a drag begun with it, from being lost.
        mousePressEvent(event);
        return;
    }
    // A handler set on the title takes the place of the standard title bar action.
    if (titleBarDoubleClick) {
        titleBarDoubleClick();
        return;
    }
    performTitleBarDoubleClick(window());
}

void PaneTitleView::closeActiveTab()
{
    const auto model = m_model.lock();
    const auto current = pane();
    if (!model || !current) return;
    if (const std::shared_ptr<EditorTab> tab = current->activeTab()) model->documents().requestCloseTabs({tab});
}

void PaneTitleView::wheelEvent(QWheelEvent *event)
{
    const auto current = pane();
    // The wheel over the title scrolls the pane's content when the pane has a handler; otherwise
    // the event is ignored and Qt offers it to the parent.
    if (current && current->scrollWheel) {
        current->scrollWheel(event);
        event->accept();
        return;
    }
    event->ignore();
}

void PaneTitleView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    const auto model = m_model.lock();
    const auto current = pane();
    if (!model || !current) return;
    QMenu *menu = nullptr;
    // Over the name: the tab's menu. Elsewhere the title stands over the
    // band, whose menu acts on the file the pane shows.
    if (!m_nameRect.isEmpty() && m_nameRect.contains(event->pos())) {
        const std::shared_ptr<EditorTab> tab = current->activeTab();
        if (!tab) return;
        menu = makeDocMenu(model->panesAndTabs().tabMenuEntries(current, tab, false), this);
    } else {
        menu = makePaneFileMenu(model, current, this);
    }
    if (!menu) return;
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Gathers the payload, the picture and the hot spot while model, pane and tab are at hand, then
// queues the drag itself. The queued part uses only copies and a guarded pointer to this title.
void PaneTitleView::beginTabDrag()
{
    const auto model = m_model.lock();
    const auto current = pane();
    if (!model || !current) return;
    const std::shared_ptr<EditorTab> tab = current->activeTab();
    if (!tab) return;
    const TabCapsule::Look look = TabCapsule::lookOf(*model, *current, *tab);
    const double width = TabCapsule::naturalWidth(look);
    const TabTransfer transfer{tab->id, current->id, width};
    TabCapsule::Scheme scheme;
    scheme.dark = isDarkScheme(*this);
    scheme.label = EditorPalette::resolvedLabelColor(scheme.dark);
    scheme.background = scheme.dark ? QColor(40, 40, 44) : QColor(246, 246, 248);
    const QPixmap picture = TabCapsule::dragImage(look, scheme, width, devicePixelRatioF());
    std::unique_ptr<QMimeData> data = transfer.mimeData();
    // Raised before the drag is queued and lowered once exec() returns, whatever the outcome, so
    // it covers the whole drag.
    TabTransfer::crossPaneDragActive = true;
    holdDragCursorUntilMouseUp();
    const QPoint hotSpot(int(width / 2 + 12), 26);
    // The drag runs its own loop, during which this title may go away.
    QPointer<PaneTitleView> self(this);
    // Queued on the application so the mouse handler returns before the drag's loop starts. With
    // the title as context, its destruction would drop the call, leaving the flag raised and the
    // released payload without an owner.
    QMetaObject::invokeMethod(
        qApp,
        [self, data = data.release(), picture, hotSpot]() mutable {
            CursorArbiter &arbiter = CursorArbiter::shared();
            auto *drag = new QDrag(qApp);
            // The drag takes ownership of the payload, which was released from its unique pointer
            // for the capture.
            drag->setMimeData(data);
            drag->setPixmap(picture);
            drag->setHotSpot(hotSpot);
            // Blocks until the drop or cancel, so the lines below are the clean-up after the drag.
            drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            drag->deleteLater();
            TabTransfer::crossPaneDragActive = false;
            arbiter.dragReturned();
            // A title in its pane's own strip: the press made the pane the
            // active one, and the drag took its release (see TabBarView).
            if (self) PaneHostView::pressEndedInDrag(self);
        },
        Qt::QueuedConnection);
}

// ---- Drops ----

TitleDropTarget::Drag PaneTitleView::dropDrag(const QMimeData *data, QPointF at, Qt::DropActions possible) const
{
    // Builds the same description for a move and for the drop, so both are judged on the same
    // inputs. Positions are mapped to the window's coordinates, while the zone's size is this
    // title's own.
    TitleDropTarget::Drag drag;
    drag.model = m_model.lock();
    drag.pane = pane();
    drag.data = data;
    QWidget *top = window();
    drag.windowPos = mapTo(top, at.toPoint());
    if (!m_nameRect.isEmpty()) drag.nameRect = QRect(mapTo(top, m_nameRect.topLeft().toPoint()), m_nameRect.size().toSize());
    drag.zoneWidth = width();
    drag.zoneHeight = height();
    // A container set on the title comes first; otherwise it is looked up through the model, and
    // stays null if the model is gone.
    drag.container = m_container ? m_container : (drag.model ? PaneContainerView::containerOf(*drag.model) : nullptr);
    drag.possible = possible;
    return drag;
}

// An enter is the first move.
void PaneTitleView::dragEnterEvent(QDragEnterEvent *event) { dragMoveEvent(event); }

void PaneTitleView::dragMoveEvent(QDragMoveEvent *event)
{
    answerDragMove(*event, m_drops.update(dropDrag(event->mimeData(), event->position(), event->possibleActions())));
}

void PaneTitleView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    const auto current = pane();
    // The pane may be gone by the time the drag leaves, so its id is passed only when there is
    // one.
    m_drops.exited(m_model.lock(), current ? std::optional(current->id) : std::nullopt);
}

void PaneTitleView::dropEvent(QDropEvent *event)
{
    const bool taken = m_drops.perform(dropDrag(event->mimeData(), event->position(), event->possibleActions()));
    // Runs whether or not the drop was taken, and only after perform() has finished.
    m_drops.ended(m_model.lock());
    if (!taken) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

} // namespace tamb
