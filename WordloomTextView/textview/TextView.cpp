#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/base/EngineLog.h"
#include "WordloomTextView/base/Utf16Text.h"

#include "WordloomTextView/caret/CursorTimer.h"
#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/SteadyScrollBar.h"
#include "WordloomTextView/textview/TextDocumentSurface.h"
#include "WordloomTextView/textview/TextViewAccessibility.h"
#include "WordloomTextView/textview/TextViewMouseState.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"
#include "WordloomTextView/undo/WLUndoManager.h"
#include "WordloomTextView/view/TextContentView.h"
#include "WordloomTextView/view/WindowPaintPacer.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace wordloom {

namespace {
const QEvent::Type kLayoutEvent = QEvent::Type(QEvent::registerEventType());
} // namespace

TextView::TextView(const QString &string, const QFont &font, const QColor &textColor, double lineHeightMultiplier, bool wrapLines,
                   bool isEditable, bool isSelectable, double letterSpacing, bool useSystemCursor, TextViewDelegate *delegate,
                   QWidget *parent, EngineClock *clock)
    : QAbstractScrollArea(parent), m_clock(clock ? clock : &EngineClock::shared()), m_delegate(delegate), m_letterSpacing(letterSpacing),
      m_isEditable(isEditable), m_isSelectable(isSelectable), m_mouse(std::make_unique<MouseState>())
{
    m_textStorage = std::make_shared<TextStorage>(string.toStdU16String());

    // Only a selectable view takes focus.
    setFocusPolicy(isSelectable ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal));
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    TextViewAccessible::installFactory();
    m_emphasisManager = std::make_unique<EmphasisManager>(this);
    if (auto *existing = dynamic_cast<MultiStorageDelegate *>(m_textStorage->delegate())) {
        m_storageDelegate.reset(existing);
    } else {
        m_ownStorageDelegate = std::make_unique<MultiStorageDelegate>();
        m_storageDelegate.reset(m_ownStorageDelegate.get());
    }

    m_surface = new TextDocumentSurface(*this, viewport());
    m_contentView = new TextContentView(m_surface);
    m_surface->emphasisOverlay()->raise();

    QWidget::setFont(font);
    m_textStorage->setBaseAttributes(baseAttributesForFont(font, textColor, m_textStorage->baseAttributes()));
    m_textStorage->setDelegate(m_storageDelegate.get());

    makeCollaborators(wrapLines, lineHeightMultiplier, useSystemCursor);
    m_layoutManager->layoutLines();
    updateFrameIfNeeded();
    syncDocumentSurface();
}

TextView::~TextView()
{
    m_ended = true;
    aboutToBeDestroyed.post(*this);
    m_selectionManager.reset();
    m_layoutManager.reset();
    if (m_textStorage && m_textStorage->delegate() == m_ownStorageDelegate.get())
        m_textStorage->setDelegate(nullptr);
    m_textStorage.reset();
}

void TextView::makeCollaborators(bool wrapLines, double lineHeightMultiplier, bool useSystemCursor)
{
    m_layoutManager = std::make_unique<TextLayoutManager>(m_textStorage.get(), lineHeightMultiplier, wrapLines, this, this);
    m_layoutManager->setFragmentView(m_contentView);
    m_storageDelegate->addDelegate(m_layoutManager.get());

    m_selectionManager = std::make_unique<TextSelectionManager>(m_layoutManager.get(), m_textStorage.get(), this, this, false);
    m_selectionManager->setUseSystemCursor(useSystemCursor);
    m_selectionManager->updateSelectionViews(false, false, false);
    // The attachment manager marks attachments selected with the selection.
    m_mouse->attachmentObserver = m_selectionManager->selectionChanged.connect([this](TextSelectionManager &manager) {
        if (m_layoutManager)
            m_layoutManager->attachments().selectionDidChange(manager.selectedRanges());
        TextViewAccessible::announceSelection(*this);
    });

    m_undoManager = std::make_shared<WLUndoManager>(m_clock);
    m_undoManager->setTextView(this);

    m_layoutManager->moveGlidingPixels = [this](double thresholdY, double fromY, double dy) {
        return moveGlidingPixels(thresholdY, fromY, dy);
    };

    m_glideDriver = std::make_unique<GlideFrameDriver>(*m_clock, m_selectionManager.get(), m_layoutManager.get());
    m_selectionManager->onGlideStarted = [this]() {
        m_glideDriver->startIfNeeded();
        pacePaints();
    };
    // Each frame of the glides draws the window, with what waited for it.
    m_glideDriver->onFrame = [this]() {
        if (WindowPaintPacer *pacer = pacePaints())
            pacer->drawNow();
    };
}

