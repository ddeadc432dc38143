/*
 * Draws the capsule that shows a document's error and warning counts, and presents the problems
 * list as a popup above it. Results and the panel's open state come in through setters, and a
 * changed value leads to sync, which renews tooltip, visibility, size and picture. After attach,
 * the window model drives the popup: clicks only ask the model to open or close the panel, and its
 * notifications bring syncPanel round to create or drop the list. The pill holds model and pane
 * weakly, so both are locked anew at each use.
 */
#include "language/view/ProblemsPillView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/CursorClaim.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "editor/model/EditorPane.h"
#include "foundation/view/KeyboardReturn.h"
#include "foundation/view/PopoverAdjusters.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "language/view/ProblemMarks.h"
#include "language/view/ProblemsListView.h"
#include "look/glass/TambGlass.h"
#include "language/view/ProblemsWorkspace.h"
#include "foundation/view/AppFont.h"

#include <QPointer>
#include <QScreen>

namespace tamb {

namespace {

constexpr int problemsLeading = 10; // 9.5 on a whole-pixel grid
constexpr int problemsTrailing = 10;
// Separates one mark and its count from the next pair; problemsCountGap lies between a mark and
// its own number.
constexpr int problemsItemSpacing = 8;
constexpr int problemsCountGap = 3;
constexpr qreal problemsSymbolSize = 13;


enum class Mark { Error, Warning, Clean };

struct Item {
    Mark mark;
    QString count; // empty for the check
};

// Errors come before warnings and a zero count gets no item: 2 errors and 0 warnings give one
// error mark with "2". sizeHint and paintEvent both walk this list, so the width asked for matches
// what is drawn.
std::vector<Item> itemsFor(const ProblemsPillCounts &counts)
{
    if (counts.empty()) return {{Mark::Clean, {}}};
    std::vector<Item> items;
    if (counts.errors > 0) items.push_back({Mark::Error, QString::number(counts.errors)});
    if (counts.warnings > 0) items.push_back({Mark::Warning, QString::number(counts.warnings)});
    return items;
}

void paintMark(QPainter &painter, Mark mark, const QRectF &box)
{
    paintProblemMark(painter, mark == Mark::Error ? ProblemMark::Error : mark == Mark::Warning ? ProblemMark::Warning : ProblemMark::Clean,
                     box);
}

} // namespace

ProblemsPillView::ProblemsPillView(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("problemsPill"));
    setFont(appFontInPoints(12, QFont::Medium));
    // The arrow over the pill, even where it floats over text.
    CursorClaim{Qt::ArrowCursor, true, {}}.apply(this);
    // A click leaves the keyboard where it is, so the editor keeps it.
    setFocusPolicy(Qt::NoFocus);
    m_glass = new TambGlass(this, Glass::regular(), GlassShape::capsule(), "problemsPill", true);
    // The callback is looked up at click time, so one set later by attach works, and an empty one
    // makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (toggle) toggle();
    });
    sync();
}

ProblemsPillView::~ProblemsPillView()
{
    // With its callback cleared first, deleting the list cannot close the window's panel, which
    // outlives this pill.
    if (m_list) {
        m_list->dismissed = nullptr;
        delete m_list;
    }
}

void ProblemsPillView::attach(const std::shared_ptr<ProblemsWorkspace> &model, const std::shared_ptr<EditorPane> &pane)
{
    m_model = model;
    m_pane = pane;
    // The pill keeps the callback, so a strong pointer in it would keep the model alive as long as
    // the pill.
    const std::weak_ptr<ProblemsWorkspace> weak = model;
    toggle = [weak] {
        const auto held = weak.lock();
        DiagnosticsState *state = held ? held->diagnostics() : nullptr;
        if (!state) return;
        if (state->panelOpen()) held->closeProblemsPanel();
        else held->toggleProblemsPanel();
    };
    if (DiagnosticsState *state = model->diagnostics())
        m_panelChanged = state->changed.connect([this](DiagnosticsState::Field field) {
            if (field == DiagnosticsState::Field::PanelOpen) syncPanel();
        });
    m_panesChanged = model->watchPanes([this](ProblemsWorkspace::PaneChange change) {
        // Changes to the set of panes alone are ignored, as the list's place depends on which pane
        // is the active document pane.
        if (change == ProblemsWorkspace::PaneChange::ActiveDocumentPane || change == ProblemsWorkspace::PaneChange::ActivePane) syncPanel();
    });
    // The panel may already be open, and no notification would come for that.
    syncPanel();
}

