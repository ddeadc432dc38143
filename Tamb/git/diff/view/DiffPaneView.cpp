#include "git/diff/view/DiffPaneView.h"
#include "foundation/view/PlainText.h"
#include "foundation/view/CursorClaim.h"

#include "foundation/ask/SelectionAskContext.h"
#include "editor/commands/Indentation.h"
#include "editor/find/DiffFindEngine.h"
#include "foundation/find/FindState.h"
#include "editor/gutter/GutterView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"
#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/DiffEdit.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/DiffSyntaxColoring.h"
#include "git/diff/DiffSyntaxHighlighting.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffGutterView.h"
#include "git/diff/view/DiffInk.h"
#include "git/GitChangeColor.h"
#include "look/glass/TambGlass.h"
#include "workspace-tools/search/SearchMatchDrag.h"
#include "editor/view/PaneDropZones.h"
#include "look/glyphs/FileGlyphs.h"
#include "git/diff/view/DiffPaneWorkspace.h"
#include "foundation/view/AppFont.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QDropEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <chrono>

namespace tamb {

namespace {

using Kind = DiffDocument::Row::Kind;

std::u16string utf16Of(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

QString qstringOf(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// The row of the first changed line: in the first run of changes, its
// first added line (where a typed key lands), else its first removed one;
// past the rows when nothing changed.
size_t firstChangedLine(const std::vector<DiffDocument::Row> &rows)
{
    size_t run = 0;
    while (run < rows.size() && rows[run].kind != Kind::Addition && rows[run].kind != Kind::Removal) ++run;
    for (size_t i = run; i < rows.size() && (rows[i].kind == Kind::Addition || rows[i].kind == Kind::Removal); ++i)
        if (rows[i].kind == Kind::Addition) return i;
    return run;
}

// The editor's family at regular weight when the system has it, else the
// system's fixed-width face: a family that is gone never turns the rows
// into a proportional fallback.
QFont bodyFont(const DiffPaneView::Settings &settings)
{
    const QString family = QString::fromStdString(settings.fontFamily);
    const bool named = !family.isEmpty() && family != QLatin1String("system") && QFontDatabase::hasFamily(family);
    QFont font = named ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);
    font.setPointSizeF(settings.fontSize);
    return font;
}

// The pill's whitespace toggle as assistive technology reads it: its name,
// and "On" or "Off" for whether whitespace changes are hidden.
class WhitespaceToggleAccessible final : public QAccessibleWidget {
public:
    explicit WhitespaceToggleAccessible(QWidget *toggle) : QAccessibleWidget(toggle, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return widget()->property("accessibleValue").toString();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) static_cast<QToolButton *>(widget())->click();
    }
};

QAccessibleInterface *whitespaceToggleAccessible(const QString &, QObject *object)
{
    auto *toggle = qobject_cast<QToolButton *>(object);
    if (toggle && toggle->objectName() == QLatin1String("diffWhitespaceToggle")) return new WhitespaceToggleAccessible(toggle);
    return nullptr;
}

// The pill's row over its glass capsule.
class FactsPill final : public QWidget {
public:
    explicit FactsPill(QWidget *parent)
        : QWidget(parent), m_glass(new TambGlass(this, Glass::regular(), GlassShape::capsule(), "diffFacts", true))
    {
        // The arrow over the facts, not the diff's I-beam beneath.
        CursorClaim{Qt::ArrowCursor, true, {}}.apply(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_glass->paint(painter);
    }

private:
    TambGlass *m_glass;
};

QColor colourOf(const RGBColor &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// The line numbers in the editor gutter's face, a little smaller than the
// text, whatever family the text is set in.
QFont gutterFont(const DiffPaneView::Settings &settings)
{
    return editor::lineNumberFont(settings.fontSize * 0.92);
}

} // namespace

DiffPaneView::DiffPaneView(std::shared_ptr<DiffPaneWorkspace> model, std::shared_ptr<EditorPane> pane,
                           std::shared_ptr<EditorTab> tab, Settings settings, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_pane(pane)
    , m_tab(std::move(tab))
    , m_settings(std::move(settings))
    , m_body(new DiffBodyView(this))
    , m_gutter(new DiffGutterView(m_body))
    , m_message(new QLabel(this))
    , m_button(new QPushButton(this))
    , m_pill(new FactsPill(this))
    , m_whitespace(new QToolButton(m_pill))
    , m_side(new QToolButton(m_pill))
    , m_countsGroup(new QWidget(m_pill))
    , m_versusGroup(new QWidget(m_countsGroup))
    , m_counts(new QLabel(m_countsGroup))
    , m_versus(new QLabel(m_versusGroup))
    , m_base(new QLabel(m_versusGroup))
    , m_stale(new QLabel(m_countsGroup))
    , m_divider1(new QWidget(m_pill))
    , m_divider2(new QWidget(m_pill))
{
    // Named before anything can ask for its accessible interface, which
    // is made once and kept.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(whitespaceToggleAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    m_whitespace->setObjectName(QStringLiteral("diffWhitespaceToggle"));
    setObjectName(QStringLiteral("diffPane"));
    m_message->setAlignment(Qt::AlignCenter);
    m_button->hide();
    // The pill's row: the toggles and the dividers side by side, 3 points in
    // from the capsule's ends; the counts group with its own padding (7 by
    // 2), the counts 5 apart, "vs" 4 from the base.
    auto *row = new QHBoxLayout(m_pill);
    row->setContentsMargins(3, 0, 3, 0);
    row->setSpacing(0);
    auto *counts = new QHBoxLayout(m_countsGroup);
    counts->setContentsMargins(7, 2, 7, 2);
    counts->setSpacing(5);
    auto *versus = new QHBoxLayout(m_versusGroup);
    versus->setContentsMargins(0, 0, 0, 0);
    versus->setSpacing(4);
    versus->addWidget(m_versus);
    versus->addWidget(m_base);
    counts->addWidget(m_stale);
    counts->addWidget(m_counts);
    counts->addWidget(m_versusGroup);
    for (QWidget *each : {static_cast<QWidget *>(m_whitespace), m_divider1, static_cast<QWidget *>(m_side), m_divider2, m_countsGroup})
        row->addWidget(each, 0, Qt::AlignVCenter);
    m_pill->setFont(pillFont());
    // The toggles hold the pill's type themselves: styled by their own
    // sheets, they would take the application's plain type again when a
    // Light/Dark flip changes the application's style.
    m_whitespace->setFont(pillFont());
    m_side->setFont(pillFont());
    for (QWidget *divider : {m_divider1, m_divider2}) {
        divider->setFixedSize(1, int(pillHeight()) - 10);
        divider->setAttribute(Qt::WA_StyledBackground, true);
    }
    // The pointer over a toggle shows its capsule and clears the lines
    // beside it.
    m_whitespace->installEventFilter(this);
    m_side->installEventFilter(this);
    m_whitespace->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_whitespace->setAutoRaise(true);
    m_whitespace->setAccessibleName(QStringLiteral("Hide Whitespace"));
    m_side->setAutoRaise(true);
    m_stale->setText(QStringLiteral("Too many changes to update"));
    m_stale->setToolTip(QStringLiteral("The rows shown are from before your last edits. Save to refresh the diff."));
    m_stale->hide();
    m_versus->setText(QStringLiteral("vs"));

    m_body->setClock(m_model->diffClock());
    m_body->setFont(bodyFont(m_settings));
    m_gutter->setFont(gutterFont(m_settings));
    m_body->setWraps(m_settings.wraps);
    std::weak_ptr<DiffPaneWorkspace> weakModel = m_model;
    std::weak_ptr<EditorTab> weakTab = m_tab;
    QObject::connect(m_whitespace, &QToolButton::clicked, this, [weakModel] {
        if (auto model = weakModel.lock()) model->flipDiffWhitespace();
    });
    QObject::connect(m_side, &QToolButton::clicked, this, [weakModel, weakTab] {
        auto model = weakModel.lock();
        auto tab = weakTab.lock();
        if (!model || !tab || !tab->diffDocument() || !tab->diffDocument()->otherSideHasChanges) return;
        const auto side = model->shownStagingSide(*tab);
        if (side) model->showStagingSide(tab, *side == StagingSide::Staged ? StagingSide::Unstaged : StagingSide::Staged);
    });
    QObject::connect(m_button, &QPushButton::clicked, this, [this, weakModel, weakTab] {
        auto model = weakModel.lock();
        auto tab = weakTab.lock();
        if (!model || !tab) return;
        if (tab->diffLoadFailed) model->retryDiff(tab);
        else model->flipDiffWhitespace();
    });
    // Back in the application: what git says may have changed meanwhile.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) m_model->reloadDiff(m_tab);
    });
    m_tabChanged = m_tab->changed.connect([this] { refresh(); });
    // The gutter's washes fade beside the sidebar: for a pane at the
    // layout's leading edge while the sidebar shows.
    m_modelChanged = m_model->watchSidebarEdge([this] { updateSidebarFade(); });
    updateSidebarFade();
    m_zones = m_model->makeDiffDropZones(pane, m_body->viewport());
    m_body->viewport()->installEventFilter(this);
    installHooks();
    applyPalette();
    refresh();
}

DiffPaneView::~DiffPaneView()
{
    // The tab outlives its view: its hooks must not reach a deleted one.
    m_tab->diffShowBufferChange = nullptr;
    m_tab->diffBufferSelection = nullptr;
    m_tab->diffSelectedRow = nullptr;
    m_tab->diffRevealRow = nullptr;
    m_tab->diffPlaceCursors = nullptr;
    m_tab->diffArmExpansionAnchor = nullptr;
    if (auto *engine = dynamic_cast<DiffFindEngine *>(m_tab->diffFind.get()); engine && engine->textView() == m_body) {
        engine->clear();
        engine->setTextView(nullptr);
    }
    if (auto pane = m_pane.lock()) {
        pane->clearSelectionAskSource(m_tab->id);
        pane->clearFocusActiveContent(m_tab->id);
        // Asked for the keyboard (by a click on the pane's Diff, by Show
        // Changes) and gone before its rows showed to take it: a diff with
        // nothing to show gives its place back to the file at once. What
        // the pane shows then takes the keyboard instead; else the keys
        // stay where they were, in another pane, say, while the window acts
        // on this one.
        if (m_focusPending)
            QTimer::singleShot(0, qApp, [weak = std::weak_ptr<EditorPane>(pane), id = m_tab->id] {
                const auto shown = weak.lock();
                const auto tab = shown ? shown->activeTab() : nullptr;
                if (tab && tab->id == id && tab->kind != TabKind::Diff) shown->focusActiveTab();
            });
    }
}

void DiffPaneView::updateSidebarFade()
{
    auto pane = m_pane.lock();
    m_gutter->setFadesAtSidebar(pane && m_model->paneBesideSidebar(pane->id));
}

bool DiffPaneView::dividerClear(int which) const
{
    return (which == 1 ? m_divider1 : m_divider2)->property("clear").toBool();
}

void DiffPaneView::updateDividers()
{
    const auto &document = m_tab->diffDocument();
    const bool otherSide = document && document->otherSideHasChanges;
    const bool sideShown = !m_side->isHidden();
    const bool clear1 = m_whitespaceHovering || (sideShown && m_sideHovering && otherSide);
    const bool clear2 = m_sideHovering && otherSide;
    const QColor line = m_settings.dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26);
    for (const auto &[divider, clear] : {std::pair{m_divider1, clear1}, std::pair{m_divider2, clear2}}) {
        divider->setProperty("clear", clear);
        divider->setStyleSheet(clear ? QStringLiteral("background: transparent;")
                                     : QStringLiteral("background: %1;").arg(line.name(QColor::HexArgb)));
    }
}

bool DiffPaneView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_whitespace || watched == m_side) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            (watched == m_whitespace ? m_whitespaceHovering : m_sideHovering) = event->type() == QEvent::Enter;
            updateDividers();
        }
        return false;
    }
    if (watched != m_body->viewport()) return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Text dragged in is the body's to place; anything a pane takes is
        // the pane's.
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *data = drop->mimeData();
        if (!data || !m_zones || !m_model->carriesPaneDrop(*data)) return false;
        PaneDrag drag;
        drag.data = data;
        drag.position = drop->position();
        drag.possibleActions = drop->possibleActions();
        drag.proposedAction = drop->proposedAction();
        drag.source = drop->source();
        const PaneDropArea area{QRectF(m_body->viewport()->rect()), 0};
        if (event->type() == QEvent::Drop) {
            if (m_zones->performDrop(drag, area)) drop->acceptProposedAction();
            else drop->ignore();
            return true;
        }
        auto *move = static_cast<QDragMoveEvent *>(event);
        const Qt::DropAction action = m_zones->draggingUpdated(drag, area);
        if (action == Qt::IgnoreAction) {
            move->ignore();
        } else {
            move->setDropAction(action);
            move->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        if (m_zones) m_zones->endDrag(false);
        return false;
    default: return false;
    }
}

