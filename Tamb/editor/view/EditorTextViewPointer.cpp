// The pointer over the editor: the cursor it shows, the underline under a
// link or jumpable identifier while Alt or Ctrl is held, Alt-click on links,
// Ctrl-click to go to a definition, hover reports and the context menu.
// Points are in document coordinates unless said otherwise.

#include "editor/view/EditorTextView.h"

#include "foundation/view/CursorClaim.h"

#include "git/diff/DiffLink.h"
#include "preview/MarkdownLink.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <QAction>
#include <QApplication>
#include <QChar>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>

#include <cmath>

namespace tamb {

namespace {

using wordloom::TextOffset;
using wordloom::TextRange;

// Masking with these four drops flags such as Qt::KeypadModifier, which would otherwise make the
// exact comparisons in mouseDown fail.
constexpr Qt::KeyboardModifiers kPointerModifierKeys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// Greatest distance between press and release that still counts as a click, limit included: a
// release 3 right and 2 down (about 3.6) passes, 3 and 3 (about 4.2) does not.
constexpr double kClickSlop = 4;

bool isIdentifierUnit(char16_t c, bool hyphenMode)
{
    // A character outside the basic plane comes as two surrogate units. Neither counts, so such a
    // character ends an identifier.
    if (QChar::isSurrogate(c))
        return false;
    return c == u'_' || QChar::isLetterOrNumber(c) || (hyphenMode && c == u'-');
}

bool isLineBreakUnit(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// The line around `offset`, so that lookups need not copy the whole text.
std::pair<TextOffset, std::u16string> lineAround(const wordloom::TextStorage &storage, TextOffset offset)
{
    // An offset outside the text is clamped to its nearest end. In "ab\ncd", offset 4 gives {3,
    // "cd"}, and offset 2, on the break itself, gives {0, "ab"}. The breaks are never part of the
    // result, and the returned start turns line positions back into document positions.
    TextOffset start = std::clamp<TextOffset>(offset, 0, storage.length());
    while (start > 0 && !isLineBreakUnit(storage.characterAt(start - 1)))
        --start;
    TextOffset end = std::clamp<TextOffset>(offset, 0, storage.length());
    while (end < storage.length() && !isLineBreakUnit(storage.characterAt(end)))
        ++end;
    return {start, storage.substring(TextRange::fromBounds(start, end))};
}

// The selection-ask items go first, then a separator; a "Copy" among them
// is "Copy Block" when the menu has a copy of its own. Items without an
// owner become the menu's.
void mergeMenuItems(const QList<QAction *> &items, QMenu &menu)
{
    // Going on with no items would put a lone separator at the top of the menu.
    if (items.isEmpty())
        return;
    // Taken before anything is inserted, so the search for "Copy" sees only the menu's own
    // actions, and the first of them stays the anchor for all insertions.
    const QList<QAction *> existing = menu.actions();
    const bool menuCopies = std::any_of(existing.begin(), existing.end(), [](QAction *a) { return a->text() == QStringLiteral("Copy"); });
    QAction *first = existing.isEmpty() ? nullptr : existing.front();
    for (QAction *item : items) {
        if (!item->parent())
            item->setParent(&menu);
        if (menuCopies && item->text() == QStringLiteral("Copy"))
            item->setText(QStringLiteral("Copy Block"));
        // Inserting each item before the same anchor keeps their order. With an empty menu the
        // anchor is null, which makes insertAction append, and no separator follows.
        menu.insertAction(first, item);
    }
    if (first)
        menu.insertSeparator(first);
}

} // namespace

// --- Where the text cursor applies ---

QRectF EditorTextView::textArea() const
{
    const QRectF visible = visibleRect();
    // The area begins a little before the text but never left of the visible rectangle: an inset
    // of 40 with a clearance of 6 gives 34, an inset of 4 gives 0.
    const double left = std::max(0.0, textInsets().left - iBeamLeftClearance());
    // The viewport already excludes the scroll area's margins, so the top
    // inset of the content is 0 here.
    const double top = 0;
    return QRectF(visible.left() + left, visible.top() + top, visible.width() - left - iBeamRightClearance, visible.height() - top);
}

// --- Links ---

std::optional<EditorTextView::LinkHit> EditorTextView::linkAt(QPointF point)
{
    if (!isSelectable() || !textArea().contains(point))
        return std::nullopt;
    const auto offset = layoutManager()->textOffsetAtPoint(point);
    if (!offset)
        return std::nullopt;
    const wordloom::TextStorage &storage = *textStorage();
    // Diff links come first and exclude the other kinds: where the diff yields no target, there is
    // no fallback to Markdown or plain URLs. The lookup gets the whole text, not just the line
    // around the point.
    if (diffLinksEnabled()) {
        const std::u16string text = storage.string();
        const auto [target, line] = DiffLink::target(text, std::ptrdiff_t(*offset));
        if (!target)
            return std::nullopt;
        const TextRange range(line.location, line.length);
        const std::string path = QString::fromStdU16String(target->path).toStdString();
        return LinkHit{path + "#L" + std::to_string(target->line), range, range};
    }
    const auto [lineStart, line] = lineAround(storage, *offset);
    const std::ptrdiff_t inLine = std::ptrdiff_t(*offset - lineStart);
    std::optional<MarkdownLink::Hit> hit;
    if (markdownLinksEnabled()) {
        hit = MarkdownLink::hitAt(line, inLine, resolvePath);
    } else {
        // With Markdown links off, only URLs inside comments count, so without an isCommentAt
        // callback there are no links at all.
        if (!isCommentAt || !isCommentAt(*offset))
            return std::nullopt;
        hit = MarkdownLink::urlHitAt(line, inLine);
    }
    if (!hit)
        return std::nullopt;
    // The hit is relative to the line. In a line starting at 100, a hit at 5 becomes 105 in the
    // document.
    return LinkHit{hit->target, TextRange(lineStart + hit->location, hit->length),
                   TextRange(lineStart + hit->destinationLocation, hit->destinationLength)};
}

// --- Definitions ---

std::optional<EditorTextView::TextRange> EditorTextView::identifierRangeAt(std::u16string_view text, TextOffset offset, bool hyphenMode)
{
    // The offset and the result are both relative to the text passed in; definitionRangeAt passes
    // one line and shifts the answer back.
    const TextOffset size = TextOffset(text.size());
    auto at = [&](TextOffset i) { return text[std::size_t(i)]; };
    TextOffset p = offset;
    // On the "$" of a name such as "$main-color" the search moves on to the first unit of the
    // name.
    if (hyphenMode && offset >= 0 && offset + 1 < size && at(offset) == u'$' && isIdentifierUnit(at(offset + 1), true))
        p = offset + 1;
    // A position just behind an identifier still finds it: in "foo(" offset 3 is on the bracket,
    // so the search steps back to 2 and returns 0 to 3. At offset 0 there is nothing to step back
    // to.
    if (p < 0 || p >= size || !isIdentifierUnit(at(p), hyphenMode)) {
        p = offset - 1;
        if (p < 0)
            return std::nullopt;
    }
    if (p >= size || !isIdentifierUnit(at(p), hyphenMode))
        return std::nullopt;
    TextOffset start = p;
    while (start > 0 && isIdentifierUnit(at(start - 1), hyphenMode))
        --start;
    TextOffset end = p + 1;
    while (end < size && isIdentifierUnit(at(end), hyphenMode))
        ++end;
    const char16_t first = at(start);
    // A run that begins with a digit is a number or a measure, not a name: "12px" gives nothing
    // wherever it is hit.
    if (QChar::isSurrogate(first) || !(first == u'_' || QChar::isLetter(first) || (hyphenMode && first == u'-')))
        return std::nullopt;
    // The "$" belongs to the range, so any offset in "$main-color" gives location 0 and length 11.
    if (hyphenMode && start > 0 && at(start - 1) == u'$')
        --start;
    return TextRange(start, end - start);
}

bool EditorTextView::isJumpableCapture(std::string_view captureName, const std::set<std::string> &roots)
{
    // The suffix is tested before the root, so "function.builtin" is refused even when "function"
    // is among the roots, while "function.method" passes.
    constexpr std::string_view builtin = ".builtin";
    if (captureName.size() >= builtin.size() && captureName.substr(captureName.size() - builtin.size()) == builtin)
        return false;
    const std::string root(captureName.substr(0, captureName.find('.')));
    return roots.count(root) > 0;
}

std::optional<EditorTextView::TextRange> EditorTextView::definitionRangeAt(QPointF point)
{
    const auto offset = layoutManager()->textOffsetAtPoint(point);
    if (!offset)
        return std::nullopt;
    // Asked before the definitionJumpEnabled test, so local definitions are found even when
    // jumping is otherwise off.
    if (localDefinitionRangeAt) {
        if (const auto range = localDefinitionRangeAt(*offset))
            return range;
    }
    if (!definitionJumpEnabled)
        return std::nullopt;
    // A range found here is returned as it is, without the identifier and capture checks below.
    if (importSpecifierRangeAt) {
        if (const auto range = importSpecifierRangeAt(*offset))
            return range;
    }
    const auto [lineStart, line] = lineAround(*textStorage(), *offset);
    auto identifier = identifierRangeAt(line, *offset - lineStart, identifierIncludesHyphen);
    if (!identifier)
        return std::nullopt;
    const TextRange range = identifier->shifted(lineStart);
    // The capture can only rule an identifier out. Where none is reported, the range stands, and
    // isDefinitionSiteAt is not asked.
    if (captureNameAt) {
        if (const auto capture = captureNameAt(range.location)) {
            if (!isJumpableCapture(*capture, jumpableCaptureRoots))
                return std::nullopt;
            // A name at its own definition has nowhere to jump to, so it gets no underline and no
            // click.
            if (isDefinitionSiteAt && isDefinitionSiteAt(range.location))
                return std::nullopt;
        }
    }
    return range;
}

// --- Cursor and hover ---

EditorTextView::CursorAnswer EditorTextView::cursorAt(QPointF point, Qt::KeyboardModifiers modifiers, bool skipHitTest)
{
    if (!isSelectable() || !textArea().contains(point))
        return {};
    // Only where the view is really the one under the mouse.
    if (!skipHitTest && window() && window() != this
        && !isHitTestTarget(*this, viewport()->mapToGlobal(viewportPoint(point).toPoint())))
        return {};
    const Qt::KeyboardModifiers mods = modifiers & kPointerModifierKeys;
    // Alt is tested first, so with Alt and Ctrl both held links win over definitions. Away from a
    // link, Alt shows the cross.
    if (mods & Qt::AltModifier) {
        if (const auto link = linkAt(point))
            return {Qt::PointingHandCursor, link->destinationRange};
        return {Qt::CrossCursor, std::nullopt};
    }
    if ((mods & Qt::ControlModifier) && !(mods & (Qt::ShiftModifier | Qt::MetaModifier))) {
        if (const auto range = definitionRangeAt(point))
            return {Qt::PointingHandCursor, range};
        return {Qt::IBeamCursor, std::nullopt};
    }
    return {Qt::IBeamCursor, std::nullopt};
}

std::optional<Qt::CursorShape> EditorTextView::updateHover(QPointF point, Qt::KeyboardModifiers modifiers)
{
    const CursorAnswer answer = cursorAt(point, modifiers, false);
    if (!answer.range) {
        // An unchanged range falls through both branches, so moving within one link does not
        // rebuild its underline.
        clearHoveredLink();
    } else if (answer.range != hoveredLinkRange) {
        hoveredLinkRange = answer.range;
        QColor color = palette().color(QPalette::Link);
        const wordloom::TextStorage &storage = *textStorage();
        // The underline takes the colour of the text at the start of the range; the palette's link
        // colour remains where the text has none. The bounds test keeps the attribute lookup
        // inside the storage.
        if (answer.range->location >= 0 && answer.range->location < storage.length()) {
            const wordloom::TextAttributes attributes = storage.attributes(answer.range->location);
            if (attributes.foreground)
                color = QColor::fromRgba(*attributes.foreground);
        }
        // Emptying the "link" group first leaves only the new underline in it.
        emphasisManager()->removeEmphases("link");
        wordloom::Emphasis emphasis;
        emphasis.range = *answer.range;
        emphasis.style = wordloom::EmphasisStyle::underline(color);
        emphasisManager()->addEmphases({emphasis}, "link");
    }
    return answer.cursor;
}

void EditorTextView::publishCursor(std::optional<Qt::CursorShape> cursor)
{
    if (isPublishing || cursor == publishedCursor)
        return;
    publishedCursor = cursor;
    if (cursor)
        viewport()->setCursor(*cursor);
    else
        viewport()->unsetCursor();
}

void EditorTextView::mouseMoveEvent(QMouseEvent *event)
{
    // A move that is not admitted reaches neither the engine nor the hover callbacks.
    if (!hoverMoves.admit(event->timestamp(), event->scenePosition())) {
        event->accept();
        return;
    }
    wordloom::TextView::mouseMoveEvent(event);
    const QPointF local = event->position();
    const bool inside = viewport()->rect().contains(local.toPoint());
    // The first move that leaves the viewport still goes through, so that onHoverMove is told with
    // an empty point; further moves outside stop here.
    if (!inside && !hoverInside)
        return;
    const QPointF point = documentPoint(local);
    // The engine set its own cursor for the move; ours follows it.
    publishedCursor.reset();
    publishCursor(updateHover(point, event->modifiers()));
    if (onHoverMove)
        onHoverMove(inside ? std::optional<QPointF>(point) : std::nullopt);
    hoverInside = inside;
}

void EditorTextView::leaveEvent(QEvent *event)
{
    wordloom::TextView::leaveEvent(event);
    clearHoveredLink();
    if (onHoverMove)
        onHoverMove(std::nullopt);
}

// --- Clicks ---

void EditorTextView::mouseDown(const MouseInput &input)
{
    if (onUserInput)
        onUserInput();
    // Every press drops what an earlier one left pending, so the second press of a double click
    // cancels the first one's target.
    pendingCaseHints.reset();
    pendingLink.reset();
    pendingDefinition.reset();
    const Qt::KeyboardModifiers mods = input.modifiers & kPointerModifierKeys;
    if (input.clickCount == 1 && input.button == Qt::LeftButton) {
        // The modifier must be held alone. The target is only remembered here; mouseUp acts on it
        // if the pointer has hardly moved.
        if (mods == Qt::AltModifier) {
            if (const auto link = linkAt(input.point))
                pendingLink = PendingLink{link->target, input.point};
        } else if (mods == Qt::ControlModifier) {
            // The start of the range is kept, not the clicked offset, so onGoToDefinition gets the
            // same position wherever the name was clicked.
            if (const auto range = definitionRangeAt(input.point))
                pendingDefinition = PendingDefinition{range->location, input.point};
        }
    }
    wordloom::TextView::mouseDown(input);
}

void EditorTextView::mouseUp(const MouseInput &input)
{
    // Both are taken out of the members before the engine and the callbacks run, so one press can
    // act only once.
    const std::optional<PendingLink> link = std::exchange(pendingLink, std::nullopt);
    const std::optional<PendingDefinition> definition = std::exchange(pendingDefinition, std::nullopt);
    wordloom::TextView::mouseUp(input);
    if (onSelectionSettled)
        onSelectionSettled();
    const auto near = [&](QPointF down) { return std::hypot(input.point.x() - down.x(), input.point.y() - down.y()) <= kClickSlop; };
    if (link && near(link->downPoint) && onOpenLink) {
        // Decided by the modifiers at release, since the press itself needed Alt alone: adding
        // Ctrl or Shift before letting go opens the link in the other pane.
        const bool elsewhere = input.modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
        onOpenLink(link->target, elsewhere ? OpenLanding::otherPane : OpenLanding::here);
    }
    if (definition && near(definition->downPoint) && onGoToDefinition)
        onGoToDefinition(definition->offset);
}

// --- Context menu ---

QMenu *EditorTextView::menuForEvent(QContextMenuEvent *event)
{
    QMenu *menu = wordloom::TextView::menuForEvent(event);
    if (menu && selectionAskItems)
        mergeMenuItems(selectionAskItems(), *menu);
    return menu;
}

} // namespace tamb