WindowPaintPacer *TextView::pacePaints()
{
    // Frames of the owner's display link only: the driver's own timer is
    // no display's.
    QWidget *shownIn = window();
    if (!m_glideDriver->hasFrameSource() || !shownIn || !m_glideDriver->isRunning())
        return nullptr;
    WindowPaintPacer &pacer = WindowPaintPacer::of(*shownIn);
    pacer.watch(*this);
    return &pacer;
}

QWidget *TextView::documentSurface() const
{
    if (m_ended) [[unlikely]]
        return askedAfterEnd("its document surface"), nullptr;
    return m_surface;
}

void TextView::askedAfterEnd(const char *what) const
{
    // Once the destructor has begun, the view's parts are going or gone,
    // and once it has run, the object is only a QWidget: nothing of it may
    // be read, and the asker answers itself with nothing.
    reportSelfRepair(std::string("A text view was asked for ") + what + " after its destructor began; it gave nothing.");
}

void TextView::adoptUndoManager(std::shared_ptr<WLUndoManager> manager)
{
    if (!manager)
        return;
    m_undoManager = std::move(manager);
    m_undoManager->setTextView(this);
    m_undoManager->setClock(*m_clock);
}

// --- Document ---

QString TextView::string() const
{
    return qStringOfUnits(m_textStorage->string());
}

void TextView::setString(const QString &string)
{
    m_textStorage->setString(string.toStdU16String());
    applyTypingAttributesToStorage();
    // A wholesale replacement cannot be inverted piece by piece; the
    // history of the old text would apply at the wrong places.
    if (m_undoManager)
        m_undoManager->clearStack();
    if (m_selectionManager) {
        std::vector<TextRange> ranges = m_selectionManager->selectedRanges();
        m_selectionManager->setSelectedRanges(ranges);
    }
}

void TextView::setText(const QString &text)
{
    setUtf16Text(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())));
}

void TextView::setUtf16Text(std::u16string_view text)
{
    auto storage = std::make_shared<TextStorage>(text);
    storage->setBaseAttributes(m_textStorage->baseAttributes());
    setTextStorage(std::move(storage));
}

void TextView::setTextStorage(std::shared_ptr<TextStorage> storage)
{
    if (!storage)
        return;
    // The layout manager stops listening to the old document, whose
    // listeners (a host's delegate) may outlive the swap: an edit there
    // would otherwise be applied to the new document's lines.
    if (MultiStorageDelegate *old = m_storageDelegate.get(); old && m_layoutManager)
        old->removeDelegate(m_layoutManager.get());
    if (m_textStorage && m_textStorage->delegate() == m_ownStorageDelegate.get())
        m_textStorage->setDelegate(nullptr);
    m_textStorage = std::move(storage);
    placementAwaitingViewport.reset();
    if (auto *existing = dynamic_cast<MultiStorageDelegate *>(m_textStorage->delegate())) {
        m_storageDelegate.reset(existing);
    } else if (!m_ownStorageDelegate || m_storageDelegate.get() != m_ownStorageDelegate.get()) {
        if (!m_ownStorageDelegate)
            m_ownStorageDelegate = std::make_unique<MultiStorageDelegate>();
        m_storageDelegate.reset(m_ownStorageDelegate.get());
    }
    if (m_layoutManager) {
        for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
            if (selection->view) {
                selection->view->hide();
                selection->view->deleteLater();
                selection->view = nullptr;
            }
        }
        removeDropCaret();
    }
    applyTypingAttributesToStorage();
    m_layoutManager->setTextStorage(m_textStorage.get());
    m_layoutManager->lineFragmentRenderer().setTextStorage(m_textStorage.get());
    m_layoutManager->reset();
    m_storageDelegate->addDelegate(m_layoutManager.get());
    m_selectionManager->setTextStorage(m_textStorage.get());
    m_selectionManager->setSelectedRanges(m_selectionManager->selectedRanges());
    m_selectionManager->selectionChanged.post(*m_selectionManager);
    if (m_undoManager)
        m_undoManager->clearStack();
    m_textStorage->setDelegate(m_storageDelegate.get());
    redisplay();
    setNeedsLayout();
}