void DiffPaneView::setSettings(Settings settings)
{
    if (settings == m_settings) return;
    // A new font, appearance or wrapping shows every row anew: the tab
    // records it as a full refresh.
    const bool showsAnew = settings.dark != m_settings.dark || settings.fontSize != m_settings.fontSize ||
                           settings.fontFamily != m_settings.fontFamily || settings.wraps != m_settings.wraps;
    m_settings = std::move(settings);
    if (showsAnew && m_tab && m_shown) {
        m_applyKind = int(DiffBodyView::ApplyKind::Full);
        m_tab->diffApplyKind = "full";
    }
    m_body->setFont(bodyFont(m_settings));
    m_gutter->setFont(gutterFont(m_settings));
    m_body->setWraps(m_settings.wraps);
    m_body->setDark(m_settings.dark);
    applyPalette();
    if (m_tab) {
        refresh(); // the pill's colours and the hash's face follow too
    } else {
        applySpans();
        layoutChildren();
    }
    update();
}

void DiffPaneView::applyPalette()
{
    const bool dark = m_settings.dark;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, EditorPalette::background(dark));
    colours.setColor(QPalette::Base, EditorPalette::background(dark));
    // The rows' plain text in the syntax theme's own foreground, as the
    // editor shows the file.
    colours.setColor(QPalette::Text, EditorPalette::foreground(dark));
    colours.setColor(QPalette::WindowText, EditorPalette::secondaryLabelColor(dark));
    setPalette(colours);
    m_body->setPalette(colours);
    m_body->viewport()->setPalette(colours);
    QPalette pill = colours;
    pill.setColor(QPalette::Window, dark ? QColor(58, 60, 66) : QColor(236, 236, 238));
    m_pill->setPalette(pill);
    m_counts->setTextFormat(Qt::RichText);
    styleToggles();
    updateDividers();
}