// The list shows exactly while the panel is open, above the pill of the
// pane that holds the Problems document.
void ProblemsPillView::syncPanel()
{
    const auto model = m_model.lock();
    DiagnosticsState *state = model ? model->diagnostics() : nullptr;
    const bool open = state && state->panelOpen();
    // Done for the pill of any pane, not just the one that presents the list, since visibility
    // depends on the panel being open.
    setPanelOpen(open);
    const auto pane = m_pane.lock();
    const auto documentPane = model ? model->activeDocumentPane() : nullptr;
    const bool here = open && pane && documentPane == pane;
    if (here && !m_list) {
        m_list = new ProblemsListView(model, this);
        m_list->setWindowFlags(Qt::Popup);
        // Closing must not free the list, because m_list still points to it until syncPanel lets
        // it go.
        m_list->setAttribute(Qt::WA_DeleteOnClose, false);
        // A popover that stays while the user works elsewhere, closed by
        // Escape or a press in the window outside it; a press on this pill
        // is the pill's own toggle.
        applyPopoverBehavior(m_list->rowsArea(), this);
        // However it closes, the keyboard it took goes back to the view
        // that held it before (the editor, mostly).
        giveKeyboardBackOnClose(m_list);
        placeList();
        m_list->show();
        const std::weak_ptr<ProblemsWorkspace> weak = model;
        // Dismissed by the system (Escape, a click outside): closed.
        m_list->dismissed = [weak] {
            if (const auto held = weak.lock()) held->closeProblemsPanel();
        };
    } else if (!here && m_list) {
        // The panel may still be open here, with the list moving to another pane's pill. The
        // callback is therefore cleared before hide, or hiding would count as a dismissal and
        // close the panel. Deletion waits for the event loop, in case a call from the list itself
        // led here.
        ProblemsListView *list = std::exchange(m_list, nullptr);
        list->dismissed = nullptr;
        list->hide();
        list->deleteLater();
    }
}

void ProblemsPillView::placeList()
{
    if (!m_list) return;
    // The middle of the glass, not of the widget: at width 66 the capsule spans 6 to 66, so its
    // centre is 36.
    const QPoint centre = mapToGlobal(QPoint((leadingMargin + width()) / 2, 0));
    // Centred over the pill, kept over the window: the pill of the last
    // pane sits against the window's trailing edge.
    m_list->move(keptOnWindow(QPoint(centre.x() - m_list->width() / 2, centre.y() - m_list->height() - 4), m_list->size(), this));
}

// The popup is a window of its own and doesn't follow the pill, so each move or resize places it
// again.
void ProblemsPillView::moveEvent(QMoveEvent *event)
{
    QAbstractButton::moveEvent(event);
    placeList();
}

void ProblemsPillView::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeList();
}

void ProblemsPillView::setResults(const std::vector<Diagnostic> &results)
{
    const auto counts = ProblemsPillCounts::of(results);
    // New results with equal counts change nothing on the pill, so they cost no layout or repaint.
    if (storeIfChanged(m_counts, counts)) sync();
}

void ProblemsPillView::setPanelOpen(bool open)
{
    if (storeIfChanged(m_panelOpen, open)) sync();
}

void ProblemsPillView::sync()
{
    setToolTip(QString::fromStdString(m_counts.helpText()));
    setVisible(m_counts.isVisible(m_panelOpen));
    // The width varies with the marks and digits, so the layout has to ask sizeHint again.
    updateGeometry();
    update();
}

// A lone check needs 6 + 10 + 10 + 13 = 39. One error and one warning need 26 + 16 + 8 + 16 = 66
// plus the widths of both numbers, rounded up so that no fraction is cut off.
QSize ProblemsPillView::sizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal width = leadingMargin + problemsLeading + problemsTrailing;
    const auto items = itemsFor(m_counts);
    for (size_t index = 0; index < items.size(); ++index) {
        if (index > 0) width += problemsItemSpacing;
        width += problemsSymbolSize;
        if (!items[index].count.isEmpty()) width += problemsCountGap + metrics.horizontalAdvance(items[index].count);
    }
    return {int(std::ceil(width)), cornerPillHeight()};
}

void ProblemsPillView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The glass fills the capsule after the leading margin.
    m_glass->paint(painter, QRectF(leadingMargin, 0, width() - leadingMargin, height()));

    const QFontMetricsF metrics(font());
    QColor textColour = palette().color(QPalette::WindowText);
    textColour.setAlphaF(0.9);
    painter.setFont(font());
    // From here x takes the same steps as the sum in sizeHint; a change to one needs the same
    // change in the other.
    qreal x = leadingMargin + problemsLeading;
    const auto items = itemsFor(m_counts);
    for (size_t index = 0; index < items.size(); ++index) {
        if (index > 0) x += problemsItemSpacing;
        const QRectF box(x, (height() - problemsSymbolSize) / 2.0, problemsSymbolSize, problemsSymbolSize);
        paintMark(painter, items[index].mark, box);
        x += problemsSymbolSize;
        if (items[index].count.isEmpty()) continue;
        x += problemsCountGap;
        const qreal advance = metrics.horizontalAdvance(items[index].count);
        painter.setPen(textColour);
        // The extra pixel gives the text room for rounding; x then moves on by the advance alone,
        // so the spacing stays as measured.
        painter.drawText(QRectF(x, 0, advance + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, items[index].count);
        x += advance;
    }
}

} // namespace tamb
