#include "editor/view/EditorTextView.h"

#include "foundation/ChangedField.h"
#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMargins>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

HeldKeyRepeatFactory &repeatFactory()
{
    static HeldKeyRepeatFactory factory;
    return factory;
}

} // namespace

// --- Shared constants ---

QClipboard *EditorTextView::pasteboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

const std::map<char16_t, char16_t> &EditorTextView::wrapPairs()
{
    static const std::map<char16_t, char16_t> pairs = {
        {u'(', u')'}, {u'[', u']'}, {u'{', u'}'}, {u'"', u'"'}, {u'\'', u'\''}, {u'`', u'`'},
    };
    return pairs;
}

const std::set<char16_t> &EditorTextView::closerChars()
{
    static const std::set<char16_t> closers = {u')', u']', u'}', u'"', u'\'', u'`'};
    return closers;
}

const std::set<char16_t> &EditorTextView::quoteChars()
{
    static const std::set<char16_t> quotes = {u'"', u'\'', u'`'};
    return quotes;
}

const std::set<int> &EditorTextView::arrowKeyCodes()
{
    static const std::set<int> keys = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up};
    return keys;
}

const std::set<std::string> &EditorTextView::defaultJumpableCaptureRoots()
{
    static const std::set<std::string> roots = {"variable", "function", "method",    "constant", "constructor", "type",
                                                "property", "field",    "member",    "namespace", "module"};
    return roots;
}

const std::set<std::string> &EditorTextView::cssJumpableCaptureRoots()
{
    static const std::set<std::string> roots = {"variable", "function"};
    return roots;
}

void EditorTextView::setHeldKeyRepeatFactory(HeldKeyRepeatFactory factory)
{
    repeatFactory() = std::move(factory);
}

// --- Construction and teardown ---

EditorTextView::EditorTextView(const QString &string, const QFont &font, const QColor &textColor, double lineHeightMultiplier,
                               bool wrapLines, bool isEditable, bool isSelectable, double letterSpacing, bool useSystemCursor,
                               wordloom::TextViewDelegate *delegate, QWidget *parent, wordloom::EngineClock *clock)
    : wordloom::TextView(string, font, textColor, lineHeightMultiplier, wrapLines, isEditable, isSelectable, letterSpacing,
                         useSystemCursor, delegate, parent, clock)
{
    // The pointer is tracked for links and hover reports without a button.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    // Installed once for the life of the view: the selection change of the
    // view's own selection manager and the view's text change, in this order.
    QPointer<EditorTextView> self(this);
    m_autoIndentObservers.push_back(selectionManager()->selectionChanged.connect([self](wordloom::TextSelectionManager &) {
        if (self)
            self->autoIndentSelectionChanged();
    }));
    m_autoIndentObservers.push_back(textDidChange.connect([self](wordloom::TextView &) {
        if (self)
            self->autoIndentTextChanged();
    }));
}

EditorTextView::~EditorTextView()
{
    // The observers go before the engine is torn down.
    m_autoIndentObservers.clear();
    if (m_heldRepeat)
        m_heldRepeat->stop();
}

// --- Settings ---

bool EditorTextView::autoCloseBracketsEnabled() const
{
    return boolDefault(m_defaults ? *m_defaults : appDefaults(), "autoCloseBrackets", true);
}

bool EditorTextView::preserveCaseEnabled() const
{
    return boolDefault(m_defaults ? *m_defaults : appDefaults(), "preserveCaseEnabled", false);
}

// --- Setters with effects ---

HeldKeyRepeat *EditorTextView::heldRepeat()
{
    if (!m_heldRepeat && repeatFactory()) {
        QPointer<EditorTextView> self(this);
        m_heldRepeat = repeatFactory()(*this, [self](QKeyEvent &event) {
            if (self)
                self->dispatchHeldKey(event);
        });
        if (m_heldRepeat)
            m_heldRepeat->setSpeed(m_caretSpeed);
    }
    return m_heldRepeat.get();
}

void EditorTextView::setSafeAreaInsets(double top, double bottom)
{
    // The band above is one the text scrolls on under (the pane's title
    // and tab bar fade and soften it there), so it is an inset of the text
    // rather than a margin of the viewport, which would cut the text off at
    // its edge.
    wordloom::VerticalContentInsets insets = contentInsets();
    insets.top = std::round(std::max(top, 0.0));
    setContentInsets(insets);
    const QMargins margins(m_gutterInset, 0, rightMargin(), int(std::lround(std::max(bottom, 0.0))));
    if (viewportMargins() == margins)
        return;
    setViewportMargins(margins);
    updatedViewport();
}

void EditorTextView::setGutterInset(int width)
{
    width = std::max(width, 0);
    if (!storeIfChanged(m_gutterInset, width)) return;
    QMargins margins = viewportMargins();
    margins.setLeft(width);
    setViewportMargins(margins);
    updatedViewport();
}

void EditorTextView::setRightColumnInset(int width)
{
    width = std::max(width, 0);
    if (storeIfChanged(m_rightColumnInset, width)) applyRightMargin();
}

void EditorTextView::setRulerClearance(int width)
{
    width = std::max(width, 0);
    if (storeIfChanged(m_rulerClearance, width)) applyRightMargin();
}

void EditorTextView::applyRightMargin()
{
    QMargins margins = viewportMargins();
    if (margins.right() == rightMargin())
        return;
    margins.setRight(rightMargin());
    setViewportMargins(margins);
    updatedViewport();
}

void EditorTextView::setCaretSpeed(CaretSpeed speed)
{
    m_caretSpeed = speed;
    HeldKeyRepeat *repeat = heldRepeat();
    if (!repeat)
        return;
    const CaretSpeed previous = repeat->speed();
    repeat->setSpeed(speed);
    if (previous != speed)
        repeat->stop();
}

void EditorTextView::setMarkdownLinksEnabled(bool enabled)
{
    if (storeIfChanged(m_markdownLinksEnabled, enabled)) clearHoveredLink();
}

void EditorTextView::setDiffLinksEnabled(bool enabled)
{
    if (storeIfChanged(m_diffLinksEnabled, enabled)) clearHoveredLink();
}

void EditorTextView::clearHoveredLink()
{
    if (!hoveredLinkRange)
        return;
    hoveredLinkRange.reset();
    emphasisManager()->removeEmphases("link");
}

void EditorTextView::changeEvent(QEvent *event)
{
    wordloom::TextView::changeEvent(event);
    // The window stopped being the active one: no link stays underlined.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        clearHoveredLink();
}

bool EditorTextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The undo guard's keys belong to the view while it has focus, so
        // that an application shortcut does not run an undo with nothing
        // to undo.
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (isEditable() && key->key() == Qt::Key_Z && (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
            event->accept();
            return true;
        }
        // Escape is the view's while its owner or its selections use it.
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            const auto &selections = selectionManager()->textSelections();
            const bool collapses = selections.size() > 1 || (selections.size() == 1 && selections.front()->range.length > 0);
            if (onCancel || collapses) {
                event->accept();
                return true;
            }
        }
    }
    return wordloom::TextView::event(event);
}

// --- Helpers ---

std::vector<EditorTextView::TextRange> EditorTextView::sortedSelectionRanges() const
{
    std::vector<TextRange> ranges = selectionManager()->selectedRanges();
    std::stable_sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    return ranges;
}

void EditorTextView::clearSuggestedXPositions()
{
    for (const wordloom::TextSelectionPtr &selection : selectionManager()->textSelections())
        selection->suggestedXPos.reset();
}

} // namespace tamb