TextRange TextView::documentRange() const
{
    return {0, m_textStorage->length()};
}

void TextView::addStorageDelegate(TextStorageDelegate *delegate)
{
    if (MultiStorageDelegate *multi = m_storageDelegate.get())
        multi->addDelegate(delegate);
}

void TextView::removeStorageDelegate(TextStorageDelegate *delegate)
{
    if (MultiStorageDelegate *multi = m_storageDelegate.get())
        multi->removeDelegate(delegate);
}

void TextView::applyTypingAttributesToStorage()
{
    if (!m_typingAttributes.isPlain() && m_textStorage->length() > 0)
        m_textStorage->setAttributes(documentRange(), m_typingAttributes);
}

// --- Settings ---

void TextView::relayout()
{
    if (m_layoutManager)
        m_layoutManager->setNeedsLayout();
}

void TextView::redisplay()
{
    setNeedsDisplay();
}

QFont TextView::font() const
{
    if (m_ended) [[unlikely]]
        return askedAfterEnd("its font"), QFont();
    const BaseTextAttributes &base = m_textStorage->baseAttributes();
    QFont font(QString::fromStdString(base.fontFamily));
    font.setPointSizeF(base.pointSize > 0 ? base.pointSize : 12);
    return font;
}

void TextView::setFont(const QFont &font)
{
    QWidget::setFont(font);
    m_textStorage->setBaseAttributes(baseAttributesForFont(font, textColor(), m_textStorage->baseAttributes()));
    redisplay();
    relayout();
}

QColor TextView::textColor() const
{
    return QColor::fromRgba(m_textStorage->baseAttributes().foreground);
}

void TextView::setTextColor(const QColor &color)
{
    BaseTextAttributes base = m_textStorage->baseAttributes();
    base.foreground = color.rgba();
    m_textStorage->setBaseAttributes(base);
    redisplay();
    relayout();
}

int TextView::tabColumns() const
{
    const int columns = m_textStorage->baseAttributes().tabColumns;
    return columns > 0 ? columns : 4;
}

void TextView::setTabColumns(int columns)
{
    if (columns == tabColumns())
        return;
    BaseTextAttributes base = m_textStorage->baseAttributes();
    base.tabColumns = std::max(columns, 1);
    m_textStorage->setBaseAttributes(base);
    redisplay();
    relayout();
}

double TextView::lineHeight() const
{
    return m_layoutManager ? m_layoutManager->lineHeightMultiplier() : 1.0;
}

void TextView::setOverscrollAmount(double amount)
{
    m_overscrollAmount = std::max(amount, 0.0);
    updateFrameIfNeeded();
}

void TextView::setOverscrollPoints(double points)
{
    m_overscrollPoints = std::max(points, 0.0);
    updateFrameIfNeeded();
}

void TextView::setContentInsets(VerticalContentInsets insets)
{
    insets.top = std::max(insets.top, 0.0);
    insets.bottom = std::max(insets.bottom, 0.0);
    if (insets == m_contentInsets)
        return;
    // The scroll bar counts from the text's top, whatever the insets.
    const int fromTop = verticalScrollBar()->value();
    m_contentInsets = insets;
    updateFrameIfNeeded();
    syncScrollBars();
    verticalScrollBar()->setValue(fromTop);
    syncDocumentSurface();
    updatedViewport();
}

bool TextView::wrapLines() const
{
    return m_layoutManager && m_layoutManager->wrapLines();
}

void TextView::setWrapLines(bool wrap)
{
    if (!m_layoutManager)
        return;
    m_layoutManager->setWrapLines(wrap);
    updateFrameIfNeeded();
}

double TextView::wrapIndentUnit() const
{
    return m_layoutManager ? m_layoutManager->wrapIndentUnit() : 0;
}

void TextView::setWrapIndentUnit(double unit)
{
    if (m_layoutManager)
        m_layoutManager->setWrapIndentUnit(unit);
}

double TextView::spaceWidth() const
{
    return QFontMetricsF(resolvedFont(m_textStorage->baseAttributes(), m_typingAttributes)).horizontalAdvance(QLatin1Char(' '));
}

void TextView::setLetterSpacing(double spacing)
{
    m_letterSpacing = spacing;
    setKern(spaceWidth() * (spacing - 1));
}