// Each toggle shows a capsule behind it while the pointer is over it. The
// whitespace toggle takes the accent while whitespace is hidden; the side
// reads as primary only when the other side has changes to switch to.
void DiffPaneView::styleToggles()
{
    const bool dark = m_settings.dark;
    const QColor capsule = dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26);
    const int radius = (QFontMetrics(m_pill->font()).height() + 4) / 2;
    // Holding the keyboard, a toggle is ringed in the accent, the ring
    // taking the room of its padding so the pill keeps its size.
    auto style = [&](const QColor &text) {
        return QStringLiteral("QToolButton { border: none; padding: 2px 7px; border-radius: %1px; background: transparent; color: %3; }"
                              "QToolButton:hover:enabled { background: %2; }"
                              "QToolButton:focus { border: 2px solid %4; padding: 0px 5px; }")
            .arg(radius)
            .arg(capsule.name(QColor::HexArgb), text.name(QColor::HexArgb), EditorPalette::accentColor(dark).name(QColor::HexArgb));
    };
    const bool ignores = m_model->diffHidesWhitespace();
    const QColor whitespace = ignores ? EditorPalette::accentColor(dark) : EditorPalette::secondaryLabelColor(dark);
    const auto &document = m_tab->diffDocument();
    const QColor side = document && document->otherSideHasChanges ? EditorPalette::resolvedLabelColor(dark)
                                                                   : EditorPalette::secondaryLabelColor(dark);
    if (m_whitespace->property("tint").value<QColor>() != whitespace) {
        m_whitespace->setProperty("tint", whitespace);
        m_whitespace->setStyleSheet(style(whitespace));
        // The symbol at the pill's type size, semibold, in the tint; its
        // box as tall as the type's line, so the toggle stands as tall as
        // the counts beside it.
        const QFont type = pillFont();
        const QFontMetricsF metrics(type);
        const int side = int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()));
        const qreal ratio = std::max<qreal>(1, devicePixelRatioF());
        QPixmap symbol(QSize(side, side) * ratio);
        symbol.setDevicePixelRatio(ratio);
        symbol.fill(Qt::transparent);
        {
            QPainter painter(&symbol);
            FileGlyphs::paintSymbol(painter, "tamb.hideWhitespace", QPointF(side / 2.0, side / 2.0),
                                    QFontInfo(type).pixelSize(), FileIcon::Weight::Semibold, whitespace);
        }
        m_whitespace->setIconSize(QSize(side, side));
        m_whitespace->setIcon(QIcon(symbol));
    }
    if (m_side->property("tint").value<QColor>() != side) {
        m_side->setProperty("tint", side);
        m_side->setStyleSheet(style(side));
    }
}

void DiffPaneView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorPalette::background(m_settings.dark));
}

void DiffPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->reloadDiff(m_tab);
    registerSelectionAsk();
    // The pane's "focus the tab's content" reaches the body while the diff
    // is on screen; a request made before it showed is served now.
    // The view appears while the switch that showed it is still running, so
    // the request it may leave is looked at once that is done.
    registerFocus();
    QPointer<DiffPaneView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) self->registerFocus();
    });
}

void DiffPaneView::registerFocus()
{
    auto pane = m_pane.lock();
    if (!pane) return;
    QPointer<DiffPaneView> self(this);
    pane->registerFocusActiveContent(m_tab->id, [self] {
        if (self) self->requestBodyFocus();
    });
}

void DiffPaneView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (auto pane = m_pane.lock()) {
        pane->clearFocusActiveContent(m_tab->id);
        pane->clearSelectionAskSource(m_tab->id);
    }
}

// The body takes the keyboard once the event loop turns, and, while the
// diff still loads, once its rows show.
void DiffPaneView::requestBodyFocus()
{
    // Asked for now (the pane brought forward, the keyboard sent back to
    // it): the view takes it wherever it is, whatever it held before for
    // rows that never came.
    m_heldForRows = false;
    m_focusPending = true;
    QPointer<DiffPaneView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->takePendingFocus();
    });
}

void DiffPaneView::takePendingFocus()
{
    if (!m_focusPending || !window()) return;
    QWidget *focused = QApplication::focusWidget();
    if (m_body->isVisible()) {
        m_focusPending = false;
        // Rows that come after a message take the keyboard from it, not
        // from a view the user has gone on to meanwhile.
        if (!m_heldForRows || focused == this || isAncestorOf(focused)) m_body->setFocus(Qt::OtherFocusReason);
        m_heldForRows = false;
        return;
    }
    // Until rows show (a diff still loading, one with no changes, a failed
    // load) the view holds the keyboard itself, on its button when it shows
    // one: the keys stay in the pane the window acts on, never on no view.
    // Once the user has taken the keyboard elsewhere, it stays there.
    if (m_heldForRows && focused != this && !isAncestorOf(focused)) return;
    QWidget *holder = m_button->isVisible() ? static_cast<QWidget *>(m_button) : this;
    if (focused != holder) holder->setFocus(Qt::OtherFocusReason);
    m_heldForRows = true;
}

void DiffPaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void DiffPaneView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    layoutChildren();
}

void DiffPaneView::layoutChildren()
{
    // The inset is the column's chrome, measured from the column's top: a
    // view the column already placed below that chrome keeps only what
    // still lies over it.
    const int top = int(std::max(0.0, m_settings.topInset - (parentWidget() ? y() : 0)));
    const int bottom = int(m_settings.bottomInset);
    m_body->setGeometry(0, top, width(), std::max(0, height() - top - bottom));
    const QSize messageSize(width(), 24);
    const int middle = top + (height() - top - bottom) / 2;
    m_message->setGeometry(0, middle - (m_button->isVisible() ? 24 : 12), messageSize.width(), messageSize.height());
    m_button->adjustSize();
    m_button->move((width() - m_button->width()) / 2, middle + 6);
    // The pill's groups nest: each laid out from the inside out first, so
    // the pill's size is taken from what its labels say now, not from the
    // sizes they had before (empty, the first time the pill shows).
    for (QWidget *group : {static_cast<QWidget *>(m_versusGroup), m_countsGroup})
        if (group->layout()) group->layout()->activate();
    m_pill->adjustSize();
    const qreal tall = pillHeight();
    m_pill->setFixedHeight(int(tall));
    // As far in from the corner as half the pill is tall, plus 13, halved.
    const int margin = int(std::lround((tall / 2 + 13) / 2));
    m_pill->move(width() - m_pill->width() - margin, height() - bottom - m_pill->height() - margin);
    m_pill->raise();
}

QFont DiffPaneView::pillFont() { return appFontInPoints(12, QFont::DemiBold); }

qreal DiffPaneView::pillHeight() { return cornerPillHeight(); }

void DiffPaneView::keepKeyboardOver(std::initializer_list<std::pair<QWidget *, bool>> parts)
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || focused == this || !isAncestorOf(focused)) return;
    for (const auto &[part, stays] : parts) {
        if (stays || !part->isVisible() || (part != focused && !part->isAncestorOf(focused))) continue;
        // Hidden with the keyboard, a part would hand it to the next widget
        // in the window's order, which may be another pane's editor: that
        // pane would become the active one (and this pane's view be rebuilt
        // while this one still runs). The view holds it instead, as it does
        // while no rows show: rows or the button take it when they show, the
        // pane's file when the view gives way to it.
        setFocus(Qt::OtherFocusReason);
        m_focusPending = true;
        m_heldForRows = true;
        return;
    }
}