double TextView::kern() const
{
    return m_typingAttributes.kern.value_or(0);
}

void TextView::setKern(double kern)
{
    // A typing attribute: text typed from now on, and the whole text when a
    // document is installed, is typeset with it. No kern and a kern of 0
    // are the same, and a plain text keeps storing no runs.
    m_typingAttributes.kern = kern != 0 ? std::optional<double>(kern) : std::nullopt;
    redisplay();
    relayout();
}

void TextView::setEditable(bool editable)
{
    m_isEditable = editable;
    redisplay();
    m_selectionManager->updateSelectionViews(false, false, false);
    if (!editable && m_isFirstResponder) {
        clearFocus();
        resignFirstResponder();
    }
}

void TextView::setSelectable(bool selectable)
{
    m_isSelectable = selectable;
    setFocusPolicy(selectable ? Qt::StrongFocus : Qt::NoFocus);
    if (!selectable) {
        m_selectionManager->cancelCaretFloat();
        m_selectionManager->cursorTimer().stopTimer();
        for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
            if (auto *cursor = dynamic_cast<CursorView *>(selection->view.data()))
                cursor->removeFromSuperview();
            else if (selection->view)
                selection->view->deleteLater();
            selection->view = nullptr;
        }
        if (m_isFirstResponder) {
            clearFocus();
            resignFirstResponder();
        }
    }
    redisplay();
}

HorizontalEdgeInsets TextView::edgeInsets() const
{
    return m_selectionManager->edgeInsets();
}

void TextView::setEdgeInsets(HorizontalEdgeInsets insets)
{
    // Callers restate their insets on every pass (a key's among them); only
    // a change is worth laying out the screen again.
    if (insets == m_selectionManager->edgeInsets())
        return;
    const HorizontalEdgeInsets text = textInsets();
    m_layoutManager->setEdgeInsets(insets + text);
    layoutManagerMaxWidthDidChange(m_layoutManager->maxLineWidth() + m_layoutManager->edgeInsets().horizontal());
    relayout();
    m_selectionManager->setEdgeInsets(insets);
}

HorizontalEdgeInsets TextView::textInsets() const
{
    return m_layoutManager->edgeInsets() - m_selectionManager->edgeInsets();
}

void TextView::setTextInsets(HorizontalEdgeInsets insets)
{
    if (insets + m_selectionManager->edgeInsets() == m_layoutManager->edgeInsets())
        return;
    m_layoutManager->setEdgeInsets(insets + m_selectionManager->edgeInsets());
    layoutManagerMaxWidthDidChange(m_layoutManager->maxLineWidth() + m_layoutManager->edgeInsets().horizontal());
    relayout();
}

void TextView::setIBeamLeftClearance(double clearance)
{
    m_iBeamLeftClearance = clearance;
    updateCursorShape(viewport()->mapFromGlobal(QCursor::pos()));
}

// --- Delegate conformances ---

void TextView::layoutManagerHeightDidUpdate(double)
{
    updateFrameIfNeeded();
}

void TextView::layoutManagerMaxWidthDidChange(double)
{
    updateFrameIfNeeded();
}

QSizeF TextView::textViewportSize()
{
    return QSizeF(viewport()->size());
}

void TextView::layoutManagerYAdjustment(double adjustment)
{
    const QPointF origin = scrollOrigin();
    scrollToPoint(QPointF(origin.x(), origin.y() + adjustment));
}

void TextView::setNeedsLayout()
{
    m_needsLayout = true;
    scheduleLayout();
}

void TextView::scheduleLayout()
{
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    QCoreApplication::postEvent(this, new QEvent(kLayoutEvent));
}

void TextView::layoutIfNeeded()
{
    if (!m_needsLayout)
        return;
    m_needsLayout = false;
    performLayout();
}

void TextView::setNeedsDisplay()
{
    // The surface draws its children (the text, the emphasis over it) in
    // the pass that draws it: marking them too would have Qt paint the
    // surface a second time beneath them.
    if (m_surface)
        m_surface->update();
}

void TextView::setNeedsDisplayInRect(const QRectF &rect)
{
    if (!m_surface || rect.isEmpty())
        return;
    const QRect aligned = rect.translated(-m_surface->documentOrigin()).toAlignedRect().adjusted(-1, -1, 1, 1);
    m_surface->update(aligned);
}