void DiffPaneView::refresh()
{
    const std::shared_ptr<const DiffDocument> &document = m_tab->diffDocument();
    const std::optional<StagingSide> side = m_model->shownStagingSide(*m_tab);
    QString message;
    QString button;
    bool showsRows = false;
    if (!document) {
        message.clear(); // an empty area while the diff loads
    } else if (m_tab->diffLoadFailed && document->rows.empty()) {
        message = QStringLiteral("Couldn\u2019t load this diff.");
        button = QStringLiteral("Retry");
    } else if (document->isBinary) {
        message = QStringLiteral("Binary file \u2014 no text diff.");
    } else if (document->onlyWhitespaceChanges) {
        message = QStringLiteral("Only whitespace changes.");
        button = QStringLiteral("Show Whitespace");
    } else if (!document->rows.empty()) {
        showsRows = true;
    } else if (side) {
        message = QStringLiteral("No %1 changes.").arg(*side == StagingSide::Staged ? QStringLiteral("staged")
                                                                                   : QStringLiteral("unstaged"));
    } else {
        message = QStringLiteral("No changes.");
    }
    if (showsRows && document != m_shown) showDocument(document);
    else if (showsRows) applySpans();
    if (!showsRows) m_shown.reset();
    const bool hasRows = document && !document->rows.empty();
    const bool pillShown = document && (hasRows || side) && !m_tab->diffLoadFailed;
    keepKeyboardOver({{m_body, showsRows}, {m_button, !showsRows && !button.isEmpty()}, {m_pill, pillShown}, {m_side, !pillShown || bool(side)}});
    m_body->setVisible(showsRows);
    m_message->setVisible(!showsRows && !message.isEmpty());
    setPlainText(m_message, message);
    m_button->setVisible(!showsRows && !button.isEmpty());
    m_button->setText(button);
    if (m_focusPending) takePendingFocus();

    // The pill.
    m_pill->setVisible(pillShown);
    if (pillShown) {
        const bool ignores = m_model->diffHidesWhitespace();
        m_whitespace->setToolTip(ignores ? QStringLiteral("Whitespace changes hidden \u2014 click to show")
                                         : QStringLiteral("Whitespace changes shown \u2014 click to hide"));
        m_whitespace->setChecked(ignores);
        m_whitespace->setProperty("accessibleValue", ignores ? QStringLiteral("On") : QStringLiteral("Off"));
        m_side->setVisible(bool(side));
        m_divider2->setVisible(side && hasRows);
        if (side) {
            const bool staged = *side == StagingSide::Staged;
            const QString description = staged ? QStringLiteral("the index vs HEAD") : QStringLiteral("the working tree vs the index");
            m_side->setText(staged ? QStringLiteral("Staged") : QStringLiteral("Unstaged"));
            m_side->setEnabled(document->otherSideHasChanges);
            m_side->setToolTip(document->otherSideHasChanges
                                   ? QStringLiteral("Showing %1 \u2014 click for %2")
                                         .arg(description, staged ? QStringLiteral("unstaged") : QStringLiteral("staged"))
                                   : QStringLiteral("Showing %1").arg(description));
        }
        const bool dark = m_settings.dark;
        styleToggles();
        m_countsGroup->setVisible(hasRows || !side);
        m_counts->setVisible(hasRows);
        m_counts->setText(QStringLiteral("<span style=\"color:%1\">+%2</span>&nbsp;<span style=\"color:%3\">\u2212%4</span>")
                              .arg(colourOf(GitChangeColor::added(dark)).name())
                              .arg(document->additions)
                              .arg(colourOf(GitChangeColor::deleted(dark)).name())
                              .arg(document->deletions));
        // Against a branch, a commit or HEAD: "vs" and the base, a hash in
        // the rows' fixed-width family (the editor's), which a desktop's
        // fixed system face may not be.
        m_versusGroup->setVisible(!side);
        QPalette versus = m_versus->palette();
        versus.setColor(QPalette::WindowText, EditorPalette::tertiaryLabelColor(dark));
        m_versus->setPalette(versus);
        QFont baseFont = pillFont();
        if (document->baseIsHash) {
            baseFont = bodyFont(m_settings);
            baseFont.setPointSizeF(12);
        }
        m_base->setFont(baseFont);
        QColor baseColour = EditorPalette::resolvedLabelColor(dark);
        baseColour.setAlphaF(0.75f);
        QPalette base = m_base->palette();
        base.setColor(QPalette::WindowText, baseColour);
        m_base->setPalette(base);
        setPlainText(m_base, QString::fromStdString(document->baseLabel));
        m_stale->setVisible(m_tab->diffRediffStopped);
        updateDividers();
    }
    layoutChildren();
}