double TextView::estimatedLineHeight()
{
    return m_layoutManager ? m_layoutManager->estimateLineHeight() : 0;
}

// --- Geometry of the scroll area ---

QPointF TextView::scrollOrigin() const
{
    if (m_ended) [[unlikely]]
        return askedAfterEnd("its scroll origin"), QPointF();
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value() - m_contentInsets.top);
}

double TextView::verticalScrollRange() const
{
    return std::max(0.0, std::ceil(m_frameSize.height() + m_contentInsets.top + m_contentInsets.bottom - viewport()->height()));
}

QPointF TextView::constrainedOrigin(QPointF origin) const
{
    const double maxX = std::max(0.0, m_frameSize.width() - viewport()->width());
    // Whole steps of the scroll bar, which counts from the text's top.
    const double fromTop = std::clamp(std::round(origin.y() + m_contentInsets.top), 0.0, verticalScrollRange());
    return QPointF(std::clamp(std::round(origin.x()), 0.0, std::ceil(maxX)), fromTop - m_contentInsets.top);
}

void TextView::scrollToPoint(QPointF origin)
{
    const QPointF constrained = constrainedOrigin(origin);
    horizontalScrollBar()->setValue(int(constrained.x()));
    verticalScrollBar()->setValue(int(std::lround(constrained.y() + m_contentInsets.top)));
}

QPointF TextView::documentPoint(QPointF viewportPoint) const
{
    return viewportPoint + scrollOrigin();
}

QPointF TextView::viewportPoint(QPointF documentPoint) const
{
    return documentPoint - scrollOrigin();
}

void TextView::syncScrollBars()
{
    const QSize size = viewport()->size();
    const double line = m_layoutManager ? std::max(m_layoutManager->estimateLineHeight(), 1.0) : 16;
    verticalScrollBar()->setSingleStep(int(line));
    verticalScrollBar()->setPageStep(std::max(int(textBand().height()), 1));
    verticalScrollBar()->setRange(0, int(verticalScrollRange()));
    horizontalScrollBar()->setSingleStep(int(line));
    horizontalScrollBar()->setPageStep(std::max(size.width(), 1));
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_frameSize.width() - size.width()))));
}

std::optional<QRegion> TextView::surfaceCover() const
{
    // As Qt decides: an opaque surface, and no effect on the way; what is
    // covered, the visible widgets stacked above the surface or above any
    // of its ancestors, over the viewport.
    if (!m_surface || !m_surface->testAttribute(Qt::WA_OpaquePaintEvent) || !m_surface->isVisible())
        return std::nullopt;
    QRegion covered;
    QPoint offset; // of the viewport in the parent of `at`
    for (const QWidget *at = m_surface; at && !at->isWindow(); at = at->parentWidget()) {
        if (at->graphicsEffect())
            return std::nullopt;
        const QWidget *parent = at->parentWidget();
        if (!parent)
            return std::nullopt;
        if (at != m_surface)
            offset += at->pos();
        bool above = false;
        for (const QObject *object : parent->children()) {
            const auto *sibling = qobject_cast<const QWidget *>(object);
            if (!sibling || sibling->isWindow() || !sibling->isVisible())
                continue;
            if (sibling == at) {
                above = true;
                continue;
            }
            if (!above)
                continue;
            if (sibling->graphicsEffect())
                return std::nullopt;
            const QRegion mask = sibling->mask();
            covered += (mask.isEmpty() ? QRegion(sibling->geometry()) : mask.translated(sibling->pos())).translated(-offset) &
                       viewport()->rect();
        }
    }
    return covered;
}

bool TextView::surfaceMovesByBlit() const
{
    const std::optional<QRegion> covered = surfaceCover();
    return covered && covered->isEmpty();
}