void DiffPaneView::showDocument(const std::shared_ptr<const DiffDocument> &document)
{
    m_shown = document;
    m_body->setDark(m_settings.dark);
    // Rows are edited by their line numbers in the buffer, so they take
    // edits only while they are the buffer's own diff. A re-diff of an
    // older buffer than the one typed since does not replace the rows the
    // view keeps in step; a newer one is on its way. Only a diff of the
    // buffer against the base the body shows is such a re-diff: another
    // side or base (the staged side, whose new text is the index, never the
    // buffer) always replaces the rows, read-only.
    const bool matchesBuffer = !document->sides || document->sides->newText == m_tab->text;
    const std::string base = m_tab->diffSpec ? m_tab->diffSpec->base.rawValue() : std::string();
    const bool sameSide = m_appliedBase == base && m_appliedSide == document->side;
    if (!matchesBuffer && document->editable && sameSide && m_body->isEditableDiff() && !m_body->rows().empty()) return;
    m_appliedBase = base;
    m_appliedSide = document->side;
    const auto started = std::chrono::steady_clock::now();
    m_suppressScrollSave = true;
    const bool editable = document->editable && m_tab->documentBufferLoaded && matchesBuffer;
    std::vector<TextRange> pending;
    if (m_tab->diffPendingCarets) pending = *m_tab->diffPendingCarets;

    const std::optional<std::string> url = m_tab->url ? m_tab->url : (m_tab->diffSpec ? std::optional(m_tab->diffSpec->url) : std::nullopt);
    const bool sameFile = url && m_appliedURL == url && !m_body->rows().empty();
    if (!sameFile) {
        // A file shown for the first time: its own indentation for Tab.
        std::optional<std::filesystem::path> path;
        if (url) path = std::filesystem::path(*url);
        const IndentUnit indentation =
            editor::Indentation::withEditorConfig(editor::Indentation::detect(utf16FromUtf8(m_tab->text), path), path);
        m_body->indentSpec = indentation;
        // A tab as wide as the editor draws it for the same file.
        m_body->setTabColumns(editor::Indentation::tabColumns(indentation, path));
    }
    m_appliedURL = url;

    DiffBodyView::ApplyKind kind = DiffBodyView::ApplyKind::Full;
    std::vector<DiffDocument::Row> rows = document->rows;
    if (sameFile && m_body->isEditableDiff() == editable) kind = m_body->spliceRows(rows);
    m_applyKind = int(kind);
    m_tab->diffApplyKind = kind == DiffBodyView::ApplyKind::Spliced     ? "spliced"
                           : kind == DiffBodyView::ApplyKind::Unchanged ? "unchanged"
                                                                        : "full";
    // Carets the model asked for land where their buffer lines are shown;
    // the rest stay asked for.
    const auto placePending = [&] {
        if (pending.empty()) return false;
        const std::u16string buffer = utf16FromUtf8(m_tab->text);
        std::vector<TextRange> carets;
        for (const TextRange &range : pending)
            if (auto shown = DiffEdit::bodyRange(range, buffer, m_body->rows(), m_body->lineRanges())) carets.push_back(*shown);
        if (carets.empty()) return false;
        m_body->placeCarets(carets);
        m_tab->diffPendingCarets.reset();
        return true;
    };
    if (kind == DiffBodyView::ApplyKind::Full) {
        // The caret stays on the row that stands for the one it was on (the
        // same buffer line, else the same place), at the same offset, and
        // the view where it was scrolled.
        std::optional<std::pair<size_t, DiffDocument::Row>> caretRow;
        std::ptrdiff_t caretOffset = 0;
        const int position = m_body->textCursor().selectionStart();
        if (const auto row = m_body->rowAt(position); sameFile && row) {
            caretRow = std::pair{*row, m_body->rows()[*row]};
            caretOffset = position - m_body->lineRanges()[*row].location;
        }
        const int scroll = m_body->verticalScrollBar()->value();
        m_body->showRows(std::move(rows), editable, m_settings.dark);
        if (sameFile) m_body->verticalScrollBar()->setValue(scroll);
        const bool placed = placePending();
        if (!placed && caretRow) {
            const auto &shown = m_body->rows();
            const size_t i = DiffEdit::matchingRow(caretRow->second, shown, caretRow->first);
            if (i < shown.size() && i < m_body->lineRanges().size()) {
                const TextRange line = m_body->lineRanges()[i];
                const std::ptrdiff_t length = std::ptrdiff_t(utf16FromUtf8(shown[i].text).size());
                m_body->placeCarets({{line.location + std::clamp<std::ptrdiff_t>(caretOffset, 0, length), 0}});
            } else {
                m_body->placeCarets({{0, 0}});
            }
        } else if (!placed && !sameFile) {
            // A diff shown for the first time starts where the user reads
            // and types first: its first changed line, never the hunk's
            // header, which takes no key.
            const size_t first = firstChangedLine(m_body->rows());
            if (first < m_body->lineRanges().size()) m_body->placeCarets({{m_body->lineRanges()[first].location, 0}});
        }
    } else {
        placePending();
    }
    m_appliedSpans.reset();
    applySpans();
    // A view showing the tab for the first time goes back to where the
    // tab was scrolled.
    if (!sameFile && m_tab->diffScroll) {
        m_body->scrollToY(m_tab->diffScroll->second);
        m_body->horizontalScrollBar()->setValue(int(std::lround(m_tab->diffScroll->first)));
    }
    m_suppressScrollSave = false;
    applyExpansionAnchor();
    attachFind();
    m_tab->diffApplyCost = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The tab's find engine searches this view's text from its first showing
// on, and again whenever a document lands in it.
void DiffPaneView::attachFind()
{
    if (!m_tab->diffFind) m_tab->diffFind = std::make_shared<DiffFindEngine>();
    auto *engine = dynamic_cast<DiffFindEngine *>(m_tab->diffFind.get());
    if (!engine) return;
    auto pane = m_pane.lock();
    const bool attached = engine->textView() == m_body;
    if (pane) engine->setFind(pane->find);
    engine->setTextView(m_body);
    // The find bar follows the tab it shows: pointed at the engine once
    // there is one.
    if (!attached && pane && pane->activeTab() == m_tab) pane->routeFind();
    // The view's beep for a step with nothing to step to.
    if (!engine->beep) engine->beep = [] { QApplication::beep(); };
    engine->textDidReload();
}

void DiffPaneView::applySpans()
{
    const auto &colouring = m_tab->diffSpans;
    const bool dark = m_settings.dark;
    if (!m_shown || (colouring == m_appliedSpans && m_appliedSpansDark == dark)) return;
    m_appliedSpans = colouring;
    m_appliedSpansDark = dark;
    std::shared_ptr<const DiffSyntaxColoring::SideSpans> spans;
    // The colouring's own spans, shared, never copied: a whole file's are
    // large.
    if (colouring && colouring->fits(*m_shown, dark, DiffSyntaxColoring::themeToken(dark))) {
        spans = std::shared_ptr<const DiffSyntaxColoring::SideSpans>(colouring, &colouring->spans);
    } else {
        // Made for another appearance, theme or rows: coloured here and
        // now, so the rows never show colours of something else.
        const std::optional<std::string> url =
            m_tab->url ? m_tab->url : m_tab->diffSpec ? std::optional(m_tab->diffSpec->url) : std::nullopt;
        if (url) spans = std::make_shared<const DiffSyntaxColoring::SideSpans>(DiffSyntaxColoring::spans(*m_shown, *url, dark));
    }
    m_body->setSpans(std::move(spans));
}

void DiffPaneView::armExpansionAnchor(const DiffExpansion::Expander &expander)
{
    const auto [lo, hi] = expander.hidden;
    const std::vector<int> candidates = expander.direction == DiffExpansion::Direction::Down
                                            ? std::vector<int>{lo - 1, hi + 1}
                                            : std::vector<int>{hi + 1, lo - 1};
    const auto &rows = m_body->rows();
    for (const int line : candidates)
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].newLine == line) {
                if (const auto rect = m_body->rowRect(i)) {
                    m_pendingAnchor = ExpansionAnchor{line, rect->top()};
                    return;
                }
            }
}

// The row of the anchored line goes back to where it stood, to the pixel.
void DiffPaneView::applyExpansionAnchor()
{
    if (!m_pendingAnchor) return;
    const ExpansionAnchor anchor = *m_pendingAnchor;
    m_pendingAnchor.reset();
    const auto &rows = m_body->rows();
    std::optional<size_t> row;
    for (size_t i = 0; i < rows.size() && !row; ++i)
        if (rows[i].newLine == anchor.newLine && rows[i].kind != Kind::Removal) row = i;
    if (!row) return;
    // Rows far off screen are measured from the top row in steps of a few
    // screens: move towards the row until it is near, then by its remainder.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto rect = m_body->rowRect(*row);
        if (!rect) return;
        const qreal off = rect->top() - anchor.y;
        if (std::abs(off) <= 0.5) return;
        const int before = m_body->verticalScrollBar()->value();
        const int lifted = m_body->subRowOffset();
        m_body->scrollByPixels(off);
        if (m_body->verticalScrollBar()->value() == before && m_body->subRowOffset() == lifted) return;
    }
}

bool DiffPaneView::showBufferChange(const std::string &before)
{
    const std::u16string old = utf16FromUtf8(before);
    const std::u16string now = utf16FromUtf8(m_tab->text);
    const auto edit = DiffEdit::minimalEdit(old, now);
    if (!edit) return false;
    const auto range = DiffEdit::bodyRange(edit->range, old, m_body->rows(), m_body->lineRanges());
    if (!range || !m_body->patch(*range, qstringOf(edit->replacement))) return false;
    if (m_tab->diffPendingCarets) {
        std::vector<TextRange> carets;
        for (const TextRange &each : *m_tab->diffPendingCarets)
            if (auto shown = DiffEdit::bodyRange(each, now, m_body->rows(), m_body->lineRanges())) carets.push_back(*shown);
        m_body->placeCarets(carets);
    }
    return true;
}

std::optional<TextRange> DiffPaneView::bufferRangeFor(const DiffBodyView &body, const std::string &buffer, TextRange range)
{
    const auto row = body.rowAt(range.location);
    if (!row || !body.rows()[*row].newLine || *body.rows()[*row].newLine < 1) return std::nullopt;
    // The line is found in the UTF-8 buffer and its start counted in UTF-16
    // units, without a UTF-16 copy of the whole file on every key.
    const std::string_view text(buffer);
    size_t lineStart = 0;
    for (int line = 1; line < *body.rows()[*row].newLine; ++line) {
        const size_t feed = text.find('\n', lineStart);
        if (feed == std::string_view::npos) return std::nullopt;
        lineStart = feed + 1;
    }
    const std::ptrdiff_t start = std::ptrdiff_t(utf16Length(text.substr(0, lineStart)));
    const std::ptrdiff_t column = range.location - body.lineRanges()[*row].location;
    const std::ptrdiff_t location = start + column;
    if (location < 0) return std::nullopt;
    // The range must end inside the buffer: count on, a line at a time (a
    // line feed never splits a character), until it does or the text ends.
    const std::ptrdiff_t needed = column + range.length;
    std::ptrdiff_t counted = 0;
    for (size_t from = lineStart; counted < needed && from < text.size();) {
        const size_t feed = text.find('\n', from);
        const size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        counted += std::ptrdiff_t(utf16Length(text.substr(from, end - from)));
        from = end;
    }
    if (counted < needed) return std::nullopt;
    return TextRange{location, range.length};
}

void DiffPaneView::adoptLocalRows()
{
    const std::shared_ptr<const DiffDocument> &current = m_tab->diffDocument();
    if (!current || !m_shown || current != m_shown) return;
    auto edited = std::make_shared<const DiffDocument>(current->withRows(m_body->rows()));
    m_shown = edited;
    m_tab->setDiffDocument(std::move(edited));
}

std::vector<DiffExpansion::Expander> DiffPaneView::shownExpanders() const
{
    if (!m_shown) return {};
    return DiffExpansion::expanders(*m_shown, m_body->rows());
}

void DiffPaneView::registerSelectionAsk()
{
    QPointer<DiffPaneView> self(this);
    std::weak_ptr<DiffPaneWorkspace> weakModel = m_model;
    std::weak_ptr<EditorTab> weakTab = m_tab;
    // What "Ask Assistant" quotes: the selected text, with the file's path
    // (workspace-relative inside the workspace) and its extension.
    if (auto pane = m_pane.lock())
        pane->registerSelectionAskSource(m_tab->id, [self, weakModel, weakTab]() -> std::optional<SelectionAskContext> {
            auto model = weakModel.lock();
            auto tab = weakTab.lock();
            if (!self || !model || !tab) return std::nullopt;
            // Every selected island joined, read up to the prompt's cap.
            const QString selected = self->m_body->selectedText();
            const std::optional<std::string> prepared = SelectionAskContext::textViewSelection(
                std::u16string_view(reinterpret_cast<const char16_t *>(selected.utf16()), size_t(selected.size())),
                TextRange{0, std::ptrdiff_t(selected.size())});
            if (!prepared) return std::nullopt;
            SelectionAskContext context;
            const std::optional<std::string> url = tab->url ? tab->url : tab->diffSpec ? std::optional(tab->diffSpec->url) : std::nullopt;
            if (url) {
                context.path = model->askPathOf(*url);
                std::string extension = std::filesystem::path(*url).extension().string();
                if (!extension.empty()) extension.erase(0, 1);
                context.language = extension;
            }
            context.text = SelectionAskContext::capText(*prepared);
            return context;
        });
}