void TextView::moveSurface(QPoint to)
{
    // Qt moves the drawn pixels of a surface only while nothing stands over
    // the part of the viewport they leave or go to (a bar the text scrolls
    // under): else it draws all of them again. Over the rows of the
    // viewport nothing covers, the pixels are moved here instead, and what
    // is covered is drawn again.
    const std::optional<QRegion> covered = surfaceCover();
    const QPoint step = to - m_surface->pos();
    const QRect view = viewport()->rect();
    const QRect shown = view & QRect(to, m_surface->size());
    const QRect landing = (view & m_surface->geometry()).translated(step) & view;
    const QRect leaving = landing.translated(-step);
    if (!covered || shown.isEmpty() || (leaving.isValid() && !covered->intersects(leaving) && !covered->intersects(landing))) {
        m_surface->move(to);
        return;
    }
    // The rows free of cover, as bands across the viewport.
    std::vector<QRect> bands;
    std::vector<std::pair<int, int>> rows;
    for (const QRect &rect : *covered)
        rows.emplace_back(rect.top(), rect.bottom() + 1);
    std::sort(rows.begin(), rows.end());
    int from = shown.top();
    const auto band = [&](int end) {
        if (end > from)
            bands.emplace_back(shown.left(), from, shown.width(), end - from);
    };
    for (const auto &[top, bottom] : rows) {
        band(std::min(top, shown.bottom() + 1));
        from = std::max(from, bottom);
    }
    band(shown.bottom() + 1);
    if (bands.empty()) {
        m_surface->move(to);
        return;
    }
    // The move itself leaves the pixels where they stand, drawing nothing;
    // the viewport's scroll then moves them (and the regions of it waiting
    // to be drawn, as everything in it moved), except where a repaint of
    // the window waits beneath them: Qt draws that band whole instead.
    m_surface->setAttribute(Qt::WA_UpdatesDisabled, true);
    m_surface->move(to);
    m_surface->setAttribute(Qt::WA_UpdatesDisabled, false);
    QRegion redraw(shown);
    for (const QRect &free : bands) {
        viewport()->scroll(step.x(), step.y(), free);
        redraw -= free;
    }
    m_surface->update(redraw.translated(-to));
}

TextView::SurfaceHold::SurfaceHold(TextView &view) : m_view(view), m_outer(!std::exchange(view.m_holdsSurface, true)) {}

TextView::SurfaceHold::~SurfaceHold()
{
    if (!m_outer)
        return;
    m_view.m_holdsSurface = false;
    if (std::exchange(m_view.m_surfaceSyncWaiting, false))
        m_view.syncDocumentSurface();
}

void TextView::syncDocumentSurface()
{
    if (!m_surface)
        return;
    if (m_holdsSurface) {
        m_surfaceSyncWaiting = true;
        return;
    }
    const QPointF origin = scrollOrigin();
    // Widget geometry is limited to 16,777,215 pixels a side. A larger
    // document (a line of millions of characters, millions of lines) is
    // shown through a window onto it that starts at a whole number of half
    // that limit before the visible part, so the visible part always lies
    // inside it and the window moves only every 8 million pixels.
    constexpr double kWidgetLimit = 16777215;
    constexpr double kWindowStep = 8388608;
    const double fullWidth = std::ceil(std::max(m_frameSize.width(), double(viewport()->width())));
    const double fullHeight = std::ceil(std::max(m_frameSize.height(), double(viewport()->height())));
    const QPointF window(fullWidth > kWidgetLimit ? std::floor(origin.x() / kWindowStep) * kWindowStep : 0,
                         fullHeight > kWidgetLimit ? std::floor(std::max(origin.y(), 0.0) / kWindowStep) * kWindowStep : 0);
    const int width = int(std::min(fullWidth - window.x(), kWidgetLimit));
    const int height = int(std::min(fullHeight - window.y(), kWidgetLimit));
    const bool windowMoved = m_surface->documentOrigin() != window;
    m_surface->setDocumentOrigin(window);
    const QRect geometry(-int(origin.x() - window.x()), int(std::lround(-(origin.y() - window.y()))), width, height);
    m_surface->syncOpaque();
    // A place first, then a size. Qt moves the drawn pixels of a surface
    // that moves while no child changed place over them since the last
    // paint (the carets wait for the paint to take theirs), and a surface
    // that grows (static contents) then paints only the strip it gains.
    // Sized first, that strip would wait to be drawn under the pixels to
    // move, and Qt would draw them all again instead.
    if (m_surface->pos() != geometry.topLeft()) {
        if (windowMoved)
            m_surface->move(geometry.topLeft());
        else
            moveSurface(geometry.topLeft());
    }
    if (m_surface->size() != geometry.size())
        m_surface->resize(geometry.size());
    const QRect bounds(0, 0, width, height);
    if (m_contentView->geometry() != bounds)
        m_contentView->setGeometry(bounds);
    if (windowMoved) {
        // Everything in the surface now stands for another part of the
        // document.
        for (QObject *child : m_surface->children()) {
            if (auto *caret = dynamic_cast<CursorView *>(child))
                caret->refreshGeometry();
            else if (auto *indicator = dynamic_cast<InsertionIndicatorView *>(child))
                indicator->setFrame(indicator->frame());
        }
        m_surface->update();
    }
}