void DiffPaneView::installHooks()
{
    QPointer<DiffPaneView> self(this);
    std::weak_ptr<DiffPaneWorkspace> weakModel = m_model;
    std::weak_ptr<EditorTab> weakTab = m_tab;
    std::weak_ptr<EditorPane> weakPane = m_pane;

    m_body->bufferRangeOf = [weakTab, self](TextRange range) -> std::optional<TextRange> {
        auto tab = weakTab.lock();
        if (!tab || !self || !tab->documentBufferLoaded) return std::nullopt;
        return bufferRangeFor(*self->m_body, tab->text, range);
    };
    m_body->onEdit = [weakModel, weakTab](TextRange bufferRange, const QString &replacement, DiffBodyView::Origin origin) {
        auto model = weakModel.lock();
        auto tab = weakTab.lock();
        if (!model || !tab) return;
        const std::u16string inserted = utf16Of(replacement);
        auto replaced = model->editDiffText(tab, bufferRange.location, bufferRange.length, inserted);
        if (!replaced) return;
        model->recordDiffTextUndo(tab, bufferRange.location, inserted, *replaced, int(origin));
        model->rediffSoon(tab);
    };
    // An edit shown in place moves the expanded lines below it with it, and
    // the tab's document takes the rows as the body shows them (its sides
    // shared, not copied), so what reads the tab's rows reads what is on
    // screen; the view takes the same document as its own, so it has
    // nothing to show again.
    m_body->onRowsEdited = [self, weakTab](int lineCountChange, int firstNewLine) {
        auto tab = weakTab.lock();
        if (!tab) return;
        tab->diffExpansions = DiffEdit::shiftExpansions(tab->diffExpansions, lineCountChange, firstNewLine);
        if (self) self->adoptLocalRows();
    };
    m_body->onMultiEdit = [weakModel, weakTab](const std::vector<TextRange> &ranges, const QString &replacement) {
        auto model = weakModel.lock();
        auto tab = weakTab.lock();
        return model && tab && model->editDiffTextRanges(tab, ranges, utf16Of(replacement)).has_value();
    };
    // A click in the diff makes its pane active and takes over from the
    // find bar's highlights.
    m_body->onActivate = [weakModel, weakPane] {
        auto model = weakModel.lock();
        auto pane = weakPane.lock();
        if (model && pane) model->activateDiffPane(pane);
        if (pane) pane->find->hideHighlights();
    };
    m_body->onJumpToSource = [weakModel, weakTab](int line) {
        auto model = weakModel.lock();
        auto tab = weakTab.lock();
        if (!model || !tab) return;
        // The line is shown in whichever tab shows the file afterwards: this
        // one turned back, or the pane's own document tab of it.
        model->turnDiffToDocument(tab, [weakModel, line](const std::shared_ptr<EditorTab> &tab) {
            auto model = weakModel.lock();
            if (!model || !tab) return;
            if (auto pane = model->paneHoldingTab(*tab)) {
                EditorPane::StagedReveal reveal;
                reveal.line = line;
                reveal.center = true;
                reveal.url = pane->urlForTab(*tab);
                model->stageRevealInPane(pane, reveal);
            }
        });
    };
    m_body->tabUndo = &m_tab->diffUndo();
    // Where the user scrolled stays with the tab, for the next view of it.
    m_body->onScrolled = [self, weakTab] {
        auto tab = weakTab.lock();
        if (!self || !tab || self->m_suppressScrollSave || self->m_body->rows().empty()) return;
        tab->diffScroll = std::pair{double(self->m_body->horizontalScrollBar()->value()), double(self->m_body->scrollY())};
    };
    registerSelectionAsk();
    // Hidden context: the expanders of the rows shown now (after local
    // edits too), each revealing the lines of its gap.
    m_gutter->expanders = [self] {
        return self ? self->shownExpanders() : std::vector<DiffExpansion::Expander>();
    };
    m_gutter->onExpand = [weakModel, weakTab](const DiffExpansion::Expander &expander) {
        auto model = weakModel.lock();
        auto tab = weakTab.lock();
        if (model && tab) model->expandDiffGap(tab, expander);
    };
    m_body->onLineCommand = [weakModel](DiffLineCommand command) {
        auto model = weakModel.lock();
        return model && model->runDiffLineCommand(command);
    };
    m_tab->diffArmExpansionAnchor = [self](const DiffExpansion::Expander &expander) {
        if (self) self->armExpansionAnchor(expander);
    };
    m_tab->diffShowBufferChange = [self](const std::string &before) { return self && self->showBufferChange(before); };
    m_tab->diffSelectedRow = [self]() -> std::optional<size_t> {
        if (!self) return std::nullopt;
        return self->m_body->rowAt(self->m_body->textCursor().selectionStart());
    };
    m_tab->diffBufferSelection = [self]() -> std::optional<TextRange> {
        if (!self || !self->m_body->bufferRangeOf) return std::nullopt;
        const QTextCursor cursor = self->m_body->textCursor();
        return self->m_body->bufferRangeOf({cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
    };
    m_tab->diffRevealRow = [self](size_t row) {
        if (!self || row >= self->m_body->lineRanges().size()) return;
        self->m_body->placeCarets({{self->m_body->lineRanges()[row].location, 0}});
        // The row with 8 points of room above and below it.
        self->m_body->revealRow(row, 8);
    };
    m_tab->diffPlaceCursors = [self](DiffCursorCommand command) {
        if (self) self->placeCursors(command);
    };
}

void DiffPaneView::placeCursors(DiffCursorCommand command)
{
    DiffBodyView *body = m_body;
    const std::vector<TextRange> ranges = body->caretRanges();
    switch (command) {
    case DiffCursorCommand::AddCursorAbove:
    case DiffCursorCommand::AddCursorBelow: {
        const auto candidate = body->caretAbove(command == DiffCursorCommand::AddCursorAbove);
        if (!candidate) return;
        std::vector<TextRange> placed = body->caretRanges();
        placed.push_back({*candidate, 0});
        std::sort(placed.begin(), placed.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
        body->placeCarets(placed);
        body->ensureCursorVisible();
        return;
    }
    case DiffCursorCommand::CursorsToLineEnds: {
        const std::u16string text = utf16Of(body->bodyText());
        std::vector<TextRange> ends = lineEndLocations(text, ranges);
        if (ends.empty()) return;
        body->placeCarets(ends);
        body->ensureCursorVisible();
        return;
    }
    case DiffCursorCommand::NextOccurrence: {
        const std::u16string text = utf16Of(body->bodyText());
        const auto next = nextOccurrence(text, body->caretRanges());
        if (!next || next->empty()) return;
        body->placeCarets(*next);
        body->ensureCursorVisible();
        return;
    }
    case DiffCursorCommand::AllOccurrences: {
        const std::u16string text = utf16Of(body->bodyText());
        const std::vector<TextRange> current = body->caretRanges();
        TextRange last = current.back();
        if (last.empty()) last = wordRange(last.location, text);
        if (last.empty()) return;
        // Every occurrence, ignoring case, searched from the start.
        const QString needle = body->bodyText().mid(last.location, last.length);
        std::vector<TextRange> found;
        for (qsizetype at = 0; (at = body->bodyText().indexOf(needle, at, Qt::CaseInsensitive)) >= 0;
             at += std::max<qsizetype>(needle.size(), 1))
            found.push_back({at, needle.size()});
        if (found.empty()) return;
        body->placeCarets(found);
        body->ensureCursorVisible();
        return;
    }
    }
}

} // namespace tamb