std::vector<QRectF> TextView::restingDecorationRows(const QRectF &band) const
{
    std::vector<QRectF> rows;
    if (m_isSelectable && m_selectionManager)
        rows = m_selectionManager->restingRows(band);
    if (const EmphasisManager *emphasis = m_emphasisManager.get()) {
        const std::vector<QRectF> drawn = emphasis->drawnRows(band);
        rows.insert(rows.end(), drawn.begin(), drawn.end());
    }
    return rows;
}

bool TextView::moveGlidingPixels(double thresholdY, double fromY, double dy)
{
    // A key that is still to move the surface: its pixels are not where the
    // view now shows them.
    if (!m_surface || m_surfaceSyncWaiting || !surfaceMovesByBlit())
        return false;
    const int step = int(std::lround(dy));
    const QRectF visible = visibleRect();
    const double top = std::max(fromY, visible.top());
    if (top >= visible.bottom())
        return true;
    // The move takes the pixels as they are, so what waits to be drawn
    // (an edit's rows, a caret that moved) is drawn first.
    if (WindowPaintPacer *pacer = WindowPaintPacer::existing(*QWidget::window()))
        pacer->drawNow();
    else
        QCoreApplication::sendPostedEvents(QWidget::window(), QEvent::UpdateRequest);
    const QPointF origin = m_surface->documentOrigin();
    const QRectF moving(visible.left(), top, visible.width(), visible.bottom() - top);
    const QRect band = moving.translated(-origin).toAlignedRect();
    // What stays where it is inside the band is dragged along by the move:
    // it is drawn again both where it stands and where its pixels went.
    QRegion redraw;
    const auto both = [&](const QRect &rect) {
        redraw += rect;
        redraw += rect.translated(0, step);
    };
    for (const QRectF &row : restingDecorationRows(moving))
        both(row.translated(-origin).toAlignedRect().adjusted(0, -1, 0, 1));
    for (QObject *child : m_surface->children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (widget && widget != m_contentView && widget != m_surface->emphasisOverlay() && widget->isVisible())
            both(widget->geometry());
    }
    // Rows resting above the threshold that the gliding rows overlap.
    if (fromY < thresholdY) {
        const QRectF seam(visible.left(), fromY, visible.width(), thresholdY - fromY + std::max(dy, 0.0));
        redraw += seam.translated(-origin).toAlignedRect().adjusted(0, -2, 0, 2);
    }
    m_surface->scroll(0, step, band);
    m_surface->update(redraw & band);
    m_contentView->notePixelsMoved(fromY, step);
    glidingPixelsMoved.post(thresholdY, fromY, step);
    return true;
}

// --- Events ---

bool TextView::event(QEvent *event)
{
    if (event->type() == kLayoutEvent) {
        m_layoutScheduled = false;
        layoutIfNeeded();
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the text while it has focus.
        auto *key = static_cast<QKeyEvent *>(event);
        if (m_isEditable && !commandForKey(key->key(), key->modifiers()).empty()) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextView::scrollContentsBy(int, int)
{
    syncDocumentSurface();
    updatedViewport();
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updatedViewport();
    // A taller or shorter viewport leaves less or more to scroll, also when
    // the document keeps its height.
    syncScrollBars();
    syncDocumentSurface();
}

bool TextView::focusNextPrevChild(bool)
{
    // Tab is text.
    return false;
}

QMenu *TextView::menuForEvent(QContextMenuEvent *event)
{
    if (event->reason() != QContextMenuEvent::Mouse)
        return nullptr;
    auto *menu = new QMenu(this);
    QAction *cutAction = menu->addAction(QStringLiteral("Cut"), [this]() { cut(); });
    cutAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    QAction *copyAction = menu->addAction(QStringLiteral("Copy"), [this]() { copy(); });
    copyAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    QAction *pasteAction = menu->addAction(QStringLiteral("Paste"), [this]() { paste(); });
    pasteAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = menuForEvent(event);
    if (!menu) {
        QAbstractScrollArea::contextMenuEvent(event);
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace wordloom
